/*
 * Keeps the app preferences in memory, saves changes under their settings keys and notifies
 * listeners. Setters update the field before saving and notify last, so listeners read the new
 * value. Loading goes the other way: applyStored and applyLoadedLanguage fill the fields without
 * saving or notifying. The language has a second piece of state, m_languageChosen, which decides
 * whether a change of account region may still move it.
 */
#include "application/state/app_preferences.h"

#include "application/state/settings_keys.h"
#include "application/state/stored_settings.h"

namespace vellora {

AppPreferences::AppPreferences(SettingsCore &core, QObject *parent)
    : SettingsPart(core, parent)
{}

void AppPreferences::setLanguage(AppLanguage language)
{
    // Picking the language already in use still counts as a choice: from then on
    // followAccountRegion leaves it alone.
    m_languageChosen = true;
    const bool differs = m_language != language;
    m_language = language;
    // Saved even when nothing differs, because a stored code is what makes applyLoadedLanguage
    // treat the language as chosen after a restart.
    saveValue(SettingsKeys::language, appLanguageCode(language));
    if (differs && !isDisposed())
        Q_EMIT languageChanged(language);
    notify();
}

void AppPreferences::setAmbientSound(bool value)
{
    setBool(value, SettingsKeys::ambientSound, m_ambientSound);
}

void AppPreferences::setShowsCompanionOverlay(bool value)
{
    setBool(value, SettingsKeys::companionOverlay, m_showsCompanionOverlay);
}

void AppPreferences::setNotificationsEnabled(bool value)
{
    setBool(value, SettingsKeys::notifications, m_notificationsEnabled);
}

void AppPreferences::setAutoMinimizeOnFocusStart(bool value)
{
    setBool(value, SettingsKeys::autoMinimize, m_autoMinimizeOnFocusStart);
}

void AppPreferences::setExpandTodoSubtasks(bool value)
{
    setBool(value, SettingsKeys::expandTodoSubtasks, m_expandTodoSubtasks);
}

void AppPreferences::setSkipTodoDeleteConfirm()
{
    // Works in one direction only: it takes no argument, and no setter here turns the confirmation
    // back on.
    setBool(true, SettingsKeys::skipTodoDeleteConfirm, m_skipTodoDeleteConfirm);
}

void AppPreferences::setSyncIntervalMinutes(qint64 minutes)
{
    // Taken as given and announced even when equal to the current value, unlike the setters below
    // that return early.
    m_syncIntervalMinutes = minutes;
    saveValue(SettingsKeys::syncIntervalMinutes, minutes);
    notify();
}

void AppPreferences::setAutoColdArchiveEnabled(bool value)
{
    setBool(value, SettingsKeys::autoColdArchiveEnabled, m_autoColdArchiveEnabled);
}

void AppPreferences::setRecentlyUpdatedWindowMinutes(qint64 minutes)
{
    // Normalized before the comparison, so a request that normalizes to the current window neither
    // saves nor notifies.
    const int normalized = normalizeRecentlyUpdatedWindowMinutes(minutes);
    if (normalized == m_recentlyUpdatedWindowMinutes)
        return;
    m_recentlyUpdatedWindowMinutes = normalized;
    saveValue(SettingsKeys::recentlyUpdatedWindowMinutes, qint64(normalized));
    notify();
}

void AppPreferences::setHomeListsLayoutMode(HomeListsLayoutMode mode)
{
    if (mode == m_homeListsLayoutMode)
        return;
    m_homeListsLayoutMode = mode;
    // Saved as text, which homeListsLayoutModeFromStorage has to understand on the next load.
    saveValue(SettingsKeys::homeListsLayoutMode, enumName(mode));
    notify();
}

void AppPreferences::setHomeListsGridSize(HomeListsGridSize size)
{
    if (size == m_homeListsGridSize)
        return;
    m_homeListsGridSize = size;
    saveValue(SettingsKeys::homeListsGridSize, enumName(size));
    notify();
}

void AppPreferences::setSplitSelectedListId(const QString &id)
{
    if (m_splitSelectedListId == id)
        return;
    m_splitSelectedListId = id;
    saveValue(SettingsKeys::splitSelectedListId, id);
    notify();
}

void AppPreferences::applyStored(const StoredSettings &stored)
{
    stored.readFlag(SettingsKeys::ambientSound, m_ambientSound, false);
    stored.readFlag(SettingsKeys::companionOverlay, m_showsCompanionOverlay, true);
    stored.readFlag(SettingsKeys::notifications, m_notificationsEnabled, false);
    stored.readFlag(SettingsKeys::skipTodoDeleteConfirm, m_skipTodoDeleteConfirm, false);
    stored.readFlag(SettingsKeys::expandTodoSubtasks, m_expandTodoSubtasks, false);
    stored.readFlag(SettingsKeys::autoMinimize, m_autoMinimizeOnFocusStart, false);
    // A key that was not read leaves the field alone, and so does one that was read but holds no
    // integer: with 15 in the field, an empty result keeps 15.
    if (stored.wasRead(SettingsKeys::syncIntervalMinutes))
        m_syncIntervalMinutes = stored.integer(SettingsKeys::syncIntervalMinutes).value_or(m_syncIntervalMinutes);
    stored.readFlag(SettingsKeys::autoColdArchiveEnabled, m_autoColdArchiveEnabled, m_autoColdArchiveEnabled);
    if (stored.wasRead(SettingsKeys::recentlyUpdatedWindowMinutes))
        m_recentlyUpdatedWindowMinutes =
            normalizeRecentlyUpdatedWindowMinutes(stored.integer(SettingsKeys::recentlyUpdatedWindowMinutes));
    if (stored.wasRead(SettingsKeys::homeListsLayoutMode))
        m_homeListsLayoutMode = homeListsLayoutModeFromStorage(stored.text(SettingsKeys::homeListsLayoutMode));
    if (stored.wasRead(SettingsKeys::homeListsGridSize))
        m_homeListsGridSize = homeListsGridSizeFromStorage(stored.text(SettingsKeys::homeListsGridSize));
    // As stored, without trimming.
    if (stored.wasRead(SettingsKeys::splitSelectedListId))
        m_splitSelectedListId = stored.text(SettingsKeys::splitSelectedListId);
}

void AppPreferences::applyLoadedLanguage(const std::optional<QString> &text, AccountRegion region)
{
    const AppLanguage regionLanguage = appLanguageFromAccountRegion(region);
    const AppLanguage previous = m_language;
    // An empty text counts as no choice, just like a missing one.
    if (text && !text->isEmpty()) {
        m_languageChosen = true;
        // A code that is not recognized falls back to the region's language, yet the language
        // still counts as chosen and will not follow a later region switch.
        m_language = appLanguageFromCode(*text).value_or(regionLanguage);
    } else {
        m_languageChosen = false;
        m_language = regionLanguage;
    }
    if (m_language != previous && !isDisposed())
        Q_EMIT languageChanged(m_language);
}

bool AppPreferences::followAccountRegion(AccountRegion region)
{
    if (m_languageChosen)
        return false;
    const AppLanguage language = appLanguageFromAccountRegion(region);
    // False covers both a language the user chose and one that already fits; true means the field
    // has changed.
    if (language == m_language)
        return false;
    // Deliberately not saved here: a stored code would read as the user's choice on the next load.
    // Notifying is left to the caller.
    m_language = language;
    if (!isDisposed())
        Q_EMIT languageChanged(language);
    return true;
}

} // namespace vellora
