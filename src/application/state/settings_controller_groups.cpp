// The home page order of the lists, folding a list away, and the groups within one list.
#include "application/state/settings_controller.h"

#include "core/text.h"

#include <algorithm>

namespace vellora {

// Changes the order and folding of the lists and the groups inside one list. The group edits share
// a path: _categoryIndex finds the list or gives -1, effectiveGroups supplies its groups, a local
// copy is changed, and _storeGroups puts it back and persists with a sync request. A refused edit
// returns before anything is stored. Listeners hear of a change last, through _succeed, which also
// clears an earlier error, or through _notify, which leaves it. An index holds only until
// m_categories is reordered.
qsizetype SettingsController::_categoryIndex(const QString &id) const
{
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].id == id)
            return i;
    }
    return -1;
}

// The index is used unchecked, so callers must have ruled out -1. Notifying is left to them as
// well.
void SettingsController::_storeGroups(qsizetype index, const QList<TodoListGroup> &groups)
{
    m_categories[index] = m_categories[index].copyWith({.groups = groups});
    _persistCategories(true);
}

// Both indexes count only the expanded lists with a name, not positions in m_categories. A bad
// index returns false without an error code.
bool SettingsController::reorderCategories(qsizetype oldIndex, qsizetype newIndex)
{
    // Only expanded lists with a name can be dragged.
    QList<TodoCategory> reorderable;
    // These two bands keep their inner order and take no part in the index arithmetic.
    QList<TodoCategory> collapsed;
    QList<TodoCategory> unnamed;
    for (const TodoCategory &category : std::as_const(m_categories)) {
        if (trimText(category.name).isEmpty())
            unnamed.append(category);
        else if (category.isCollapsed)
            collapsed.append(category);
        else
            reorderable.append(category);
    }
    const qsizetype count = reorderable.size();
    // newIndex may equal count, which means a drop behind the last list; oldIndex must name a real
    // one.
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count)
        return false;
    // The drop position counts the dragged list itself.
    if (newIndex > oldIndex)
        --newIndex;
    // Dropping a list just behind itself lands here: from 0 to 1 becomes 0 to 0. Nothing is saved,
    // and the bands are not settled either.
    if (newIndex == oldIndex)
        return true;
    // The index is now the final position. With A, B, C, dragging A to the end arrives as 0 and 3,
    // becomes 0 and 2, and gives B, C, A.
    reorderable.move(oldIndex, newIndex);
    // A reorder also settles the bands: expanded, then collapsed, then lists without a name.
    m_categories = reorderable + collapsed + unnamed;
    _persistCategories(true);
    _succeed();
    return true;
}

bool SettingsController::setCategoryCollapsed(const QString &id, bool collapsed)
{
    const qsizetype index = _categoryIndex(id);
    if (index < 0)
        return false;
    // Asking for the present state keeps the list where it is and saves nothing.
    if (m_categories[index].isCollapsed == collapsed)
        return true;
    // The changed copy is made before the removal, after which the index no longer names this
    // list.
    const TodoCategory changed = m_categories[index].copyWith({.isCollapsed = collapsed});
    m_categories.removeIf([&id](const TodoCategory &category) { return category.id == id; });
    // A folded list goes to the very end, behind all others, including those without a name.
    if (collapsed) {
        m_categories.append(changed);
    } else {
        // The last of the expanded band.
        QList<TodoCategory> expanded;
        // The split looks only at the fold state, not at names. With A and B expanded and C and D
        // folded, unfolding D gives A, B, D, C.
        QList<TodoCategory> folded;
        for (const TodoCategory &category : std::as_const(m_categories))
            (category.isCollapsed ? folded : expanded).append(category);
        expanded.append(changed);
        m_categories = expanded + folded;
    }
    _persistCategories(true);
    _succeed();
    return true;
}

// Returns the id of the new group, or none with the reason in m_lastError.
std::optional<QString> SettingsController::addTodoGroup(const QString &listId, const QString &name)
{
    const auto groupName = TodoListGroup::normalizeName(name);
    if (!groupName) {
        _fail(AppErrorCode::groupNameEmptyOrTooLong);
        return std::nullopt;
    }
    const qsizetype index = _categoryIndex(listId);
    if (index < 0) {
        _fail(AppErrorCode::categoryNotFound);
        return std::nullopt;
    }
    const QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    // The normalized name is compared exactly with every group effectiveGroups gives, not just the
    // active ones.
    if (std::any_of(groups.cbegin(), groups.cend(), [&](const TodoListGroup &g) { return g.name == *groupName; })) {
        _fail(AppErrorCode::groupNameDuplicate);
        return std::nullopt;
    }
    QList<TodoListGroup> active = activeGroups(groups);
    // The number of active groups is the next free position: after groups numbered 0, 1 and 2 the
    // new one gets 3.
    const TodoListGroup added{
        .id = TodoListGroup::generateId(m_clock),
        .name = *groupName,
        .sortOrder = static_cast<int>(active.size()),
    };
    active.append(added);
    // The completed group is kept apart from the active ones, so it has to be added back, behind
    // the new group.
    active.append(completedGroup(groups));
    _storeGroups(index, TodoListGroup::ensureDefaults(active));
    _succeed();
    return added.id;
}

bool SettingsController::renameTodoGroup(const QString &listId, const QString &groupId, const QString &name)
{
    const auto groupName = TodoListGroup::normalizeName(name);
    if (!groupName)
        return _fail(AppErrorCode::groupNameEmptyOrTooLong);
    const qsizetype index = _categoryIndex(listId);
    if (index < 0)
        return _fail(AppErrorCode::categoryNotFound);
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    if (!groupById(groups, groupId))
        return _fail(AppErrorCode::groupNotFound);
    // The group itself is skipped, so saving it under its present name succeeds.
    if (std::any_of(groups.cbegin(), groups.cend(),
                    [&](const TodoListGroup &g) { return g.id != groupId && g.name == *groupName; }))
        return _fail(AppErrorCode::groupNameDuplicate);
    for (TodoListGroup &group : groups) {
        if (group.id == groupId)
            group.name = *groupName;
    }
    // Neither the set of groups nor their order changed, so no renumbering is needed.
    _storeGroups(index, groups);
    _succeed();
    return true;
}

// Swaps a group with its neighbour among the active groups. An id that is not among those cannot
// be moved, and every refusal is a plain false without an error code.
bool SettingsController::moveTodoGroup(const QString &listId, const QString &groupId, bool up)
{
    const qsizetype index = _categoryIndex(listId);
    if (index < 0)
        return false;
    const QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    QList<TodoListGroup> active = activeGroups(groups);
    const auto found = std::find_if(active.cbegin(), active.cend(),
                                    [&groupId](const TodoListGroup &group) { return group.id == groupId; });
    if (found == active.cend())
        return false;
    const qsizetype from = found - active.cbegin();
    const qsizetype to = up ? from - 1 : from + 1;
    // The first group cannot go up (0 gives -1) and the last cannot go down.
    if (to < 0 || to >= active.size())
        return false;
    active.move(from, to);
    // The numbers must follow the new positions, or the stored order would still be the old one.
    // Moving the last of 0, 1, 2 up gives it 1, and its former neighbour gets 2.
    for (qsizetype i = 0; i < active.size(); ++i)
        active[i].sortOrder = static_cast<int>(i);
    active.append(completedGroup(groups));
    _storeGroups(index, TodoListGroup::ensureDefaults(active));
    _notify();
    return true;
}

bool SettingsController::deleteTodoGroup(const QString &listId, const QString &groupId)
{
    // Checked before the list is looked up, so a built-in id gets this error even with an unknown
    // list. The later refusals set no error.
    if (groupId == kDefaultGroupId || groupId == kCompletedGroupId)
        return _fail(AppErrorCode::builtInGroupNotDeletable);
    const qsizetype index = _categoryIndex(listId);
    if (index < 0)
        return false;
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    if (!groupById(groups, groupId))
        return false;
    groups.removeIf([&groupId](const TodoListGroup &group) { return group.id == groupId; });
    // ensureDefaults closes the gap in the numbering.
    _storeGroups(index, TodoListGroup::ensureDefaults(groups));
    _succeed();
    return true;
}

// Folds or unfolds any group that effectiveGroups gives, without a change of position, unlike
// folding a whole list.
bool SettingsController::setTodoGroupCollapsed(const QString &listId, const QString &groupId, bool collapsed)
{
    const qsizetype index = _categoryIndex(listId);
    if (index < 0)
        return false;
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    // The iterator points into the local copy, so the write below reaches m_categories only
    // through _storeGroups.
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const TodoListGroup &g) { return g.id == groupId; });
    if (group == groups.end())
        return false;
    // An unchanged state returns before the save, which would otherwise queue a sync for nothing.
    if (group->collapsed == collapsed)
        return true;
    group->collapsed = collapsed;
    _storeGroups(index, groups);
    _notify();
    return true;
}

bool SettingsController::setTodoGroupSortMode(const QString &listId, const QString &groupId, TodoGroupSortMode mode)
{
    const qsizetype index = _categoryIndex(listId);
    if (index < 0)
        return false;
    QList<TodoListGroup> groups = m_categories[index].effectiveGroups();
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const TodoListGroup &g) { return g.id == groupId; });
    if (group == groups.end())
        return false;
    if (group->sortMode == mode)
        return true;
    group->sortMode = mode;
    _storeGroups(index, groups);
    _notify();
    return true;
}

} // namespace vellora
