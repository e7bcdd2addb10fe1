/*
 * Checks that the focus session controller starts idle, sends changed() about once a second and
 * falls silent after dispose(). The ticks come from real time in the event loop, while the time
 * the controller reports comes from a fake clock. So the tests wait real seconds for ticks and
 * move the clock by hand to see which tick read it.
 */
#include "application/state/focus_session_controller.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace vellora;

class FocusSessionControllerTest : public QObject
{
    Q_OBJECT

private:
    // Runs the event loop until a timer of `ms` started now has fired: every timer due earlier
    // has had its turn by then.
    static void runEventsFor(int ms)
    {
        QTimer reference;
        reference.setSingleShot(true);
        // Coarse timers, the default, may fire some percent early, which would end the wait too
        // soon.
        reference.setTimerType(Qt::PreciseTimer);
        QSignalSpy fired(&reference, &QTimer::timeout);
        reference.start(ms);
        // The extra five seconds only allow for a busy machine. A failed QVERIFY returns from this
        // helper alone; the calling test goes on.
        QVERIFY(fired.wait(ms + 5000));
    }

private Q_SLOTS:
    void startsIdle()
    {
        test::FakeClock clock;
        FocusSessionController controller(clock);
        QCOMPARE(controller.phase(), SessionPhase::idle);
        QVERIFY(controller.sessions().isEmpty());
        QCOMPARE(controller.focusMinutes(), 25);
        QCOMPARE(controller.remainingFocus(), std::chrono::minutes(25));
        QCOMPARE(controller.now(), clock.now());
    }

    void notifiesOnceASecond()
    {
        test::FakeClock clock;
        FocusSessionController controller(clock);
        QList<qint64> at;
        QList<DateTime> seen;
        QElapsedTimer elapsed;
        elapsed.start();
        // Reads the controller's time first and moves the clock afterwards, so the three ticks see
        // start, start + 1 s and start + 2 s.
        connect(&controller, &FocusSessionController::changed, this, [&] {
            at.append(elapsed.elapsed());
            seen.append(controller.now());
            clock.advanceSeconds(1);
        });

        const DateTime start = clock.now();
        QTRY_COMPARE_WITH_TIMEOUT(at.size(), 3, 10000);
        // Ticks are a second apart (timers may fire late under load, never much early), and each
        // tick takes the clock's time.
        QVERIFY2(at[0] >= 900, qPrintable(QString::number(at[0])));
        QVERIFY2(at[1] - at[0] >= 900, qPrintable(QString::number(at[1] - at[0])));
        QVERIFY2(at[2] - at[1] >= 900, qPrintable(QString::number(at[2] - at[1])));
        QCOMPARE(seen, (QList<DateTime>{start, start.addSeconds(1), start.addSeconds(2)}));
        QCOMPARE(controller.phase(), SessionPhase::idle);
    }

    void staysSilentAfterDispose()
    {
        test::FakeClock clock;
        FocusSessionController controller(clock);
        QSignalSpy changed(&controller, &FocusSessionController::changed);
        // Waits for one real tick, so the later count of 1 means that no second one came.
        QVERIFY(changed.wait(5000));

        controller.dispose();
        QVERIFY(controller.isDisposed());
        const DateTime lastTick = controller.now();
        // Moves the clock so that a stray tick would show in now() as well as in the signal count.
        clock.advanceSeconds(10);
        // Long enough for two more ticks had the timer gone on.
        runEventsFor(2500);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(controller.now(), lastTick);
        // Disposing twice, then destroying, is harmless.
        controller.dispose();
    }

    // dispose() is called here while the controller is still sending its signal. The listener may
    // stop it but not destroy it; that waits until the event loop has returned.
    void disposeFromAListenerStopsAtOnce()
    {
        test::FakeClock clock;
        auto controller = std::make_unique<FocusSessionController>(clock);
        int notifications = 0;
        connect(controller.get(), &FocusSessionController::changed, this, [&] {
            ++notifications;
            controller->dispose();
        });
        QTRY_COMPARE_WITH_TIMEOUT(notifications, 1, 5000);
        runEventsFor(2500);
        QCOMPARE(notifications, 1);
        controller.reset();
    }
};

VELLORA_TEST_MAIN_CORE(FocusSessionControllerTest)
#include "focus_session_controller_test.moc"
