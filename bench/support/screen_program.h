#pragma once

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "l10n/localization_scope.h"
#include "support/paint_counter.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/theme_manager.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QVBoxLayout>
#include <QWidget>

namespace vellora::bench {

// What a screen benchmark runs in: the settings (loaded) and to-do controllers over memory
// preferences, Chinese texts, the application's style and fonts with reduced motion, and a window
// holding a navigator. A benchmark's program derives from it, fills the controllers, then calls
// show(). Build it once and never destroy it: its widgets must not outlive the application.
struct ScreenProgram
{
    explicit ScreenProgram(QSize windowSize)
        : scope(AppLocalizations::chinese())
        , settings(&prefs, SystemClock::instance())
    {
        QCoro::waitFor([](QFuture<void> loaded) -> QCoro::Task<void> { co_await loaded; }(settings.loaded()));
        motion::setReduced(true);
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        window.resize(windowSize);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(navigator);
        navigator->setLocalizationScope(&scope);
    }

    // Shows the window with `rootPage` as the navigator's page (an empty page when none), and
    // starts counting paints.
    void show(Page *rootPage = nullptr)
    {
        navigator->setRootPage(rootPage ? rootPage : new Page);
        window.show();
        QCoreApplication::processEvents();
        qApp->installEventFilter(&counter);
    }

    // Back to an empty page, the old one deleted.
    void close()
    {
        navigator->setRootPage(new Page);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    MemoryPreferencesStore prefs;
    LocalizationScope scope;
    SettingsController settings;
    TodoController controller{SystemClock::instance()};
    QWidget window;
    Navigator *navigator = new Navigator(&window);
    PaintCounter counter;
};

} // namespace vellora::bench
