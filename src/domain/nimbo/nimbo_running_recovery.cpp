#include "domain/nimbo/nimbo_running_recovery.h"

#include "core/text.h"

namespace vellora::NimboRunningRecovery {

QList<Todo> staleRunningTodos(const QList<Todo> &todos, const MailboxFindings &findings)
{
    QList<Todo> stale;
    for (const Todo &todo : todos) {
        // The raw text, exactly: a status this build cannot read is not ours to recover.
        // A deleted to-do keeps its last state: nothing is left to recover.
        if (!todo.isLiveNimboTask() || todo.nimboExecutionStatus != u"running")
            continue;
        const QString target = trimText(todo.nimboTargetWorkerId.value_or(QString()));
        if (!target.isEmpty() && target != findings.workerId)
            continue;
        if (findings.liveHeldTaskIds.contains(todo.id))
            continue;
        const bool lost = findings.orphanedRunningTaskIds.contains(todo.id) || findings.heartbeatStale
                          || (!findings.inboxTaskIds.contains(todo.id) && !findings.runningTaskIds.contains(todo.id));
        if (lost)
            stale.append(todo);
    }
    return stale;
}

} // namespace vellora::NimboRunningRecovery
