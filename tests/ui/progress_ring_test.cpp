/*
 * Checks that the progress ring turns only while it is shown and reduced motion is off.
 */
#include "support/test_main.h"
#include "ui/motion.h"
#include "ui/progress_ring.h"

using namespace vellora;

class ProgressRingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after a failed test too, so the setting never stays on.
    void cleanup() { motion::setReduced(false); }

    // A ring costs nothing while nobody sees it, and stands still with reduce motion on.
    void turnsOnlyWhileShown()
    {
        QWidget window;
        auto *ring = new ProgressRing(&window);
        QVERIFY(!ring->isTurning());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(ring->isTurning());
        ring->hide();
        QVERIFY(!ring->isTurning());
        ring->show();
        QVERIFY(ring->isTurning());

        motion::setReduced(true);
        // The change must also stop a ring that is already turning, not just keep the next one
        // still.
        QTRY_VERIFY(!ring->isTurning());
        ring->hide();
        ring->show();
        QVERIFY(!ring->isTurning());
    }
};

VELLORA_TEST_MAIN(ProgressRingTest)
#include "progress_ring_test.moc"
