#pragma once

#include "domain/todo/todo_status.h"

#include <QDate>
#include <QList>
#include <QString>

// The calendar's day arithmetic and texts. Everything counts calendar dates (QDate), never
// instants, so a daylight-saving change cannot skip or repeat a day, and no text follows the
// system locale.
namespace vellora::calendar {

// The selectable days: from the first of today's month five years back to 31 December five
// years ahead.
struct DayRange
{
    QDate first;
    QDate last;

    bool contains(QDate day) const { return day >= first && day <= last; }
};

DayRange selectableRange(QDate today);
QDate firstOfMonth(QDate day);
// The first of the month `delta` months from `month`'s.
QDate shiftedMonth(QDate month, int delta);
bool canGoPrev(QDate visibleMonth, const DayRange &range);
bool canGoNext(QDate visibleMonth, const DayRange &range);
// A day outside the range becomes its nearest end.
QDate clampDay(QDate day, const DayRange &range);

// The days of the month grid: whole weeks, Monday first, 28 to 42 days, each date once.
QList<QDate> monthCells(QDate visibleMonth);

// "2026年3月" / "3/2026".
QString monthTitle(bool chinese, QDate month);
// 1 = Monday … 7 = Sunday: "星期一" / "Monday".
QString weekdayName(bool chinese, int dayOfWeek);
// "一" / "Mon".
QString weekdayShortName(bool chinese, int dayOfWeek);
// "3月14日" / "3/14" within today's year, else with the year.
QString dateText(bool chinese, QDate day, QDate today);
// "今天 · 星期六" / "Today · Saturday" for today, else the date text, " · " and the weekday.
QString dayHeadingText(bool chinese, QDate day, QDate today);
// "2026-3-14": the key part of a day's controls (no leading zeros).
QString dayKey(QDate day);
QString todoStatusLabel(bool chinese, TodoStatus status);

} // namespace vellora::calendar
