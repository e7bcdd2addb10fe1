#pragma once

#include "application/state/settings_part.h"
#include "domain/nimbo/nimbo_usage_preference.h"

#include <QString>

#include <optional>

namespace vellora {

class NimboWorkerRegistry;
class StoredSettings;

// Nimbo's own preferences: its name, how the user means to use it, its notifications and idle
// remarks, and which of its hints and guides were answered. A part of SettingsController, which
// loads it.
class NimboPreferences : public SettingsPart
{
    Q_OBJECT

public:
    // The Worker registry tells whether a Worker is available when the usage is chosen.
    NimboPreferences(SettingsCore &core, const NimboWorkerRegistry &workers, QObject *parent = nullptr);

    const QString &nimboName() const { return m_nimboName; }
    // The trimmed custom name when not empty, else `fallback`.
    QString nimboDisplayName(const QString &fallback) const;
    std::optional<NimboUsagePreference> nimboUsagePreference() const { return m_nimboUsagePreference; }
    bool nimboResultNotifications() const { return m_nimboResultNotifications; }
    bool nimboMutteringsEnabled() const { return m_nimboMutteringsEnabled; }
    bool workerSetupPromptAnswered() const { return m_workerSetupPromptAnswered; }
    bool nimboDispatchGuideAnswered() const { return m_nimboDispatchGuideAnswered; }
    bool hideNimboIntroTips() const { return m_hideNimboIntroTips; }
    bool hideNimboWorkerSetupHint() const { return m_hideNimboWorkerSetupHint; }

    // False with "nimboNameTooLong" in lastError for more than 12 UTF-16 units after trimming; the
    // same name answers true without a notification. An empty name means the default name.
    bool setNimboName(const QString &name);
    // Each of these notifies always (also when the value did not change).
    void setNimboUsagePreference(std::optional<NimboUsagePreference> preference);
    void setNimboResultNotifications(bool value);
    void setNimboMutteringsEnabled(bool value);
    void setWorkerSetupPromptAnswered();
    void setNimboDispatchGuideAnswered();
    void setHideNimboIntroTips();
    void setHideNimboWorkerSetupHint();

private:
    friend class SettingsController;

    void applyStored(const StoredSettings &stored);

    const NimboWorkerRegistry &m_workers;
    QString m_nimboName;
    std::optional<NimboUsagePreference> m_nimboUsagePreference;
    bool m_nimboResultNotifications = true;
    bool m_nimboMutteringsEnabled = true;
    bool m_workerSetupPromptAnswered = false;
    bool m_nimboDispatchGuideAnswered = false;
    bool m_hideNimboIntroTips = false;
    bool m_hideNimboWorkerSetupHint = false;
};

} // namespace vellora
