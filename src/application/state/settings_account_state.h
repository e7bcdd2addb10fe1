#pragma once

#include "core/account_region.h"

#include <QString>

#include <optional>

namespace vellora {

// The account and session members SettingsController carries: who is signed in, which region's
// backend the app talks to, and the sync flags the root drives. The account code adds its
// members here.
struct SettingsAccountState
{
    AccountRegion accountRegion = AccountRegion::international;
    // None while signed out.
    std::optional<QString> syncUserId{};
    // The first sync after a sign-in is running.
    bool initialSyncing = false;
    // A manual sync started from the settings is running.
    bool fullSyncing = false;
    // The sign-in check after the load has finished or was not needed.
    bool syncStatusReady = false;
};

} // namespace vellora
