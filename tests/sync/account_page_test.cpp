// The account page as a user meets it, against the real vellora-server on loopback: the nickname
// and e-mail binding dialogs, provider links, sign-out and account deletion (codes read from the
// server's outbox, the resend window on a fake clock, Google through the test's identity provider).
#include "app_root_fixture.h"
#include "fake_identity_provider.h"
#include "sync_fixture.h"
#include "test_browser.h"

#include "application/state/settings_controller.h"
#include "core/errors.h"
#include "data/local/onboarding_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "features/accounts/account_page.h"
#include "features/home/todo_list_page.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "l10n/error_texts.h"
#include "l10n/localization_scope.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_timers.h"
#include "support/fake_url_opener.h"
#include "support/navigator_window.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QCoroFuture>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Gives the Chinese text that the app's own lookup yields for an error code, so expected messages
// follow the catalogue and not a copy in the tests. It matches the page only on a screen built
// with Chinese, the default of screen().
QString catalogue(AppErrorCode code)
{
    return localizedAppError(AppLocalizations::chinese(), AppError(code));
}

// A settings controller talking to the server (none: no backend configured) and a shown window
// whose first page pushes the account page.
struct AccountScreen
{
    // The order matters: the account services go in before the load is awaited, region and
    // language are set once it has finished, and the localization scope is on the navigator before
    // open() pushes a page. An empty `serverUrl` leaves the controller without a backend.
    AccountScreen(const QString &serverUrl, const GoogleOAuthConfig &google, bool chinese = true)
        : window({480, 820})
    {
        motion::setReduced(true);
        settings = std::make_unique<SettingsController>(&prefs, clock);
        SettingsAccountServices services;
        // Both address slots get the same server, so the choice between them cannot change which
        // server answers.
        services.addresses = {serverUrl, serverUrl};
        services.browser = &browser.opener;
        services.google = google;
        services.weChat = std::make_shared<WeChatSignInService>(WeChatWebConfig{}, &browser.opener);
        // A fixed answer keeps the languages of the machine that runs the tests out of the result.
        services.preferredLanguages = []() -> QCoro::Task<QStringList> { co_return QStringList{u"en-US"_s}; };
        // Each test signs in by itself after construction, so nothing is checked while the
        // settings load.
        services.checkSignInAtLoad = false;
        settings->setAccountServices(std::move(services));
        // The future is a parameter and not a capture: parameters are moved into the coroutine's
        // frame, while captures would live in the temporary lambda, which may be gone before the
        // coroutine ends.
        await([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(settings->loaded()));
        settings->setAccountRegion(AccountRegion::international);
        setChinese(chinese);
        window.navigator->setLocalizationScope(&scope);
        window.activateWindow();
        // The focus checks need this, as QApplication::focusWidget() is null while no window of
        // the program is active. A QVERIFY would merely return from the constructor and let the
        // test go on with a half-ready screen; qFatal ends the run.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    // Controller and scope are separate objects here and nothing in this struct ties them
    // together, so both must change at once; otherwise the stored language and the shown texts
    // would differ.
    void setChinese(bool chinese)
    {
        settings->setLanguage(chinese ? AppLanguage::simplifiedChinese : AppLanguage::english);
        scope.setLocalizations(chinese ? AppLocalizations::chinese() : AppLocalizations::english());
    }

    // Hands out pointers to members of this struct, so a page built from them must not outlive the
    // AccountScreen.
    SignInScreenArgs args() { return {&settings->account(), &settings->appearance(), &scope, &clock, &timers}; }

    // Pushes a new account page and keeps the running push in `opened`. The push ends when the
    // route does, so `opened->done()` later tells whether the page was left. Sign in before
    // calling this to see the signed-in view from the start.
    void open()
    {
        auto *shown = new AccountPage(args());
        page = shown;
        // The inner coroutine waits for the push and turns its result into a plain true, since a
        // test asks whether it ended and not with what. The task is passed as a parameter so that
        // it lives in the coroutine's frame.
        opened = std::make_unique<Started<bool>>(
            start([](QCoro::Task<std::optional<std::monostate>> pushing) -> QCoro::Task<bool> {
                co_await std::move(pushing);
                co_return true;
            }(window.navigator->push<std::monostate>(shown))));
        QTRY_VERIFY(top() == page);
    }

    QWidget *top() const
    {
        Route *route = window.navigator->currentRoute();
        return route ? route->content() : nullptr;
    }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    // Searches below the content of the top route and nowhere else: while a dialog is open, the
    // page's own widgets are not found here. The content itself is not among the results either;
    // topName() gives its name.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return top() ? top()->findChild<T *>(name) : nullptr;
    }
    // Searches the account page even when a dialog or another page covers it. Gives null before
    // open() and after the page has been deleted.
    template<typename T = QWidget>
    T *onPage(const QString &name) const
    {
        return page ? page->findChild<T *>(name) : nullptr;
    }
    // A missing widget counts as not shown, so `!shown(...)` holds both for a hidden control and
    // for one that was never built.
    bool shown(const QString &name) const
    {
        QWidget *widget = onPage(name);
        return widget && widget->isVisible();
    }
    bool enabled(const QString &name) const { return onPage(name) && onPage(name)->isEnabled(); }
    // Clicks on the top route and aborts the run when the button is missing, hidden or disabled,
    // because a click without effect would surface later as a puzzling time-out. The click is
    // delivered before this returns, so a test can check at once what its handler set off.
    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible() || !button->isEnabled())
            qFatal("no shown, enabled %s on %s", qPrintable(name), qPrintable(topName()));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Replaces the field's text. The old text is selected and goes with the first character typed,
    // so an empty `text` leaves it in place; to blank a field, pass spaces, as the "empty clears"
    // row does.
    void type(const QString &name, const QString &text) const
    {
        auto *field = find<QLineEdit>(name);
        if (!field || !field->isVisible() || !field->isEnabled())
            qFatal("no shown, enabled field %s on %s", qPrintable(name), qPrintable(topName()));
        field->setFocus();
        field->selectAll();
        // The test's key clicks carry ASCII only; other text goes in as typed input would.
        bool ascii = true;
        // One character outside ASCII sends the whole text down the second branch: in the "33"
        // row, 32 times u'名' (U+540D) and an 'x' are inserted together.
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            QTest::keyClicks(field, text);
        } else {
            // Backspace removes the selection made above, then the new text goes into the emptied
            // field in one step.
            QTest::keyClick(field, Qt::Key_Backspace);
            field->insert(text);
        }
    }
    void enter(const QString &name) const { QTest::keyClick(find<QLineEdit>(name), Qt::Key_Return); }
    // A label's text while shown, a button's text; on the top route.
    QString text(const QString &name) const
    {
        // A hidden label reads as empty, so comparing an error line with QString() checks that no
        // error is on show, whatever text the label still holds.
        if (auto *label = find<QLabel>(name))
            return label->isVisible() ? label->text() : QString();
        if (auto *button = find<QAbstractButton>(name))
            return button->text();
        // A name that matches nothing gives a text of its own, so a misspelt name fails a
        // comparison with the empty string too.
        return u"<missing %1>"_s.arg(name);
    }
    // Reads a label of the account page whether or not it is visible, unlike text(); where
    // visibility matters, check shown() as well.
    QString pageText(const QString &name) const
    {
        auto *label = onPage<QLabel>(name);
        return label ? label->text() : u"<missing %1>"_s.arg(name);
    }
    // A row's value label carries the row's name with a suffix: "account-email-row" is read from
    // "account-email-row-value".
    QString rowValue(const QString &row) const { return pageText(row + u"-value"_s); }
    // Back (Escape) on the top route.
    void back() const { QTest::keyClick(top(), Qt::Key_Escape); }
    void saveScreenshot(const QString &name) { test::saveScreenshot(window, u"account"_s, name); }

    // The order of the members is part of the design: `timers` and `settings` use the clock, so it
    // comes first, and the window comes after all that args() points to. Members are destroyed in
    // reverse, so the window goes while controller, scope, clock and timers still exist.
    FakeClock clock;
    // Runs on the fake clock, so advance() lets a countdown pass without real waiting.
    FakeTimers timers{clock};
    MemoryPreferencesStore prefs;
    LocalizationScope scope;
    // Its opener is handed to both the Google and the WeChat sign-in, so it is declared before the
    // controller that holds them and outlives it.
    TestBrowser browser;
    std::unique_ptr<SettingsController> settings;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window;
    // Turns null by itself when the page is deleted; onPage() relies on that.
    QPointer<AccountPage> page;
    // Null until open() has run.
    std::unique_ptr<Started<bool>> opened;
};

} // namespace

// One server and one identity provider serve the whole run, while each test builds its own
// AccountScreen with in-memory preferences. No sign-in carries over, but accounts on the server
// do, so tests use fresh e-mail addresses and distinct Google subjects. The provider's
// `pageAnswer` and `nextClaims` are shared state and must be set before the Google sign-in they
// are meant for.
class AccountPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeIdentityProvider> m_idp;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Api> m_api;

    // Points the app's Google sign-in at the fake provider. The client id is the same one that
    // initTestCase() gives the server, so both sides name the same client.
    GoogleOAuthConfig googleConfig() const
    {
        return {m_idp->clientId, m_idp->authorizationEndpoint(), m_idp->tokenEndpoint(), m_idp->clientSecret};
    }
    // Needs the server started by initTestCase(), as the controller gets its base URL here.
    std::unique_ptr<AccountScreen> screen(bool chinese = true) const
    {
        return std::make_unique<AccountScreen>(m_server->baseUrl(), googleConfig(), chinese);
    }
    // A fresh e-mail account, signed in on the screen's controller.
    Account signInWithEmail(AccountScreen &s) const
    {
        // The account is made through the API and not through the page, so the controller meets it
        // as an existing account, and kPassword is what signs it in.
        const Account account = createAccount(*m_api, m_server->dataDir());
        await(s.settings->signInWithPassword(account.email, kPassword));
        return account;
    }
    // An account made through Google whose token carries no e-mail.
    void signInWithGoogleOnly(AccountScreen &s, const QString &subject) const
    {
        // Page answer and claims go in before signInWithGoogle(), which consults the provider
        // while it runs.
        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;
        Json claims = m_idp->claimsFor(subject);
        // Without a name claim the account starts with no nickname, so the header has neither name
        // nor e-mail to show and falls back to "同步用户".
        claims.erase("name");
        m_idp->nextClaims = claims;
        await(s.settings->signInWithGoogle());
    }
    // Asks the server directly and leaves the controller's session alone, so it shows what the
    // server stored and not what the app believes. Any status other than 200 counts as a refusal.
    bool passwordSignsIn(const QString &email, const QString &password) const
    {
        return m_api
                   ->post(u"/api/collections/users/auth-with-password"_s, {{"identity", email}, {"password", password}})
                   .status
               == 200;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The provider comes first, because the server's settings quote its key address, client id
        // and issuer.
        m_idp = std::make_unique<FakeIdentityProvider>();
        const QJsonObject settings{{"google", QJsonObject{{"clientIds", QJsonArray{m_idp->clientId}},
                                                          {"jwksUrl", m_idp->jwksUrl()},
                                                          {"issuers", QJsonArray{m_idp->issuer}}}}};
        m_server = std::make_unique<ServerProcess>(settings);
        QString error;
        // A failure here makes Qt Test leave out the test functions, so none of them runs without
        // a server.
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    // Ends the server while the provider, whose key address it was given, still exists.
    void cleanupTestCase() { m_server.reset(); }

    void nicknames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");
        // Each of these characters takes three bytes in UTF-8, 96 in all, so the first row would
        // fail if the limit counted bytes.
        const QString thirtyTwo(32, u'名');
        // 36 characters are typed and 32 remain after trimming, so the length must be judged on
        // the trimmed name.
        QTest::newRow("32 after trimming") << u"  "_s + thirtyTwo + u"  "_s << thirtyTwo << QString();
        // One character over the limit. The `stored` column stays empty because the test returns
        // before it reads it.
        QTest::newRow("33") << thirtyTwo + u'x' << QString() << catalogue(AppErrorCode::authNameTooLong);
        // Markup in a name must survive as typed: the blanks around it go, the tags stay.
        QTest::newRow("blanks around") << u"  <b>Ada</b> "_s << u"<b>Ada</b>"_s << QString();
        // Three blanks trim to nothing, which removes the nickname and is not refused.
        QTest::newRow("empty clears") << u"   "_s << QString() << QString();
    }
    // The nickname dialog saves the trimmed name or shows the refusal in its own line; the page
    // shows the name as plain text, "未设置" without one, and the header falls back to the e-mail.
    void nicknames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, error);
        auto s = screen();
        const Account account = signInWithEmail(*s);
        // A known earlier name gives each row something to check: the field must start with it, a
        // refusal must keep it, and "empty clears" has something to clear.
        await(s->settings->updateSyncUserName(u"Before"_s));
        s->open();
        s->click(u"account-nickname-change"_s);
        QTRY_COMPARE(s->topName(), u"account-nickname-dialog"_s);
        QTRY_COMPARE(QApplication::focusWidget(), s->find(u"account-nickname-field"_s));
        QCOMPARE(s->find<QLineEdit>(u"account-nickname-field"_s)->text(), u"Before"_s);
        s->type(u"account-nickname-field"_s, typed);
        s->enter(u"account-nickname-field"_s);
        // On a refusal the dialog stays open and the controller keeps the old name; the checks
        // below are for a save that went through.
        if (!error.isEmpty()) {
            QTRY_COMPARE(s->text(u"account-nickname-error"_s), error);
            QCOMPARE(s->topName(), u"account-nickname-dialog"_s);
            QCOMPARE(s->settings->syncUserName(), std::optional<QString>(u"Before"_s));
            return;
        }
        QTRY_COMPARE(s->topName(), u"account-page"_s);
        // No name and an empty name count as the same here, so the clearing row passes with
        // either.
        QTRY_COMPARE(s->settings->syncUserName().value_or(QString()), stored);
        auto *value = s->onPage<QLabel>(u"account-nickname-row-value"_s);
        // With any other format the label could take "<b>Ada</b>" for markup and show a bold Ada.
        QCOMPARE(value->textFormat(), Qt::PlainText);
        QCOMPARE(value->text(), stored.isEmpty() ? u"未设置"_s : stored);
        // Without a nickname the two places differ: the row says so in words, while the header
        // names the account by its e-mail.
        QCOMPARE(s->onPage(u"account-display-name"_s)->accessibleName(), stored.isEmpty() ? account.email : stored);
    }

    // While a rename runs the dialog keeps its place: back is refused and its controls are off.
    void aSavingNicknameDialogCannotBeDismissed()
    {
        auto s = screen();
        signInWithEmail(*s);
        s->open();
        s->click(u"account-nickname-change"_s);
        QTRY_COMPARE(s->topName(), u"account-nickname-dialog"_s);
        s->type(u"account-nickname-field"_s, u"Grace"_s);
        // From here to the compare after back(), nothing may run the event loop: the server's
        // answer could be handled in it and close the dialog before the checks are made.
        s->click(u"account-nickname-save"_s);
        // The rename is on its way to the server: the controller's flag holds the dialog.
        QVERIFY(s->settings->updatingSyncUserName());
        QVERIFY(!s->find(u"account-nickname-field"_s)->isEnabled());
        QVERIFY(!s->find(u"account-nickname-cancel"_s)->isEnabled());
        s->back();
        QCOMPARE(s->topName(), u"account-nickname-dialog"_s);
        // Now the wait lets the answer in, and the finished rename, not the refused Escape, closes
        // the dialog.
        QTRY_COMPARE(s->topName(), u"account-page"_s);
        QCOMPARE(s->rowValue(u"account-nickname-row"_s), u"Grace"_s);
    }

    // An account made through Google without an e-mail binds one: a relay address is refused on
    // the address step, resend waits out its 60 seconds, different passwords are refused, and the
    // bound address then signs in with the new password.
    void bindingAnEmailToAGoogleAccount()
    {
        auto s = screen();
        signInWithGoogleOnly(*s, u"bind-subject"_s);
        s->open();
        QCOMPARE(s->onPage(u"account-display-name"_s)->accessibleName(), u"同步用户"_s);
        QCOMPARE(s->rowValue(u"account-email-row"_s), u"登录邮箱：未绑定"_s);
        QVERIFY(s->shown(u"account-bind-email-button"_s));
        QVERIFY(!s->shown(u"account-email-linked"_s));
        QCOMPARE(s->onPage<QAbstractButton>(u"account-bind-email-button"_s)->text(), u"绑定邮箱"_s);

        s->click(u"account-bind-email-button"_s);
        QTRY_COMPARE(s->topName(), u"account-bind-email-dialog"_s);
        QTRY_COMPARE(QApplication::focusWidget(), s->find(u"account-bind-email"_s));
        s->type(u"account-bind-email"_s, u"someone@privaterelay.appleid.com"_s);
        s->enter(u"account-bind-email"_s);
        QTRY_COMPARE(s->text(u"account-bind-error"_s), catalogue(AppErrorCode::authHiddenEmail));
        // The code field is already part of the dialog but hidden; both steps share one dialog, so
        // its visibility tells which step is on show.
        QVERIFY(!s->find(u"account-bind-code"_s)->isVisible());

        // The server keeps its accounts between tests and readCode() looks a code up by address,
        // so the address must be new.
        const QString email = uniqueEmail(u"bind"_s);
        s->type(u"account-bind-email"_s, email);
        s->click(u"account-bind-submit"_s);
        QTRY_VERIFY(s->find(u"account-bind-code"_s)->isVisible());
        QCOMPARE(s->text(u"account-bind-error"_s), QString());
        // The address is locked once a code has gone out, so the code entered below belongs to the
        // address shown.
        QVERIFY(!s->find(u"account-bind-email"_s)->isEnabled());
        QCOMPARE(s->text(u"account-bind-sent-to"_s), u"验证码已发送至 %1，请检查收件箱和垃圾邮件。"_s.arg(email));
        QCOMPARE(QApplication::focusWidget(), s->find(u"account-bind-code"_s));
        auto *resend = s->find<QAbstractButton>(u"account-bind-resend"_s);
        QCOMPARE(resend->text(), u"重新发送验证码（60 秒）"_s);
        QVERIFY(!resend->isEnabled());
        // 60 - 59 leaves one second and a button that is still off; the next advance reaches zero
        // and enables it. Testing both sides of the limit catches a window that ends a second
        // early.
        s->timers.advance(59s);
        QTRY_COMPARE(resend->text(), u"重新发送验证码（1 秒）"_s);
        QVERIFY(!resend->isEnabled());
        s->timers.advance(1s);
        QTRY_VERIFY(resend->isEnabled());
        QCOMPARE(resend->text(), u"重新发送验证码"_s);

        const QString newPassword = u"bound password 9"_s;
        s->type(u"account-bind-code"_s, readCode(m_server->dataDir(), email));
        s->type(u"account-bind-password"_s, newPassword);
        s->type(u"account-bind-password-confirm"_s, u"something else"_s);
        s->enter(u"account-bind-password-confirm"_s);
        // The mismatch keeps the dialog on this step with code and first password intact, so
        // correcting the confirmation alone is enough below.
        QTRY_COMPARE(s->text(u"account-bind-error"_s), catalogue(AppErrorCode::authPasswordMismatch));
        s->type(u"account-bind-password-confirm"_s, newPassword);
        s->click(u"account-bind-submit"_s);
        QTRY_COMPARE(s->topName(), u"account-page"_s);
        QTRY_VERIFY(s->shown(u"account-email-linked"_s));
        QVERIFY(!s->shown(u"account-bind-email-button"_s));
        QCOMPARE(s->rowValue(u"account-email-row"_s), email);
        // The page showing the address is not proof enough: this signs in anew with the address
        // and the password chosen in the dialog.
        QVERIFY(passwordSignsIn(email, newPassword));
    }

    // The trailing control of the Google row follows the account's flags: connect when not
    // linked, "断开" when it may be unlinked, nothing when it is the only way in. Apple, never
    // offered here, has no row while unlinked.
    void providerRowsFollowTheFlags()
    {
        auto s = screen();
        signInWithGoogleOnly(*s, u"only-google"_s);
        s->open();
        // The flags are checked before the widgets, so a failure tells a wrong account state from
        // a row that draws it wrongly. Here linked is true and unlinkable is false, which leaves
        // the row with its text and neither button.
        QVERIFY(s->settings->googleLinked());
        QVERIFY(!s->settings->canUnlinkGoogle());
        QCOMPARE(s->rowValue(u"account-google-row"_s), u"Google：已连接"_s);
        QVERIFY(!s->shown(u"account-google-connect"_s));
        QVERIFY(!s->shown(u"account-google-disconnect"_s));
        QVERIFY(!s->shown(u"account-apple-row"_s));
        QVERIFY(!s->shown(u"account-wechat-row"_s));
    }

    // An e-mail account connects Google from the page; a disconnect asks first, and Cancel or a
    // dismissal leave the link on the server; confirming shows the row unlinked.
    void connectingAndDisconnectingGoogle()
    {
        auto s = screen();
        signInWithEmail(*s);
        s->open();
        QCOMPARE(s->rowValue(u"account-google-row"_s), u"Google：未连接"_s);
        QVERIFY(s->shown(u"account-google-connect"_s));
        QCOMPARE(s->onPage<QAbstractButton>(u"account-google-connect"_s)->text(), u"连接 Google"_s);
        QVERIFY(!s->shown(u"account-google-disconnect"_s));

        // Set before the click, because the click starts the whole exchange with the provider.
        m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;
        m_idp->nextClaims = m_idp->claimsFor(u"linked-later"_s);
        s->click(u"account-google-connect"_s);
        QTRY_COMPARE(s->rowValue(u"account-google-row"_s), u"Google：已连接"_s);
        QTRY_VERIFY(s->shown(u"account-google-disconnect"_s));
        QVERIFY(!s->shown(u"account-google-connect"_s));

        // The first round answers with the Cancel button, the second with Escape.
        for (const bool viaCancel : {true, false}) {
            s->click(u"account-google-disconnect"_s);
            QTRY_COMPARE(s->topName(), u"account-unlink-dialog"_s);
            QCOMPARE(s->find<QLabel>(u"dialog-message"_s)->text(),
                     u"断开后仍可用邮箱或 Apple 登录。确定断开当前账户的 Google 连接？"_s);
            if (viaCancel)
                s->click(u"account-unlink-cancel"_s);
            else
                s->back();
            // The next round's click() looks for the disconnect button on the top route, so the
            // dialog must be gone first.
            QTRY_COMPARE(s->topName(), u"account-page"_s);
        }
        // What the server says, not what the page remembers.
        await(s->settings->refreshSyncStatus());
        QVERIFY(s->settings->googleLinked());

        s->click(u"account-google-disconnect"_s);
        QTRY_COMPARE(s->topName(), u"account-unlink-dialog"_s);
        s->click(u"account-unlink-confirm"_s);
        QTRY_COMPARE(s->rowValue(u"account-google-row"_s), u"Google：未连接"_s);
        QVERIFY(s->shown(u"account-google-connect"_s));
    }

    // Sign-out turns the page into the guest view and the page stays; it waits while the full
    // sync after a sign-in runs.
    void signOutShowsTheGuestView()
    {
        auto s = screen();
        signInWithEmail(*s);
        s->open();
        QVERIFY(s->shown(u"account-delete-card"_s));
        // The flag is set by hand, which holds the busy state for as long as the check needs; a
        // real sync could end before it.
        s->settings->setFullSyncing(true);
        QVERIFY(!s->enabled(u"account-sign-out"_s));
        s->settings->setFullSyncing(false);
        QVERIFY(s->enabled(u"account-sign-out"_s));
        s->click(u"account-sign-out"_s);
        QTRY_VERIFY(s->shown(u"account-guest-name"_s));
        QCOMPARE(s->topName(), u"account-page"_s);
        // The push begun by open() is still running, so this is the same page in its guest view
        // and not one that was closed and opened again.
        QVERIFY(!s->opened->done());
        QVERIFY(!s->shown(u"account-delete-card"_s));
        QVERIFY(s->shown(u"account-sign-in"_s));
    }

    // Without a backend there is nothing to sign in to: no button, no deletion card.
    void withoutABackendTheGuestViewOffersNoSignIn()
    {
        // The empty address is what makes syncConfigured() false; the default Google configuration
        // leaves the providers unset as well.
        AccountScreen s(QString(), GoogleOAuthConfig{});
        QVERIFY(!s.settings->syncConfigured());
        s.open();
        QVERIFY(s.shown(u"account-guest-name"_s));
        QVERIFY(!s.shown(u"account-sign-in"_s));
        QVERIFY(!s.shown(u"account-delete-card"_s));
    }

    // "登录 / 注册" opens the sign-in; a sign-in there brings the page back, signed in.
    void signingInFromTheGuestView()
    {
        auto s = screen();
        // Created on the server but not signed in here, so the page opens in its guest view.
        const Account account = createAccount(*m_api, m_server->dataDir());
        s->open();
        s->click(u"account-sign-in"_s);
        QTRY_COMPARE(s->topName(), u"sign-in-page"_s);
        s->click(u"sign-in-email"_s);
        QTRY_COMPARE(s->topName(), u"email-auth-page"_s);
        s->type(u"email-auth-email"_s, account.email);
        s->type(u"email-auth-password"_s, kPassword);
        s->enter(u"email-auth-password"_s);
        // Both sign-in routes must have closed by themselves for the account page to be on top
        // again.
        QTRY_COMPARE(s->topName(), u"account-page"_s);
        QTRY_VERIFY(s->shown(u"account-display-name"_s));
        QCOMPARE(s->pageText(u"account-id"_s), u"账户 ID："_s + account.id);
    }

    void deletionAsksTwice_data()
    {
        QTest::addColumn<bool>("withEmail");
        QTest::newRow("e-mail account") << true;
        QTest::newRow("account without e-mail") << false;
    }
    // Cancelling the first question never shows the second; cancelling the second deletes
    // nothing; it names the e-mail, or the id without one. Confirming deletes the account on the
    // server and the page, now the guest view, says so.
    void deletionAsksTwice()
    {
        QFETCH(bool, withEmail);
        auto s = screen();
        // `label` is what the second question must mention; `email` stays empty for the Google
        // account and is used again only in the final sign-in check.
        QString label;
        QString email;
        if (withEmail) {
            const Account account = signInWithEmail(*s);
            label = email = account.email;
        } else {
            // The time in the subject gives a Google account that no earlier sign-in has used.
            signInWithGoogleOnly(*s, u"delete-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()));
            label = *s->settings->syncUserId();
        }
        const QString userId = *s->settings->syncUserId();
        s->open();

        s->click(u"account-delete-button"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-1"_s);
        s->click(u"account-delete-dialog-1-cancel"_s);
        QTRY_COMPARE(s->topName(), u"account-page"_s);

        s->click(u"account-delete-button"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-1"_s);
        s->click(u"account-delete-dialog-1-ok"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-2"_s);
        QVERIFY(s->find<QLabel>(u"dialog-message"_s)->text().contains(label));
        s->back();
        QTRY_COMPARE(s->topName(), u"account-page"_s);
        // Asking the server again shows that the account is still there; the controller's
        // remembered id alone would not prove it.
        await(s->settings->refreshSyncStatus());
        QCOMPARE(s->settings->syncUserId(), std::optional<QString>(userId));

        s->click(u"account-delete-button"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-1"_s);
        s->click(u"account-delete-dialog-1-ok"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-2"_s);
        s->click(u"account-delete-confirm"_s);
        QTRY_VERIFY(s->shown(u"account-guest-name"_s));
        QTRY_COMPARE(snackBarText(s->page), u"账号已删除"_s);
        QCOMPARE(s->topName(), u"account-page"_s);
        QVERIFY(!s->shown(u"account-delete-card"_s));
        // Signing in with the old password must now fail on the server. The account without an
        // e-mail has no password to try, so for it the page's guest view and message are the
        // evidence.
        if (withEmail)
            QVERIFY(!passwordSignsIn(email, kPassword));
    }

    // A session the server no longer honours (the password was reset elsewhere) is refused with
    // the catalogue text, and the user stays signed in.
    void aRevokedSessionCannotDeleteTheAccount()
    {
        auto s = screen();
        const Account account = signInWithEmail(*s);
        s->open();
        const QString users = u"/api/collections/users"_s;
        // The reset goes through the separate API client, so the controller still holds its old
        // session and knows nothing of the change. The request gives the `otpId`, which the reset
        // needs together with the code from the outbox.
        const HttpReply requested = m_api->post(users + u"/request-otp"_s, {{"email", account.email}});
        const HttpReply reset =
            m_api->post(u"/api/vellora/reset-password"_s, {{"otpId", requested.object.value(u"otpId"_s)},
                                                           {"code", readCode(m_server->dataDir(), account.email)},
                                                           {"password", u"elsewhere 12345"_s},
                                                           {"passwordConfirm", u"elsewhere 12345"_s}});
        // Without this check a failed reset would leave the session valid, and the deletion below
        // would go through for the wrong reason.
        QCOMPARE(reset.status, 200);

        s->click(u"account-delete-button"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-1"_s);
        s->click(u"account-delete-dialog-1-ok"_s);
        QTRY_COMPARE(s->topName(), u"account-delete-dialog-2"_s);
        s->click(u"account-delete-confirm"_s);
        QTRY_COMPARE(snackBarText(s->page), catalogue(AppErrorCode::authNotLoggedIn));
        QVERIFY(s->settings->syncUserId());
        QVERIFY(s->shown(u"account-display-name"_s));
        // The button is usable again after the refusal, so the page has left its busy state.
        QVERIFY(s->enabled(u"account-delete-button"_s));
        // The account still exists and accepts the new password, so the refused request deleted
        // nothing.
        QVERIFY(passwordSignsIn(account.email, u"elsewhere 12345"_s));
    }

    // The avatar is a named button that opens the mood picker; every control has a name.
    void theAvatarOpensTheMoodPicker()
    {
        // In English, because the accessible name is compared with its English text below.
        auto s = screen(false);
        signInWithEmail(*s);
        s->open();
        auto *avatar = s->onPage<QAbstractButton>(u"account-mood-avatar"_s);
        QVERIFY(avatar && avatar->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(avatar)->text(QAccessible::Name), u"Change mood"_s);
        avatar->setFocus();
        // Space presses the focused button, so the picker is reached without a mouse. The check
        // that follows accepts any new top route.
        QTest::keyClick(avatar, Qt::Key_Space);
        QTRY_VERIFY(s->top() != s->page);
    }

    void theDrawerEntryOpensThePageOrTheSignIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("opened");
        QTest::newRow("signed in") << true << u"account-page"_s;
        QTest::newRow("signed out") << false << u"sign-in-page"_s;
    }
    // On a whole root: the drawer's account entry opens the page for a signed-in user and the
    // sign-in for nobody.
    void theDrawerEntryOpensThePageOrTheSignIn()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, opened);
        // This test builds a whole app installation with a backend of its own and does not use the
        // shared server or AccountScreen.
        Backend backend;
        QVERIFY(backend.start());
        NavigatorWindow window({480, 820});
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Installation installation(backend.url());
        {
            // Onboarding is marked as done in the preferences file before the app starts, so the
            // startup gate can go on to the home page. The braces end the store's life before the
            // installation starts on the same folder.
            auto store = SqlitePreferencesStore::open(installation.path + u"/preferences.sqlite"_s);
            await(store->set(QString(kOnboardingCompletedKey), PrefValue(true)));
        }
        // The root is looked up when the function is called and not here, as it is used before
        // start() and the root may not exist yet.
        installation.screens = appScreens(window.navigator, [&installation] { return installation.root.get(); });
        installation.start();
        installation.settings().setReduceMotion(true);
        if (signedIn)
            installation.signIn(backend.account);
        window.navigator->setLocalizationScope(&installation.root->localization());
        auto *gate = makeStartupGate(*installation.root);
        window.navigator->setRootPage(gate);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        QTRY_VERIFY(window.findChild<TodoListPage *>());
        // Several widgets may carry the same name, so the first visible one is taken, or null when
        // none is on show.
        const auto shownButton = [&window](const QString &key) {
            for (auto *button : window.findChildren<QAbstractButton *>(key)) {
                if (button->isVisible())
                    return button;
            }
            // The cast keeps both return statements at one type, which the deduced return type of
            // a lambda requires.
            return static_cast<QAbstractButton *>(nullptr);
        };
        QTRY_VERIFY(shownButton(u"home-profile-button"_s));
        QTest::mouseClick(shownButton(u"home-profile-button"_s), Qt::LeftButton);
        QTRY_VERIFY(shownButton(u"home-account-entry"_s));
        QTest::mouseClick(shownButton(u"home-account-entry"_s), Qt::LeftButton);
        // The top route's name decides: "account-page" for the signed-in row and "sign-in-page"
        // for the other.
        QTRY_COMPARE(window.navigator->currentRoute()->content()->objectName(), opened);
        if (signedIn)
            QTRY_COMPARE(window.navigator->currentRoute()
                             ->content()
                             ->findChild<QWidget *>(u"account-display-name"_s)
                             ->accessibleName(),
                         backend.account.email);
        installation.settle();
    }

    // The page signed in (an own e-mail with Google linked, then Google only), guest and busy, and
    // each dialog; light and night, Chinese and English.
    void screenshots_data() { addScreenshotLookRows(); }
    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Opens a dialog from the page, waits until it is the top route and takes its picture. The
        // dialog stays open, so the caller has to close it before using the page again.
        const auto dialog = [](AccountScreen &s, const QString &button, const QString &name, const QString &shot) {
            s.click(button);
            QTRY_COMPARE(s.topName(), name);
            s.saveScreenshot(shot);
        };
        {
            auto s = screen(chinese);
            s->theme.setPalette(AppPalette::forId(scheme), false);
            s->window.resize(480, 1000);
            signInWithEmail(*s);
            // The markup in the name shows in the pictures whether any place takes it for
            // formatting.
            await(s->settings->updateSyncUserName(u"Ada <b>Lovelace</b>"_s));
            m_idp->pageAnswer = FakeIdentityProvider::PageAnswer::code;
            // The tag of the data row is part of the subject, so each look links a Google identity
            // of its own to its new account.
            m_idp->nextClaims = m_idp->claimsFor(u"shot-%1"_s.arg(tag));
            await(s->settings->signInWithGoogle());
            s->open();
            s->saveScreenshot(u"signed-in-email-google-"_s + tag);
            dialog(*s, u"account-nickname-change"_s, u"account-nickname-dialog"_s, u"nickname-dialog-"_s + tag);
            // 40 characters are over the limit of 32, so saving brings up the error line for the
            // picture.
            s->type(u"account-nickname-field"_s, QString(40, u'x'));
            s->click(u"account-nickname-save"_s);
            QTRY_VERIFY(s->find(u"account-nickname-error"_s)->isVisible());
            s->saveScreenshot(u"nickname-dialog-error-"_s + tag);
            s->click(u"account-nickname-cancel"_s);
            QTRY_COMPARE(s->topName(), u"account-page"_s);
            dialog(*s, u"account-google-disconnect"_s, u"account-unlink-dialog"_s, u"unlink-dialog-"_s + tag);
            s->back();
            QTRY_COMPARE(s->topName(), u"account-page"_s);
            dialog(*s, u"account-delete-button"_s, u"account-delete-dialog-1"_s, u"delete-dialog-1-"_s + tag);
            s->click(u"account-delete-dialog-1-ok"_s);
            QTRY_COMPARE(s->topName(), u"account-delete-dialog-2"_s);
            s->saveScreenshot(u"delete-dialog-2-"_s + tag);
            s->back();
            QTRY_COMPARE(s->topName(), u"account-page"_s);
            s->click(u"account-sign-out"_s);
            QTRY_VERIFY(s->shown(u"account-guest-name"_s));
            s->saveScreenshot(u"guest-"_s + tag);
            // Holds the busy look for the picture without a sign-in running; it is switched off
            // again right after.
            s->settings->setSyncAuthenticating(true);
            s->saveScreenshot(u"guest-busy-"_s + tag);
            s->settings->setSyncAuthenticating(false);
        }
        {
            // A second screen with its own controller; the first one ended with its block, so its
            // window and sign-in are gone.
            auto s = screen(chinese);
            s->theme.setPalette(AppPalette::forId(scheme), false);
            s->window.resize(480, 1000);
            signInWithGoogleOnly(*s, u"shot-only-%1"_s.arg(tag));
            s->open();
            s->settings->setSyncAuthenticating(true);
            s->saveScreenshot(u"signed-in-google-only-busy-"_s + tag);
            // Cleared before the next click(), which aborts the run on a disabled button.
            s->settings->setSyncAuthenticating(false);
            dialog(*s, u"account-bind-email-button"_s, u"account-bind-email-dialog"_s, u"bind-address-"_s + tag);
            s->type(u"account-bind-email"_s, uniqueEmail(u"shot"_s));
            s->click(u"account-bind-submit"_s);
            QTRY_VERIFY(s->find(u"account-bind-code"_s)->isVisible());
            // Five letters as password, with code and confirmation left empty, are sure to be
            // refused, so the code step stays open with its error line showing.
            s->type(u"account-bind-password"_s, u"short"_s);
            s->click(u"account-bind-submit"_s);
            QTRY_VERIFY(s->find(u"account-bind-error"_s)->isVisible());
            s->saveScreenshot(u"bind-code-step-"_s + tag);
        }
    }
};

VELLORA_TEST_MAIN(AccountPageTest)
#include "account_page_test.moc"
