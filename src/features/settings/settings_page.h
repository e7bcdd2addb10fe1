#pragma once

#include "features/settings/local_data_section.h"
#include "features/settings/notification_settings_page.h"
#include "features/settings/settings_page_parts.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>

class QComboBox;
class QLabel;

namespace vellora {

class ColdArchiveController;
class LocalizationScope;
class AppPreferences;
class ListCatalogue;
class NimboPreferences;
class SettingsSectionCard;
class SettingsTile;
class TodoController;

// What the settings hub is opened with: the three controllers it shows, the language in force
// (null: the navigator's), the permission question the notification page asks before turning a
// switch on (empty: none), and the root's four local-data operations.
struct SettingsPageArgs
{
    AppPreferences *preferences = nullptr;
    // The notification page's Nimbo switch, and Nimbo's name.
    NimboPreferences *nimbo = nullptr;
    // The lists the archive sheet shows.
    const ListCatalogue *catalogue = nullptr;
    TodoController *todos = nullptr;
    ColdArchiveController *coldArchive = nullptr;
    const LocalizationScope *localization = nullptr;
    EnsureNotificationPermission ensureNotificationPermission{};
    LocalDataOperations localData{};
};

// The app's settings hub ("settings-page"): the interface language, the entry to the notification
// settings, automatic archiving and the local data card. It keeps nothing of its own: a
// notification of any of its three controllers, or a change of language, updates the shown widgets
// in place (focus stays where it is).
class SettingsPage final : public Page
{
    Q_OBJECT

public:
    explicit SettingsPage(SettingsPageArgs args, QWidget *parent = nullptr);

    const SettingsPageArgs &args() const { return m_args; }
    LocalDataSection *localData() const { return m_localData; }

    // Pushes the notification settings page; completes when it closes.
    QCoro::Task<void> openNotificationSettings();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool chinese() const;
    void refresh();

    const SettingsPageArgs m_args;
    QPointer<AppPreferences> m_settings;
    SettingsPageFrame m_frame;
    SettingsSectionCard *m_languageCard;
    QComboBox *m_language;
    QLabel *m_languageHint;
    SettingsTile *m_notifications;
    SettingsSectionCard *m_todosCard;
    SettingsTile *m_autoArchive;
    SettingsSectionCard *m_localDataCard;
    LocalDataSection *m_localData;
};

} // namespace vellora
