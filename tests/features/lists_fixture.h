#pragma once

#include "application/state/private_list_unlocks.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "l10n/localization_scope.h"
#include "state/settings_test_support.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/navigator_window.h"
#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace vellora::test {

// What the list screens are handed, over real controllers: the settings on an in-memory store,
// the to-dos, the unlock memory of one owner at a time, and a shown window with a navigator.
struct ListsFixture
{
    explicit ListsFixture(bool chinese = true, QSize size = {900, 760})
        : scope(chinese ? AppLocalizations::chinese() : AppLocalizations::english())
        , settings(loadedController(&prefs, clock))
        , unlocks([this] { return owner; })
        , window(size)
    {
        motion::setReduced(true);
        window.navigator->setLocalizationScope(&scope);
        // Focus goes only to the active window; each fixture's window takes over from the last.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    // A list made through the catalogue, as the editor would; its id is "legacy_" + name.
    TodoCategory addList(const QString &name, const QString &icon = QStringLiteral("list_alt"),
                         const QString &color = QStringLiteral("none"), std::optional<QString> passcode = {})
    {
        SaveCategoryOptions options;
        options.backgroundColorId = color;
        if (passcode)
            options.passwordHash = hashCategoryPassword(*passcode);
        if (!settings->saveCategory(icon, name, QString(), options))
            qFatal("the catalogue refused %s", qPrintable(name));
        return settings->categories().last();
    }

    std::optional<TodoCategory> stored(const QString &id) const { return categoryById(settings->categories(), id); }

    // The content of the top route (the dialog or sheet on screen).
    QWidget *top() const { return window.navigator->currentRoute()->content(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        T *found = window.navigator->currentRoute()->findChild<T *>(name);
        if (!found)
            qFatal("nothing named %s on the top route (%s)", qPrintable(name), qPrintable(topName()));
        return found;
    }

    void click(const QString &name) const { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }

    // Types into the passcode prompt on top and confirms it.
    void enterPasscode(const QString &digits) const
    {
        auto *field = find<QLineEdit>(QStringLiteral("private-password-field"));
        field->clear();
        QTest::keyClicks(field, digits);
        click(QStringLiteral("private-password-confirm"));
    }

    void saveScreenshot(const QString &name, const LayoutCheckOptions &options = {})
    {
        test::saveScreenshot(window, QStringLiteral("lists"), name, options);
    }

    FakeClock clock;
    MemoryPreferencesStore prefs;
    LocalizationScope scope;
    std::unique_ptr<SettingsController> settings;
    TodoController todos{clock};
    QString owner = QStringLiteral("user-a");
    PrivateListUnlocks unlocks;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window;
};

} // namespace vellora::test
