// The root's Nimbo coordinator over a signed-in root (real server on loopback, real outbox), real
// Worker folders in temporary workspaces and the host's workspace channel faked.
#include "app_root_fixture.h"

#include "app/nimbo_task_claim.h"
#include "app/root_nimbo_claim.h"
#include "app/root_nimbo_coordinator.h"
#include "core/method_channel.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo_workspace_fixture.h"
#include "domain/todo/nimbo_execution_status.h"
#include "l10n/app_localizations.h"
#include "support/fake_workspace_channel.h"
#include "support/test_main.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

// One signed-in installation with the real Nimbo coordinator; Worker folders answered by the
// fake host channel (a Worker id in `refused` gets an error reply).
struct Station
{
    // `claim`: the root's task claim runs (as in the app); `shared`: signs in to that account.
    explicit Station(Backend &server, bool signIn = true, bool claim = false, const Account *shared = nullptr)
        : backend(server)
        , channel(channels)
        , inst(server.url())
    {
        channel.reply(u"beginAccess"_s, [this](const MethodCall &call) {
            const QString id = call.arguments.toMap().value(u"workerId"_s).toString();
            if (refused.contains(id))
                return MethodResult::error(u"ACCESS_DENIED"_s, u"无法访问该目录"_s);
            return MethodResult::value(folders.value(id));
        });
        inst.channels = &channels;
        inst.screens.currentContext = [this] { return &page; };
        inst.screens.showSnackBar = [this](ActionContext, QString text) { snackBars.append(text); };
        inst.makeNimbo = [this, claim](VelloraApp &app) {
            auto made =
                std::make_unique<RootNimboCoordinator>(app, claim ? rootNimboClaimRunner() : NimboClaimRunnerFactory());
            nimbo = made.get();
            return made;
        };
        inst.start();
        // An account of its own: nothing of another test's Workers or to-dos comes down.
        if (signIn) {
            account = shared ? *shared : createAccount(*backend.api, backend.process.dataDir());
            inst.signIn(account);
        }
    }

    // Nothing of this root may still run when its stores go.
    ~Station()
    {
        if (!inst.root || !inst.sync)
            return;
        (void)QTest::qWaitFor([this] { return !nimbo->isConsumingMailboxResults(); }, 20000);
        (void)QTest::qWaitFor([this] { return !inst.sync->isSyncing() && !inst.sync->isReconciling(); }, 20000);
        await(inst.root->whenSaved());
        await(inst.root->shutdown());
        // Outbox writes the shutdown set off land before the stores close.
        QTest::qWait(500);
        inst.stop();
    }

    // A Worker with a folder here (none: on another computer), made online: here by a fresh
    // heartbeat, elsewhere by a presence record.
    QString addWorker(const QString &name, NimboWorkspace *workspace,
                      NimboAgentProvider provider = NimboAgentProvider::codex, const QString &prompt = {})
    {
        NimboWorkerEdit edit;
        edit.name = name;
        edit.agentProvider = provider;
        edit.systemPrompt = prompt;
        if (workspace)
            edit.workspacePath = workspace->path();
        if (!settings().upsertNimboWorker(edit))
            qWarning() << "Worker refused" << settings().lastError().value_or(QString());
        QString id;
        for (const NimboWorker &worker : settings().nimboWorkers()) {
            if (worker.name == name)
                id = worker.id;
        }
        if (workspace) {
            folders.insert(id, workspace->path());
            heartbeat(*workspace, id, 0);
        } else {
            online(id);
        }
        return id;
    }
    void heartbeat(NimboWorkspace &workspace, const QString &workerId, qint64 secondsAgo)
    {
        workspace.writeHeartbeat(NimboWorkerService::workerHeartbeatFileName(workerId),
                                 inst.clock.now().addSeconds(-secondsAgo));
        await(settings().refreshLocalWorkerStatuses());
    }
    void online(const QString &workerId)
    {
        NimboWorkerPresenceRecord record;
        record.deviceId = u"device-b"_s;
        record.heartbeatAt = inst.clock.now().toUtc();
        record.presence = NimboWorkerPresence::onlineIdle;
        record.workerId = workerId;
        remote.append(record);
        settings().updateNimboWorkerPresenceRecords(remote, inst.clock.now());
    }
    void offline(const QString &workerId)
    {
        remote.removeIf([&](const NimboWorkerPresenceRecord &record) { return record.workerId == workerId; });
        settings().updateNimboWorkerPresenceRecords(remote, inst.clock.now());
    }

    Todo nimboTodo(const QString &title)
    {
        Todo todo = inst.create(title);
        todos().setNimboTask(todo, true);
        return *todos().todoById(todo.id);
    }
    Todo current(const Todo &todo) { return *todos().todoById(todo.id); }
    void setState(const Todo &todo, NimboExecutionStatus status, const QString &workerId)
    {
        NimboExecutionStateChange change;
        change.todoId = todo.id;
        change.status = enumName(status);
        change.targetWorkerId = workerId;
        todos().setExecutionState(change);
    }
    QString queue(const Todo &todo, std::optional<NimboWorker> worker = std::nullopt)
    {
        return await(nimbo->queueTask(todo, std::move(worker)));
    }
    // One whole pass of ours (the root's own 3-second poll may be running one).
    void poll()
    {
        QTRY_VERIFY(!nimbo->isConsumingMailboxResults());
        await(nimbo->consumeMailboxResults());
    }

    // The payload the server holds for the record (empty: none).
    QJsonObject onServer(const QString &recordId)
    {
        for (const QJsonObject &record : serverRecords(*backend.api, account)) {
            if (record.value(u"record_id"_s).toString() == recordId)
                return record.value(u"payload"_s).toObject();
        }
        return {};
    }
    // The to-do's execution state reached the outbox or, through the flush's sync, the server.
    bool sent(const Todo &todo)
    {
        return inst.queued(todo.id)
               || onServer(todo.id).value(u"nimboExecutionStatus"_s).toString()
                      == current(todo).nimboExecutionStatus.value_or(QString());
    }

    TodoController &todos() { return inst.todos(); }
    SettingsController &settings() { return inst.settings(); }

    Backend &backend;
    MethodChannelRegistry channels;
    FakeWorkspaceChannel channel;
    QHash<QString, QString> folders;
    QSet<QString> refused;
    QList<NimboWorkerPresenceRecord> remote;
    QWidget page;
    QStringList snackBars;
    Installation inst;
    Account account;
    RootNimboCoordinator *nimbo = nullptr;
};

// The key=value entries of a mailbox file.
QHash<QString, QString> entriesOf(const QByteArray &bytes)
{
    QHash<QString, QString> entries;
    for (const auto &[key, value] : NimboMailboxProtocol::decodeMap(QString::fromUtf8(bytes)))
        entries.insert(key, value);
    return entries;
}

QString status(NimboExecutionStatus value)
{
    return enumName(value);
}

} // namespace

class RootNimboTest : public QObject
{
    Q_OBJECT

private:
    Backend backend;

private Q_SLOTS:
    void initTestCase() { QVERIFY(backend.start()); }

    // Who gets a hand-off: signed out, not a Nimbo task, no / one / two Workers online, the
    // preferred one offline, a Worker here or elsewhere.
    void dispatchMatrix()
    {
        {
            Station out(backend, false);
            QVERIFY(out.settings().setNimboName(u"小云"_s));
            const Todo todo = out.nimboTodo(u"signed out"_s);
            QCOMPARE(out.queue(todo), out.inst.root->_currentL10n().errorNimboQueueNeedSignIn(u"小云"_s));
            QCOMPARE(out.current(todo), todo);
        }
        Station s(backend);
        const Todo plain = s.inst.create(u"plain"_s);
        QCOMPARE(s.queue(plain), s.inst.root->_currentL10n().errorNimboQueueNeedHandOff(
                                     s.inst.root->_currentL10n().nimboDefaultName()));
        QCOMPARE(s.current(plain), plain);

        // No Worker: queued for whoever claims it, without target.
        Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, NimboExecutionStatus::waiting, u"old"_s);
        QCOMPARE(s.queue(todo), RootNimboCoordinator::kNoAvailableWorker);
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(s.current(todo).nimboTargetWorkerId, std::nullopt);
        QTRY_VERIFY(s.inst.queued(todo.id));

        // One Worker elsewhere: queued for it, with its target fields; a blank name reads "Worker".
        const QString remote = s.addWorker(u"Remote"_s, nullptr, NimboAgentProvider::cursorAgent, u"be brief"_s);
        QCOMPARE(s.queue(todo), u"已加入执行队列，等待「Remote」领取。"_s);
        Todo now = s.current(todo);
        QCOMPARE(now.nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(now.nimboExecutionSummary, u"已加入云端执行队列，等待「Remote」领取。"_s);
        QCOMPARE(now.nimboTargetWorkerId, remote);
        QCOMPARE(now.nimboTargetAgentProvider, u"cursorAgent"_s);
        QCOMPARE(now.nimboTargetSystemPrompt, u"be brief"_s);

        // The preferred Worker offline: the only other one online takes it; with two others, nobody.
        const QString other = s.addWorker(u"Other"_s, nullptr);
        s.offline(remote);
        const NimboWorker preferred = *s.settings().nimboWorkerById(remote);
        QCOMPARE(s.queue(todo, preferred), u"已加入执行队列，等待「Other」领取。"_s);
        s.addWorker(u"Third"_s, nullptr);
        QCOMPARE(s.queue(todo, preferred), RootNimboCoordinator::kNoAvailableWorker);
        QCOMPARE(s.current(todo).nimboTargetWorkerId, std::nullopt);

        // A Worker here, named: the task file is written into its inbox.
        NimboWorkspace workspace;
        const QString local = s.addWorker(u"Alpha"_s, &workspace);
        QCOMPARE(s.queue(todo, *s.settings().nimboWorkerById(local)), u"已加入「Alpha」的本机执行队列。"_s);
        QVERIFY(workspace.has(u"inbox/"_s + todo.id + u".task"_s));
        QCOMPARE(s.current(todo).nimboTargetWorkerId, local);
        Q_UNUSED(other);
    }

    // The task file carries the provider and prompt the to-do was handed over with (an empty
    // prompt stays empty) and resumes the stored session of that provider.
    void taskFileContents()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace, NimboAgentProvider::cursorAgent, u"worker prompt"_s);
        const NimboWorker worker = *s.settings().nimboWorkerById(id);
        Todo todo = s.nimboTodo(u"resume me"_s);
        NimboExecutionStateChange change;
        change.todoId = todo.id;
        change.status = status(NimboExecutionStatus::queued);
        change.targetWorkerId = id;
        change.targetAgentProvider = u"codex"_s;
        change.targetSystemPrompt = QString();
        s.todos().setExecutionState(change);
        await(s.nimbo->localExecutionStore().saveFor(
            todo.id, NimboLocalExecutionState{.cursorSessionId = u"cursor-1"_s, .codexThreadId = u"thread-7"_s}));

        QCOMPARE(await(s.nimbo->enqueueToLocalMailbox(s.current(todo), worker, std::nullopt)),
                 NimboEnqueueDecision::enqueue);
        const QString file =
            NimboWorkerService::pendingTaskFilePath(workspace.path(), todo.id, std::optional<QString>(u"thread-7"_s));
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        const QHash<QString, QString> task = entriesOf(readFileBytes(file));
        QCOMPARE(task.value(u"agent_provider"_s), u"codex"_s);
        QCOMPARE(task.value(u"resume_session_id"_s), u"thread-7"_s);
        QVERIFY(!task.contains(u"system_prompt"_s));
        QCOMPARE(task.value(u"worker_id"_s), id);

        // Without a target prompt the Worker's prompt goes along.
        change.targetSystemPrompt.reset();
        s.todos().setExecutionState(change);
        Todo withoutPrompt = s.current(todo);
        withoutPrompt.nimboTargetSystemPrompt.reset();
        await(s.nimbo->enqueueToLocalMailbox(withoutPrompt, worker, std::nullopt));
        QCOMPARE(entriesOf(readFileBytes(file)).value(u"system_prompt"_s), u"worker prompt"_s);

        // A Worker without a folder here cannot take a task file.
        NimboWorker elsewhere = worker;
        elsewhere.workspacePath.reset();
        bool refused = false;
        try {
            await(s.nimbo->enqueueToLocalMailbox(s.current(todo), elsewhere, std::nullopt));
        } catch (const AppError &error) {
            refused = error.code() == AppErrorCode::workerNoWorkspace;
        }
        QVERIFY(refused);
    }

    // A live worker already runs the to-do: the code, nothing changed. A folder that cannot be
    // written: the message, and the to-do waits queued for that Worker.
    void alreadyRunningAndWriteFailure()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo todo = s.nimboTodo(u"busy"_s);
        workspace.writeTask(u"running/"_s + todo.id + u".task"_s, todo.id, id);
        QCOMPARE(s.queue(todo), RootNimboCoordinator::kTaskAlreadyRunning);
        QCOMPARE(s.current(todo), todo);

        const Todo other = s.nimboTodo(u"blocked"_s);
        s.refused.insert(id);
        QCOMPARE(s.queue(other), u"已加入执行队列，但写入本机工作区失败，将等待自动领取。"_s);
        QCOMPARE(s.current(other).nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(s.current(other).nimboTargetWorkerId, id);
        QVERIFY(!workspace.has(u"inbox/"_s + other.id + u".task"_s));
    }

    // What the folders show becomes the to-do's state.
    void transitions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("folder"); // where the task file is: running, inbox or nowhere
        QTest::addColumn<int>("heartbeatAge");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("summary"); // empty: unchanged
        QTest::addColumn<bool>("runningCopyLeft");
        QTest::newRow("queued → running")
            << u"queued"_s << u"running"_s << 20 << u"running"_s << u"「Alpha」正在执行。"_s << true;
        QTest::newRow("queued, stale worker") << u"queued"_s << u"running"_s << 301 << u"queued"_s << QString() << true;
        QTest::newRow("running, stale worker") << u"running"_s << u"running"_s << 301 << u"requiresAttention"_s
                                               << u"「Alpha」已停止或任务残留，可重新加入执行队列。"_s << false;
        QTest::newRow("running → back in the inbox")
            << u"running"_s << u"inbox"_s << 20 << u"queued"_s << u"已由「Alpha」领取，等待本机执行。"_s << false;
        QTest::newRow("running, lost") << u"running"_s << QString() << 20 << u"requiresAttention"_s
                                       << u"执行状态已丢失，可重新加入执行队列。"_s << false;
    }
    void transitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, folder);
        QFETCH(int, heartbeatAge);
        QFETCH(QString, to);
        QFETCH(QString, summary);
        QFETCH(bool, runningCopyLeft);
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, *enumFromName<NimboExecutionStatus>(from), id);
        const QString before = s.current(todo).nimboExecutionSummary.value_or(QString());
        if (!folder.isEmpty())
            workspace.writeTask(folder + u'/' + todo.id + u".task"_s, todo.id, id);
        s.heartbeat(workspace, id, heartbeatAge);
        s.poll();
        QCOMPARE(s.current(todo).nimboExecutionStatus, to);
        QCOMPARE(s.current(todo).nimboExecutionSummary.value_or(QString()), summary.isEmpty() ? before : summary);
        QCOMPARE(workspace.has(u"running/"_s + todo.id + u".task"_s), runningCopyLeft);
        QVERIFY(!s.inst.root->isApplyingRemote());
        if (!summary.isEmpty())
            QTRY_VERIFY(s.sent(todo));
    }

    // Results become runs, resume ids and states; only to-dos that were running here (or waiting
    // unpaused for this Worker: a short task can finish between two passes) are announced, the
    // newest once.
    void resultIntake()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo first = s.nimboTodo(u"first"_s);
        const Todo second = s.nimboTodo(u"second"_s);
        const Todo quiet = s.nimboTodo(u"quiet"_s);
        const Todo paused = s.nimboTodo(u"paused"_s);
        const Todo quick = s.nimboTodo(u"quick"_s);
        s.setState(first, NimboExecutionStatus::running, id);
        s.setState(second, NimboExecutionStatus::running, id);
        s.setState(paused, NimboExecutionStatus::running, id);
        s.setState(quiet, NimboExecutionStatus::queued, u"elsewhere"_s);
        s.setState(quick, NimboExecutionStatus::queued, id);
        const DateTime at = s.inst.clock.now().toUtc();
        auto result = [&](const Todo &todo, const QString &state, qint64 offset, const QString &session) {
            workspace.write(u"results/"_s + todo.id + u".result"_s,
                            resultFile({{u"task_id"_s, todo.id},
                                        {u"status"_s, state},
                                        {u"summary"_s, u"done: "_s + todo.title},
                                        {u"finished_at"_s, at.addSeconds(offset).toIso8601()},
                                        {u"session_id"_s, session},
                                        {u"agent_provider"_s, u"codex"_s},
                                        {u"worker_id"_s, id}}));
        };
        result(first, u"completed"_s, -20, u"thread-a"_s);
        result(second, u"completed"_s, -5, QString());
        result(quiet, u"failed"_s, 0, QString());
        result(paused, u"interrupted"_s, 10, QString());
        result(quick, u"completed"_s, -1, QString());
        workspace.write(u"control/"_s + paused.id + u".interrupt"_s, "1");
        await(s.nimbo->localExecutionStore().saveFor(first.id,
                                                     NimboLocalExecutionState{.cursorSessionId = u"cursor-1"_s}));

        s.poll();
        const Todo done = s.current(first);
        QCOMPARE(done.nimboExecutionStatus, status(NimboExecutionStatus::completed));
        QCOMPARE(done.nimboExecutionSummary, u"done: first"_s);
        QCOMPARE(done.nimboExecutionRuns.size(), 1);
        QCOMPARE(done.nimboExecutionRuns.first().sessionId, u"thread-a"_s);
        QVERIFY(workspace.has(u"conversations/"_s + first.id + u".json"_s));
        const std::optional<NimboLocalExecutionState> resume = await(s.nimbo->localExecutionStore().loadFor(first.id));
        QCOMPARE(resume->codexThreadId, u"thread-a"_s);
        QCOMPARE(resume->cursorSessionId, u"cursor-1"_s);
        QCOMPARE(s.current(quiet).nimboExecutionStatus, status(NimboExecutionStatus::failed));
        QCOMPARE(s.current(paused).nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QVERIFY(s.current(paused).nimboPaused);
        QVERIFY(!workspace.has(u"control/"_s + paused.id + u".interrupt"_s));
        QVERIFY(!workspace.has(u"results/"_s + first.id + u".result"_s));

        // One tip and one notification, for the newest completed run (the one that never showed
        // running); the failed one waited for another Worker, the interrupted one is queued again.
        const AppLocalizations &l10n = s.inst.root->_currentL10n();
        QCOMPARE(s.current(quick).nimboExecutionStatus, status(NimboExecutionStatus::completed));
        QCOMPARE(s.snackBars, QStringList{l10n.todoCompletedTip(u"quick"_s)});
        QCOMPARE(s.inst.reminders->nimboResults.size(), 1);
        QCOMPARE(s.inst.reminders->nimboResults.first().last(), quick.id);
        QCOMPARE(s.inst.reminders->nimboResults.first().first(),
                 l10n.nimboResultNotificationDoneTitle(l10n.nimboDefaultName()));
        for (const Todo &todo : {first, second, quiet, paused, quick})
            QTRY_VERIFY(s.sent(todo));
    }

    // A Worker whose folder is refused shows as unavailable; the next Worker's pass still runs.
    void accessFailureOnOneWorker()
    {
        Station s(backend);
        NimboWorkspace refusedFolder;
        NimboWorkspace workingFolder;
        const QString refused = s.addWorker(u"Refused"_s, &refusedFolder);
        const QString working = s.addWorker(u"Working"_s, &workingFolder);
        const Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, NimboExecutionStatus::queued, working);
        workingFolder.writeTask(u"running/"_s + todo.id + u".task"_s, todo.id, working);
        s.refused.insert(refused);
        s.poll();
        QCOMPARE(s.settings().statusForWorker(*s.settings().nimboWorkerById(refused)).kind,
                 NimboWorkerStatusKind::unavailable);
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::running));
        QVERIFY(!s.nimbo->isConsumingMailboxResults());
    }

    // Presence is published when it changes, else at most every 15 seconds.
    void presenceThrottle()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const QString recordId = await(s.inst.root->deviceIdentity().currentId()) + u"__"_s + id;
        const DateTime first = s.inst.clock.now();
        s.poll();
        QVERIFY(s.inst.manualSync()); // 6 s later
        auto heartbeatOnServer = [&] { return s.onServer(recordId).value(u"heartbeatAt"_s).toString(); };
        const QString published = heartbeatOnServer();
        QVERIFY(!published.isEmpty());
        QCOMPARE(s.onServer(recordId).value(u"presence"_s).toString(), u"onlineIdle"_s);
        // 6 seconds after: the same presence waits.
        s.heartbeat(workspace, id, 0);
        s.poll();
        QVERIFY(s.inst.manualSync()); // 12 s
        QCOMPARE(heartbeatOnServer(), published);
        // 15 seconds after the first: published again.
        s.inst.clock.set(first.addSeconds(15));
        s.heartbeat(workspace, id, 0);
        s.poll();
        QVERIFY(s.inst.manualSync());
        QVERIFY(heartbeatOnServer() != published);
        // A change is published at the next pass.
        const Todo todo = s.nimboTodo(u"task"_s);
        workspace.writeTask(u"running/"_s + todo.id + u".task"_s, todo.id, id);
        s.heartbeat(workspace, id, 0);
        s.poll();
        QVERIFY(s.inst.manualSync());
        QCOMPARE(s.onServer(recordId).value(u"presence"_s).toString(), u"onlineRunning"_s);
    }

    // An interrupt nobody answers is marked after 30 seconds, once.
    void interruptWatch()
    {
        Station s(backend);
        const Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, NimboExecutionStatus::running, u"elsewhere"_s);
        QVERIFY(await(s.nimbo->requestInterrupt(todo)));
        QCOMPARE(s.current(todo).nimboInterruptResult, u"requested"_s);
        s.inst.clock.advanceSeconds(29);
        await(s.nimbo->checkInterruptTimeouts());
        QCOMPARE(s.current(todo).nimboInterruptResult, u"requested"_s);
        s.inst.clock.advanceSeconds(1);
        await(s.nimbo->checkInterruptTimeouts());
        QCOMPARE(s.current(todo).nimboInterruptResult, u"workerUnresponsive"_s);
        const Todo marked = s.current(todo);
        await(s.nimbo->checkInterruptTimeouts());
        QCOMPARE(s.current(todo), marked);
        QTRY_VERIFY(s.sent(todo));
    }

    // The app's claim wiring over two real roots on one account: device B, without a Worker of its
    // own, queues a to-do for device A's Worker; once B's change reaches A, A claims it through the
    // server and exactly one task file lands in A's Worker folder.
    void claimAcrossDevices()
    {
        NimboWorkspace workspace;
        Station a(backend, true, true);
        Station b(backend, true, true, &a.account);
        const QString id = a.addWorker(u"Alpha"_s, &workspace);
        // A's pass publishes the Worker's presence; B learns of the Worker and that it is online.
        a.poll();
        QVERIFY(a.inst.manualSync());
        QVERIFY(b.inst.manualSync());
        const std::optional<NimboWorker> remoteWorker = b.settings().nimboWorkerById(id);
        QVERIFY(remoteWorker);
        QVERIFY(b.settings().localRunnableNimboWorkers().isEmpty());

        const Todo todo = b.nimboTodo(u"claimed elsewhere"_s);
        QCOMPARE(b.queue(todo, remoteWorker), u"已加入执行队列，等待「Alpha」领取。"_s);
        QCOMPARE(b.current(todo).nimboTargetWorkerId, std::optional<QString>(id));
        QVERIFY(b.inst.manualSync());
        QTRY_COMPARE(b.onServer(todo.id).value(u"nimboExecutionStatus"_s).toString(),
                     status(NimboExecutionStatus::queued));

        // A's sync merges the queued to-do and starts the claim pass; a mailbox pass starts another
        // (a second one must not write a second copy).
        QVERIFY(a.inst.manualSync());
        a.poll();
        auto taskFiles = [&] { return await(a.nimbo->workerService().readOutstandingExecutions(workspace.path())); };
        QTRY_COMPARE(taskFiles().size(), 1);
        QCOMPARE(taskFiles().first().taskId, todo.id);
        QCOMPARE(taskFiles().first().workerId, std::optional<QString>(id));
        QTRY_COMPARE(a.current(todo).nimboExecutionSummary,
                     std::optional<QString>(NimboTaskClaim::claimedSummary(*remoteWorker, false)));
        a.poll();
        QCOMPARE(taskFiles().size(), 1);

        // The claimed state travels back to B, which never wrote a task of its own.
        QTRY_VERIFY(a.sent(a.current(todo)));
        QVERIFY(b.inst.manualSync());
        QTRY_COMPARE(b.current(todo).nimboExecutionSummary, a.current(todo).nimboExecutionSummary);
        QVERIFY(b.settings().localRunnableNimboWorkers().isEmpty());
    }

    // A flush takes every dirty id; a change to another to-do made while a pass held the flag
    // still reaches the outbox. The flag clears only when the last holder ends.
    void flushKeepsOtherChanges()
    {
        Station s(backend);
        const Todo task = s.nimboTodo(u"task"_s);
        const Todo other = s.inst.create(u"other"_s);
        QVERIFY(s.inst.manualSync());
        QVERIFY(!s.inst.queued(other.id));
        {
            const ApplyingRemoteScope pass(*s.inst.root);
            {
                const ApplyingRemoteScope merge(*s.inst.root);
            }
            QVERIFY(s.inst.root->isApplyingRemote());
            QVERIFY(s.inst.edit(u"other"_s, [](TodoEdit &edit) { edit.note = u"edited meanwhile"_s; }));
            s.setState(task, NimboExecutionStatus::queued, QString());
        }
        QVERIFY(!s.inst.root->isApplyingRemote());
        await(s.nimbo->flushTodoExecutionSyncBatch({task.id}));
        s.inst.settle();
        // The task went up with the flush's sync; the other change is queued or already sent.
        const QList<QJsonObject> records = serverRecords(*backend.api, s.account);
        auto noteOf = [&](const QString &id) {
            for (const QJsonObject &record : records) {
                if (record.value(u"record_id"_s).toString() == id)
                    return record.value(u"payload"_s).toObject().value(u"note"_s).toString();
            }
            return u"<missing>"_s;
        };
        QVERIFY(s.inst.queued(other.id) || noteOf(other.id) == u"edited meanwhile"_s);
    }
};

} // namespace vellora::test

VELLORA_TEST_MAIN(vellora::test::RootNimboTest)
#include "root_nimbo_test.moc"
