/*
 * Decides from the passed values alone whether a to-do may be written again and which older copies
 * go first.
 */
#include "domain/nimbo/nimbo_enqueue_policy.h"

namespace vellora::NimboEnqueuePolicy {

NimboEnqueueDecision decide(const QString &taskId, const QSet<QString> &heldByLiveWorkers)
{
    return heldByLiveWorkers.contains(taskId) ? NimboEnqueueDecision::rejectRunning : NimboEnqueueDecision::enqueue;
}

QList<NimboOutstandingExecution> copiesToDiscard(const QString &pendingPath,
                                                 const QList<NimboOutstandingExecution> &copies)
{
    QList<NimboOutstandingExecution> discard;
    for (const NimboOutstandingExecution &copy : copies) {
        // A running copy stays wherever it lies. Paths are compared as given, with no normalizing
        // here.
        if (!copy.running && copy.path != pendingPath)
            discard.append(copy);
    }
    return discard;
}

} // namespace vellora::NimboEnqueuePolicy
