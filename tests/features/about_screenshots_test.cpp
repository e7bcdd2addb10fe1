// The about page, the help page, the fallback page of the maker's site and the review card with its
// debug dialog as a user sees them, light and night, Chinese and English.
#include "about_fixture.h"
#include "features/about/app_review_settings_card.h"
#include "support/focus_pictures.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"

#include <QApplication>

using namespace vellora;
using namespace vellora::test;

class AboutScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row. The application font belongs
    // to the process and not to a fixture, so it would otherwise carry over.
    void cleanup() { QApplication::setFont(QFont()); }

    // The rows must supply the two columns screens() fetches, scheme and chinese.
    void screens_data() { addScreenshotLookRows(); }

    void screens()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        AboutFixture f(chinese);
        // Palette and typography are set before open(), so the page is built and laid out with
        // them from the start.
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // The row's name keeps the looks apart: a row called "light-zh" would give
        // "about-page-light-zh".
        const auto save = [&f, &tag](const QString &name) {
            saveScreenshot(f.window, QStringLiteral("about"), name + u'-' + tag);
        };

        AboutPage *page = f.open();
        // The version text and the review check can arrive after the page shows; a picture taken
        // earlier could differ from run to run.
        QTRY_VERIFY(!page->versionText().isEmpty());
        QTRY_VERIFY(!page->findChild<AppReviewSettingsCard *>()->isChecking());
        save(QStringLiteral("about-page"));
        saveFocusTour(f.window, QStringLiteral("about"), QStringLiteral("about-page-") + tag);

        f.click(QStringLiteral("about-help-feedback-entry"));
        QTRY_COMPARE(f.topName(), QStringLiteral("help-feedback-page"));
        QTRY_VERIFY(f.top()->isVisible());
        save(QStringLiteral("help-page"));

        // Turned off only now, so that the help topic leads to the fallback page.
        f.browser.opens = false;
        f.click(QStringLiteral("help-notifications-entry"));
        QTRY_COMPARE(f.topName(), QStringLiteral("about-web-page"));
        QTRY_VERIFY(f.top()->isVisible());
        save(QStringLiteral("fallback-page"));
    }

    // The review card where a store exists, and its debug dialog.
    void reviewCard()
    {
        // One fixture per language, gone before the next one opens its window.
        for (const bool chinese : {true, false}) {
            // The available gateway makes the card show; the fixture's default never does.
            AboutFixture f(chinese, std::make_shared<FakeReviewGateway>(true));
            f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
            AboutPage *page = f.open();
            auto *card = page->findChild<AppReviewSettingsCard *>();
            QTRY_VERIFY(card->isVisible());
            const QString lang = chinese ? QStringLiteral("zh") : QStringLiteral("en");
            saveScreenshot(f.window, QStringLiteral("about"), QStringLiteral("review-card-") + lang);
            saveFocusTour(f.window, QStringLiteral("about"), QStringLiteral("review-card-") + lang);
            // The fake clock stands still between these clicks, so the five taps are 0 s apart and
            // count as in a row.
            for (int i = 0; i < 5; ++i)
                f.click(QStringLiteral("app-review-star"));
            QTRY_COMPARE(f.topName(), QStringLiteral("app-review-debug-dialog"));
            QTRY_VERIFY(f.top()->isVisible());
            saveScreenshot(f.window, QStringLiteral("about"), QStringLiteral("review-debug-") + lang);
        }
    }
};

VELLORA_TEST_MAIN(AboutScreenshotsTest)
#include "about_screenshots_test.moc"
