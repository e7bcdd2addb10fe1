/*
 * Checks the rules by which the PocketBase gateway exchanges records: which pushed version beats
 * the server's, how dates and records are read from its JSON, when another page is due and where
 * the cursor stands after an empty pull. The first four tests call static functions on handmade
 * input and need no server. The last one signs in to a real server with an account that has no
 * records and pulls twice.
 */
#include "sync_fixture.h"

#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;

namespace {

// The same moment is spelled out as text in the JSON of the tests below; change both together, or
// the offsets in seconds no longer mean what the rows say.
const DateTime kServerTime = DateTime::utc(2026, 3, 14, 8);

// A version of one fixed to-do, placed relative to the server's time. A deleted one gets the same
// moment for its update and its deletion.
SyncRecord versionAt(qint64 secondsAfterServer, qint64 revision, bool deleted)
{
    const DateTime at = kServerTime.addSeconds(secondsAfterServer);
    return SyncRecord{
        QStringLiteral("todo"), QStringLiteral("1"), revision, at, deleted ? std::optional<DateTime>(at) : std::nullopt,
        Json{{"id", "1"}}};
}

} // namespace

class PocketBaseSyncGatewayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Which pushed versions replace the server's revision 5, live or deleted.
    void shouldReplace_data()
    {
        // Deletion is weighed first, then time, then revision. A tombstone replaces a live record
        // even when it is 60 seconds older, and a live version 60 seconds newer does not bring a
        // deleted one back. Between two live ones, revision 9 loses when it is one second older,
        // because revisions count only at equal times.
        QTest::addColumn<bool>("serverDeleted");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("live, newer") << false << 1 << 1 << false << true;
        QTest::newRow("live, older") << false << -1 << 9 << false << false;
        QTest::newRow("live, same time, higher revision") << false << 0 << 6 << false << true;
        // An equal version does not replace, so pushing the same change twice leaves the server's
        // record alone.
        QTest::newRow("live, same time, same revision") << false << 0 << 5 << false << false;
        QTest::newRow("live over tombstone, newer") << true << 60 << 9 << false << false;
        QTest::newRow("tombstone over live, older") << false << -60 << 1 << true << true;
        QTest::newRow("tombstone over tombstone, older") << true << -1 << 9 << true << false;
        QTest::newRow("tombstone over tombstone, newer") << true << 1 << 1 << true << true;
    }
    void shouldReplace()
    {
        QFETCH(bool, serverDeleted);
        QFETCH(int, secondsLater);
        QFETCH(int, revision);
        QFETCH(bool, deleted);
        QFETCH(bool, replaces);
        // An empty deleted_at means live; the server's form has no null here.
        Json existing{{"id", "srv"}, {"revision", 5}, {"updated_at", "2026-03-14 08:00:00.000Z"}, {"deleted_at", ""}};
        if (serverDeleted)
            existing["deleted_at"] = "2026-03-14 08:00:00.000Z";
        QCOMPARE(PocketBaseSyncGateway::shouldReplace(existing, versionAt(secondsLater, revision, deleted)), replaces);
        // With no record on the server there is nothing to compare, so even an old version with a
        // low revision goes in.
        QVERIFY(PocketBaseSyncGateway::shouldReplace(std::nullopt, versionAt(-60, 1, deleted)));
    }

    // The server's date text is UTC with milliseconds; reading it back gives the same moment.
    void dateText()
    {
        const DateTime local = DateTime::local(2025, 3, 7, 17, 5, 1, 42); // Asia/Shanghai
        // 17:05 at eight hours ahead of UTC is 09:05, and 42 milliseconds are padded to three
        // digits.
        QCOMPARE(PocketBaseSyncGateway::formatDate(local), QStringLiteral("2025-03-07 09:05:01.042Z"));
        // Compares moments, since one value is in UTC and the other in local time.
        QVERIFY(PocketBaseSyncGateway::parseDate(QStringLiteral("2025-03-07 09:05:01.042Z")).isAtSameMomentAs(local));
    }

    // Server records as they may come back: revisions in any JSON form, empty deletion times.
    void serverRecords_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<qint64>("revision");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("payload");
        // Left without its braces, so that each row can append its own fields before closing the
        // object.
        const QString base = QStringLiteral("\"entity_type\":\"todo\",\"record_id\":\"1\","
                                            "\"updated_at\":\"2026-03-14 08:00:00.000Z\"");
        QTest::newRow("integer, live") << "{" + base + ",\"revision\":3,\"deleted_at\":\"\",\"payload\":{\"a\":1}}"
                                       << qint64(3) << false << "{\"a\":1}";
        // The deletion time is missing altogether here, which reads as live just like an empty
        // one.
        QTest::newRow("number") << "{" + base + ",\"revision\":4.0,\"payload\":{}}" << qint64(4) << false << "{}";
        // A payload that is not an object, here [1], is replaced by an empty object.
        QTest::newRow("text, deleted") << "{" + base
                                              + ",\"revision\":\"7\",\"deleted_at\":\"2026-03-14 08:00:01.000Z\","
                                                "\"payload\":[1]}"
                                       << qint64(7) << true << "{}";
    }
    void serverRecords()
    {
        QFETCH(QString, item);
        QFETCH(qint64, revision);
        QFETCH(bool, deleted);
        QFETCH(QString, payload);
        const SyncRecord record = PocketBaseSyncGateway::toSyncRecord(json::parse(item));
        QCOMPARE(record.key(), QStringLiteral("todo:1"));
        QCOMPARE(record.revision, revision);
        QCOMPARE(record.isDeleted(), deleted);
        QVERIFY(record.payload == json::parse(payload));
        QCOMPARE(record.updatedAt, kServerTime);
    }

    // Whether another page follows, from what the answer says of its pages.
    void hasMoreAfter_data()
    {
        // A known total settles it: 37 received of 38 leaves one, while 500 of 500 is the end
        // although the page is full. With the total at -1, a full page means more may follow,
        // measured by the page size in the answer: 37 of 37 goes on, 12 of 37 stops.
        QTest::addColumn<qint64>("perPage");
        QTest::addColumn<qint64>("totalItems");
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("more");
        QTest::newRow("not counted, full page") << qint64(500) << qint64(-1) << 500 << true;
        QTest::newRow("not counted, short page") << qint64(500) << qint64(-1) << 499 << false;
        QTest::newRow("not counted, page made smaller by the server") << qint64(37) << qint64(-1) << 37 << true;
        QTest::newRow("not counted, last of smaller pages") << qint64(37) << qint64(-1) << 12 << false;
        QTest::newRow("counted, more left") << qint64(37) << qint64(38) << 37 << true;
        QTest::newRow("counted, all there") << qint64(500) << qint64(500) << 500 << false;
        // An answer that gives no page size is measured against the gateway's own kPageSize.
        QTest::newRow("no page size given") << qint64(0) << qint64(-1) << int(PocketBaseSyncGateway::kPageSize) << true;
        QTest::newRow("nothing") << qint64(500) << qint64(0) << 0 << false;
    }
    void hasMoreAfter()
    {
        QFETCH(qint64, perPage);
        QFETCH(qint64, totalItems);
        QFETCH(int, received);
        QFETCH(bool, more);
        PocketBaseListResult page;
        page.perPage = perPage;
        page.totalItems = totalItems;
        QCOMPARE(PocketBaseSyncGateway::hasMoreAfter(page, received), more);
    }

    // With nothing to pull the cursor stays where it was asked from, or is now for a first pull.
    void emptyPullCursor()
    {
        SyncServer server;
        QVERIFY(server.start());
        FakeClock clock(DateTime::local(2026, 5, 1, 10));
        PocketBaseSyncGateway gateway(readyClient(signedInClient(server.baseUrl(), server.account)), clock,
                                      Timers::system());
        auto first = gateway.pull(std::nullopt, server.account.id);
        const SyncPullResult fromStart = await(std::move(first));
        QVERIFY(fromStart.records.isEmpty() && !fromStart.hasMore);
        // The clock runs in local time while the cursor is UTC, hence the conversion before
        // comparing.
        QCOMPARE(fromStart.cursor, clock.now().toUtc());
        // Carries 6 milliseconds, so a cursor cut to whole seconds on its way through would fail
        // the comparison.
        const DateTime since = DateTime::utc(2026, 1, 2, 3, 4, 5, 6);
        auto later = gateway.pull(since, server.account.id);
        QCOMPARE(await(std::move(later)).cursor, since);
    }
};

VELLORA_TEST_MAIN_CORE(PocketBaseSyncGatewayTest)

#include "pocketbase_sync_gateway_test.moc"
