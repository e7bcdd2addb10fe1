/*
 * Decides from a to-do's status, dates and Nimbo state whether it may leave the working set. Age
 * and Nimbo activity matter only to the automatic rule.
 */
#include "domain/todo/cold_archive_policy.h"

#include "domain/todo/todo.h"

namespace vellora {

bool ColdArchivePolicy::canManualColdArchive(const Todo &todo)
{
    return !todo.deletedAt && (todo.status == TodoStatus::completed || todo.status == TodoStatus::archived);
}

// The limit is inclusive: first completed on 1 March at 10:00 UTC, a to-do qualifies from 8 March
// at 10:00 UTC. Without a first completion it never does.
bool ColdArchivePolicy::shouldAutoColdArchive(const Todo &todo, const DateTime &now)
{
    if (todo.deletedAt || todo.status != TodoStatus::completed || isNimboBusy(todo) || !todo.firstCompletedAt)
        return false;
    // Instants, so local and UTC stamps compare as UTC moments.
    return !now.isBefore(todo.firstCompletedAt->addSeconds(kAutoArchiveAfterSeconds));
}

bool ColdArchivePolicy::isNimboBusy(const Todo &todo)
{
    const NimboExecutionStatus status = nimboExecutionStatusFromRaw(todo.nimboExecutionStatus);
    return status == NimboExecutionStatus::queued || status == NimboExecutionStatus::running;
}

} // namespace vellora
