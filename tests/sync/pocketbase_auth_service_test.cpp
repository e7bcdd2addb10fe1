// The account service against the real vellora-server on loopback (codes read from its outbox),
// and against a loopback fake for answers the real server never gives.
#include "loopback_http_fake.h"
#include "sync_fixture.h"

#include "data/account/pocketbase_auth_service.h"
#include "support/coro.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;

namespace {

// Drives the account service through sign-up, code sign-in, password reset, address binding and
// deletion, and compares both the outcome and the session left in the client's auth store.
// Failures arrive as exceptions, so small helpers run a task to its end and turn the result into a
// value that can be compared. The slots that need the real server share one process and data
// directory, set up before the first slot and kept apart by separate accounts. The other slots
// talk to a loopback fake, whose canned answer has to be set before the call that should receive
// it.
const QString kNewPassword = QStringLiteral("a brand new one 2");

// The code of the failure `run` ends with ("" when it succeeds, the type for other failures).
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    // Handlers are tried in order, so the std::exception one has to stay last: placed first it
    // would swallow any named type derived from it and the specific names would be lost.
    try {
        await(std::move(task));
        // An empty string cannot equal an expected code name, so a call that wrongly succeeds
        // fails its comparison.
        return {};
    } catch (const AppError &error) {
        return appErrorCodeName(error.code());
    } catch (const PocketBaseEmailNotVerifiedException &) {
        return QStringLiteral("PocketBaseEmailNotVerifiedException");
    } catch (const std::exception &error) {
        // The prefix keeps an unexpected failure from matching an expected code, while its text
        // still shows in the failed comparison.
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

// Keeps the whole error, for tests that check the message as well as the code. Only AppError is
// caught; another exception type leaves through the caller and fails the test there.
AppError appErrorOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const AppError &error) {
        return error;
    }
    // Reached when the task succeeds. The callers expect authServerMessage or authOtpInvalid, so
    // notLoggedIn makes their comparison fail instead of accepting a call that went through.
    return AppError(AppErrorCode::notLoggedIn, QStringLiteral("no failure"));
}

// One device: a client with its own auth store and the service working on it. Two sessions on the
// same server share no token, which lets a test watch what one device's action does to another.
struct Session
{
    // Declared before the service because members are initialised in declaration order and the
    // service is built from this one.
    std::shared_ptr<PocketBaseClient> client;
    PocketBaseAuthService service;

    explicit Session(const QString &baseUrl)
        : Session(std::make_shared<PocketBaseClient>(baseUrl))
    {}
    // The parameter has been moved from by the time the service is built, so readyClient must be
    // given the member and not `shared`.
    explicit Session(std::shared_ptr<PocketBaseClient> shared)
        : client(std::move(shared))
        , service(readyClient(client))
    {}
    const QString &token() const { return client->authStore().token(); }
};

// Each character is one QString unit but three UTF-8 bytes: longName(32) is 96 bytes long. A limit
// counted in bytes instead of characters would therefore refuse names these tests expect to pass.
QString longName(int length)
{
    return QString(length, u'名');
}

} // namespace

// Qt Test runs the private slots in the order written, with initTestCase before them and
// cleanupTestCase after. The slots using the real server depend on that; those using a fake need
// neither member.
class PocketBaseAuthServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    // Built only once the server runs, since it needs the base URL.
    std::unique_ptr<Api> m_api;

    // Where readCode looks for the mailed codes. It dereferences the server, so it may only be
    // called between initTestCase and cleanupTestCase.
    QString data() const { return m_server->dataDir(); }

private Q_SLOTS:
    // When a check fails here, Qt Test skips the test slots, so none of them meets a null server
    // or Api.
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>();
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    void cleanupTestCase() { m_server.reset(); }

    // Follows one account through its whole life. Each step relies on the state the one before it
    // left, such as the session or the current password, so steps cannot be reordered freely.
    void emailAccountFromSignUpToDeletion()
    {
        Session session(m_server->baseUrl());
        PocketBaseAuthService &auth = session.service;
        const QString email = uniqueEmail(QStringLiteral("lifecycle"));

        // The address and name go in with spaces around them; the profile compared further down
        // holds them bare, which proves the trimming. Sign-up hands back the id of the mailed code
        // and opens no session.
        const QString otpId =
            await(auth.registerWithPassword(QStringLiteral("  ") + email, QStringLiteral("  Ada  "), kPassword));
        QVERIFY(!otpId.isEmpty());
        QVERIFY(session.token().isEmpty());
        // Not verified yet: the e-mail page moves on to the code step.
        QCOMPARE(failureOf(auth.signInWithPassword(email, kPassword)),
                 QStringLiteral("PocketBaseEmailNotVerifiedException"));
        // A wrong code must not use up the id: the next call confirms with the same otpId and has
        // to succeed.
        QCOMPARE(failureOf(auth.confirmEmailOtp(QStringLiteral("000000"), otpId)), QStringLiteral("authOtpInvalid"));

        // The spaces around the code imitate a sloppy paste and must be ignored. Confirming both
        // verifies the address and signs in, so the token is set from here on.
        const QString userId = await(auth.confirmEmailOtp(QStringLiteral(" ") + readCode(data(), email) + u' ', otpId));
        QVERIFY(!userId.isEmpty());
        QVERIFY(!session.token().isEmpty());
        QCOMPARE(await(auth.currentUserProfile()), (SyncUserProfile{userId, email, QStringLiteral("Ada")}));
        // The flags are compared by position: an account made by e-mail sign-up has only the
        // fourth one set.
        QCOMPARE(await(auth.fetchAuthProviders()), (SyncAuthProviders{false, false, false, true, false, false, false}));
        // Nothing to unlink: the flags come back unchanged.
        QCOMPARE(await(auth.unlinkApple()).hasOwnEmail, true);

        // Signing out empties the store, and asking for the profile afterwards gives an empty
        // value instead of raising an error.
        await(auth.signOut());
        QVERIFY(session.token().isEmpty());
        QCOMPARE(await(auth.currentUserProfile()), SyncUserProfile{});
        // Verifying the address by code replaced the sign-up's password (whoever signed up with an
        // address may not be its owner): the owner sets one with a reset code.
        QCOMPARE(failureOf(auth.signInWithPassword(email, kPassword)), QStringLiteral("authBadCredentials"));
        // Runs while signed out: the reset is authorised by the code and its id, not by a session.
        const QString resetId = await(auth.requestEmailOtp(email));
        await(auth.resetPasswordWithOtp(readCode(data(), email), resetId, kPassword, kPassword));
        QCOMPARE(failureOf(auth.signInWithPassword(email, QStringLiteral("wrong password"))),
                 QStringLiteral("authBadCredentials"));
        // The upper-case address must find the same user. This also opens the session that the
        // renaming and binding steps below need.
        QCOMPARE(await(auth.signInWithPassword(email.toUpper(), kPassword)), userId);

        // 36 characters go in and 32 remain after trimming, exactly the longest name allowed. The
        // result is read from the local record, so the call must update the auth store as well as
        // the server.
        await(auth.updateUserName(QStringLiteral("  ") + longName(32) + QStringLiteral("  ")));
        QCOMPARE(QString::fromStdString(session.client->authStore().record()->value("name", std::string())),
                 longName(32));
        QCOMPARE(failureOf(auth.updateUserName(longName(33))), QStringLiteral("authNameTooLong"));
        // An empty name passes the check and clears the old one.
        await(auth.updateUserName(QString()));
        QCOMPARE(await(auth.currentUserProfile()).name, QString());

        // Binding is for accounts without an own address: this one keeps its address, since the
        // binding carries neither its password nor the code sent to it.
        const QString bound = uniqueEmail(QStringLiteral("bound"));
        // The code is mailed to the new address, so it has to be read under `bound` and not under
        // the account's own address.
        await(auth.requestBindEmail(bound));
        const AppError refused =
            appErrorOf(auth.confirmBindEmail(readCode(data(), bound), bound, kNewPassword, kNewPassword));
        // The input is valid and the session live, so the refusal is the server's own, and its
        // wording is passed on in the message. The message is optional; value_or turns a missing
        // one into a plain failed check.
        QCOMPARE(refused.code(), AppErrorCode::authServerMessage);
        QVERIFY(refused.message().value_or(QString()).contains(QStringLiteral("更改登录邮箱需要当前密码")));
        QCOMPARE(await(auth.currentUserProfile()).email, email);
        // Signing in with the old address and password shows that the refused binding changed
        // neither. This session then plays the second device for the deletion below.
        Session other(m_server->baseUrl());
        QCOMPARE(await(other.service.signInWithPassword(email, kPassword)), userId);

        await(auth.deleteAccount());
        QVERIFY(session.token().isEmpty());
        // This device still holds its token, so the refusal comes from the server, where the
        // account is already gone. The failed deletion leaves the token in place; it is the
        // profile check below that drops it.
        QCOMPARE(failureOf(other.service.deleteAccount()), QStringLiteral("authNotLoggedIn"));
        QVERIFY(other.token().isEmpty() == false);
        QCOMPARE(failureOf(auth.signInWithPassword(email, kPassword)), QStringLiteral("authBadCredentials"));
        // The other device's session died with the account.
        QCOMPARE(await(other.service.currentUserProfile()), SyncUserProfile{});
        QVERIFY(other.token().isEmpty());
    }

    // Uses an account that already exists, so the code here signs in and does not complete a
    // sign-up. The same kind of code then authorises the reset.
    void codeSignInAndPasswordReset()
    {
        const Account account = createAccount(*m_api, data());
        Session session(m_server->baseUrl());
        PocketBaseAuthService &auth = session.service;

        const QString signInId = await(auth.requestEmailOtp(account.email));
        QCOMPARE(await(auth.confirmEmailOtp(readCode(data(), account.email), signInId)), account.id);
        await(auth.signOut());

        const QString resetId = await(auth.requestEmailOtp(account.email));
        // The wrong code must leave the reset usable, because the right code is sent with the same
        // resetId just after.
        const AppError wrongCode =
            appErrorOf(auth.resetPasswordWithOtp(QStringLiteral("000000"), resetId, kNewPassword, kNewPassword));
        QCOMPARE(wrongCode.code(), AppErrorCode::authOtpInvalid);
        await(auth.resetPasswordWithOtp(readCode(data(), account.email), resetId, kNewPassword, kNewPassword));
        QCOMPARE(failureOf(auth.signInWithPassword(account.email, kPassword)), QStringLiteral("authBadCredentials"));
        QCOMPARE(await(auth.signInWithPassword(account.email, kNewPassword)), account.id);
        // The reset ended every earlier session.
        Session old(signedInClient(m_server->baseUrl(), account));
        QCOMPARE(await(old.service.currentUserProfile()), SyncUserProfile{});
    }

    // Every check raises its code before any request; the first failing check wins.
    void inputChecksComeFirstInOrder()
    {
        // Whatever slips past a check gets this 400, which would show up as a different code in
        // the row and as a counted request.
        LoopbackHttpFake fake([](const FakeRequest &) {
            return FakeResponse{400, R"({"message":"Failed to authenticate."})"};
        });
        // Three starting points are compared: signed out, signed in, and a token without a user
        // record. The sessions are saved straight into the stores, so setting them up sends no
        // request.
        Session out(fake.baseUrl());
        auto signedInClient = std::make_shared<PocketBaseClient>(fake.baseUrl());
        signedInClient->authStore().save(QStringLiteral("token-1"), Json{{"id", "u1"}});
        Session in(signedInClient);
        // With a token but no record there is no user to rename, so renaming has to count as not
        // logged in.
        auto tokenOnlyClient = std::make_shared<PocketBaseClient>(fake.baseUrl());
        tokenOnlyClient->authStore().save(QStringLiteral("token-1"), std::nullopt);
        Session tokenOnly(tokenOnlyClient);
        // Spaces and mixed case check that a relay address is recognised after trimming and
        // whatever its case.
        const QString relay = QStringLiteral(" Hidden@PrivateRelay.AppleID.com ");
        const QString pw = kPassword;
        const QString shortPw = QStringLiteral("1234567");

        // The call is wrapped in a function so that it starts only when the loop reaches its row.
        // The closures hold references to the locals above, which outlive the list.
        struct Row
        {
            const char *name;
            std::function<QString()> run;
            QString expected;
        };
        // Rows use `b` where a missing login could hide the check under test, and `a` where
        // signed-out behaviour is the point or does not matter.
        PocketBaseAuthService &a = out.service;
        PocketBaseAuthService &b = in.service;
        // Many rows carry several faults at once, so the expected code shows which check runs
        // first. "register: 7 characters" also passes a 40-character name and still expects
        // authPasswordTooShort, so the password's length is judged before the name's.
        const QList<Row> rows{
            {"sign-in: blank address", [&] { return failureOf(a.signInWithPassword(QStringLiteral("  "), QString())); },
             "authInvalidEmail"},
            {"sign-in: no at sign", [&] { return failureOf(a.signInWithPassword(QStringLiteral("ada"), pw)); },
             "authInvalidEmail"},
            {"sign-in: no password", [&] { return failureOf(a.signInWithPassword(QStringLiteral("a@b"), QString())); },
             "authPasswordRequired"},
            {"register: address first",
             [&] { return failureOf(a.registerWithPassword(QStringLiteral("x"), longName(40), QString())); },
             "authInvalidEmail"},
            {"register: no password",
             [&] { return failureOf(a.registerWithPassword(QStringLiteral("a@b"), longName(40), QString())); },
             "authPasswordRequired"},
            {"register: 7 characters",
             [&] { return failureOf(a.registerWithPassword(QStringLiteral("a@b"), longName(40), shortPw)); },
             "authPasswordTooShort"},
            {"register: 33-character name",
             [&] { return failureOf(a.registerWithPassword(QStringLiteral("a@b"), longName(33), pw)); },
             "authNameTooLong"},
            {"code request: address", [&] { return failureOf(a.requestEmailOtp(QStringLiteral("nope"))); },
             "authInvalidEmail"},
            {"code sign-in: blank code",
             [&] { return failureOf(a.confirmEmailOtp(QStringLiteral(" \t"), QStringLiteral("id"))); },
             "authOtpRequired"},
            {"reset: code first",
             [&] {
                 // Three faults together: no code, no password, and a confirmation that differs.
                 // The missing code must win.
                 return failureOf(
                     a.resetPasswordWithOtp(QString(), QStringLiteral("id"), QString(), QStringLiteral("x")));
             },
             "authOtpRequired"},
            {"reset: no password",
             [&] {
                 // Any non-blank code passes the local check, so "1" moves on to the password.
                 // That is empty and also differs from "x"; being empty is reported first.
                 return failureOf(
                     a.resetPasswordWithOtp(QStringLiteral("1"), QStringLiteral("id"), QString(), QStringLiteral("x")));
             },
             "authPasswordRequired"},
            {"reset: 7 characters",
             [&] {
                 // Seven characters against "x" is both too short and a mismatch, and the length
                 // is reported first.
                 return failureOf(
                     a.resetPasswordWithOtp(QStringLiteral("1"), QStringLiteral("id"), shortPw, QStringLiteral("x")));
             },
             "authPasswordTooShort"},
            {"reset: mismatch",
             [&] {
                 // The password is long enough and the confirmation differs only by one added
                 // character, which leaves the mismatch as the sole fault.
                 return failureOf(a.resetPasswordWithOtp(QStringLiteral("1"), QStringLiteral("id"), pw, pw + u'!'));
             },
             "authPasswordMismatch"},
            {"bind request: relay address", [&] { return failureOf(b.requestBindEmail(relay)); }, "authHiddenEmail"},
            {"bind request: signed out", [&] { return failureOf(a.requestBindEmail(QStringLiteral("a@b"))); },
             "authNotLoggedIn"},
            {"bind: relay before the code",
             [&] { return failureOf(b.confirmBindEmail(QString(), relay, QString(), QString())); }, "authHiddenEmail"},
            {"bind: blank code",
             [&] {
                 return failureOf(b.confirmBindEmail(QStringLiteral(" "), QStringLiteral("a@b"), QString(), QString()));
             },
             "authOtpRequired"},
            {"bind: no password",
             [&] {
                 return failureOf(b.confirmBindEmail(QStringLiteral("1"), QStringLiteral("a@b"), QString(), QString()));
             },
             "authPasswordRequired"},
            {"bind: 7 characters",
             [&] {
                 // Both entries are the same short password, so only the length can fail.
                 return failureOf(b.confirmBindEmail(QStringLiteral("1"), QStringLiteral("a@b"), shortPw, shortPw));
             },
             "authPasswordTooShort"},
            {"bind: mismatch",
             [&] { return failureOf(b.confirmBindEmail(QStringLiteral("1"), QStringLiteral("a@b"), pw, pw + u'!')); },
             "authPasswordMismatch"},
            {"bind: signed out last",
             [&] { return failureOf(a.confirmBindEmail(QStringLiteral("1"), QStringLiteral("a@b"), pw, pw)); },
             "authNotLoggedIn"},
            {"rename: signed out", [&] { return failureOf(a.updateUserName(QStringLiteral("x"))); }, "authNotLoggedIn"},
            {"rename: no user record", [&] { return failureOf(tokenOnly.service.updateUserName(QStringLiteral("x"))); },
             "authNotLoggedIn"},
            {"rename: 33 characters", [&] { return failureOf(b.updateUserName(longName(33))); }, "authNameTooLong"},
            {"Apple: blank token",
             [&] { return failureOf(a.signInWithApple(QStringLiteral("  "), QStringLiteral("A"), std::nullopt)); },
             "authAppleCredentialMissing"},
            {"Google: no token", [&] { return failureOf(a.signInWithGoogle(QString(), std::nullopt)); },
             "authGoogleCredentialMissing"},
            {"WeChat: blank code", [&] { return failureOf(a.signInWithWeChat(QStringLiteral(" "))); },
             "authWechatCredentialMissing"},
            {"unlink Apple: signed out", [&] { return failureOf(a.unlinkApple()); }, "authNotLoggedIn"},
            {"unlink Google: signed out", [&] { return failureOf(a.unlinkGoogle()); }, "authNotLoggedIn"},
            {"unlink WeChat: signed out", [&] { return failureOf(a.unlinkWeChat()); }, "authNotLoggedIn"},
            {"delete: signed out", [&] { return failureOf(a.deleteAccount()); }, "authNotLoggedIn"},
        };
        // Stops at the first row that fails and prints its name with the code it got.
        for (const Row &row : rows) {
            const QString failure = row.run();
            QVERIFY2(failure == row.expected,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(row.name), failure)));
        }
        // These two answer a signed-out caller with empty values instead of an error. They come
        // before the count so that it proves they send nothing either.
        QCOMPARE(await(a.fetchAuthProviders()), SyncAuthProviders{});
        QCOMPARE(await(a.currentUserProfile()), SyncUserProfile{});
        QCOMPARE(fake.requests().size(), 0);

        // Passing every check reaches the server: sign-in has no length rule, and 32 characters
        // after trimming are a valid name.
        QCOMPARE(failureOf(a.signInWithPassword(QStringLiteral("a@b"), shortPw)), QStringLiteral("authBadCredentials"));
        QCOMPARE(
            failureOf(a.registerWithPassword(QStringLiteral("a@b"), QStringLiteral(" ") + longName(32) + u' ', pw)),
            QStringLiteral("authBadCredentials"));
        // One request for each of the two calls. The last body belongs to the registration and
        // must hold the name without its two spaces.
        QCOMPARE(fake.requests().size(), 2);
        QCOMPARE(json::toQString(json::parse(QByteArrayView(fake.requests().last().body))["name"]), longName(32));
    }

    // A sign-in answer needs both a token and a record; without them the old session stays.
    void incompleteSignInKeepsTheOldSession()
    {
        // Captured by reference, so each request is answered with the value held at that moment.
        QByteArray answer;
        LoopbackHttpFake fake([&answer](const FakeRequest &) { return FakeResponse{200, answer}; });
        auto client = std::make_shared<PocketBaseClient>(fake.baseUrl());
        client->authStore().save(QStringLiteral("old-token"), Json{{"id", "old"}});
        Session session(client);
        // In turn: no record, a record that is a string and not an object, and an empty token. The
        // status is 200 each time, so the content alone must cause the refusal.
        for (const QByteArray &incomplete :
             {QByteArray(R"({"token":"new-token"})"), QByteArray(R"({"token":"new-token","record":"u2"})"),
              QByteArray(R"({"token":"","record":{"id":"u2"}})")}) {
            answer = incomplete;
            QCOMPARE(failureOf(session.service.signInWithGoogle(QStringLiteral("id-token"), std::nullopt)),
                     QStringLiteral("authLoginFallback"));
            QCOMPARE(session.token(), QStringLiteral("old-token"));
            QCOMPARE(QString::fromStdString(session.client->authStore().record()->value("id", std::string())),
                     QStringLiteral("old"));
        }
        // A complete answer replaces the old session, which shows that the refusals above were not
        // due to the setup. The whole body is compared, so the code must be trimmed and no further
        // field sent.
        answer = R"({"token":"new-token","record":{"id":"u2","email":"x@example.com"}})";
        QCOMPARE(await(session.service.signInWithWeChat(QStringLiteral(" code "))), QStringLiteral("u2"));
        QCOMPARE(session.token(), QStringLiteral("new-token"));
        QVERIFY(json::parse(QByteArrayView(fake.requests().last().body)) == Json({{"code", "code"}, {"app", "web"}}));
    }

    // 401 and 403 end the session (and the stored one); no answer or another status keeps it.
    void profileCheckEndsOnlyARefusedSession()
    {
        int status = 401;
        LoopbackHttpFake fake([&status](const FakeRequest &) { return FakeResponse{status, R"({"message":"x"})"}; });
        // Collects each text the store asks to have written; an empty entry means the saved
        // session was wiped. Declared before the sessions because their stores write into it by
        // reference.
        QStringList persisted;
        const auto storeWith = [&persisted](const QString &stored) {
            return std::make_shared<PocketBasePrefsAuthStore>(stored, [&persisted](QString text) -> QCoro::Task<void> {
                persisted.append(text);
                co_return;
            });
        };
        // The saved form keeps the user record under "model". A store given this text starts
        // signed in without a request.
        const QString stored =
            QStringLiteral(R"({"token":"t","model":{"id":"u1","email":"ada@example.com","name":"Ada"}})");
        for (const int refused : {401, 403}) {
            status = refused;
            // Cleared so that each status is judged by its own writes: exactly one, and empty.
            persisted.clear();
            Session session(std::make_shared<PocketBaseClient>(fake.baseUrl(), storeWith(stored)));
            QCOMPARE(await(session.service.currentUserProfile()), SyncUserProfile{});
            QVERIFY(session.token().isEmpty());
            QCOMPARE(persisted, QStringList{QString()});
        }
        // A server error says nothing about the session, so the profile comes from the stored
        // record and nothing is written.
        status = 500;
        persisted.clear();
        Session kept(std::make_shared<PocketBaseClient>(fake.baseUrl(), storeWith(stored)));
        const SyncUserProfile ada{QStringLiteral("u1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada")};
        QCOMPARE(await(kept.service.currentUserProfile()), ada);
        QVERIFY(persisted.isEmpty());

        // No server at all (status 0): the stored user, or the id inside a token without a record.
        QTcpServer closed;
        // Port 0 lets the system choose a free port. It has to be read before close(), after which
        // serverPort() gives 0; closing then leaves an address where nobody listens.
        closed.listen(QHostAddress::LocalHost, 0);
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        Session offline(std::make_shared<PocketBaseClient>(nowhere, storeWith(stored)));
        QCOMPARE(await(offline.service.currentUserProfile()), ada);
        QVERIFY(!offline.token().isEmpty());
        // The middle part of the token carries the claims as unpadded base64url, as in a JWT. The
        // "h" and "s" around it only fill the other two places, since the id is read without a
        // server. Address and name are unknown here, hence nullopt and not empty strings.
        const QString claims =
            QString::fromLatin1(QByteArray(R"({"id":"from-token"})")
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        Session tokenOnly(std::make_shared<PocketBaseClient>(
            nowhere, storeWith(QStringLiteral(R"({"token":"h.%1.s","model":null})").arg(claims))));
        QCOMPARE(await(tokenOnly.service.currentUserProfile()),
                 (SyncUserProfile{QStringLiteral("from-token"), std::nullopt, std::nullopt}));

        // Providers: 401 and 403 mean none, other refusals are mapped.
        Session providers(std::make_shared<PocketBaseClient>(fake.baseUrl(), storeWith(stored)));
        status = 403;
        QCOMPARE(await(providers.service.fetchAuthProviders()), SyncAuthProviders{});
        status = 500;
        QCOMPARE(failureOf(providers.service.fetchAuthProviders()), QStringLiteral("authServiceUnavailable"));
        // A refused deletion keeps the session.
        status = 404;
        QCOMPARE(failureOf(providers.service.deleteAccount()), QStringLiteral("accountDeleteUnsupported"));
        QVERIFY(!providers.token().isEmpty());
    }
};

VELLORA_TEST_MAIN_CORE(PocketBaseAuthServiceTest)

#include "pocketbase_auth_service_test.moc"
