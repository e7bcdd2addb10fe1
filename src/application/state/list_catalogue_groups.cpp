// The home page order of the lists, folding a list away, and the groups within one list.
#include "application/state/list_catalogue.h"

#include "core/text.h"

#include <algorithm>
#include <utility>

namespace vellora {

// Returns the first match, or -1, which callers must rule out before indexing m_categories.
qsizetype ListCatalogue::categoryIndex(const QString &id) const
{
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].id == id)
            return i;
    }
    return -1;
}

// The index must come from categoryIndex with no change to m_categories in between. This stores
// and queues the upload but does not announce anything; callers follow it with succeed() or
// notify().
void ListCatalogue::storeGroups(qsizetype index, const QList<TodoListGroup> &groups)
{
    m_categories[index] = m_categories[index].copyWith({.groups = groups});
    persistCategories(true);
}

// Indices count only the reorderable lists, not positions in m_categories, so the catalogue is
// split into bands first and joined again afterwards. Bad indices return false without setting an
// error.
bool ListCatalogue::reorderCategories(qsizetype oldIndex, qsizetype newIndex)
{
    // Only expanded lists with a name can be dragged.
    QList<TodoCategory> reorderable;
    QList<TodoCategory> collapsed;
    QList<TodoCategory> unnamed;
    // Each band keeps its relative order. The name is tested first, so a folded list without a
    // name lands among the unnamed ones.
    for (const TodoCategory &category : std::as_const(m_categories)) {
        if (trimText(category.name).isEmpty())
            unnamed.append(category);
        else if (category.isCollapsed)
            collapsed.append(category);
        else
            reorderable.append(category);
    }
    const qsizetype count = reorderable.size();
    // newIndex may equal count, which means a drop after the last list; oldIndex must name an
    // existing one.
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count)
        return false;
    // The drop position counts the dragged list itself.
    if (newIndex > oldIndex)
        --newIndex;
    // Dropping a list right behind itself, such as 0 to 1, also ends here after the adjustment.
    // Nothing is written, and the bands are not settled either.
    if (newIndex == oldIndex)
        return true;
    // With A, B, C, dragging A behind B arrives as 0 and 2; newIndex has become 1, and the move
    // gives B, A, C.
    reorderable.move(oldIndex, newIndex);
    // A reorder also settles the bands: expanded, then collapsed, then lists without a name.
    m_categories = reorderable + collapsed + unnamed;
    persistCategories(true);
    succeed();
    return true;
}

bool ListCatalogue::setCategoryCollapsed(const QString &id, bool collapsed)
{
    const qsizetype index = categoryIndex(id);
    if (index < 0)
        return false;
    if (m_categories[index].isCollapsed == collapsed)
        return true;
    // The changed copy is taken before the removal, since index no longer points at this list
    // afterwards.
    const TodoCategory changed = m_categories[index].copyWith({.isCollapsed = collapsed});
    m_categories.removeIf([&id](const TodoCategory &category) { return category.id == id; });
    if (collapsed) {
        // A list just folded goes to the very end of the catalogue.
        m_categories.append(changed);
    } else {
        // The last of the expanded band.
        QList<TodoCategory> expanded;
        QList<TodoCategory> folded;
        for (const TodoCategory &category : std::as_const(m_categories))
            (category.isCollapsed ? folded : expanded).append(category);
        // With A and B expanded and C and D folded, unfolding D gives A, B, D, C.
        expanded.append(changed);
        m_categories = expanded + folded;
    }
    persistCategories(true);
    succeed();
    return true;
}

std::optional<QString> ListCatalogue::addTodoGroup(const QString &listId, const QString &name)
{
    const auto groupName = TodoListGroup::normalizeName(name);
    if (!groupName) {
        fail(AppErrorCode::groupNameEmptyOrTooLong);
        return std::nullopt;
    }
    const qsizetype index = categoryIndex(listId);
    if (index < 0) {
        fail(AppErrorCode::categoryNotFound);
        return std::nullopt;
    }
    const QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    // The completed group is among those compared, so its name cannot be used for a new group
    // either.
    if (std::any_of(groups.cbegin(), groups.cend(), [&](const TodoListGroup &g) { return g.name == *groupName; })) {
        fail(AppErrorCode::groupNameDuplicate);
        return std::nullopt;
    }
    // The completed group is set apart here so that the new group lands behind the active ones but
    // ahead of it. With three active groups numbered 0 to 2, the new one gets sortOrder 3.
    QList<TodoListGroup> active = activeGroups(groups);
    const TodoListGroup added{
        .id = TodoListGroup::generateId(clock()),
        .name = *groupName,
        .sortOrder = static_cast<int>(active.size()),
    };
    active.append(added);
    // Puts back the list's own completed group, so its folding and sort mode are carried over.
    active.append(completedGroup(groups));
    storeGroups(index, TodoListGroup::ensureDefaults(active));
    succeed();
    return added.id;
}

bool ListCatalogue::renameTodoGroup(const QString &listId, const QString &groupId, const QString &name)
{
    const auto groupName = TodoListGroup::normalizeName(name);
    if (!groupName)
        return fail(AppErrorCode::groupNameEmptyOrTooLong);
    const qsizetype index = categoryIndex(listId);
    if (index < 0)
        return fail(AppErrorCode::categoryNotFound);
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    if (!groupById(groups, groupId))
        return fail(AppErrorCode::groupNotFound);
    // The group itself is left out, so saving an unchanged name succeeds.
    if (std::any_of(groups.cbegin(), groups.cend(),
                    [&](const TodoListGroup &g) { return g.id != groupId && g.name == *groupName; }))
        return fail(AppErrorCode::groupNameDuplicate);
    for (TodoListGroup &group : groups) {
        if (group.id == groupId)
            group.name = *groupName;
    }
    storeGroups(index, groups);
    succeed();
    return true;
}

bool ListCatalogue::moveTodoGroup(const QString &listId, const QString &groupId, bool up)
{
    const qsizetype index = categoryIndex(listId);
    if (index < 0)
        return false;
    const QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    QList<TodoListGroup> active = activeGroups(groups);
    // Only active groups are searched, so the completed group cannot be moved, nor can another
    // group be moved past it.
    const auto found = std::find_if(active.cbegin(), active.cend(),
                                    [&groupId](const TodoListGroup &group) { return group.id == groupId; });
    if (found == active.cend())
        return false;
    const qsizetype from = found - active.cbegin();
    const qsizetype to = up ? from - 1 : from + 1;
    // Moving the first group up gives -1 and moving the last one down gives the size; both are
    // refused without a write.
    if (to < 0 || to >= active.size())
        return false;
    active.move(from, to);
    // sortOrder must match the new positions. Moving B up in A 0, B 1, C 2 gives B 0, A 1, C 2.
    for (qsizetype i = 0; i < active.size(); ++i)
        active[i].sortOrder = static_cast<int>(i);
    active.append(completedGroup(groups));
    storeGroups(index, TodoListGroup::ensureDefaults(active));
    notify();
    return true;
}

bool ListCatalogue::deleteTodoGroup(const QString &listId, const QString &groupId)
{
    // Checked before the lookup, so a built-in id is refused with an error even for an unknown
    // list. An unknown list or group below returns false without one.
    if (groupId == kDefaultGroupId || groupId == kCompletedGroupId)
        return fail(AppErrorCode::builtInGroupNotDeletable);
    const qsizetype index = categoryIndex(listId);
    if (index < 0)
        return false;
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    if (!groupById(groups, groupId))
        return false;
    // Only the catalogue changes here; to-dos that were in the group are not touched.
    groups.removeIf([&groupId](const TodoListGroup &group) { return group.id == groupId; });
    // ensureDefaults closes the gap in the numbering.
    storeGroups(index, TodoListGroup::ensureDefaults(groups));
    succeed();
    return true;
}

// The change works on a copy of the groups, which reaches the catalogue only through storeGroups.
// The result tells whether the group exists, not whether anything changed.
bool ListCatalogue::updateGroup(const QString &listId, const QString &groupId,
                                const std::function<bool(TodoListGroup &)> &change)
{
    const qsizetype index = categoryIndex(listId);
    if (index < 0)
        return false;
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const TodoListGroup &g) { return g.id == groupId; });
    if (group == groups.end())
        return false;
    if (change(*group)) {
        storeGroups(index, groups);
        notify();
    }
    return true;
}

bool ListCatalogue::setTodoGroupCollapsed(const QString &listId, const QString &groupId, bool collapsed)
{
    return updateGroup(listId, groupId, [collapsed](TodoListGroup &group) {
        // exchange sets the new value and returns the old one, so folding a group that is already
        // folded compares true with true, reports no change and causes no write.
        return std::exchange(group.collapsed, collapsed) != collapsed;
    });
}

bool ListCatalogue::setTodoGroupSortMode(const QString &listId, const QString &groupId, TodoGroupSortMode mode)
{
    return updateGroup(listId, groupId,
                       [mode](TodoListGroup &group) { return std::exchange(group.sortMode, mode) != mode; });
}

} // namespace vellora
