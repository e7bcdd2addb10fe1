/*
 * Checks one-shot timers whose handle owns the pending call: it fires once, and not at all if the
 * handle goes first.
 */
#include "core/timers.h"
#include "support/test_main.h"

#include <QElapsedTimer>

using namespace vellora;
using namespace std::chrono_literals;

class TimersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firesOnceAfterTheDelay()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        int calls = 0;
        qint64 firedAt = -1;
        // The handle must be kept, since dropping it cancels the call. The check below allows
        // firing 5 ms early.
        TimerHandle handle = Timers::system().callAfter(50ms, [&] {
            ++calls;
            firedAt = elapsed.elapsed();
        });
        QTRY_COMPARE(calls, 1);
        QVERIFY2(firedAt >= 45, qPrintable(QString::number(firedAt)));
        QTest::qWait(100);
        QCOMPARE(calls, 1);
    }

    void destroyingTheHandleCancels()
    {
        int calls = 0;
        TimerHandle cancelled = Timers::system().callAfter(20ms, [&] { ++calls; });
        bool reference = false;
        // The later timer shows that the 20 ms mark has passed without a call.
        TimerHandle later = Timers::system().callAfter(80ms, [&] { reference = true; });
        cancelled.reset();
        QTRY_VERIFY(reference);
        QCOMPARE(calls, 0);
    }

    // The gate's fallback drops its own handle while it runs.
    void aCallMayDestroyItsOwnHandle()
    {
        TimerHandle handle;
        int calls = 0;
        handle = Timers::system().callAfter(10ms, [&] {
            // The lambda still uses its captures after this line, so the timer must keep it alive
            // until it returns.
            handle.reset();
            ++calls;
        });
        QTRY_COMPARE(calls, 1);
        QVERIFY(!handle);
        QTest::qWait(50);
        QCOMPARE(calls, 1);
    }
};

VELLORA_TEST_MAIN_CORE(TimersTest)
#include "timers_test.moc"
