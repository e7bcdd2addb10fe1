// The task claim across devices: the claim gateways against the real server (and the CloudBase
// flavour against its loopback fake), two computers claiming the same task, and a grant whose
// answer comes too late.
#include "app/nimbo_claim_rig.h"
#include "loopback_http_fake.h"
#include "sync_fixture.h"

#include "support/fake_clock.h"
#include "support/fake_timers.h"
#include "support/test_main.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QPromise>

using namespace vellora;
using namespace vellora::test;

namespace {

const QString kRecords = QStringLiteral("/api/collections/sync_records/records");

// Converts by way of JSON text; a value that is not an object comes out as an empty object.
QJsonObject qjson(const Json &value)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(value.dump())).object();
}

// The queued to-do as another device synced it.
void uploadQueued(SyncServer &server, const Todo &todo)
{
    // The record must be on the server before a gateway claims it: a claim for an id without a
    // record is refused.
    QCOMPARE(server.api->post(kRecords, todoRecord(todo.id, qjson(todo.toSyncPayload())), server.account.token).status,
             200);
}

// Runs the claim to its end and turns the outcome into text: the exception's message, or
// "(granted)" when nothing was thrown. The granted result itself is dropped, so tests that need
// its fields await the claim directly.
QString errorOf(QCoro::Task<NimboClaimResult> claiming)
{
    try {
        await(std::move(claiming));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(granted)");
}

// Passes a claim on to the real gateway; the answer of the first one is held back (granted on the
// server, but arriving late) until the test releases it.
class LateFirstAnswer final : public NimboClaimGateway
{
public:
    explicit LateFirstAnswer(std::shared_ptr<NimboClaimGateway> inner)
        : m_inner(std::move(inner))
    {
        // Started but not finished, so waiting on its future suspends the first claim until the
        // test calls release.finish().
        release.start();
    }
    QCoro::Task<NimboClaimResult> claim(QString deviceId, QString executionId, QString taskId,
                                        QString workerId) override
    {
        // Counted before the first suspension: call one sees 0 and is held, while call two sees 1
        // and passes straight through even if call one is still waiting.
        const bool first = calls++ == 0;
        QCoro::Task<NimboClaimResult> claiming = m_inner->claim(deviceId, executionId, taskId, workerId);
        NimboClaimResult result = co_await std::move(claiming);
        if (first) {
            // Set once the inner gateway has answered and before the wait, so a test can tell that
            // the server has granted the claim. A refusal throws on the line above and leaves it
            // false.
            granted = true;
            co_await release.future();
        }
        co_return result;
    }
    QPromise<void> release;
    int calls = 0;
    bool granted = false;

private:
    std::shared_ptr<NimboClaimGateway> m_inner;
};

// Builds a client that talks to the fake's address and already has a session. The last session
// value is a time in Unix seconds, two hours past the clock: at 1,000,000 ms it is 1000 + 7200 =
// 8200.
std::shared_ptr<CloudBaseClient> cloudBaseClientOf(const LoopbackHttpFake &fake, const Clock &clock)
{
    auto client = std::make_shared<CloudBaseClient>(
        CloudBaseEnvironment{QStringLiteral("env-1"), QStringLiteral("ap-shanghai"), {}}, fake.baseUrl(), clock);
    client->setSession(CloudBaseSession{QStringLiteral("access"), QStringLiteral("refresh"),
                                        clock.now().millisecondsSinceEpoch() / 1000 + 7200});
    return client;
}

} // namespace

// The gateway tests check one claim at a time, request and answer; the last two run whole claim
// passes on ClaimDevice and look at the task files and to-dos they leave. The clock and timers are
// shared by all the test functions.
class NimboClaimTest : public QObject
{
    Q_OBJECT

    // The server stamps its records with the wall clock; the claim pass times out on fake timers.
    FakeClock clock{SystemClock::instance().now()};
    // Takes the clock, so it has to stay declared after it: members are initialised in declaration
    // order.
    FakeTimers timers{clock};

private Q_SLOTS:
    void pocketBaseGateway()
    {
        SyncServer server;
        QVERIFY(server.start());
        uploadQueued(server, queuedTodo(QStringLiteral("t1"), clock.now()));

        // This client has no account. Its failed claim must leave the task free, or the first
        // grant to d1 below would not come.
        PocketBaseNimboClaimGateway signedOut(readyClient(std::make_shared<PocketBaseClient>(server.baseUrl())));
        QCOMPARE(errorOf(signedOut.claim(QStringLiteral("d1"), QStringLiteral("exec_1"), QStringLiteral("t1"), {})),
                 QStringLiteral("UNAUTHENTICATED: 必须登录后才能领取任务。"));

        PocketBaseNimboClaimGateway gateway(readyClient(signedInClient(server.baseUrl(), server.account)));
        // The worker id is padded on purpose; the body checks at the end show that it is trimmed
        // before it is sent.
        const NimboClaimResult won = await(gateway.claim(QStringLiteral("d1"), QStringLiteral("exec_1"),
                                                         QStringLiteral("t1"), QStringLiteral(" w1 ")));
        QCOMPARE(won.taskId, QStringLiteral("t1"));
        QCOMPARE(won.executionId, QStringLiteral("exec_1"));
        QCOMPARE(won.status, QStringLiteral("claimed"));
        // A retry of the same device is granted again; another device has lost.
        QCOMPARE(
            await(gateway.claim(QStringLiteral("d1"), QStringLiteral("exec_2"), QStringLiteral("t1"), {})).executionId,
            QStringLiteral("exec_2"));
        // The task belongs to d1 by now. Only the code at the start of the message is fixed here,
        // and isLostNimboClaim must recognise the whole text.
        const QString lost =
            errorOf(gateway.claim(QStringLiteral("d2"), QStringLiteral("exec_3"), QStringLiteral("t1"), {}));
        QVERIFY2(lost.startsWith(QStringLiteral("NOT_CLAIMABLE: ")), qPrintable(lost));
        QVERIFY(isLostNimboClaim(lost));
        // No record was uploaded under this id; that too has to count as a lost claim, not as some
        // other failure.
        const QString missing =
            errorOf(gateway.claim(QStringLiteral("d1"), QStringLiteral("exec_4"), QStringLiteral("nope"), {}));
        QVERIFY2(isLostNimboClaim(missing), qPrintable(missing));

        // A worker id of blanks is left out of the body altogether rather than sent as an empty
        // text; " w " goes out as "w".
        QVERIFY(PocketBaseNimboClaimGateway::body(QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("t"),
                                                  QStringLiteral("  "))
                == (Json{{"taskId", "t"}, {"executionId", "e"}, {"deviceId", "d"}}));
        QVERIFY(PocketBaseNimboClaimGateway::body(QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("t"),
                                                  QStringLiteral(" w "))
                == (Json{{"taskId", "t"}, {"executionId", "e"}, {"deviceId", "d"}, {"workerId", "w"}}));
    }

    // Claim answers are untrusted: anything but an object with the three texts fails the claim; a
    // refusal's "message" is the error, else the client's own text.
    void pocketBaseAnswers_data()
    {
        // The last column is "(granted)", a complete refusal message, or just a fragment the error
        // must contain, such as the name of the bad field.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // The extra "payload" member must not disturb a grant.
        QTest::newRow("granted") << 200
                                 << QByteArray(
                                        R"({"taskId":"t1","executionId":"exec_1","status":"claimed","payload":[1]})")
                                 << "(granted)";
        QTest::newRow("status missing") << 200 << QByteArray(R"({"taskId":"t1","executionId":"exec_1"})") << "status";
        QTest::newRow("task id a number")
            << 200 << QByteArray(R"({"taskId":1,"executionId":"exec_1","status":"x"})") << "taskId";
        QTest::newRow("not an object") << 200 << QByteArray(R"(["t1"])") << "claim answer";
        QTest::newRow("refusal message") << 409 << QByteArray(R"({"message":"NOT_CLAIMABLE: 任务已被领取。"})")
                                         << "NOT_CLAIMABLE: 任务已被领取。";
        QTest::newRow("refusal without message") << 502 << QByteArray("{}") << "502";
    }
    void pocketBaseAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The handler holds references to status and body, which are declared earlier and so
        // outlive the fake.
        LoopbackHttpFake fake([&](const FakeRequest &) { return FakeResponse{status, body}; });
        auto client = std::make_shared<PocketBaseClient>(fake.baseUrl());
        // The token is stored by hand instead of signing in, so the claim is the only request the
        // fake sees and the count of 1 below holds.
        client->authStore().save(QStringLiteral("token-1"), Json{{"id", "u1"}});
        PocketBaseNimboClaimGateway gateway(readyClient(client));
        const QString outcome =
            errorOf(gateway.claim(QStringLiteral("d1"), QStringLiteral("exec_1"), QStringLiteral("t1"), {}));
        // Grants and NOT_CLAIMABLE refusals must match to the letter; the other rows name only a
        // part of the message.
        if (error == u"(granted)" || error.startsWith(u"NOT_CLAIMABLE"))
            QCOMPARE(outcome, error);
        else
            QVERIFY2(outcome.contains(error), qPrintable(outcome));
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests()[0].target, QByteArray("/api/vellora/claim-nimbo"));
        // The token is sent bare, without a scheme word in front of it.
        QCOMPARE(fake.requests()[0].header("Authorization"), QByteArray("token-1"));
        QVERIFY(json::parse(QByteArrayView(fake.requests()[0].body))
                == (Json{{"taskId", "t1"}, {"executionId", "exec_1"}, {"deviceId", "d1"}}));
    }

    // Here a refusal can come with status 200 and is told by its "code". The expected outcome is
    // either the three granted texts joined by slashes or the error as "code: message", with
    // fallback texts where the answer has no message.
    void cloudBaseGateway_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("granted") << 200 << QByteArray(R"({"taskId":"t1","executionId":"exec_1","status":"claimed"})")
                                 << "t1/exec_1/claimed";
        // A "code" that is present but null must be read like a missing one, or this grant would
        // be taken for a refusal.
        QTest::newRow("null code is no refusal")
            << 200 << QByteArray(R"({"code":null,"taskId":"t1","executionId":"exec_1","status":"claimed"})")
            << "t1/exec_1/claimed";
        QTest::newRow("refused with message")
            << 200 << QByteArray(R"({"code":"NOT_CLAIMABLE","message":"已被领取"})") << "NOT_CLAIMABLE: 已被领取";
        QTest::newRow("refused without message")
            << 200 << QByteArray(R"({"code":"NOT_CLAIMABLE"})") << "NOT_CLAIMABLE: 任务不可领取。";
        QTest::newRow("failed call") << 500 << QByteArray(R"({"code":"FUNCTION_ERROR","message":"boom"})")
                                     << "FUNCTION_ERROR: boom";
        // With an empty body there is neither code nor message to show, so a general text stands
        // alone.
        QTest::newRow("failed call without anything") << 500 << QByteArray() << "领取任务失败。";
        QTest::newRow("answer without status")
            << 200 << QByteArray(R"({"taskId":"t1","executionId":"exec_1"})") << "status";
    }
    void cloudBaseGateway()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        LoopbackHttpFake fake([&](const FakeRequest &) { return FakeResponse{status, body}; });
        // The gateway takes a future of its client; this one is already finished, so the claim can
        // go ahead at once.
        CloudBaseNimboClaimGateway gateway(QtFuture::makeReadyFuture(cloudBaseClientOf(fake, clock)));
        QString got;
        try {
            const NimboClaimResult result = await(gateway.claim(QStringLiteral("d1"), QStringLiteral("exec_1"),
                                                                QStringLiteral("t1"), QStringLiteral("w1")));
            got = result.taskId + u'/' + result.executionId + u'/' + result.status;
        } catch (const std::exception &error) {
            got = QString::fromUtf8(error.what());
        }
        // Only the row whose outcome is "status" may match by fragment; all the others must be
        // equal.
        QVERIFY2(got == outcome || (outcome == u"status" && got.contains(outcome)), qPrintable(got));
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests()[0].target, QByteArray("/v1/functions/claim_nimbo_task?webfn=true"));
        QVERIFY(json::parse(QByteArrayView(fake.requests()[0].body))
                == (Json{{"taskId", "t1"}, {"executionId", "exec_1"}, {"deviceId", "d1"}, {"workerId", "w1"}}));
    }

    // Two computers with a Worker each find the same queued task after a sync and claim it at the
    // same moment: the server grants it to one, and exactly one task file is written.
    void twoDevicesOneTaskFile()
    {
        SyncServer server;
        QVERIFY(server.start());
        // Several tasks let the wins fall on both sides; the test accepts any split, such as 3 and
        // 2, since either device may be first for a given task.
        const QStringList ids{"t1", "t2", "t3", "t4", "t5"};
        QList<Todo> queued;
        for (const QString &id : ids) {
            queued.append(queuedTodo(id, clock.now()));
            uploadQueued(server, queued.last());
        }
        ClaimDevice a(clock, timers, QStringLiteral("device_a"));
        ClaimDevice b(clock, timers, QStringLiteral("device_b"));
        for (ClaimDevice *device : {&a, &b}) {
            // Both devices sign in to the same account and differ only in their device and Worker
            // ids, so the server alone decides between them.
            device->gateway = std::make_shared<PocketBaseNimboClaimGateway>(
                readyClient(signedInClient(server.baseUrl(), server.account)));
            // Gives both devices the same queued to-dos, as if each had just synced.
            device->todos.restore(queued);
        }
        a.addLocalWorker(QStringLiteral("wa"));
        b.addLocalWorker(QStringLiteral("wb"));

        NimboLog log;
        // Both passes are started before either is waited for; the event loop inside QTRY_VERIFY
        // then runs them side by side.
        const auto passA = startPass(*a.claim);
        const auto passB = startPass(*b.claim);
        QTRY_VERIFY(*passA && *passB);

        for (const QString &id : ids) {
            const QString file = QStringLiteral(".nimbo/inbox/") + id + QStringLiteral(".task");
            const bool inA = a.taskFiles(QStringLiteral("wa")).contains(file);
            const bool inB = b.taskFiles(QStringLiteral("wb")).contains(file);
            // Fails when both devices wrote the file and also when neither did.
            QVERIFY2(inA != inB, qPrintable(id));
            const ClaimDevice &winner = inA ? a : b;
            const ClaimDevice &loser = inA ? b : a;
            QVERIFY(winner.todos.todoById(id)->nimboExecutionSummary->contains(QStringLiteral("领取")));
            // Losing must leave the local to-do exactly as it was queued, with no trace of the
            // attempt.
            QCOMPARE(*loser.todos.todoById(id), queued[ids.indexOf(id)]);
        }
        // The loop looks only for the expected names; the total also rules out additional files,
        // as 3 + 2 must make 5.
        QCOMPARE(a.taskFiles(QStringLiteral("wa")).size() + b.taskFiles(QStringLiteral("wb")).size(), ids.size());
        // The losers stay silent.
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed")), QStringList());
    }

    // The server grants the first claim but its answer arrives after the time limit: the pass logs
    // the time-out; the retry with a new execution id is granted to the same device and writes the
    // task; the late answer then changes nothing. The other device still loses.
    void lateFirstGrant()
    {
        SyncServer server;
        QVERIFY(server.start());
        const Todo todo = queuedTodo(QStringLiteral("t1"), clock.now());
        uploadQueued(server, todo);
        ClaimDevice a(clock, timers, QStringLiteral("device_a"));
        auto late = std::make_shared<LateFirstAnswer>(std::make_shared<PocketBaseNimboClaimGateway>(
            readyClient(signedInClient(server.baseUrl(), server.account))));
        a.gateway = late;
        a.addLocalWorker(QStringLiteral("wa"));
        a.todos.restore(QList<Todo>{todo});

        NimboLog log;
        const auto first = startPass(*a.claim);
        // The time limit may only run out once the server has granted the claim; advancing earlier
        // could test a claim that never got there.
        QTRY_VERIFY(late->granted);
        timers.advance(NimboTaskClaim::kClaimTimeLimit);
        QTRY_VERIFY(*first);
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), 1);
        QCOMPARE(a.taskFiles(QStringLiteral("wa")).size(), 0);
        // An unchanged to-do is what lets the next pass pick the task up again.
        QCOMPARE(*a.todos.todoById(QStringLiteral("t1")), todo);

        // The second pass uses the same gateway while the first claim is still suspended in it;
        // being call two, it gets its answer without the hold.
        a.pass();
        QCOMPARE(late->calls, 2);
        const QMap<QString, QString> files = a.taskFiles(QStringLiteral("wa"));
        QCOMPARE(files.size(), 1);
        // The file must carry the execution id of the retry, made from the clock as it stands now,
        // not the one from the claim that timed out.
        QCOMPARE(files.first(), NimboTaskClaim::executionIdAt(clock.now()));
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), 1);

        // Resumes the held claim long after its pass gave up. The events are processed twice so
        // that work posted by the first round also runs before the files are compared.
        late->release.finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(a.taskFiles(QStringLiteral("wa")), files);

        ClaimDevice b(clock, timers, QStringLiteral("device_b"));
        b.gateway = std::make_shared<PocketBaseNimboClaimGateway>(
            readyClient(signedInClient(server.baseUrl(), server.account)));
        b.addLocalWorker(QStringLiteral("wb"));
        // This device still has the task as queued, so its pass tries a claim and only the
        // server's refusal keeps it from writing a file.
        b.todos.restore(QList<Todo>{todo});
        b.pass();
        QCOMPARE(b.taskFiles(QStringLiteral("wb")).size(), 0);
        // The count is still the one time-out from the first pass: losing to another device logs
        // no failure.
        QCOMPARE(log.containing(QStringLiteral("Nimbo claim failed: ")).size(), 1);
    }
};

VELLORA_TEST_MAIN(NimboClaimTest)
#include "nimbo_claim_test.moc"
