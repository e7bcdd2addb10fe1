/*
 * Picks the to-dos of one local day, and turns a list of to-dos into numbered plain text. The two
 * functions are independent: grouping filters and sorts copies, while formatting numbers whatever
 * it is given in the order given.
 */
#include "domain/todo/daily_report.h"

#include "core/text.h"

#include <algorithm>

namespace vellora {

DailyReportGroups dailyReportGroups(const DateTime &day, const QList<Todo> &todos,
                                    const std::optional<QSet<QString>> &categoryIds)
{
    const QDate date = day.toLocal().date();
    // Converted to local time before the date is taken, so at UTC+8 a stamp of 23:30 UTC counts on
    // the next day.
    const auto onDay = [&](const DateTime &moment) { return moment.toLocal().date() == date; };

    DailyReportGroups groups;
    for (const Todo &todo : todos) {
        if (todo.deletedAt)
            continue;
        if (categoryIds) {
            const QStringList lists = todo.membershipCategoryIds();
            if (std::none_of(lists.cbegin(), lists.cend(),
                             [&](const QString &id) { return categoryIds->contains(id); }))
                continue;
        }
        // Two separate checks, so a to-do created and first completed on the same day lands in
        // both groups.
        if (todo.firstCompletedAt && onDay(*todo.firstCompletedAt))
            groups.completed.append(todo);
        if (onDay(todo.createdAt))
            groups.created.append(todo);
    }
    // Each to-do in this group has a first completion, so the comparison may dereference it. Equal
    // times keep their input order.
    std::stable_sort(groups.completed.begin(), groups.completed.end(),
                     [](const Todo &a, const Todo &b) { return *a.firstCompletedAt > *b.firstCompletedAt; });
    std::stable_sort(groups.created.begin(), groups.created.end(),
                     [](const Todo &a, const Todo &b) { return a.createdAt > b.createdAt; });
    return groups;
}

QString formatDailyReport(const QList<Todo> &todos, bool includeSubtasks)
{
    QStringList lines;
    int number = 0;
    for (const Todo &todo : todos) {
        const QString title = trimText(todo.title);
        if (title.isEmpty())
            continue;
        ++number;
        // The title is filled in last, so a "%1" inside it is not taken for a placeholder.
        lines.append(QStringLiteral("%1. %2").arg(number).arg(title));
        if (!includeSubtasks)
            continue;
        int subtaskNumber = 0;
        for (const TodoSubtask &subtask : todo.subtasks) {
            const QString subtaskTitle = trimText(subtask.title);
            if (subtaskTitle.isEmpty())
                continue;
            ++subtaskNumber;
            lines.append(QStringLiteral("  %1.%2 %3").arg(number).arg(subtaskNumber).arg(subtaskTitle));
        }
    }
    return lines.join(u'\n');
}

} // namespace vellora
