// The account and session members of SettingsController. The sign-in operations, the region
// choice and the backend check arrive with the account code; until then the hooks the settings
// load calls keep the initial region and report the sign-in status as checked.
#include "application/state/settings_controller.h"

#include "core/app_constants.h"

#include "vellora/build_settings.h"

namespace vellora {

bool SettingsController::syncConfigured() const
{
    const char *baseUrl =
        m_account.accountRegion == AccountRegion::china ? build::backendUrlChina : build::backendUrlInternational;
    return baseUrl[0] != '\0';
}

void SettingsController::setFullSyncing(bool value)
{
    if (m_account.fullSyncing == value)
        return;
    m_account.fullSyncing = value;
    _notify();
}

QCoro::Task<AccountRegion> SettingsController::_resolveAccountRegion(PreferencesStore *prefs)
{
    Q_UNUSED(prefs);
    co_return m_account.accountRegion;
}

void SettingsController::_dropPasswordAuthService()
{}

void SettingsController::_refreshWeChatAvailability()
{
    if (WeChatAuthConfig::isWebConfigured())
        _notify();
}

QCoro::Task<void> SettingsController::refreshSyncStatus()
{
    m_account.syncStatusReady = true;
    _notify();
    co_return;
}

} // namespace vellora
