#pragma once

#include "application/state/settings_controller.h"
#include "application/state/settings_keys.h"
#include "features/appearance/appearance_settings_page.h"
#include "l10n/localization_scope.h"
#include "state/settings_test_support.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/navigator_window.h"
#include "ui/motion.h"
#include "ui/route.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace vellora::test {

// The appearance screens over a settings controller on real SQLite preferences, in a shown window
// with a navigator. The theme follows the controller as the root makes it do, so a chosen scheme,
// font or scale shows at once.
struct AppearanceFixture
{
    explicit AppearanceFixture(bool chinese = true, const QHash<QString, PrefValue> &stored = {},
                               QSize size = {480, 860})
        : store(StoreKind::sqlite, stored)
        , scope(chinese ? AppLocalizations::chinese() : AppLocalizations::english())
        , settings(loadedController(store.store(), clock))
        , window(size)
    {
        motion::setReduced(true);
        window.navigator->setLocalizationScope(&scope);
        QObject::connect(settings.get(), &SettingsController::changed, &theme, [this] { followSettings(); });
        followSettings();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
        store.clearWrites();
    }

    // The application font goes back to the platform's, for the next fixture's theme.
    ~AppearanceFixture() { theme.setTypography({}, 1.0, true); }

    void followSettings()
    {
        theme.setPalette(settings->palette(), false);
        theme.setTypography(settings->appFontSpec(), settings->fontScale(), scope.isChinese());
    }

    // Pushes the appearance page and waits until it shows.
    AppearanceSettingsPage *openPage()
    {
        auto *page = new AppearanceSettingsPage(
            {.appearance = &settings->appearance(), .nimbo = &settings->nimboPreferences(), .localization = &scope});
        pushed = std::make_unique<Started<std::optional<std::monostate>>>(
            start(window.navigator->push<std::monostate>(page)));
        if (!QTest::qWaitFor([page] { return page->isVisible(); }))
            qFatal("the appearance page did not show");
        return page;
    }

    QWidget *top() const { return window.navigator->currentRoute()->content(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return window.navigator->currentRoute()->findChild<T *>(name);
    }

    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible() || !button->isEnabled())
            qFatal("no shown, enabled %s on the top route (%s)", qPrintable(name), qPrintable(topName()));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // What reached the disk under a key (the store is flushed and opened again).
    std::optional<PrefValue> stored(QLatin1StringView key) { return store.value(QString(key)); }

    void saveScreenshot(const QString &name, const LayoutCheckOptions &options = {})
    {
        test::saveScreenshot(window, QStringLiteral("appearance"), name, options);
    }

    FakeClock clock;
    SettingsTestStore store;
    LocalizationScope scope;
    std::unique_ptr<SettingsController> settings;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window;
    std::unique_ptr<Started<std::optional<std::monostate>>> pushed;
};

inline PrefValue seedsValue(const AppPaletteSeeds &seeds)
{
    return PrefValue(json::toCompactText(seeds.toJson()));
}

} // namespace vellora::test
