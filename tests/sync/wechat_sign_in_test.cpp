// WeChat website login: the desktop service's states, waits and callbacks, and the whole sign-in
// through vellora-server, which trades the code with a loopback fake of WeChat's API.
#include "loopback_http_fake.h"
#include "sync_fixture.h"

#include "application/state/settings_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/signin/wechat_sign_in_service.h"
#include "support/coro.h"
#include "support/fake_url_opener.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QRegularExpression>
#include <QTimer>

using namespace vellora;
using namespace vellora::test;

namespace {

const WeChatWebConfig kConfig{QStringLiteral("wx0123456789abcdef"), QStringLiteral("https://open.weixin.example"),
                              QStringLiteral("https://www.example.com/wechat/callback")};

// Reads the state out of an opened login page, so that a test can send it back as the provider's
// redirect would.
QString stateOf(const QUrl &page)
{
    return QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

QUrl callback(const QString &code, const QString &state)
{
    QUrl link(QStringLiteral("vellora://wechat"));
    QUrlQuery query;
    // QUrlQuery takes a percent sign in a value for the start of an escape, so the values are
    // escaped first: " code-1 " travels as "%20code-1%20".
    query.addQueryItem(QStringLiteral("wechat_code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    query.addQueryItem(QStringLiteral("wechat_state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
    link.setQuery(query);
    return link;
}

// The code a sign-in ends with, or how it failed.
QString outcomeOf(QCoro::Task<WeChatSignInResult> task)
{
    // Folds the ends of a sign-in into one string to compare: "code c", "canceled", or an error's
    // code name such as "authWechatFailed". Other exceptions pass through. The task is taken by
    // value and used up, so callers move it in.
    try {
        return QStringLiteral("code ") + await(std::move(task)).code;
    } catch (const WeChatSignInCanceledException &) {
        return QStringLiteral("canceled");
    } catch (const AppError &error) {
        return appErrorCodeName(error.code());
    }
}

QString failureOf(QCoro::Task<void> task)
{
    // Empty means success. An AppError gives its code name and, if it has one, its message after a
    // space. A cancelled sign-in is caught by the general handler and so starts with "other: ".
    try {
        await(std::move(task));
        return {};
    } catch (const AppError &error) {
        return appErrorCodeName(error.code()) + (error.message() ? u' ' + *error.message() : QString());
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

} // namespace

// The tests stand in for the browser and the provider: authenticate() opens a page, the test takes
// the state from the last opened URL, hands a link with that state to completeDesktopCallback(),
// and then awaits the task. A link that arrives while no one waits may go to a pending slot, which
// the next sign-in uses up.
class WeChatSignInTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheLoginPageWithAFreshState()
    {
        FakeUrlOpener browser;
        WeChatSignInService weChat(kConfig, &browser);
        // A QCoro task runs up to its first suspension when called, so the page is already open
        // when authenticate() returns, and the tests can read its state at once.
        QCoro::Task<WeChatSignInResult> first = weChat.authenticate();
        QCoro::Task<WeChatSignInResult> second = weChat.authenticate();
        // Only one sign-in waits at a time: starting the second ended the first.
        QCOMPARE(outcomeOf(std::move(first)), QStringLiteral("canceled"));
        QCOMPARE(browser.opened.size(), 2);
        // The first page belongs to the cancelled attempt and the last one to the attempt that is
        // still waiting.
        const QUrl page = browser.opened.front();
        QCOMPARE(page.toString(QUrl::RemoveQuery | QUrl::RemoveFragment),
                 QStringLiteral("https://open.weixin.example/connect/qrconnect"));
        QCOMPARE(page.fragment(), QStringLiteral("wechat_redirect"));
        const QUrlQuery query(page);
        QCOMPARE(query.queryItemValue(QStringLiteral("appid")), kConfig.appId);
        // The address contains reserved characters, so it is compared in its decoded form.
        QCOMPARE(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), kConfig.callbackUrl);
        QCOMPARE(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(query.queryItemValue(QStringLiteral("scope")), QStringLiteral("snsapi_login"));
        // A fixed prefix and 22 characters that need no escaping in a URL. The two attempts must
        // differ in them, since the state is what ties a callback to its attempt.
        const QRegularExpression form(QStringLiteral("^macos\\.[A-Za-z0-9_-]{22}$"));
        QVERIFY(form.match(stateOf(page)).hasMatch());
        QVERIFY(form.match(stateOf(browser.opened.back())).hasMatch());
        QVERIFY(stateOf(page) != stateOf(browser.opened.back()));
        QVERIFY(weChat.completeDesktopCallback(callback(QStringLiteral("c"), stateOf(browser.opened.back()))));
        QCOMPARE(outcomeOf(std::move(second)), QStringLiteral("code c"));
    }

    void recognisesCallbackLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("taken");
        QTest::newRow("wechat host") << "vellora://wechat?wechat_code=c&wechat_state=s" << true;
        QTest::newRow("wechat_code anywhere") << "https://www.example.com/other?wechat_code=c" << true;
        QTest::newRow("path /wechat with plain code") << "vellora://open/wechat?code=c&state=s" << true;
        // With "wechat" as a whole path segment, a plain "code" is enough; the next row has the
        // same parameter without that segment and is left for others.
        QTest::newRow("a wechat path segment") << "vellora://open/auth/wechat/done?code=c" << true;
        QTest::newRow("plain code elsewhere") << "https://www.example.com/other?code=c&state=s" << false;
        // The two escaped spaces are trimmed away, which leaves no code at all.
        QTest::newRow("blank code") << "vellora://wechat?wechat_code=%20%20&wechat_state=s" << false;
        QTest::newRow("no code") << "vellora://wechat?wechat_state=s" << false;
        QTest::newRow("list link") << "vellora://list/abc" << false;
    }

    void recognisesCallbackLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, taken);
        // No browser is needed, because nothing here starts a sign-in.
        WeChatSignInService weChat(kConfig, nullptr);
        // Taken in means answered true even though no state of this app matches (it is dropped).
        QCOMPARE(weChat.completeDesktopCallback(QUrl(link)), taken);
        // A link whose state was not issued by this service is not kept for a later sign-in
        // either.
        QVERIFY(!weChat.takePendingCallback());
        // With both parameters present, "wechat_code" wins over "code", and the spaces around the
        // state are trimmed.
        const auto parsed =
            WeChatOAuth::parse(QUrl(QStringLiteral("vellora://wechat?code=%20a%20&wechat_code=b&state=%20s%20")));
        QCOMPARE(parsed->code, QStringLiteral("b"));
        QCOMPARE(parsed->state, QStringLiteral("s"));
    }

    void aForeignStateFailsTheWait()
    {
        FakeUrlOpener browser;
        WeChatSignInService weChat(kConfig, &browser);
        // A state that was never issued and an empty one are treated alike.
        for (const QString &state : {QStringLiteral("macos.someone-elses-state-xx"), QString()}) {
            QCoro::Task<WeChatSignInResult> waiting = weChat.authenticate();
            // True says only that the link was a WeChat callback. The mismatch shows in the
            // waiting task, which fails at once instead of running into its time-out.
            QVERIFY(weChat.completeDesktopCallback(callback(QStringLiteral("c"), state)));
            QCOMPARE(outcomeOf(std::move(waiting)), QStringLiteral("authWechatFailed"));
        }
        // The replaced attempt's state is foreign to the newer one, which it fails.
        QCoro::Task<WeChatSignInResult> older = weChat.authenticate();
        // Read before the next authenticate(), after which the last opened page is the newer one.
        const QString olderState = stateOf(browser.opened.back());
        QCoro::Task<WeChatSignInResult> newer = weChat.authenticate();
        QCOMPARE(outcomeOf(std::move(older)), QStringLiteral("canceled"));
        QVERIFY(weChat.completeDesktopCallback(callback(QStringLiteral("old"), olderState)));
        QCOMPARE(outcomeOf(std::move(newer)), QStringLiteral("authWechatFailed"));
    }

    void eachStateSignsInOnce()
    {
        FakeUrlOpener browser;
        WeChatSignInService weChat(kConfig, &browser);
        QCoro::Task<WeChatSignInResult> waiting = weChat.authenticate();
        const QUrl link = callback(QStringLiteral(" code-1 "), stateOf(browser.opened.back()));
        QVERIFY(weChat.completeDesktopCallback(link));
        // The same link again is still recognised, but its state is spent, so nothing is left in
        // the pending slot.
        QVERIFY(weChat.completeDesktopCallback(link));
        QCOMPARE(outcomeOf(std::move(waiting)), QStringLiteral("code code-1"));
        QVERIFY(!weChat.takePendingCallback());

        // A callback after the time-out waits in the pending slot and is used once, without the
        // browser.
        weChat.setTimeout(std::chrono::milliseconds(200));
        // Nobody answers within the 200 ms, so the attempt ends as cancelled. Its state stays
        // valid, which lets the late link below through.
        QCOMPARE(outcomeOf(weChat.authenticate()), QStringLiteral("canceled"));
        const QUrl late = callback(QStringLiteral("code-2"), stateOf(browser.opened.back()));
        QVERIFY(weChat.completeDesktopCallback(late));
        // Counted before the next attempt, to show that a pending callback is used without opening
        // another page.
        const qsizetype pages = browser.opened.size();
        QCOMPARE(outcomeOf(weChat.authenticate()), QStringLiteral("code code-2"));
        QCOMPARE(browser.opened.size(), pages);
        QVERIFY(weChat.completeDesktopCallback(late));
        QVERIFY(!weChat.takePendingCallback());
        // The spent link left nothing to use, so this attempt has to open a page and times out
        // there.
        QCOMPARE(outcomeOf(weChat.authenticate()), QStringLiteral("canceled"));
        QCOMPARE(browser.opened.size(), pages + 1);
    }

    void refusesWithoutConfigurationOrBrowser()
    {
        FakeUrlOpener browser;
        // A missing app id and a malformed one both count as not configured, and both are refused
        // before any page opens.
        for (const QString &appId : {QString(), QStringLiteral("0123abc")}) {
            WeChatSignInService unconfigured({appId, kConfig.openPlatformUrl, kConfig.callbackUrl}, &browser);
            QCOMPARE(outcomeOf(unconfigured.authenticate()), QStringLiteral("authWechatUnavailable"));
        }
        QVERIFY(browser.opened.isEmpty());
        // The browser now reports that it could not open the page. That is a failed sign-in, not
        // an unavailable one.
        browser.opens = false;
        WeChatSignInService weChat(kConfig, &browser);
        QCOMPARE(outcomeOf(weChat.authenticate()), QStringLiteral("authWechatFailed"));
    }

    // The app hands the server only the code; the server asks WeChat who it belongs to.
    void signsInThroughTheServersCodeExchange()
    {
        // Answers as the token endpoint does: refusals also come with HTTP 200 and show only in
        // the body's errcode. The secret contains an ampersand and the good code a space, so a
        // server that sent them unescaped would be refused here.
        LoopbackHttpFake weChatApi([](const FakeRequest &request) {
            const QUrl target(QString::fromLatin1(request.target));
            const QUrlQuery query(target);
            if (target.path() != QLatin1String("/sns/oauth2/access_token")
                || query.queryItemValue(QStringLiteral("appid")) != QLatin1String("wx-server-app")
                || query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded) != QLatin1String("s3cret&x")
                || query.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
                return FakeResponse{200, R"({"errcode":40013,"errmsg":"invalid appid"})"};
            const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            if (code == QLatin1String("good code"))
                return FakeResponse{200,
                                    R"({"access_token":"a","expires_in":7200,"openid":"open-1","unionid":"union-1"})"};
            if (code == QLatin1String("open-only"))
                return FakeResponse{200, R"({"access_token":"a","expires_in":7200,"openid":"open-2"})"};
            return FakeResponse{200, R"({"errcode":40029,"errmsg":"invalid code"})"};
        });
        // Needs the fake's address, so the fake has to be running first.
        ServerProcess server(QJsonObject{
            {"wechat",
             QJsonObject{{"appId", "wx-server-app"}, {"appSecret", "s3cret&x"}, {"apiBaseUrl", weChatApi.baseUrl()}}}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        FakeUrlOpener browser;
        // The browser callbacks hold this by reference and read it when the timer fires, so
        // assigning a new value changes the code the next sign-in gets.
        QString nextCode = QStringLiteral("good code");
        auto weChat = std::make_shared<WeChatSignInService>(kConfig, &browser);
        // The product site sends the user back through the deep link a moment after the page opened.
        browser.onOpen = [&](const QUrl &page) {
            // The delay brings the link in after the page has opened, when the sign-in is waiting,
            // not from inside the open call. The state is copied into the timer's lambda, because
            // the page reference is gone by then.
            QTimer::singleShot(
                10, [&, state = stateOf(page)] { weChat->completeDesktopCallback(callback(nextCode, state)); });
        };
        MemoryPreferencesStore prefs;
        SettingsController controller(&prefs, SystemClock::instance());
        SettingsAccountServices services;
        // Both addresses lead to the one test server, so the region alone does not decide which
        // server is reached.
        services.addresses = {server.baseUrl(), server.baseUrl()};
        services.weChat = weChat;
        services.browser = &browser;
        // This language is what makes the controller choose the China region, which the checks
        // below rely on.
        services.preferredLanguages = []() -> QCoro::Task<QStringList> {
            co_return QStringList{QStringLiteral("zh-Hans-CN")};
        };
        services.checkSignInAtLoad = false;
        controller.setAccountServices(std::move(services));
        // The future is passed as a parameter, not captured, so that it lives in the coroutine's
        // own frame while the coroutine is suspended.
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(controller.loaded()));
        QCOMPARE(controller.accountRegion(), AccountRegion::china);
        QVERIFY(controller.showsWeChatSignIn());
        QVERIFY(!controller.showsGoogleSignIn());
        QCOMPARE(&controller.weChatSignInService(), weChat.get());

        await(controller.signInWithWeChat());
        QVERIFY(controller.syncUserId());
        QVERIFY(controller.weChatLinked());
        QVERIFY(!controller.canUnlinkWeChat());
        const QString userId = *controller.syncUserId();
        // One sign-in makes one exchange; the code is not sent to WeChat twice.
        QCOMPARE(weChatApi.requests().size(), 1);

        // A refused code: the server's message, the busy flag cleared, still signed in as before.
        nextCode = QStringLiteral("stale code");
        // The fake knows no such code and answers errcode 40029, which the server turns into a
        // message of its own.
        QVERIFY(failureOf(controller.signInWithWeChat())
                    .startsWith(QStringLiteral("authServerMessage 微信 WeChat 登录凭证无效")));
        QVERIFY(!controller.syncAuthenticating());
        QCOMPARE(controller.syncUserId(), userId);

        // Signed out, a callback that arrived with no sign-in waiting signs in when the page opens.
        await(controller.signOutSync());
        weChat->setTimeout(std::chrono::milliseconds(100));
        // With no one to send the user back, the sign-in below runs into its 100 ms and leaves
        // behind a state that is still valid.
        browser.onOpen = nullptr;
        QVERIFY(
            failureOf(controller.signInWithWeChat()).startsWith(QStringLiteral("other: WeChat sign-in was cancelled")));
        // No sign-in waits any more, so this goes to the pending slot.
        QVERIFY(weChat->completeDesktopCallback(callback(QStringLiteral("good code"), stateOf(browser.opened.back()))));
        QVERIFY(await(controller.completeWeChatWebRedirectIfPresent()));
        // The same union id leads back to the same account.
        QCOMPARE(controller.syncUserId(), userId);
        // The first call emptied the slot, so there is nothing to complete now.
        QVERIFY(!await(controller.completeWeChatWebRedirectIfPresent()));

        // An open id alone (no union id) names the person too.
        await(controller.signOutSync());
        nextCode = QStringLiteral("open-only");
        browser.onOpen = [&](const QUrl &page) {
            QTimer::singleShot(
                10, [&, state = stateOf(page)] { weChat->completeDesktopCallback(callback(nextCode, state)); });
        };
        // The 100 ms set above is meant for attempts that must time out; this one has to succeed.
        weChat->setTimeout(std::chrono::seconds(30));
        await(controller.signInWithWeChat());
        QVERIFY(controller.syncUserId() != userId);

        // In the international region a waiting callback is dropped, not used.
        await(controller.signOutSync());
        browser.onOpen = nullptr;
        weChat->setTimeout(std::chrono::milliseconds(100));
        // This attempt only serves to issue a state that the late link below can carry.
        QVERIFY(failureOf(controller.signInWithWeChat()).startsWith(QStringLiteral("other:")));
        QVERIFY(weChat->completeDesktopCallback(callback(QStringLiteral("good code"), stateOf(browser.opened.back()))));
        controller.setAccountRegion(AccountRegion::international);
        QCOMPARE(failureOf(controller.signInWithWeChat()), QStringLiteral("authWechatUnavailable"));
        // The link had filled the slot while the region was still China. In the international
        // region it signs nobody in, and the slot is found empty afterwards, so it cannot come
        // back after another change of region.
        QVERIFY(!await(controller.completeWeChatWebRedirectIfPresent()));
        QVERIFY(!weChat->takePendingCallback());
        QVERIFY(!controller.syncUserId());
    }
};

VELLORA_TEST_MAIN_CORE(WeChatSignInTest)

#include "wechat_sign_in_test.moc"
