// The task claim pass with a scripted backend: what a grant writes, what stays silent, what is
// logged and retried, and the delivery of synced interrupt and steer requests.
#include "app/nimbo_claim_rig.h"
#include "support/fake_timers.h"
#include "support/test_main.h"

#include <QCoroFuture>
#include <QPromise>

using namespace vellora;
using namespace vellora::test;

namespace {

// The co_return after the throw is not reached, but it makes this function a coroutine. Without it
// the exception would leave the call itself and not the awaiting of the task, and the refusal
// would not look like one from a backend. The message is taken by value to live in the frame.
QCoro::Task<NimboClaimResult> refused(QString message)
{
    throw StateError(message);
    co_return {};
}

// The result is a parameter by value, so callers can pass a braced temporary.
QCoro::Task<NimboClaimResult> answered(NimboClaimResult result)
{
    co_return result;
}

// An answer that comes when the test releases it.
QCoro::Task<NimboClaimResult> heldUntil(QFuture<void> release, NimboClaimResult result)
{
    // The result is fixed when the claim is asked, so a late release still answers with the ids of
    // that first request.
    co_await release;
    co_return result;
}

// Built from a queued to-do so that it keeps its queue time and target; the status alone makes it
// a running one.
Todo runningTodo(const QString &id, const QString &workerId, const DateTime &at)
{
    Todo todo = queuedTodo(id, at, workerId);
    todo.nimboExecutionStatus = QStringLiteral("running");
    return todo;
}

} // namespace

// Each test builds its own ClaimDevice, but the clock and the timers belong to this object and are
// shared. Time advanced in one test stays advanced for the next, so the tests work from
// clock.now() and not from the starting date.
class NimboTaskClaimTest : public QObject
{
    Q_OBJECT

    FakeClock clock{DateTime::utc(2026, 3, 14, 8)};
    // Built on the clock and therefore declared after it.
    FakeTimers timers{clock};

    // The test keeps its own reference, so the recorded calls can be read even after the device's
    // gateway has been reset.
    std::shared_ptr<ScriptedClaimGateway> gatewayOf(ClaimDevice &device)
    {
        auto gateway = std::make_shared<ScriptedClaimGateway>();
        device.gateway = gateway;
        return gateway;
    }

private Q_SLOTS:
    // A granted claim writes the task with the execution id as its conversation, reports who took
    // it (resuming a stored session of the task's provider, or not) and flushes the to-do.
    void grantWritesTheTask_data()
    {
        // A stored session counts when it belongs to the provider that will run the task: the
        // to-do's target provider if it is a known one, otherwise the Worker's own, which is codex
        // for the Worker added here.
        QTest::addColumn<QString>("targetProvider");
        QTest::addColumn<QString>("storedCodex");
        QTest::addColumn<QString>("storedCursor");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("nothing stored") << ""
                                        << ""
                                        << "" << false;
        QTest::newRow("codex thread, codex target") << "codex"
                                                    << "thread-1"
                                                    << "" << true;
        QTest::newRow("codex thread, Worker runs codex") << ""
                                                         << "thread-1"
                                                         << "" << true;
        // The thread belongs to codex and the task goes to cursorAgent, so it cannot be continued
        // and a new session is announced.
        QTest::newRow("codex thread, cursor target") << "cursorAgent"
                                                     << "thread-1"
                                                     << "" << false;
        // The spaces around the provider's name must not hide the match with the stored session.
        QTest::newRow("cursor session, cursor target") << " cursorAgent "
                                                       << ""
                                                       << "s-1" << true;
        // This name matches no known provider, so the Worker's codex decides and thread-1 is
        // resumed.
        QTest::newRow("unknown target: the Worker's provider") << "gemini"
                                                               << "thread-1"
                                                               << "" << true;
        // A session id made of spaces counts as none.
        QTest::newRow("blank stored session") << "codex"
                                              << "  "
                                              << "" << false;
    }
    void grantWritesTheTask()
    {
        QFETCH(QString, targetProvider);
        QFETCH(QString, storedCodex);
        QFETCH(QString, storedCursor);
        QFETCH(bool, resumes);
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        // The name has spaces on both sides on purpose: the summary shows it untrimmed.
        device.addLocalWorker(QStringLiteral("w1")).name = QStringLiteral(" 小白 ");
        Todo todo = queuedTodo(QStringLiteral("t1"), clock.now(), QStringLiteral("w1"));
        // An empty cell leaves the optional unset, which is not the same as a provider with an
        // empty name.
        if (!targetProvider.isEmpty())
            todo.nimboTargetAgentProvider = targetProvider;
        device.todos.restore(QList<Todo>{todo});
        NimboLocalExecutionState stored;
        if (!storedCodex.isEmpty())
            stored.codexThreadId = storedCodex;
        if (!storedCursor.isEmpty())
            stored.cursorSessionId = storedCursor;
        // The state is stored even when both ids are unset, so the "nothing stored" row tests an
        // empty state and not an absent one.
        device.localStates.insert(QStringLiteral("t1"), stored);

        device.pass();

        // The fake clock stands still during the pass, so the id can be worked out afterwards from
        // the same millisecond.
        const QString executionId = QStringLiteral("exec_%1").arg(clock.now().millisecondsSinceEpoch());
        QCOMPARE(gateway->calls.size(), 1);
        QCOMPARE(gateway->calls[0].deviceId, QStringLiteral("device_a"));
        QCOMPARE(gateway->calls[0].executionId, executionId);
        QCOMPARE(gateway->calls[0].taskId, QStringLiteral("t1"));
        QCOMPARE(gateway->calls[0].workerId, QStringLiteral("w1"));
        // One value means one task file, and its conversation is the execution id that was sent
        // with the claim.
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).values(), QStringList{executionId});
        const Todo after = *device.todos.todoById(QStringLiteral("t1"));
        // The grant does not make the task running; it stays queued and just the summary tells
        // that somebody took it.
        QCOMPARE(after.nimboExecutionStatus, QStringLiteral("queued"));
        QCOMPARE(after.nimboExecutionSummary,
                 resumes ? QStringLiteral("已由「 小白 」领取，将在已有 Agent 会话中继续执行。")
                         : QStringLiteral("已由「 小白 」领取，等待本机创建新会话。"));
        // One flush with one id: the change is sent on once.
        QCOMPARE(device.flushes, QList<QStringList>{{QStringLiteral("t1")}});
        QVERIFY(!device.claim->isClaiming());
        QCOMPARE(device.interruptChecks, 1);
    }

    // A task queued for any Worker belongs to the Worker that claimed it: the passes of this
    // computer's other Workers must not take it for lost while it runs.
    void anUntargetedTaskTakesTheClaimingWorker()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        device.addLocalWorker(QStringLiteral("w1")).homeDeviceId = QStringLiteral("device_a");
        device.addLocalWorker(QStringLiteral("w2"));
        // Both Workers are online, and the one added first gets the untargeted task.
        device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("t1"), clock.now())});

        device.pass();

        QCOMPARE(device.taskFiles(QStringLiteral("w1")).size(), 1);
        QVERIFY(device.taskFiles(QStringLiteral("w2")).isEmpty());
        const Todo after = *device.todos.todoById(QStringLiteral("t1"));
        // The to-do had no target before, so id, name and device have to come from the Worker that
        // claimed it.
        QCOMPARE(after.nimboTargetWorkerId, std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(after.nimboTargetWorkerName, std::optional<QString>(QStringLiteral("Worker w1")));
        QCOMPARE(after.nimboTargetDeviceId, std::optional<QString>(QStringLiteral("device_a")));
    }

    // A name of spaces alone falls back to "Worker", unlike a real name, which keeps its spaces.
    void blankWorkerNameIsWorker()
    {
        NimboWorker worker;
        worker.name = QStringLiteral("  ");
        QCOMPARE(NimboTaskClaim::claimedSummary(worker, false),
                 QStringLiteral("已由「Worker」领取，等待本机创建新会话。"));
        // One second after the epoch is 1000 milliseconds, and that number is the id after the
        // prefix.
        QCOMPARE(NimboTaskClaim::executionIdAt(DateTime::utc(1970, 1, 1, 0, 0, 1)), QStringLiteral("exec_1000"));
    }

    // Whatever goes wrong, the to-do stays as it was and no task is written; only a lost claim is
    // silent. A grant of another task or execution than the one asked for is no grant.
    void failedClaims_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("logged");
        // The values run from 0 to 3 in this order, and the switch in failedClaims uses the bare
        // numbers, so a change here needs the same change there.
        enum { refusal, otherTask, otherExecution, unreadable };
        // This row and the next three are lost claims in different wordings: a code with a text, a
        // number with a text, and two plain texts. The refusal arrives as a text, so that is what
        // tells them from a real failure such as the network row.
        QTest::newRow("NOT_CLAIMABLE") << int(refusal) << "NOT_CLAIMABLE: 任务不可领取。" << false;
        QTest::newRow("claimed elsewhere") << int(refusal) << "409: 任务已被领取。" << false;
        QTest::newRow("another Worker") << int(refusal) << "已分配给其它 Worker" << false;
        QTest::newRow("not confirmed") << int(refusal) << "任务尚未确认" << false;
        QTest::newRow("network") << int(refusal) << "Connection refused" << true;
        // The task named in the answer really exists on the device, so a grant taken at its word
        // would have a to-do to change.
        QTest::newRow("granted another task") << int(otherTask) << "t2" << true;
        // An execution id comes from the clock, which stands in 2026, so exec_1 cannot be the one
        // asked for.
        QTest::newRow("granted another execution") << int(otherExecution) << "exec_1" << true;
        QTest::newRow("unreadable answer") << int(unreadable) << "" << true;
    }
    void failedClaims()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, logged);
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        gateway->answer = [kind, text](ScriptedClaimGateway::Call call) {
            switch (kind) {
            case 0:
                return refused(text);
            case 1:
                return answered({text, call.executionId, QStringLiteral("claimed")});
            case 2:
                return answered({call.taskId, text, QStringLiteral("claimed")});
            default:
                // Thrown by the answer function before there is a task, so it leaves the gateway
                // call itself. The pass has to handle this as well as an error that comes out of
                // the awaited task.
                throw FormatError(QStringLiteral("The claim answer has no text \"status\""));
            }
        };
        device.addLocalWorker(QStringLiteral("w1"));
        const Todo before = queuedTodo(QStringLiteral("t1"), clock.now(), QStringLiteral("w1"));
        // Its Worker is not on this device, so the pass does not ask for it and the single call is
        // for t1.
        const Todo other = queuedTodo(QStringLiteral("t2"), clock.now(), QStringLiteral("w9"));
        device.todos.restore(QList<Todo>{before, other});

        // Has to exist before the pass, since it collects only while it lives.
        NimboLog log;
        device.pass();

        QCOMPARE(gateway->calls.size(), 1);
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).size(), 0);
        // The whole to-do is compared, so a changed summary or update time would show as well.
        QCOMPARE(*device.todos.todoById(QStringLiteral("t1")), before);
        QCOMPARE(*device.todos.todoById(QStringLiteral("t2")), other);
        QVERIFY(device.flushes.isEmpty());
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), logged ? 1 : 0);
        // The claiming flag must be cleared on failure too; otherwise later passes would stop
        // early.
        QVERIFY(!device.claim->isClaiming());
    }

    // A claim without an answer in 15 s is logged and left; the next pass claims again with a new
    // execution id, and the first answer arriving late afterwards changes nothing.
    void timedOutClaimIsRetried()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        QPromise<void> lateAnswer;
        // The future must count as started and unfinished, so that awaiting it waits until finish
        // is called.
        lateAnswer.start();
        gateway->answer = [&](ScriptedClaimGateway::Call call) {
            // The gateway records a call before it asks for the answer, so the size is 1 for the
            // first claim. That one is held, and later ones are granted at once.
            if (gateway->calls.size() == 1)
                return heldUntil(lateAnswer.future(), {call.taskId, call.executionId, QStringLiteral("claimed")});
            return ScriptedClaimGateway::granted(call);
        };
        device.addLocalWorker(QStringLiteral("w1"));
        const Todo before = queuedTodo(QStringLiteral("t1"), clock.now());
        device.todos.restore(QList<Todo>{before});

        NimboLog log;
        const auto first = startPass(*device.claim);
        QTRY_COMPARE(gateway->calls.size(), 1);
        // One millisecond before the limit of 15000. Running the events gives a pass that ends too
        // early the chance to show it.
        timers.advance(std::chrono::milliseconds(14999));
        QCoreApplication::processEvents();
        QVERIFY(!*first);
        // This reaches 15000 ms exactly, and the pass must end although the backend has not
        // answered.
        timers.advance(std::chrono::milliseconds(1));
        QTRY_VERIFY(*first);
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), 1);
        QCOMPARE(*device.todos.todoById(QStringLiteral("t1")), before);
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).size(), 0);

        device.pass();
        QCOMPARE(gateway->calls.size(), 2);
        // The clock has moved on by 15 seconds since the first claim, and so the id made from it
        // differs.
        QVERIFY(gateway->calls[1].executionId != gateway->calls[0].executionId);
        const QString retry = gateway->calls[1].executionId;
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).values(), QStringList{retry});

        lateAnswer.finish();
        // Events are run twice, so that a continuation which queues another one still gets its
        // turn before the checks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The late answer names the first execution id; had it been used, a second file or another
        // conversation would be here.
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).values(), QStringList{retry});
        // The one flush belongs to the retry.
        QCOMPARE(device.flushes.size(), 1);
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), 1);
    }

    // A pass started on its own, and a claim still waiting for the backend after the time limit, are
    // the owner's work: its shutdown waits for both.
    void passesAndLateClaimsAreTheOwnersWork()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        QPromise<void> lateAnswer;
        lateAnswer.start();
        gateway->answer = [&](ScriptedClaimGateway::Call call) {
            return heldUntil(lateAnswer.future(), {call.taskId, call.executionId, QStringLiteral("claimed")});
        };
        device.addLocalWorker(QStringLiteral("w1"));
        device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("t1"), clock.now())});

        // Unlike the startPass helper, this goes through the startWork hook, so the tracker counts
        // the pass.
        device.claim->startClaimPass();
        QTRY_COMPARE(gateway->calls.size(), 1);
        // Two pieces of work: the pass and the claim it is waiting for.
        QCOMPARE(device.work.running(), 2);
        timers.advance(NimboTaskClaim::kClaimTimeLimit);
        QTRY_VERIFY(!device.claim->isClaiming());
        // The pass has given up at the limit and is gone, while the claim still waits for its
        // answer. It leaves the count when that answer comes.
        QCOMPARE(device.work.running(), 1);
        lateAnswer.finish();
        QTRY_COMPARE(device.work.running(), 0);
    }

    // One pass at a time: a pass started while one waits on the backend only checks interrupts.
    void onePassAtATime()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        QPromise<void> release;
        release.start();
        gateway->answer = [&](ScriptedClaimGateway::Call call) {
            return heldUntil(release.future(), {call.taskId, call.executionId, QStringLiteral("claimed")});
        };
        device.addLocalWorker(QStringLiteral("w1"));
        device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("t1"), clock.now())});

        const auto first = startPass(*device.claim);
        QTRY_COMPARE(gateway->calls.size(), 1);
        QVERIFY(device.claim->isClaiming());
        // This second pass ends by itself although the backend is still silent, otherwise the call
        // would not return.
        device.pass();
        // One check from each of the two passes, while the number of claims stays at one.
        QCOMPARE(device.interruptChecks, 2);
        QCOMPARE(gateway->calls.size(), 1);
        release.finish();
        QTRY_VERIFY(*first);
        QVERIFY(!device.claim->isClaiming());
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).size(), 1);
    }

    // Signed out, no local Worker or no backend: nothing is claimed.
    void nothingToClaimWith()
    {
        // Variant 0 is signed out, variant 1 has no Worker and variant 2 has no backend; each has
        // the other two conditions met, so a single lack has to be enough.
        for (int variant = 0; variant < 3; ++variant) {
            ClaimDevice device(clock, timers);
            auto gateway = gatewayOf(device);
            if (variant == 0)
                device.signedIn = false;
            if (variant != 1)
                device.addLocalWorker(QStringLiteral("w1"));
            if (variant == 2)
                device.gateway.reset();
            device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("t1"), clock.now())});
            device.pass();
            QCOMPARE(gateway->calls.size(), 0);
            // The interrupt check starts even when there is nothing to claim with.
            QCOMPARE(device.interruptChecks, 1);
            QVERIFY(!device.claim->isClaiming());
        }
    }

    // Which Worker of this computer claims what: its own to-dos, untargeted ones only for the first
    // online Worker, in claim order; never a to-do it runs already, whose copy waits for it or for
    // a Worker alive here, or whose result waits; copies of Workers offline here are superseded.
    void candidatesAndArbitration()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        // Offline, yet it still claims the to-do meant for it; being offline just keeps it from
        // untargeted ones and lets its old copies be replaced.
        device.addLocalWorker(QStringLiteral("w1"), false);
        device.addLocalWorker(QStringLiteral("w2"));
        device.addLocalWorker(QStringLiteral("w3"));
        device.addRemoteWorker(QStringLiteral("elsewhere"));
        const DateTime t0 = clock.now();
        // The untargeted pair stands in reverse: the first in the list was queued 60 seconds after
        // the second, so claims that followed the list would come out in the wrong order.
        QList<Todo> todos{
            queuedTodo(QStringLiteral("for_w1"), t0, QStringLiteral("w1")),
            queuedTodo(QStringLiteral("untargeted_late"), t0.addSeconds(60)),
            queuedTodo(QStringLiteral("untargeted_early"), t0),
            queuedTodo(QStringLiteral("for_w3_waiting"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_running"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_result"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_superseded"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_stranger"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_alive_here"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_unnamed"), t0, QStringLiteral("w3")),
            queuedTodo(QStringLiteral("for_w3_first"), t0.addSeconds(120), QStringLiteral("w3")),
        };
        // The last to-do was queued 120 seconds after its neighbours, but its queue order puts it
        // before for_w3_superseded.
        todos.last().nimboQueueOrder = 1;
        device.todos.restore(todos);
        NimboWorkspace &w3 = *device.workspaces.at(QStringLiteral("w3"));
        // A copy that w3 already has waiting for itself, so asking for it again would queue the
        // work twice.
        w3.writeTask(QStringLiteral("inbox/for_w3_waiting.task"), QStringLiteral("for_w3_waiting"),
                     QStringLiteral("w3"));
        w3.writeTask(QStringLiteral("running/for_w3_running.task"), QStringLiteral("for_w3_running"),
                     QStringLiteral("w3"));
        // Marks w3 as alive at this moment, which goes with the copy it has in running.
        w3.writeHeartbeat(QStringLiteral("worker.w3.heartbeat"), clock.now());
        // The work is done and its result waits to be read; a new claim would run the task again.
        w3.write(QStringLiteral("results/for_w3_result.result"),
                 resultFile({{QStringLiteral("task_id"), QStringLiteral("for_w3_result")},
                             {QStringLiteral("worker_id"), QStringLiteral("w3")},
                             {QStringLiteral("status"), QStringLiteral("completed")}}));
        // The copy names w1, which is offline here, so w3 may replace it with its own.
        w3.writeTask(QStringLiteral("inbox/for_w3_superseded.task"), QStringLiteral("for_w3_superseded"),
                     QStringLiteral("w1"));
        // The name belongs to no Worker known here, so nothing tells whether that Worker is gone,
        // and the copy stays.
        w3.writeTask(QStringLiteral("inbox/for_w3_stranger.task"), QStringLiteral("for_w3_stranger"),
                     QStringLiteral("stranger"));
        // The copy names w2, which is online, so it is left for that Worker to deal with.
        w3.writeTask(QStringLiteral("inbox/for_w3_alive_here.task"), QStringLiteral("for_w3_alive_here"),
                     QStringLiteral("w2"));
        // A copy without a Worker's name holds the to-do back as well.
        w3.writeTask(QStringLiteral("inbox/for_w3_unnamed.task"), QStringLiteral("for_w3_unnamed"), std::nullopt);

        device.pass();

        QStringList claimed;
        for (const auto &call : gateway->calls)
            claimed.append(call.workerId + u':' + call.taskId);
        // The Workers take their turns in the order they were added, and within a turn the queue
        // order and then the queue time decide. Of the eight to-dos for w3, just two are claimed.
        QCOMPARE(claimed, QStringList({"w1:for_w1", "w2:untargeted_early", "w2:untargeted_late", "w3:for_w3_first",
                                       "w3:for_w3_superseded"}));
        // The old copy of the offline Worker made way for this Worker's own.
        QCOMPARE(NimboMailboxProtocol::decodeTaskWorkerId(
                     QString::fromUtf8(w3.read(QStringLiteral("inbox/for_w3_superseded.task")))),
                 std::optional<QString>(QStringLiteral("w3")));
        QVERIFY(w3.has(QStringLiteral("inbox/for_w3_stranger.task")));
        // Six task files were put there by the test. The superseded one is replaced under the same
        // path and for_w3_first is added, which gives seven; the result file is not a task and is
        // not counted.
        QCOMPARE(device.taskFiles(QStringLiteral("w3")).size(), 7);
        // The offline Worker's mailbox is read too, and the remote one's is not.
        QCOMPARE(device.snapshots, QStringList({"w1", "w2", "w3"}));
    }

    // A to-do the user deleted while the backend was asked is not written.
    void changedWhileAsking()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        QPromise<void> release;
        release.start();
        gateway->answer = [&](ScriptedClaimGateway::Call call) {
            return heldUntil(release.future(), {call.taskId, call.executionId, QStringLiteral("claimed")});
        };
        device.addLocalWorker(QStringLiteral("w1"));
        device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("t1"), clock.now())});
        const auto running = startPass(*device.claim);
        QTRY_COMPARE(gateway->calls.size(), 1);
        // Deleting marks the to-do and keeps it in the list, so the pass can still find it when
        // the answer comes and has to notice the mark.
        device.todos.deleteTodo(*device.todos.todoById(QStringLiteral("t1")));
        const Todo deleted = *device.todos.todoById(QStringLiteral("t1"));
        QVERIFY(deleted.deletedAt.has_value());
        release.finish();
        QTRY_VERIFY(*running);
        QCOMPARE(device.taskFiles(QStringLiteral("w1")).size(), 0);
        // Compared with the state right after the deletion: the grant must not add a summary or a
        // target.
        QCOMPARE(*device.todos.todoById(QStringLiteral("t1")), deleted);
    }

    // A Worker whose folder cannot be opened is marked unavailable; the next Worker still claims.
    void unreachableWorkspace()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        device.addLocalWorker(QStringLiteral("w1"));
        device.addLocalWorker(QStringLiteral("w2"));
        // The folder exists, but the channel answers the request to open it with an error.
        device.refusedWorkers.insert(QStringLiteral("w1"));
        device.todos.restore(QList<Todo>{queuedTodo(QStringLiteral("a"), clock.now(), QStringLiteral("w1")),
                                         queuedTodo(QStringLiteral("b"), clock.now(), QStringLiteral("w2"))});
        NimboLog log;
        device.pass();
        QCOMPARE(device.unavailable, QStringList{"w1"});
        QCOMPARE(log.containing(QStringLiteral("Nimbo 队列轮询失败（工作区不可访问）: ")).size(), 1);
        // The one call is for b: a Worker whose folder cannot be opened does not ask the backend,
        // so its to-do stays free for later.
        QCOMPARE(gateway->calls.size(), 1);
        QCOMPARE(device.taskFiles(QStringLiteral("w2")).size(), 1);
    }

    // An interrupt requested on another device reaches the mailbox once: the request stays on the
    // to-do, and a flag already there is not written again (one that went is written anew).
    void syncedInterruptWrittenOnce()
    {
        ClaimDevice device(clock, timers);
        auto gateway = gatewayOf(device);
        device.addLocalWorker(QStringLiteral("w1"));
        Todo todo = runningTodo(QStringLiteral("t1"), QStringLiteral("w1"), clock.now());
        todo.nimboInterruptRequestedAt = clock.now();
        // Its Worker is not on this computer, so no flag may appear for t2 in the folder of w1.
        Todo elsewhere = runningTodo(QStringLiteral("t2"), QStringLiteral("w9"), clock.now());
        elsewhere.nimboInterruptRequestedAt = clock.now();
        device.todos.restore(QList<Todo>{todo, elsewhere});
        NimboWorkspace &workspace = *device.workspaces.at(QStringLiteral("w1"));
        workspace.writeTask(QStringLiteral("running/t1.task"), QStringLiteral("t1"), QStringLiteral("w1"));
        const QString flag = QStringLiteral("control/t1.interrupt");

        device.pass();
        QVERIFY(workspace.has(flag));
        QVERIFY(!workspace.has(QStringLiteral("control/t2.interrupt")));
        // The changed content serves as a mark: if the second pass wrote the flag again, "first"
        // would be gone.
        workspace.write(flag, "first");
        device.pass();
        QCOMPARE(workspace.read(flag), QByteArray("first"));
        // With the flag gone and the request still on the to-do, the next pass has to write it
        // once more.
        QFile::remove(workspace.at(flag));
        device.pass();
        QVERIFY(workspace.has(flag));
        QVERIFY(device.todos.todoById(QStringLiteral("t1"))->nimboInterruptRequestedAt.has_value());
        // Delivery leaves the to-do as it is, so there is nothing to flush. Both to-dos are
        // running, which is why the backend is not asked either.
        QVERIFY(device.flushes.isEmpty());
        QCOMPARE(gateway->calls.size(), 0);
    }

    // A steer note is written once, trimmed, and its request cleared and flushed; a note of spaces
    // is never delivered.
    void syncedSteerDeliveredOnce()
    {
        ClaimDevice device(clock, timers);
        // The returned pointer is not needed; the device keeps the gateway itself.
        gatewayOf(device);
        device.addLocalWorker(QStringLiteral("w1"));
        Todo todo = runningTodo(QStringLiteral("t1"), QStringLiteral("w1"), clock.now());
        todo.nimboSteerRequestedAt = clock.now();
        todo.nimboSteerNote = QStringLiteral("  先写测试  ");
        Todo blank = runningTodo(QStringLiteral("t2"), QStringLiteral("w1"), clock.now());
        blank.nimboSteerRequestedAt = clock.now();
        // This request has a time but no usable note, so the time alone must not create a file.
        blank.nimboSteerNote = QStringLiteral("   ");
        device.todos.restore(QList<Todo>{todo, blank});
        NimboWorkspace &workspace = *device.workspaces.at(QStringLiteral("w1"));

        device.pass();
        // The two spaces on either side are gone and the file holds the bare UTF-8 text, without
        // line end or header.
        QCOMPARE(workspace.read(QStringLiteral("control/t1.steer")), QStringLiteral("先写测试").toUtf8());
        QVERIFY(!workspace.has(QStringLiteral("control/t2.steer")));
        const Todo after = *device.todos.todoById(QStringLiteral("t1"));
        // Here the request is cleared on delivery, unlike an interrupt, which stays on the to-do.
        // This is what keeps the note from being sent twice.
        QVERIFY(!after.nimboSteerRequestedAt);
        QCOMPARE(device.flushes, QList<QStringList>{{QStringLiteral("t1")}});

        // Taking the file away shows that the cleared request, and not the file still lying there,
        // prevents a second delivery.
        QFile::remove(workspace.at(QStringLiteral("control/t1.steer")));
        device.pass();
        QVERIFY(!workspace.has(QStringLiteral("control/t1.steer")));
        // Still the flush of the first pass; the second one changed nothing.
        QCOMPARE(device.flushes.size(), 1);
    }

    // Without a backend the requests are still delivered.
    void deliveryWithoutBackend()
    {
        // No gateway is set, so the pointer is null and claiming is out of the question. The
        // folder holds no task file for t1 either: the synced request on the running to-do is
        // enough to write the flag.
        ClaimDevice device(clock, timers);
        device.addLocalWorker(QStringLiteral("w1"));
        Todo todo = runningTodo(QStringLiteral("t1"), QStringLiteral("w1"), clock.now());
        todo.nimboInterruptRequestedAt = clock.now();
        device.todos.restore(QList<Todo>{todo});
        device.pass();
        QVERIFY(device.workspaces.at(QStringLiteral("w1"))->has(QStringLiteral("control/t1.interrupt")));
    }
};

VELLORA_TEST_MAIN(NimboTaskClaimTest)
#include "nimbo_task_claim_test.moc"
