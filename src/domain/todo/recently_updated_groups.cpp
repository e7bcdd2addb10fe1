/*
 * Joins the three groups into one snapshot and counts the to-dos still open.
 */
#include "domain/todo/recently_updated_groups.h"

#include <algorithm>
#include <utility>

namespace vellora {

TodoSnapshot RecentlyUpdatedGroups::allTodos() const
{
    QList<TodoSnapshot::Item> all;
    all.reserve(created.size() + updated.size() + completed.size());
    all.append(created.items());
    all.append(updated.items());
    all.append(completed.items());
    return TodoSnapshot(std::move(all));
}

qsizetype RecentlyUpdatedGroups::activeRemaining() const
{
    // Any status but completed counts as open, archived included. The completed group is left out
    // of the sum.
    const auto open = [](const Todo &todo) { return todo.status != TodoStatus::completed; };
    return std::count_if(created.cbegin(), created.cend(), open)
           + std::count_if(updated.cbegin(), updated.cend(), open);
}

} // namespace vellora
