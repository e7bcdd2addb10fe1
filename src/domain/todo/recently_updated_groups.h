#pragma once

#include "domain/todo/todo_snapshot.h"

namespace vellora {

// The to-dos of the recently-updated view: made, changed and first completed within a time window.
// Each to-do is in at most one list (completed before created before updated), each list in the
// standard view order.
struct RecentlyUpdatedGroups
{
    TodoSnapshot created{};
    TodoSnapshot updated{};
    TodoSnapshot completed{};

    // created, then updated, then completed.
    TodoSnapshot allTodos() const;
    // The to-dos of created and updated that are not completed.
    qsizetype activeRemaining() const;
    bool isEmpty() const { return created.isEmpty() && updated.isEmpty() && completed.isEmpty(); }

    friend bool operator==(const RecentlyUpdatedGroups &, const RecentlyUpdatedGroups &) = default;
};

} // namespace vellora
