#pragma once

#include "application/state/settings_controller.h"
#include "application/state/settings_keys.h"
#include "data/preferences/memory_preferences_store.h"
#include "l10n/localization_scope.h"
#include "state/settings_test_support.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/navigator_window.h"
#include "support/screenshot_looks.h"
#include "ui/motion.h"
#include "ui/route.h"
#include "ui/snack_bar.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <memory>

namespace vellora::test {

// What the Nimbo screens are handed, over a real settings controller on an in-memory store: a
// fixed clock, the language, the theme and a shown window with a navigator. Worker statuses come
// in as the root feeds them: a look at a local mailbox, or presence records from a sync.
struct NimboFixture
{
    explicit NimboFixture(bool chinese = true, const QHash<QString, PrefValue> &stored = {}, QSize size = {480, 820})
        : prefs(stored)
        , scope(chinese ? AppLocalizations::chinese() : AppLocalizations::english())
        , settings(loadedController(&prefs, clock))
        , window(size)
    {
        motion::setReduced(true);
        window.navigator->setLocalizationScope(&scope);
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window did not become active");
    }

    // A Worker stored through the registry, as the Worker dialog stores one.
    NimboWorker addWorker(const QString &name, std::optional<QString> folder = std::nullopt, bool enabled = true,
                          NimboAgentProvider provider = NimboAgentProvider::codex)
    {
        if (!settings->upsertNimboWorker(
                {.name = name, .agentProvider = provider, .workspacePath = folder, .enabled = enabled}))
            qFatal("the registry refused %s", qPrintable(name));
        return settings->nimboWorkers().last();
    }

    // A fresh heartbeat in the Worker's mailbox on this computer.
    void heartbeat(const NimboWorker &worker, QStringList inbox = {})
    {
        settings->updateNimboWorkerSnapshot(worker.id, {.heartbeatAt = clock.now(), .inboxTaskIds = std::move(inbox)});
    }

    // Presence published by another device for the Worker, in place of what it published before.
    void presence(const NimboWorker &worker, NimboWorkerPresence state)
    {
        records.removeIf([&worker](const NimboWorkerPresenceRecord &old) { return old.workerId == worker.id; });
        NimboWorkerPresenceRecord record;
        record.deviceId = QStringLiteral("device_other");
        record.heartbeatAt = clock.now();
        record.presence = state;
        record.workerId = worker.id;
        records.append(record);
        settings->updateNimboWorkerPresenceRecords(records, clock.now());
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

    // A click on the dimmed area beside the dialog or sheet on top.
    void clickOutside() const
    {
        auto *barrier = window.navigator->currentRoute()->findChild<QAbstractButton *>(QStringLiteral("route-barrier"));
        if (!barrier)
            qFatal("the top route (%s) has no barrier", qPrintable(topName()));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(6, 6));
    }

    void saveScreenshot(const QString &name, const LayoutCheckOptions &options = {})
    {
        test::saveScreenshot(window, QStringLiteral("nimbo"), name, options);
    }

    FakeClock clock;
    MemoryPreferencesStore prefs;
    LocalizationScope scope;
    std::unique_ptr<SettingsController> settings;
    QList<NimboWorkerPresenceRecord> records;
    ThemeManager theme{AppPalette::forId(AppColorSchemeId::douban)};
    NavigatorWindow window;
};

// The rows of a screenshot test: light and night, Chinese and English ("light-zh", ...).
inline void addScreenshotRows()
{
    QTest::addColumn<AppColorSchemeId>("scheme");
    QTest::addColumn<bool>("chinese");
    for (const auto &[scheme, schemeName] :
         {std::pair{AppColorSchemeId::douban, "light"}, std::pair{AppColorSchemeId::night, "night"}}) {
        for (const bool chinese : {true, false}) {
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(schemeName),
                                                             chinese ? QStringLiteral("zh") : QStringLiteral("en"));
            QTest::newRow(qPrintable(name)) << scheme << chinese;
        }
    }
}

} // namespace vellora::test
