/*
 * Sets up everything the about page needs for one test and shows that page in a window. The
 * constructor loads the settings, builds the review controller and activates the window. After
 * that, open() pushes the page with args(), whose pointers lead back into the fixture, so a test
 * can change a fake before opening or between clicks. Lookups and clicks go to the route on top at
 * that moment.
 */
#pragma once

#include "application/state/app_review_controller.h"
#include "application/state/settings_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "features/about/about_page.h"
#include "l10n/localization_scope.h"
#include "state/settings_test_support.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_review.h"
#include "support/fake_timers.h"
#include "support/fake_url_opener.h"
#include "support/navigator_window.h"
#include "support/top_route.h"
#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QTest>

#include <memory>

namespace vellora::test {

// The about page over a real review controller and settings controller on in-memory stores, with
// a fake browser, a fixed clock and the version "1.2.0 (5)". The review service is the desktop's
// (never available) unless a gateway is handed in.
struct AboutFixture
{
    explicit AboutFixture(bool chinese = false, std::shared_ptr<AppReviewGateway> reviewGateway = nullptr)
        : scope(chinese ? AppLocalizations::chinese() : AppLocalizations::english())
        , settings(loadedController(&settingsPrefs, clock))
        , gateway(reviewGateway ? std::move(reviewGateway) : std::make_shared<DesktopAppReviewGateway>(QString()))
    {
        motion::setReduced(true);
        review = std::make_unique<AppReviewController>(AppReviewControllerArgs{
            .store = std::make_shared<AppReviewLocalStore>(&reviewPrefs),
            .gateway = this->gateway,
            .packageInfo = packageInfo,
            .clock = &clock,
            .timers = &timers,
            .focusSessionRunning = [] { return false; },
        });
        window.navigator->setLocalizationScope(&scope);
        window.activateWindow();
        // Focus and key checks need an active window. A constructor cannot report failure, so the
        // run ends here instead of failing later for a less clear reason.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    AboutPageArgs args()
    {
        return {.review = review.get(),
                .nimbo = &settings->nimboPreferences(),
                .localization = &scope,
                .browser = &browser,
                .clock = &clock,
                .timers = &timers,
                .packageInfo = packageInfo};
    }

    // Pushes the about page and waits until it shows.
    AboutPage *open()
    {
        page = new AboutPage(args());
        // Held in a member because the started push has to outlive open(), which returns while the
        // page is still showing.
        pushing = std::make_unique<Started<std::optional<std::monostate>>>(
            start(window.navigator->push<std::monostate>(page)));
        if (!QTest::qWaitFor([this] { return page->isVisible(); }))
            qFatal("the about page did not show");
        return page;
    }

    QWidget *top() const { return TopRoute{window.navigator}.content(); }
    QString topName() const { return TopRoute{window.navigator}.name(); }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // A new TopRoute for each call, so the same name is looked up on whichever page or dialog
        // is on top now.
        return TopRoute{window.navigator}.find<T>(name);
    }
    void click(const QString &name) const { TopRoute{window.navigator}.click(name); }

    // The order of the members matters. The settings are loaded from settingsPrefs and the clock,
    // which must exist by then, and destruction runs backwards: the push and the window go first,
    // while the controllers, fakes and stores they point to are still there.
    FakeClock clock{DateTime::local(2031, 7, 1, 10, 0)};
    FakeTimers timers{clock};
    MemoryPreferencesStore settingsPrefs;
    MemoryPreferencesStore reviewPrefs;
    LocalizationScope scope;
    std::unique_ptr<SettingsController> settings;
    FakeUrlOpener browser;
    std::shared_ptr<FakePackageInfo> packageInfo = std::make_shared<FakePackageInfo>();
    std::shared_ptr<AppReviewGateway> gateway;
    std::unique_ptr<AppReviewController> review;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window{{480, 900}};
    AboutPage *page = nullptr;
    std::unique_ptr<Started<std::optional<std::monostate>>> pushing;
};

} // namespace vellora::test
