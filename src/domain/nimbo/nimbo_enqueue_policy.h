#pragma once

#include "domain/nimbo/nimbo_outstanding_execution.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vellora {

// The answer of an enqueue: write the task, or refuse because a live worker runs it.
enum class NimboEnqueueDecision {
    enqueue,
    rejectRunning,
};

// The pure steps of writing a to-do into a Worker's mailbox again.
namespace NimboEnqueuePolicy {

// rejectRunning while a live worker holds the task's running copy.
NimboEnqueueDecision decide(const QString &taskId, const QSet<QString> &heldByLiveWorkers);

// The waiting copies to delete before the task is written to `pendingPath`: every copy that is
// not running and lies elsewhere (a copy at that path is replaced by the new file), in order.
QList<NimboOutstandingExecution> copiesToDiscard(const QString &pendingPath,
                                                 const QList<NimboOutstandingExecution> &copies);

} // namespace NimboEnqueuePolicy

} // namespace vellora
