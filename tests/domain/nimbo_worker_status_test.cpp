/*
 * Tests how a Worker's presence, status kind and count are worked out, and how presence records
 * pass through JSON. A status comes either from a mailbox snapshot or from published records, and
 * the two use different age limits: 15 seconds for a mailbox, 60 for an idle record and 300 for a
 * running one. Ages are measured against a reference time, or against "now" when there is none.
 * The tests pass both in, built from fixedNow(), so the results do not depend on the clock.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_worker_presence_record.h"
#include "domain/nimbo/nimbo_worker_status_description.h"
#include "support/test_main.h"

#include <QRegularExpression>

using namespace vellora;

using Presence = NimboWorkerPresence;
using Kind = NimboWorkerStatusKind;

Q_DECLARE_METATYPE(vellora::NimboWorkerPresence)
Q_DECLARE_METATYPE(vellora::NimboWorkerStatusKind)

namespace {

// A function, not a static: local times must be made after the test main pins the time zone.
DateTime fixedNow()
{
    return DateTime::local(2026, 3, 14, 9, 30);
}

// Each record gets the same device id, so in the tests that mix records the worker id, the times
// and the counts tell them apart.
NimboWorkerPresenceRecord record(Presence presence, DateTime heartbeat, int running = 0, int inbox = 0,
                                 std::optional<QString> workerId = std::nullopt)
{
    NimboWorkerPresenceRecord r;
    r.deviceId = QStringLiteral("mac-1");
    // Stored in UTC whatever the caller passes, which lets the tests see that descriptions turn it
    // back into local time.
    r.heartbeatAt = heartbeat.toUtc();
    r.presence = presence;
    r.runningTaskCount = running;
    r.inboxTaskCount = inbox;
    r.workerId = std::move(workerId);
    return r;
}

} // namespace

class NimboWorkerStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Heartbeat age in microseconds; a negative age is a heartbeat in the future.
    void mailboxStatus_data()
    {
        QTest::addColumn<bool>("hasHeartbeat");
        QTest::addColumn<qint64>("ageMicros");
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("inbox");
        QTest::addColumn<Presence>("presence");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("count");
        // Microseconds per second. The products are then qint64 like the column, and zero is
        // written 0LL because a row value must have exactly the column's type.
        const qint64 s = 1000000;
        // Without a heartbeat the two running tasks are ignored, and the count is 0.
        QTest::newRow("no heartbeat") << false << 0LL << 2 << 0 << Presence::offline << Kind::noHeartbeat << 0;
        // Exactly 15 seconds is still online. Running tasks take precedence over the waiting one,
        // so the count is 2 and not 1 or 3.
        QTest::newRow("15 s running") << true << 15 * s << 2 << 1 << Presence::onlineRunning << Kind::running << 2;
        // One microsecond more is already stale, so the age must not be rounded down to whole
        // seconds.
        QTest::newRow("15 s and 1 us") << true << 15 * s + 1 << 2 << 0 << Presence::stale << Kind::recentHeartbeat << 0;
        QTest::newRow("16 s running") << true << 16 * s << 2 << 0 << Presence::stale << Kind::recentHeartbeat << 0;
        // From here to the next row the presence stays stale; just the kind moves, from recent at
        // 300 seconds to expired at 301.
        QTest::newRow("300 s") << true << 300 * s << 0 << 0 << Presence::stale << Kind::recentHeartbeat << 0;
        QTest::newRow("301 s") << true << 301 * s << 1 << 0 << Presence::stale << Kind::heartbeatExpired << 0;
        // Waiting tasks alone leave the presence idle, and the count is then the number waiting.
        QTest::newRow("inbox") << true << 3 * s << 0 << 3 << Presence::onlineIdle << Kind::inboxWaiting << 3;
        QTest::newRow("idle") << true << 0LL << 0 << 0 << Presence::onlineIdle << Kind::idle << 0;
        // The heartbeat lies ten minutes ahead, giving an age of -600 seconds, which is below the
        // limit and so counts as fresh.
        QTest::newRow("future heartbeat is fresh")
            << true << -600 * s << 0 << 2 << Presence::onlineIdle << Kind::inboxWaiting << 2;
    }

    void mailboxStatus()
    {
        QFETCH(bool, hasHeartbeat);
        QFETCH(qint64, ageMicros);
        QFETCH(int, running);
        QFETCH(int, inbox);
        QFETCH(Presence, presence);
        QFETCH(Kind, kind);
        QFETCH(int, count);

        NimboMailboxSnapshot snapshot;
        // Subtracting the age puts a negative one in the future: -600 seconds gives 09:40 for a
        // now of 09:30.
        const DateTime heartbeat = fixedNow().addMicroseconds(-ageMicros).toUtc();
        if (hasHeartbeat)
            snapshot.heartbeatAt = heartbeat;
        for (int i = 0; i < running; ++i)
            snapshot.runningTaskIds.append(QString::number(i));
        // The prefix keeps these ids apart from the running ones, so no task is in both lists.
        for (int i = 0; i < inbox; ++i)
            snapshot.inboxTaskIds.append(QStringLiteral("in") + QString::number(i));

        const auto d = NimboWorkerStatusDescription::fromMailboxSnapshot(snapshot, fixedNow());
        QCOMPARE(d.presence, presence);
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.count, count);
        // Stays 0 even in the running row; for a mailbox the number is found in count.
        QCOMPARE(d.runningCount, 0);
        // No reference is recorded here, so a later isOnline() call ages this status by the now it
        // is given.
        QVERIFY(!d.referenceTime);
        // The snapshot held UTC, and the description must give the same instant in local time.
        if (hasHeartbeat)
            QCOMPARE(d.lastHeartbeatAt, std::optional(heartbeat.toLocal()));
        else
            QVERIFY(!d.lastHeartbeatAt);
    }

    // Age in seconds before the reference time.
    void describeRecord_data()
    {
        QTest::addColumn<Presence>("published");
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("inbox");
        QTest::addColumn<int>("age");
        QTest::addColumn<Presence>("presence");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("count");
        // A running task overrides the published stale: 200 seconds is within the 300 allowed to
        // running records, so it counts as online.
        QTest::newRow("stale but running")
            << Presence::stale << 1 << 0 << 200 << Presence::onlineRunning << Kind::running << 1;
        // The same age without a running task falls under the 60-second limit, hence stale.
        QTest::newRow("stale, nothing running")
            << Presence::stale << 0 << 0 << 200 << Presence::stale << Kind::recentHeartbeat << 0;
        // 300 seconds is the last age accepted for a running record. One second later it is stale
        // and expired at once, and its count drops to 0.
        QTest::newRow("running, 300 s") << Presence::onlineRunning << 2 << 0 << 300 << Presence::onlineRunning
                                        << Kind::running << 2;
        QTest::newRow("running, 301 s") << Presence::onlineRunning << 2 << 0 << 301 << Presence::stale
                                        << Kind::heartbeatExpired << 0;
        // Idle records last through 60 seconds. At 61 they are stale but still recent, since
        // expiry starts after 300.
        QTest::newRow("idle, 60 s") << Presence::onlineIdle << 0 << 0 << 60 << Presence::onlineIdle << Kind::idle << 0;
        QTest::newRow("idle, 61 s") << Presence::onlineIdle << 0 << 0 << 61 << Presence::stale << Kind::recentHeartbeat
                                    << 0;
        QTest::newRow("inbox waiting") << Presence::onlineIdle << 0 << 3 << 30 << Presence::onlineIdle
                                       << Kind::inboxWaiting << 3;
        // The published presence is enough for running, even with a count of 0, and the four
        // waiting tasks do not change the kind.
        QTest::newRow("running without a count")
            << Presence::onlineRunning << 0 << 4 << 10 << Presence::onlineRunning << Kind::running << 0;
        QTest::newRow("future heartbeat")
            << Presence::onlineIdle << 0 << 0 << -600 << Presence::onlineIdle << Kind::idle << 0;
        // A recent heartbeat does not lift a published offline, and the three waiting tasks are
        // not reported.
        QTest::newRow("offline, fresh") << Presence::offline << 0 << 3 << 30 << Presence::offline << Kind::unavailable
                                        << 0;
        // Running tasks rescue a stale record but not an unknown one, which reads as offline while
        // fresh.
        QTest::newRow("unknown with tasks")
            << Presence::unknown << 2 << 0 << 10 << Presence::offline << Kind::unavailable << 0;
        // Past 60 seconds the age decides: the same unknown record becomes stale.
        QTest::newRow("unknown, old") << Presence::unknown << 2 << 0 << 100 << Presence::stale << Kind::recentHeartbeat
                                      << 0;
        // Published as stale, yet only 10 seconds old and with nothing running: that fits neither
        // online nor stale, so it is unavailable.
        QTest::newRow("stale, fresh, nothing")
            << Presence::stale << 0 << 0 << 10 << Presence::offline << Kind::unavailable << 0;
    }

    void describeRecord()
    {
        QFETCH(Presence, published);
        QFETCH(int, running);
        QFETCH(int, inbox);
        QFETCH(int, age);
        QFETCH(Presence, presence);
        QFETCH(Kind, kind);
        QFETCH(int, count);

        // The records were fetched long ago: they age by the fetch time, never by the clock.
        const DateTime fetchedAt = fixedNow().addDays(-3);
        // Measured against now, these records would be about 259200 seconds old and expired in
        // each row; measured against the fetch, they have the age in the table.
        const auto r = record(published, fetchedAt.addSeconds(-age), running, inbox);
        const auto d = NimboWorkerPresenceRecord::describeRecord(r, fetchedAt, fixedNow());
        QCOMPARE(d.presence, presence);
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.count, count);
        if (kind == Kind::unavailable) {
            // The whole value must match, so nothing of the record, such as its heartbeat, may
            // remain in an unavailable status.
            QCOMPARE(d, NimboWorkerStatusDescription::unavailable());
        } else {
            QCOMPARE(d.lastHeartbeatAt, std::optional(r.heartbeatAt.toLocal()));
            // Checked on its own, so that a missing conversion shows even where equality looks at
            // the instant alone.
            QVERIFY(!d.lastHeartbeatAt->isUtc());
            // The reference travels with the description, so isOnline() can later measure from the
            // same moment.
            QCOMPARE(d.referenceTime, std::optional(fetchedAt));
        }
    }

    void describeRecordWithoutReferenceUsesNow()
    {
        const auto r = record(Presence::onlineIdle, fixedNow().addSeconds(-30));
        auto d = NimboWorkerPresenceRecord::describeRecord(r, std::nullopt, fixedNow());
        QCOMPARE(d.kind, Kind::idle);
        QVERIFY(!d.referenceTime);
        // The record itself is unchanged; moving now by 300 seconds makes its age 330, past the
        // limit for expiry.
        d = NimboWorkerPresenceRecord::describeRecord(r, std::nullopt, fixedNow().addSeconds(300));
        QCOMPARE(d.kind, Kind::heartbeatExpired);
    }

    void describeForWorker_data()
    {
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<bool>("admitUnassigned");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("newest own record") << "a" << false << Kind::running << 1;
        // An unassigned record is newer, at 5 seconds against 10, but it is not considered while
        // "a" has records of its own.
        QTest::newRow("own records win over unassigned") << "a" << true << Kind::running << 1;
        // With no match the result is noHeartbeat, not unavailable.
        QTest::newRow("nothing for b") << "b" << false << Kind::noHeartbeat << 0;
        // The record without an id is 5 seconds old and idle. Taking the blank-id one, 20 seconds
        // old, would give inboxWaiting with 2.
        QTest::newRow("unassigned admitted, newest") << "b" << true << Kind::idle << 0;
        // The leading space is not trimmed, so this id does not find the records of "a".
        QTest::newRow("ids match exactly") << " a" << false << Kind::noHeartbeat << 0;
    }

    void describeForWorker()
    {
        QFETCH(QString, workerId);
        QFETCH(bool, admitUnassigned);
        QFETCH(Kind, kind);
        QFETCH(int, count);
        const DateTime t = fixedNow();
        // The older record of "a" comes first on purpose of order: picking the first match instead
        // of the newest would give idle and fail.
        const QList<NimboWorkerPresenceRecord> records{
            record(Presence::onlineIdle, t.addSeconds(-100), 0, 0, QStringLiteral("a")),
            record(Presence::onlineRunning, t.addSeconds(-10), 1, 0, QStringLiteral("a")),
            record(Presence::onlineIdle, t.addSeconds(-20), 0, 2, QStringLiteral("  ")),
            record(Presence::onlineIdle, t.addSeconds(-5)),
        };
        const auto d = NimboWorkerPresenceRecord::describeForWorker(
            records,
            {.workerId = workerId, .admitRecordsWithoutWorkerId = admitUnassigned, .referenceTime = t, .now = t});
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.count, count);
    }

    // Heartbeat age in seconds before the reference time (or before now when there is none).
    void isOnline_data()
    {
        QTest::addColumn<Presence>("presence");
        QTest::addColumn<bool>("hasHeartbeat");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("hasReference");
        QTest::addColumn<bool>("online");
        QTest::newRow("idle, 60 s") << Presence::onlineIdle << true << 60 << true << true;
        QTest::newRow("idle, 61 s") << Presence::onlineIdle << true << 61 << true << false;
        // With no heartbeat there is no age to check, so the presence alone decides.
        QTest::newRow("running, no heartbeat known") << Presence::onlineRunning << false << 0 << false << true;
        // The heartbeat can take an online presence away but cannot grant one: age 0 does not help
        // a stale Worker.
        QTest::newRow("stale, fresh") << Presence::stale << true << 0 << true << false;
        QTest::newRow("offline") << Presence::offline << false << 0 << false << false;
        // Without a reference the age counts from the now passed in, under the same 60-second
        // limit.
        QTest::newRow("no reference, 61 s before now") << Presence::onlineIdle << true << 61 << false << false;
        QTest::newRow("no reference, 30 s before now") << Presence::onlineRunning << true << 30 << false << true;
    }

    void isOnline()
    {
        QFETCH(Presence, presence);
        QFETCH(bool, hasHeartbeat);
        QFETCH(int, age);
        QFETCH(bool, hasReference);
        QFETCH(bool, online);
        // The reference lies a day back, so a wrong choice between it and now shows.
        const DateTime reference = fixedNow().addDays(-1);
        // In the first row the heartbeat is 60 seconds before the reference but a day and 60
        // seconds before now; measuring from now would turn it offline.
        const DateTime base = hasReference ? reference : fixedNow();
        NimboWorkerStatusDescription d;
        d.presence = presence;
        // The kind is idle in all rows, even the offline one, so only the presence and the times
        // set them apart.
        d.kind = Kind::idle;
        if (hasHeartbeat)
            d.lastHeartbeatAt = base.addSeconds(-age);
        if (hasReference)
            d.referenceTime = reference;
        QCOMPARE(d.isOnline(fixedNow()), online);
    }

    void presenceJsonKeepsKeyOrder()
    {
        auto r = record(Presence::onlineRunning, DateTime::utc(2026, 3, 14, 1, 29, 50), 1, 2, QStringLiteral("w1"));
        r.deviceName = QStringLiteral("Mac");
        r.platform = QStringLiteral("macos");
        r.agentProvider = QStringLiteral("codex");
        // Compared as text because the order of keys is part of what is checked, and comparing
        // parsed objects might not reveal it.
        const QString text = json::toCompactText(r.toJson());
        // The time is written in UTC with milliseconds, and the unset workerName appears as null
        // rather than being left out.
        QCOMPARE(text, QStringLiteral(R"({"deviceId":"mac-1","deviceName":"Mac","platform":"macos",)"
                                      R"("heartbeatAt":"2026-03-14T01:29:50.000Z","presence":"onlineRunning",)"
                                      R"("agentProvider":"codex","runningTaskCount":1,"inboxTaskCount":2,)"
                                      R"("workerId":"w1","workerName":null})"));
        // The way back must give an equal record, so the null name has to read as unset again.
        QCOMPARE(NimboWorkerPresenceRecord::fromJson(json::parse(text)), r);
    }

    void presenceReadsLeniently()
    {
        // Device name, platform and the worker fields are missing here, the presence is not a
        // known name, and one count is null. None of this may throw.
        const auto r = NimboWorkerPresenceRecord::fromJson(json::parse(QStringLiteral(
            R"({"deviceId":"d","heartbeatAt":"2026-03-14T01:00:00Z","presence":"ONLINE","agentProvider":"Codex",)"
            R"("runningTaskCount":2.0,"inboxTaskCount":null})")));
        QCOMPARE(r.deviceName, QStringLiteral("桌面执行端"));
        QCOMPARE(r.platform, QStringLiteral("unknown"));
        // An unrecognised presence falls back to offline, so a bad value cannot make a Worker look
        // online.
        QCOMPARE(r.presence, Presence::offline);
        // The provider stays free text with its capital letter; it is not matched against an enum
        // here.
        QCOMPARE(r.agentProvider, std::optional<QString>(QStringLiteral("Codex")));
        // A whole number written as 2.0 is accepted as a count, and a null count reads as 0.
        QCOMPARE(r.runningTaskCount, 2);
        QCOMPARE(r.inboxTaskCount, 0);
        QVERIFY(!r.workerId && !r.workerName);
    }

    void presenceFailures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("no device") << R"({"heartbeatAt":"2026-03-14T01:00:00Z"})";
        // For the device id a null is as bad as a missing key, unlike for the counts, where null
        // is allowed.
        QTest::newRow("null device") << R"({"deviceId":null,"heartbeatAt":"2026-03-14T01:00:00Z"})";
        QTest::newRow("no heartbeat") << R"({"deviceId":"d"})";
        QTest::newRow("bad heartbeat") << R"({"deviceId":"d","heartbeatAt":"soon"})";
        // This input has no presence either, but the readable records in the next test lack it
        // too, so it is the text count that must fail.
        QTest::newRow("count as text")
            << R"({"deviceId":"d","heartbeatAt":"2026-03-14T01:00:00Z","inboxTaskCount":"2"})";
    }

    void presenceFailures()
    {
        QFETCH(QString, input);
        QVERIFY_THROWS_EXCEPTION(FormatError, NimboWorkerPresenceRecord::fromJson(json::parse(input)));
    }

    // One device publishing a broken record must not hide every other device's Workers.
    void readAllSkipsUnreadableRecords()
    {
        // Two of the four payloads are broken in different ways, one by its time and one by not
        // being an object. They stand between good ones, so stopping at the first failure would
        // lose "c".
        const QList<Json> payloads{
            json::parse(QStringLiteral(R"({"deviceId":"a","heartbeatAt":"2026-03-14T01:00:00Z"})")),
            json::parse(QStringLiteral(R"({"deviceId":"b","heartbeatAt":"yesterday"})")),
            Json(42),
            json::parse(QStringLiteral(R"({"deviceId":"c","heartbeatAt":"2026-03-14T01:00:00Z"})")),
        };
        // Each call absorbs one matching message, so two are needed, and both must come before
        // readAll. An announced warning that never arrives fails the test, which ties one warning
        // to each skipped record.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Skipped a Worker presence record")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Skipped a Worker presence record")));
        const auto records = NimboWorkerPresenceRecord::readAll(payloads);
        // The remaining records keep the order of the payloads.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].deviceId, QStringLiteral("a"));
        QCOMPARE(records[1].deviceId, QStringLiteral("c"));
    }
};

VELLORA_TEST_MAIN_CORE(NimboWorkerStatusTest)
#include "nimbo_worker_status_test.moc"
