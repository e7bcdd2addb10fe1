// The to-do controller: the hand-off state of Nimbo tasks, which travels with the to-do through
// sync so that a Worker on another computer can claim and run it.
#include "application/state/todo_controller.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_claim_order.h"
#include "domain/todo/todo_limits.h"

#include <algorithm>

namespace vellora {

namespace {

// Moves a to-do through its hand-off states: waiting, queued, running, then an end state or, after
// an interruption, a paused place in the queue. Each change looks the to-do up by id, builds a
// copy stamped with the current time and puts it in place of the stored one. Run reports arrive
// through setExecutionState; the other changes go through changeNimbo, whose callbacks decide from
// the stored state whether the step is allowed. The queries at the end read that same state to
// list the queue and pick what a Worker may claim.
const QString s_waiting = QStringLiteral("waiting");
const QString s_queued = QStringLiteral("queued");
const QString s_running = QStringLiteral("running");
const QString s_completed = QStringLiteral("completed");
const QString s_interrupted = QStringLiteral("interrupted");
const QString s_workerUnresponsive = QStringLiteral("workerUnresponsive");

// Compares the stored text exactly, whereas statusOf first maps it to the enum.
bool rawIs(const Todo &todo, const QString &status)
{
    return todo.nimboExecutionStatus == status;
}

NimboExecutionStatus statusOf(const Todo &todo)
{
    return nimboExecutionStatusFromRaw(todo.nimboExecutionStatus);
}

} // namespace

// Only the id of the passed to-do counts: the callback gets the stored one, so a caller holding an
// outdated copy cannot overwrite newer fields. The callback returns nullopt to refuse, and then
// nothing is replaced and the result is false. The position is looked up before the callback runs,
// so a callback must not add, remove or move to-dos.
template<typename Build>
bool TodoController::changeNimbo(const Todo &todo, Build build)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return false;
    std::optional<Todo> changed = build(at(index), now());
    if (!changed)
        return false;
    replaceAt(index, std::move(*changed));
    return true;
}

// Applies one run report. The to-do's own status is not touched: a finished run leaves an open
// to-do open, and listProgress counts it as awaiting confirmation.
void TodoController::setExecutionState(const NimboExecutionStateChange &change)
{
    const qsizetype index = indexOf(change.todoId);
    if (index < 0)
        return;
    const Todo &stored = at(index);
    const DateTime moment = now();
    // Taken from the reported status, because the mapping below turns an interruption into queued
    // and the difference would be lost.
    const bool interrupted = change.status == s_interrupted;
    // An interrupted run goes back to the queue, paused, until the user resumes it.
    const QString status = change.status == u"succeeded" ? s_completed : (interrupted ? s_queued : change.status);
    // Both flags mark a transition, not a state, so a repeated report of the same status does not
    // tick subtasks or renew the queue time again.
    const bool newlyCompleted = status == s_completed && !rawIs(stored, s_completed);
    const bool newlyQueued = status == s_queued && !rawIs(stored, s_queued);
    const bool active = status == s_queued || status == s_running;
    const bool finished = status == s_completed || status == u"failed" || status == u"requiresAttention";

    // A steer note is meant for the run in progress, so it survives further running reports and is
    // dropped with any other status.
    TodoPatch patch{
        .updatedAt = moment,
        .nimboExecutionStatus = status,
        .nimboExecutionSummary = TodoLimits::nimboSummary(change.summary),
        .nimboInterruptStage = interrupted ? change.interruptStage : std::nullopt,
        .nimboResumeAvailable = change.resumeAvailable,
        .clearNimboTarget = change.clearTarget,
        .clearNimboInterrupt = change.clearInterrupt,
        .clearNimboSteer = status != s_running,
    };
    // A change that clears the interrupt without offering resume keeps the stored resume flag
    // instead of switching it off.
    if (change.clearInterrupt && !change.resumeAvailable)
        patch.nimboResumeAvailable = stored.nimboResumeAvailable;
    // A change without a report leaves the earlier report out of the patch.
    if (change.report)
        patch.nimboExecutionReport = TodoLimits::nimboReport(*change.report);
    if (change.appendRun) {
        // One entry per conversation: a later report of the same conversation replaces the
        // earlier one and moves to the end.
        QList<NimboExecutionRun> runs;
        runs.reserve(stored.nimboExecutionRuns.size() + 1);
        for (const NimboExecutionRun &run : stored.nimboExecutionRuns) {
            // With runs A, B stored and a new report for A, the list becomes B, A.
            if (run.conversationId != change.appendRun->conversationId)
                runs.append(run);
        }
        runs.append(*change.appendRun);
        patch.nimboExecutionRuns = std::move(runs);
    }
    // Ticks the subtasks only when the run first becomes completed; one the user unticks
    // afterwards stays open if completed is reported again.
    if (newlyCompleted) {
        QList<TodoSubtask> subtasks = stored.subtasks;
        for (TodoSubtask &subtask : subtasks)
            subtask.completed = true;
        patch.subtasks = std::move(subtasks);
    }
    // An interrupted run counts as active here, since its status is now queued: its end time is
    // cleared and an endedAt in the change is ignored.
    if (active) {
        // The first active report sets the start, and queued counts as active: queued at 10:00 and
        // running at 10:05 gives a start of 10:00.
        if (!stored.nimboExecutionStartedAt)
            patch.nimboExecutionStartedAt = moment;
        patch.clearNimboExecutionEndedAt = true;
    } else if (change.endedAt) {
        // A reported end time wins over the local clock, which only stands in for a finished run
        // that came without one. Other inactive states, such as waiting, leave the end time out of
        // the patch.
        patch.nimboExecutionEndedAt = change.endedAt;
    } else if (finished) {
        patch.nimboExecutionEndedAt = moment;
    }
    patch.nimboTargetWorkerId = change.targetWorkerId;
    patch.nimboTargetWorkerName = change.targetWorkerName;
    patch.nimboTargetDeviceId = change.targetDeviceId;
    patch.nimboTargetAgentProvider = change.targetAgentProvider;
    patch.nimboTargetSystemPrompt = change.targetSystemPrompt;
    // A running to-do that is interrupted enters the queue anew, so it gets a new queue time as
    // well.
    if (newlyQueued)
        patch.nimboQueuedAt = moment;
    // The interruption must be tested first: it is also active, and the second branch would lift
    // the pause at once. Inactive states leave the pause out of the patch.
    if (interrupted)
        patch.nimboPaused = true;
    else if (active)
        patch.nimboPaused = false;
    if (interrupted)
        patch.nimboInterruptResult = s_interrupted;
    replaceAt(index, stored.copyWith(patch));
}

// Has no check for an unchanged value, so setting the same flag again still renews updatedAt. The
// new badge is dismissed only if the to-do is found.
void TodoController::setNimboTask(const Todo &todo, bool isNimboTask)
{
    changeNimbo(todo, [&](const Todo &stored, const DateTime &moment) {
        dismissNewBadgeAt(stored.id, moment);
        return std::optional(stored.copyWith({.isNimboTask = isNimboTask, .updatedAt = moment}));
    });
}

// Accepts a note only while the task is running. A second note replaces the first, and a note of
// nothing but whitespace is refused.
bool TodoController::requestNimboSteer(const Todo &todo, const QString &note)
{
    const QString trimmed = trimText(note);
    return changeNimbo(todo, [&](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask || !rawIs(stored, s_running) || trimmed.isEmpty())
            return std::nullopt;
        return stored.copyWith({
            .updatedAt = moment,
            .nimboExecutionSummary = QStringLiteral("已补充说明，执行端读取后生效。"),
            .nimboSteerRequestedAt = moment,
            .nimboSteerNote = trimmed,
        });
    });
}

bool TodoController::clearNimboSteerRequest(const Todo &todo)
{
    // With neither a request time nor a note there is nothing to clear, and refusing keeps
    // updatedAt as it was.
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.nimboSteerRequestedAt && stored.nimboSteerNote.value_or(QString()).isEmpty())
            return std::nullopt;
        return stored.copyWith({.updatedAt = moment, .clearNimboSteer = true});
    });
}

// Records the wish to stop but leaves the status running; it becomes queued and paused when
// setExecutionState receives the interrupted report. While a request is pending, a second one is
// refused, so the first request time stands.
bool TodoController::requestNimboInterrupt(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!rawIs(stored, s_running) || stored.nimboInterruptRequestedAt)
            return std::nullopt;
        return stored.copyWith({
            .updatedAt = moment,
            .nimboExecutionSummary = QStringLiteral("中断请求已发出，等待执行端响应。"),
            .nimboInterruptRequestedAt = moment,
            .nimboInterruptResult = QStringLiteral("requested"),
        });
    });
}

// Needs a pending request on a running task and marks it once. The request time stays set, so
// requestNimboInterrupt keeps refusing until something clears the interrupt.
bool TodoController::markNimboInterruptUnresponsive(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.nimboInterruptRequestedAt || !rawIs(stored, s_running)
            || stored.nimboInterruptResult == s_workerUnresponsive)
            return std::nullopt;
        return stored.copyWith({
            .updatedAt = moment,
            .nimboExecutionSummary = QStringLiteral("执行端未响应，可到该设备处理或改派其它执行端。"),
            .nimboInterruptResult = s_workerUnresponsive,
        });
    });
}

// Takes a task back from queued to waiting. A running task is refused; that one needs
// requestNimboInterrupt.
bool TodoController::stopNimboQueue(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask || statusOf(stored) != NimboExecutionStatus::queued)
            return std::nullopt;
        return stored.copyWith({
            .updatedAt = moment,
            .nimboExecutionStatus = s_waiting,
            .nimboExecutionSummary = QStringLiteral("已停止排队，等待重新确认派发。"),
            .nimboQueueOrder = 0,
            .clearNimboExecutionEndedAt = true,
            .clearNimboInterrupt = true,
            .clearNimboSteer = true,
        });
    });
}

// Works from any execution status, a finished or failed one included. Clearing the interrupt
// matters because a to-do with an interrupt request is never claimed. The start time is not part
// of the patch, so only the old end time goes.
bool TodoController::requeueNimboTodo(const Todo &todo, bool continueSession)
{
    return changeNimbo(todo, [&](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask)
            return std::nullopt;
        return stored.copyWith({
            .updatedAt = moment,
            .nimboExecutionStatus = s_queued,
            .nimboExecutionSummary = continueSession ? QStringLiteral("将在已有会话中继续执行。")
                                                     : QStringLiteral("已重新加入执行队列，等待本机执行。"),
            .nimboQueuedAt = moment,
            .nimboQueueOrder = 0,
            .nimboResumeAvailable = continueSession,
            .clearNimboExecutionEndedAt = true,
            .clearNimboInterrupt = true,
            .clearNimboSteer = true,
        });
    });
}

// A blank worker id removes the target. Ids are compared trimmed: with "w1" stored, " w1 " is the
// same Worker, so the status stays and only the target details and queue order are written, while
// an empty id counts as a change and sends the task back to waiting.
bool TodoController::reassignNimboWorker(const Todo &todo, const NimboWorkerAssignment &worker)
{
    return changeNimbo(todo, [&](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask)
            return std::nullopt;
        const QString workerId = trimText(worker.workerId);
        const bool changed = workerId != trimText(stored.nimboTargetWorkerId.value_or(QString()));
        TodoPatch patch{.updatedAt = moment, .nimboQueueOrder = 0, .clearNimboTarget = workerId.isEmpty()};
        if (changed) {
            // Another Worker starts afresh: whatever the old one was asked to do no longer applies.
            patch.nimboExecutionStatus = s_waiting;
            patch.nimboPaused = false;
            patch.clearNimboInterrupt = true;
        }
        // The target fields are written onto the finished copy, so the patch carries only the
        // reset and, for a blank id, the clearing.
        Todo next = stored.copyWith(patch);
        if (!workerId.isEmpty()) {
            // The stored system prompt stays.
            next.nimboTargetWorkerId = workerId;
            next.nimboTargetWorkerName = worker.workerName;
            next.nimboTargetDeviceId = worker.deviceId;
            next.nimboTargetAgentProvider = worker.agentProvider;
        }
        return next;
    });
}

// Drops the target but, unlike reassigning to a blank id, leaves the execution status alone.
// Running or completed work keeps its Worker, and a to-do without a target is refused.
bool TodoController::releaseNimboWorkerAssignment(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        const NimboExecutionStatus status = statusOf(stored);
        if (!stored.isNimboTask || stored.status == TodoStatus::completed || status == NimboExecutionStatus::running
            || status == NimboExecutionStatus::completed
            || trimText(stored.nimboTargetWorkerId.value_or(QString())).isEmpty())
            return std::nullopt;
        return stored.copyWith({.updatedAt = moment, .nimboQueueOrder = 0, .clearNimboTarget = true});
    });
}

// Can only lift a pause; setExecutionState is what sets one, on an interruption. The resume flag
// is carried over explicitly next to the clearing of the interrupt, so the next run can still
// continue the session.
bool TodoController::setNimboPaused(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask || !stored.nimboPaused)
            return std::nullopt;
        // Paused means an earlier run was stopped: that stop request must not hold back the next
        // run (a to-do with an interrupt request is never claimed).
        return stored.copyWith({.updatedAt = moment,
                                .nimboPaused = false,
                                .nimboResumeAvailable = stored.nimboResumeAvailable,
                                .clearNimboInterrupt = true});
    });
}

// Gives the to-do queue order 1 and leaves other to-dos alone, so several can hold 1 at once.
// Stopping, requeueing, reassigning and releasing set it back to 0.
bool TodoController::setNimboQueueOrder(const Todo &todo)
{
    return changeNimbo(todo, [](const Todo &stored, const DateTime &moment) -> std::optional<Todo> {
        if (!stored.isNimboTask || stored.nimboQueueOrder == 1)
            return std::nullopt;
        return stored.copyWith({.updatedAt = moment, .nimboQueueOrder = 1});
    });
}

QList<NimboQueueEntry> TodoController::nimboQueueEntries() const
{
    QList<NimboQueueEntry> entries;
    for (const Todo &todo : todos()) {
        // Tests the to-do's own status, not the execution status: a task whose run has completed
        // stays in the list until the to-do itself is completed.
        if (todo.isLiveNimboTask() && todo.status != TodoStatus::completed)
            entries.append(NimboQueueEntry::fromTodo(todo));
    }
    return entries;
}

// Keeps the order of the ids from NimboClaimOrder and shares the stored to-dos instead of copying
// them. An id that is not in the collection is skipped.
TodoSnapshot TodoController::nimboClaimableFor(const QString &workerId) const
{
    const QStringList ids = NimboClaimOrder::claimableTodoIds(nimboQueueEntries(), workerId);
    QList<TodoSnapshot::Item> todos;
    todos.reserve(ids.size());
    for (const QString &id : ids) {
        if (const qsizetype index = indexOf(id); index >= 0)
            todos.append(m_todos[index]);
    }
    return TodoSnapshot(std::move(todos));
}

NimboQueueGroup TodoController::nimboGroupOf(const Todo &todo) const
{
    const qsizetype index = indexOf(todo.id);
    // Prefers the stored state over the caller's copy, and falls back to that copy for a to-do no
    // longer in the collection, such as one moved to the cold archive.
    const Todo &current = index >= 0 ? at(index) : todo;
    return nimboQueueGroupFor(statusOf(current), current.status == TodoStatus::completed);
}

} // namespace vellora
