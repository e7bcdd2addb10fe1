#pragma once

#include "application/state/settings_enums.h"
#include "application/state/settings_part.h"

#include <QString>

#include <optional>

namespace vellora {

class StoredSettings;

// The plain preferences: the language, reminders and sounds, the sync interval, the cold
// archive switch, the home page layout, the recently-updated window and the to-do card choices.
// A part of SettingsController, which loads it.
class AppPreferences : public SettingsPart
{
    Q_OBJECT

public:
    explicit AppPreferences(SettingsCore &core, QObject *parent = nullptr);

    AppLanguage language() const { return m_language; }
    // The user picked the language (else it follows the account region).
    bool languageChosen() const { return m_languageChosen; }
    bool ambientSound() const { return m_ambientSound; }
    bool showsCompanionOverlay() const { return m_showsCompanionOverlay; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool autoMinimizeOnFocusStart() const { return m_autoMinimizeOnFocusStart; }
    qint64 syncIntervalMinutes() const { return m_syncIntervalMinutes; }
    bool autoColdArchiveEnabled() const { return m_autoColdArchiveEnabled; }
    int recentlyUpdatedWindowMinutes() const { return m_recentlyUpdatedWindowMinutes; }
    HomeListsLayoutMode homeListsLayoutMode() const { return m_homeListsLayoutMode; }
    HomeListsGridSize homeListsGridSize() const { return m_homeListsGridSize; }
    const std::optional<QString> &splitSelectedListId() const { return m_splitSelectedListId; }
    bool skipTodoDeleteConfirm() const { return m_skipTodoDeleteConfirm; }
    bool expandTodoSubtasks() const { return m_expandTodoSubtasks; }

    // Each notifies always (also when the value did not change) ...
    void setLanguage(AppLanguage language);
    void setAmbientSound(bool value);
    void setShowsCompanionOverlay(bool value);
    void setNotificationsEnabled(bool value);
    void setAutoMinimizeOnFocusStart(bool value);
    void setSyncIntervalMinutes(qint64 minutes);
    void setAutoColdArchiveEnabled(bool value);
    void setExpandTodoSubtasks(bool value);
    void setSkipTodoDeleteConfirm();
    // ... each of these only on change.
    void setRecentlyUpdatedWindowMinutes(qint64 minutes);
    void setHomeListsLayoutMode(HomeListsLayoutMode mode);
    void setHomeListsGridSize(HomeListsGridSize size);
    void setSplitSelectedListId(const QString &id);

Q_SIGNALS:
    // The language took a new value.
    void languageChanged(AppLanguage language);

private:
    friend class SettingsController;
    friend class AccountSession;

    // Load steps; the language comes last, as the region decides it when none is stored.
    void applyStored(const StoredSettings &stored);
    void applyLoadedLanguage(const std::optional<QString> &text, AccountRegion region);
    // The language follows a new account region unless the user chose one; nothing is written
    // and nobody is notified (the region switch does that). True when the language changed.
    bool followAccountRegion(AccountRegion region);

    bool m_languageChosen = false;
    AppLanguage m_language = AppLanguage::simplifiedChinese;
    bool m_ambientSound = false;
    bool m_showsCompanionOverlay = true;
    bool m_notificationsEnabled = false;
    bool m_skipTodoDeleteConfirm = false;
    bool m_expandTodoSubtasks = false;
    bool m_autoMinimizeOnFocusStart = false;
    qint64 m_syncIntervalMinutes = 5;
    bool m_autoColdArchiveEnabled = true;
    int m_recentlyUpdatedWindowMinutes = kDefaultRecentlyUpdatedWindowMinutes;
    HomeListsLayoutMode m_homeListsLayoutMode = HomeListsLayoutMode::list;
    HomeListsGridSize m_homeListsGridSize = HomeListsGridSize::medium;
    std::optional<QString> m_splitSelectedListId;
};

} // namespace vellora
