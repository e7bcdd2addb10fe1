// The root's Nimbo coordinator over a signed-in root (real server on loopback, real outbox), real
// Worker folders in temporary workspaces and the host's workspace channel faked.
#include "nimbo_root_fixture.h"

#include "app/nimbo_dispatch_texts.h"
#include "app/nimbo_task_claim.h"
#include "app/root_nimbo_claim.h"
#include "app/root_nimbo_coordinator.h"
#include "core/method_channel.h"
#include "data/local/shared_preferences_sync_store.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo_workspace_fixture.h"
#include "domain/nimbo/nimbo_claim_order.h"
#include "domain/todo/nimbo_execution_status.h"
#include "l10n/app_localizations.h"
#include "support/fake_workspace_channel.h"
#include "support/test_main.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

// The Nimbo root on the fake clock, with the helpers of these tests.
struct Station : NimboRoot
{
    // `claim`: the root's task claim runs (as in the app); `shared`: signs in to that account.
    explicit Station(Backend &server, bool signIn = true, bool claim = false, const Account *shared = nullptr)
        : NimboRoot(server, {.signIn = signIn, .claim = claim, .shared = shared})
    {}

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
    // The Worker keeps its folder here but no longer runs: no poll of its own.
    void disable(const QString &workerId)
    {
        const NimboWorker worker = *settings().nimboWorkerById(workerId);
        NimboWorkerEdit edit;
        edit.id = worker.id;
        edit.name = worker.name;
        edit.systemPrompt = worker.systemPrompt;
        edit.agentProvider = worker.agentProvider;
        edit.enabled = false;
        QVERIFY(settings().upsertNimboWorker(edit));
        QVERIFY(settings().localRunnableNimboWorkers().isEmpty());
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

    // The to-do's execution state reached the outbox or, through the flush's sync, the server.
    bool sent(const Todo &todo)
    {
        return inst.queued(todo.id)
               || onServer(todo.id).value(u"nimboExecutionStatus"_s).toString()
                      == current(todo).nimboExecutionStatus.value_or(QString());
    }

    QList<NimboWorkerPresenceRecord> remote;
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

// One follow-up on a to-do aimed at a Worker (Alpha and Beta have folders here, Remote is on
// another computer) and what it leaves behind. Alpha runs the task (a running copy) and holds a
// waiting copy in a session mailbox; Beta holds a waiting copy in its inbox.
struct FollowUp
{
    QString action{};            // stop, reassign, steer, interrupt, release or delete
    QString from{};              // the status before; empty: a to-do never handed over
    QString target{};            // Alpha, Beta, Remote or empty: the Worker the to-do is aimed at
    QString argument{};          // the Worker acted on, or the steer note
    bool interruptAsked = false; // an interrupt was asked for before
    bool alphaRefused = false;   // Alpha's folder access is refused
    QString answer{};            // true/false, a count, a refusal text or "none"
    bool unchanged = false;      // the to-do, both folders and the server copy as before
    // Afterwards, when something changed:
    QString to{};
    QString targetAfter{};
    QString summary{};      // empty: as before
    QString flag{};         // the control file left in Alpha's mailbox: steer, interrupt or empty
    bool copiesLeft = true; // the waiting copies (Alpha's too unless its folder is refused)
    bool paused = false;
    QString steerNote{};
    QString interruptResult{};
};

} // namespace
} // namespace vellora::test

Q_DECLARE_METATYPE(vellora::test::FollowUp)

namespace vellora::test {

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
        // The answer is in the app's language, the summary on the to-do in Chinese.
        s.settings().setLanguage(AppLanguage::english);
        const QString remote = s.addWorker(u"Remote"_s, nullptr, NimboAgentProvider::cursorAgent, u"be brief"_s);
        QCOMPARE(s.queue(todo), u"Added to the queue, waiting for \"Remote\" to pick it up."_s);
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
        s.settings().setLanguage(AppLanguage::simplifiedChinese);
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
        QCOMPARE(s.queue(other), nimboLocalQueueFailedText(s.inst.root->_currentL10n()));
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

    // What a Worker folder names changes only live Nimbo tasks, and only with a status a worker
    // writes: a deleted or plain to-do stays as it is, an odd status counts as a failure.
    void folderContentsAreUntrusted()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo deleted = s.nimboTodo(u"deleted"_s);
        s.setState(deleted, NimboExecutionStatus::running, id);
        s.todos().deleteTodo(s.current(deleted));
        const std::optional<Todo> tombstone = s.todos().todoById(deleted.id);
        QVERIFY(tombstone && tombstone->deletedAt);
        const Todo plain = s.inst.create(u"plain"_s);
        const Todo odd = s.nimboTodo(u"odd"_s);
        s.setState(odd, NimboExecutionStatus::running, id);
        auto result = [&](const QString &taskId, const QString &state) {
            workspace.write(u"results/"_s + taskId + u".result"_s,
                            resultFile({{u"task_id"_s, taskId}, {u"status"_s, state}, {u"worker_id"_s, id}}));
        };
        result(deleted.id, u"completed"_s);
        result(plain.id, u"completed"_s);
        result(u"nobody"_s, u"completed"_s);
        result(odd.id, u"queued"_s);
        workspace.writeTask(u"running/"_s + plain.id + u".task"_s, plain.id, id);
        const Todo plainBefore = s.current(plain);

        s.poll();
        // Unchanged, or gone once the server has its deletion.
        const std::optional<Todo> afterwards = s.todos().todoById(deleted.id);
        QVERIFY(!afterwards || *afterwards == *tombstone);
        QCOMPARE(s.current(plain).nimboExecutionStatus, std::nullopt);
        // (as stored: a sync on the way may hand back an equal copy)
        QVERIFY(s.current(plain).toJson() == plainBefore.toJson());
        QCOMPARE(s.current(odd).nimboExecutionStatus, status(NimboExecutionStatus::failed));
        for (const QString &taskId : {deleted.id, plain.id, u"nobody"_s, odd.id})
            QVERIFY(!workspace.has(u"results/"_s + taskId + u".result"_s));
        QVERIFY(s.snackBars.isEmpty());
        // Only the odd one, a failure of a running task, is announced.
        QCOMPARE(s.inst.reminders->nimboResults.size(), 1);
        QCOMPARE(s.inst.reminders->nimboResults.first().last(), odd.id);
    }

    // A new hand-off drops the stop request of a finished run (one that came too late, say): with
    // it the task would never be claimed, or its new run would be stopped at once. A run that
    // still goes on elsewhere keeps its request.
    void handOffAndAnEarlierStopRequest_data()
    {
        QTest::addColumn<bool>("withWorker");
        QTest::addColumn<bool>("stillRunning");
        QTest::newRow("finished, to a Worker here") << true << false;
        QTest::newRow("finished, to whoever claims it") << false << false;
        QTest::newRow("still running elsewhere") << false << true;
    }
    void handOffAndAnEarlierStopRequest()
    {
        QFETCH(bool, withWorker);
        QFETCH(bool, stillRunning);
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = withWorker ? s.addWorker(u"Alpha"_s, &workspace) : u"elsewhere"_s;
        const Todo todo = s.nimboTodo(u"again"_s);
        s.setState(todo, NimboExecutionStatus::running, id);
        QVERIFY(await(s.nimbo->requestInterrupt(s.current(todo))));
        if (!stillRunning)
            s.setState(todo, NimboExecutionStatus::completed, id);

        const QString answer = withWorker ? s.queue(todo, *s.settings().nimboWorkerById(id)) : s.queue(todo);
        QCOMPARE(answer, withWorker ? nimboQueuedLocallyText(s.inst.root->_currentL10n(), u"Alpha"_s)
                                    : RootNimboCoordinator::kNoAvailableWorker);
        const Todo queued = s.current(todo);
        QCOMPARE(queued.nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(queued.nimboInterruptRequestedAt.has_value(), stillRunning);
        QCOMPARE(queued.nimboInterruptResult.has_value(), stillRunning);
        if (withWorker)
            QVERIFY(workspace.has(u"inbox/"_s + todo.id + u".task"_s));
        QCOMPARE(NimboClaimOrder::claimableTodoIds(s.todos().nimboQueueEntries(), id).contains(todo.id), !stillRunning);
    }

    // A to-do deleted, completed or taken back from Nimbo while its hand-off waits (on the Worker's
    // folder, or on the outbox) is not handed over: no task file, nothing to show.
    void handOffOfAToDoChangedMeanwhile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("whileQueueing");
        for (const QString &change : {u"delete"_s, u"complete"_s, u"take back"_s}) {
            QTest::addRow("%s while the folder is asked", qPrintable(change)) << change << false;
            QTest::addRow("%s while the outbox is written", qPrintable(change)) << change << true;
        }
    }
    void handOffOfAToDoChangedMeanwhile()
    {
        QFETCH(QString, change);
        QFETCH(bool, whileQueueing);
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo todo = s.nimboTodo(u"changing"_s);
        const auto changeIt = [&s, &change, &todo] {
            const Todo now = s.current(todo);
            if (change == u"delete"_s)
                s.todos().deleteTodo(now);
            else if (change == u"complete"_s)
                s.todos().toggleCompleted(now);
            else
                s.todos().setNimboTask(now, false);
        };

        std::optional<Started<QString>> answer;
        if (whileQueueing) {
            s.inst.prefs->holdWritesOf([](const QString &key) { return key == kSyncOutboxKey; });
            answer.emplace(s.nimbo->queueTask(todo, s.settings().nimboWorkerById(id)));
            QTRY_COMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::queued));
            changeIt();
            s.inst.prefs->releaseWrites();
        } else {
            bool armed = true;
            s.channel.reply(u"beginAccess"_s, [&](const MethodCall &) {
                if (std::exchange(armed, false))
                    changeIt();
                return MethodResult::value(s.folders.value(id));
            });
            answer.emplace(s.nimbo->queueTask(todo, s.settings().nimboWorkerById(id)));
        }
        QTRY_VERIFY(answer->done());
        QCOMPARE(answer->value(), QString());
        QVERIFY(!workspace.has(u"inbox/"_s + todo.id + u".task"_s));
        if (!whileQueueing)
            QVERIFY(s.current(todo).nimboExecutionStatus != status(NimboExecutionStatus::queued));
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
        QCOMPARE(b.queue(todo, remoteWorker), nimboQueuedForWorkerText(b.inst.root->_currentL10n(), u"Alpha"_s));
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

        // The claimed state travels back to B, which never wrote a task of its own. The status on
        // the server is "queued" before and after the claim: wait for the claim's summary.
        QTRY_COMPARE(a.onServer(todo.id).value(u"nimboExecutionSummary"_s).toString(),
                     a.current(todo).nimboExecutionSummary.value_or(QString()));
        QVERIFY(b.inst.manualSync());
        QTRY_COMPARE(b.current(todo).nimboExecutionSummary, a.current(todo).nimboExecutionSummary);
        QVERIFY(b.settings().localRunnableNimboWorkers().isEmpty());
    }

    // The follow-ups after a hand-off: what each leaves on the to-do, in the Worker folders and on
    // the server, and what each refuses without touching anything. The screens may hold an old
    // copy of the to-do: every action is given the one from before its hand-off.
    void followUps_data()
    {
        QTest::addColumn<FollowUp>("c");
        const QString stopped = u"已停止排队，等待重新确认派发。"_s;
        const QString steered = u"已补充说明，执行端读取后生效。"_s;
        const QString interrupted = u"中断请求已发出，等待执行端响应。"_s;
        const QString note = u"  focus on tests  "_s;
        auto row = [](const char *name, const FollowUp &c) { QTest::newRow(name) << c; };

        row("take back a paused queued task", {.action = u"stop"_s,
                                               .from = u"interrupted"_s,
                                               .target = u"Alpha"_s,
                                               .answer = u"true"_s,
                                               .to = u"waiting"_s,
                                               .targetAfter = u"Alpha"_s,
                                               .summary = stopped,
                                               .copiesLeft = false});
        row("take back while Alpha's folder is refused", {.action = u"stop"_s,
                                                          .from = u"queued"_s,
                                                          .target = u"Alpha"_s,
                                                          .alphaRefused = true,
                                                          .answer = u"true"_s,
                                                          .to = u"waiting"_s,
                                                          .targetAfter = u"Alpha"_s,
                                                          .summary = stopped,
                                                          .copiesLeft = false});
        row("take back a running task",
            {.action = u"stop"_s, .from = u"running"_s, .target = u"Alpha"_s, .answer = u"false"_s, .unchanged = true});
        row("take back a to-do never handed over", {.action = u"stop"_s, .answer = u"false"_s, .unchanged = true});

        row("retarget a running task with an interrupt asked", {.action = u"reassign"_s,
                                                                .from = u"running"_s,
                                                                .target = u"Alpha"_s,
                                                                .argument = u"Beta"_s,
                                                                .interruptAsked = true,
                                                                .answer = u"true"_s,
                                                                .to = u"waiting"_s,
                                                                .targetAfter = u"Beta"_s,
                                                                .copiesLeft = false});
        row("retarget to the same Worker", {.action = u"reassign"_s,
                                            .from = u"interrupted"_s,
                                            .target = u"Alpha"_s,
                                            .argument = u"Alpha"_s,
                                            .answer = u"true"_s,
                                            .to = u"queued"_s,
                                            .targetAfter = u"Alpha"_s,
                                            .copiesLeft = false,
                                            .paused = true,
                                            .interruptResult = u"interrupted"_s});
        row("retarget a to-do never handed over",
            {.action = u"reassign"_s, .argument = u"Beta"_s, .answer = u"false"_s, .unchanged = true});

        row("steer a task running here", {.action = u"steer"_s,
                                          .from = u"running"_s,
                                          .target = u"Alpha"_s,
                                          .argument = note,
                                          .answer = u"true"_s,
                                          .to = u"running"_s,
                                          .targetAfter = u"Alpha"_s,
                                          .summary = steered,
                                          .flag = u"steer"_s});
        row("steer a task without target", {.action = u"steer"_s,
                                            .from = u"running"_s,
                                            .argument = note,
                                            .answer = u"true"_s,
                                            .to = u"running"_s,
                                            .summary = steered,
                                            .flag = u"steer"_s});
        row("steer a task running elsewhere", {.action = u"steer"_s,
                                               .from = u"running"_s,
                                               .target = u"Remote"_s,
                                               .argument = note,
                                               .answer = u"true"_s,
                                               .to = u"running"_s,
                                               .targetAfter = u"Remote"_s,
                                               .summary = steered,
                                               .steerNote = u"focus on tests"_s});
        row("steer while Alpha's folder is refused", {.action = u"steer"_s,
                                                      .from = u"running"_s,
                                                      .target = u"Alpha"_s,
                                                      .argument = note,
                                                      .alphaRefused = true,
                                                      .answer = u"true"_s,
                                                      .to = u"running"_s,
                                                      .targetAfter = u"Alpha"_s,
                                                      .summary = steered,
                                                      .steerNote = u"focus on tests"_s});
        row("steer with a blank note", {.action = u"steer"_s,
                                        .from = u"running"_s,
                                        .target = u"Alpha"_s,
                                        .argument = u"   "_s,
                                        .answer = u"false"_s,
                                        .unchanged = true});
        row("steer a queued task", {.action = u"steer"_s,
                                    .from = u"queued"_s,
                                    .target = u"Alpha"_s,
                                    .argument = note,
                                    .answer = u"false"_s,
                                    .unchanged = true});

        row("interrupt a task running here", {.action = u"interrupt"_s,
                                              .from = u"running"_s,
                                              .target = u"Alpha"_s,
                                              .answer = u"true"_s,
                                              .to = u"running"_s,
                                              .targetAfter = u"Alpha"_s,
                                              .summary = interrupted,
                                              .flag = u"interrupt"_s,
                                              .interruptResult = u"requested"_s});
        row("interrupt a task aimed elsewhere: the first Worker here gets the flag",
            {.action = u"interrupt"_s,
             .from = u"running"_s,
             .target = u"Remote"_s,
             .answer = u"true"_s,
             .to = u"running"_s,
             .targetAfter = u"Remote"_s,
             .summary = interrupted,
             .flag = u"interrupt"_s,
             .interruptResult = u"requested"_s});
        row("interrupt while Alpha's folder is refused", {.action = u"interrupt"_s,
                                                          .from = u"running"_s,
                                                          .target = u"Alpha"_s,
                                                          .alphaRefused = true,
                                                          .answer = u"true"_s,
                                                          .to = u"running"_s,
                                                          .targetAfter = u"Alpha"_s,
                                                          .summary = interrupted,
                                                          .interruptResult = u"requested"_s});
        row("interrupt a queued task", {.action = u"interrupt"_s,
                                        .from = u"queued"_s,
                                        .target = u"Alpha"_s,
                                        .answer = u"false"_s,
                                        .unchanged = true});

        row("release a queued task", {.action = u"release"_s,
                                      .from = u"queued"_s,
                                      .target = u"Alpha"_s,
                                      .argument = u"Alpha"_s,
                                      .answer = u"1"_s,
                                      .to = u"queued"_s});
        row("release a running task", {.action = u"release"_s,
                                       .from = u"running"_s,
                                       .target = u"Alpha"_s,
                                       .argument = u"Alpha"_s,
                                       .answer = u"0"_s,
                                       .unchanged = true});
        row("release a finished task", {.action = u"release"_s,
                                        .from = u"completed"_s,
                                        .target = u"Alpha"_s,
                                        .argument = u"Alpha"_s,
                                        .answer = u"0"_s,
                                        .unchanged = true});
        row("release a Worker without tasks", {.action = u"release"_s,
                                               .from = u"queued"_s,
                                               .target = u"Alpha"_s,
                                               .argument = u"Beta"_s,
                                               .answer = u"0"_s,
                                               .unchanged = true});

        row("delete a Worker that runs a task", {.action = u"delete"_s,
                                                 .from = u"running"_s,
                                                 .target = u"Alpha"_s,
                                                 .argument = u"Alpha"_s,
                                                 .answer = u"\"Alpha\" still has 1 task running. Interrupt it or "
                                                           u"let it finish, then delete the Worker."_s,
                                                 .unchanged = true});
        row("delete a Worker with a queued task", {.action = u"delete"_s,
                                                   .from = u"queued"_s,
                                                   .target = u"Alpha"_s,
                                                   .argument = u"Alpha"_s,
                                                   .answer = u"none"_s,
                                                   .to = u"queued"_s});
    }
    void followUps()
    {
        QFETCH(FollowUp, c);
        Station s(backend);
        // The refusal of a deletion is in the app's language.
        s.settings().setLanguage(AppLanguage::english);
        NimboWorkspace alphaFolder;
        NimboWorkspace betaFolder;
        QHash<QString, QString> ids;
        ids.insert(u"Alpha"_s, s.addWorker(u"Alpha"_s, &alphaFolder));
        ids.insert(u"Beta"_s, s.addWorker(u"Beta"_s, &betaFolder));
        ids.insert(u"Remote"_s, s.addWorker(u"Remote"_s, nullptr));
        const Todo todo = c.from.isEmpty() ? s.inst.create(u"task"_s) : s.nimboTodo(u"task"_s);
        if (!c.from.isEmpty()) {
            NimboExecutionStateChange change;
            change.todoId = todo.id;
            change.status = c.from;
            change.clearTarget = c.target.isEmpty();
            if (!c.target.isEmpty())
                change.targetWorkerId = ids.value(c.target);
            s.todos().setExecutionState(change);
        }
        if (c.interruptAsked)
            QVERIFY(s.todos().requestNimboInterrupt(s.current(todo)));

        const QString running = u"running/"_s + todo.id + u".task"_s;
        const QString alphaWaiting = u"sessions/"_s + NimboSessionMailbox::encodeSessionSegment(u"thread-1"_s)
                                     + u"/inbox/"_s + todo.id + u".task"_s;
        const QString betaWaiting = u"inbox/"_s + todo.id + u".task"_s;
        alphaFolder.writeTask(running, todo.id, ids.value(u"Alpha"_s));
        alphaFolder.writeTask(alphaWaiting, todo.id, ids.value(u"Alpha"_s));
        betaFolder.writeTask(betaWaiting, todo.id, ids.value(u"Beta"_s));
        if (c.alphaRefused)
            s.refused.insert(ids.value(u"Alpha"_s));
        s.inst.settle();
        const Todo before = s.current(todo);
        const QMap<QString, QByteArray> alphaBefore = alphaFolder.tree();
        const QMap<QString, QByteArray> betaBefore = betaFolder.tree();
        const QByteArray runningCopy = alphaFolder.read(running);
        const QJsonObject serverBefore = s.onServer(todo.id);

        auto worker = [&](const QString &name) { return *s.settings().nimboWorkerById(ids.value(name)); };
        auto yesNo = [](bool value) { return value ? u"true"_s : u"false"_s; };
        QString answer;
        if (c.action == u"stop"_s)
            answer = yesNo(await(s.nimbo->stopQueuedTask(todo)));
        else if (c.action == u"reassign"_s)
            answer = yesNo(await(s.nimbo->reassignWorker(todo, worker(c.argument))));
        else if (c.action == u"steer"_s)
            answer = yesNo(await(s.nimbo->steerTask(todo, c.argument)));
        else if (c.action == u"interrupt"_s)
            answer = yesNo(await(s.nimbo->requestInterrupt(todo)));
        else if (c.action == u"release"_s)
            answer = QString::number(await(s.nimbo->releaseWorkerTasks(worker(c.argument))));
        else
            answer = await(s.nimbo->deleteWorker(worker(c.argument))).value_or(u"none"_s);
        QCOMPARE(answer, c.answer);
        // A running copy is the worker's, whatever the action.
        QCOMPARE(alphaFolder.read(running), runningCopy);

        const Todo after = s.current(todo);
        if (c.unchanged) {
            QCOMPARE(after, before);
            QVERIFY(alphaFolder.tree() == alphaBefore);
            QVERIFY(betaFolder.tree() == betaBefore);
            QCOMPARE(s.onServer(todo.id), serverBefore);
            QVERIFY(s.settings().nimboWorkerById(ids.value(u"Alpha"_s)));
            return;
        }
        QCOMPARE(after.nimboExecutionStatus, std::optional<QString>(c.to));
        QCOMPARE(after.nimboTargetWorkerId.value_or(QString()), ids.value(c.targetAfter));
        QCOMPARE(after.nimboExecutionSummary,
                 c.summary.isEmpty() ? before.nimboExecutionSummary : std::optional<QString>(c.summary));
        QCOMPARE(after.nimboPaused, c.paused);
        QCOMPARE(after.nimboSteerNote.value_or(QString()), c.steerNote);
        QCOMPARE(after.nimboInterruptResult.value_or(QString()), c.interruptResult);

        const QString steerFlag = u"control/"_s + NimboSessionMailbox::steerFlagName(todo.id);
        const QString interruptFlag = u"control/"_s + NimboSessionMailbox::interruptFlagName(todo.id);
        QCOMPARE(alphaFolder.has(steerFlag), c.flag == u"steer"_s);
        QCOMPARE(alphaFolder.has(interruptFlag), c.flag == u"interrupt"_s);
        if (c.flag == u"steer"_s)
            QCOMPARE(alphaFolder.read(steerFlag), QByteArray("focus on tests"));
        QVERIFY(!betaFolder.has(steerFlag) && !betaFolder.has(interruptFlag));
        QCOMPARE(betaFolder.has(betaWaiting), c.copiesLeft);
        if (c.alphaRefused)
            QVERIFY(alphaFolder.tree() == alphaBefore);
        else
            QCOMPARE(alphaFolder.has(alphaWaiting), c.copiesLeft);

        // The change went up with the action's own sync.
        const QJsonObject sent = s.onServer(todo.id);
        QCOMPARE(sent.value(u"nimboExecutionStatus"_s).toString(), c.to);
        QCOMPARE(sent.value(u"nimboTargetWorkerId"_s).toString(), ids.value(c.targetAfter));
        QCOMPARE(sent.value(u"nimboPaused"_s).toBool(), c.paused);
        QCOMPARE(sent.value(u"nimboSteerNote"_s).toString(), c.steerNote);
        QCOMPARE(sent.value(u"nimboInterruptResult"_s).toString(), c.interruptResult);
        QCOMPARE(s.settings().nimboWorkerById(ids.value(u"Alpha"_s)).has_value(), c.action != u"delete"_s);
    }

    // The on-demand status check shares the 5-second gate with the manual sync, both ways: within
    // it the check answers false and reads nothing; once past it, the check syncs and brings the
    // to-do in line with the Worker's folder. A Worker named by id is looked at even when disabled.
    void statusCheckCooldown()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        const Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, NimboExecutionStatus::queued, id);
        QVERIFY(s.inst.manualSync());
        QTRY_VERIFY(!s.nimbo->isConsumingMailboxResults());
        // The worker takes the task after the manual sync's poll ticks.
        workspace.writeTask(u"running/"_s + todo.id + u".task"_s, todo.id, id);
        const Todo queued = s.current(todo);

        s.inst.clock.advanceSeconds(4);
        QVERIFY(!await(s.nimbo->checkStatus(id)));
        QCOMPARE(s.current(todo), queued);
        QVERIFY(!s.settings().checkingNimboStatus());

        // A check already under way refuses without taking the gate.
        s.inst.clock.advanceSeconds(1);
        s.settings().setCheckingNimboStatus(true);
        QVERIFY(!await(s.nimbo->checkStatus(id)));
        s.settings().setCheckingNimboStatus(false);

        // Five seconds after the manual sync.
        QVERIFY(await(s.nimbo->checkStatus(id)));
        QVERIFY(!s.settings().checkingNimboStatus());
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::running));
        QCOMPARE(s.current(todo).nimboExecutionSummary, u"「Alpha」正在执行。"_s);
        QCOMPARE(s.onServer(todo.id).value(u"nimboExecutionStatus"_s).toString(),
                 status(NimboExecutionStatus::running));

        // Now the check closes the gate: for a second check and for the manual sync.
        s.inst.clock.advanceSeconds(4);
        QVERIFY(!await(s.nimbo->checkStatus(std::nullopt)));
        QVERIFY(!await(s.inst.sync->syncNowFromSettings()));

        // Disabled, the Worker is not among the Workers of this computer, but still checked by id.
        s.disable(id);
        QVERIFY(QFile::remove(workspace.at(u"running/"_s + todo.id + u".task"_s)));
        workspace.writeTask(u"inbox/"_s + todo.id + u".task"_s, todo.id, id);
        s.heartbeat(workspace, id, 0);
        s.inst.clock.advanceSeconds(5);
        QVERIFY(await(s.nimbo->checkStatus(std::nullopt)));
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::running));
        s.inst.clock.advanceSeconds(5);
        QVERIFY(await(s.nimbo->checkStatus(id)));
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(s.current(todo).nimboExecutionSummary, u"已由「Alpha」领取，等待本机执行。"_s);
    }

    // A check that finds a sync under way waits for it in 500 ms steps and then runs; one still
    // running after 60 steps fails the check with syncAlreadyRunning and changes nothing. The
    // checking flag clears either way.
    void statusCheckWaitsForRunningSync()
    {
        Station s(backend);
        NimboWorkspace workspace;
        const QString id = s.addWorker(u"Alpha"_s, &workspace);
        // Only the check looks at the folder while the fake clock moves.
        s.disable(id);
        const Todo todo = s.nimboTodo(u"task"_s);
        s.setState(todo, NimboExecutionStatus::queued, id);
        workspace.writeTask(u"running/"_s + todo.id + u".task"_s, todo.id, id);
        s.inst.settle();
        auto outcome = [](QCoro::Task<bool> task) -> QCoro::Task<QString> {
            try {
                co_return co_await std::move(task) ? u"ran"_s : u"refused"_s;
            } catch (const AppError &error) {
                co_return appErrorCodeName(error.code());
            }
        };
        auto nextPoll = [&] {
            QTRY_VERIFY(s.inst.timers.pendingDelays().contains(RootNimboCoordinator::kRunningSyncPoll));
            s.inst.advance(RootNimboCoordinator::kRunningSyncPoll);
        };

        s.inst.tap->holdPulls = true;
        startDetached(s.inst.sync->synchronizeNow(), u"a sync under way"_s);
        QTRY_COMPARE(s.inst.tap->held.size(), 1);
        {
            Started<QString> check(outcome(s.nimbo->checkStatus(id)));
            QVERIFY(s.settings().checkingNimboStatus());
            for (int poll = 0; poll < 3; ++poll) {
                QVERIFY(!check.done());
                nextPoll();
            }
            QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::queued));
            s.inst.tap->holdPulls = false;
            s.inst.tap->releaseHeld();
            QTRY_VERIFY(!s.inst.sync->isSyncInProgress());
            nextPoll();
            QTRY_VERIFY(check.done());
            QCOMPARE(check.value(), u"ran"_s);
        }
        QVERIFY(!s.settings().checkingNimboStatus());
        QCOMPARE(s.current(todo).nimboExecutionStatus, status(NimboExecutionStatus::running));
        s.inst.settle();

        // Back in the inbox; a sync that does not end within the 60 steps.
        QVERIFY(QFile::remove(workspace.at(u"running/"_s + todo.id + u".task"_s)));
        workspace.writeTask(u"inbox/"_s + todo.id + u".task"_s, todo.id, id);
        s.inst.advance(5s);
        const Todo running = s.current(todo);
        s.inst.tap->holdPulls = true;
        startDetached(s.inst.sync->synchronizeNow(), u"a long sync"_s);
        QTRY_COMPARE(s.inst.tap->held.size(), 1);
        Started<QString> check(outcome(s.nimbo->checkStatus(id)));
        for (int poll = 0; poll < RootNimboCoordinator::kRunningSyncPolls; ++poll) {
            QVERIFY(!check.done());
            nextPoll();
        }
        QTRY_VERIFY(check.done());
        QCOMPARE(check.value(), u"syncAlreadyRunning"_s);
        QVERIFY(!s.settings().checkingNimboStatus());
        QCOMPARE(s.current(todo), running);
        s.inst.tap->holdPulls = false;
        s.inst.tap->releaseHeld();
        s.inst.settle();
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
