// The root's Nimbo hand-offs and their follow-ups; the mailbox pass is in root_nimbo_polling.cpp.
#include "app/root_nimbo_coordinator.h"

#include "app/root_services.h"
#include "core/device_identity.h"
#include "core/task_tracker.h"
#include "core/timers.h"

#include "app/nimbo_dispatch_texts.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/enum_names.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/todo/nimbo_execution_status.h"
#include "domain/todo/todo_category.h"
#include "l10n/app_localizations.h"

#include <QPointer>
#include <QSet>

namespace vellora {

namespace {

// Carries a hand-off from the user's to-do into a local mailbox or the sync stack, and handles
// what follows it: taking back, retargeting, steering, interrupting, releasing and deleting. The
// to-do controller holds the execution state; each follow-up changes it there and then flushes the
// changed ids, which queues them for sync. Folder work goes through inWorkspace, and its failures
// are logged or turned into an answer, so that the state on the to-do still reaches other
// computers. The coordinator can go away while a coroutine is suspended, so queueTask and the
// follow-ups test a QPointer and m_disposed before they go on.
const QString kTodoEntity = QStringLiteral("todo");

// A blank name becomes "Worker"; any other name is returned as it is, surrounding spaces included.
QString workerLabel(const NimboWorker &worker)
{
    return trimText(worker.name).isEmpty() ? QStringLiteral("Worker") : worker.name;
}

} // namespace

RootNimboCoordinator::RootNimboCoordinator(CoordinatorHost &root, NimboClaimRunnerFactory claim)
    : RootNimboCoordinator(root.nimboCoordinatorParts(), std::move(claim))
{}

// The parts are copied into m_root, and the service and store are built from the same clock and
// preferences.
RootNimboCoordinator::RootNimboCoordinator(NimboCoordinatorParts parts, NimboClaimRunnerFactory claim)
    : m_root(parts)
    , m_service(parts.clock)
    , m_executionStore(parts.preferences, parts.clock)
{
    // The factory receives this object, so it runs in the body, after the members it may use have
    // been built. With an empty factory m_claim stays null, which startClaimPass and dispose allow
    // for.
    if (claim)
        m_claim = claim(m_root, *this);
}

RootNimboCoordinator::~RootNimboCoordinator() = default;

bool RootNimboCoordinator::hasLocalRunnableWorkers() const
{
    return !m_root.settings.localRunnableNimboWorkers().isEmpty();
}

// The three maps are emptied together, so that no timestamp outlives the presence it belongs to.
void RootNimboCoordinator::forgetPublishedPresence()
{
    m_presencePublishedAt.clear();
    m_presencePublished.clear();
    m_presenceHeartbeatAt.clear();
}

void RootNimboCoordinator::startClaimPass()
{
    if (!m_disposed && m_claim)
        m_claim->startClaimPass();
}

// The flag is set before the runner is told, so a call the runner makes back into this object
// already sees it. Coroutines under way are not waited for; they end at their next check of the
// flag.
void RootNimboCoordinator::dispose()
{
    m_disposed = true;
    if (m_claim)
        m_claim->dispose();
}

// The sync is tracked, not awaited: a hand-off answers the user without waiting for the network.
void RootNimboCoordinator::startSync()
{
    if (!m_disposed)
        m_root.work.track(m_root.links.syncCoordinator().synchronizeNow(),
                          QStringLiteral("The sync after a Nimbo hand-off"));
}

// What the work throws passes on to the caller. Being a coroutine, it also delivers the
// missing-channel error at the caller's co_await, inside the caller's try block.
QCoro::Task<void> RootNimboCoordinator::inWorkspace(QString workerId, std::function<QCoro::Task<void>(QString)> work)
{
    MethodChannelRegistry *channels = m_root.channels;
    if (!channels)
        throw NimboChannelMissing(QStringLiteral("beginAccess"));
    // The access object lives in this coroutine's frame and has to outlast the run, hence the
    // co_await here instead of handing the inner task back.
    const NimboWorkspaceAccess access(*channels, workerId);
    auto running = access.run(std::move(work));
    co_await std::move(running);
}

// --- Dispatch ------------------------------------------------------------------------------------

QCoro::Task<QString> RootNimboCoordinator::queueTask(Todo todo, std::optional<NimboWorker> worker)
{
    QPointer<RootNimboCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    TodoController &todos = m_root.todos;
    // Used only up to the first suspension; the answers further down ask the window for its
    // current texts again.
    const AppLocalizations &l10n = m_root.window.currentL10n();
    const QString name = settings.nimboDisplayName(l10n.nimboDefaultName());
    if (!settings.syncUserId())
        co_return l10n.errorNimboQueueNeedSignIn(name);
    // The caller's copy may be old, so the controller's version wins; the copy serves only when
    // the id is no longer found.
    const Todo current = todos.todoById(todo.id).value_or(todo);
    if (!current.isNimboTask)
        co_return l10n.errorNimboQueueNeedHandOff(name);

    const std::optional<NimboWorker> chosen = NimboWorker::resolveForDispatch(settings.availableNimboWorkers(), worker);
    // A missing Worker does not end the hand-off: the to-do is still queued, without a target.
    if (!chosen) {
        auto queueing = queueTaskWithoutWorker(current);
        co_return co_await std::move(queueing);
    }
    // Set only when the chosen Worker can run on this computer. It decides between writing a
    // mailbox here and leaving the delivery to sync.
    std::optional<NimboWorker> local;
    for (const NimboWorker &candidate : settings.localRunnableNimboWorkers()) {
        if (candidate.id == chosen->id) {
            local = candidate;
            break;
        }
    }
    // The folder is asked before any state changes, so a task that a live worker already holds is
    // not marked as queued again.
    if (local) {
        auto asking = isTodoRunningInLocalWorker(*local, current.id);
        const bool running = co_await std::move(asking);
        // The pointer has to be tested first: m_disposed is a member and cannot be read once the
        // object is gone.
        if (!self || m_disposed)
            co_return QString();
        if (running)
            co_return kTaskAlreadyRunning;
        // Deleted, completed or taken back while the folder was asked: nothing is handed over.
        if (!stillToHandOff(current))
            co_return QString();
    }

    const QString label = workerLabel(*chosen);
    NimboExecutionStateChange change;
    change.todoId = current.id;
    change.status = enumName(NimboExecutionStatus::queued);
    change.summary = QStringLiteral("已加入云端执行队列，等待「%1」领取。").arg(label);
    // The stop request of a finished run would keep the new one from being claimed, or stop it at
    // once; a run that still goes on (elsewhere) keeps its request.
    change.clearInterrupt = current.nimboExecutionStatus != enumName(NimboExecutionStatus::running);
    // The target fields are a copy of the Worker at this moment. enqueueToLocalMailbox later reads
    // provider and prompt from the to-do, so editing the Worker afterwards does not alter a task
    // already handed over.
    change.targetWorkerId = chosen->id;
    change.targetWorkerName = chosen->name;
    change.targetDeviceId = chosen->homeDeviceId;
    change.targetAgentProvider = enumName(chosen->agentProvider);
    change.targetSystemPrompt = chosen->systemPrompt;
    todos.setExecutionState(change);
    if (settings.nimboResultNotifications()) {
        // The service comes in as a parameter, not a capture. Parameters are copied into the
        // coroutine's frame, while captures would die with the lambda at the end of this block,
        // possibly before the permission request finishes.
        auto asking = [](TodoReminderService *reminders) -> QCoro::Task<void> {
            auto ensuring = reminders->ensurePermissions();
            co_await std::move(ensuring);
        };
        m_root.work.track(asking(&m_root.reminders), QStringLiteral("Asking to show Nimbo results"));
    }
    // Comes after setExecutionState, because it reads the to-do back from the controller, and
    // before startSync, so that the sync finds the change in the outbox.
    auto queueing = queueTodoUpsert(current.id);
    co_await std::move(queueing);
    if (!self || m_disposed)
        co_return QString();
    // For a Worker that cannot run here the queued record is the whole delivery; no mailbox is
    // touched.
    if (!local) {
        startSync();
        co_return nimboQueuedForWorkerText(m_root.window.currentL10n(), label);
    }

    // The same while its queueing was written: no task file for a to-do that is no longer Nimbo's.
    if (!stillToHandOff(current))
        co_return QString();
    std::optional<NimboEnqueueDecision> decision;
    QString failure;
    try {
        // The to-do is read again to include the target fields set above. Dereferencing is allowed
        // because stillToHandOff has just found it and nothing suspends in between.
        auto enqueueing = enqueueToLocalMailbox(*todos.todoById(current.id), *local, std::optional<QString>());
        decision = co_await std::move(enqueueing);
    } catch (const std::exception &error) {
        failure = exceptionText(error);
    }
    if (!self || m_disposed)
        co_return QString();
    // An empty decision means the enqueue threw. The to-do keeps its queued state, and the sync
    // still starts, so the state is sent although the local file was not written.
    if (!decision) {
        qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 本机入队失败: ") + failure;
        startSync();
        co_return nimboLocalQueueFailedText(m_root.window.currentL10n());
    }
    // The enqueue makes its own check, which catches a run that began after the question to the
    // folder above.
    if (*decision == NimboEnqueueDecision::rejectRunning)
        co_return kTaskAlreadyRunning;
    startSync();
    co_return nimboQueuedLocallyText(m_root.window.currentL10n(), label);
}

// Completion counts only as a change: a to-do that was open at the start and is completed now
// stops the hand-off, while one already completed at the start may go on. A to-do that is deleted
// or no longer a live Nimbo task stops it in both cases.
bool RootNimboCoordinator::stillToHandOff(const Todo &before) const
{
    const std::optional<Todo> now = m_root.todos.todoById(before.id);
    return now && now->isLiveNimboTask()
           && (before.status == TodoStatus::completed || now->status != TodoStatus::completed);
}

// Clears the old target while queueing, so the to-do does not stay tied to a Worker picked
// earlier. The returned code reports the missing Worker, not a failed queueing.
QCoro::Task<QString> RootNimboCoordinator::queueTaskWithoutWorker(Todo todo)
{
    QPointer<RootNimboCoordinator> self(this);
    NimboExecutionStateChange change;
    change.todoId = todo.id;
    change.status = enumName(NimboExecutionStatus::queued);
    change.clearTarget = true;
    change.clearInterrupt = todo.nimboExecutionStatus != enumName(NimboExecutionStatus::running);
    m_root.todos.setExecutionState(change);
    auto queueing = queueTodoUpsert(todo.id);
    co_await std::move(queueing);
    if (self && !m_disposed)
        startSync();
    // Returned even when the coordinator is gone, since the constant is static and needs no
    // member.
    co_return kNoAvailableWorker;
}

// Sends the controller's current version, so the state has to be set before the call. A to-do that
// has vanished is skipped silently, and an error ends here instead of reaching the dispatch.
QCoro::Task<void> RootNimboCoordinator::queueTodoUpsert(QString todoId)
{
    const std::optional<Todo> todo = m_root.todos.todoById(todoId);
    if (!todo || m_disposed)
        co_return;
    try {
        auto queueing = m_root.links.syncCoordinator().queueRecordUpsert(kTodoEntity, todo->toSyncPayload(), todoId);
        co_await std::move(queueing);
    } catch (const std::exception &error) {
        // The root's own queueing of the change tries again; the dispatch still answers.
        qCWarning(lcNimbo).noquote() << "A Nimbo hand-off was not queued for sync yet:" << exceptionText(error);
    }
}

QCoro::Task<NimboEnqueueDecision> RootNimboCoordinator::enqueueToLocalMailbox(Todo todo, NimboWorker worker,
                                                                              std::optional<QString> conversationId)
{
    if (!worker.hasLocalWorkspace())
        throw AppError(AppErrorCode::workerNoWorkspace);
    const std::optional<TodoCategory> list = categoryById(m_root.settings.categories(), todo.categoryId);

    // The provider and prompt the task was handed over with win over the Worker's current ones.
    NimboAgentProvider provider = worker.agentProvider;
    // A blank target name, or one that matches no known provider, falls back to the Worker's own
    // provider.
    const QString targetProvider = trimText(todo.nimboTargetAgentProvider.value_or(QString()));
    if (!targetProvider.isEmpty())
        provider = enumFromName<NimboAgentProvider>(targetProvider).value_or(worker.agentProvider);
    // Here only presence counts: a target prompt that is set but empty still replaces the Worker's
    // prompt.
    const QString systemPrompt = todo.nimboTargetSystemPrompt ? *todo.nimboTargetSystemPrompt : worker.systemPrompt;

    auto loading = m_executionStore.loadFor(todo.id);
    const std::optional<NimboLocalExecutionState> stored = co_await std::move(loading);
    std::optional<QString> resumeSessionId;
    if (stored) {
        // Sessions are looked up by the provider just settled, so a task moved to another provider
        // does not resume the former one's session. A blank id counts as none.
        resumeSessionId = stored->resumeSessionFor(provider);
        if (resumeSessionId && trimText(*resumeSessionId).isEmpty())
            resumeSessionId.reset();
    }

    NimboEnqueueRequest request;
    // The list fields are filled before the to-do is moved into the request, because categoryId is
    // read from it. Without a matching category the id stands in for the name and the note stays
    // empty.
    request.listName = list ? list->name : todo.categoryId;
    request.listNote = list ? list->note : QString();
    request.todo = std::move(todo);
    request.provider = provider;
    request.systemPrompt = systemPrompt;
    request.resumeSessionId = resumeSessionId;
    request.conversationId = std::move(conversationId);
    request.workerId = worker.id;

    NimboEnqueueDecision decision = NimboEnqueueDecision::rejectRunning;
    NimboWorkerService *service = &m_service;
    // The lambda refers to request and decision in this frame. That holds because the frame waits
    // for the work to end before it returns.
    auto writing = inWorkspace(worker.id, [service, &request, &decision](QString path) -> QCoro::Task<void> {
        auto enqueueing = service->enqueue(std::move(path), request);
        decision = co_await std::move(enqueueing);
    });
    co_await std::move(writing);
    co_return decision;
}

// Since a failure answers false, a folder that cannot be read does not block queueTask; the
// enqueue then gives the final answer.
QCoro::Task<bool> RootNimboCoordinator::isTodoRunningInLocalWorker(NimboWorker worker, QString todoId)
{
    bool running = false;
    try {
        NimboWorkerService *service = &m_service;
        auto asking = inWorkspace(worker.id, [service, &todoId, &running](QString path) -> QCoro::Task<void> {
            auto reading = service->readRunningTaskIdsHeldByLiveWorkers(std::move(path));
            const QSet<QString> held = co_await std::move(reading);
            running = held.contains(todoId);
        });
        co_await std::move(asking);
    } catch (const std::exception &error) {
        qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 查询执行状态失败: ") + exceptionText(error);
        // Resets an answer that was already read when the access fails afterwards, for example
        // while it is being closed.
        running = false;
    }
    co_return running;
}

// --- Follow-ups ----------------------------------------------------------------------------------

QCoro::Task<bool> RootNimboCoordinator::stopQueuedTask(Todo todo)
{
    QPointer<RootNimboCoordinator> self(this);
    TodoController &todos = m_root.todos;
    const Todo current = todos.todoById(todo.id).value_or(todo);
    // The controller decides whether the to-do can be taken back. On a refusal, mailboxes and
    // outbox stay untouched.
    if (!todos.stopNimboQueue(current))
        co_return false;
    auto discarding = discardPendingMailboxCopies(current.id);
    co_await std::move(discarding);
    // Still true: the stop has already taken effect in the controller, and only the flush is left
    // out.
    if (!self || m_disposed)
        co_return true;
    auto flushing = flushTodoExecutionSync(current.id);
    co_await std::move(flushing);
    co_return true;
}

// The controller is changed first, then waiting copies are removed from the local mailboxes, then
// the new state is flushed. Nothing is written into the new Worker's mailbox here.
QCoro::Task<bool> RootNimboCoordinator::reassignWorker(Todo todo, NimboWorker worker)
{
    QPointer<RootNimboCoordinator> self(this);
    TodoController &todos = m_root.todos;
    const Todo current = todos.todoById(todo.id).value_or(todo);
    NimboWorkerAssignment assignment;
    assignment.workerId = worker.id;
    assignment.workerName = worker.name;
    assignment.deviceId = worker.homeDeviceId;
    assignment.agentProvider = enumName(worker.agentProvider);
    if (!todos.reassignNimboWorker(current, assignment))
        co_return false;
    auto discarding = discardPendingMailboxCopies(current.id);
    co_await std::move(discarding);
    if (!self || m_disposed)
        co_return true;
    auto flushing = flushTodoExecutionSync(current.id);
    co_await std::move(flushing);
    co_return true;
}

QCoro::Task<void> RootNimboCoordinator::discardPendingMailboxCopies(QString todoId)
{
    QPointer<RootNimboCoordinator> self(this);
    const QList<NimboWorker> workers = m_root.settings.localRunnableNimboWorkers();
    // All local runnable Workers are searched, not just the former target. Each has its own try
    // block, so one folder that fails does not keep the others from being cleared.
    for (const NimboWorker &worker : workers) {
        try {
            NimboWorkerService *service = &m_service;
            auto clearing = inWorkspace(worker.id, [service, &todoId](QString path) -> QCoro::Task<void> {
                auto reading = service->readOutstandingExecutions(std::move(path));
                const QList<NimboOutstandingExecution> outstanding = co_await std::move(reading);
                // A running copy is the worker's: only waiting ones go.
                for (const NimboOutstandingExecution &execution : outstanding) {
                    if (execution.taskId != todoId || execution.running)
                        continue;
                    auto discarding = service->discardOutstandingExecution(execution);
                    co_await std::move(discarding);
                }
            });
            co_await std::move(clearing);
        } catch (const std::exception &error) {
            qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 改派后清理旧副本失败: ") + exceptionText(error);
        }
        if (!self || m_disposed)
            co_return;
    }
}

// The targeted Worker wins if it can run here. Otherwise an untargeted to-do goes to the first
// local Worker, and a targeted one only with the fallback. With local Workers A and B and target
// C, steering gets nothing and interrupting gets A.
std::optional<NimboWorker> RootNimboCoordinator::controlTarget(const Todo &todo, bool fallBackWhenTargeted) const
{
    const QList<NimboWorker> workers = m_root.settings.localRunnableNimboWorkers();
    const QString targetId = todo.nimboTargetWorkerId.value_or(QString());
    for (const NimboWorker &worker : workers) {
        if (worker.id == targetId)
            return worker;
    }
    if (workers.isEmpty())
        return std::nullopt;
    if (trimText(targetId).isEmpty() || fallBackWhenTargeted)
        return workers.first();
    return std::nullopt;
}

QCoro::Task<bool> RootNimboCoordinator::steerTask(Todo todo, QString note)
{
    QPointer<RootNimboCoordinator> self(this);
    TodoController &todos = m_root.todos;
    const QString trimmed = trimText(note);
    const Todo current = todos.todoById(todo.id).value_or(todo);
    // A blank note or a to-do that is not running is refused before anything is written.
    if (trimmed.isEmpty() || current.nimboExecutionStatus != enumName(NimboExecutionStatus::running))
        co_return false;

    // A note for a Worker of another computer stays on the to-do; that computer delivers it.
    bool written = false;
    if (const std::optional<NimboWorker> target = controlTarget(current, false)) {
        try {
            NimboWorkerService *service = &m_service;
            const QString taskId = current.id;
            auto writing = inWorkspace(target->id, [service, taskId, trimmed](QString path) -> QCoro::Task<void> {
                auto steering = service->steerTask(std::move(path), taskId, trimmed);
                co_await std::move(steering);
            });
            co_await std::move(writing);
            // Reached only when the whole workspace access ended without an error, so a failed
            // write leaves the note on the to-do.
            written = true;
        } catch (const std::exception &error) {
            qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 补充说明写入失败: ") + exceptionText(error);
        }
        if (!self || m_disposed)
            co_return false;
    }
    // The note is recorded in either case and cleared at once if the mailbox took it; a request
    // left standing is the one another computer delivers. The to-do is read again for each call,
    // because the first one changes it.
    todos.requestNimboSteer(todos.todoById(current.id).value_or(current), trimmed);
    if (written)
        todos.clearNimboSteerRequest(todos.todoById(current.id).value_or(current));
    auto flushing = flushTodoExecutionSync(current.id);
    co_await std::move(flushing);
    co_return true;
}

QCoro::Task<bool> RootNimboCoordinator::requestInterrupt(Todo todo)
{
    QPointer<RootNimboCoordinator> self(this);
    TodoController &todos = m_root.todos;
    const Todo current = todos.todoById(todo.id).value_or(todo);
    if (current.nimboExecutionStatus != enumName(NimboExecutionStatus::running))
        co_return false;
    // The fallback is on here, so a to-do aimed at a Worker elsewhere still has its flag written
    // to the first local Worker, if there is one.
    if (const std::optional<NimboWorker> target = controlTarget(current, true)) {
        try {
            NimboWorkerService *service = &m_service;
            const QString taskId = current.id;
            auto writing = inWorkspace(target->id, [service, taskId](QString path) -> QCoro::Task<void> {
                auto requesting = service->requestInterrupt(std::move(path), taskId);
                co_await std::move(requesting);
            });
            co_await std::move(writing);
        } catch (const std::exception &error) {
            // The request stays on the to-do: the Worker's computer writes the flag after a sync.
            qCDebug(lcNimbo).noquote() << QStringLiteral("Nimbo 中断请求写入失败: ") + exceptionText(error);
        }
        if (!self || m_disposed)
            co_return true;
    }
    // Unlike a steer note, the request stays on the to-do even when the flag was written locally.
    todos.requestNimboInterrupt(todos.todoById(current.id).value_or(current));
    auto flushing = flushTodoExecutionSync(current.id);
    co_await std::move(flushing);
    co_return true;
}

// Walks the list as it was before the first release but reads each to-do again before changing it.
// Only ids the controller really released are returned, so callers flush no unchanged to-dos.
QStringList RootNimboCoordinator::releaseAssignments(const QString &workerId)
{
    TodoController &todos = m_root.todos;
    QStringList released;
    const TodoSnapshot all = todos.todos();
    for (const Todo &todo : all) {
        if (!todo.isLiveNimboTask() || trimText(todo.nimboTargetWorkerId.value_or(QString())) != workerId)
            continue;
        if (todos.releaseNimboWorkerAssignment(todos.todoById(todo.id).value_or(todo)))
            released.append(todo.id);
    }
    return released;
}

// The result counts released to-dos, whether or not the flush managed to queue them. The Worker
// itself stays in the settings.
QCoro::Task<int> RootNimboCoordinator::releaseWorkerTasks(NimboWorker worker)
{
    const QStringList released = releaseAssignments(worker.id);
    if (!released.isEmpty()) {
        auto flushing = flushTodoExecutionSyncBatch(released);
        co_await std::move(flushing);
    }
    co_return int(released.size());
}

// An empty result means the Worker was deleted; otherwise it is the message to show.
QCoro::Task<std::optional<QString>> RootNimboCoordinator::deleteWorker(NimboWorker worker)
{
    int running = 0;
    const TodoSnapshot all = m_root.todos.todos();
    for (const Todo &todo : all) {
        if (todo.isLiveNimboTask() && todo.nimboExecutionStatus == enumName(NimboExecutionStatus::running)
            && trimText(todo.nimboTargetWorkerId.value_or(QString())) == worker.id)
            ++running;
    }
    // Checked before anything changes: with two tasks running the answer names two, and Worker and
    // assignments stay as they were.
    if (running > 0)
        co_return nimboWorkerStillRunningText(m_root.window.currentL10n(), worker.name, running);
    // Assignments are released before the Worker leaves the settings, so those to-dos do not go on
    // pointing at a deleted Worker.
    const QStringList released = releaseAssignments(worker.id);
    m_root.settings.deleteNimboWorker(worker.id);
    if (!released.isEmpty()) {
        auto flushing = flushTodoExecutionSyncBatch(released);
        co_await std::move(flushing);
    }
    co_return std::nullopt;
}

// --- Flushes -------------------------------------------------------------------------------------

QCoro::Task<void> RootNimboCoordinator::flushTodoExecutionSync(QString todoId)
{
    auto flushing = flushTodoExecutionSyncBatch(QStringList{todoId});
    co_await std::move(flushing);
}

QCoro::Task<void> RootNimboCoordinator::flushTodoExecutionSyncBatch(QStringList todoIds)
{
    QPointer<RootNimboCoordinator> self(this);
    // A repeated id would be queued twice.
    todoIds.removeDuplicates();
    SyncCoordinator &sync = m_root.links.syncCoordinator();
    // Has to come before takeDirtyIds: when nothing can be queued, the controller keeps its list
    // of changes.
    if (m_disposed || todoIds.isEmpty() || !sync.canQueueTodoChanges())
        co_return;
    TodoController &todos = m_root.todos;
    // The store listener must not queue these a second time; changes of other to-dos taken on the
    // way go back to the controller and through the root's own queueing below.
    QStringList others = todos.takeDirtyIds();
    others.removeIf([&todoIds](const QString &id) { return todoIds.contains(id); });
    // Declared outside the try block so that the handler knows where the loop stopped. If the
    // second of three ids throws, next is 1, and mid(1) gives back the second and third; the first
    // is given back only if it had been refused.
    qsizetype next = 0;
    int queued = 0;
    try {
        for (; next < todoIds.size(); ++next) {
            const std::optional<Todo> todo = todos.todoById(todoIds[next]);
            // Deleted in the meantime, so there is no state left to send.
            if (!todo)
                continue;
            Json payload = todo->toJson();
            payload.erase("showNewBadge");
            auto queueing = sync.queueRecordUpsert(kTodoEntity, std::move(payload), todo->id);
            const bool done = co_await std::move(queueing);
            // Only the object's life is tested here. After dispose the loop still finishes, so the
            // changes taken from the controller are given back below; m_disposed only holds back
            // the final sync.
            if (!self)
                co_return;
            if (done)
                ++queued;
            else
                others.append(todo->id); // not queued now (signed out meanwhile): stays a change
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // What did not reach the outbox stays a change of the controller's.
        todos.markDirty(todoIds.mid(next) + others);
        qCWarning(lcNimbo).noquote() << "Nimbo execution states stay unqueued for now:" << exceptionText(error);
        m_root.work.track(m_root.saving.persistTodos(), QStringLiteral("Queueing the to-do changes"));
        co_return;
    }
    if (!others.isEmpty()) {
        todos.markDirty(others);
        m_root.work.track(m_root.saving.persistTodos(), QStringLiteral("Queueing the to-do changes"));
    }
    // If every id was refused, queued is 0 and no sync starts; those ids have already gone back to
    // the controller as changes.
    if (queued > 0 && !m_disposed) {
        auto syncing = sync.synchronizeNow();
        co_await std::move(syncing);
    }
}

} // namespace vellora
