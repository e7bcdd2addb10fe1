/*
 * Holds a group of settings in memory and writes changes through to storage. The setters update a
 * field, save it under its key and notify; the boolean ones hand their key and field to setBool
 * for that. applyStored fills the same fields at load, with no save or notification of its own.
 * The Worker registry is held by reference, so it must outlive this object.
 */
#include "application/state/nimbo_preferences.h"

#include "application/state/nimbo_worker_registry.h"
#include "application/state/settings_keys.h"
#include "application/state/stored_settings.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_name.h"
#include "domain/todo/todo_limits.h"

namespace vellora {

NimboPreferences::NimboPreferences(SettingsCore &core, const NimboWorkerRegistry &workers, QObject *parent)
    : SettingsPart(core, parent)
    , m_workers(workers)
{}

QString NimboPreferences::nimboDisplayName(const QString &fallback) const
{
    return NimboName::resolve(m_nimboName, fallback);
}

bool NimboPreferences::setNimboName(const QString &name)
{
    const QString trimmed = trimText(name);
    if (trimmed.size() > TodoLimits::kNimboName)
        return fail(AppErrorCode::nimboNameTooLong);
    // Cleared before the comparison below, so entering the current name again also removes the
    // error left by a name that was too long.
    setLastError(std::nullopt);
    if (trimmed == m_nimboName)
        return true;
    m_nimboName = trimmed;
    saveValue(SettingsKeys::nimboName, trimmed);
    notify();
    return true;
}

void NimboPreferences::setNimboUsagePreference(std::optional<NimboUsagePreference> preference)
{
    m_nimboUsagePreference = preference;
    // Only for this run, so the set-up question can come again; the stored answer stays.
    if (preference == NimboUsagePreference::delegate && m_workers.availableNimboWorkers().isEmpty())
        m_workerSetupPromptAnswered = false;
    // No preference is saved as an empty string under the key, not by removing the key.
    saveValue(SettingsKeys::nimboUsagePreference, preference ? enumName(*preference) : QString());
    notify();
}

void NimboPreferences::setNimboResultNotifications(bool value)
{
    setBool(value, SettingsKeys::nimboResultNotifications, m_nimboResultNotifications);
}

void NimboPreferences::setNimboMutteringsEnabled(bool value)
{
    setBool(value, SettingsKeys::nimboMutteringsEnabled, m_nimboMutteringsEnabled);
}

// One-way: nothing here sets the stored answer back to false, and only choosing delegate without
// an available Worker resets the field in memory.
void NimboPreferences::setWorkerSetupPromptAnswered()
{
    setBool(true, SettingsKeys::workerSetupPromptAnswered, m_workerSetupPromptAnswered);
}

void NimboPreferences::setNimboDispatchGuideAnswered()
{
    setBool(true, SettingsKeys::nimboDispatchGuideAnswered, m_nimboDispatchGuideAnswered);
}

void NimboPreferences::setHideNimboIntroTips()
{
    setBool(true, SettingsKeys::hideNimboIntroTips, m_hideNimboIntroTips);
}

void NimboPreferences::setHideNimboWorkerSetupHint()
{
    setBool(true, SettingsKeys::hideNimboWorkerSetupHint, m_hideNimboWorkerSetupHint);
}

void NimboPreferences::applyStored(const StoredSettings &stored)
{
    stored.readFlag(SettingsKeys::nimboResultNotifications, m_nimboResultNotifications, true);
    // When the key was not read, the field keeps its present value instead of being reset; the
    // name below follows the same rule.
    if (stored.wasRead(SettingsKeys::nimboUsagePreference))
        m_nimboUsagePreference = nimboUsagePreferenceFromRaw(stored.text(SettingsKeys::nimboUsagePreference));
    stored.readFlag(SettingsKeys::workerSetupPromptAnswered, m_workerSetupPromptAnswered, false);
    stored.readFlag(SettingsKeys::nimboDispatchGuideAnswered, m_nimboDispatchGuideAnswered, false);
    stored.readFlag(SettingsKeys::hideNimboIntroTips, m_hideNimboIntroTips, false);
    stored.readFlag(SettingsKeys::hideNimboWorkerSetupHint, m_hideNimboWorkerSetupHint, false);
    stored.readFlag(SettingsKeys::nimboMutteringsEnabled, m_nimboMutteringsEnabled, true);
    // A stored name passes through sanitize instead of the length check in setNimboName, so
    // loading it sets no error here.
    if (stored.wasRead(SettingsKeys::nimboName))
        m_nimboName = NimboName::sanitize(stored.text(SettingsKeys::nimboName).value_or(QString()));
}

} // namespace vellora
