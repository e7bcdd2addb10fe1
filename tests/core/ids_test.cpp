/*
 * Checks that microsecond ids rise strictly and stay unique in a fast burst, with a clock that
 * stands still or runs backwards, and with two threads asking at once. The calls go through static
 * functions, so the last id handed out is shared by the whole process and not tied to one clock.
 */
#include "core/ids.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QSet>

#include <thread>

using namespace vellora;

class IdsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strictlyIncreasingInABurst()
    {
        qint64 previous = 0;
        for (int i = 0; i < 100000; ++i) {
            const qint64 id = IdSource::nextMicroseconds(SystemClock::instance());
            QVERIFY2(id > previous, "ids must strictly increase");
            previous = id;
        }
    }

    void neverRepeatsWhenTheClockStandsStillOrGoesBack()
    {
        test::FakeClock clock(DateTime::fromMicrosecondsSinceEpoch(4102444800000000)); // far ahead of any real id
        const qint64 first = IdSource::nextMicroseconds(clock);
        const qint64 second = IdSource::nextMicroseconds(clock);
        // The clock now reads 10,000,000 microseconds less than before, yet the next id must still
        // be above the last one.
        clock.advanceSeconds(-10);
        const qint64 third = IdSource::nextMicroseconds(clock);
        QVERIFY(first < second && second < third);
        // The clock is still behind, so the source counts on by one from the last id, and the
        // prefix is put in front of that number.
        QCOMPARE(IdSource::nextId(clock, u"tpl_"), QStringLiteral("tpl_") + QString::number(third + 1));
    }

    void uniqueAcrossThreads()
    {
        constexpr int perThread = 20000;
        std::vector<qint64> a(perThread), b(perThread);
        // Each thread writes to its own presized vector, and both are joined before reading, so
        // the id source is the one thing they contend for.
        std::thread ta([&] {
            for (auto &id : a)
                id = IdSource::nextMicroseconds(SystemClock::instance());
        });
        std::thread tb([&] {
            for (auto &id : b)
                id = IdSource::nextMicroseconds(SystemClock::instance());
        });
        ta.join();
        tb.join();
        QSet<qint64> all;
        for (const qint64 id : a)
            all.insert(id);
        for (const qint64 id : b)
            all.insert(id);
        QCOMPARE(all.size(), qsizetype(2 * perThread));
    }
};

VELLORA_TEST_MAIN_CORE(IdsTest)
#include "ids_test.moc"
