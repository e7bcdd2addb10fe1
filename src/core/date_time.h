#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>
#include <optional>

namespace vellora {

// An instant with microsecond precision and a UTC/local flag. QDateTime keeps only milliseconds,
// and stored texts carry microseconds, so this is the time type of the whole application.
// Equality is value equality (same instant and same flag); ordering compares instants only.
class DateTime
{
public:
    // The epoch, in UTC.
    constexpr DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc = false);
    static DateTime fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc = false);
    // Keeps the value's instant; a UTC or offset QDateTime becomes a UTC value, anything else local.
    static DateTime fromQDateTime(const QDateTime &value);

    // Wall-clock fields in local time (a time in a daylight-saving gap moves forward).
    static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
                        int microsecond = 0);
    // Local midnight at the start of a calendar day.
    static DateTime startOfLocalDay(QDate date);

    // The lenient ISO-8601 reader: a date alone, a blank instead of "T", "Z" or an explicit offset
    // (both read as UTC), 1 to 6+ fraction digits (rounded to microseconds). Only instants within
    // 100,000,000 days of the epoch, and in the local form (no zone) only years from 1 on. Throws
    // FormatError.
    static DateTime parse(QStringView text);
    static std::optional<DateTime> tryParse(QStringView text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    // Rounded down, also before the epoch.
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_micros, true); }
    DateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_micros, false); }
    // Millisecond precision; UTC or local time as this value.
    QDateTime toQDateTime() const;

    // Calendar fields in this value's own zone (local time or UTC).
    QDate date() const;
    QTime time() const;
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int hour() const { return time().hour(); }
    int minute() const { return time().minute(); }
    int second() const { return time().second(); }
    int millisecond() const;
    // The microseconds within the millisecond, 0 to 999.
    int microsecond() const;

    DateTime addMicroseconds(qint64 microseconds) const
    {
        return fromMicrosecondsSinceEpoch(m_micros + microseconds, m_utc);
    }
    DateTime addMilliseconds(qint64 milliseconds) const { return addMicroseconds(milliseconds * 1000); }
    DateTime addSeconds(qint64 seconds) const { return addMicroseconds(seconds * 1000000); }
    // Calendar days: the same wall-clock time on another day, safe across daylight-saving changes.
    DateTime addDays(int days) const;
    // other - this, in microseconds.
    qint64 microsecondsTo(const DateTime &other) const { return other.m_micros - m_micros; }

    bool isBefore(const DateTime &other) const { return m_micros < other.m_micros; }
    bool isAfter(const DateTime &other) const { return m_micros > other.m_micros; }
    bool isAtSameMomentAs(const DateTime &other) const { return m_micros == other.m_micros; }

    // "YYYY-MM-DDTHH:MM:SS.mmm", three more digits when the microseconds are not zero, "Z" for UTC.
    QString toIso8601() const;

    friend bool operator==(const DateTime &a, const DateTime &b) = default;
    friend std::strong_ordering operator<=>(const DateTime &a, const DateTime &b) { return a.m_micros <=> b.m_micros; }

private:
    constexpr DateTime(qint64 micros, bool utc)
        : m_micros(micros)
        , m_utc(utc)
    {}

    qint64 m_micros = 0;
    bool m_utc = true;
};

// Where "now" comes from; tests hand in a clock they can set and advance.
class Clock
{
public:
    virtual ~Clock() = default;
    // The current time as a local value.
    virtual DateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    DateTime now() const override;
    static const SystemClock &instance();
};

} // namespace vellora
