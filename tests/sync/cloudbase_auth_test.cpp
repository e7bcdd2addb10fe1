// The CloudBase account service against a loopback fake of CloudBase's auth service (no CloudBase
// environment can be reached from here).
#include "loopback_http_fake.h"

#include "core/json.h"
#include "data/account/cloudbase_auth_service.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QCoroFuture>

using namespace vellora;
using namespace vellora::test;

namespace {

// Drives CloudBaseAuthService through email-code sign-in, session lookup, token refresh, sign-out
// and renaming over real loopback HTTP. In each test a FakeCloudBase routes requests through
// handle, clientOf aims a client at its address, and the service receives that client as a ready
// future. The tests steer the fake by changing its answer fields between calls, since handle reads
// them anew for each request. Failures are compared as the text the user would see, through
// failureOf. The fixed time keeps token lifetimes independent of the real clock.
const DateTime kNow = DateTime::utc(2026, 3, 14, 8);

FakeResponse answer(int status, const Json &body)
{
    return {status, QByteArray::fromStdString(body.dump())};
}

// Runs the task to its end and turns the outcome into text: empty for success, a StateError's own
// words, or "other: " before the message of another exception. The prefix keeps a wrong exception
// type from passing for the expected message.
QString failureOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
        return {};
    } catch (const StateError &error) {
        return error.text();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

// Lets a task with a value go through failureOf, which takes a task without one. An exception
// thrown inside passes through the co_await unchanged.
template<typename T>
QCoro::Task<void> dropResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// CloudBase's auth service as far as the account service uses it.
struct FakeCloudBase
{
    // "name" is blank while "nickName" and "username" are both filled, so the expected "Nick" pins
    // the skipping of blanks as well as the order of the names.
    Json sessionAnswer = Json{{"user",
                               {{"id", "cb-user-1"},
                                {"email", "Ada@Example.com"},
                                {"user_metadata", {{"name", "  "}, {"nickName", "Nick"}, {"username", "u"}}}}}};
    Json signInAnswer =
        Json{{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"expires_in", 7200}, {"sub", "cb-user-1"}};
    FakeResponse renameAnswer{200, "{}"};
    bool refreshRefused = false;

    // Declared after the answers it serves, so they exist before the server starts and outlive it
    // on destruction. The handler holds this, so the fake must stay where it was built.
    LoopbackHttpFake http{[this](const FakeRequest &request) { return handle(request); }};

    // The order matters: the sign-in and token endpoints are matched before the bearer check, so a
    // client with an expired token can still refresh it.
    FakeResponse handle(const FakeRequest &request)
    {
        const QString target = QString::fromLatin1(request.method + ' ' + request.target);
        // A request without a body counts as an empty object, so the parser never gets empty text.
        const Json body = request.body.isEmpty() ? Json::object() : json::parse(QByteArrayView(request.body));
        const QByteArray bearer = request.header("Authorization");
        if (target == QLatin1String("POST /auth/v1/verification"))
            return answer(200, Json{{"verification_id", "verification-1"}, {"expires_in", 600}});
        if (target == QLatin1String("POST /auth/v1/verification/verify")) {
            if (body.value("verification_code", std::string()) != "123456")
                return answer(400, Json{{"error", "invalid_argument"}});
            return answer(200, Json{{"verification_token", "verified-1"}});
        }
        if (target == QLatin1String("POST /auth/v1/signin"))
            return answer(200, signInAnswer);
        if (target == QLatin1String("POST /auth/v1/token")) {
            if (refreshRefused)
                return answer(400, Json{{"error", "invalid_grant"}});
            return answer(200,
                          Json{{"access_token", "access-2"}, {"refresh_token", "refresh-2"}, {"expires_in", 7200}});
        }
        // Only this exact header is refused; the "access-2" handed out by a refresh passes, as
        // does a request without a token.
        if (bearer == "Bearer expired")
            return answer(401, Json{{"code", "ACCESS_TOKEN_EXPIRED"}, {"message", "access token expired"}});
        if (target == QLatin1String("GET /auth/v1/session"))
            return answer(200, sessionAnswer);
        if (target == QLatin1String("PATCH /auth/v1/user/me"))
            return renameAnswer;
        return answer(404, Json::object());
    }
};

} // namespace

class CloudBaseAuthTest : public QObject
{
    Q_OBJECT

    FakeClock m_clock{kNow};

    std::shared_ptr<CloudBaseClient> clientOf(const FakeCloudBase &fake)
    {
        return std::make_shared<CloudBaseClient>(
            CloudBaseEnvironment{QStringLiteral("env-1"), QStringLiteral("ap-shanghai"), {}}, fake.http.baseUrl(),
            m_clock);
    }

private Q_SLOTS:
    void signsInWithAnEmailCode()
    {
        FakeCloudBase fake;
        auto client = clientOf(fake);
        CloudBaseAuthService auth(QtFuture::makeReadyFuture(client));
        QCOMPARE(await(auth.currentUserProfile()), SyncUserProfile{});
        // Verifying needs the step that requestEmailOtp opens; without it the service asks for a
        // code request first.
        QCOMPARE(failureOf(dropResult(auth.verifyEmailOtp(QStringLiteral("123456")))),
                 QStringLiteral("请先请求邮箱验证码。"));

        await(auth.requestEmailOtp(QStringLiteral(" ada@example.com ")));
        // A wrong code leaves the step open: the next call succeeds without another request for a
        // code.
        QCOMPARE(failureOf(dropResult(auth.verifyEmailOtp(QStringLiteral("000000")))),
                 QStringLiteral("验证码无效或已过期。"));
        QCOMPARE(await(auth.verifyEmailOtp(QStringLiteral("123456"))), QStringLiteral("cb-user-1"));
        QCOMPARE(client->session()->accessToken, QStringLiteral("access-1"));
        // The first non-blank of the metadata's names; the address as it is.
        QCOMPARE(
            await(auth.currentUserProfile()),
            (SyncUserProfile{QStringLiteral("cb-user-1"), QStringLiteral("Ada@Example.com"), QStringLiteral("Nick")}));
        // The step is spent.
        QCOMPARE(failureOf(dropResult(auth.verifyEmailOtp(QStringLiteral("123456")))),
                 QStringLiteral("请先请求邮箱验证码。"));

        // The user may also sit one level down, under "session", and must be found there too.
        fake.sessionAnswer = Json{{"session", {{"user", {{"id", "cb-user-1"}}}}}};
        QCOMPARE(await(auth.currentUserId()), QStringLiteral("cb-user-1"));
        // The fake would still name a user here, so the empty profile must come from the session
        // being gone on the client's side.
        await(auth.signOut());
        QCOMPARE(await(auth.currentUserProfile()), SyncUserProfile{});
    }

    void refusesSignInsWithoutAUser()
    {
        FakeCloudBase fake;
        CloudBaseAuthService auth(QtFuture::makeReadyFuture(clientOf(fake)));
        fake.signInAnswer = Json{{"access_token", "access-1"}};
        await(auth.requestEmailOtp(QStringLiteral("ada@example.com")));
        QCOMPARE(failureOf(dropResult(auth.verifyEmailOtp(QStringLiteral("123456")))),
                 QStringLiteral("CloudBase 未返回已登录用户。"));
        // No new code is requested: the failed sign-in above left the step open. Now "sub" names a
        // user, but the session lookup finds none, which gives a different message.
        fake.signInAnswer = Json{{"access_token", "access-1"}, {"sub", "cb-user-1"}};
        fake.sessionAnswer = Json::object();
        QCOMPARE(failureOf(dropResult(auth.verifyEmailOtp(QStringLiteral("123456")))),
                 QStringLiteral("登录成功但会话尚未就绪，请稍后重试同步。"));
    }

    void anExpiredTokenIsRefreshedOnce()
    {
        FakeCloudBase fake;
        auto client = clientOf(fake);
        CloudBaseAuthService auth(QtFuture::makeReadyFuture(client));
        const auto expiredSession = [&] {
            // Without an expiry the token counts as fresh, so the refresh can come only from the
            // 401 answer.
            client->setSession(CloudBaseSession{QStringLiteral("expired"), QStringLiteral("refresh-1"), std::nullopt});
        };
        expiredSession();
        QCOMPARE(await(auth.currentUserId()), QStringLiteral("cb-user-1"));
        QCOMPARE(client->session()->accessToken, QStringLiteral("access-2"));
        expiredSession();
        // With the refresh refused, the profile is empty, as when signed out, and no error reaches
        // the caller.
        fake.refreshRefused = true;
        QCOMPARE(await(auth.currentUserProfile()), SyncUserProfile{});
    }

    void renames()
    {
        FakeCloudBase fake;
        auto client = clientOf(fake);
        client->setSession(CloudBaseSession{QStringLiteral("access-1"), QStringLiteral("refresh-1"), std::nullopt});
        CloudBaseAuthService auth(QtFuture::makeReadyFuture(client));
        QCOMPARE(failureOf(auth.updateUserName(QString(33, u'名'))), QStringLiteral("昵称不能超过 32 个字符。"));
        // Two spaces and 32 characters make 34, yet this passes: the limit applies after trimming,
        // and the name sent is the trimmed one.
        QCOMPARE(failureOf(auth.updateUserName(QStringLiteral("  ") + QString(32, u'名'))), QString());
        QCOMPARE(json::toQString(json::parse(QByteArrayView(fake.http.requests().last().body))["name"]),
                 QString(32, u'名'));
        // A message in the refusal is shown as it is; the empty body of the 500 below falls back
        // to the general text.
        fake.renameAnswer = {400, R"({"message":"昵称包含不允许的字词。"})"};
        QCOMPARE(failureOf(auth.updateUserName(QStringLiteral("x"))), QStringLiteral("昵称包含不允许的字词。"));
        fake.renameAnswer = {500, ""};
        QCOMPARE(failureOf(auth.updateUserName(QStringLiteral("x"))), QStringLiteral("昵称更新失败，请稍后重试。"));
    }
};

VELLORA_TEST_MAIN_CORE(CloudBaseAuthTest)

#include "cloudbase_auth_test.moc"
