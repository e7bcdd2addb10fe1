// The record ids vellora-server makes: the shape every client accepts, and an order that follows
// the time they were made in, so the id index grows at its end.
#include "crypto.h"

#include "support/test_main.h"

#include <QtTest>

#include <algorithm>
#include <set>
#include <string>

using namespace vellora::server;

class RecordIdsTest : public QObject
{
    Q_OBJECT

private slots:
    void idsHaveTheRecordShapeAndFollowTime_data()
    {
        QTest::addColumn<qint64>("earlier");
        QTest::addColumn<qint64>("later");
        QTest::newRow("next millisecond") << qint64(1'800'000'000'000) << qint64(1'800'000'000'001);
        QTest::newRow("carry through several digits") << qint64(36LL * 36 * 36 - 1) << qint64(36LL * 36 * 36);
        QTest::newRow("a year apart") << qint64(1'800'000'000'000) << qint64(1'831'536'000'000);
        QTest::newRow("the epoch") << qint64(0) << qint64(1);
    }
    void idsHaveTheRecordShapeAndFollowTime()
    {
        QFETCH(qint64, earlier);
        QFETCH(qint64, later);
        const auto valid = [](const std::string &id) {
            return id.size() == 15 && std::all_of(id.begin(), id.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                   });
        };
        std::set<std::string> seen;
        for (int i = 0; i < 200; ++i) {
            const std::string first = newOrderedRecordId(earlier);
            const std::string second = newOrderedRecordId(later);
            QVERIFY2(valid(first) && valid(second), (first + " " + second).c_str());
            QVERIFY2(first < second, (first + " " + second).c_str());
            seen.insert(first);
        }
        // Ids of one millisecond differ in their random part.
        QCOMPARE(seen.size(), std::size_t(200));
    }
};

VELLORA_TEST_MAIN_CORE(RecordIdsTest)

#include "record_ids_test.moc"
