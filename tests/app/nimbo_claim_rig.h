/*
 * Lets a test run task claim passes against real workspace folders while the backend, the sign-in
 * and the other surroundings are plain fields it can set. ClaimDevice turns those fields into the
 * hooks of a NimboTaskClaim, so a change to a field shows the next time the pass asks. The pass
 * writes through the real NimboWorkerService into the folders, and the test reads the outcome from
 * the files, from the to-dos and from the lists in which the hooks record their calls.
 * ScriptedClaimGateway decides how a claim is answered, and NimboLog collects what was logged
 * meanwhile. Use pass for a run that can end by itself and startPass for one that waits on an
 * answer the test still has to release.
 */
#pragma once

#include "app/nimbo_task_claim.h"
#include "application/state/todo_controller.h"
#include "core/task_tracker.h"
#include "data/nimbo_workspace_fixture.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "support/coro.h"
#include "support/fake_workspace_channel.h"

#include <QLoggingCategory>

#include <map>
#include <memory>

// One computer's side of the task claim: its to-dos, its Workers with real workspace folders, the
// workspace channel played by a fake host, and the claim over whatever gateway the test hands in.
namespace vellora::test {

// A claim gateway whose answers the test scripts (by default: granted as asked).
class ScriptedClaimGateway final : public NimboClaimGateway
{
public:
    struct Call
    {
        QString deviceId;
        QString executionId;
        QString taskId;
        QString workerId;
    };

    QCoro::Task<NimboClaimResult> claim(QString deviceId, QString executionId, QString taskId,
                                        QString workerId) override
    {
        // The call is recorded before the answer is chosen, so an answer function that looks at
        // calls.size() sees 1 during the first call. This method is no coroutine itself: an
        // exception thrown directly by the answer function leaves claim at once instead of waiting
        // in the task.
        const Call call{deviceId, executionId, taskId, workerId};
        calls.append(call);
        return answer ? answer(call) : granted(call);
    }

    // Takes the call by value so that it lives in the coroutine frame. It echoes the task and
    // execution ids it was asked for, as a valid grant must.
    static QCoro::Task<NimboClaimResult> granted(Call call)
    {
        co_return NimboClaimResult{call.taskId, call.executionId, QStringLiteral("claimed")};
    }

    // Left empty, it makes claim grant what was asked.
    std::function<QCoro::Task<NimboClaimResult>(Call)> answer;
    QList<Call> calls;
};

// The messages of the Nimbo log category while it lives.
class NimboLog
{
public:
    // The handler is a static function and finds its object through s_current, so one NimboLog can
    // live at a time.
    NimboLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&NimboLog::handle);
    }
    ~NimboLog()
    {
        // The old handler comes back before the pointer is cleared, so messages logged from then
        // on go where they went before.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;
    QStringList containing(const QString &text) const { return lines.filter(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Messages of this category are kept here and not passed on, so expected failures do not
        // fill the test output; setting the environment variable prints them as well. Other
        // categories go to the previous handler.
        if (s_current && context.category && QByteArrayView(context.category) == "vellora.nimbo") {
            s_current->lines.append(message);
            if (qEnvironmentVariableIsSet("VELLORA_TEST_SHOW_NIMBO_LOG"))
                fprintf(stderr, "%s\n", qPrintable(message));
        } else if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    static inline NimboLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// The hooks and the channel reply capture this object's address, so a device has to stay where it
// was constructed.
struct ClaimDevice
{
    ClaimDevice(const Clock &clock, Timers &timers, QString id = QStringLiteral("device_a"))
        : todos(clock)
        , service(clock)
        , channel(channels)
        , deviceId(std::move(id))
    {
        // Opening a folder fails for a Worker the test has refused and for one that has no folder
        // here; otherwise the answer is the folder's real path.
        channel.reply(QStringLiteral("beginAccess"), [this](const MethodCall &call) {
            const QString workerId = call.arguments.toMap().value(QStringLiteral("workerId")).toString();
            if (refusedWorkers.contains(workerId) || !workspaces.count(workerId))
                return MethodResult::error(QStringLiteral("STALE_BOOKMARK"), QStringLiteral("工作区已失效。"));
            return MethodResult::value(workspaces.at(workerId)->path());
        });
        NimboTaskClaimHooks hooks;
        hooks.isSignedIn = [this] { return signedIn; };
        // Being online plays no part here, so a Worker added as offline still takes part in a
        // pass.
        hooks.localRunnableWorkers = [this] {
            QList<NimboWorker> local;
            for (const NimboWorker &worker : workers) {
                if (worker.enabled && worker.hasLocalWorkspace())
                    local.append(worker);
            }
            return local;
        };
        // The counterpart for Workers that are alive: it looks at the online set and not at
        // enabled.
        hooks.onlineLocalWorkers = [this] {
            QList<NimboWorker> result;
            for (const NimboWorker &worker : workers) {
                if (worker.hasLocalWorkspace() && online.contains(worker.id))
                    result.append(worker);
            }
            return result;
        };
        hooks.configuredWorkers = [this] { return workers; };
        // Just the Worker's id is kept, so a test can check which Workers were looked at and in
        // which order.
        hooks.updateWorkerSnapshot = [this](const QString &workerId, const NimboMailboxSnapshot &) {
            snapshots.append(workerId);
        };
        hooks.markWorkerUnavailable = [this](const QString &workerId) { unavailable.append(workerId); };
        // The pointer is read on each call, so a test may set or reset the gateway after
        // construction; null means that there is no backend.
        hooks.gateway = [this] { return gateway; };
        // A copy: co_return of a member would move it out.
        hooks.deviceId = [this]() -> QCoro::Task<QString> { co_return QString(deviceId); };
        hooks.enqueueToLocalMailbox = [this](Todo todo, NimboWorker worker,
                                             QString conversationId) -> QCoro::Task<NimboEnqueueDecision> {
            NimboEnqueueRequest request;
            request.todo = todo;
            request.provider = worker.agentProvider;
            request.conversationId = conversationId;
            request.workerId = worker.id;
            // Goes through the real service, so the task file that a test reads back is the one
            // the app would write.
            auto writing = service.enqueue(*worker.workspacePath, request);
            co_return co_await std::move(writing);
        };
        hooks.loadLocalExecution = [this](QString todoId) -> QCoro::Task<std::optional<NimboLocalExecutionState>> {
            // A to-do without an entry gives nullopt, which differs from a stored state whose
            // session ids are unset.
            const auto found = localStates.constFind(todoId);
            co_return found == localStates.constEnd() ? std::nullopt : std::optional(found.value());
        };
        hooks.flushExecutionSync = [this](QStringList ids) -> QCoro::Task<void> {
            flushes.append(ids);
            co_return;
        };
        hooks.startInterruptCheck = [this] { ++interruptChecks; };
        // Work that outlives its caller is handed to the tracker, where a test can count what is
        // still running.
        hooks.startWork = [this](QCoro::Task<void> task, QString what) {
            work.track(std::move(task), std::move(what));
        };
        // Built last, because it takes references to the members set up above.
        claim = std::make_unique<NimboTaskClaim>(todos, service, channels, clock, timers, std::move(hooks));
    }

    // A Worker of this computer with its own workspace folder, online unless told.
    NimboWorker &addLocalWorker(const QString &id, bool isOnline = true,
                                NimboAgentProvider provider = NimboAgentProvider::codex)
    {
        // The folder is held by pointer and keeps its address as more Workers are added. Adding
        // the same id again would replace the folder and leave two Workers in the list.
        workspaces[id] = std::make_unique<NimboWorkspace>();
        NimboWorker worker;
        worker.id = id;
        worker.name = QStringLiteral("Worker ") + id;
        worker.agentProvider = provider;
        worker.workspacePath = workspaces[id]->path();
        workers.append(worker);
        if (isOnline)
            online.insert(id);
        // The reference points into the list, so use it at once; adding another Worker may move
        // the elements.
        return workers.last();
    }
    // A Worker of the registry that lives on another device.
    void addRemoteWorker(const QString &id)
    {
        // It gets no workspace path and no folder, so taskFiles must not be asked about it: at
        // would throw.
        NimboWorker worker;
        worker.id = id;
        worker.name = id;
        workers.append(worker);
    }

    void pass() { await(claim->claimQueuedNimboTasks()); }

    // The task files waiting in a Worker's mailboxes: path under ".nimbo" → conversation id.
    QMap<QString, QString> taskFiles(const QString &workerId) const
    {
        // The whole tree is searched, so waiting and running tasks both count. A task file without
        // a conversation id appears with an empty value, and files that are not tasks are left
        // out.
        QMap<QString, QString> files;
        const QMap<QString, QByteArray> tree = workspaces.at(workerId)->tree();
        for (const auto &[path, bytes] : tree.asKeyValueRange()) {
            if (!path.endsWith(QLatin1StringView(".task")))
                continue;
            QString conversation;
            for (const auto &[key, value] : NimboMailboxProtocol::decodeMap(QString::fromUtf8(bytes))) {
                if (key == u"conversation_id")
                    conversation = value;
            }
            files.insert(path, conversation);
        }
        return files;
    }

    TodoController todos;
    NimboWorkerService service;
    // Declared before channel, which is constructed from it.
    MethodChannelRegistry channels;
    FakeWorkspaceChannel channel;
    QString deviceId;
    std::map<QString, std::unique_ptr<NimboWorkspace>> workspaces;
    QList<NimboWorker> workers;
    QSet<QString> online;
    QSet<QString> refusedWorkers;
    std::shared_ptr<NimboClaimGateway> gateway;
    bool signedIn = true;
    QMap<QString, NimboLocalExecutionState> localStates;
    QList<QStringList> flushes;
    QStringList snapshots;
    QStringList unavailable;
    int interruptChecks = 0;
    // What the claim starts to run on after its caller, as the root's tracker counts it.
    TaskTracker work;
    // Declared last and so destroyed first, while the to-dos, the service, the channels and the
    // tracker it uses still exist.
    std::unique_ptr<NimboTaskClaim> claim;
};

// A pass left running while the test acts; the flag turns true when it ends.
inline std::shared_ptr<bool> startPass(NimboTaskClaim &claim)
{
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing: the pass and the flag are parameters and live in the coroutine
    // frame after the lambda itself is gone. If the pass throws, the flag stays false and a test
    // waiting for it fails.
    [](QCoro::Task<void> pass, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(pass);
        *flag = true;
    }(claim.claimQueuedNimboTasks(), done);
    return done;
}

// A queued Nimbo to-do as a sync leaves it on a device without a Worker.
inline Todo queuedTodo(const QString &id, const DateTime &queuedAt, const std::optional<QString> &targetWorkerId = {})
{
    // The one time given is used for creation, update and queueing, so the order of claims in a
    // test follows from queuedAt unless a queue order is set. Without a target Worker the to-do is
    // open to whichever Worker may take untargeted ones.
    Todo todo{.id = id, .title = QStringLiteral("任务 ") + id, .createdAt = queuedAt, .updatedAt = queuedAt};
    todo.isNimboTask = true;
    todo.nimboExecutionStatus = QStringLiteral("queued");
    todo.nimboQueuedAt = queuedAt;
    todo.nimboTargetWorkerId = targetWorkerId;
    return todo;
}

} // namespace vellora::test
