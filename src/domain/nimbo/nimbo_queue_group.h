#pragma once

#include "domain/todo/nimbo_execution_status.h"

namespace vellora {

// The groups of the Nimbo board, in the order it shows them.
enum class NimboQueueGroup {
    pending,
    queued,
    running,
    needsAttention,
    review, // finished, waiting for the user to confirm the result
    completed,
};

// A to-do that is itself completed is `completed` whatever its execution status.
NimboQueueGroup nimboQueueGroupFor(NimboExecutionStatus status, bool todoCompleted);

} // namespace vellora
