/*
 * Checks a gate that holds back the appearance of a new to-do until it is released, either
 * explicitly or by a 900 ms fallback. The table test feeds each row's steps to a script object
 * that drives a gate on fake timers, then compares two state queries and the order of the listener
 * calls. Two more tests use the gate directly, for listeners that change the listener set during a
 * release and for a gate destroyed with a fallback pending. The last test waits in real time on
 * the system timers.
 */
#include "application/state/todo_appear_gate.h"
#include "support/fake_timers.h"
#include "support/test_main.h"

#include <QHash>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

// Runs a script of gate operations on the id "t1" (or the one named) and records which
// listeners the gate called, in order. Steps: "arm [id]", "release [id]", "complete [id]",
// "listen NAME [id]", "unlisten NAME [id]", "advance MS".
struct GateScript
{
    // The declaration order matters: timers takes the clock and gate takes the timers, so each
    // must be built after what it uses. Destruction runs in reverse, so the gate is gone before
    // its timers are.
    test::FakeClock clock;
    test::FakeTimers timers{clock};
    TodoAppearGate gate{timers};
    // Keyed by the script's listener name alone, so a row needs a different name for each listener
    // it wants to remove later.
    QHash<QString, TodoAppearGate::ListenerId> listeners;
    QStringList calls;

    void run(const QStringList &steps)
    {
        for (const QString &step : steps) {
            const QStringList words = step.split(u' ');
            const QString &op = words[0];
            if (op == u"advance") {
                // Fallbacks that fall due run inside this call, so their listener calls are
                // recorded before the next step is read.
                timers.advance(std::chrono::milliseconds(words[1].toInt()));
                continue;
            }
            if (op == u"listen" || op == u"unlisten") {
                const QString name = words[1];
                const QString id = words.value(2, QStringLiteral("t1"));
                if (op == u"listen")
                    listeners[name] = gate.addListener(id, [this, name] { calls.append(name); });
                else
                    gate.removeListener(id, listeners.value(name));
                continue;
            }
            const QString id = words.size() > 1 ? words[1] : QStringLiteral("t1");
            // Two quote marks in a script stand for the empty id here: "arm ''" ends up as
            // gate.arm(QString()).
            const QString target = id == u"''" ? QString() : id;
            if (op == u"arm")
                gate.arm(target);
            else if (op == u"release")
                gate.release(target);
            else if (op == u"complete")
                gate.markCompleted(target);
            else
                qFatal("unknown step %s", qPrintable(step));
        }
    }
};

} // namespace

class TodoAppearGateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void states_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Both flags are read for t1 once the whole script has run, also in rows that touch t2.
        // They are not opposites: a released id is still awaiting and now plays too, while a
        // completed one is neither.
        QTest::addColumn<bool>("awaiting");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QStringList>("calls");

        using L = QStringList;
        QTest::newRow("idle") << L{"listen a"} << false << false << L{};
        QTest::newRow("an empty id is never armed")
            << L{"listen a ''", "arm ''", "release ''"} << false << false << L{};
        QTest::newRow("armed waits") << L{"arm", "listen a"} << true << false << L{};
        QTest::newRow("release without arming does nothing") << L{"listen a", "release"} << false << false << L{};
        // The 2000 ms run well past the fallback, so a release that left the timer pending would
        // record a second call.
        QTest::newRow("release calls the listener once")
            << L{"arm", "listen a", "release", "advance 2000"} << true << true << L{"a"};
        QTest::newRow("the fallback waits 900 ms") << L{"arm", "listen a", "advance 899"} << true << false << L{};
        QTest::newRow("the fallback releases at 900 ms")
            << L{"arm", "listen a", "advance 899", "advance 1"} << true << true << L{"a"};
        // The release at 500 ms accounts for the single call. The second arm, also at 500, moves
        // the fallback to 1400; the script stops at 1399, so plays is false again.
        QTest::newRow("re-arming withdraws the release and restarts the fallback")
            << L{"arm", "listen a", "advance 500", "release", "arm", "advance 899"} << true << false << L{"a"};
        // Armed at 0 and again at 500, the gate must fire at 500 + 900 = 1400 ms, which the last
        // step reaches exactly.
        QTest::newRow("re-armed fallback fires 900 ms after the second arm")
            << L{"arm", "listen a", "advance 500", "arm", "advance 899", "advance 1"} << true << true << L{"a"};
        // Completion outlasts a new arm: the later arm and release leave both flags false and call
        // nobody.
        QTest::newRow("completed ids stay completed")
            << L{"arm", "listen a", "complete", "arm", "release", "advance 2000"} << false << false << L{};
        QTest::newRow("completing drops the fallback")
            << L{"arm", "complete", "listen a", "advance 2000"} << false << false << L{};
        // Two screens show the same new to-do: both cards must hear the release.
        QTest::newRow("every listener of an id is called, in order")
            << L{"arm", "listen home", "listen list", "release"} << true << true << L{"home", "list"};
        QTest::newRow("removing one listener keeps the other")
            << L{"arm", "listen home", "listen list", "unlisten home", "release"} << true << true << L{"list"};
        QTest::newRow("listeners of other ids are not called")
            << L{"arm", "arm t2", "listen other t2", "listen a", "release"} << true << true << L{"a"};
    }

    void states()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, awaiting);
        QFETCH(bool, plays);
        QFETCH(QStringList, calls);
        GateScript script;
        script.run(steps);
        QCOMPARE(script.gate.isAwaitingAppear(QStringLiteral("t1")), awaiting);
        QCOMPARE(script.gate.shouldPlay(QStringLiteral("t1")), plays);
        QCOMPARE(script.calls, calls);
    }

    // A listener that removes itself (a card starting its appearance) or adds one while the
    // release runs: the others registered at the release are still called, each once.
    void listenersMayChangeTheSetWhileCalled()
    {
        test::FakeClock clock;
        test::FakeTimers timers(clock);
        TodoAppearGate gate(timers);
        const QString id = QStringLiteral("t1");
        QStringList calls;
        TodoAppearGate::ListenerId first = 0;
        TodoAppearGate::ListenerId second = 0;
        gate.arm(id);
        // The lambda captures first by reference because the id is known only once addListener
        // returns; it is read later, when the release calls the listener.
        first = gate.addListener(id, [&] {
            calls.append(QStringLiteral("first"));
            gate.removeListener(id, first);
            gate.addListener(id, [&] { calls.append(QStringLiteral("late")); });
        });
        second = gate.addListener(id, [&] {
            calls.append(QStringLiteral("second"));
            gate.removeListener(id, second);
        });
        gate.release(id);
        QCOMPARE(calls, (QStringList{"first", "second"}));
        // Three listeners were registered and two removed themselves, so the one left is "late",
        // which was added too late for this release.
        QCOMPARE(gate.listenerCount(id), 1);
        // The fallback was cancelled by the release: nothing more is called.
        timers.advance(2000ms);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(timers.pending(), 0);
    }

    // The gate goes before a pending fallback fires: nothing runs afterwards.
    void destroyingTheGateCancelsItsFallbacks()
    {
        test::FakeClock clock;
        test::FakeTimers timers(clock);
        {
            // The inner scope destroys the gate while the timers live on, so the pending count can
            // still be read afterwards.
            TodoAppearGate gate(timers);
            gate.arm(QStringLiteral("t1"));
            QCOMPARE(timers.pending(), 1);
        }
        QCOMPARE(timers.pending(), 0);
        timers.advance(2000ms);
    }

    // The application's own timers: the fallback really fires on the event loop.
    void systemTimersReleaseAfterTheFallback()
    {
        TodoAppearGate gate(Timers::system());
        bool released = false;
        gate.arm(QStringLiteral("t1"));
        gate.addListener(QStringLiteral("t1"), [&] { released = true; });
        QVERIFY(!released);
        // The limit is far above the 900 ms fallback so that a slow machine does not fail the
        // test; the wait ends as soon as the flag is set.
        QTRY_VERIFY_WITH_TIMEOUT(released, 5000);
        QVERIFY(gate.shouldPlay(QStringLiteral("t1")));
    }
};

VELLORA_TEST_MAIN_CORE(TodoAppearGateTest)
#include "todo_appear_gate_test.moc"
