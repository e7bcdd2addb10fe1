/*
 * Turns the editor's date, reminder, list and subtask choices into values and display texts,
 * without touching widgets or keeping state. Functions that depend on the current time take it as
 * `now`, so one reading can serve several calls and give consistent answers. Calendar days are
 * taken in local time and go back to instants through the start of the local day. That shared form
 * is what lets classifyPlannedDate recognise a date which plannedDateFor produced earlier the same
 * day.
 */
#include "features/editor/todo_editor_rules.h"

#include "core/palette.h"
#include "core/text.h"

namespace vellora {

QString plannedChoiceName(PlannedChoice choice)
{
    switch (choice) {
    case PlannedChoice::none:
        return QStringLiteral("none");
    case PlannedChoice::today:
        return QStringLiteral("today");
    case PlannedChoice::tomorrow:
        return QStringLiteral("tomorrow");
    case PlannedChoice::nextWeek:
        return QStringLiteral("nextWeek");
    case PlannedChoice::specific:
        return QStringLiteral("specific");
    }
    // Reached only by a value outside the enumerators; the switch has no default label, so a
    // compiler can warn when a new choice is left out.
    return {};
}

QString reminderChoiceName(ReminderChoice choice)
{
    switch (choice) {
    case ReminderChoice::none:
        return QStringLiteral("none");
    case ReminderChoice::in15m:
        return QStringLiteral("in15m");
    case ReminderChoice::in30m:
        return QStringLiteral("in30m");
    case ReminderChoice::in1h:
        return QStringLiteral("in1h");
    case ReminderChoice::specific:
        return QStringLiteral("specific");
    }
    return {};
}

namespace editor {

// Whitespace around the title does not count: three blanks have length 0 and fail, while 100
// letters with a trailing blank still pass.
bool titleValid(const QString &title)
{
    const qsizetype length = trimText(title).size();
    return length >= 1 && length <= kTitleLimit;
}

DateTime dateOnly(const DateTime &value)
{
    // A synced date may come as UTC: its day is the one the user sees, in local time.
    return DateTime::startOfLocalDay(value.toLocal().date());
}

DateTime nextMonday(const DateTime &today)
{
    // Through QDate, so a day on which the clocks change still lands on local midnight.
    const QDate day = today.toLocal().date();
    // Wednesday is 3, so 8 - 3 = 5 days ahead. The result lies between 1 and 7 and is never today.
    const int ahead = 8 - day.dayOfWeek(); // Monday 7, Sunday 1
    return DateTime::startOfLocalDay(day.addDays(ahead));
}

// Callers must test the result before using it, as none and specific carry no day of their own.
std::optional<DateTime> plannedDateFor(PlannedChoice choice, const DateTime &now)
{
    const QDate today = now.toLocal().date();
    switch (choice) {
    case PlannedChoice::today:
        return DateTime::startOfLocalDay(today);
    case PlannedChoice::tomorrow:
        return DateTime::startOfLocalDay(today.addDays(1));
    case PlannedChoice::nextWeek:
        return nextMonday(now);
    case PlannedChoice::none:
    case PlannedChoice::specific:
        break;
    }
    return std::nullopt;
}

// The order of the candidates matters on a Sunday, when tomorrow and next Monday are the same
// midnight: tomorrow is tried first and wins.
PlannedChoice classifyPlannedDate(const std::optional<DateTime> &planned, const DateTime &now)
{
    if (!planned)
        return PlannedChoice::none;
    for (PlannedChoice choice : {PlannedChoice::today, PlannedChoice::tomorrow, PlannedChoice::nextWeek}) {
        // The dereference holds because the three listed choices all yield a date. The comparison
        // is by instant, so today at 09:00 does not match today's midnight and is classified as
        // specific.
        if (planned->isAtSameMomentAs(*plannedDateFor(choice, now)))
            return choice;
    }
    return PlannedChoice::specific;
}

// The year is dropped when it equals the local year of `now`. With `now` in 2026, 9 March 2026
// reads "3/9" and 9 March 2027 reads "3/9/2027".
QString formatPlannedDate(const DateTime &date, const DateTime &now, bool chinese)
{
    const QDate day = date.toLocal().date();
    if (day.year() == now.toLocal().date().year()) {
        return chinese ? QStringLiteral("%1月%2日").arg(day.month()).arg(day.day())
                       : QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
    }
    return chinese ? QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day())
                   : QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
}

QString formatReminderAt(const DateTime &value)
{
    const DateTime local = value.toLocal();
    const QDate day = local.date();
    const QTime time = local.time();
    // Month, day, hour and minute are padded to two digits, so the text keeps its width for
    // four-digit years.
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// At 14:37:52 the seconds go first, giving 14:37:00, and the result is 15:37:00.
DateTime defaultSpecificReminderAt(const DateTime &now)
{
    const DateTime local = now.toLocal();
    const DateTime minute = DateTime::local(local.year(), local.month(), local.day(), local.hour(), local.minute());
    return minute.addSeconds(3600);
}

// Counts from the exact moment handed in: in15m at 10:00:20 gives 10:15:20. The specific choice
// yields none because its time comes from the user.
std::optional<DateTime> reminderFor(ReminderChoice choice, const DateTime &now)
{
    switch (choice) {
    case ReminderChoice::in15m:
        return now.toLocal().addSeconds(15 * 60);
    case ReminderChoice::in30m:
        return now.toLocal().addSeconds(30 * 60);
    case ReminderChoice::in1h:
        return now.toLocal().addSeconds(60 * 60);
    case ReminderChoice::none:
    case ReminderChoice::specific:
        break;
    }
    return std::nullopt;
}

// With no planned date the picker starts on today. A planned day in the past becomes the lower
// bound, so the starting day is not cut off at that end.
PlannedDateBounds plannedDateBounds(const std::optional<DateTime> &planned, const DateTime &now)
{
    const QDate today = now.toLocal().date();
    const QDate plannedDay = planned ? planned->toLocal().date() : today;
    // 29 February five years on does not exist: the day rolls over into 1 March.
    const QDate last = QDate(today.year() + 5, today.month(), 1).addDays(today.day() - 1);
    return PlannedDateBounds{
        .first = std::min(plannedDay, today),
        .last = last,
        .initial = plannedDay,
    };
}

// With no reminder at 10:20:30 the wheel starts at 11:20:00 and may go down to 10:19:30. A stored
// reminder from yesterday becomes both start and minimum.
ReminderWheelBounds reminderWheelBounds(const std::optional<DateTime> &reminderAt, const DateTime &now)
{
    const DateTime initial = reminderAt ? reminderAt->toLocal() : defaultSpecificReminderAt(now);
    const DateTime earliest = now.toLocal().addSeconds(-60);
    return ReminderWheelBounds{.initial = initial, .minimum = std::min(earliest, initial)};
}

// Takes the choice as given instead of classifying the date again, so the caller must keep the two
// in step. Without a date, reminder or note the result is empty.
QString moreSummary(const std::optional<DateTime> &planned, PlannedChoice choice,
                    const std::optional<DateTime> &reminderAt, const QString &note, const DateTime &now, bool chinese)
{
    QStringList parts;
    if (planned) {
        switch (choice) {
        case PlannedChoice::today:
            parts.append(zhEn(chinese, u"今日", u"Today"));
            break;
        case PlannedChoice::tomorrow:
            parts.append(zhEn(chinese, u"明日", u"Tomorrow"));
            break;
        case PlannedChoice::nextWeek:
            parts.append(zhEn(chinese, u"下周一", u"Next Monday"));
            break;
        case PlannedChoice::none:
        case PlannedChoice::specific:
            parts.append(formatPlannedDate(*planned, now, chinese));
            break;
        }
    }
    if (reminderAt)
        parts.append(zhEn(chinese, u"闹钟 ", u"Alarm ") + formatReminderAt(*reminderAt));
    if (!trimText(note).isEmpty())
        parts.append(zhEn(chinese, u"有备注", u"Has note"));
    return parts.join(QStringLiteral(" · "));
}

// Titles are handed on untrimmed, and rows with a blank title are kept; the blank test applies to
// the draft alone.
QList<TodoSubtask> subtasksPayload(const QList<SubtaskRowValue> &rows, const QString &draft, const QString &draftId)
{
    QList<TodoSubtask> payload;
    payload.reserve(rows.size() + 1);
    for (const SubtaskRowValue &row : rows)
        payload.append(TodoSubtask{.id = row.id, .title = row.title, .completed = row.completed});
    if (!trimText(draft).isEmpty())
        payload.append(TodoSubtask{.id = draftId, .title = draft, .completed = false});
    return payload;
}

// The position keeps ids apart within one paste, as they share the clock reading: for a reading of
// 5000 and a count of 2 they are "5000_0" and "5000_1".
QStringList pastedSubtaskIds(const DateTime &now, qsizetype count)
{
    const QString stem = QString::number(now.microsecondsSinceEpoch());
    QStringList ids;
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(stem + u'_' + QString::number(i));
    return ids;
}

QList<TodoCategory> selectableCategories(const QList<TodoCategory> &categories)
{
    QList<TodoCategory> named;
    for (const TodoCategory &category : categories) {
        if (!trimText(category.name).isEmpty())
            named.append(category);
    }
    return named;
}

std::optional<TodoCategory> categoryByNote(const QList<TodoCategory> &categories, const QString &listText)
{
    const QString wanted = trimText(listText);
    // Without this return a blank text would match the first list that has a blank note.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const TodoCategory &category : categories) {
        if (trimText(category.note) == wanted)
            return category;
    }
    return std::nullopt;
}

// The difference is signed. Page 0.95 and card 0.80 differ by 0.15, so the page colour is used;
// page 0.05 and card 0.10 give -0.05 and the outline.
Argb quietStroke(Argb pageBackground, Argb outline, Argb cardColor)
{
    return colors::luminance(pageBackground) - colors::luminance(cardColor) > 0.08 ? pageBackground : outline;
}

} // namespace editor
} // namespace vellora
