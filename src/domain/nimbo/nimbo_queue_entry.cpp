/*
 * Copies a to-do's Nimbo fields into a queue entry, parsing the raw status text and reducing the
 * time of an interrupt request to whether there is one.
 */
#include "domain/nimbo/nimbo_queue_entry.h"

#include "domain/todo/todo.h"

namespace vellora {

NimboQueueEntry NimboQueueEntry::fromTodo(const Todo &todo)
{
    return {
        .todoId = todo.id,
        .status = nimboExecutionStatusFromRaw(todo.nimboExecutionStatus),
        .targetWorkerId = todo.nimboTargetWorkerId,
        .queuedAt = todo.nimboQueuedAt,
        .queueOrder = todo.nimboQueueOrder,
        .paused = todo.nimboPaused,
        .interruptRequested = todo.nimboInterruptRequestedAt.has_value(),
    };
}

} // namespace vellora
