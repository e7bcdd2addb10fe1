// The sign-in screens as a user meets them, against the real vellora-server on loopback: the
// sign-in page, the e-mail page with sign-up, verification, reset and the resend window (codes read
// from the server's outbox, the window on a fake clock), and the Google and WeChat buttons with
// the test's own identity provider and WeChat API.
#include "app_root_fixture.h"
#include "fake_identity_provider.h"
#include "holding_proxy.h"
#include "loopback_http_fake.h"
#include "sync_fixture.h"
#include "test_browser.h"

#include "application/state/settings_controller.h"
#include "data/local/onboarding_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "features/accounts/brand_auth_icon.h"
#include "features/accounts/email_auth_page.h"
#include "features/accounts/sign_in_screens.h"
#include "features/accounts/sync_login_page.h"
#include "features/home/todo_list_page.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "l10n/localization_scope.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_timers.h"
#include "support/fake_url_opener.h"
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/motion.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QCoroFuture>

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Needed for the region column of theOfferByRegion_data(), which travels through a QVariant.
Q_DECLARE_METATYPE(AccountRegion)

namespace {

// Exactly eight characters counting the blank, the shortest password the sign-up accepts; left(7)
// of it is the longest one refused.
const QString kSignUpPassword = QStringLiteral("eight ch");
const QString kNewPassword = QStringLiteral("a brand new one 2");
const WeChatWebConfig kWeChatConfig{QStringLiteral("wx0123456789abcdef"), QStringLiteral("https://open.weixin.example"),
                                    QStringLiteral("https://www.example.com/wechat/callback")};

// Filled with designated initializers, which have to follow the declaration order, so a new field
// changes what callers may write. What is left out means no Google, no WeChat and the backend with
// passwords, in the china region and in Chinese.
struct ScreenOptions
{
    QString serverUrl;
    AccountRegion region = AccountRegion::china;
    bool chinese = true;
    std::optional<GoogleOAuthConfig> google{};
    std::shared_ptr<WeChatSignInService> weChat{};
    // The e-mail code flavour: its configuration and the gateway of its clients.
    std::optional<SyncBackendConfig> cloudBase{};
    QString cloudBaseGateway{};
};

// What the sign-in screens are handed, over a real settings controller talking to the server,
// and a shown window whose first page opens them.
struct Screens
{
    explicit Screens(const ScreenOptions &options)
        : window({480, 760})
    {
        motion::setReduced(true);
        // Made here, after the window: the load starts on the next turn of the event loop, which
        // showing the window runs, and it must find the services.
        settings = std::make_unique<SettingsController>(&prefs, clock);
        // Both regions get the same address, so the region switch changes what the page offers but
        // not which server answers.
        SettingsAccountServices services;
        services.addresses = {options.serverUrl, options.serverUrl};
        services.browser = &browser.opener;
        services.google = options.google.value_or(GoogleOAuthConfig{});
        // Without a service from the test, WeChat gets one with an empty configuration, and its
        // button is not offered.
        services.weChat =
            options.weChat ? options.weChat : std::make_shared<WeChatSignInService>(WeChatWebConfig{}, &browser.opener);
        // Copied out of the options, which are often a temporary in the call and gone when the
        // callback runs later.
        const AccountRegion region = options.region;
        services.preferredLanguages = [region]() -> QCoro::Task<QStringList> {
            co_return QStringList{region == AccountRegion::china ? QStringLiteral("zh-Hans-CN")
                                                                 : QStringLiteral("en-US")};
        };
        services.checkSignInAtLoad = false;
        if (options.cloudBase) {
            // Returns the same configuration for either region and keeps its own copy, as the
            // options may be gone by then.
            services.backendFor = [config = *options.cloudBase](AccountRegion) { return config; };
            services.cloudBaseGateway = options.cloudBaseGateway;
        }
        settings->setAccountServices(std::move(services));
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(settings->loaded()));
        // The device language above decides the region; the language of the screens is set
        // separately, so the china region can be shown in English, as some screenshot rows do.
        settings->setLanguage(options.chinese ? AppLanguage::simplifiedChinese : AppLanguage::english);
        // Called once by hand because the signal is connected only afterwards; later changes
        // arrive through the connection.
        followLanguage();
        QObject::connect(settings.get(), &SettingsController::languageChanged, settings.get(),
                         [this] { followLanguage(); });
        window.navigator->setLocalizationScope(&scope);
        window.activateWindow();
        // Ends the whole run here, because QApplication::focusWidget() is null without an active
        // window and the focus checks would then fail for a reason that has nothing to do with the
        // screens.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    void followLanguage()
    {
        scope.setLocalizations(settings->language() == AppLanguage::english ? AppLocalizations::english()
                                                                            : AppLocalizations::chinese());
    }

    // Everything handed over points into this object, so it has to outlive the screens it opens.
    SignInScreenArgs args() { return {&settings->account(), &settings->appearance(), &scope, &clock, &timers}; }

    // Opens the sign-in screens the way the root does; done() once they have closed.
    void open()
    {
        // The task is kept in a member so that it lives as long as the screens are shown. The
        // wrapper turns a task without a result into one with a bool, which is the form stored
        // here.
        opened = std::make_unique<Started<bool>>(start([](QCoro::Task<void> showing) -> QCoro::Task<bool> {
            co_await std::move(showing);
            co_return true;
        }(showSyncLoginDialog(window.firstPage, args()))));
        QTRY_VERIFY(top() && top() != window.firstPage);
    }
    // False before open() as well, so a forgotten open() cannot pass for a closed page.
    bool closed() const { return opened && opened->done(); }

    QWidget *top() const
    {
        Route *route = window.navigator->currentRoute();
        return route ? route->content() : nullptr;
    }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Searches the topmost page only. The pages below stay in the navigator, and their widgets
        // must not answer for the one the user sees.
        return top() ? top()->findChild<T *>(name) : nullptr;
    }
    // Stops the run if the button is missing, hidden or disabled, so a test cannot press what a
    // user could not. The event goes to the widget itself.
    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible() || !button->isEnabled())
            qFatal("no shown, enabled %s on %s", qPrintable(name), qPrintable(topName()));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void type(const QString &name, const QString &text) const
    {
        auto *field = find<QLineEdit>(name);
        if (!field || !field->isVisible() || !field->isEnabled())
            qFatal("no shown, enabled field %s on %s", qPrintable(name), qPrintable(topName()));
        field->setFocus();
        // Selecting everything first makes the typed text replace the old content. The text
        // arrives as single key presses, so the field's own limits apply, such as the 8 characters
        // of the code field.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Enter in the field: the screen's primary button.
    void enter(const QString &name) const { QTest::keyClick(find<QLineEdit>(name), Qt::Key_Return); }
    // A hidden label reads as empty, so comparing with an empty string means "no message is
    // shown". Buttons and fields give their text even when hidden. An unknown name gives a marker
    // that names it, so a comparison fails with a readable reason.
    QString text(const QString &name) const
    {
        if (auto *label = find<QLabel>(name))
            return label->isVisible() ? label->text() : QString();
        if (auto *button = find<QAbstractButton>(name))
            return button->text();
        if (auto *field = find<QLineEdit>(name))
            return field->text();
        return QStringLiteral("<missing %1>").arg(name);
    }
    QString title() const
    {
        auto *bar = top() ? top()->findChild<AppBar *>() : nullptr;
        return bar ? bar->titleLabel()->text() : QString();
    }
    // A widget that was never built counts as not shown, just like a hidden one, so the negative
    // checks do not depend on how a page leaves something out.
    bool shown(const QString &name) const
    {
        auto *widget = find(name);
        return widget && widget->isVisible();
    }
    void saveScreenshot(const QString &name) { test::saveScreenshot(window, QStringLiteral("accounts"), name); }

    // The members are destroyed from the bottom up: the window and its pages go before the
    // settings, the texts, the timers and the clock they were handed. The timers are built over
    // the clock, so the clock has to be declared first.
    FakeClock clock;
    FakeTimers timers{clock};
    MemoryPreferencesStore prefs;
    LocalizationScope scope;
    TestBrowser browser;
    std::unique_ptr<SettingsController> settings;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window;
    std::unique_ptr<Started<bool>> opened;
};

// A code that is not the one sent.
QString wrongCode(const QString &sent)
{
    // "000000" unless that is the very code sent, then "111111"; the result never equals the code.
    return sent == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
}

// Creates an account that still has to confirm its address.
QString unverifiedAccount(Api &api)
{
    // Signs up through the server's API and not through the app, so the app first hears of the
    // account when a test signs in with it.
    const QString email = uniqueEmail(QStringLiteral("unverified"));
    const HttpReply created =
        api.post(QStringLiteral("/api/collections/users/records"),
                 QJsonObject{{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}});
    // A helper that returns a value cannot use QVERIFY, which returns nothing, so a refused
    // sign-up stops the run.
    if (created.status != 200)
        qFatal("sign-up refused: %d %s", created.status, created.body.constData());
    return email;
}

// CloudBase's auth service as far as the code sign-in uses it: any address gets a code, "123456"
// is the right one.
struct FakeCloudBase
{
    // Chooses the answer from the method and path alone and keeps no state between requests, so
    // one object can serve several sign-ins in a row.
    LoopbackHttpFake http{[](const FakeRequest &request) {
        const QString target = QString::fromLatin1(request.method + ' ' + request.target);
        // A request without a body is read as an empty object, because parsing empty text would
        // fail.
        const Json body = request.body.isEmpty() ? Json::object() : json::parse(QByteArrayView(request.body));
        const auto answer = [](int status, const Json &json) {
            return FakeResponse{status, QByteArray::fromStdString(json.dump())};
        };
        if (target == QLatin1String("POST /auth/v1/verification"))
            return answer(200, Json{{"verification_id", "verification-1"}, {"expires_in", 600}});
        if (target == QLatin1String("POST /auth/v1/verification/verify")) {
            // A missing code falls back to an empty string and is refused like a wrong one. The
            // comparison is exact, so blanks around the code would be refused too.
            if (body.value("verification_code", std::string()) != "123456")
                return answer(400, Json{{"error", "invalid_argument"}});
            return answer(200, Json{{"verification_token", "verified-1"}});
        }
        // Answers whatever it is sent; the check of the code above is the only step that can
        // refuse a sign-in here.
        if (target == QLatin1String("POST /auth/v1/signin"))
            return answer(200, Json{{"access_token", "access-1"},
                                    {"refresh_token", "refresh-1"},
                                    {"expires_in", 7200},
                                    {"sub", "cb-user-1"}});
        if (target == QLatin1String("GET /auth/v1/session"))
            return answer(200, Json{{"user", {{"id", "cb-user-1"}, {"email", "ada@example.com"}}}});
        // Answers 404 to a path it does not know, so an unexpected request ends in an error on the
        // screen and does not hang.
        return answer(404, Json::object());
    }};
};

// Here the base address is a plain name and not a URL; the requests go to the gateway given in
// ScreenOptions. With this configuration the sign-in opens the code dialog in place of the page
// with the methods.
SyncBackendConfig cloudBaseConfig()
{
    return {.kindName = QStringLiteral("cloudbase"),
            .baseUrl = QStringLiteral("cloudbase"),
            .cloudbaseEnvId = QStringLiteral("env-1"),
            .cloudbaseRegion = QStringLiteral("ap-shanghai")};
}

// The focused control and the name a screen reader reads for it.
QString focusedName()
{
    // No focus, no accessible interface and an empty name all give an empty string, so a caller
    // sees only that there is nothing to read out.
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return {};
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

// The server and the identity provider are shared by the tests, while each test builds its own
// screens with empty preferences and so starts signed out. Accounts stay on the server between
// tests, hence the unique addresses. A test that needs other server settings starts a second
// server of its own.
class SignInScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeIdentityProvider> m_idp;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Api> m_api;

    GoogleOAuthConfig googleConfig() const
    {
        return {m_idp->clientId, m_idp->authorizationEndpoint(), m_idp->tokenEndpoint(), m_idp->clientSecret};
    }
    // Google is configured in both regions, so where its button is missing in china, the region is
    // the reason and not the configuration.
    ScreenOptions options(AccountRegion region = AccountRegion::china, bool chinese = true) const
    {
        return {.serverUrl = m_server->baseUrl(), .region = region, .chinese = chinese, .google = googleConfig()};
    }
    QString code(const QString &email) const { return readCode(m_server->dataDir(), email); }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the server, whose settings need the provider's client id, key address and
        // issuer at the start. With them the server accepts tokens that this provider signs for
        // this client.
        m_idp = std::make_unique<FakeIdentityProvider>();
        const QJsonObject settings{{"google", QJsonObject{{"clientIds", QJsonArray{m_idp->clientId}},
                                                          {"jwksUrl", m_idp->jwksUrl()},
                                                          {"issuers", QJsonArray{m_idp->issuer}}}}};
        m_server = std::make_unique<ServerProcess>(settings);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    void cleanupTestCase() { m_server.reset(); }

    // Sign-up on the e-mail page: a short password is refused where it was typed; eight
    // characters send the code and start the resend window; the code signs in and closes both
    // pages.
    void signUpConfirmsTheCodeAndClosesBothPages()
    {
        Screens s(options());
        s.open();
        QCOMPARE(s.topName(), QStringLiteral("sign-in-page"));
        s.click(QStringLiteral("sign-in-email"));
        QTRY_COMPARE(s.topName(), QStringLiteral("email-auth-page"));
        QCOMPARE(s.title(), QStringLiteral("登录同步账户"));
        // Focus starts in the e-mail field.
        QTRY_COMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-auth-email")));

        // Switches the mode within the same page; no new page is opened, only the title and the
        // fields change.
        s.click(QStringLiteral("email-auth-register"));
        QCOMPARE(s.title(), QStringLiteral("注册同步账户"));
        QVERIFY(s.shown(QStringLiteral("email-auth-nickname")));
        const QString email = uniqueEmail(QStringLiteral("signup"));
        s.type(QStringLiteral("email-auth-email"), email);
        s.type(QStringLiteral("email-auth-password"), kSignUpPassword.left(7));
        // Seven characters, one short: the page must stay in sign-up mode and put the focus back
        // where the correction is needed.
        s.enter(QStringLiteral("email-auth-password"));
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")), QStringLiteral("密码至少需要 8 位。"));
        QCOMPARE(s.title(), QStringLiteral("注册同步账户"));
        QCOMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-auth-password")));

        s.type(QStringLiteral("email-auth-password"), kSignUpPassword);
        s.click(QStringLiteral("email-auth-submit"));
        QTRY_COMPARE(s.title(), QStringLiteral("验证邮箱"));
        QCOMPARE(s.text(QStringLiteral("email-auth-error")), QString());
        QCOMPARE(s.text(QStringLiteral("email-auth-resend")), QStringLiteral("重新发送验证码（60 秒）"));
        QVERIFY(!s.find<QAbstractButton>(QStringLiteral("email-auth-resend"))->isEnabled());
        QCOMPARE(s.text(QStringLiteral("email-auth-sent-to")),
                 QStringLiteral("验证码已发送至 ") + email + QStringLiteral("，请检查收件箱和垃圾邮件。"));
        // The address is locked during the code step, since the code belongs to the address it was
        // sent to.
        QVERIFY(!s.find(QStringLiteral("email-auth-email"))->isEnabled());
        QCOMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-auth-code")));
        // Time passes only here, by the fake timers: 1 second leaves 59, and the next 59 complete
        // the 60 of the window.
        s.timers.advance(1s);
        QCOMPARE(s.text(QStringLiteral("email-auth-resend")), QStringLiteral("重新发送验证码（59 秒）"));
        s.timers.advance(59s);
        QCOMPARE(s.text(QStringLiteral("email-auth-resend")), QStringLiteral("重新发送验证码"));
        QVERIFY(s.find<QAbstractButton>(QStringLiteral("email-auth-resend"))->isEnabled());
        // The countdown must end with the window; a timer left running would show up here as
        // pending.
        QCOMPARE(s.timers.pending(), 0);

        const QString sent = code(email);
        QCOMPARE(sent.size(), 6);
        // A wrong code is refused in the app's language, whatever words the server used.
        s.type(QStringLiteral("email-auth-code"), wrongCode(sent));
        // After the refusal the page stays on the code step, so the right code can be typed
        // without asking for a new one.
        s.enter(QStringLiteral("email-auth-code"));
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")), QStringLiteral("验证码无效或已过期，请重新获取。"));
        QCOMPARE(s.title(), QStringLiteral("验证邮箱"));
        // The field takes at most 8 characters.
        s.type(QStringLiteral("email-auth-code"), QStringLiteral("0123456789"));
        QCOMPARE(s.text(QStringLiteral("email-auth-code")), QStringLiteral("01234567"));
        s.type(QStringLiteral("email-auth-code"), sent);
        s.enter(QStringLiteral("email-auth-code"));
        QTRY_VERIFY(s.closed());
        // Depth 1 is the first page alone, so the e-mail page and the sign-in page beneath it have
        // both gone.
        QCOMPARE(s.window.navigator->depth(), 1);
        QCOMPARE(s.settings->syncUserEmail(), std::optional<QString>(email));
    }

    // A password sign-in the server refuses for an unverified address moves to the code step in
    // sign-in mode; the code signs in.
    void anUnverifiedSignInVerifiesWithTheCode()
    {
        const QString email = unverifiedAccount(*m_api);
        Screens s(options(AccountRegion::international, false));
        s.open();
        s.click(QStringLiteral("sign-in-email"));
        QTRY_COMPARE(s.topName(), QStringLiteral("email-auth-page"));
        s.type(QStringLiteral("email-auth-email"), email);
        // The password is the right one; only the unconfirmed address stands in the way, and that
        // is what must lead to the code step and not to an error line.
        s.type(QStringLiteral("email-auth-password"), kPassword);
        s.enter(QStringLiteral("email-auth-password"));
        QTRY_COMPARE(s.title(), QStringLiteral("Verify Email"));
        QCOMPARE(s.text(QStringLiteral("email-auth-resend")), QStringLiteral("Resend code (60s)"));
        QCOMPARE(s.text(QStringLiteral("email-auth-submit")), QStringLiteral("Verify and Sign In"));
        // Read only after the title has changed, when the page has already had a code sent;
        // earlier there might be no mail to read.
        const QString sent = code(email);
        s.type(QStringLiteral("email-auth-code"), wrongCode(sent));
        s.click(QStringLiteral("email-auth-submit"));
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")),
                     QStringLiteral("The code is invalid or expired. Request a new one."));
        s.type(QStringLiteral("email-auth-code"), sent);
        s.click(QStringLiteral("email-auth-submit"));
        QTRY_VERIFY(s.closed());
        QVERIFY(s.settings->syncUserId());
    }

    // A wrong password shows the catalogue text with the focus back in the password field; the
    // reset refuses different new passwords and then signs in with the new one. Back to sign-in
    // keeps the address and password, and the resend window still holds another code request.
    void wrongPasswordThenResetWithTheWindowKept()
    {
        const Account account = createAccount(*m_api, m_server->dataDir());
        // Counted before the page does anything, as creating the account may have sent mail of its
        // own. The later checks add 1 and 2 to this number.
        const int mailsBefore = mailCount(m_server->dataDir(), account.email);
        Screens s(options());
        s.open();
        s.click(QStringLiteral("sign-in-email"));
        QTRY_COMPARE(s.topName(), QStringLiteral("email-auth-page"));
        s.type(QStringLiteral("email-auth-email"), account.email);
        s.type(QStringLiteral("email-auth-password"), QStringLiteral("not the password"));
        s.enter(QStringLiteral("email-auth-password"));
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")), QStringLiteral("邮箱或密码不正确。"));
        QCOMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-auth-password")));

        // The address typed for the failed sign-in is carried over to the reset, so it can be
        // submitted below without being typed again.
        s.click(QStringLiteral("email-auth-forgot"));
        QCOMPARE(s.title(), QStringLiteral("重置密码"));
        QCOMPARE(s.text(QStringLiteral("email-auth-error")), QString());
        QVERIFY(!s.shown(QStringLiteral("email-auth-password")));
        s.click(QStringLiteral("email-auth-submit"));
        QTRY_VERIFY(s.shown(QStringLiteral("email-auth-code")));
        QCOMPARE(s.title(), QStringLiteral("重置密码"));
        QVERIFY(s.shown(QStringLiteral("email-auth-password-confirm")));
        // The wrong password from the sign-in must not turn up as the new password in the reset's
        // code step.
        QCOMPARE(s.text(QStringLiteral("email-auth-password")), QString());
        const QString first = code(account.email);
        s.type(QStringLiteral("email-auth-code"), first);
        s.type(QStringLiteral("email-auth-password"), kNewPassword);
        s.type(QStringLiteral("email-auth-password-confirm"), QStringLiteral("something else"));

        // Back to sign-in empties the code and the confirmation, keeps the address and password.
        s.click(QStringLiteral("email-auth-back-to-login"));
        QCOMPARE(s.title(), QStringLiteral("登录同步账户"));
        QCOMPARE(s.text(QStringLiteral("email-auth-email")), account.email);
        QCOMPARE(s.text(QStringLiteral("email-auth-password")), kNewPassword);
        QCOMPARE(s.text(QStringLiteral("email-auth-code")), QString());
        QCOMPARE(s.text(QStringLiteral("email-auth-password-confirm")), QString());
        // Another code within the window is refused with the seconds left.
        s.timers.advance(15s);
        s.click(QStringLiteral("email-auth-forgot"));
        s.click(QStringLiteral("email-auth-submit"));
        // 60 seconds less the 15 that passed leave 45. The refusal comes from the page, and the
        // count below confirms that no second mail went out.
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")), QStringLiteral("请 45 秒后再重新发送验证码。"));
        QCOMPARE(mailCount(m_server->dataDir(), account.email), mailsBefore + 1);
        // 15 and 45 complete the 60 seconds, so the same button now sends a second code.
        s.timers.advance(45s);
        s.click(QStringLiteral("email-auth-submit"));
        QTRY_VERIFY(s.shown(QStringLiteral("email-auth-code")));
        QTRY_COMPARE(mailCount(m_server->dataDir(), account.email), mailsBefore + 2);

        // Reads the code afresh, since another one has been requested after the first.
        s.type(QStringLiteral("email-auth-code"), code(account.email));
        s.type(QStringLiteral("email-auth-password"), kNewPassword);
        s.type(QStringLiteral("email-auth-password-confirm"), QStringLiteral("something else"));
        // The two passwords differ, so the reset is not carried out, and the focus goes to the
        // confirmation field that has to be corrected.
        s.enter(QStringLiteral("email-auth-password-confirm"));
        QTRY_COMPARE(s.text(QStringLiteral("email-auth-error")), QStringLiteral("两次输入的密码不一致。"));
        QCOMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-auth-password-confirm")));
        s.type(QStringLiteral("email-auth-password-confirm"), kNewPassword);
        s.enter(QStringLiteral("email-auth-password-confirm"));
        QTRY_VERIFY(s.closed());
        // The reset signs in by itself: no separate sign-in step follows, and the id is that of
        // the account created at the start.
        QCOMPARE(s.settings->syncUserId(), std::optional<QString>(account.id));
        // The new password is the account's.
        const HttpReply signIn = m_api->post(QStringLiteral("/api/collections/users/auth-with-password"),
                                             QJsonObject{{"identity", account.email}, {"password", kNewPassword}});
        // Asked through the API directly, so the result does not rest on anything the app
        // remembers.
        QCOMPARE(signIn.status, 200);
    }

    // A code request the server refuses (429) starts no resend window: the next press asks the
    // server again instead of counting down.
    void aRefusedCodeRequestStartsNoWindow()
    {
        // A server of its own, because the limit of one code request is a start setting and would
        // get in the way of the other tests on the shared server.
        ServerProcess limited(QJsonObject{{"otpRequestLimit", 1}});
        QString error;
        QVERIFY2(limited.start(&error), qPrintable(error));
        Api api(limited.baseUrl());
        const QString email = uniqueEmail(QStringLiteral("limited"));
        // This client's one code of the window for the address is spent before the app asks.
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/request-otp"), QJsonObject{{"email", email}}).status,
                 200);

        Screens s({.serverUrl = limited.baseUrl()});
        s.open();
        s.click(QStringLiteral("sign-in-email"));
        QTRY_COMPARE(s.topName(), QStringLiteral("email-auth-page"));
        s.click(QStringLiteral("email-auth-forgot"));
        s.type(QStringLiteral("email-auth-email"), email);
        s.enter(QStringLiteral("email-auth-email"));
        // The wait is the server's Retry-After (what is left of its 10-minute window), said in the
        // app's language only.
        const QRegularExpression refused(QStringLiteral("^验证码发送过于频繁，请 (59\\d|600) 秒后再试。$"));
        // The window is 10 minutes, or 600 seconds. The pattern accepts 590 to 600, which leaves
        // up to ten seconds between the direct request above and the one from the page.
        QTRY_VERIFY2(refused.match(s.text(QStringLiteral("email-auth-error"))).hasMatch(),
                     qPrintable(s.text(QStringLiteral("email-auth-error"))));
        // No countdown was started by the refused request; the resend window would have left a
        // timer pending.
        QCOMPARE(s.timers.pending(), 0);
        s.settings->setLanguage(AppLanguage::english);
        // Emptied by hand so that the text found next can only come from the second answer and not
        // from the first one left standing.
        s.find<QLabel>(QStringLiteral("email-auth-error"))->clear();
        s.enter(QStringLiteral("email-auth-email"));
        const QRegularExpression refusedInEnglish(
            QStringLiteral("^Too many code requests. Please try again in (59\\d|600) s.$"));
        QTRY_VERIFY2(refusedInEnglish.match(s.text(QStringLiteral("email-auth-error"))).hasMatch(),
                     qPrintable(s.text(QStringLiteral("email-auth-error"))));
        QCOMPARE(s.title(), QStringLiteral("Reset Password"));
        // The page still shows the address step, since no code has been sent that could be
        // entered.
        QVERIFY(!s.shown(QStringLiteral("email-auth-code")));
    }

    // While a request is on its way every control is disabled, the primary button shows the busy
    // label, and back (Esc) is refused; the answer then decides.
    void backIsRefusedWhileARequestRuns()
    {
        const Account account = createAccount(*m_api, m_server->dataDir());
        // The page talks to the proxy, which passes requests on to the real server, so one request
        // can be stopped on its way for as long as the checks need.
        HoldingProxy proxy(static_cast<quint16>(QUrl(m_server->baseUrl()).port()));
        Screens s({.serverUrl = proxy.baseUrl()});
        s.open();
        s.click(QStringLiteral("sign-in-email"));
        QTRY_COMPARE(s.topName(), QStringLiteral("email-auth-page"));
        s.type(QStringLiteral("email-auth-email"), account.email);
        s.type(QStringLiteral("email-auth-password"), kPassword);
        // Only the sign-in request matches. Set before Enter is pressed, or the request could be
        // through before it is held.
        proxy.holdWhen([](const QByteArray &line) { return line.contains("auth-with-password"); });
        s.enter(QStringLiteral("email-auth-password"));
        // From here to releaseAll() the answer cannot arrive, so the busy state can be checked
        // without a race.
        QTRY_COMPARE(proxy.heldCount(), 1);
        QVERIFY(s.settings->syncAuthenticating());
        QCOMPARE(s.text(QStringLiteral("email-auth-submit")), QStringLiteral("正在登录…"));
        for (const QString &key : {QStringLiteral("email-auth-email"), QStringLiteral("email-auth-password"),
                                   QStringLiteral("email-auth-submit"), QStringLiteral("email-auth-register"),
                                   QStringLiteral("email-auth-forgot")})
            QVERIFY2(!s.find(key)->isEnabled(), qPrintable(key));
        QTest::keyClick(s.top(), Qt::Key_Escape);
        // Esc and the navigator's own way back are tried one after the other; both must leave the
        // page where it is.
        QVERIFY(!s.window.navigator->maybePop());
        QCOMPARE(s.topName(), QStringLiteral("email-auth-page"));

        // The held request now gets its real answer and the sign-in ends as usual: the refused
        // back did not cancel it.
        proxy.releaseAll();
        QTRY_VERIFY(s.closed());
        QCOMPARE(s.settings->syncUserId(), std::optional<QString>(account.id));
    }

    // The methods the page offers, by region and by what the build configures; Apple never here.
    void theOfferByRegion_data()
    {
        QTest::addColumn<AccountRegion>("region");
        QTest::addColumn<bool>("googleId");
        QTest::addColumn<bool>("weChatId");
        QTest::addColumn<QStringList>("offered");
        const QStringList emailOnly{QStringLiteral("sign-in-email")};
        // The WeChat id is set in this row as well, and the Google id in the china rows: a
        // configured method of the other region must still be left out.
        QTest::newRow("international, Google id")
            << AccountRegion::international << true << true << QStringList{"sign-in-google", "sign-in-email"};
        QTest::newRow("international, no Google id") << AccountRegion::international << false << true << emailOnly;
        QTest::newRow("china, wx id") << AccountRegion::china << true << true
                                      << QStringList{"sign-in-wechat", "sign-in-email"};
        QTest::newRow("china, no wx id") << AccountRegion::china << true << false << emailOnly;
    }
    void theOfferByRegion()
    {
        QFETCH(AccountRegion, region);
        QFETCH(bool, googleId);
        QFETCH(bool, weChatId);
        QFETCH(QStringList, offered);
        // Declared before the screens, because the WeChat service keeps a pointer to its opener.
        TestBrowser browser;
        ScreenOptions chosen = options(region);
        if (!googleId)
            chosen.google = GoogleOAuthConfig{};
        // The unusable configuration has an id that is not empty but not of the wx form, so the
        // offer depends on the id's form and not merely on its presence.
        chosen.weChat = std::make_shared<WeChatSignInService>(
            weChatId ? kWeChatConfig : WeChatWebConfig{QStringLiteral("not-an-id")}, &browser.opener);
        Screens s(chosen);
        s.open();
        // Collected in the order of the names listed here, which is also the order of the expected
        // lists. Apple is asked for so that its absence is checked in every row.
        QStringList shown;
        for (const QString &key : {QStringLiteral("sign-in-apple"), QStringLiteral("sign-in-google"),
                                   QStringLiteral("sign-in-wechat"), QStringLiteral("sign-in-email")}) {
            if (s.shown(key))
                shown.append(key);
        }
        QCOMPARE(shown, offered);
        QCOMPARE(s.text(QStringLiteral("sign-in-product-name")),
                 region == AccountRegion::china ? QStringLiteral("青禾小簿") : QStringLiteral("Plumo List"));
        // The keyboard starts on the first method.
        QTRY_COMPARE(QApplication::focusWidget(), s.find(offered.first()));
    }

    // The switch redraws the page at once in the other region (its language following, as the
    // user chose none); it is disabled with every method while the controller is busy.
    void theRegionSwitchRedrawsAtOnce()
    {
        TestBrowser browser;
        ScreenOptions chosen = options(AccountRegion::china);
        chosen.weChat = std::make_shared<WeChatSignInService>(kWeChatConfig, &browser.opener);
        Screens s(chosen);
        s.open();
        // The switch names the product of the region it leads to, not the one being shown.
        QCOMPARE(s.text(QStringLiteral("sign-in-region-switch")), QStringLiteral("切换到 Plumo List"));
        s.click(QStringLiteral("sign-in-region-switch"));
        // Checked without waiting: the region and the page must have changed by the time the click
        // returns.
        QCOMPARE(s.settings->accountRegion(), AccountRegion::international);
        QCOMPARE(s.text(QStringLiteral("sign-in-product-name")), QStringLiteral("Plumo List"));
        QVERIFY(s.shown(QStringLiteral("sign-in-google")));
        QVERIFY(!s.shown(QStringLiteral("sign-in-wechat")));

        // Raised through the controller and without a request, so it shows that the page follows
        // the controller's flag whoever sets it.
        s.settings->setSyncAuthenticating(true);
        for (const QString &key : {QStringLiteral("sign-in-region-switch"), QStringLiteral("sign-in-google"),
                                   QStringLiteral("sign-in-email")})
            QVERIFY2(!s.find(key)->isEnabled(), qPrintable(key));
        s.settings->setSyncAuthenticating(false);
        QVERIFY(s.find(QStringLiteral("sign-in-region-switch"))->isEnabled());
    }

    // Google: a failure shows its line; the user's denial shows none and removes the earlier one;
    // a sign-in that goes through closes the page.
    void googleFailureDenialAndSuccess()
    {
        Screens s(options(AccountRegion::international, false));
        s.open();
        // A token for another client: the server refuses it.
        Json foreign = m_idp->claimsFor(QStringLiteral("subject-page"), uniqueEmail(QStringLiteral("google")));
        // The token is otherwise valid; only its audience names a client that is not in the
        // server's settings.
        foreign["aud"] = "someone-else";
        m_idp->nextClaims = foreign;
        // Tells the provider's page how to answer the test browser, which stands in for the user,
        // so the click below runs the whole round trip.
        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;
        s.click(QStringLiteral("sign-in-google"));
        QTRY_VERIFY(!s.text(QStringLiteral("sign-in-error")).isEmpty());
        // After a failure the button can be pressed again, which the next two attempts rely on.
        QVERIFY(s.find(QStringLiteral("sign-in-google"))->isEnabled());

        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::denied;
        s.click(QStringLiteral("sign-in-google"));
        // The line from the first attempt must go: a denial is the user's own decision and is not
        // reported as an error.
        QTRY_COMPARE(s.text(QStringLiteral("sign-in-error")), QString());
        QTRY_VERIFY(!s.settings->syncAuthenticating());
        QVERIFY(!s.closed());
        QCOMPARE(s.topName(), QStringLiteral("sign-in-page"));

        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;
        // Sets fresh claims with the right audience in place of the foreign ones from the first
        // attempt.
        m_idp->nextClaims = m_idp->claimsFor(QStringLiteral("subject-page"), uniqueEmail(QStringLiteral("google")));
        s.click(QStringLiteral("sign-in-google"));
        QTRY_VERIFY(s.closed());
        QVERIFY(s.settings->googleLinked());
    }

    // A WeChat callback that reached the app before the page is completed after its first frame,
    // and the page closes.
    void aPendingWeChatCallbackClosesThePage()
    {
        // Gives the same reply to every request; it carries the token and both ids together.
        LoopbackHttpFake weChatApi([](const FakeRequest &) {
            return FakeResponse{200, R"({"access_token":"a","expires_in":7200,"openid":"open-9","unionid":"union-9"})"};
        });
        // The WeChat settings are read at the start, so this needs a server of its own that points
        // to the fake API.
        ServerProcess server(QJsonObject{
            {"wechat",
             QJsonObject{{"appId", "wx-server-app"}, {"appSecret", "s"}, {"apiBaseUrl", weChatApi.baseUrl()}}}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // An attempt that gave up waiting; its callback arrives afterwards and is kept.
        FakeUrlOpener browser;
        // The state of an attempt is known only from the page it opens, so it is taken from that
        // address. The callback has to carry the same value to be accepted.
        QString state;
        browser.onOpen = [&state](const QUrl &page) {
            state = QUrlQuery(page).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        };
        auto weChat = std::make_shared<WeChatSignInService>(kWeChatConfig, &browser);
        // A very short wait makes the attempt give up before any callback can come.
        weChat->setTimeout(1ms);
        QVERIFY_THROWS_EXCEPTION(WeChatSignInCanceledException, await(weChat->authenticate()));
        // Shows that the attempt did open the browser before giving up; without a state the
        // callback below could not match.
        QVERIFY(!state.isEmpty());
        QUrl link(QStringLiteral("vellora://wechat"));
        link.setQuery(QUrlQuery{{QStringLiteral("code"), QStringLiteral("c1")}, {QStringLiteral("state"), state}});
        // True although nobody waits any more: the state matches the attempt, and the callback is
        // kept for later.
        QVERIFY(weChat->completeDesktopCallback(link));
        // Gets the same service object, as the kept callback lives there. No button is pressed
        // after this; opening the page is enough.
        Screens s({.serverUrl = server.baseUrl(), .weChat = weChat});
        s.open();
        QTRY_VERIFY2(s.closed(), qPrintable(s.text(QStringLiteral("sign-in-error"))));
        QVERIFY(s.settings->weChatLinked());
        // The callback is used up, so a page opened later does not sign in with the same code
        // again.
        QVERIFY(!weChat->takePendingCallback());
    }

    // The code sign-in of the flavour without passwords: the code request locks the address and
    // turns the dialog to the code step; a wrong code shows its line; the right one signs in.
    void theCodeDialogSignsInWithTheEmailedCode()
    {
        FakeCloudBase cloud;
        Screens s({.serverUrl = m_server->baseUrl(),
                   .cloudBase = cloudBaseConfig(),
                   .cloudBaseGateway = cloud.http.baseUrl()});
        s.open();
        // Opens in place of the page with the methods, since this backend has the e-mail code as
        // its only way in.
        QCOMPARE(s.topName(), QStringLiteral("email-otp-dialog"));
        QCOMPARE(s.text(QStringLiteral("email-otp-submit")), QStringLiteral("发送邮箱验证码"));
        QVERIFY(!s.shown(QStringLiteral("email-otp-code")));
        QTRY_COMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-otp-email")));
        s.type(QStringLiteral("email-otp-email"), QStringLiteral("ada@example.com"));
        s.enter(QStringLiteral("email-otp-email"));
        QTRY_VERIFY(s.shown(QStringLiteral("email-otp-code")));
        QVERIFY(!s.find(QStringLiteral("email-otp-email"))->isEnabled());
        QCOMPARE(s.text(QStringLiteral("email-otp-submit")), QStringLiteral("验证并登录"));
        QCOMPARE(s.text(QStringLiteral("email-otp-sent-to")),
                 QStringLiteral("验证码已发送至 ada@example.com，请检查收件箱和垃圾邮件。"));
        QCOMPARE(QApplication::focusWidget(), s.find(QStringLiteral("email-otp-code")));

        s.type(QStringLiteral("email-otp-code"), QStringLiteral("000000"));
        s.enter(QStringLiteral("email-otp-code"));
        QTRY_VERIFY(!s.text(QStringLiteral("email-otp-error")).isEmpty());
        // A refused code leaves the dialog open and on the code step, ready for another try.
        QVERIFY(!s.closed());
        // The blanks have to be removed by the app, as the fake service accepts exactly "123456"
        // and nothing else.
        s.type(QStringLiteral("email-otp-code"), QStringLiteral(" 123456 "));
        s.click(QStringLiteral("email-otp-submit"));
        QTRY_VERIFY(s.closed());
        QCOMPARE(s.settings->syncUserId(), std::optional<QString>(QStringLiteral("cb-user-1")));
    }

    // From the home page to signed in with the keyboard alone, on a whole root: every control that
    // takes the focus on the way has a name a screen reader can read.
    void signUpWithTheKeyboardAlone()
    {
        Backend backend;
        QVERIFY(backend.start());
        NavigatorWindow window({480, 760});
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Installation installation(backend.url());
        {
            // The inner block closes this store before the installation opens the same file. The
            // stored flag marks the onboarding as done, so the startup gate goes on to the home
            // page.
            auto store = SqlitePreferencesStore::open(installation.path + QStringLiteral("/preferences.sqlite"));
            await(store->set(QString(kOnboardingCompletedKey), PrefValue(true)));
        }
        // The root does not exist yet, so the screens get a function that looks it up when it is
        // needed, after start().
        installation.screens = appScreens(window.navigator, [&installation] { return installation.root.get(); });
        installation.start();
        installation.settings().setReduceMotion(true);
        window.navigator->setLocalizationScope(&installation.root->localization());
        auto *gate = makeStartupGate(*installation.root);
        window.navigator->setRootPage(gate);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        QTRY_VERIFY(window.findChild<TodoListPage *>());

        // Gathers the controls without a name and reports them together at the end, so one run
        // shows them all.
        QStringList unnamed;
        // Notes the control before the key is sent, because the key may move the focus or close
        // the page it stands on.
        const auto press = [&unnamed](Qt::Key key) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            // The home page holds the focus only because the walk starts there.
            if (focusedName().isEmpty() && !qobject_cast<TodoListPage *>(focused))
                unnamed.append(focused->objectName());
            QTest::keyClick(focused, key);
        };
        // Tab until the control is focused (at most a screenful of stops).
        const auto tabTo = [&press](const QString &key) {
            // Looks before it presses, so a control that already has the focus needs no Tab. The
            // limit of 40 stops ends the walk if the control cannot be reached, and the caller
            // then fails.
            for (int stop = 0; stop < 40; ++stop) {
                QWidget *focused = QApplication::focusWidget();
                if (focused && focused->objectName() == key)
                    return true;
                press(Qt::Key_Tab);
            }
            return false;
        };
        const auto typeHere = [](const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); };
        const auto topName = [&window] { return window.navigator->currentRoute()->content()->objectName(); };

        window.findChild<TodoListPage *>()->setFocus();
        QVERIFY(tabTo(QStringLiteral("home-profile-button")));
        press(Qt::Key_Space);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("home-account-entry"));
        press(Qt::Key_Space);
        QTRY_COMPARE(topName(), QStringLiteral("sign-in-page"));
        // Which method comes first depends on the region and the configuration, so only the common
        // beginning of the name is checked before the walk goes on to the e-mail button.
        QTRY_VERIFY(QApplication::focusWidget()
                    && QApplication::focusWidget()->objectName().startsWith(QStringLiteral("sign-in-")));
        QVERIFY(tabTo(QStringLiteral("sign-in-email")));
        press(Qt::Key_Space);
        QTRY_COMPARE(topName(), QStringLiteral("email-auth-page"));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email-auth-email"));
        QVERIFY(tabTo(QStringLiteral("email-auth-register")));
        press(Qt::Key_Space);
        // Changing the mode brings the focus back to the first field, so typing can start at once
        // without more Tab presses.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email-auth-email"));
        const QString email = uniqueEmail(QStringLiteral("keys"));
        typeHere(email);
        // The Tab order of the sign-up is e-mail, password, nickname. Return in the last of them
        // submits the form.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email-auth-password"));
        typeHere(kSignUpPassword);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email-auth-nickname"));
        typeHere(QStringLiteral("Ada"));
        press(Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("email-auth-code"));
        typeHere(readCode(backend.process.dataDir(), email));
        press(Qt::Key_Return);
        QTRY_COMPARE(window.navigator->depth(), 1);
        QTRY_VERIFY(installation.settings().syncUserId());
        QCOMPARE(installation.settings().syncUserName(), std::optional<QString>(QStringLiteral("Ada")));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));
        // Lets the work the sign-in has started come to rest before the root and the server are
        // torn down.
        installation.settle();
    }

    // Each screen with an error and while busy, light and night, Chinese and English.
    void screenshots_data() { addScreenshotLookRows(); }
    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        // The row's tag goes into each picture name, so the rows do not overwrite each other's
        // files.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        HoldingProxy proxy(static_cast<quint16>(QUrl(m_server->baseUrl()).port()));
        TestBrowser browser;
        ScreenOptions chosen = options(AccountRegion::china, chinese);
        // All requests go through the proxy, which lets busyShot stop any one of them while the
        // picture is taken.
        chosen.serverUrl = proxy.baseUrl();
        chosen.weChat = std::make_shared<WeChatSignInService>(kWeChatConfig, &browser.opener);
        Screens s(chosen);
        s.theme.setPalette(AppPalette::forId(scheme), false);
        s.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // The held request the busy pictures wait on, then its answer.
        const auto busyShot = [&](const QByteArray &path, const QString &submit, const QString &name) {
            // The name of the request is copied into the filter, because the proxy goes on using
            // the filter after this line.
            proxy.holdWhen([path](const QByteArray &line) { return line.contains(path); });
            s.click(submit);
            // The picture is taken only once the request is held, so it shows the busy state. The
            // answer itself does not matter; the wait at the end lets the controls become usable
            // for the next step.
            QTRY_COMPARE(proxy.heldCount(), 1);
            s.saveScreenshot(name + u'-' + tag);
            proxy.releaseAll();
            QTRY_VERIFY(!s.settings->syncAuthenticating());
        };

        s.open();
        s.saveScreenshot(u"sign-in-china-"_s + tag);
        s.click(u"sign-in-region-switch"_s);
        // The switch let the language follow the region; the picture keeps the row's language.
        s.settings->setLanguage(chinese ? AppLanguage::simplifiedChinese : AppLanguage::english);
        s.saveScreenshot(u"sign-in-international-"_s + tag);
        test::saveFocusTour(s.window, u"accounts"_s, u"sign-in-international-"_s + tag);

        s.click(u"sign-in-email"_s);
        QTRY_COMPARE(s.topName(), u"email-auth-page"_s);
        s.type(u"email-auth-email"_s, u"nobody"_s);
        s.click(u"email-auth-submit"_s);
        QTRY_VERIFY(!s.text(u"email-auth-error"_s).isEmpty());
        s.saveScreenshot(u"email-sign-in-error-"_s + tag);
        // The address was never registered, so the sign-in is refused once released and the page
        // stays open for the next pictures.
        s.type(u"email-auth-email"_s, uniqueEmail(u"shot"_s));
        s.type(u"email-auth-password"_s, u"wrong password"_s);
        busyShot("auth-with-password", u"email-auth-submit"_s, u"email-sign-in-busy"_s);

        s.click(u"email-auth-register"_s);
        s.type(u"email-auth-password"_s, u"short"_s);
        s.type(u"email-auth-nickname"_s, u"Ada"_s);
        s.click(u"email-auth-submit"_s);
        QTRY_VERIFY(!s.text(u"email-auth-error"_s).isEmpty());
        s.saveScreenshot(u"email-register-error-"_s + tag);
        s.type(u"email-auth-password"_s, kSignUpPassword);
        // Unlike the other answers, this one has to succeed, because the pictures after it need
        // the code step.
        busyShot("POST /api/collections/users/records", u"email-auth-submit"_s, u"email-register-busy"_s);
        QTRY_VERIFY(s.shown(u"email-auth-code"_s));
        s.type(u"email-auth-code"_s, u"000000"_s);
        s.click(u"email-auth-submit"_s);
        QTRY_VERIFY(!s.text(u"email-auth-error"_s).isEmpty());
        s.saveScreenshot(u"email-verify-error-"_s + tag);
        // Sends the code already in the field once more, now held, to show the same step while it
        // is busy.
        busyShot("auth-with-otp", u"email-auth-submit"_s, u"email-verify-busy"_s);

        // The reset screens on a fresh e-mail page.
        QVERIFY(s.window.navigator->maybePop());
        QTRY_COMPARE(s.topName(), u"sign-in-page"_s);
        s.click(u"sign-in-email"_s);
        QTRY_COMPARE(s.topName(), u"email-auth-page"_s);
        s.click(u"email-auth-forgot"_s);
        s.type(u"email-auth-email"_s, u"nobody"_s);
        s.click(u"email-auth-submit"_s);
        QTRY_VERIFY(!s.text(u"email-auth-error"_s).isEmpty());
        s.saveScreenshot(u"email-reset-address-error-"_s + tag);
        // This address has no account either, and the reset still goes on to the code step, so the
        // page does not tell whether an address is known.
        s.type(u"email-auth-email"_s, uniqueEmail(u"shot"_s));
        busyShot("request-otp", u"email-auth-submit"_s, u"email-reset-address-busy"_s);
        QTRY_VERIFY(s.shown(u"email-auth-code"_s));
        s.type(u"email-auth-code"_s, u"123456"_s);
        s.type(u"email-auth-password"_s, kNewPassword);
        s.type(u"email-auth-password-confirm"_s, u"something else"_s);
        s.click(u"email-auth-submit"_s);
        QTRY_VERIFY(!s.text(u"email-auth-error"_s).isEmpty());
        s.saveScreenshot(u"email-reset-code-error-"_s + tag);
        // With the passwords now equal the request is really sent; with the mismatch above there
        // would be nothing to hold.
        s.type(u"email-auth-password-confirm"_s, kNewPassword);
        busyShot("reset-password", u"email-auth-submit"_s, u"email-reset-code-busy"_s);

        // The code dialog of the flavour without passwords.
        FakeCloudBase cloud;
        // A copy of the options with the backend replaced, so the region and language of the row
        // stay the same.
        ScreenOptions codeOnly = chosen;
        codeOnly.cloudBase = cloudBaseConfig();
        codeOnly.cloudBaseGateway = cloud.http.baseUrl();
        Screens d(codeOnly);
        d.theme.setPalette(AppPalette::forId(scheme), false);
        d.open();
        QCOMPARE(d.topName(), u"email-otp-dialog"_s);
        d.saveScreenshot(u"code-dialog-"_s + tag);
        d.type(u"email-otp-email"_s, u"ada@example.com"_s);
        d.enter(u"email-otp-email"_s);
        QTRY_VERIFY(d.shown(u"email-otp-code"_s));
        d.type(u"email-otp-code"_s, u"000000"_s);
        d.enter(u"email-otp-code"_s);
        QTRY_VERIFY(!d.text(u"email-otp-error"_s).isEmpty());
        d.saveScreenshot(u"code-dialog-error-"_s + tag);
        // This backend is not behind the proxy, so the busy look comes from the controller's flag
        // and not from a held request.
        d.settings->setSyncAuthenticating(true);
        d.saveScreenshot(u"code-dialog-busy-"_s + tag);
        d.settings->setSyncAuthenticating(false);
    }

    // The Google mark's four arcs keep their colours where the description puts them: clockwise
    // angles on screen, which Qt counts the other way round.
    void theGoogleMarkColoursEachArc_data()
    {
        // Angles are in radians, counted clockwise from the right because y grows downwards on
        // screen: 0.3 is about 17 degrees, 1.75 about 100, 2.75 about 158 and 3.8 about 218.
        QTest::addColumn<double>("angle");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("blue, right") << 0.3 << QRgb(0xFF4285F4);
        QTest::newRow("green, bottom") << 1.75 << QRgb(0xFF34A853);
        QTest::newRow("yellow, lower left") << 2.75 << QRgb(0xFFFBBC05);
        QTest::newRow("red, upper left") << 3.8 << QRgb(0xFFEA4335);
    }
    void theGoogleMarkColoursEachArc()
    {
        QFETCH(double, angle);
        QFETCH(QRgb, colour);
        const int side = 220;
        QImage image(side, side, QImage::Format_ARGB32);
        // A new QImage has undefined content, so it is cleared before painting; a point the mark
        // misses then reads as transparent and fails the comparison.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Black is passed as the colour, yet the expected arcs are not black: the Google mark has
        // to keep its own colours.
        paintBrandAuthMark(painter, BrandAuthIconKind::google, QRectF(0, 0, side, side), Qt::black);
        painter.end();
        // The radius is 79.2 pixels for a side of 220. For the angle 0.3 the point is 110 + 75.7
        // across and 110 + 23.4 down, rounded to (186, 133), which lies on the blue arc.
        const double radius = 0.36 * side;
        const QPoint at(qRound(side / 2.0 + radius * std::cos(angle)), qRound(side / 2.0 + radius * std::sin(angle)));
        // name() gives the colour without its alpha, so only red, green and blue are compared.
        QCOMPARE(QColor(image.pixel(at)).name(), QColor::fromRgba(colour).name());
    }
};

VELLORA_TEST_MAIN(SignInScreensTest)

#include "sign_in_screens_test.moc"
