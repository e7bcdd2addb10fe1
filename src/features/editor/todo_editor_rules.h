#pragma once

#include "core/argb.h"
#include "core/date_time.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_subtask.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// The pure rules of the to-do editor: what a date or reminder choice means, how the form shows
// it, what a write is handed. The sheet's widgets only call these.

// Which planned-date choice the editor shows; the names are the dropdown's item values.
enum class PlannedChoice { none, today, tomorrow, nextWeek, specific };
// Which reminder choice the editor shows; the names are the dropdown's item values.
enum class ReminderChoice { none, in15m, in30m, in1h, specific };

QString plannedChoiceName(PlannedChoice choice);
QString reminderChoiceName(ReminderChoice choice);

namespace editor {

// The editor's limits in UTF-16 units after trimming.
inline constexpr qsizetype kTitleLimit = 100;
inline constexpr qsizetype kSubtaskLimit = 60;
inline constexpr qsizetype kNoteLimit = 280;
// How long after closing the editor releases the appear gate of a new to-do.
inline constexpr int kAppearReleaseMilliseconds = 280;

// The trimmed title holds 1 to 100 UTF-16 units.
bool titleValid(const QString &title);

// Local midnight of the value's calendar day.
DateTime dateOnly(const DateTime &value);
// The first Monday after `today` (a Monday gives the one a week later), at local midnight.
DateTime nextMonday(const DateTime &today);
// The choice a stored planned date is shown as on the day of `now`: an exact instant match with
// today, tomorrow or next Monday, else specific; none without a date.
PlannedChoice classifyPlannedDate(const std::optional<DateTime> &planned, const DateTime &now);
// The day a fixed choice stands for on the day of `now` (none for none and specific).
std::optional<DateTime> plannedDateFor(PlannedChoice choice, const DateTime &now);

// "3月9日" / "3/9" in the current year, "2027年3月9日" / "3/9/2027" otherwise.
QString formatPlannedDate(const DateTime &date, const DateTime &now, bool chinese);
// "2026/03/09 07:05".
QString formatReminderAt(const DateTime &value);
// The minute of `now` (seconds dropped) plus one hour.
DateTime defaultSpecificReminderAt(const DateTime &now);
// The reminder a quick choice sets at `now` (seconds kept); none for none and specific.
std::optional<DateTime> reminderFor(ReminderChoice choice, const DateTime &now);

// The calendar picker's range: from the earlier of the planned day and today to the same month and
// day five years on (a missing day rolls over into the next month).
struct PlannedDateBounds
{
    QDate first;
    QDate last;
    QDate initial;
};
PlannedDateBounds plannedDateBounds(const std::optional<DateTime> &planned, const DateTime &now);

// The wheel's start and its lowest value: a stored reminder in the past stays reachable.
struct ReminderWheelBounds
{
    DateTime initial;
    DateTime minimum;
};
ReminderWheelBounds reminderWheelBounds(const std::optional<DateTime> &reminderAt, const DateTime &now);

// The summary of the closed "More" block: date, alarm and note parts joined by " · ".
QString moreSummary(const std::optional<DateTime> &planned, PlannedChoice choice,
                    const std::optional<DateTime> &reminderAt, const QString &note, const DateTime &now, bool chinese);

// The subtasks a write hands on: the rows, then a non-blank draft with the id `draftId`.
struct SubtaskRowValue
{
    QString id;
    QString title;
    bool completed = false;
};
QList<TodoSubtask> subtasksPayload(const QList<SubtaskRowValue> &rows, const QString &draft, const QString &draftId);

// The ids of the rows one paste adds: one clock reading, an underscore and the position.
QStringList pastedSubtaskIds(const DateTime &now, qsizetype count);

// The lists the selector offers: those with a non-blank name, in their order.
QList<TodoCategory> selectableCategories(const QList<TodoCategory> &categories);
// The first list whose trimmed note equals the trimmed list text; none for a blank text.
std::optional<TodoCategory> categoryByNote(const QList<TodoCategory> &categories, const QString &listText);

// The form card's outline: the page background when it is brighter than the card by more than
// 0.08 in relative luminance, else the palette's outline colour.
Argb quietStroke(Argb pageBackground, Argb outline, Argb cardColor);

} // namespace editor
} // namespace vellora
