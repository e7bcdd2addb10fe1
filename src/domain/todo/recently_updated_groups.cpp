#include "domain/todo/recently_updated_groups.h"

#include <algorithm>

namespace vellora {

QList<Todo> RecentlyUpdatedGroups::allTodos() const
{
    QList<Todo> all;
    all.reserve(created.size() + updated.size() + completed.size());
    all.append(created);
    all.append(updated);
    all.append(completed);
    return all;
}

qsizetype RecentlyUpdatedGroups::activeRemaining() const
{
    const auto open = [](const Todo &todo) { return todo.status != TodoStatus::completed; };
    return std::count_if(created.cbegin(), created.cend(), open)
           + std::count_if(updated.cbegin(), updated.cend(), open);
}

} // namespace vellora
