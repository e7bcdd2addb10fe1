/*
 * Decides what a list page shows without touching widgets. The page kind first selects the
 * unfinished and completed to-dos through listPageTodos, the title search then narrows them, and
 * chooseListBody picks the view from what is left. For user lists, further functions spread the
 * unfinished to-dos over groups, sort them and build each group's menu. Everything works on values
 * passed in and keeps no state between calls, so a page has to call again after its data changes.
 */
#include "features/lists/todo_list_page_model.h"

#include "application/state/todo_controller.h"
#include "core/text.h"

#include <QSet>

#include <algorithm>

namespace vellora {

namespace {

constexpr MaterialIcon s_nimboIcon{"auto_awesome", 0xe65f};
constexpr MaterialIcon s_todayIcon{"today", 0xe8df};
constexpr MaterialIcon s_importantIcon{"priority_high", 0xe645};
constexpr MaterialIcon s_historyIcon{"history", 0xe889};
constexpr MaterialIcon s_orphanIcon{"folder_off_outlined", 0xeb83};

} // namespace

// Gives each target its own key, and the same target two different keys when it is shown embedded
// and as a full page.
QString TodoListPageKind::pageKey(bool embedded) const
{
    if (!m_target)
        return QStringLiteral("todo-global-search-page");
    return QStringLiteral("todo-list-detail-%1-%2").arg(embedded ? u"pane" : u"page", m_target->storageId());
}

QSet<QString> privateCategoryIds(const QList<TodoCategory> &categories)
{
    QSet<QString> ids;
    for (const TodoCategory &category : categories) {
        if (category.isPrivate())
            ids.insert(category.id);
    }
    return ids;
}

// One private list is enough to hide a to-do: both its categoryId and each entry of categoryIds
// are checked, so an item filed in a public and a private list is dropped. Only lists present in
// `categories` can hide anything.
TodoSnapshot withoutPrivateCategories(const TodoSnapshot &todos, const QList<TodoCategory> &categories)
{
    const QSet<QString> hidden = privateCategoryIds(categories);
    if (hidden.isEmpty())
        return todos;
    QList<TodoSnapshot::Item> kept;
    kept.reserve(todos.size());
    for (const TodoSnapshot::Item &item : todos.items()) {
        const bool inPrivate = hidden.contains(item->categoryId)
                               || std::any_of(item->categoryIds.cbegin(), item->categoryIds.cend(),
                                              [&hidden](const QString &id) { return hidden.contains(id); });
        if (!inPrivate)
            kept.append(item);
    }
    return TodoSnapshot(std::move(kept));
}

TodoListPageTodos listPageTodos(const TodoController &todos, const TodoListPageKind &kind,
                                const QList<TodoCategory> &categories, const RecentlyUpdatedGroups &recentlyUpdated)
{
    if (kind.isGlobalSearch())
        return {withoutPrivateCategories(todos.activeTodos(), categories),
                withoutPrivateCategories(todos.completedInList(), categories)};
    if (kind.isRecentlyUpdatedList()) {
        QList<TodoSnapshot::Item> active;
        QList<TodoSnapshot::Item> completed;
        const TodoSnapshot all = recentlyUpdated.allTodos();
        // Any status other than completed counts as unfinished here.
        for (const TodoSnapshot::Item &item : all.items())
            (item->status == TodoStatus::completed ? completed : active).append(item);
        return {TodoSnapshot(std::move(active)), TodoSnapshot(std::move(completed))};
    }
    TodoViewFilter filter;
    if (kind.isNimboList())
        filter.isNimboTask = true;
    if (!kind.isNimboList() && !kind.isOrphanOnly())
        filter.categoryId = kind.categoryId();
    // The orphan page passes the ids of all known lists, private ones included, so the filter can
    // look for to-dos outside them.
    if (kind.isOrphanOnly()) {
        QSet<QString> ids;
        for (const TodoCategory &category : categories)
            ids.insert(category.id);
        filter.orphanOutsideCategoryIds = ids;
    }
    filter.onlyToday = kind.isTodayList();
    filter.minImportance = kind.isImportantList() ? 5 : 0;
    return {todos.activeTodos(filter), todos.completedInList(filter)};
}

// The one place that decides whether something was typed. An open but blank search field and a
// closed search both give none, so a caller that must tell them apart checks the raw query, as
// chooseListBody does.
std::optional<QString> typedSearch(const std::optional<QString> &query)
{
    if (!query)
        return std::nullopt;
    const QString trimmed = trimText(*query);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Only the query is trimmed, not the title, and inner spaces must match: " Milk " finds "Buy
// milk", while "buy  milk" with two spaces does not.
TodoSnapshot todosMatchingTitle(const TodoSnapshot &todos, const std::optional<QString> &query)
{
    const std::optional<QString> typed = typedSearch(query);
    if (!typed)
        return todos;
    // QString::toLower is the locale-free Unicode mapping.
    const QString needle = typed->toLower();
    QList<TodoSnapshot::Item> kept;
    for (const TodoSnapshot::Item &item : todos.items()) {
        if (item->title.toLower().contains(needle))
            kept.append(item);
    }
    return TodoSnapshot(std::move(kept));
}

// The order of the checks matters. Global search with nothing typed shows its hint even though the
// unfiltered to-dos may be non-empty. An open search wins over the page's own view, so a blank
// search on a user list gives searchResults. With no search and no to-dos, a user list still gives
// grouped, so its groups stay visible, while Today gives empty.
TodoListBody chooseListBody(const TodoListPageKind &kind, const std::optional<QString> &searchQuery, bool activeEmpty,
                            bool completedEmpty)
{
    const bool typed = typedSearch(searchQuery).has_value();
    const bool searchOpen = searchQuery.has_value() || kind.isGlobalSearch();
    if (kind.isGlobalSearch() && !typed)
        return TodoListBody::globalSearchHint;
    if (activeEmpty && completedEmpty && typed)
        return TodoListBody::searchEmpty;
    if (!activeEmpty || !completedEmpty || kind.supportsGroups() || searchOpen) {
        if (searchOpen)
            return TodoListBody::searchResults;
        if (kind.isNimboList())
            return TodoListBody::nimboBoard;
        if (kind.isRecentlyUpdatedList())
            return TodoListBody::recentlyUpdated;
        if (kind.supportsGroups())
            return TodoListBody::grouped;
        return TodoListBody::flat;
    }
    return TodoListBody::empty;
}

MaterialIcon listPageTitleIcon(const TodoListPageKind &kind, const std::optional<TodoCategory> &category)
{
    if (kind.isNimboList())
        return s_nimboIcon;
    if (kind.isTodayList())
        return s_todayIcon;
    if (kind.isImportantList())
        return s_importantIcon;
    if (kind.isRecentlyUpdatedList())
        return s_historyIcon;
    if (kind.isOrphanOnly())
        return s_orphanIcon;
    return TodoListIcons::dataFor(category ? std::optional<QString>(category->iconId) : std::nullopt);
}

QList<TodoListGroup> listPageGroups(const std::optional<TodoCategory> &category)
{
    if (!category)
        return {TodoListGroup::builtInDefault(), TodoListGroup::builtInCompleted()};
    return TodoListGroup::ensureDefaults(category->groups);
}

// Importance mode does no sorting and relies on the order the snapshot already has. In the other
// mode the stable sort keeps that incoming order for to-dos equal in both updatedAt and sortOrder.
TodoSnapshot sortedByGroupMode(const TodoListGroup &group, const TodoSnapshot &todos)
{
    if (group.sortMode == TodoGroupSortMode::importance)
        return todos;
    QList<TodoSnapshot::Item> items = todos.items();
    std::stable_sort(items.begin(), items.end(), [](const TodoSnapshot::Item &a, const TodoSnapshot::Item &b) {
        if (a->updatedAt != b->updatedAt)
            return b->updatedAt < a->updatedAt;
        return a->sortOrder < b->sortOrder;
    });
    return TodoSnapshot(std::move(items));
}

// Each to-do is placed by resolveActiveGroupId, not by its raw groupId, so one naming a group that
// is gone still shows up. The same `groups` must be passed for each group of a page, or a to-do
// could appear twice or not at all.
TodoSnapshot todosInGroup(const QList<TodoListGroup> &groups, const TodoListGroup &group,
                          const TodoSnapshot &unfinished)
{
    QList<TodoSnapshot::Item> kept;
    for (const TodoSnapshot::Item &item : unfinished.items()) {
        if (resolveActiveGroupId(groups, item->groupId) == group.id)
            kept.append(item);
    }
    return sortedByGroupMode(group, TodoSnapshot(std::move(kept)));
}

// Moves depend on the place among the active groups. With three active groups, the middle one
// (position 1) gets both moves, the first only down and the last only up. A group not found there
// keeps position -1 and gets neither.
QList<TodoGroupMenuRow> groupMenuRows(const QList<TodoListGroup> &groups, const TodoListGroup &group, bool hasListId)
{
    const QList<TodoListGroup> active = activeGroups(groups);
    qsizetype position = -1;
    for (qsizetype i = 0; i < active.size(); ++i) {
        if (active[i].id == group.id)
            position = i;
    }
    const bool completed = group.isCompleted();
    QList<TodoGroupMenuRow> rows;
    if (hasListId && !completed)
        rows.append({TodoGroupMenuAction::createTodo});
    // The divider separates the sort rows from the create row, so it is set only if that row was
    // added; otherwise the menu would open with a divider.
    rows.append(
        {TodoGroupMenuAction::sortByImportance, group.sortMode == TodoGroupSortMode::importance, !rows.isEmpty()});
    rows.append({TodoGroupMenuAction::sortByUpdatedAt, group.sortMode == TodoGroupSortMode::updatedAt});
    rows.append({TodoGroupMenuAction::rename, false, true});
    if (!completed && position > 0)
        rows.append({TodoGroupMenuAction::moveUp});
    if (!completed && position >= 0 && position < active.size() - 1)
        rows.append({TodoGroupMenuAction::moveDown});
    if (group.isCustom())
        rows.append({TodoGroupMenuAction::deleteGroup, false, true});
    return rows;
}

QString groupMenuText(TodoGroupMenuAction action, bool chinese)
{
    switch (action) {
    case TodoGroupMenuAction::createTodo:
        return zhEn(chinese, u"在该分组下新建待办", u"New Todo in This Group");
    case TodoGroupMenuAction::sortByImportance:
        return zhEn(chinese, u"按重要度排序", u"Sort by importance");
    case TodoGroupMenuAction::sortByUpdatedAt:
        return zhEn(chinese, u"按最后更新时间排序", u"Sort by last updated");
    case TodoGroupMenuAction::rename:
        return zhEn(chinese, u"重命名", u"Rename");
    case TodoGroupMenuAction::moveUp:
        return zhEn(chinese, u"上移", u"Move Up");
    case TodoGroupMenuAction::moveDown:
        return zhEn(chinese, u"下移", u"Move Down");
    case TodoGroupMenuAction::deleteGroup:
        return zhEn(chinese, u"删除分组", u"Delete Group");
    }
    return {};
}

// Only the delete key carries the group id; the other keys are the same for each group's menu.
QString groupMenuKey(TodoGroupMenuAction action, const QString &groupId)
{
    switch (action) {
    case TodoGroupMenuAction::createTodo:
        return QStringLiteral("group-menu-create");
    case TodoGroupMenuAction::sortByImportance:
        return QStringLiteral("group-menu-sort-importance");
    case TodoGroupMenuAction::sortByUpdatedAt:
        return QStringLiteral("group-menu-sort-updated");
    case TodoGroupMenuAction::rename:
        return QStringLiteral("group-menu-rename");
    case TodoGroupMenuAction::moveUp:
        return QStringLiteral("group-menu-move-up");
    case TodoGroupMenuAction::moveDown:
        return QStringLiteral("group-menu-move-down");
    case TodoGroupMenuAction::deleteGroup:
        return QStringLiteral("group-delete-") + groupId;
    }
    return {};
}

qsizetype todosNamingGroup(const TodoSnapshot &all, const QString &groupId)
{
    return std::count_if(all.begin(), all.end(),
                         [&groupId](const Todo &todo) { return !todo.deletedAt && todo.groupId == groupId; });
}

QString deleteGroupMessage(const QString &name, qsizetype count, bool chinese)
{
    if (count == 0)
        return chinese ? QStringLiteral("确定删除「%1」？此操作不可撤销。").arg(name)
                       : QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(name);
    // One pass, so a name holding "%2" stays as it is.
    return chinese
               ? QStringLiteral("分组「%1」中有 %2 项待办，删除后将移至默认分组。").arg(name, QString::number(count))
               : QStringLiteral("\"%1\" has %2 todos. They will move to the Default group after deletion.")
                     .arg(name, QString::number(count));
}

QString recentlyUpdatedSectionTitle(QStringView key, bool chinese)
{
    if (key == u"created")
        return zhEn(chinese, u"最近创建", u"Recently created");
    if (key == u"updated")
        return zhEn(chinese, u"最近更新", u"Recently updated");
    if (key == u"completed")
        return zhEn(chinese, u"最近完成", u"Recently completed");
    return {};
}

// Returns a reference into `groups`, which must outlive its use. A key other than "created" or
// "updated" falls through to the completed section, whereas recentlyUpdatedSectionTitle gives an
// empty title for an unknown key.
const TodoSnapshot &recentlyUpdatedSection(const RecentlyUpdatedGroups &groups, QStringView key)
{
    if (key == u"created")
        return groups.created;
    if (key == u"updated")
        return groups.updated;
    return groups.completed;
}

// With a maximum of 500, index 3 gives 228 and index 8 gives 500 instead of 608; index 4 of 5
// unfinished to-dos gives 500 at once, as the last one. The minimum is taken in qsizetype before
// the cast, so a large index does not overflow int. `maximum` must not be negative, because
// std::clamp needs ordered bounds.
int revealOffsetFor(qsizetype index, qsizetype activeCount, int maximum)
{
    if (index == activeCount - 1)
        return maximum;
    return std::clamp(static_cast<int>(std::min<qsizetype>(index * kEstimatedRowHeight, maximum)), 0, maximum);
}

} // namespace vellora
