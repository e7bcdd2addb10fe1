/*
 * Turns text, calendar fields and clock readings into microseconds since 1970 plus a UTC flag, and
 * back again. The calendar fields of UTC values come from integer day arithmetic, those of local
 * values from QDateTime, which knows the zone rules. Both public parsers share parseIso. For local
 * text it first asks the LocalDayMemo that a live Use has installed on the current thread, and
 * goes through QDateTime when there is none or it has no answer for the day.
 */
#include "core/date_time.h"

#include "core/errors.h"
#include "core/local_day_memo.h"

#include <QHash>

#include <chrono>
#include <mutex>

namespace vellora {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// The instants the reader accepts: 100,000,000 days either side of the epoch, the range of the
// dates every peer of the stored files (JavaScript's and Dart's dates) can hold. The years around
// it bound the fields before any arithmetic, so nothing can overflow.
constexpr qint64 kMaxMicros = 100'000'000 * kMicrosPerDay;
constexpr qint64 kMinYear = -271821;
constexpr qint64 kMaxYear = 275760;

// Rounds toward minus infinity, where C++ division rounds toward zero. For -1 / 1000 the quotient
// is 0 with remainder -1, the signs differ, and the result becomes -1. Instants before 1970 need
// this to land in the right day and millisecond.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// For a positive b the result lies in 0 to b - 1, also when a is negative: floorMod(-1, 1000) is
// -1 + 1000 = 999.
qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // The year is taken to begin in March, so the leap day comes last. 1970-01-01 becomes year
    // 1969 with doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives day 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil
{
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil, with the same March-based year. Day 0 gives year 1969, doy 306 and
// mp 10, hence January 1, and the last line moves the year on to 1970.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), static_cast<int>(m), static_cast<int>(d)};
}

bool isLeapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1 to 12, as it indexes the table; parseIso tests the month before it calls this.
int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

qint64 utcMicros(qint64 y, int mo, int d, int h, int mi, int s, qint64 microsOfSecond)
{
    return (daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s)
               * kMicrosPerSecond
           + microsOfSecond;
}

// QTime gets whole seconds only. The fraction is added after the conversion, since QDateTime holds
// nothing finer than a millisecond.
qint64 localMicros(QDate date, int h, int mi, int s, qint64 microsOfSecond)
{
    const QDateTime wall(date, QTime(h, mi, s), Qt::LocalTime);
    return wall.toMSecsSinceEpoch() * kMicrosPerMilli + microsOfSecond;
}

// Small cursor over the text for the hand-written reader (this runs for every date of every
// stored to-do, so it avoids regular expressions).
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    bool accept(QChar c)
    {
        if (!atEnd() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool isDigit() const { return !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9'; }
    // Exactly n digits.
    std::optional<int> digits(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (!isDigit())
                return std::nullopt;
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
        }
        return value;
    }
    qsizetype position() const { return m_pos; }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Reads from left to right without going back. Seconds need minutes, a fraction needs seconds and
// a zone needs a time, so a date alone means local midnight.
std::optional<DateTime> parseIso(QStringView text)
{
    Reader r(text);
    // Year: four digits; with a sign, four to six (six when the date has no dashes).
    int sign = 0;
    if (r.accept(u'+'))
        sign = 1;
    else if (r.accept(u'-'))
        sign = -1;
    qint64 year = 0;
    int yearDigits = 0;
    // Without dashes a signed year takes six digits: "+0020240115" is 2024-01-15, while
    // "+20240115" reads year 202401 and then runs out of digits for the day.
    const int maxYearDigits = sign == 0 ? 4 : 6;
    while (r.isDigit() && yearDigits < maxYearDigits) {
        year = year * 10 + *r.digits(1);
        ++yearDigits;
        if (sign != 0 && yearDigits >= 4 && r.peek() == u'-')
            break;
    }
    if (yearDigits < 4)
        return std::nullopt;
    if (sign < 0)
        year = -year;
    if (year < kMinYear || year > kMaxYear)
        return std::nullopt;
    // Both dashes or neither: "2024-01-15" and "20240115" pass, "2024-0115" does not.
    const bool dashed = r.accept(u'-');
    const auto month = r.digits(2);
    if (!month)
        return std::nullopt;
    if (dashed && !r.accept(u'-'))
        return std::nullopt;
    const auto day = r.digits(2);
    if (!day)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(year, *month))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    qint64 fraction = 0;
    bool hasZone = false;
    int offsetMinutes = 0;
    if (!r.atEnd()) {
        if (!r.accept(u'T') && !r.accept(u't') && !r.accept(u' '))
            return std::nullopt;
        const auto h = r.digits(2);
        if (!h)
            return std::nullopt;
        hour = *h;
        // Each colon is optional on its own, but two digits must follow one that is there. "T10"
        // is 10:00, "T1030" is 10:30 and "T10:" fails.
        if (r.accept(u':') || r.isDigit()) {
            const auto m = r.digits(2);
            if (!m)
                return std::nullopt;
            minute = *m;
            if (r.accept(u':') || r.isDigit()) {
                const auto sec = r.digits(2);
                if (!sec)
                    return std::nullopt;
                second = *sec;
                if (r.accept(u'.') || r.accept(u',')) {
                    if (!r.isDigit())
                        return std::nullopt;
                    int count = 0;
                    int roundDigit = -1;
                    // Six digits are kept, the seventh rounds and the rest are skipped, so a long
                    // fraction cannot overflow. ".1234565" gives 123456, then 123457.
                    while (r.isDigit()) {
                        const int d = *r.digits(1);
                        if (count < 6)
                            fraction = fraction * 10 + d;
                        else if (count == 6)
                            roundDigit = d;
                        ++count;
                    }
                    for (int i = count; i < 6; ++i)
                        fraction *= 10;
                    // ".9999995" rounds to 1,000,000, a whole second. As the fraction is added to
                    // the instant and not kept as a field, it carries into the next second.
                    if (roundDigit >= 5)
                        fraction += 1;
                }
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        // The blank before a zone is optional, so the result is ignored; a single trailing blank
        // passes too.
        r.accept(u' ');
        if (r.accept(u'Z') || r.accept(u'z')) {
            hasZone = true;
        } else if (r.peek() == u'+' || r.peek() == u'-') {
            const int offsetSign = r.accept(u'+') ? 1 : (r.accept(u'-'), -1);
            const auto oh = r.digits(2);
            if (!oh)
                return std::nullopt;
            int om = 0;
            const bool offsetColon = r.accept(u':');
            // "+08", "+0800" and "+08:00" all mean 480 minutes; "+08:" fails because the colon
            // calls for digits.
            if (r.isDigit() || offsetColon) {
                const auto m = r.digits(2);
                if (!m)
                    return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59)
                return std::nullopt;
            hasZone = true;
            offsetMinutes = offsetSign * (*oh * 60 + om);
        }
    }
    if (!r.atEnd())
        return std::nullopt;

    if (hasZone) {
        // The offset is local time minus UTC, so it is subtracted: 10:00+08:00 becomes 02:00 UTC.
        // The range test comes after it, since the offset can move an instant across the limit.
        const qint64 micros = utcMicros(year, *month, *day, hour, minute, second, fraction)
                              - static_cast<qint64>(offsetMinutes) * 60 * kMicrosPerSecond;
        if (micros < -kMaxMicros || micros > kMaxMicros)
            return std::nullopt;
        return DateTime::fromMicrosecondsSinceEpoch(micros, true);
    }
    // Local wall time goes through QDate, whose calendar has no year 0 (and numbers the years
    // before it one off from ISO 8601): the local form only reads years from 1 on.
    if (year < 1)
        return std::nullopt;
    const QDate date(static_cast<int>(year), *month, *day);
    // Years where the C library's zone rules hold; others are rare enough to convert one by one.
    LocalDayMemo *memo = year >= 1900 && year <= 2200 ? LocalDayMemo::current() : nullptr;
    if (memo) {
        // An empty answer sends the text to the QDateTime path below. Otherwise the time is added
        // to midnight: 09:30:15 is 34,215 seconds, or 34,215,000 ms.
        if (const std::optional<qint64> start = memo->startOfDay(date)) {
            const qint64 micros =
                (*start + ((hour * 60 + minute) * 60 + second) * qint64(1000)) * kMicrosPerMilli + fraction;
            if (micros < -kMaxMicros || micros > kMaxMicros)
                return std::nullopt;
            return DateTime::fromMicrosecondsSinceEpoch(micros, false);
        }
    }
    const QDateTime wall(date, QTime(hour, minute, second), Qt::LocalTime);
    if (!wall.isValid())
        return std::nullopt;
    const qint64 micros = wall.toMSecsSinceEpoch() * kMicrosPerMilli + fraction;
    if (micros < -kMaxMicros || micros > kMaxMicros)
        return std::nullopt;
    return DateTime::fromMicrosecondsSinceEpoch(micros, false);
}

// One pointer per thread, not owning. Use sets and restores it, so a memo serves a thread just
// while a Use lives there.
thread_local LocalDayMemo *t_localDayMemo = nullptr;

// A longer value is kept whole. A negative one would get its zeros before the minus sign, so
// toIso8601 writes the sign itself.
void appendPadded(QString &out, qint64 value, int width)
{
    out += QString::number(value).rightJustified(width, u'0');
}

} // namespace

struct LocalDayMemo::Days
{
    std::mutex mutex;
    // Keyed by Julian day. An empty value is an answer too: the day was examined and is not a
    // plain one, so it is not examined again.
    QHash<qint64, std::optional<qint64>> starts;
};

LocalDayMemo::LocalDayMemo()
    : m_days(std::make_unique<Days>())
{}

LocalDayMemo::~LocalDayMemo() = default;

// Remembers the memo installed before, so that uses can nest. They must end in reverse order, on
// the thread that began them and before their memo is destroyed.
LocalDayMemo::Use::Use(LocalDayMemo &memo)
    : m_previous(t_localDayMemo)
{
    t_localDayMemo = &memo;
}

LocalDayMemo::Use::~Use()
{
    t_localDayMemo = m_previous;
}

LocalDayMemo *LocalDayMemo::current()
{
    return t_localDayMemo;
}

std::optional<qint64> LocalDayMemo::startOfDay(QDate date)
{
    const qint64 day = date.toJulianDay();
    {
        // The lock is not held during the conversions below, so two threads may work out the same
        // day; the later insert replaces the earlier one.
        const std::lock_guard lock(m_days->mutex);
        if (const auto it = m_days->starts.constFind(day); it != m_days->starts.constEnd())
            return it.value();
    }
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime noon(date, QTime(12, 0), Qt::LocalTime);
    const QDateTime next(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    std::optional<qint64> found;
    if (start.isValid() && noon.isValid() && next.isValid()) {
        const qint64 ms = start.toMSecsSinceEpoch();
        // Midnight plus elapsed time is right only on a day without a clock change. A clock set
        // forward at 02:00 puts noon just 11 hours after the start, and a change in the afternoon
        // shows at the next midnight.
        if (noon.toMSecsSinceEpoch() - ms == 12 * 3600 * 1000 && next.toMSecsSinceEpoch() - ms == 24 * 3600 * 1000)
            found = ms;
    }
    const std::lock_guard lock(m_days->mutex);
    m_days->starts.insert(day, found);
    return found;
}

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc)
{
    return DateTime(microseconds, utc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc)
{
    return DateTime(milliseconds * kMicrosPerMilli, utc);
}

DateTime DateTime::fromQDateTime(const QDateTime &value)
{
    const bool utc = value.timeSpec() == Qt::UTC || value.timeSpec() == Qt::OffsetFromUTC;
    return fromMillisecondsSinceEpoch(value.toMSecsSinceEpoch(), utc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond)
{
    return DateTime(
        localMicros(QDate(year, month, day), hour, minute, second, qint64(millisecond) * kMicrosPerMilli + microsecond),
        false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return DateTime(
        utcMicros(year, month, day, hour, minute, second, qint64(millisecond) * kMicrosPerMilli + microsecond), true);
}

DateTime DateTime::startOfLocalDay(QDate date)
{
    // startOfDay gives the first moment the day has, which is later than 00:00 where a clock
    // change skips midnight.
    return DateTime(date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * kMicrosPerMilli, false);
}

DateTime DateTime::parse(QStringView text)
{
    if (auto value = parseIso(text))
        return *value;
    throw FormatError(QStringLiteral("Invalid date-time text: \"%1\"").arg(text.left(64)));
}

std::optional<DateTime> DateTime::tryParse(QStringView text)
{
    return parseIso(text);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    // Pairs with microsecond(): an instant of -1 µs is millisecond -1 and microsecond 999, and -1
    // * 1000 + 999 is -1 again.
    return floorDiv(m_micros, kMicrosPerMilli);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QDate DateTime::date() const
{
    if (m_utc) {
        const Civil c = civilFromDays(floorDiv(m_micros, kMicrosPerDay));
        return QDate(static_cast<int>(c.year), c.month, c.day);
    }
    return toQDateTime().date();
}

QTime DateTime::time() const
{
    if (m_utc) {
        const qint64 ms = floorMod(m_micros, kMicrosPerDay) / kMicrosPerMilli;
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    }
    return toQDateTime().time();
}

int DateTime::millisecond() const
{
    return static_cast<int>(floorMod(floorDiv(m_micros, kMicrosPerMilli), 1000));
}

int DateTime::microsecond() const
{
    return static_cast<int>(floorMod(m_micros, kMicrosPerMilli));
}

DateTime DateTime::addDays(int days) const
{
    if (m_utc)
        return addMicroseconds(qint64(days) * kMicrosPerDay);
    // A local day can last 23 or 25 hours, so the wall date is moved and converted anew. QDateTime
    // drops the microseconds, hence they are added back at the end.
    const QDateTime wall = toQDateTime();
    const QDateTime moved(wall.date().addDays(days), wall.time(), Qt::LocalTime);
    return DateTime(moved.toMSecsSinceEpoch() * kMicrosPerMilli + microsecond(), false);
}

QString DateTime::toIso8601() const
{
    qint64 year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (m_utc) {
        // Taken from Civil and not from date(), as QDate has no year 0, while a UTC value in that
        // year is written as 0000.
        const Civil c = civilFromDays(floorDiv(m_micros, kMicrosPerDay));
        year = c.year;
        month = c.month;
        day = c.day;
        const qint64 secondsOfDay = floorMod(m_micros, kMicrosPerDay) / kMicrosPerSecond;
        hour = static_cast<int>(secondsOfDay / 3600);
        minute = static_cast<int>(secondsOfDay / 60 % 60);
        second = static_cast<int>(secondsOfDay % 60);
    } else {
        const QDateTime wall = toQDateTime();
        year = wall.date().year();
        month = wall.date().month();
        day = wall.date().day();
        hour = wall.time().hour();
        minute = wall.time().minute();
        second = wall.time().second();
    }
    QString out;
    out.reserve(32);
    if (year >= 0 && year <= 9999) {
        appendPadded(out, year, 4);
    } else {
        // Year 12024 is written +012024 and year -5 is written -000005, a form that parseIso reads
        // back.
        out += year < 0 ? u'-' : u'+';
        appendPadded(out, year < 0 ? -year : year, 6);
    }
    out += u'-';
    appendPadded(out, month, 2);
    out += u'-';
    appendPadded(out, day, 2);
    out += u'T';
    appendPadded(out, hour, 2);
    out += u':';
    appendPadded(out, minute, 2);
    out += u':';
    appendPadded(out, second, 2);
    out += u'.';
    appendPadded(out, millisecond(), 3);
    if (microsecond() != 0)
        appendPadded(out, microsecond(), 3);
    // Local text carries no mark, and parseIso reads such text as local time again.
    if (m_utc)
        out += u'Z';
    return out;
}

DateTime SystemClock::now() const
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return DateTime::fromMicrosecondsSinceEpoch(std::chrono::duration_cast<std::chrono::microseconds>(since).count(),
                                                false);
}

const SystemClock &SystemClock::instance()
{
    static const SystemClock clock;
    return clock;
}

} // namespace vellora
