/*
 * Checks two helpers that split work over threads: one calls a function for a range of indices,
 * the other converts long UTF-8 text in parts. The result must be the same as from a plain loop or
 * a single conversion, wherever the cuts fall, and an exception must come back to the caller.
 */
#include "core/parallel.h"
#include "support/test_main.h"

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace vellora;

class ParallelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyIndexRunsOnce_data()
    {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<qsizetype>("block");
        QTest::newRow("none") << qsizetype(0) << qsizetype(64);
        QTest::newRow("less than a block") << qsizetype(5) << qsizetype(64);
        // 10007 is 156 blocks of 64 and a rest of 23, so the last block is a short one.
        QTest::newRow("uneven blocks") << qsizetype(10007) << qsizetype(64);
        QTest::newRow("blocks of one") << qsizetype(1000) << qsizetype(1);
    }

    void everyIndexRunsOnce()
    {
        QFETCH(qsizetype, count);
        QFETCH(qsizetype, block);
        // The counters are atomic so that an index handed to two threads by mistake is counted as
        // 2 and not lost in a race.
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        forEachIndexInParallel(count, block, [&](qsizetype i) { ++runs[static_cast<size_t>(i)]; });
        for (qsizetype i = 0; i < count; ++i)
            QCOMPARE(runs[static_cast<size_t>(i)].load(), 1);
    }

    // A failing call ends the run with its exception once every thread has stopped, so nothing
    // the calls share is used after the caller has gone on.
    void aFailureReachesTheCaller()
    {
        std::atomic<int> running{0};
        std::atomic<int> afterwards{0};
        bool thrown = false;
        try {
            forEachIndexInParallel(100000, 8, [&](qsizetype i) {
                ++running;
                if (i == 5000)
                    throw std::runtime_error("element 5000");
                --running;
            });
        } catch (const std::runtime_error &error) {
            thrown = QByteArray(error.what()) == "element 5000";
        }
        // Each call that returns takes its own increment back, and the one that throws does not.
        // Exactly 1 is left if no other call is still under way.
        afterwards = running.load();
        QVERIFY(thrown);
        QCOMPARE(afterwards.load(), 1);
    }

    // Long enough for several parts, with the cuts falling among characters of every length,
    // broken sequences and byte-order marks.
    void longTextConvertsAsInOnePiece_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        const QByteArray mixed = QStringLiteral("周报 weekly ✓ 😀 ").toUtf8();
        QTest::newRow("valid") << mixed.repeated(400000);
        QTest::newRow("no ASCII for long stretches")
            << (QStringLiteral("检查接口").repeated(300000).toUtf8() + 'a').repeated(3);
        // Here E4 BD is a three-byte character cut short, and 80 FF cannot start one. A byte-order
        // mark inside the text must survive, even where a part happens to begin with it.
        QTest::newRow("broken sequences and marks")
            << (mixed + QByteArray("\xE4\xBD") + "x" + QByteArray("\xEF\xBB\xBF") + QByteArray("\x80\xFF"))
                   .repeated(200000);
    }

    void longTextConvertsAsInOnePiece()
    {
        QFETCH(QByteArray, utf8);
        QVERIFY(utf8.size() > 2 * 1024 * 1024);
        QCOMPARE(fromUtf8InParallel(utf8), QString::fromUtf8(utf8));
    }
};

VELLORA_TEST_MAIN_CORE(ParallelTest)
#include "parallel_test.moc"
