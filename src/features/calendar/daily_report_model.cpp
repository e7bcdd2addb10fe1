/*
 * Turns a day's completed and created to-dos into what a report shows: filter options, the summary
 * of ticked lists, a count line and the to-dos to share. The functions keep no state and work only
 * on their arguments. An absent selection stands for all lists, an empty one for none.
 */
#include "features/calendar/daily_report_model.h"

#include "core/text.h"

namespace vellora::daily_report {

QList<TodoCategory> filterOptions(const DailyReportGroups &unfiltered, const QList<TodoCategory> &catalogue)
{
    // The list keeps the order of first appearance, which a QSet does not; the set only answers
    // whether an id was met before.
    QStringList seen;
    QSet<QString> seenSet;
    const auto collect = [&](const QList<Todo> &todos) {
        for (const Todo &todo : todos) {
            for (const QString &id : Todo::normalizeCategoryIds(todo.categoryId, todo.categoryIds)) {
                if (!seenSet.contains(id)) {
                    seenSet.insert(id);
                    seen.append(id);
                }
            }
        }
    };
    collect(unfiltered.completed);
    collect(unfiltered.created);

    QList<TodoCategory> options;
    QSet<QString> offered;
    for (const TodoCategory &list : catalogue) {
        // The offered check drops a repeated catalogue id. A list with a blank name is passed over
        // here and picked up by the second loop.
        if (seenSet.contains(list.id) && !offered.contains(list.id) && !trimText(list.name).isEmpty()) {
            options.append(list);
            offered.insert(list.id);
        }
    }
    for (const QString &id : std::as_const(seen)) {
        if (offered.contains(id))
            continue;
        const std::optional<TodoCategory> known = categoryById(catalogue, id);
        options.append(TodoCategory{.id = id, .name = known ? known->name : id});
        offered.insert(id);
    }
    return options;
}

QString categorySummary(bool chinese, const QList<TodoCategory> &options, const QSet<QString> &ticked)
{
    QStringList names;
    for (const TodoCategory &option : options) {
        if (ticked.contains(option.id))
            names.append(option.name);
    }
    // Tested before the comparison below, so with no options at all the text is "No lists
    // selected", not "All lists".
    if (names.isEmpty())
        return zhEn(chinese, u"未选择清单", u"No lists selected");
    if (names.size() == options.size())
        return zhEn(chinese, u"全部清单", u"All lists");
    const QString separator = zhEn(chinese, u"、", u", ");
    if (names.size() < 3)
        return names.join(separator);
    // The number counts all ticked lists, including the two named: four ticks give "A, B and 4
    // lists". The names are joined on after arg() has run, so a "%1" inside a name stays as it is.
    const QString firstTwo = names.first() + separator + names.at(1);
    if (chinese)
        return firstTwo + QStringLiteral(" 等 %1 项").arg(names.size());
    return firstTwo + QStringLiteral(" and %1 lists").arg(names.size());
}

std::optional<QSet<QString>> selectionFromTicks(const QSet<QString> &ticked, const QList<TodoCategory> &options)
{
    QSet<QString> all;
    for (const TodoCategory &option : options)
        all.insert(option.id);
    // With options A and B, ticking both gives no selection, so a list that turns up later is
    // shown too; ticking only A gives {A}.
    if (ticked == all)
        return std::nullopt;
    return ticked;
}

QString countLine(bool chinese, qsizetype completed, qsizetype created)
{
    if (chinese)
        return QStringLiteral("完成 %1 件 · 新建 %2 件").arg(completed).arg(created);
    return QStringLiteral("%1 completed · %2 created").arg(completed).arg(created);
}

QList<Todo> shareTodos(const DailyReportGroups &groups)
{
    QList<Todo> todos = groups.completed;
    QSet<QString> ids;
    for (const Todo &todo : groups.completed)
        ids.insert(todo.id);
    // With completed a, b and created b, c the result is a, b, c, where b is the completed group's
    // entry.
    for (const Todo &todo : groups.created) {
        if (!ids.contains(todo.id)) {
            ids.insert(todo.id);
            todos.append(todo);
        }
    }
    return todos;
}

} // namespace vellora::daily_report
