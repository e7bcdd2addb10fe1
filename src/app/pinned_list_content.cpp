/*
 * Turns the pinned list of the settings into the texts, counts and rows of a widget.
 * buildPinnedListContent fills the fixed texts first, then picks a smart list or an ordinary one.
 * To-dos of a smart list pass through withoutPrivateTodos before PinnedWidgetContent::items cuts
 * them down to rows, while an ordinary list is refused as a whole when it is private.
 */
#include "app/pinned_list_content.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/app_constants.h"
#include "core/text.h"
#include "l10n/app_localizations.h"

#include <QSet>

#include <algorithm>

namespace vellora {

Json PinnedWidgetTodoItem::toJson() const
{
    Json json = Json::object();
    json["t"] = json::toStd(title);
    json["d"] = done;
    return json;
}

QList<PinnedWidgetTodoItem> PinnedWidgetContent::items(const TodoSnapshot &open, const TodoSnapshot &completed)
{
    QList<PinnedWidgetTodoItem> rows;
    // Both calls share the row limit: with 4 usable open to-dos and 5 completed ones, the first
    // call appends 4 rows and the second 2. A blank title is skipped without using up a row.
    auto take = [&rows](const TodoSnapshot &todos, bool done) {
        for (const Todo &todo : todos) {
            if (rows.size() >= kMaxRows)
                return;
            const QString title = trimText(todo.title);
            if (!title.isEmpty())
                rows.append({title, done});
        }
    };
    take(open, false);
    take(completed, true);
    return rows;
}

TodoSnapshot withoutPrivateTodos(const TodoSnapshot &todos, const QList<TodoCategory> &categories)
{
    QSet<QString> privateIds;
    for (const TodoCategory &category : categories) {
        if (category.isPrivate())
            privateIds.insert(category.id);
    }
    if (privateIds.isEmpty())
        return todos;
    QList<TodoSnapshot::Item> kept;
    for (const TodoSnapshot::Item &item : todos.items()) {
        // One private list among the further lists is enough to drop a to-do, even when its
        // primary list is public.
        const bool inPrivateList = privateIds.contains(item->categoryId)
                                   || std::any_of(item->categoryIds.cbegin(), item->categoryIds.cend(),
                                                  [&privateIds](const QString &id) { return privateIds.contains(id); });
        if (!inPrivateList)
            kept.append(item);
    }
    return TodoSnapshot(std::move(kept));
}

PinnedListContent buildPinnedListContent(const SettingsController &settings, const TodoController &todos,
                                         const AppLocalizations &l10n)
{
    PinnedListContent content{
        .emptyHint = l10n.pinnedWidgetEmptyHint(),
        .openLabel = l10n.pinnedWidgetOpenLabel(),
        .emptyTodos = l10n.pinnedWidgetEmptyTodos(),
        .appName = l10n.aboutAppName(),
    };
    const std::optional<QString> &pinned = settings.pinnedListId();
    // An empty id counts as nothing pinned. The content returned here still carries the four fixed
    // texts.
    if (!pinned || pinned->isEmpty())
        return content;

    const QList<TodoCategory> &categories = settings.categories();
    // A smart list gathers to-dos across lists, so those of private lists are left out.
    auto fillSmart = [&](const QString &title, const TodoViewFilter &filter, bool progressOfView) {
        const TodoSnapshot open = withoutPrivateTodos(todos.activeTodos(filter), categories);
        const TodoSnapshot completed = withoutPrivateTodos(todos.completedInList(filter), categories);
        content.title = title;
        if (progressOfView) {
            const TodoListProgress progress = todos.listProgress(filter);
            content.doneCount = progress.done;
            content.totalCount = progress.total;
        } else {
            // Counted before the cut to rows, so 7 open and 2 completed to-dos give 2 of 9
            // although at most six rows are shown.
            content.doneCount = completed.size();
            content.totalCount = open.size() + completed.size();
        }
        content.rows = PinnedWidgetContent::items(open, completed);
    };

    if (*pinned == QLatin1StringView(AppConstants::smartListNimbo)) {
        fillSmart(l10n.homeNimboList(settings.nimboDisplayName(l10n.nimboDefaultName())),
                  TodoViewFilter{.isNimboTask = true}, true);
    } else if (*pinned == QLatin1StringView(AppConstants::smartListToday)) {
        fillSmart(l10n.homeTodayList(), TodoViewFilter{.onlyToday = true}, false);
    } else if (*pinned == QLatin1StringView(AppConstants::smartListImportant)) {
        fillSmart(l10n.homeImportantList(), TodoViewFilter{.minImportance = 5}, false);
    } else {
        const std::optional<TodoCategory> list = categoryById(categories, *pinned);
        // An id that matches no list, or matches a private one, gives the same content as nothing
        // pinned, so a private list's name, counts and titles stay out of the widget.
        if (!list || list->isPrivate())
            return content;
        const TodoViewFilter filter{.categoryId = list->id};
        const TodoListProgress progress = todos.listProgress(filter);
        content.title = list->name;
        content.doneCount = progress.done;
        content.totalCount = progress.total;
        content.rows = PinnedWidgetContent::items(todos.activeTodos(filter), todos.completedInList(filter));
    }
    // Set last, because each branch that gets this far has set a title; an id without a title
    // would break the rule of PinnedListContent.
    content.pinnedListId = *pinned;
    return content;
}

} // namespace vellora
