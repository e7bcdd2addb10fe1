// The CloudBase flavour against a loopback fake of its HTTP service: no CloudBase environment can
// be reached from here.
#include "loopback_http_fake.h"

#include "core/json.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/remote/backend_clients.h"
#include "data/remote/cloudbase_client.h"
#include "data/remote/cloudbase_sync_gateway.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;

namespace {

// Checks how the client judges token expiry, how the gateway turns function answers into errors,
// and which requests a push or pull really sends. The HTTP tests give a LoopbackHttpFake a
// handler, build a signed-in client on it with clientOf, run the gateway or the client's refresh,
// and then inspect the recorded requests and the client's session. The clock stands still at this
// time, so the seconds left passed to clientOf decide whether a refresh comes before the call. The
// expiry and ensureSuccess rules are static functions and are tested without a network. The last
// test covers how BackendClients shares and releases clients.
const DateTime kNow = DateTime::utc(2026, 3, 14, 8);

QByteArray bytesOf(const Json &value)
{
    return QByteArray::fromStdString(value.dump());
}

Json bodyOf(const FakeRequest &request)
{
    return json::parse(QByteArrayView(request.body));
}

// A client of the fake with a session whose token expires `secondsLeft` from now.
std::shared_ptr<CloudBaseClient> clientOf(const LoopbackHttpFake &fake, const Clock &clock, qint64 secondsLeft)
{
    auto client = std::make_shared<CloudBaseClient>(
        CloudBaseEnvironment{QStringLiteral("env-1"), QStringLiteral("ap-shanghai"), {}}, fake.baseUrl(), clock);
    // The expiry is in Unix seconds. The tests pass 3600 for a token that is used as it is and 30
    // for one that is refreshed first.
    client->setSession(CloudBaseSession{QStringLiteral("old-access"), QStringLiteral("refresh-1"),
                                        kNow.millisecondsSinceEpoch() / 1000 + secondsLeft});
    return client;
}

// Gives one line per request, in the order they arrived: method, target and Authorization header.
// Comparing the whole list pins the number and order of calls as well as the token each one
// carried.
QStringList targetsOf(const LoopbackHttpFake &fake)
{
    QStringList targets;
    for (const FakeRequest &request : fake.requests())
        targets.append(
            QString::fromUtf8(request.method + ' ' + request.target + ' ' + request.header("Authorization")));
    return targets;
}

// Ends in the space that targetsOf puts before the Authorization value, so a match means the
// refresh was sent without a bearer token. Dropping the space would break the comparisons.
const QString kToken = QStringLiteral("POST /auth/v1/token ");
// A prefix: the tests append the bearer token they expect the call to carry.
const QString kFunction = QStringLiteral("POST /v1/functions/sync_records?webfn=true ");

// Two hours of life put the new token well outside the refresh window, and "refresh-2" differs
// from the session's first refresh token, so a test can tell that the new one was stored.
FakeResponse refreshed(const QString &access)
{
    return {200,
            bytesOf(Json{{"access_token", json::toStd(access)}, {"refresh_token", "refresh-2"}, {"expires_in", 7200}})};
}

FakeResponse expired()
{
    return {401, bytesOf(Json{{"code", "ACCESS_TOKEN_EXPIRED"}, {"message", "access token expired"}})};
}

// A page with one live record and more to come. Its cursor lies one second after the record's own
// time, so a gateway that took the cursor from the record would be noticed.
FakeResponse pulled()
{
    const Json record{{"entityType", "todo"}, {"recordId", "1"},
                      {"revision", 2},        {"updatedAt", "2026-03-14T08:00:00.000Z"},
                      {"deletedAt", nullptr}, {"payload", {{"title", "t"}}}};
    return {200, bytesOf(Json{
                     {"records", Json::array({record})}, {"cursor", "2026-03-14T08:00:01.000Z"}, {"hasMore", true}})};
}

} // namespace

class CloudBaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows with 59 and 61 seconds left bracket a limit of about a minute; exactly 60 is not
    // pinned. Each expiry is given in seconds or in milliseconds, and the client has to tell which
    // from the number itself.
    void nearExpiry_data()
    {
        QTest::addColumn<qint64>("expiresAt");
        QTest::addColumn<bool>("near");
        const qint64 seconds = kNow.millisecondsSinceEpoch() / 1000;
        QTest::newRow("seconds, an hour left") << seconds + 3600 << false;
        QTest::newRow("seconds, 61 s left") << seconds + 61 << false;
        QTest::newRow("seconds, 59 s left") << seconds + 59 << true;
        QTest::newRow("seconds, past") << seconds - 1 << true;
        QTest::newRow("milliseconds, an hour left") << (seconds + 3600) * 1000 << false;
        QTest::newRow("milliseconds, 59 s left") << (seconds + 59) * 1000 << true;
    }
    void nearExpiry()
    {
        QFETCH(qint64, expiresAt);
        QFETCH(bool, near);
        QCOMPARE(CloudBaseClient::isAccessTokenNearExpiry(CloudBaseSession{{}, {}, expiresAt}, kNow), near);
    }

    // Both forms name 2023-11-14 22:13:20 UTC; without an expiry the token counts as fresh.
    void expiryUnits()
    {
        const DateTime hourBefore = DateTime::utc(2023, 11, 14, 21, 13, 20);
        const DateTime secondBefore = DateTime::utc(2023, 11, 14, 22, 13, 19);
        // The unit matters in both directions. Taken as milliseconds, 1'700'000'000 would be a day
        // in January 1970, and the token would look expired an hour before its end. Taken as
        // seconds, the longer number would lie tens of thousands of years ahead, and the token
        // would still look fresh one second before its end.
        for (const qint64 expiresAt : {qint64(1'700'000'000), qint64(1'700'000'000'000)}) {
            QVERIFY(!CloudBaseClient::isAccessTokenNearExpiry(CloudBaseSession{{}, {}, expiresAt}, hourBefore));
            QVERIFY(CloudBaseClient::isAccessTokenNearExpiry(CloudBaseSession{{}, {}, expiresAt}, secondBefore));
        }
        QVERIFY(!CloudBaseClient::isAccessTokenNearExpiry(CloudBaseSession{}, kNow));
    }

    // An error counts as an expired token by its code, its name, its description or a 401 status.
    // The helper takes these as status, code, name and description, so each line below can vary
    // one of them.
    void expiredTokenErrors()
    {
        const auto expiredAuth = [](int status, const char *code, const char *name, const char *description) {
            return CloudBaseClient::isAccessTokenExpiredError(CloudBaseAuthError(
                status, QString::fromLatin1(code), QString::fromLatin1(name), QString::fromLatin1(description)));
        };
        QVERIFY(expiredAuth(400, "ACCESS_TOKEN_EXPIRED", "", ""));
        QVERIFY(expiredAuth(400, "", "access_token_expired", ""));
        // The name counts only when there is no code: here "invalid_grant" stands, and the name
        // beside it changes nothing.
        QVERIFY(!expiredAuth(400, "invalid_grant", "access_token_expired", ""));
        // The description is searched for the words, whatever their case, even when the code says
        // something else.
        QVERIFY(expiredAuth(400, "invalid_grant", "", "The Access_Token_Expired."));
        // A 401 is enough by itself, while the same code with status 400 and a different
        // description, on the next line, is not.
        QVERIFY(expiredAuth(401, "invalid_grant", "", ""));
        QVERIFY(!expiredAuth(400, "invalid_grant", "", "refresh token revoked"));
        // Exceptions of other types carry no separate code, so their message text decides.
        QVERIFY(CloudBaseClient::isAccessTokenExpiredError(StateError(QStringLiteral("ACCESS_TOKEN_EXPIRED: gone"))));
        // The spelling "expried" is deliberate test input: it must be recognised too, and
        // correcting it here would lose the case.
        QVERIFY(CloudBaseClient::isAccessTokenExpiredError(std::runtime_error("access_token_expried")));
        QVERIFY(!CloudBaseClient::isAccessTokenExpiredError(StateError(QStringLiteral("STORAGE_QUOTA_EXCEEDED"))));
    }

    // An empty "failure" means the response must be accepted. The rows fix how the error text is
    // built: "code: message" when both are present, the message alone without a code, and a
    // general sentence where the message is missing.
    void ensureSuccess_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("failure");
        QTest::newRow("ok") << true << ""
                            << ""
                            << "{\"records\":[]}"
                            << "";
        QTest::newRow("ok, not an object") << true << ""
                                           << ""
                                           << "[1]"
                                           << "";
        // A numeric code such as 0 is no refusal; only a code given as text is.
        QTest::newRow("ok, code not text") << true << ""
                                           << ""
                                           << "{\"code\":0}"
                                           << "";
        // A call that succeeded over HTTP can still carry the function's own refusal in its data,
        // and that must fail just like a failed call.
        QTest::newRow("ok, code in data") << true << ""
                                          << ""
                                          << "{\"code\":\"SYNC_QUOTA_EXCEEDED\",\"message\":\"100\"}"
                                          << "SYNC_QUOTA_EXCEEDED: 100";
        QTest::newRow("ok, code without message") << true << ""
                                                  << ""
                                                  << "{\"code\":\"X\"}"
                                                  << "X: CloudBase 同步请求失败。";
        QTest::newRow("failed") << false << "FUNCTIONS_EXECUTE_FAIL"
                                << "boom"
                                << "null"
                                << "FUNCTIONS_EXECUTE_FAIL: boom";
        QTest::newRow("failed, no code") << false << ""
                                         << "boom"
                                         << "null"
                                         << "boom";
        QTest::newRow("failed, nothing") << false << ""
                                         << ""
                                         << "null"
                                         << "CloudBase 同步请求失败。";
    }
    void ensureSuccess()
    {
        QFETCH(bool, ok);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, data);
        QFETCH(QString, failure);
        CloudBaseFunctionResponse response{ok, ok ? 200 : 500, code, message, json::parse(data)};
        try {
            CloudBaseSyncGateway::ensureSuccess(response);
            // Reached only when nothing was thrown, so a row that expects a failure text fails
            // here instead of passing silently.
            QCOMPARE(QString(), failure);
        } catch (const StateError &error) {
            QCOMPARE(error.text(), failure);
        }
    }

    // Push and pull speak the function's actions with the session's token.
    void gatewaySpeaksTheSyncFunction()
    {
        FakeClock clock(kNow);
        // A push gets an empty object, which ensureSuccess accepts since it carries no code.
        LoopbackHttpFake fake([](const FakeRequest &request) {
            return bodyOf(request)["action"] == "pull" ? pulled() : FakeResponse{200, "{}"};
        });
        CloudBaseSyncGateway gateway(QtFuture::makeReadyFuture(clientOf(fake, clock, 3600)));
        SyncOperation operation{
            QStringLiteral("todo:1:2"), SyncOperationType::upsert,
            SyncRecord{QStringLiteral("todo"), QStringLiteral("1"), 2, kNow, std::nullopt, Json{{"title", "t"}}}, kNow};
        auto pushing = gateway.push({operation}, QStringLiteral("u1"));
        await(std::move(pushing));
        const Json push = bodyOf(fake.requests().front());
        QVERIFY(push
                == (Json{{"action", "push"}, {"userId", "u1"}, {"operations", Json::array({operation.toJson()})}}));

        auto pulling = gateway.pull(kNow, QStringLiteral("u1"));
        const SyncPullResult page = await(std::move(pulling));
        // The start time goes out as UTC text with milliseconds, even when they are zero.
        QVERIFY(bodyOf(fake.requests().back())
                == (Json{{"action", "pull"}, {"userId", "u1"}, {"since", "2026-03-14T08:00:00.000Z"}}));
        QCOMPARE(page.records.size(), 1);
        QCOMPARE(page.records.front().revision, 2);
        QCOMPARE(page.cursor, DateTime::utc(2026, 3, 14, 8, 0, 1));
        QVERIFY(page.hasMore);
        // With an hour left on the token, neither call may cause a refresh, so two function calls
        // with the old token are all there is.
        QCOMPARE(targetsOf(fake), (QStringList{kFunction + "Bearer old-access", kFunction + "Bearer old-access"}));
    }

    // A token about to expire is refreshed before the call.
    void refreshesBeforeExpiry()
    {
        FakeClock clock(kNow);
        LoopbackHttpFake fake([](const FakeRequest &request) {
            return request.target.startsWith("/auth/") ? refreshed(QStringLiteral("new-access")) : pulled();
        });
        // Thirty seconds left is inside the refresh window, though the token has not expired yet.
        auto client = clientOf(fake, clock, 30);
        CloudBaseSyncGateway gateway(QtFuture::makeReadyFuture(client));
        auto pulling = gateway.pull(std::nullopt, QStringLiteral("u1"));
        await(std::move(pulling));
        // The function sees only the new token; the old one is never sent to it.
        QCOMPARE(targetsOf(fake), (QStringList{kToken, kFunction + "Bearer new-access"}));
        QVERIFY(bodyOf(fake.requests().front())
                == (Json{{"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}}));
        QCOMPARE(client->session()->refreshToken, QStringLiteral("refresh-2"));
        // The new expiry counts from the clock's time: 7200 seconds from now is far beyond the
        // window, so the next call would not refresh again.
        QVERIFY(!CloudBaseClient::isAccessTokenNearExpiry(*client->session(), clock.now()));
    }

    // A sign-out while a refresh is on the wire stays a sign-out: the late answer is not kept.
    void signOutDuringRefreshHolds()
    {
        FakeClock clock(kNow);
        // Declared before the fake because the handler refers to it, and filled in afterwards
        // because the client needs the fake's address. The handler first runs when the refresh
        // request arrives, by which time the client is set.
        std::shared_ptr<CloudBaseClient> client;
        LoopbackHttpFake fake([&client](const FakeRequest &) {
            // Clearing the session inside the handler places the sign-out exactly between the
            // refresh request and its answer.
            client->setSession(std::nullopt);
            // No refresh token in the answer: the old one would be read from the cleared session.
            return FakeResponse{200, bytesOf(Json{{"access_token", "late-access"}, {"expires_in", 7200}})};
        });
        client = clientOf(fake, clock, 30);
        auto refreshing = CloudBaseClient::refreshSessionIfNeeded(client);
        // The refresh reports false, and the session stays empty rather than holding
        // "late-access".
        QVERIFY(!await(std::move(refreshing)));
        QVERIFY(!client->session());
    }

    // An expired-token answer forces one refresh and one more try; a second expiry is the error.
    void expiredTokenIsRetriedOnce_data()
    {
        // "expiredAnswers" is how many of the first function calls are answered as expired. The
        // first two rows expect the same calls and differ only in the outcome, which shows that a
        // second expiry brings no further refresh. With the refresh refused, the function is not
        // called again.
        QTest::addColumn<int>("expiredAnswers");
        QTest::addColumn<bool>("refreshWorks");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("retried") << 1 << true
                                 << QStringList{kFunction + "Bearer old-access", kToken,
                                                kFunction + "Bearer new-access"}
                                 << true;
        QTest::newRow("expired again") << 2 << true
                                       << QStringList{kFunction + "Bearer old-access", kToken,
                                                      kFunction + "Bearer new-access"}
                                       << false;
        QTest::newRow("refresh refused") << 1 << false << QStringList{kFunction + "Bearer old-access", kToken} << false;
    }
    void expiredTokenIsRetriedOnce()
    {
        QFETCH(int, expiredAnswers);
        QFETCH(bool, refreshWorks);
        QFETCH(QStringList, calls);
        QFETCH(bool, succeeds);
        FakeClock clock(kNow);
        int functionCalls = 0;
        LoopbackHttpFake fake([&](const FakeRequest &request) {
            if (request.target.startsWith("/auth/"))
                return refreshWorks
                           ? refreshed(QStringLiteral("new-access"))
                           : FakeResponse{400,
                                          bytesOf(Json{{"error", "invalid_grant"}, {"error_description", "revoked"}})};
            // Counts function calls only, not refreshes. With one expired answer, call 1 gives 1
            // <= 1 and is refused, and call 2 gives 2 <= 1 and gets the page.
            return ++functionCalls <= expiredAnswers ? expired() : pulled();
        });
        // An hour is left by the clock, so a refresh here can come only from the function's
        // answer.
        CloudBaseSyncGateway gateway(QtFuture::makeReadyFuture(clientOf(fake, clock, 3600)));
        auto pulling = gateway.pull(std::nullopt, QStringLiteral("u1"));
        try {
            await(std::move(pulling));
            QVERIFY(succeeds);
        } catch (const StateError &error) {
            QVERIFY(!succeeds);
            // The function's own refusal, not the refresh's.
            QCOMPARE(error.text(), QStringLiteral("ACCESS_TOKEN_EXPIRED: access token expired"));
        }
        // Checked after success and failure alike, since the number of tries matters in both.
        QCOMPARE(targetsOf(fake), calls);
    }

    void oneClientPerEnvironment()
    {
        const CloudBaseEnvironment one{QStringLiteral("env-a"), QStringLiteral("ap-shanghai"), {}};
        const CloudBaseEnvironment other{QStringLiteral("env-a"), QStringLiteral("ap-guangzhou"), {}};
        // The key joins the environment's parts with "|", and an empty last part still leaves its
        // separator. The two environments here share an id and differ in region, so they must not
        // share a client.
        QCOMPARE(one.key(), QStringLiteral("env-a|ap-shanghai|"));
        FakeClock clock(kNow);
        MemoryPreferencesStore prefs;
        QTemporaryDir dir;
        FileSecretStore secrets(dir.filePath(QStringLiteral("secrets.json")));
        // A weak pointer watches the client without keeping it alive; a shared one would make the
        // check at the end fail.
        std::weak_ptr<CloudBaseClient> released;
        {
            BackendClients clients(std::make_shared<PbAuthStorage>(prefs, secrets), clock);
            QCOMPARE(clients.cloudBase(one).result().get(), clients.cloudBase(one).result().get());
            QVERIFY(clients.cloudBase(one).result().get() != clients.cloudBase(other).result().get());
            QCOMPARE(clients.cloudBase(one).result()->language(), QStringLiteral("zh-CN"));
            // The registry's clock is the client's.
            QCOMPARE(&clients.cloudBase(one).result()->clock(), static_cast<const Clock *>(&clock));
            // Another registry (another application, another test) has clients of its own.
            BackendClients elsewhere(std::make_shared<PbAuthStorage>(prefs, secrets), clock);
            QVERIFY(elsewhere.cloudBase(one).result().get() != clients.cloudBase(one).result().get());
            // Taken while the registry still lives. Once the inner scope ends, the client must be
            // gone, so nothing but the registry may have kept it.
            released = clients.cloudBase(one).result();
        }
        QVERIFY(released.expired());
    }
};

VELLORA_TEST_MAIN_CORE(CloudBaseTest)

#include "cloudbase_test.moc"
