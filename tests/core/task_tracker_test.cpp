/*
 * Checks that TaskTracker counts running coroutines, reports when none are left, and refuses new
 * work once closed. The tests hold coroutines at gates and open these one at a time, so each
 * change of the count has a known cause. Continuations may arrive through the event loop, which is
 * why the checks after an opening wait with QTRY macros or test::await.
 */
#include "core/async.h"
#include "core/task_tracker.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QFuture>
#include <QPromise>

#include <stdexcept>

using namespace vellora;

namespace {

// A gate the test opens; tasks wait on it.
struct Gate
{
    // The promise has to be started before it can be finished. Each pass() takes its own future
    // from it, so several tasks can wait on one gate. The gate must outlive them, because the
    // coroutine works through its this pointer.
    Gate() { promise.start(); }
    void open() { promise.finish(); }
    QCoro::Task<void> pass(int *passed = nullptr)
    {
        QFuture<void> opened = promise.future();
        co_await opened;
        if (passed)
            ++*passed;
    }
    QPromise<void> promise;
};

// Sets the flag once the tracker is idle.
void watchIdle(TaskTracker &tracker, bool &idle)
{
    // The lambda captures nothing and takes pointers as parameters. Parameters are copied into the
    // coroutine frame, while captures would be gone with the lambda when watchIdle returns.
    auto watch = [](TaskTracker *t, bool *flag) -> QCoro::Task<void> {
        QCoro::Task<void> waiting = t->whenIdle();
        co_await std::move(waiting);
        *flag = true;
    };
    startDetached(watch(&tracker, &idle), QStringLiteral("Watching"));
}

} // namespace

class TaskTrackerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idleWaitsForEverythingCountedIncludingWhatRunningWorkHandsOn()
    {
        TaskTracker tracker;
        QCOMPARE(tracker.running(), 0);
        test::await(tracker.whenIdle());

        Gate first;
        Gate second;
        Gate span;
        int passed = 0;
        // The first piece hands on a second one just before it ends.
        auto handingOn = [](TaskTracker *t, Gate *from, Gate *next, int *count) -> QCoro::Task<void> {
            QCoro::Task<void> passing = from->pass(count);
            co_await std::move(passing);
            t->track(next->pass(count), QStringLiteral("handed on"));
        };
        // The second piece is tracked before the first one ends, so the count goes from 2 to 3 and
        // back to 2 and never touches zero in between.
        tracker.track(handingOn(&tracker, &first, &second, &passed), QStringLiteral("first"));
        auto guarded = [](TaskTracker *t, Gate *gate) -> QCoro::Task<void> {
            const TaskTracker::Guard counted(*t);
            QCoro::Task<void> passing = gate->pass();
            co_await std::move(passing);
        };
        // This task is not handed to track(). It is counted by the Guard in its own frame, from
        // its start until the coroutine ends.
        QCoro::Task<void> awaitedByOthers = guarded(&tracker, &span);
        QCOMPARE(tracker.running(), 2);

        bool idle = false;
        watchIdle(tracker, idle);
        first.open();
        QTRY_COMPARE(passed, 1);
        QCOMPARE(tracker.running(), 2);
        span.open();
        QTRY_COMPARE(tracker.running(), 1);
        QVERIFY(!idle);
        second.open();
        QTRY_VERIFY(idle);
        QCOMPARE(passed, 2);
    }

    void closingRefusesNewWorkButStillCountsWorkUnderWay()
    {
        TaskTracker tracker;
        Gate gate;
        QVERIFY(tracker.start([&gate] { return gate.pass(); }, QStringLiteral("before")));
        tracker.close();
        // After close(), start() must return false without calling the function, so refused work
        // never begins. track() takes a task that already exists, and so it still counts.
        bool made = false;
        QVERIFY(!tracker.start(
            [&made, &gate] {
                made = true;
                return gate.pass();
            },
            QStringLiteral("after")));
        QVERIFY(!made);
        tracker.track(gate.pass(), QStringLiteral("already running"));
        QCOMPARE(tracker.running(), 2);
        gate.open();
        test::await(tracker.whenIdle());
        QCOMPARE(tracker.running(), 0);
    }

    void aFailingPieceStillEnds()
    {
        TaskTracker tracker;
        Gate gate;
        auto failing = [](Gate *g) -> QCoro::Task<void> {
            QCoro::Task<void> passing = g->pass();
            co_await std::move(passing);
            throw std::runtime_error("broken");
        };
        tracker.track(failing(&gate), QStringLiteral("failing"));
        // The message is the label followed by the exception's text. It is announced before the
        // gate opens, and QTest fails the test if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "failing failed: broken");
        gate.open();
        test::await(tracker.whenIdle());
        QCOMPARE(tracker.running(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(TaskTrackerTest)
#include "task_tracker_test.moc"
