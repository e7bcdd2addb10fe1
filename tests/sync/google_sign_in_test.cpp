// Google sign-in end to end: the browser (played by the test) at an identity provider of the
// test's own, the loopback redirect, the PKCE code exchange, and vellora-server checking the ID
// token against the provider's keys. Also the server's refusals of forged tokens and the Apple
// endpoint, which checks its tokens the same way.
#include "fake_identity_provider.h"
#include "sync_fixture.h"

#include "application/state/settings_controller.h"
#include "data/account/pocketbase_auth_service.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/signin/google_sign_in_service.h"
#include "support/coro.h"
#include "support/fake_url_opener.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace vellora;
using namespace vellora::test;

namespace {

// The audience that appleToken writes into its claims and that the server's "apple" settings list
// as a client id. The two have to match, or the server would turn down tokens that are meant to
// pass.
const QString kAppleClient = QStringLiteral("com.example.vellora");
// Given to the server as "jwtSecret" and used again in tokenFor, so that the test can sign session
// tokens the server accepts as its own.
const QString kJwtSecret = QStringLiteral("a token secret the test knows as well");
// Only compared as text, as the issuer of Apple tokens. The keys for them come from the fake
// provider's jwksUrl, so nothing is fetched from this address.
const QString kAppleIssuer = QStringLiteral("https://appleid.apple.com");

// Plays the user's browser: follows the provider's redirect back to the app's listener.
class TestBrowser
{
public:
    // The callback captures `this`, so the object has to stay where it was built and outlive
    // whatever opens URLs through `opener`.
    TestBrowser()
    {
        opener.onOpen = [this](const QUrl &url) {
            if (!visits)
                return;
            // No redirect policy is set: Qt 6 follows redirects by default, so `finished` fires
            // for the last page of the chain, the one the app's listener serves. The request runs
            // in the background and the callback returns at once.
            QNetworkReply *reply = m_network.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                lastPageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                lastPage = QString::fromUtf8(reply->readAll());
                reply->deleteLater();
            });
        };
    }

    // Handed out as a plain pointer. Tests therefore declare the browser before the controller or
    // service that uses it, so that it is destroyed after them.
    FakeUrlOpener opener;
    // False: the user never comes back.
    bool visits = true;
    // Stays 0 until a first page has arrived and is not reset between visits, so a check after a
    // second sign-in could be met by the page of the first.
    int lastPageStatus = 0;
    QString lastPage;

private:
    QNetworkAccessManager m_network;
};

// Runs the task to its end and turns the outcome into text that can be compared: empty for
// success, "canceled", or the error code's name, followed by a space and the message if there is
// one. A server refusal thus reads "authServerMessage " plus the server's text. The std::exception
// handler has to stay last, since it would also take any type derived from it.
QString failureOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
        return {};
    } catch (const AppError &error) {
        return appErrorCodeName(error.code()) + (error.message() ? u' ' + *error.message() : QString());
    } catch (const GoogleSignInCanceledException &) {
        return QStringLiteral("canceled");
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

// Lets failureOf, which takes only Task<void>, run a task that yields a value. An exception passes
// through the co_await unchanged. The task is a by-value parameter, so the coroutine owns it while
// it is suspended.
template<typename T>
QCoro::Task<void> dropResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

// All tests share one provider and one server, started once, and accounts made by one test are
// still there for the next. Each test therefore uses subjects or addresses of its own. Knobs
// turned on the provider, such as pageAnswer, have to be turned back before a test ends.
class GoogleSignInTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeIdentityProvider> m_idp;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Api> m_api;

    // The initializer is positional, so it depends on the order of the fields in
    // GoogleOAuthConfig. It reads the provider's endpoints, so m_idp has to exist first.
    GoogleOAuthConfig googleConfig() const
    {
        return {m_idp->clientId, m_idp->authorizationEndpoint(), m_idp->tokenEndpoint(), m_idp->clientSecret};
    }

    // Returns a controller that has finished loading, so a test can sign in right away. It holds
    // pointers to `prefs` and the browser's opener, so both have to outlive it.
    std::unique_ptr<SettingsController> controllerFor(MemoryPreferencesStore &prefs, TestBrowser &browser)
    {
        auto controller = std::make_unique<SettingsController>(&prefs, SystemClock::instance());
        SettingsAccountServices services;
        // Both addresses name the one test server, so whichever the controller chooses, the
        // sign-in ends up there.
        services.addresses = {m_server->baseUrl(), m_server->baseUrl()};
        services.google = googleConfig();
        services.browser = &browser.opener;
        // A fixed answer keeps the outcome independent of the languages set on the machine that
        // runs the test.
        services.preferredLanguages = []() -> QCoro::Task<QStringList> {
            co_return QStringList{QStringLiteral("en-US")};
        };
        services.checkSignInAtLoad = false;
        controller->setAccountServices(std::move(services));
        // The await helper is given a coroutine task, while loaded() gives a QFuture, so a small
        // coroutine wraps it. The future goes in as a parameter, which is copied into the
        // coroutine's own frame, rather than as a capture.
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(controller->loaded()));
        return controller;
    }

    // Starts from the provider's ordinary claims and replaces what makes a token Apple's: issuer
    // and audience. It is signed with the same key as the Google tokens, which works because both
    // providers in the server's settings share one jwksUrl.
    QString appleToken(const QString &subject, const QString &email) const
    {
        Json claims = m_idp->claimsFor(subject, email);
        claims["iss"] = json::toStd(kAppleIssuer);
        claims["aud"] = json::toStd(kAppleClient);
        // A string instead of a boolean on purpose: Apple may send this claim in either form.
        claims["email_verified"] = "true";
        return m_idp->idToken(claims);
    }

private Q_SLOTS:
    // The provider comes first because the server's settings contain its key URL, client id and
    // issuer. As Google and Apple point at the same keys, a valid signature alone cannot tell
    // their tokens apart; only issuer and audience do.
    void initTestCase()
    {
        m_idp = std::make_unique<FakeIdentityProvider>();
        const QJsonObject settings{{"google", QJsonObject{{"clientIds", QJsonArray{m_idp->clientId}},
                                                          {"jwksUrl", m_idp->jwksUrl()},
                                                          {"issuers", QJsonArray{m_idp->issuer}}}},
                                   {"apple", QJsonObject{{"clientIds", QJsonArray{kAppleClient}},
                                                         {"jwksUrl", m_idp->jwksUrl()},
                                                         {"issuers", QJsonArray{kAppleIssuer}}}},
                                   {"jwtSecret", kJwtSecret}};
        m_server = std::make_unique<ServerProcess>(settings);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    // The server stops before the provider whose keys it fetches, the reverse of the order in
    // initTestCase.
    void cleanupTestCase()
    {
        m_server.reset();
        m_idp.reset();
    }

    // Qt Test runs slots in the order they are declared, and this one has to stay first: the
    // checks for exactly one token issued and one key fetch count from the start of the shared
    // provider and server.
    void signsInThroughTheBrowser()
    {
        const QString email = uniqueEmail(QStringLiteral("google"));
        m_idp->nextClaims = m_idp->claimsFor(QStringLiteral("subject-browser"), email);
        MemoryPreferencesStore prefs;
        TestBrowser browser;
        auto controller = controllerFor(prefs, browser);
        QVERIFY(controller->showsGoogleSignIn());

        await(controller->signInWithGoogle());
        QVERIFY(controller->syncUserId());
        QCOMPARE(controller->syncUserEmail(), email);
        QCOMPARE(controller->syncUserName(), QStringLiteral("Grace Hopper"));
        QVERIFY(controller->googleLinked());
        // The claims carried an address, and the account counts it as its own. That leaves a way
        // in besides Google, so Google may be unlinked; linksToTheSignedInAccountAndKeepsAWayIn
        // shows the opposite case, an account made without an address.
        QVERIFY(controller->hasOwnEmail());
        QVERIFY(controller->canUnlinkGoogle());
        QVERIFY(!controller->syncAuthenticating());
        QCOMPARE(m_idp->tokensIssued, 1);
        QVERIFY(m_idp->lastTokenRefusal.isEmpty());

        // What the browser was sent to, and what it was shown on the way back.
        QCOMPARE(browser.opener.opened.size(), 1);
        const QUrlQuery asked(browser.opener.opened.front());
        QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(asked.queryItemValue(QStringLiteral("prompt")), QStringLiteral("select_account"));
        // The redirect address is a URL inside a query value, so its percent-encoding has to be
        // undone completely before it can be parsed. The default decoding of queryItemValue may
        // leave some characters encoded.
        const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        // Polls instead of comparing once, because the sign-in can finish before the browser's own
        // request has received its page.
        QTRY_COMPARE(browser.lastPageStatus, 200);
        QVERIFY(browser.lastPage.contains(QStringLiteral("登录已完成")));
        // The listener took its one answer and closed.
        QTcpSocket late;
        // Two outcomes pass: the connection is not made within 2 seconds, or it is made but nobody
        // sends anything for 500 ms. A listener that still answered would fail the check.
        late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
        QVERIFY(!late.waitForConnected(2000) || !late.waitForReadyRead(500));

        // The same Google account signs in to the same account; the keys were fetched once.
        const QString userId = *controller->syncUserId();
        await(controller->signOutSync());
        QVERIFY(!controller->syncUserId());
        m_idp->nextClaims = m_idp->claimsFor(QStringLiteral("subject-browser"), email);
        await(controller->signInWithGoogle());
        QCOMPARE(controller->syncUserId(), userId);
        QCOMPARE(m_idp->jwksFetches, 1);
        QVERIFY(prefs.value(QStringLiteral("settings.accountRegion")) == PrefValue(QStringLiteral("international")));
    }

    // One service goes through every outcome in turn, so each attempt also shows that the one
    // before left it usable. A user who declines or stays away, a newer attempt and signOut all
    // end in "canceled"; a wrong state, a browser that does not open and an empty configuration
    // end in authGoogleFailed.
    void browserOutcomes()
    {
        TestBrowser browser;
        GoogleSignInService google(googleConfig(), &browser.opener);

        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::denied;
        QCOMPARE(failureOf(dropResult(google.authenticate())), QStringLiteral("canceled"));
        QTRY_VERIFY(browser.lastPage.contains(QStringLiteral("登录未完成")));
        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::foreignState;
        QCOMPARE(failureOf(dropResult(google.authenticate())), QStringLiteral("authGoogleFailed"));
        // Put back to the normal answer because the provider is shared with the tests that follow.
        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;

        browser.opener.opens = false;
        QCOMPARE(failureOf(dropResult(google.authenticate())), QStringLiteral("authGoogleFailed"));
        browser.opener.opens = true;

        // The user never comes back.
        browser.visits = false;
        // Short, so that the test waits only a moment for a user who does not return. It is raised
        // again afterwards so that this limit does not end the next two attempts by itself.
        google.setTimeout(std::chrono::milliseconds(300));
        QCOMPARE(failureOf(dropResult(google.authenticate())), QStringLiteral("canceled"));
        // A second attempt ends the first.
        google.setTimeout(std::chrono::seconds(30));
        // A QCoro task starts running when it is called, not when it is awaited, so the second
        // call takes effect before anything waits for the first. `visits` is still false, so no
        // page comes back to complete either of them.
        QCoro::Task<GoogleSignInResult> first = google.authenticate();
        QCoro::Task<GoogleSignInResult> second = google.authenticate();
        QCOMPARE(failureOf(dropResult(std::move(first))), QStringLiteral("canceled"));
        // Signing out also ends an attempt that is still waiting for the browser.
        google.signOut();
        QCOMPARE(failureOf(dropResult(std::move(second))), QStringLiteral("canceled"));

        // Not offered without a client id.
        GoogleSignInService unconfigured(GoogleOAuthConfig{}, &browser.opener);
        // The count before the call shows that the unconfigured service fails without opening a
        // page.
        const qsizetype opened = browser.opener.opened.size();
        QCOMPARE(failureOf(dropResult(unconfigured.authenticate())), QStringLiteral("authGoogleFailed"));
        QCOMPARE(browser.opener.opened.size(), opened);
    }

    // The server refuses every token the provider's keys did not sign for this client, alive.
    void serverRefusesForgedTokens()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The base of nearly every case below. Each differs from it in one respect, so a refusal
        // can be put down to that respect.
        const Json valid = m_idp->claimsFor(QStringLiteral("subject-refusals"));
        // Another key under the real key's id. The server finds a key by that id, so only the
        // signature check can refuse the token.
        const TestSigningKey impostor(m_idp->key.keyId());
        // Copies the valid claims and replaces a single one; `valid` itself stays unchanged for
        // the next case.
        const auto with = [&valid](const char *key, Json value) {
            Json claims = valid;
            claims[key] = std::move(value);
            return claims;
        };
        const QString signedValid = m_idp->idToken(valid);
        const QStringList parts = signedValid.split(u'.');
        // Keeps the original header and signature and swaps only the payload, so the signature no
        // longer covers what the token says.
        const QString tampered =
            parts[0] + u'.'
            + QString::fromLatin1(base64Url(QByteArray::fromStdString(with("sub", "someone-else").dump()))) + u'.'
            + parts[2];
        // The times are off by a full hour, so a small allowance for clock differences would not
        // change the result. The unsigned token ends in a dot with nothing after it, the form of a
        // token with an empty signature. The token with the unknown key id is signed by the real
        // key; only its header names another.
        const QList<std::pair<const char *, QString>> forged{
            {"signed by another key", impostor.sign(valid)},
            {"claims changed after signing", tampered},
            {"expired", m_idp->idToken(with("exp", now - 3600))},
            {"another audience", m_idp->idToken(with("aud", "someone-elses-client"))},
            {"another issuer", m_idp->idToken(with("iss", "https://issuer.example"))},
            {"issued in the future", m_idp->idToken(with("iat", now + 3600))},
            {"no subject", m_idp->idToken(with("sub", ""))},
            {"unsigned", QString::fromLatin1(base64Url(R"({"alg":"none","kid":"key-1"})")) + u'.' + parts[1] + u'.'},
            {"shared-secret algorithm",
             QString::fromLatin1(base64Url(R"({"alg":"HS256","kid":"key-1"})")) + u'.' + parts[1] + u'.' + parts[2]},
            {"unknown key id", m_idp->key.sign(valid, Json{{"alg", "RS256"}, {"kid", "key-2"}})},
            {"not a token", QStringLiteral("x")},
        };
        // A new session for each token, so the auth store starts empty and a token found there
        // afterwards could only come from this attempt.
        for (const auto &[name, token] : forged) {
            Session session(m_server->baseUrl());
            const QString failure = failureOf(dropResult(session.service.signInWithGoogle(token, std::nullopt)));
            QVERIFY2(failure.startsWith(QStringLiteral("authServerMessage Google 登录凭证无效")),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), failure)));
            QVERIFY(session.client->authStore().token().isEmpty());
        }

        // A list audience naming this client is fine.
        Session session(m_server->baseUrl());
        // The JWT standard lets the audience be a list. The tokens above were all refused, so this
        // is the subject's first sign-in, and the name passed with it becomes the profile's name.
        const Json listAudience = with("aud", Json::array({"other", json::toStd(m_idp->clientId)}));
        QVERIFY(
            !await(session.service.signInWithGoogle(m_idp->idToken(listAudience), QStringLiteral("Ada"))).isEmpty());
        QCOMPARE(await(session.service.currentUserProfile()).name, QStringLiteral("Ada"));
    }

    // The same call does two things: with a signed-in client it links Google to that account, and
    // without a session it signs in to the account the subject belongs to. The same ID token
    // serves all three uses here, so the server does not treat it as good for one use only.
    void linksToTheSignedInAccountAndKeepsAWayIn()
    {
        const Account account = createAccount(*m_api, m_server->dataDir());
        Session owner(signedInClient(m_server->baseUrl(), account));
        const QString linkToken = m_idp->idToken(m_idp->claimsFor(QStringLiteral("subject-link")));
        QCOMPARE(await(owner.service.signInWithGoogle(linkToken, std::nullopt)), account.id);
        QVERIFY(await(owner.service.fetchAuthProviders()).google);
        // Signed out, the Google account now reaches the same account.
        Session fresh(m_server->baseUrl());
        QCOMPARE(await(fresh.service.signInWithGoogle(linkToken, std::nullopt)), account.id);

        // Another account cannot take it.
        const Account other = createAccount(*m_api, m_server->dataDir());
        Session thief(signedInClient(m_server->baseUrl(), other));
        QVERIFY(failureOf(dropResult(thief.service.signInWithGoogle(linkToken, std::nullopt)))
                    .startsWith(QStringLiteral("authServerMessage 该 Google 账号已绑定其它账号")));

        // An account made by Google alone keeps Google: its last way to sign in.
        Session only(m_server->baseUrl());
        await(only.service.signInWithGoogle(m_idp->idToken(m_idp->claimsFor(QStringLiteral("subject-only"))),
                                            std::nullopt));
        const SyncAuthProviders providers = await(only.service.fetchAuthProviders());
        // The flags are positional, and the one set is Google. A new or moved field in
        // SyncAuthProviders changes what this line and its counterparts in the stale-session test
        // compare.
        QCOMPARE(providers, (SyncAuthProviders{false, true, false, false, false, false, false}));
        QVERIFY(failureOf(dropResult(only.service.unlinkGoogle()))
                    .startsWith(QStringLiteral("authServerMessage 至少保留一种登录方式")));
        // Binding an own address is what such an account is for: its session alone does it.
        const QString own = uniqueEmail(QStringLiteral("google-only"));
        await(only.service.requestBindEmail(own));
        // readCode takes the code from the mail in the server's data directory, so it can only
        // follow requestBindEmail. The password set here is what lets the address sign in below.
        await(only.service.confirmBindEmail(readCode(m_server->dataDir(), own), own, kPassword, kPassword));
        QVERIFY(await(only.service.fetchAuthProviders()).canUnlinkGoogle);
        Session byAddress(m_server->baseUrl());
        QCOMPARE(await(byAddress.service.signInWithPassword(own, kPassword)),
                 await(only.service.currentUserProfile()).id.value_or(QString()));
        // With an address bound, it can go.
        QVERIFY(owner.client->authStore().token().size() > 0);
        const SyncAuthProviders unlinked = await(owner.service.unlinkGoogle());
        QVERIFY(!unlinked.google);
        QVERIFY(unlinked.hasOwnEmail);
    }

    // Linking a provider to an account that has a password takes a fresh sign-in or the password: a
    // session token taken an hour after its sign-in cannot add its thief's provider account.
    void linkingNeedsAFreshSignInOrThePassword()
    {
        const Account account = createAccount(*m_api, m_server->dataDir());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Signed in an hour ago, yet not expired: tokenFor sets the expiry an hour ahead. Refusals
        // below are therefore about the age of the sign-in, not about an invalid token.
        const QString old = tokenFor(account.id, now - 3600);
        // A refresh gives a new token that still tells when the user signed in.
        const HttpReply refreshed =
            m_api->send({"POST", QStringLiteral("/api/collections/users/auth-refresh"), {}, old});
        QCOMPARE(refreshed.status, 200);
        const QString stale = refreshed.object.value(QStringLiteral("token")).toString();
        // If a refresh set this to the current time, any old session could make itself fresh just
        // by refreshing.
        QCOMPARE(claimsOf(stale).value(QStringLiteral("signedInAt")).toInteger(), now - 3600);

        const QString googleToken = m_idp->idToken(m_idp->claimsFor(QStringLiteral("subject-stale-link")));
        Session thief(signedInClient(m_server->baseUrl(), Account{account.id, account.email, stale}));
        QVERIFY(failureOf(dropResult(thief.service.signInWithGoogle(googleToken, std::nullopt)))
                    .startsWith(QStringLiteral("authServerMessage 为了账号安全，请重新登录后再绑定 Google")));
        QVERIFY(!await(thief.service.fetchAuthProviders()).google);

        // The password stands in for the fresh sign-in.
        const auto link = [&](const QString &password) {
            // Posts to the endpoint directly so that the password can go along with the ID token,
            // while the session stays the stale one.
            return m_api->post(QStringLiteral("/api/vellora/auth/google"),
                               {{"idToken", googleToken}, {"password", password}}, stale);
        };
        // The wrong password comes first: it has to be refused without linking anything, and the
        // right one still works after it.
        QCOMPARE(link(QStringLiteral("not the password")).status, 400);
        QCOMPARE(link(kPassword).status, 200);
        QVERIFY(await(thief.service.fetchAuthProviders()).google);

        // A fresh sign-in needs nothing more.
        Session owner(signedInClient(m_server->baseUrl(), account));
        QCOMPARE(await(owner.service.signInWithApple(appleToken(QStringLiteral("apple-fresh-link"), QString()),
                                                     std::nullopt, std::nullopt)),
                 account.id);
        QVERIFY(await(owner.service.fetchAuthProviders()).apple);
    }

    // `change` selects the branch of makeChange. An account with a password has only the delete
    // row; linking a provider to such an account is covered by
    // linkingNeedsAFreshSignInOrThePassword.
    void staleSessionsAddNoWayInAndDeleteNothing_data()
    {
        QTest::addColumn<bool>("madeByGoogle");
        QTest::addColumn<QString>("change");
        QTest::newRow("made by Google: link Apple") << true << QStringLiteral("link");
        QTest::newRow("made by Google: bind an address") << true << QStringLiteral("bind");
        QTest::newRow("made by Google: delete") << true << QStringLiteral("delete");
        QTest::newRow("with a password: delete") << false << QStringLiteral("delete");
    }

    // A session whose sign-in is an hour old (a stolen token, say) can neither add a way in nor
    // delete the account, whatever made the account: the app shows the server's request to sign in
    // again. Signing in again, through Google for an account Google made, lets the owner do it.
    void staleSessionsAddNoWayInAndDeleteNothing()
    {
        QFETCH(bool, madeByGoogle);
        QFETCH(QString, change);
        // The rows run against the same server, so a unique part in the subject gives each row a
        // new account.
        const QString googleToken = m_idp->idToken(m_idp->claimsFor(QStringLiteral("subject-stale-") + uniqueEmail()));
        Account account;
        if (madeByGoogle) {
            Session first(m_server->baseUrl());
            account.id = await(first.service.signInWithGoogle(googleToken, std::nullopt));
        } else {
            account = createAccount(*m_api, m_server->dataDir());
        }
        // Replaces whatever token the account had with one whose sign-in is an hour old.
        account.token = tokenFor(account.id, QDateTime::currentSecsSinceEpoch() - 3600);
        Session stale(signedInClient(m_server->baseUrl(), account));

        const QString bound = uniqueEmail(QStringLiteral("bound"));
        // Builds a new task on every call, because the change is tried twice and a task is used up
        // when awaited. The branches have to share one return type, Task<void>, which is why the
        // Apple sign-in goes through dropResult.
        const auto makeChange = [&](Session &session) {
            if (change == QLatin1String("link"))
                return dropResult(session.service.signInWithApple(
                    appleToken(QStringLiteral("apple-") + account.id, QString()), std::nullopt, std::nullopt));
            // The lambda object is gone once this statement returns, while its coroutine is still
            // running. Captures would dangle, so everything is passed as parameters: the strings
            // are copied into the coroutine, and the session is a reference that has to outlive
            // the task.
            if (change == QLatin1String("bind"))
                return [](Session &s, QString email, QString dataDir) -> QCoro::Task<void> {
                    co_await s.service.requestBindEmail(email);
                    co_await s.service.confirmBindEmail(readCode(dataDir, email), email, kPassword, kPassword);
                }(session, bound, m_server->dataDir());
            return session.service.deleteAccount();
        };
        const QString refusal = failureOf(makeChange(stale));
        QVERIFY2(refusal.startsWith(QStringLiteral("authServerMessage 为了账号安全，请重新登录后再")),
                 qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("sign in again")), qPrintable(refusal));
        // For the bind row this shows that the refusal comes before any code is mailed.
        QCOMPARE(mailCount(m_server->dataDir(), bound), 0);
        const SyncAuthProviders before = await(stale.service.fetchAuthProviders());
        // Nothing changed despite the attempt. The second flag is set for an account made by
        // Google, the fourth for one made with an address and password.
        QCOMPARE(before, (SyncAuthProviders{false, madeByGoogle, false, !madeByGoogle, false, false, false}));

        // The owner signs in again, the way the account allows.
        if (madeByGoogle)
            QCOMPARE(await(stale.service.signInWithGoogle(googleToken, std::nullopt)), account.id);
        else
            QCOMPARE(await(stale.service.signInWithPassword(account.email, kPassword)), account.id);
        // The sign-in above went through the same Session, so its client now holds a fresh token
        // and the very change that was refused goes through; an empty string means success.
        QCOMPARE(failureOf(makeChange(stale)), QString());
        // The hour-old token has not expired and is correctly signed, so the 401 comes from the
        // account being gone.
        if (change == QLatin1String("delete")) {
            QCOMPARE(
                m_api->send({"POST", QStringLiteral("/api/collections/users/auth-refresh"), {}, account.token}).status,
                401);
        } else {
            const SyncAuthProviders after = await(stale.service.fetchAuthProviders());
            QCOMPARE(after.apple, change == QLatin1String("link"));
            QCOMPARE(after.hasOwnEmail, change == QLatin1String("bind"));
        }
    }

    // Several first sign-ins of one person at once make one account, on both database engines.
    void simultaneousFirstSignInsMakeOneAccount_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << QString();
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // Starts a server of its own, because the database engine is chosen when the server is
    // created. The Postgres row is skipped where no database URL is configured.
    void simultaneousFirstSignInsMakeOneAccount()
    {
        QFETCH(QString, database);
        if (!database.isEmpty() && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set");
        const QJsonObject settings{{"google", QJsonObject{{"clientIds", QJsonArray{m_idp->clientId}},
                                                          {"jwksUrl", m_idp->jwksUrl()},
                                                          {"issuers", QJsonArray{m_idp->issuer}}}}};
        ServerProcess server(settings, database.isEmpty() ? QString() : postgresUrl());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        // Takes the part before the @, so "abc@host" would add "abc" to the subject and give each
        // row its own.
        const QString subject = QStringLiteral("subject-race-") + uniqueEmail().section(u'@', 0, 0);
        const QString token = m_idp->idToken(m_idp->claimsFor(subject, uniqueEmail(QStringLiteral("race"))));
        const HttpCall call{"POST", QStringLiteral("/api/vellora/auth/google"),
                            QJsonDocument(QJsonObject{{"idToken", token}}).toJson(QJsonDocument::Compact)};
        // Six identical calls without a session, sent together, each of which could find no
        // account and try to create one. All have to answer 200, so a call that loses the race
        // still gets the account rather than an error, and the set shrinks six equal ids to one.
        const QList<HttpReply> replies = api.sendAll({call, call, call, call, call, call});
        QSet<QString> ids;
        for (const HttpReply &reply : replies) {
            QCOMPARE(reply.status, 200);
            ids.insert(reply.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("id")).toString());
        }
        QCOMPARE(ids.size(), 1);
    }

    void appleTokensAreCheckedTheSameWay()
    {
        Session session(m_server->baseUrl());
        // An address in Apple's relay domain. The profile below reports no e-mail, so the server
        // does not present a relay address as the user's own.
        const QString relay = QStringLiteral("x7q2@privaterelay.appleid.com");
        QVERIFY(!await(session.service.signInWithApple(appleToken(QStringLiteral("apple-subject"), relay),
                                                       QStringLiteral(" Ada "), QStringLiteral("Lovelace")))
                     .isEmpty());
        const SyncUserProfile profile = await(session.service.currentUserProfile());
        // The name parts are trimmed and joined with one space: " Ada " and "Lovelace" give "Ada
        // Lovelace".
        QCOMPARE(profile.name, QStringLiteral("Ada Lovelace"));
        QCOMPARE(profile.email, std::nullopt);
        QVERIFY(await(session.service.fetchAuthProviders()).apple);
        // A Google token is not an Apple one.
        Session google(m_server->baseUrl());
        QVERIFY(failureOf(
                    dropResult(google.service.signInWithApple(
                        m_idp->idToken(m_idp->claimsFor(QStringLiteral("apple-subject"))), std::nullopt, std::nullopt)))
                    .startsWith(QStringLiteral("authServerMessage Apple 登录凭证无效")));
    }

private:
    // A session token of the user as the server would have issued it when they signed in at
    // `signedInAt` (seconds): signed with the test's token secret and the user's token key.
    QString tokenFor(const QString &userId, qint64 signedInAt) const
    {
        // Stays empty if the database does not open or the user is not found. The token is then
        // signed with the secret alone, which shows up as a refusal in the calling test rather
        // than as an error here.
        QString tokenKey;
        {
            // The inner block destroys the query and the connection handle before removeDatabase,
            // which warns about a connection that is still in use. The connection has its own name
            // so that it does not replace Qt's default one.
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("token-key"));
            db.setDatabaseName(m_server->databaseFile());
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("SELECT token_key FROM users WHERE id = ?"));
                query.addBindValue(userId);
                if (query.exec() && query.next())
                    tokenKey = query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("token-key"));
        // The expiry counts from now, not from `signedInAt`, so even a token for an old sign-in is
        // still valid.
        const Json claims{{"collectionId", "_pb_users_auth_"}, {"exp", QDateTime::currentSecsSinceEpoch() + 3600},
                          {"id", json::toStd(userId)},         {"refreshable", true},
                          {"signedInAt", signedInAt},          {"type", "auth"}};
        const QByteArray signedPart =
            base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64Url(QByteArray::fromStdString(claims.dump()));
        // The key is the secret followed by the user's token key, in that order, so a token signed
        // for one user does not verify for a user with another token key.
        const QByteArray signature =
            QMessageAuthenticationCode::hash(signedPart, (kJwtSecret + tokenKey).toUtf8(), QCryptographicHash::Sha256);
        return QString::fromLatin1(signedPart + '.' + base64Url(signature));
    }

    // Decodes the middle of the three dot-separated parts without checking the signature. Text
    // that is not a token gives an empty object, whose values read as 0 or empty.
    static QJsonObject claimsOf(const QString &token)
    {
        return QJsonDocument::fromJson(
                   QByteArray::fromBase64(token.section(u'.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    }

    // One client and the auth service working on it, standing for one signed-in or signed-out app.
    // Two sessions share no auth store unless they are given the same client.
    struct Session
    {
        // Has to be declared before `service`: members are initialized in this order, and the
        // service is built from the client.
        std::shared_ptr<PocketBaseClient> client;
        PocketBaseAuthService service;

        explicit Session(const QString &baseUrl)
            : Session(std::make_shared<PocketBaseClient>(baseUrl))
        {}
        // The service is built from the member `client`, because the parameter has already been
        // moved from by then.
        explicit Session(std::shared_ptr<PocketBaseClient> shared)
            : client(std::move(shared))
            , service(readyClient(client))
        {}
    };
};

VELLORA_TEST_MAIN_CORE(GoogleSignInTest)

#include "google_sign_in_test.moc"
