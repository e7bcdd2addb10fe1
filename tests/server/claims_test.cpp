/*
 * Checks that a queued task is granted to one device only, even when claims race through two
 * server processes on one PostgreSQL database. Tasks are stored as ordinary sync records whose
 * payload carries the queue state, and are then claimed by task, device and execution id. The
 * first test sends competing claims at once and repeats them afterwards to show that the winner
 * keeps its grant. The second walks one server through refusals, a grant and a renewed queue time;
 * its order matters, since a grant changes what later claims get.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>

using namespace vellora::test;

namespace {

const QString kRecords = QStringLiteral("/api/collections/sync_records/records");
const QString kClaim = QStringLiteral("/api/vellora/claim-nimbo");

// A payload that meets the conditions for a claim; the tests spoil one field at a time to get a
// refusal. The queue time is fixed by default, and passing another one starts a new round.
QJsonObject queuedTask(const QString &id, const QString &queuedAt = QStringLiteral("2025-03-07T09:05:01.042Z"))
{
    return {{"id", id},
            {"title", "run the report"},
            {"isNimboTask", true},
            {"nimboExecutionStatus", "queued"},
            {"nimboPaused", false},
            {"nimboQueuedAt", queuedAt},
            {"deletedAt", QJsonValue::Null}};
}

QByteArray claimBody(const QString &taskId, const QString &deviceId, const QString &executionId)
{
    return QJsonDocument(
               QJsonObject{
                   {"taskId", taskId}, {"executionId", executionId}, {"deviceId", deviceId}, {"workerId", "w1"}})
        .toJson(QJsonDocument::Compact);
}

// The texts by which the application recognises a lost claim.
bool isLostClaim(const HttpReply &reply)
{
    const QString message = reply.message();
    // One marker is enough. A refusal with some other text does not count as a lost claim, so the
    // tests check the wording and not just the status.
    for (const QString &marker :
         {QStringLiteral("NOT_CLAIMABLE"), QStringLiteral("不可领取"), QStringLiteral("尚未确认"),
          QStringLiteral("已被领取"), QStringLiteral("其它 Worker")}) {
        if (message.contains(marker))
            return true;
    }
    return false;
}

} // namespace

class ServerClaimsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneGrantPerTask_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("twoProcesses");
        // An empty database name selects SQLite; the row with two processes needs PostgreSQL,
        // which both can share.
        QTest::newRow("sqlite") << QString() << false;
        QTest::newRow("postgres") << QStringLiteral("postgres") << false;
        QTest::newRow("postgres, two server processes") << QStringLiteral("postgres") << true;
    }

    void oneGrantPerTask()
    {
        QFETCH(QString, database);
        QFETCH(bool, twoProcesses);
        if (!database.isEmpty() && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");
        const QString url = database.isEmpty() ? QString() : postgresUrl();
        // Processes that share a database share the token secret.
        const QJsonObject settings{{"jwtSecret", "claim-test-secret-0123456789abcdef0123456789"}};
        ServerProcess first(settings, url);
        QString error;
        QVERIFY2(first.start(&error), qPrintable(error));
        std::unique_ptr<ServerProcess> second;
        if (twoProcesses) {
            second = std::make_unique<ServerProcess>(settings, url);
            QVERIFY2(second->start(&error), qPrintable(error));
        }
        Api deviceA(first.baseUrl());
        // With one process both devices talk to the same server; the pointer stays null in those
        // rows and is tested again at the end.
        Api deviceB(second ? second->baseUrl() : first.baseUrl());
        // Created through the first server only. The second accepts its token because database and
        // secret are shared.
        const Account account = createAccount(deviceA, first.dataDir());

        constexpr int kTasks = 25;
        // All tasks are in place before the first claim, so the race is between claims and not
        // between a claim and a write.
        for (int i = 0; i < kTasks; ++i) {
            const QString id = QStringLiteral("task-%1").arg(i);
            QCOMPARE(deviceA.post(kRecords, todoRecord(id, queuedTask(id)), account.token).status, 200);
        }
        QList<HttpCall> fromA;
        QList<HttpCall> fromB;
        for (int i = 0; i < kTasks; ++i) {
            const QString id = QStringLiteral("task-%1").arg(i);
            fromA.append(
                {"POST", kClaim, claimBody(id, QStringLiteral("device-a"), QStringLiteral("exec_1")), account.token});
            fromB.append(
                {"POST", kClaim, claimBody(id, QStringLiteral("device-b"), QStringLiteral("exec_2")), account.token});
        }
        // Both devices ask for every task at once, each through its own server when there are two.
        QList<std::pair<Api *, HttpCall>> racing;
        // The pairs are interleaved so that a reply can be found by index: for task 3, device A's
        // is number 6 and device B's number 7.
        for (int i = 0; i < kTasks; ++i) {
            racing.append({&deviceA, fromA[i]});
            racing.append({&deviceB, fromB[i]});
        }
        const QList<HttpReply> replies = sendConcurrently(racing);

        for (int i = 0; i < kTasks; ++i) {
            const HttpReply &a = replies[2 * i];
            const HttpReply &b = replies[2 * i + 1];
            // Exactly one 200: the comparison fails both for a double grant and for a task that
            // nobody got.
            QVERIFY2((a.status == 200) != (b.status == 200), qPrintable(QString::fromUtf8(a.body + " / " + b.body)));
            const HttpReply &won = a.status == 200 ? a : b;
            const HttpReply &lost = a.status == 200 ? b : a;
            QVERIFY2(isLostClaim(lost), lost.body.constData());
            QCOMPARE(won.object.value(QStringLiteral("taskId")).toString(), QStringLiteral("task-%1").arg(i));
            QVERIFY(won.object.value(QStringLiteral("status")).isString());
            QVERIFY(won.object.value(QStringLiteral("executionId")).isString());

            // The winner asking again (a retry after a time-out) is granted again; the loser is not.
            Api &winnerApi = a.status == 200 ? deviceA : deviceB;
            const QString winner = a.status == 200 ? QStringLiteral("device-a") : QStringLiteral("device-b");
            const QString loser = a.status == 200 ? QStringLiteral("device-b") : QStringLiteral("device-a");
            // The answer has to name exec_3, so a repeated grant takes over the latest execution
            // id instead of echoing that of the first one.
            const HttpReply repeat = winnerApi.send(
                {"POST", kClaim, claimBody(QStringLiteral("task-%1").arg(i), winner, QStringLiteral("exec_3")),
                 account.token});
            QCOMPARE(repeat.status, 200);
            QCOMPARE(repeat.object.value(QStringLiteral("executionId")).toString(), QStringLiteral("exec_3"));
            // Sent through the first server whoever lost. When device B lost in the row with two
            // processes, the refusal therefore comes from a server that had not seen its first
            // claim.
            const HttpReply again = deviceA.send(
                {"POST", kClaim, claimBody(QStringLiteral("task-%1").arg(i), loser, QStringLiteral("exec_4")),
                 account.token});
            QCOMPARE(again.status, 409);
        }
        QCOMPARE(first.stop(), 0);
        if (second)
            QCOMPARE(second->stop(), 0);
    }

    void onlyQueuedUnpausedOwnTasks()
    {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account owner = createAccount(api, server.dataDir());
        const Account stranger = createAccount(api, server.dataDir());

        // Each of these differs from a claimable task in one field, so a grant would point to the
        // condition that was not checked.
        QJsonObject paused = queuedTask(QStringLiteral("paused"));
        paused[QStringLiteral("nimboPaused")] = true;
        QJsonObject running = queuedTask(QStringLiteral("running"));
        running[QStringLiteral("nimboExecutionStatus")] = QStringLiteral("running");
        QJsonObject plain = queuedTask(QStringLiteral("plain"));
        plain[QStringLiteral("isNimboTask")] = false;
        // Only the record's own deleted_at is set here; deletedAt inside the payload stays null,
        // so the record's mark alone must stop the claim.
        QJsonObject tombstone = todoRecord(QStringLiteral("deleted"), queuedTask(QStringLiteral("deleted")));
        tombstone[QStringLiteral("deleted_at")] = QStringLiteral("2025-03-08 10:00:00.000Z");
        QCOMPARE(api.post(kRecords, todoRecord(QStringLiteral("paused"), paused), owner.token).status, 200);
        QCOMPARE(api.post(kRecords, todoRecord(QStringLiteral("running"), running), owner.token).status, 200);
        QCOMPARE(api.post(kRecords, todoRecord(QStringLiteral("plain"), plain), owner.token).status, 200);
        QCOMPARE(api.post(kRecords, tombstone, owner.token).status, 200);
        const HttpReply queued =
            api.post(kRecords, todoRecord(QStringLiteral("queued"), queuedTask(QStringLiteral("queued"))), owner.token);
        QCOMPARE(queued.status, 200);

        // "missing" was never stored and gets the same 409 as the others, so the status does not
        // tell whether a task exists.
        for (const QString &id : {QStringLiteral("paused"), QStringLiteral("running"), QStringLiteral("plain"),
                                  QStringLiteral("deleted"), QStringLiteral("missing")}) {
            const HttpReply reply =
                api.send({"POST", kClaim, claimBody(id, QStringLiteral("d1"), QStringLiteral("exec_1")), owner.token});
            QCOMPARE(reply.status, 409);
            QVERIFY2(isLostClaim(reply), reply.body.constData());
        }
        // Another user's token sees no such task.
        QCOMPARE(api.send({"POST", kClaim,
                           claimBody(QStringLiteral("queued"), QStringLiteral("d9"), QStringLiteral("exec_1")),
                           stranger.token})
                     .status,
                 409);
        // Neither a missing token nor an incomplete body may use up the task: the valid claim of
        // d1 below still has to win.
        QCOMPARE(api.send({"POST", kClaim,
                           claimBody(QStringLiteral("queued"), QStringLiteral("d1"), QStringLiteral("exec_1"))})
                     .status,
                 401);
        QCOMPARE(api.post(kClaim, {{"taskId", "queued"}}, owner.token).status, 400);

        QCOMPARE(
            api.send({"POST", kClaim,
                      claimBody(QStringLiteral("queued"), QStringLiteral("d1"), QStringLiteral("exec_1")), owner.token})
                .status,
            200);
        QCOMPARE(
            api.send({"POST", kClaim,
                      claimBody(QStringLiteral("queued"), QStringLiteral("d2"), QStringLiteral("exec_2")), owner.token})
                .status,
            409);
        // Queued again later (a new queue time): a new round that any device may win.
        const QString recordPath = kRecords + QLatin1Char('/') + queued.object.value(QStringLiteral("id")).toString();
        // This payload differs from the one first posted in nimboQueuedAt alone, moved two days
        // on, which is what opens the new round.
        QCOMPARE(
            api.patch(recordPath,
                      {{"payload", queuedTask(QStringLiteral("queued"), QStringLiteral("2025-03-09T10:00:00.000Z"))}},
                      owner.token)
                .status,
            200);
        // d2 lost the first round and takes this one; the earlier grant gives d1 no claim on it,
        // so d1 is refused next.
        QCOMPARE(
            api.send({"POST", kClaim,
                      claimBody(QStringLiteral("queued"), QStringLiteral("d2"), QStringLiteral("exec_3")), owner.token})
                .status,
            200);
        QCOMPARE(
            api.send({"POST", kClaim,
                      claimBody(QStringLiteral("queued"), QStringLiteral("d1"), QStringLiteral("exec_4")), owner.token})
                .status,
            409);
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerClaimsTest)
#include "claims_test.moc"
