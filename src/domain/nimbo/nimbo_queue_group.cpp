/*
 * Maps an execution status to a board group, after the to-do's own completion has been checked. A
 * completed execution on an open to-do therefore lands in review.
 */
#include "domain/nimbo/nimbo_queue_group.h"

namespace vellora {

NimboQueueGroup nimboQueueGroupFor(NimboExecutionStatus status, bool todoCompleted)
{
    if (todoCompleted)
        return NimboQueueGroup::completed;
    switch (status) {
    case NimboExecutionStatus::waiting:
        return NimboQueueGroup::pending;
    case NimboExecutionStatus::queued:
        return NimboQueueGroup::queued;
    case NimboExecutionStatus::running:
        return NimboQueueGroup::running;
    case NimboExecutionStatus::failed:
    case NimboExecutionStatus::requiresAttention:
        return NimboQueueGroup::needsAttention;
    case NimboExecutionStatus::completed:
        return NimboQueueGroup::review;
    }
    // Reached only by a value outside the listed statuses, which is shown as pending.
    return NimboQueueGroup::pending;
}

} // namespace vellora
