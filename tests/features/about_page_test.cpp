// The about page, the help page and the fallback page of the maker's site, and the review and update
// cards: over a fake browser, a fixed clock, the desktop's review gateway or a fake available one.
#include "about_fixture.h"
#include "app/root_fixture.h"
#include "core/app_constants.h"
#include "data/local/onboarding_local_store.h"
#include "features/about/app_review_settings_card.h"
#include "features/about/help_feedback_page.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/todo_list_page.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/press_and_hold.h"
#include "ui/settings_section_card.h"

#include <QLabel>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

QString site(const char *path)
{
    return AppConstants::webSiteBaseUrl() + QLatin1String(path);
}

} // namespace

class AboutPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linksOpenInTheBrowser_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        for (const bool chinese : {false, true}) {
            const char *lang = chinese ? "zh" : "en";
            const QString legal = chinese ? QString() : QStringLiteral("/en");
            QTest::addRow("%s website", lang) << chinese << QStringLiteral("about-website-entry") << site("/");
            QTest::addRow("%s contact", lang) << chinese << QStringLiteral("about-contact-entry") << site("/support/");
            QTest::addRow("%s terms", lang)
                << chinese << QStringLiteral("about-terms-entry")
                << AppConstants::webSiteBaseUrl() + legal + QStringLiteral("/terms-of-use/");
            QTest::addRow("%s privacy", lang)
                << chinese << QStringLiteral("about-privacy-entry")
                << AppConstants::webSiteBaseUrl() + legal + QStringLiteral("/privacy-policy/");
            QTest::addRow("%s personal info", lang)
                << chinese << QStringLiteral("about-personal-info-entry")
                << AppConstants::webSiteBaseUrl() + legal + QStringLiteral("/personal-info-list/");
        }
    }

    // Each link goes to the browser and pushes nothing; the legal pages follow the app's language.
    void linksOpenInTheBrowser()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, key);
        QFETCH(QString, url);
        AboutFixture f(chinese);
        f.open();
        const int depth = f.window.navigator->depth();
        f.click(key);
        QCOMPARE(f.browser.opened, QList<QUrl>{QUrl(url)});
        QCOMPARE(f.window.navigator->depth(), depth);
    }

    void helpPages_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        const char *rows[][3] = {
            {"help-todos-entry", "Todos", "/help/todos/"},
            {"help-nimbo-entry", "Plumo Tasks", "/help/nimbo/"},
            {"help-account-sync-entry", "Account & Sync", "/help/account-sync/"},
            {"help-notifications-entry", "Notifications & Reminders", "/help/notifications/"},
            {"help-appearance-entry", "Appearance & Theme", "/help/appearance/"},
            {"help-pinned-widget-entry", "Pinned List Widget", "/help/pinned-widget/"},
            {"help-feedback-entry", "Send Feedback", "/feedback/"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]) << site(row[2]);
    }

    // From "Help & Feedback", each topic opens its page; without a browser the fallback page carries
    // the topic's title and address.
    void helpPages()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, url);
        AboutFixture f;
        f.open();
        f.click(QStringLiteral("about-help-feedback-entry"));
        QTRY_COMPARE(f.topName(), QStringLiteral("help-feedback-page"));
        QTRY_VERIFY(f.top()->isVisible());
        f.click(key);
        QCOMPARE(f.browser.opened, QList<QUrl>{QUrl(url)});
        QCOMPARE(f.topName(), QStringLiteral("help-feedback-page"));

        f.browser.opens = false;
        f.click(key);
        QTRY_COMPARE(f.topName(), QStringLiteral("about-web-page"));
        QCOMPARE(f.top()->findChild<AppBar *>()->titleLabel()->text(), title);
        QCOMPARE(f.find<QLabel>(QStringLiteral("about-web-address"))->text(), url);
        // It says what happened: no browser started; nothing failed to load.
        QCOMPARE(f.find<QLabel>(QStringLiteral("about-web-fallback-message"))->text(),
                 QStringLiteral("No browser could be started to open this page. Try again, or copy the link below "
                                "into a browser."));
    }

    // A browser that cannot start: the fallback page says so, shows the address to copy (also by
    // keyboard), tries again from both actions, and closes on Esc.
    void theFallbackPage()
    {
        AboutFixture f(true);
        f.open();
        f.browser.opens = false;
        f.click(QStringLiteral("about-terms-entry"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-web-page"));
        auto *page = qobject_cast<AboutWebPage *>(f.top());
        QTRY_VERIFY(page->isVisible());
        const QString url = AppConstants::aboutTermsUrlFor(QStringLiteral("zh"));
        QCOMPARE(page->findChild<AppBar *>()->titleLabel()->text(), QStringLiteral("使用条款"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("about-web-fallback-message"))->text(),
                 QStringLiteral("没能启动浏览器打开此页面。可以再试一次，或把下面的链接复制到浏览器中打开。"));
        QCOMPARE(f.find<QPushButton>(QStringLiteral("about-web-fallback-open"))->text(),
                 QStringLiteral("在浏览器中打开"));
        QCOMPARE(f.find<QAbstractButton>(QStringLiteral("about-web-open-browser"))->accessibleName(),
                 QStringLiteral("在浏览器中打开"));
        auto *address = f.find<QLabel>(QStringLiteral("about-web-address"));
        QCOMPARE(address->text(), url);
        QCOMPARE(address->textFormat(), Qt::PlainText);
        QVERIFY(address->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        // Tab reaches the address.
        f.find<QPushButton>(QStringLiteral("about-web-fallback-open"))->setFocus();
        QTest::keyClick(page, Qt::Key_Tab);
        QTRY_VERIFY(address->hasFocus());

        // Still no browser: said on screen, the page stays.
        f.click(QStringLiteral("about-web-open-browser"));
        QTRY_COMPARE(snackBarText(page), QStringLiteral("没能打开浏览器。"));
        QCOMPARE(f.topName(), QStringLiteral("about-web-page"));
        QCOMPARE(f.browser.opened.size(), 2);

        // A browser now: the retry opens the page there and the stand-in goes.
        f.browser.opens = true;
        f.click(QStringLiteral("about-web-fallback-open"));
        QCOMPARE(f.browser.opened.last(), QUrl(url));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));

        f.browser.opens = false;
        f.click(QStringLiteral("about-privacy-entry"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-web-page"));
        QTRY_VERIFY(f.top()->isVisible());
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));
    }

    // The header's version, the footer's year from the clock, and on this desktop neither the
    // review card nor the update card takes space: the footer follows the legal card.
    void headerFooterAndTheCardsThatTakeNoSpace()
    {
        AboutFixture f;
        f.packageInfo->info.buildNumber = QStringLiteral("3042");
        AboutPage *page = f.open();
        QTRY_COMPARE(page->versionText(), QStringLiteral("1.2.0 (3042)"));
        auto *update = page->findChild<AppUpdateSettingsCard *>();
        QTRY_COMPARE(update->localBuild(), 42);
        auto *review = page->findChild<AppReviewSettingsCard *>();
        QTRY_VERIFY(!review->isChecking());
        QVERIFY(!review->isSupported());
        QVERIFY(!review->isVisible() && !update->isVisible());

        auto *footer = f.find<QLabel>(QStringLiteral("about-legal-footer"));
        QCOMPARE(footer->text(), AppConstants::legalText(2031));
        QVERIFY(footer->text().section(u'\n', 0, 0).contains(QStringLiteral("2031")));
        auto *legal = f.find<SettingsSectionCard>(QStringLiteral("about-legal-card"));
        const int spacing = legal->parentWidget()->layout()->spacing();
        QTRY_COMPARE(footer->geometry().top(), legal->geometry().bottom() + 1 + spacing);
    }

    void aFailedVersionReadShowsTheNameAlone()
    {
        AboutFixture f;
        f.packageInfo->fails = true;
        AboutPage *page = f.open();
        QTest::qWait(0);
        QCOMPARE(page->versionText(), QString());
        QVERIFY(!f.find<QLabel>(QStringLiteral("about-version"))->isVisible());
        QCOMPARE(f.find<QLabel>(QStringLiteral("about-app-name"))->text(), QStringLiteral("Plumo List"));
    }

    // Over an available service: the star's taps, timed by the clock, open the debug dialog on the
    // fifth tap in a row, each at most 2 s after the one before.
    void theStarTapsOpenTheDebugDialog()
    {
        auto gateway = std::make_shared<FakeReviewGateway>(true);
        AboutFixture f(false, gateway);
        AboutPage *page = f.open();
        auto *card = page->findChild<AppReviewSettingsCard *>();
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(f.find<QLabel>(QStringLiteral("app-review-subtitle"))->text(),
                 QStringLiteral("If Plumo List helps your daily work, support us with a review"));
        const auto tap = [&f] {
            f.click(QStringLiteral("app-review-star"));
            QCoreApplication::processEvents();
        };
        const auto dialogOpen = [&f] { return f.topName() == QStringLiteral("app-review-debug-dialog"); };

        for (int i = 0; i < 4; ++i) {
            tap();
            f.clock.advanceMicroseconds(500'000);
        }
        f.clock.advanceSeconds(3);
        for (int i = 0; i < 4; ++i) {
            tap();
            QVERIFY2(!dialogOpen(), qPrintable(QString::number(5 + i)));
            f.clock.advanceMicroseconds(500'000);
        }
        tap();
        QTRY_VERIFY(dialogOpen());
        QCOMPARE(card->tapCount(), 0);
        QCOMPARE(gateway->listingsOpened, 0);
        f.click(QStringLiteral("app-review-debug-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));

        // Exactly 2 s apart still counts as in a row.
        for (int i = 0; i < 5; ++i) {
            tap();
            f.clock.advanceMicroseconds(AppReviewSettingsCard::tapWindowMicroseconds);
        }
        QTRY_VERIFY(dialogOpen());
        f.click(QStringLiteral("app-review-debug-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));

        // The card itself, by keyboard as by a tap, opens the store listing and marks the user as
        // having rated.
        auto *body = f.find<QAbstractButton>(QStringLiteral("app-review-card-body"));
        body->setFocus(Qt::TabFocusReason);
        QTest::keyClick(body, Qt::Key_Return);
        QTRY_COMPARE(gateway->listingsOpened, 1);
        QTRY_VERIFY(f.review->snapshot().hasRated);
    }

    // A press let go before the platform's press-and-hold time is a tap: the store listing opens.
    // Held for that time, the press opens the debug dialog instead, and letting go then does not
    // open the listing.
    void aPressHeldOnTheCardOpensTheDebugDialog()
    {
        auto gateway = std::make_shared<FakeReviewGateway>(true);
        AboutFixture f(false, gateway);
        AboutPage *page = f.open();
        QTRY_VERIFY(page->findChild<AppReviewSettingsCard *>()->isVisible());
        auto *body = f.find<QAbstractButton>(QStringLiteral("app-review-card-body"));
        const std::chrono::milliseconds hold = PressAndHold::interval();

        QTest::mousePress(body, Qt::LeftButton);
        f.timers.advance(hold - std::chrono::milliseconds(1));
        QTest::mouseRelease(body, Qt::LeftButton);
        QTRY_COMPARE(gateway->listingsOpened, 1);
        f.timers.advance(hold);
        QCOMPARE(f.topName(), QStringLiteral("about-page"));

        // The offscreen window can lose its activation after the tap; a press whose window is
        // deactivated while it is held is let go (as with a window that pops up), so the window
        // is made active again first.
        f.window.activateWindow();
        QCoreApplication::processEvents();
        QTRY_VERIFY(QApplication::activeWindow() == &f.window);
        QTest::mousePress(body, Qt::LeftButton);
        f.timers.advance(hold - std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        QCOMPARE(f.topName(), QStringLiteral("about-page"));
        QVERIFY(body->isDown());
        f.timers.advance(std::chrono::milliseconds(1));
        // Taken as a long press at once: the button no longer counts as pressed.
        QVERIFY(!body->isDown());
        QTRY_COMPARE(f.topName(), QStringLiteral("app-review-debug-dialog"));
        QTest::mouseRelease(body, Qt::LeftButton);
        QCOMPARE(gateway->listingsOpened, 1);
        f.click(QStringLiteral("app-review-debug-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));
    }

    void theDebugDialogShowsAndChangesTheCounters()
    {
        auto gateway = std::make_shared<FakeReviewGateway>(true);
        AboutFixture f(false, gateway);
        f.open();
        auto *card = f.page->findChild<AppReviewSettingsCard *>();
        QTRY_VERIFY(card->isVisible());
        auto showing = start([](AppReviewSettingsCard *c) -> QCoro::Task<bool> {
            QCoro::Task<void> dialog = c->showDebugDialog();
            co_await std::move(dialog);
            co_return true;
        }(card));
        QTRY_COMPARE(f.topName(), QStringLiteral("app-review-debug-dialog"));
        const QString nimbo = nimboNameOf(false, f.settings->nimboPreferences());
        const auto line = [&f](int n) {
            return f.find<QLabel>(QStringLiteral("app-review-debug-line-%1").arg(n))->text();
        };
        QCOMPARE(line(1), QStringLiteral("Active days: 0"));
        QCOMPARE(line(2), nimbo + QStringLiteral(" completed: 0"));
        QCOMPARE(line(3), QStringLiteral("Rated finished: false"));
        QCOMPARE(line(4), QStringLiteral("Last prompt: -"));

        // The simulated task is the first milestone: the store's prompt shows and is recorded.
        f.click(QStringLiteral("app-review-debug-simulate"));
        QTRY_COMPARE(line(2), nimbo + QStringLiteral(" completed: 1"));
        QTRY_COMPARE(line(4), QStringLiteral("Last prompt: 0.1.2+2 (2031-07-01 10:00:00)"));
        QCOMPARE(gateway->prompts, 1);

        f.click(QStringLiteral("app-review-debug-reset"));
        QTRY_COMPARE(line(2), nimbo + QStringLiteral(" completed: 0"));
        QCOMPARE(line(4), QStringLiteral("Last prompt: -"));

        f.click(QStringLiteral("app-review-debug-force"));
        QTRY_VERIFY(showing.done());
        QTRY_COMPARE(f.topName(), QStringLiteral("about-page"));
        QCOMPARE(gateway->prompts, 2);
        QCOMPARE(f.review->snapshot().lastPromptVersion, QStringLiteral("0.1.2+2"));
    }

    // From the home drawer's "About" by keyboard, over the running root.
    void reachedFromTheDrawerByKeyboard()
    {
        NavigatorWindow window{{420, 760}};
        FakeUrlOpener browser;
        RootFixture root(RootFixture::Store::memory, {{QString(kOnboardingCompletedKey), PrefValue(true)}});
        root.screens = appScreens(window.navigator, [&root]() -> VelloraApp * { return root.root.get(); });
        root.browser = &browser;
        root.startAndSettle();
        root.settings().setReduceMotion(true);
        auto *gate = makeStartupGate(*root.root);
        window.navigator->setRootPage(gate);
        QTRY_VERIFY(window.findChild<TodoListPage *>());
        auto *home = window.findChild<TodoListPage *>();
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QAbstractButton *entry = home->drawer()->entry(QStringLiteral("home-about-entry"));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        const auto top = [&window] { return window.navigator->currentRoute()->content(); };
        QTRY_COMPARE(top()->objectName(), QStringLiteral("about-page"));
        QTRY_VERIFY(top()->isVisible());
        auto *website = top()->findChild<QAbstractButton *>(QStringLiteral("about-website-entry"));
        website->setFocus();
        QTest::keyClick(website, Qt::Key_Return);
        QTRY_COMPARE(browser.opened, QList<QUrl>{QUrl(site("/"))});
        QTest::keyClick(top(), Qt::Key_Escape);
        QTRY_COMPARE(window.navigator->depth(), 1);
    }
};

VELLORA_TEST_MAIN(AboutPageTest)
#include "about_page_test.moc"
