/*
 * Works out which days and months the calendar offers, lays out the month grid and builds its
 * texts. All functions are stateless: today's date, the range and the language are passed in, so
 * results for one screen agree only if the caller passes the same values throughout. Month steps
 * go through firstOfMonth, which makes months comparable as plain dates.
 */
#include "features/calendar/calendar_dates.h"

#include "core/text.h"

#include <algorithm>
#include <array>

namespace vellora::calendar {

DayRange selectableRange(QDate today)
{
    // Day 1 exists in every month, so the start stays valid even when today is 29 February and the
    // year five back has none.
    return {.first = QDate(today.year() - 5, today.month(), 1), .last = QDate(today.year() + 5, 12, 31)};
}

QDate firstOfMonth(QDate day)
{
    return QDate(day.year(), day.month(), 1);
}

QDate shiftedMonth(QDate month, int delta)
{
    return firstOfMonth(month).addMonths(delta);
}

bool canGoPrev(QDate visibleMonth, const DayRange &range)
{
    // Compares whole months: with a range from 1 March 2021, April 2021 can go back and March
    // cannot.
    return shiftedMonth(visibleMonth, -1) >= firstOfMonth(range.first);
}

bool canGoNext(QDate visibleMonth, const DayRange &range)
{
    return shiftedMonth(visibleMonth, 1) <= firstOfMonth(range.last);
}

QDate clampDay(QDate day, const DayRange &range)
{
    if (day < range.first)
        return range.first;
    if (day > range.last)
        return range.last;
    return day;
}

QList<QDate> monthCells(QDate visibleMonth)
{
    const QDate first = firstOfMonth(visibleMonth);
    const int leading = first.dayOfWeek() - 1;
    // Rounds up to whole weeks by integer division. March 2026 starts on a Sunday, so leading is 6
    // and (6 + 31 + 6) / 7 * 7 = 42 cells, from 23 February to 5 April.
    const int count = (leading + first.daysInMonth() + 6) / 7 * 7;
    QList<QDate> cells;
    cells.reserve(count);
    const QDate start = first.addDays(-leading);
    for (int i = 0; i < count; ++i)
        cells.append(start.addDays(i));
    return cells;
}

QString monthTitle(bool chinese, QDate month)
{
    if (chinese)
        return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
    return QStringLiteral("%1/%2").arg(month.month()).arg(month.year());
}

QString weekdayName(bool chinese, int dayOfWeek)
{
    static const std::array<const char16_t *, 7> zh{u"星期一", u"星期二", u"星期三", u"星期四",
                                                    u"星期五", u"星期六", u"星期日"};
    static const std::array<const char16_t *, 7> en{u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                    u"Friday", u"Saturday", u"Sunday"};
    // The clamp keeps the index inside the table; the 0 that an invalid date reports as its
    // weekday reads as Monday.
    const auto index = static_cast<size_t>(std::clamp(dayOfWeek, 1, 7) - 1);
    return QString::fromUtf16(chinese ? zh[index] : en[index]);
}

QString weekdayShortName(bool chinese, int dayOfWeek)
{
    static const std::array<const char16_t *, 7> zh{u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    static const std::array<const char16_t *, 7> en{u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    const auto index = static_cast<size_t>(std::clamp(dayOfWeek, 1, 7) - 1);
    return QString::fromUtf16(chinese ? zh[index] : en[index]);
}

QString dateText(bool chinese, QDate day, QDate today)
{
    // Compares the year alone, so on 1 January yesterday's date already shows its year.
    if (day.year() == today.year()) {
        if (chinese)
            return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
        return QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
    }
    if (chinese)
        return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
    return QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
}

QString dayHeadingText(bool chinese, QDate day, QDate today)
{
    const QString weekday = weekdayName(chinese, day.dayOfWeek());
    if (day == today)
        return zhEn(chinese, u"今天 · ", u"Today · ") + weekday;
    return dateText(chinese, day, today) + QStringLiteral(" · ") + weekday;
}

QString dayKey(QDate day)
{
    // Without padding the keys are unique per day but do not sort by date as text: "2026-10-1"
    // comes before "2026-9-1".
    return QStringLiteral("%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

QString todoStatusLabel(bool chinese, TodoStatus status)
{
    switch (status) {
    case TodoStatus::pending:
        return zhEn(chinese, u"待开始", u"Not started");
    case TodoStatus::inProgress:
        return zhEn(chinese, u"进行中", u"In progress");
    case TodoStatus::completed:
        return zhEn(chinese, u"已完成", u"Completed");
    case TodoStatus::archived:
        return zhEn(chinese, u"已归档", u"Archived");
    }
    // Reached only by a value outside the four statuses, which gets an empty label.
    return {};
}

} // namespace vellora::calendar
