// The mailbox pass over this computer's Workers, result intake, presence, the status check, the
// notices of finished tasks and the interrupt watch.
#include "app/root_nimbo_coordinator.h"

#include "app/root_actions.h"
#include "app/root_services.h"
#include "core/device_identity.h"
#include "core/task_tracker.h"
#include "core/timers.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/enum_names.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_running_recovery.h"
#include "domain/nimbo/nimbo_worker_presence_record.h"
#include "domain/todo/nimbo_execution_status.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QPromise>
#include <QSet>

#include <chrono>
#include <exception>

namespace vellora {

namespace {

// Entity type under which presence records enter the outbox. The merge of a sync run filters
// pulled records by the same text, so a change here must be made there too.
const QString kPresenceEntity = QStringLiteral("nimbo_worker");
// What this computer calls itself in the presence records other devices show.
const QString kPresenceDeviceName = QStringLiteral("Linux");
const QString kPresencePlatform = QStringLiteral("linux");

// To-dos, mailbox results and state changes carry the execution status as text, so enum values are
// compared and written through their names.
QString statusName(NimboExecutionStatus status)
{
    return enumName(status);
}

// What a Worker folder names can only change a live Nimbo task: the folder is not trusted.
bool isLiveNimboTask(const std::optional<Todo> &todo)
{
    // False for an id without a to-do, so callers may read the to-do's fields once this has
    // returned true.
    return todo && todo->isLiveNimboTask();
}

// A result's status as the controller may take it; anything a worker does not write is a failure.
QString resultStatus(const QString &written)
{
    // The match is exact: "completed" passes unchanged, while "Completed", "done" or an empty text
    // all become "failed".
    static const QStringList known{QStringLiteral("completed"), QStringLiteral("succeeded"), QStringLiteral("failed"),
                                   QStringLiteral("interrupted")};
    return known.contains(written) ? written : QStringLiteral("failed");
}

// The three states in which a task has come to rest. Queued, running and an absent status are not
// among them; an empty optional compares unequal to each name.
bool isFinishedStatus(const std::optional<QString> &status)
{
    return status == statusName(NimboExecutionStatus::completed) || status == statusName(NimboExecutionStatus::failed)
           || status == statusName(NimboExecutionStatus::requiresAttention);
}

// DateTime differences are taken in microseconds here, so the time limits are brought to the same
// unit: 15 seconds become 15,000,000.
qint64 microsecondsOf(std::chrono::seconds span)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(span).count();
}

} // namespace

// What one Worker's pass collects while it runs inside the workspace access.
struct RootNimboCoordinator::PassState
{
    // Both lists belong to the caller and span several Workers, so that a whole round can be
    // reduced to one tip and one notification. They must outlive the pass.
    QList<NimboCompletionNotice> *completions = nullptr;
    QList<NimboResultNotice> *results = nullptr;
    // Ids whose execution state the pass changed, in order of change. An id can appear twice, for
    // example when a task is first set to running and its result arrives in the same pass.
    QStringList touched{};
    // Held from the first to-do change of the pass until the pass ends (also when it fails).
    std::optional<ApplyingRemoteScope> applying{};
};

// --- The poll ------------------------------------------------------------------------------------

QCoro::Task<void> RootNimboCoordinator::consumeMailboxResults()
{
    // The coordinator can be destroyed while a coroutine is suspended. After a wait, self has to
    // be tested before any member is touched, and m_disposed before work goes on.
    QPointer<RootNimboCoordinator> self(this);
    if (m_disposed)
        co_return;
    // Started ahead of the early return below, so unanswered interrupts are also noticed while a
    // slow pass is still running or when no Worker can run here. It is tracked instead of awaited
    // and does not hold up the mailboxes.
    m_root.work.track(checkInterruptTimeouts(), QStringLiteral("The interrupt check of the mailbox poll"));
    const QList<NimboWorker> workers = m_root.settings.localRunnableNimboWorkers();
    // A slow pass delays the next one instead of piling up ticks.
    if (m_consuming || workers.isEmpty())
        co_return;
    // Nothing is awaited between the test of this flag and setting it, so two ticks cannot both
    // get past the test.
    m_consuming = true;
    QList<NimboCompletionNotice> completions;
    QList<NimboResultNotice> results;
    // An exception is kept until m_consuming has been cleared and is thrown on afterwards. Left to
    // fly directly, it would leave the flag set and turn away the polls that follow.
    std::exception_ptr failure;
    try {
        for (const NimboWorker &worker : workers) {
            auto passing = consumeMailboxResultsForWorker(worker, completions, results);
            co_await std::move(passing);
            if (!self || m_disposed)
                co_return;
        }
        // However many tasks finished in the round, at most one tip and one notification come out
        // of it. With three results from two Workers, a single notice is picked from each list.
        showCompletionTip(newestNimboCompletionNotice(completions));
        auto notifying = notifyResult(newestNimboResultNotice(results));
        co_await std::move(notifying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_consuming = false;
    if (failure)
        std::rethrow_exception(failure);
}

// The Worker is taken by value because the coroutine outlives its suspensions; the two lists are
// references into the caller's frame, so the caller must await this task before they go. A
// std::exception ends in the log, which lets the caller go on to the next Worker.
QCoro::Task<void> RootNimboCoordinator::consumeMailboxResultsForWorker(NimboWorker worker,
                                                                       QList<NimboCompletionNotice> &completions,
                                                                       QList<NimboResultNotice> &results)
{
    QPointer<RootNimboCoordinator> self(this);
    PassState state;
    state.completions = &completions;
    state.results = &results;
    // Tells a pass that ended normally from one whose exception was caught below. The flush and
    // the claim pass follow the first kind alone.
    bool passed = false;
    try {
        // The pass works on this frame's state through a plain pointer, which holds because the
        // workspace access is awaited here before the frame goes on.
        PassState *pass = &state;
        auto running = inWorkspace(worker.id, [this, worker, pass](QString path) -> QCoro::Task<void> {
            auto body = runPass(std::move(path), worker, pass);
            co_await std::move(body);
        });
        co_await std::move(running);
        passed = true;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 邮箱轮询失败: ") + exceptionText(error);
        // A refused, stale or missing folder: the Worker shows as unavailable until a pass reads it.
        if (dynamic_cast<const StateError *>(&error))
            m_root.settings.updateNimboWorkerUnavailable(worker.id);
    }
    // Ended here and not with the frame, so that the flush and the claim pass below run outside
    // the scope.
    state.applying.reset();
    if (!self || !passed || m_disposed)
        co_return;
    auto flushing = flushTodoExecutionSyncBatch(state.touched);
    co_await std::move(flushing);
    if (self)
        startClaimPass();
}

// One pass over a Worker's folder: read the mailboxes, move to-dos along, take in results, look
// for lost executions, clear leftover copies. Results come before the search for lost tasks
// because they change the to-dos: a task that has just finished is no longer running when the
// search looks at it. The folder sets read at the start serve all the later steps.
QCoro::Task<void> RootNimboCoordinator::runPass(QString path, NimboWorker worker, PassState *state)
{
    QPointer<RootNimboCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    TodoController &todos = m_root.todos;
    const QString &name = worker.name;

    // 1.–3. What the mailboxes hold: the Worker's own view, the whole folder's, the live holders.
    auto readingOwn = m_service.readMailboxSnapshot(path, worker.id);
    const NimboMailboxSnapshot own = co_await std::move(readingOwn);
    if (!self || m_disposed)
        co_return;
    // Handed over before the remaining reads, so the settings have this Worker's fresh view even
    // when a later step fails.
    settings.updateNimboWorkerSnapshot(worker.id, own);
    // Tracked, not awaited: looking up the device id and writing to the outbox do not delay the
    // results.
    m_root.work.track(publishWorkerPresence(own, worker), QStringLiteral("Publishing a Worker's presence"));
    auto readingAll = m_service.readMailboxSnapshot(path, std::optional<QString>());
    const NimboMailboxSnapshot all = co_await std::move(readingAll);
    auto readingLive = m_service.readRunningTaskIdsHeldByLiveWorkers(path);
    const QSet<QString> live = co_await std::move(readingLive);
    if (!self || m_disposed)
        co_return;
    const QSet<QString> inboxAll(all.inboxTaskIds.cbegin(), all.inboxTaskIds.cend());
    const QSet<QString> runningAll(all.runningTaskIds.cbegin(), all.runningTaskIds.cend());
    // Tasks lying in a running folder without a live Worker holding them. With running {A, B, C}
    // and live {B} this gives {A, C}. The subtraction works in place, hence the copy that leaves
    // runningAll whole for the later steps.
    const QSet<QString> orphaned = QSet<QString>(runningAll).subtract(live);

    // 4.–7. The transitions the folders show.
    state->applying.emplace(m_root.saving);
    const DateTime now = m_root.clock.now();
    // A missing heartbeat counts as stale. A heartbeat exactly kStaleHeartbeat old is still fresh,
    // and so is one that lies ahead of this clock, since its age is negative. The answer is fixed
    // once, so the transitions and the recovery further down judge the Worker alike.
    const bool stale = !own.heartbeatAt || own.heartbeatAt->microsecondsTo(now) > microsecondsOf(kStaleHeartbeat);
    // Changes a to-do and notes its id together. A change that bypassed the list of touched ids
    // would be missing from the flush after the pass.
    auto setState = [&](const QString &id, NimboExecutionStatus status, const QString &summary) {
        NimboExecutionStateChange change;
        change.todoId = id;
        change.status = statusName(status);
        change.summary = summary;
        todos.setExecutionState(change);
        state->touched.append(id);
    };
    if (!stale) {
        // Skipped for a stale Worker, whose running folder proves nothing; the recovery step deals
        // with it. To-dos that already say running are passed over, so a long task does not
        // produce a new change in each pass.
        for (const QString &id : own.runningTaskIds) {
            const std::optional<Todo> todo = todos.todoById(id);
            if (isLiveNimboTask(todo) && todo->nimboExecutionStatus != statusName(NimboExecutionStatus::running))
                setState(id, NimboExecutionStatus::running, QStringLiteral("「%1」正在执行。").arg(name));
        }
    }
    // Moves a to-do back from running to queued when its file waits in this Worker's inbox. The
    // check against the whole folder matters: if another Worker has the same id in its running
    // folder, the to-do stays running.
    for (const QString &id : own.inboxTaskIds) {
        const std::optional<Todo> todo = todos.todoById(id);
        if (isLiveNimboTask(todo) && todo->nimboExecutionStatus == statusName(NimboExecutionStatus::running)
            && !runningAll.contains(id))
            setState(id, NimboExecutionStatus::queued, QStringLiteral("已由「%1」领取，等待本机执行。").arg(name));
    }

    // 8. Results. Each is data the agent side wrote: it only becomes to-do fields.
    NimboWorkerService::ResultApply apply = [this, self, path, worker,
                                             state](NimboMailboxResult result) -> QCoro::Task<void> {
        // A root that has gone leaves by exception, whereas a result dropped on purpose returns
        // normally. That lets the code consuming the results tell the two apart.
        if (!self || m_disposed)
            throw StateError(QStringLiteral("The root has gone"));
        TodoController &controller = m_root.todos;
        // The to-do as it was before the result. Its old status decides whether the end is
        // announced, and its title goes into the notices, so it is read before the controller
        // takes the change.
        const std::optional<Todo> before = controller.todoById(result.taskId);
        if (!isLiveNimboTask(before)) {
            // Deleted or taken back from Nimbo while it ran (or a file nobody asked for): dropped.
            qCInfo(lcNimbo).noquote() << "A Nimbo result for no live task was dropped:" << result.taskId;
            co_return;
        }
        // Normalised before the run is recorded, so the recorded run and the to-do get the same
        // status.
        result.status = resultStatus(result.status);
        // A short task can be taken and finished between two passes, so the to-do never showed
        // "running": waiting unpaused for this Worker counts as running too.
        const bool wasRunning = before
                                && (before->nimboExecutionStatus == statusName(NimboExecutionStatus::running)
                                    || (before->nimboExecutionStatus == statusName(NimboExecutionStatus::queued)
                                        && !before->nimboPaused && before->nimboTargetWorkerId == worker.id));
        // The provider named in the result comes first and the Worker's configured one fills the
        // gap. The run record and the resume session both use this choice.
        const NimboAgentProvider provider = result.agentProvider.value_or(worker.agentProvider);
        // The run is recorded ahead of the to-do's change because the change carries it as
        // appendRun; status, report and run then reach the to-do in one step.
        auto recording = m_service.recordConversationRun(provider, result, path);
        const NimboExecutionRun run = co_await std::move(recording);
        if (!self || m_disposed)
            throw StateError(QStringLiteral("The root has gone"));
        // A missing id and one made of blanks both end up empty, and nothing is stored for them.
        const QString sessionId = trimText(result.sessionId.value_or(QString()));
        if (!sessionId.isEmpty()) {
            // A lost resume id costs a fresh session later, never the result.
            try {
                auto storing = m_executionStore.recordResultSession(result.taskId, provider, sessionId);
                co_await std::move(storing);
            } catch (const std::exception &error) {
                qCWarning(lcNimbo).noquote()
                    << "The resume session of a Nimbo task was not kept:" << exceptionText(error);
            }
            if (!self || m_disposed)
                throw StateError(QStringLiteral("The root has gone"));
        }
        // Deleted or taken back from Nimbo while the run was recorded: nothing more to write.
        if (!isLiveNimboTask(controller.todoById(result.taskId)))
            co_return;
        NimboExecutionStateChange change;
        change.todoId = result.taskId;
        change.status = result.status;
        change.summary = result.summary;
        change.report = result.report;
        change.endedAt = result.finishedAt;
        change.interruptStage = result.interruptStage;
        change.resumeAvailable = result.resumeAvailable;
        change.appendRun = run;
        controller.setExecutionState(change);
        // The interrupt request has been answered by this result. It is cleared from the folder
        // after the to-do has taken the new state, not before.
        if (result.status == QLatin1StringView("interrupted")) {
            auto clearing = m_service.clearInterruptRequest(path, result.taskId);
            co_await std::move(clearing);
            if (!self || m_disposed)
                throw StateError(QStringLiteral("The root has gone"));
        }
        state->touched.append(result.taskId);
        // Announces an end just once. If a result turns up for a to-do that is already completed,
        // wasRunning is false: its fields are written again but no notice is added. The same goes
        // for a to-do still queued for a different Worker.
        if (before && wasRunning) {
            const DateTime finishedAt = result.finishedAt.value_or(m_root.clock.now());
            if (result.status == statusName(NimboExecutionStatus::completed))
                state->completions->append(NimboCompletionNotice{before->title, finishedAt});
            // Read again because the controller decides what status the to-do ends up with, and
            // the notification follows that one, not the text in the result.
            const std::optional<Todo> after = controller.todoById(result.taskId);
            // An interrupted run goes back to the queue and is not announced.
            if (after && isFinishedStatus(after->nimboExecutionStatus))
                state->results->append(NimboResultNotice{result.taskId, before->title, finishedAt});
        }
    };
    auto consuming = m_service.consumeResults(path, worker.agentProvider, worker.id, std::move(apply));
    co_await std::move(consuming);
    if (!self || m_disposed)
        co_return;

    // 9. Running to-dos whose execution was lost.
    NimboRunningRecovery::MailboxFindings findings;
    // The folder sets date from the start of the pass, while the to-dos handed over below are the
    // current ones, with the results already in them.
    findings.workerId = worker.id;
    findings.heartbeatStale = stale;
    findings.inboxTaskIds = inboxAll;
    findings.liveHeldTaskIds = live;
    findings.orphanedRunningTaskIds = orphaned;
    findings.runningTaskIds = runningAll;
    const QList<Todo> lost = NimboRunningRecovery::staleRunningTodos(todos.todos().toList(), findings);
    for (const Todo &todo : lost) {
        // With a fresh heartbeat and an id that is not orphaned, no running file is removed and
        // the status alone changes. Where one is discarded, that happens before the to-do changes:
        // if it fails, the to-do still says running and a later pass can find it again.
        if (stale || orphaned.contains(todo.id)) {
            auto discarding = m_service.discardRunningTask(path, todo.id);
            co_await std::move(discarding);
            if (!self || m_disposed)
                co_return;
        }
        setState(todo.id, NimboExecutionStatus::requiresAttention,
                 stale ? QStringLiteral("「%1」已停止或任务残留，可重新加入执行队列。").arg(name)
                       : QStringLiteral("执行状态已丢失，可重新加入执行队列。"));
    }

    // 10. Waiting copies of to-dos that are no longer queued (taken back, retargeted, finished).
    auto readingOutstanding = m_service.readOutstandingExecutions(path);
    const QList<NimboOutstandingExecution> outstanding = co_await std::move(readingOutstanding);
    if (!self || m_disposed)
        co_return;
    // A waiting copy goes when its to-do is known here, not deleted, and has a status other than
    // queued. Copies that are running or held by a live Worker stay, as do those whose to-do this
    // device does not know. For example, a copy whose to-do is completed is discarded, one whose
    // to-do is queued is kept.
    for (const NimboOutstandingExecution &execution : outstanding) {
        if (execution.running || live.contains(execution.taskId))
            continue;
        const std::optional<Todo> todo = todos.todoById(execution.taskId);
        if (!todo || todo->deletedAt || todo->nimboExecutionStatus == statusName(NimboExecutionStatus::queued))
            continue;
        auto discarding = m_service.discardOutstandingExecution(execution);
        co_await std::move(discarding);
        if (!self || m_disposed)
            co_return;
    }
}

// --- Presence ------------------------------------------------------------------------------------

QCoro::Task<void> RootNimboCoordinator::publishWorkerPresence(NimboMailboxSnapshot snapshot, NimboWorker worker)
{
    QPointer<RootNimboCoordinator> self(this);
    SyncCoordinator &sync = m_root.links.syncCoordinator();
    // Leaves before the publish time is noted, so time spent signed out or without a backend does
    // not count and the first pass afterwards can publish at once.
    if (m_disposed || !sync.canQueueTodoChanges())
        co_return;
    const NimboWorkerPresence presence = m_service.describeWorkerStatus(snapshot).presence;
    const DateTime now = m_root.clock.now();
    // An unchanged presence is held back until kPresenceRepublish has gone by; a changed one goes
    // out at once. The iterator must not be used after the inserts below, which may move the
    // entries.
    const auto publishedAt = m_presencePublishedAt.constFind(worker.id);
    if (publishedAt != m_presencePublishedAt.constEnd() && m_presencePublished.value(worker.id) == presence
        && publishedAt->microsecondsTo(now) < microsecondsOf(kPresenceRepublish))
        co_return;
    // Counted before anything can stop it, so a skipped publish also waits its 15 seconds.
    m_presencePublishedAt.insert(worker.id, now);
    m_presencePublished.insert(worker.id, presence);

    auto identifying = m_root.device.currentId();
    const QString deviceId = co_await std::move(identifying);
    if (!self || m_disposed)
        co_return;
    // The last heartbeat seen is remembered per Worker. A snapshot without one is published with
    // the remembered time, and a Worker that has never shown a heartbeat is not published.
    if (snapshot.heartbeatAt)
        m_presenceHeartbeatAt.insert(worker.id, snapshot.heartbeatAt->toUtc());
    const auto heartbeat = m_presenceHeartbeatAt.constFind(worker.id);
    if (heartbeat == m_presenceHeartbeatAt.constEnd())
        co_return;

    // Filled in without a wait, since heartbeat points into a member container that another call
    // could change during a suspension.
    NimboWorkerPresenceRecord record;
    record.deviceId = deviceId;
    record.deviceName = kPresenceDeviceName;
    record.platform = kPresencePlatform;
    record.heartbeatAt = *heartbeat;
    record.presence = presence;
    record.agentProvider = enumName(worker.agentProvider);
    record.runningTaskCount = int(snapshot.runningTaskIds.size());
    record.inboxTaskCount = int(snapshot.inboxTaskIds.size());
    record.workerId = worker.id;
    record.workerName = worker.name;
    // The record id joins device and Worker, for example "d1__w1". Each pair therefore has one
    // record that later upserts replace, and the same Worker id on two devices does not collide.
    auto queueing =
        sync.queueRecordUpsert(kPresenceEntity, record.toJson(), deviceId + QStringLiteral("__") + worker.id);
    const bool queued = co_await std::move(queueing);
    if (self && queued && !m_disposed)
        m_root.syncTimers.scheduleDebouncedSync();
}

// --- The status check ----------------------------------------------------------------------------

QCoro::Task<bool> RootNimboCoordinator::waitForRunningSync()
{
    // Waits at most kRunningSyncPolls times kRunningSyncPoll. The state is asked once more at the
    // end, so a run that finishes during the last wait still counts as free.
    QPointer<RootNimboCoordinator> self(this);
    for (int polls = 0; polls < kRunningSyncPolls && m_root.links.syncCoordinator().isSyncInProgress(); ++polls) {
        auto waiting = waitOn(m_root.timers, kRunningSyncPoll);
        co_await std::move(waiting);
        if (!self || m_disposed)
            co_return false;
    }
    co_return !m_root.links.syncCoordinator().isSyncInProgress();
}

// The check asked for by hand: a sync first when signed in, then a mailbox pass over one Worker or
// all runnable ones, then the notices. False means it was refused or the root went away; a failure
// is thrown after the checking state has been reset.
QCoro::Task<bool> RootNimboCoordinator::checkStatus(std::optional<QString> workerId)
{
    QPointer<RootNimboCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    if (m_disposed || settings.checkingNimboStatus())
        co_return false;
    // Asked after the test for a check under way, so asking again during a check does not use up
    // the manual refresh.
    if (!m_root.refreshGate.tryAcquireManualRefresh())
        co_return false;
    settings.setCheckingNimboStatus(true, workerId);
    std::exception_ptr failure;
    try {
        if (settings.syncUserId()) {
            auto waiting = waitForRunningSync();
            const bool free = co_await std::move(waiting);
            if (!self || m_disposed)
                co_return false;
            if (!free)
                throw AppError(AppErrorCode::syncAlreadyRunning);
            // A failing run throws and ends the check. A run that is merely refused, such as
            // during a hold, returns normally and the mailbox pass still takes place.
            auto syncing = m_root.links.syncCoordinator().synchronizeRethrowingErrors();
            co_await std::move(syncing);
            if (!self || m_disposed)
                co_return false;
        }
        QList<NimboWorker> workers;
        if (workerId) {
            // An unknown id or a Worker without a local workspace leaves the list empty; the check
            // then finishes normally with nothing to read.
            if (const std::optional<NimboWorker> worker = settings.nimboWorkerById(*workerId);
                worker && worker->hasLocalWorkspace())
                workers.append(*worker);
        } else {
            workers = settings.localRunnableNimboWorkers();
        }
        QList<NimboCompletionNotice> completions;
        QList<NimboResultNotice> results;
        for (const NimboWorker &worker : std::as_const(workers)) {
            auto passing = consumeMailboxResultsForWorker(worker, completions, results);
            co_await std::move(passing);
            if (!self || m_disposed)
                co_return false;
        }
        showCompletionTip(newestNimboCompletionNotice(completions));
        auto notifying = notifyResult(newestNimboResultNotice(results));
        co_await std::move(notifying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    settings.setCheckingNimboStatus(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

// --- Notices -------------------------------------------------------------------------------------

void RootNimboCoordinator::showCompletionTip(const std::optional<NimboCompletionNotice> &notice)
{
    // A tip that cannot be shown now, because there is no window, callback or current context, is
    // dropped and not kept for later.
    if (!notice || m_disposed || !m_root.window.isMounted())
        return;
    const RootScreens &screens = m_root.window.screens();
    if (!screens.showSnackBar || !screens.currentContext)
        return;
    QWidget *context = screens.currentContext();
    if (!context)
        return;
    screens.showSnackBar(context, m_root.window.currentL10n().todoCompletedTip(notice->title));
}

QCoro::Task<void> RootNimboCoordinator::notifyResult(std::optional<NimboResultNotice> notice)
{
    SettingsController &settings = m_root.settings;
    if (!notice || m_disposed || !settings.nimboResultNotifications())
        co_return;
    // The to-do is read at the time of the notification: a deleted one is not announced, and its
    // present status picks the wording. The title comes from the notice.
    const std::optional<Todo> todo = m_root.todos.todoById(notice->todoId);
    if (!todo)
        co_return;
    const bool failed = todo->nimboExecutionStatus == statusName(NimboExecutionStatus::failed)
                        || todo->nimboExecutionStatus == statusName(NimboExecutionStatus::requiresAttention);
    const AppLocalizations &l10n = m_root.window.currentL10n();
    const QString name = settings.nimboDisplayName(l10n.nimboDefaultName());
    const QString title =
        failed ? l10n.nimboResultNotificationFailedTitle(name) : l10n.nimboResultNotificationDoneTitle(name);
    const QString body = failed ? l10n.nimboResultNotificationFailedBody(notice->title)
                                : l10n.nimboResultNotificationDoneBody(notice->title);
    // A notification that cannot be shown is logged and goes no further, so it cannot fail the
    // mailbox pass or the merge that awaits it. No member is touched after the wait, which is why
    // there is no self check.
    try {
        auto showing = m_root.reminders.showNimboResult(title, body, notice->todoId);
        co_await std::move(showing);
    } catch (const std::exception &error) {
        qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 结果通知发送失败：") + exceptionText(error);
    }
}

QCoro::Task<void> RootNimboCoordinator::notifyResultsFromSync(TodoSnapshot merged, QHash<QString, Todo> previous)
{
    if (m_disposed || !m_root.settings.nimboResultNotifications())
        co_return;
    // Looks for to-dos whose status changed into a finished one through the merge. Running before
    // and completed now gives a notice; completed before and after gives none. One without an end
    // time counts as ended now.
    QList<NimboResultNotice> notices;
    const DateTime now = m_root.clock.now();
    for (const Todo &todo : merged) {
        if (!todo.isNimboTask || !isFinishedStatus(todo.nimboExecutionStatus))
            continue;
        // A to-do new on this device announces nothing.
        const auto before = previous.constFind(todo.id);
        if (before == previous.constEnd() || before->nimboExecutionStatus == todo.nimboExecutionStatus)
            continue;
        notices.append(NimboResultNotice{todo.id, todo.title, todo.nimboExecutionEndedAt.value_or(now)});
    }
    auto notifying = notifyResult(newestNimboResultNotice(notices));
    co_await std::move(notifying);
}

// --- The interrupt watch -------------------------------------------------------------------------

QCoro::Task<void> RootNimboCoordinator::checkInterruptTimeouts()
{
    if (m_disposed)
        co_return;
    TodoController &todos = m_root.todos;
    const DateTime now = m_root.clock.now();
    // A snapshot to loop over, as marking a to-do changes the controller's list meanwhile.
    const TodoSnapshot all = todos.todos();
    QStringList marked;
    for (const Todo &todo : all) {
        if (!todo.isNimboTask || todo.deletedAt || !todo.nimboInterruptRequestedAt
            || todo.nimboExecutionStatus != statusName(NimboExecutionStatus::running))
            continue;
        // A request exactly kInterruptUnanswered old already counts as unanswered.
        if (todo.nimboInterruptRequestedAt->microsecondsTo(now) < microsecondsOf(kInterruptUnanswered))
            continue;
        // The current to-do is preferred over the snapshot's copy, which earlier marks in this
        // loop may have outdated. Ids the controller did not mark stay out of the upload.
        if (todos.markNimboInterruptUnresponsive(todos.todoById(todo.id).value_or(todo)))
            marked.append(todo.id);
    }
    if (!marked.isEmpty()) {
        auto flushing = flushTodoExecutionSyncBatch(marked);
        co_await std::move(flushing);
    }
}

} // namespace vellora
