#pragma once

#include "features/settings/settings_page_parts.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>

#include <functional>

namespace vellora {

class LocalizationScope;
class AppPreferences;
class NimboPreferences;
class SettingsSectionCard;
class SettingsTile;

// Asks whether notifications may be shown (the root's reminder service): its answer is not used.
using EnsureNotificationPermission = std::function<QCoro::Task<bool>()>;

// "Notifications & Reminders" ("notification-settings-page"): the to-do reminder and Nimbo result
// switches and the ambient-sound switch. Turning a notification switch on first asks for permission
// (when there is a way to ask) and then stores on whatever the answer; off stores at once. The
// switches always show the stored values: while the question runs the old one.
class NotificationSettingsPage final : public Page
{
    Q_OBJECT

public:
    // `localization` may be null (the navigator's language then); `ensurePermission` may be empty
    // (nothing is asked).
    NotificationSettingsPage(AppPreferences &preferences, NimboPreferences &nimbo,
                             const LocalizationScope *localization, EnsureNotificationPermission ensurePermission,
                             QWidget *parent = nullptr);

    QCoro::Task<void> setNotificationsEnabled(bool value);
    QCoro::Task<void> setNimboResultNotifications(bool value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Toggle { reminders, nimboResults };

    bool chinese() const;
    void refresh();
    bool &askingFlag(Toggle which) { return which == Toggle::reminders ? m_askingReminders : m_askingNimboResults; }
    QCoro::Task<void> store(Toggle which, bool value);
    // A click on a notification switch: the tile goes back to the stored value until it is stored.
    void onNotificationSwitchClicked(Toggle which, bool value);

    QPointer<AppPreferences> m_settings;
    QPointer<NimboPreferences> m_nimbo;
    QPointer<const LocalizationScope> m_localization;
    const EnsureNotificationPermission m_ensurePermission;
    SettingsPageFrame m_frame;
    SettingsSectionCard *m_remindersCard;
    SettingsTile *m_reminders;
    SettingsTile *m_nimboResults;
    SettingsSectionCard *m_soundCard;
    SettingsTile *m_ambientSound;
    // A permission question under way for the switch: further clicks wait for it.
    bool m_askingReminders = false;
    bool m_askingNimboResults = false;
};

} // namespace vellora
