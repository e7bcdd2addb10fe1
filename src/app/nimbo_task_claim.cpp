/*
 * Brings queued to-dos into the mailboxes of this computer's Workers once the backend has granted
 * them. A pass takes the runnable Workers in turn: it writes synced interrupt and steer requests
 * into the workspace, reads the mailbox, picks the to-dos this Worker may take, then claims,
 * enqueues and records them one by one. Everything runs as coroutines, so the to-dos, and this
 * object itself, can change or go during an await; hence the QPointer checks and the repeated
 * lookups by id. A failed claim ends the work on that to-do, a failed workspace the work on that
 * Worker.
 */
#include "app/nimbo_task_claim.h"

#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/nimbo/nimbo_claim_policy.h"
#include "domain/nimbo/nimbo_queue_entry.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

// Texts of other devices and of the backend go into the log cut short.
QString shortText(const QString &text)
{
    return cutUtf16(text, 120);
}

// A claim may still be acted on: the to-do is live and waits in the queue, unpaused and without
// an interrupt request (the user may have stopped it while the backend was asked).
bool isStillClaimable(const std::optional<Todo> &todo)
{
    if (!todo || !todo->isLiveNimboTask())
        return false;
    // The status, pause and interrupt flags are judged together on the queue entry built from the
    // to-do, so "queued" alone is not enough: a paused entry still has that status.
    const NimboQueueEntry entry = NimboQueueEntry::fromTodo(*todo);
    return entry.status == NimboExecutionStatus::queued && !entry.paused && !entry.interruptRequested;
}

// A refused, stale or missing folder (the workspace access's StateError), or a file the system
// will not let us touch.
bool marksWorkerUnavailable(const std::exception &error)
{
    if (dynamic_cast<const StateError *>(&error))
        return true;
    // Of the channel's errors, these two codes alone count against the Worker. After another code
    // it keeps its state, so a passing failure does not take it out of use.
    if (const auto *channel = dynamic_cast<const NimboChannelError *>(&error))
        return channel->code() == u"ACCESS_DENIED" || channel->code() == u"STALE_BOOKMARK";
    return false;
}

QSet<QString> idsOf(const QList<NimboWorker> &workers)
{
    QSet<QString> ids;
    for (const NimboWorker &worker : workers)
        ids.insert(worker.id);
    return ids;
}

// What a running claim and its time limit race for: whichever comes first settles it.
struct ClaimRace
{
    // Carries no value, it just wakes the waiting claimWithinLimit. The outcome lies in the fields
    // below.
    QPromise<void> settled;
    // Each side checks this before it writes an outcome and gives up when it is set, so the
    // promise is finished once and the first outcome stands.
    bool done = false;
    // Exactly one of result and error is set before finish() is called. The reader looks at error
    // first and may then dereference result.
    std::optional<NimboClaimResult> result;
    std::exception_ptr error;

    void finish()
    {
        // Set before the promise finishes, so whatever resumes on the future already sees the race
        // as decided.
        done = true;
        settled.finish();
    }
};

// Takes its arguments by value and shares the race and the gateway, because it may still be
// waiting after the time limit has let its caller return. It uses nothing of NimboTaskClaim.
QCoro::Task<void> runClaim(std::shared_ptr<ClaimRace> race, std::shared_ptr<NimboClaimGateway> gateway,
                           QString deviceId, QString executionId, QString taskId, QString workerId)
{
    try {
        QCoro::Task<NimboClaimResult> claiming = gateway->claim(deviceId, executionId, taskId, workerId);
        NimboClaimResult result = co_await std::move(claiming);
        if (race->done)
            co_return; // a late answer: the caller has moved on and a later pass claims afresh
        race->result = std::move(result);
    } catch (...) {
        // A failure after the time limit is dropped like a late answer. One in time is stored for
        // claimWithinLimit to rethrow, so it does not escape from this detached work.
        if (race->done)
            co_return;
        race->error = std::current_exception();
    }
    race->finish();
}

} // namespace

NimboTaskClaim::NimboTaskClaim(TodoController &todos, NimboWorkerService &service, MethodChannelRegistry &channels,
                               const Clock &clock, Timers &timers, NimboTaskClaimHooks hooks, QObject *parent)
    : QObject(parent)
    , m_todos(todos)
    , m_service(service)
    , m_channels(channels)
    , m_clock(clock)
    , m_timers(timers)
    , m_hooks(std::move(hooks))
{}

QString NimboTaskClaim::executionIdAt(const DateTime &moment)
{
    // The moment's time zone does not matter: 2024-01-01 00:00 UTC gives "exec_1704067200000", and
    // so does 08:00 at UTC+8.
    return QStringLiteral("exec_") + QString::number(moment.toUtc().millisecondsSinceEpoch());
}

QString NimboTaskClaim::claimedSummary(const NimboWorker &worker, bool resumesSession)
{
    const QString name = trimText(worker.name);
    // Trimming just decides whether there is a name: "  " becomes "Worker", while " Ann " is shown
    // with its spaces. The text is joined with + rather than arg, so a "%1" in a name stays as it
    // is.
    const QString label = name.isEmpty() ? QStringLiteral("Worker") : worker.name;
    return QStringLiteral("已由「") + label
           + (resumesSession ? QStringLiteral("」领取，将在已有 Agent 会话中继续执行。")
                             : QStringLiteral("」领取，等待本机创建新会话。"));
}

void NimboTaskClaim::startClaimPass()
{
    startWork(claimQueuedNimboTasks(), QStringLiteral("Claiming queued Nimbo tasks"));
}

void NimboTaskClaim::startWork(QCoro::Task<void> work, QString what)
{
    // With the hook set, the owner receives the task and can keep track of it. Without it the work
    // runs detached and nobody here waits for it.
    if (m_hooks.startWork)
        m_hooks.startWork(std::move(work), std::move(what));
    else
        startDetached(std::move(work), std::move(what));
}

// --- The pass ------------------------------------------------------------------------------------

QCoro::Task<void> NimboTaskClaim::claimQueuedNimboTasks()
{
    // Comes before the guards, so the interrupt check starts even when a pass is already running,
    // nobody is signed in or no Worker can run.
    if (m_hooks.startInterruptCheck)
        m_hooks.startInterruptCheck();
    // Passes do not overlap: one started while another is suspended in an await returns at once
    // and is not made up for later. Two at once could claim the same to-do for two Workers.
    if (m_claiming || !m_hooks.isSignedIn())
        co_return;
    const QList<NimboWorker> workers = m_hooks.localRunnableWorkers();
    if (workers.isEmpty())
        co_return;
    QPointer<NimboTaskClaim> self(this);
    m_claiming = true;
    try {
        // One Worker after the other, over a list taken once at the start. What the first Worker
        // was granted is recorded with its id before the second one looks for to-dos, so a task
        // open to any Worker is not claimed twice in a pass.
        for (const NimboWorker &worker : workers) {
            QCoro::Task<void> delivering = applySyncedInterruptRequests(worker);
            co_await std::move(delivering);
            // The object is gone and m_claiming with it, so there is no flag left to reset.
            if (!self)
                co_return;
            QCoro::Task<void> claiming = claimQueuedForWorker(worker);
            co_await std::move(claiming);
            if (!self)
                co_return;
        }
    } catch (...) {
        // Without this reset, one failed pass would make all later ones return at the guard above.
        if (self)
            m_claiming = false;
        throw;
    }
    m_claiming = false;
}

bool NimboTaskClaim::canLocalWorkerClaim(const Todo &todo, const NimboWorker &worker) const
{
    // The fallback is the first online local Worker, whichever Worker is being asked about. With A
    // and B online, both checks name A, so they agree on who stands in.
    const QList<NimboWorker> online = m_hooks.onlineLocalWorkers();
    return NimboWorker::canClaimQueuedTask(NimboWorkerClaimCheck{
        .worker = worker,
        .targetWorkerId = todo.nimboTargetWorkerId,
        .fallbackWorker = online.isEmpty() ? std::nullopt : std::optional<NimboWorker>(online.front()),
    });
}

// --- Synced interrupt and steer requests ---------------------------------------------------------

QCoro::Task<void> NimboTaskClaim::applySyncedInterruptRequests(NimboWorker worker)
{
    // Ids and notes are copied out before the first await, as the to-do list may change while the
    // workspace is being written. One to-do can be in both lists.
    QStringList interrupts;
    QList<std::pair<QString, QString>> steers;
    for (const Todo &todo : m_todos.todos()) {
        if (!todo.isLiveNimboTask()
            || nimboExecutionStatusFromRaw(todo.nimboExecutionStatus) != NimboExecutionStatus::running
            || !canLocalWorkerClaim(todo, worker))
            continue;
        if (todo.nimboInterruptRequestedAt)
            interrupts.append(todo.id);
        // A steer request whose note is missing or blank is passed over: there is nothing to tell
        // the Worker.
        const QString note = trimText(todo.nimboSteerNote.value_or(QString()));
        if (todo.nimboSteerRequestedAt && !note.isEmpty())
            steers.append({todo.id, note});
    }
    // With nothing to deliver, the workspace is not opened at all.
    if (interrupts.isEmpty() && steers.isEmpty())
        co_return;

    QPointer<NimboTaskClaim> self(this);
    // Shared with the work below so that it survives a failure halfway. If the second of three
    // steers throws, the first is still flushed at the end, and the other two keep their requests
    // for a later pass.
    auto delivered = std::make_shared<QStringList>();
    try {
        const NimboWorkspaceAccess access(m_channels, worker.id);
        std::function<QCoro::Task<void>(QString)> work = [this, self, interrupts, steers,
                                                          delivered](QString path) -> QCoro::Task<void> {
            if (!interrupts.isEmpty()) {
                // The interrupt request is not cleared from the to-do here, so a task still
                // running turns up again in the next pass. Reading the flags already in the
                // workspace avoids writing them twice.
                QCoro::Task<QSet<QString>> reading = m_service.readInterruptRequestedTaskIds(path);
                const QSet<QString> flagged = co_await std::move(reading);
                for (const QString &id : interrupts) {
                    if (flagged.contains(id))
                        continue;
                    QCoro::Task<void> flagging = m_service.requestInterrupt(path, id);
                    co_await std::move(flagging);
                }
            }
            for (const auto &[id, note] : steers) {
                QCoro::Task<void> steering = m_service.steerTask(path, id, note);
                co_await std::move(steering);
                if (!self)
                    co_return;
                // Looked up afresh, since the to-do may have been deleted during the write. The
                // request is cleared after the note has been written, so a failed write leaves it
                // in place to be tried again.
                if (const std::optional<Todo> todo = m_todos.todoById(id)) {
                    m_todos.clearNimboSteerRequest(*todo);
                    delivered->append(id);
                }
            }
        };
        QCoro::Task<void> running = access.run(std::move(work));
        co_await std::move(running);
    } catch (const std::exception &error) {
        // Logged and not passed on, so the pass still goes on to claim tasks for this Worker.
        qCInfo(lcNimbo).noquote() << QStringLiteral("Nimbo 中断请求下发失败: ") + QString::fromUtf8(error.what());
    }
    // Interrupts alone lead to no flush: delivering them changes files in the workspace but no
    // to-do.
    if (!self || delivered->isEmpty())
        co_return;
    QCoro::Task<void> flushing = m_hooks.flushExecutionSync(*delivered);
    co_await std::move(flushing);
}

// --- Claims --------------------------------------------------------------------------------------

QCoro::Task<void> NimboTaskClaim::claimQueuedForWorker(NimboWorker worker)
{
    QPointer<NimboTaskClaim> self(this);
    try {
        const NimboWorkspaceAccess access(m_channels, worker.id);
        // A plain function that returns the member's coroutine. The Worker and the path are copied
        // into that coroutine's own frame, so it does not depend on this lambda's captures.
        std::function<QCoro::Task<void>(QString)> work = [this, worker](QString path) {
            return claimForWorkerIn(worker, std::move(path));
        };
        QCoro::Task<void> running = access.run(std::move(work));
        co_await std::move(running);
    } catch (const std::exception &error) {
        qCInfo(lcNimbo).noquote() << QStringLiteral("Nimbo 队列轮询失败（工作区不可访问）: ")
                                         + QString::fromUtf8(error.what());
        // Any StateError that gets here marks the Worker. The time limit and a mismatched grant
        // throw StateError too, but claimAndEnqueue catches those, so a slow backend does not make
        // a Worker unavailable.
        if (self && marksWorkerUnavailable(error))
            m_hooks.markWorkerUnavailable(worker.id);
    }
}

QCoro::Task<void> NimboTaskClaim::claimForWorkerIn(NimboWorker worker, QString workspacePath)
{
    QPointer<NimboTaskClaim> self(this);
    QCoro::Task<NimboMailboxSnapshot> reading = m_service.readMailboxSnapshot(workspacePath, worker.id);
    const NimboMailboxSnapshot snapshot = co_await std::move(reading);
    if (!self)
        co_return;
    // Published before looking for candidates, so the Worker's state is refreshed even when there
    // is nothing to claim.
    m_hooks.updateWorkerSnapshot(worker.id, snapshot);

    // Copies, because the list must hold still through the awaits below. They can grow stale
    // meanwhile, which is why finishClaim looks each to-do up again.
    QList<Todo> candidates;
    for (const Todo &todo : m_todos.nimboClaimableFor(worker.id)) {
        if (canLocalWorkerClaim(todo, worker))
            candidates.append(todo);
    }
    // The three further workspace reads serve just to judge candidates, so an idle Worker's pass
    // costs a single mailbox read.
    if (candidates.isEmpty())
        co_return;

    QCoro::Task<QList<NimboOutstandingExecution>> listing = m_service.readOutstandingExecutions(workspacePath);
    const QList<NimboOutstandingExecution> outstanding = co_await std::move(listing);
    // The policy weighs all copies of one task together, so they are grouped by task id. A task
    // without copies yields an empty list.
    QHash<QString, QList<NimboOutstandingExecution>> copiesByTask;
    for (const NimboOutstandingExecution &copy : outstanding)
        copiesByTask[copy.taskId].append(copy);
    QCoro::Task<QSet<QString>> live = m_service.readRunningTaskIdsHeldByLiveWorkers(workspacePath);
    const QSet<QString> runningLive = co_await std::move(live);
    QCoro::Task<QSet<QString>> pending =
        m_service.readPendingResultTaskIds(workspacePath, worker.agentProvider, worker.id);
    const QSet<QString> pendingResults = co_await std::move(pending);
    if (!self)
        co_return;
    // Taken after the last read, so the policy sees the Workers as they are now and not as they
    // were before the awaits.
    const QSet<QString> configured = idsOf(m_hooks.configuredWorkers());
    const QSet<QString> onlineLocal = idsOf(m_hooks.onlineLocalWorkers());

    for (const Todo &todo : candidates) {
        // A live Worker already runs this task, whatever the to-do says. Another claim would run
        // it a second time.
        if (runningLive.contains(todo.id))
            continue;
        const QList<NimboOutstandingExecution> copies = copiesByTask.value(todo.id);
        const NimboClaimArbitration decision = NimboClaimPolicy::arbitrate({
            .workerId = worker.id,
            .configuredWorkerIds = configured,
            .onlineLocalWorkerIds = onlineLocal,
            .copies = copies,
        });
        // A result still waiting in the workspace also rules out a claim, even when the policy
        // would allow one: the task has been run and its outcome is just not taken in yet.
        if (decision == NimboClaimArbitration::skip || pendingResults.contains(todo.id))
            continue;
        // The old copies go before the backend is asked, so a newly enqueued one does not lie
        // beside them.
        if (decision == NimboClaimArbitration::supersede) {
            for (const NimboOutstandingExecution &copy : copies) {
                QCoro::Task<void> discarding = m_service.discardOutstandingExecution(copy);
                co_await std::move(discarding);
            }
        }
        // Awaited one at a time, so each grant is enqueued and recorded before the next to-do is
        // asked for.
        QCoro::Task<void> claiming = claimAndEnqueue(todo, worker);
        co_await std::move(claiming);
        if (!self)
            co_return;
    }
}

QCoro::Task<NimboClaimResult> NimboTaskClaim::claimWithinLimit(std::shared_ptr<NimboClaimGateway> gateway,
                                                               QString deviceId, QString executionId, QString taskId,
                                                               QString workerId)
{
    auto race = std::make_shared<ClaimRace>();
    race->settled.start();
    QFuture<void> settled = race->settled.future();
    // Copied out of the member because the timer's callback uses it and holds no pointer to this
    // object, which may be gone by then.
    const std::chrono::milliseconds limit = m_timeLimit;
    // Tracked past the time limit: the backend's late answer still lands before the owner goes.
    startWork(runClaim(race, std::move(gateway), deviceId, executionId, taskId, workerId),
              QStringLiteral("Claiming a Nimbo task"));
    TimerHandle timer;
    // The claim starts running inside startWork and may already be settled on return. Then neither
    // a timer nor a wait is needed.
    if (!race->done) {
        timer = m_timers.callAfter(limit, [race, limit] {
            // A timer that fires after the answer changes nothing. Otherwise it settles the race
            // with an error, and the claim's later answer is ignored.
            if (race->done)
                return;
            race->error = std::make_exception_ptr(
                StateError(QStringLiteral("The backend did not answer the claim within %1 ms").arg(limit.count())));
            race->finish();
        });
        co_await settled;
    }
    // From here on just the race is used and no member, so this is sound even if the object went
    // during the wait. The caller checks that itself.
    if (race->error)
        std::rethrow_exception(race->error);
    co_return *race->result;
}

QCoro::Task<void> NimboTaskClaim::claimAndEnqueue(Todo todo, NimboWorker worker)
{
    const std::shared_ptr<NimboClaimGateway> gateway = m_hooks.gateway ? m_hooks.gateway() : nullptr;
    // Without a gateway or a workspace path there is nobody to ask or nowhere to put the task, so
    // the to-do stays queued untouched.
    if (!gateway || trimText(worker.workspacePath.value_or(QString())).isEmpty())
        co_return;
    QPointer<NimboTaskClaim> self(this);
    try {
        QCoro::Task<QString> identifying = m_hooks.deviceId();
        const QString deviceId = co_await std::move(identifying);
        if (!self)
            co_return;
        // Made afresh for each attempt and compared with the grant below, so an answer that names
        // an earlier attempt's execution is refused.
        const QString executionId = executionIdAt(m_clock.now());
        QCoro::Task<NimboClaimResult> claiming = claimWithinLimit(gateway, deviceId, executionId, todo.id, worker.id);
        const NimboClaimResult granted = co_await std::move(claiming);
        if (!self)
            co_return;
        // The answer is untrusted: only a grant of exactly what was asked counts.
        if (granted.taskId != todo.id || granted.executionId != executionId)
            throw StateError(
                QStringLiteral("the grant names task \"%1\" and execution \"%2\" instead of \"%3\" and \"%4\"")
                    .arg(shortText(granted.taskId), shortText(granted.executionId), todo.id, executionId));
        QCoro::Task<void> finishing = finishClaim(todo, worker, executionId);
        co_await std::move(finishing);
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        // A claim recognised by its text as lost to another claimant is a normal outcome and goes
        // unlogged. Either way the error stops here and the next candidate gets its turn.
        if (!isLostNimboClaim(text))
            qCInfo(lcNimbo).noquote() << QStringLiteral("Nimbo claim failed: ") + text;
    }
}

QCoro::Task<void> NimboTaskClaim::finishClaim(Todo claimed, NimboWorker worker, QString executionId)
{
    QPointer<NimboTaskClaim> self(this);
    // The to-do as it is now: the user may have stopped, paused or deleted it while the backend
    // was asked, and the Worker must get the current text.
    const std::optional<Todo> todo = m_todos.todoById(claimed.id);
    // First of two checks. This one keeps a stopped task out of the mailbox; the second keeps a
    // stop made during the enqueue from being overwritten.
    if (!isStillClaimable(todo)) {
        qCInfo(lcNimbo).noquote() << "A granted Nimbo task is no longer queued here:" << claimed.id;
        co_return;
    }
    QCoro::Task<NimboEnqueueDecision> enqueueing = m_hooks.enqueueToLocalMailbox(*todo, worker, executionId);
    const NimboEnqueueDecision decision = co_await std::move(enqueueing);
    // On rejectRunning the to-do is left as it is; with the other decisions the claim is recorded.
    if (!self || decision == NimboEnqueueDecision::rejectRunning)
        co_return;

    QCoro::Task<std::optional<NimboLocalExecutionState>> loading = m_hooks.loadLocalExecution(todo->id);
    const std::optional<NimboLocalExecutionState> local = co_await std::move(loading);
    if (!self)
        co_return;
    // Stopped meanwhile: the pass removes the waiting copy; the to-do stays as the user left it.
    const std::optional<Todo> now = m_todos.todoById(claimed.id);
    if (!isStillClaimable(now))
        co_return;
    const QString target = trimText(todo->nimboTargetAgentProvider.value_or(QString()));
    // The to-do's own provider goes before the Worker's. A name that matches no provider falls
    // back to the Worker's as well, so a provider is found in each case.
    const QString providerName = target.isEmpty() ? enumName(worker.agentProvider) : target;
    const NimboAgentProvider provider = enumFromName<NimboAgentProvider>(providerName).value_or(worker.agentProvider);
    std::optional<QString> session;
    if (local)
        session = provider == NimboAgentProvider::codex ? local->codexThreadId : local->cursorSessionId;
    const bool resumes = session && !trimText(*session).isEmpty();

    // The status stays "queued": the task now lies in the mailbox but has not started. What
    // changes is the summary and perhaps the target Worker.
    NimboExecutionStateChange granted{
        .todoId = todo->id,
        .status = QStringLiteral("queued"),
        .summary = claimedSummary(worker, resumes),
    };
    // A task queued for any Worker now belongs to this one: the passes of this computer's other
    // Workers would otherwise take it for lost while it runs here.
    if (trimText(now->nimboTargetWorkerId.value_or(QString())).isEmpty()) {
        granted.targetWorkerId = worker.id;
        granted.targetWorkerName = worker.name;
        granted.targetDeviceId = worker.homeDeviceId;
    }
    // Recorded locally first, then flushed, so the sync sends the new state.
    m_todos.setExecutionState(granted);
    QCoro::Task<void> flushing = m_hooks.flushExecutionSync(QStringList{todo->id});
    co_await std::move(flushing);
}

} // namespace vellora
