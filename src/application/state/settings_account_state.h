#pragma once

#include "core/account_region.h"
#include "data/account/sync_user_profile.h"

#include <QString>

#include <optional>

namespace vellora {

// The account and session members SettingsController carries: who is signed in, which region's
// backend the app talks to, the account's providers, which account operation is running, and the
// sync flags the root drives. The signed-in user's values live in memory only: after a restart
// they come back from the stored backend session through the sign-in check at load.
struct SettingsAccountState
{
    AccountRegion accountRegion = AccountRegion::international;
    // None while signed out.
    std::optional<QString> syncUserId{};
    // The user's own sign-in address (none for an Apple relay address).
    std::optional<QString> syncUserEmail{};
    // The nickname.
    std::optional<QString> syncUserName{};
    // All false while signed out.
    SyncAuthProviders providers{};
    // A sign-in, registration, code, reset, binding or unlinking operation is running.
    bool syncAuthenticating = false;
    // A nickname change is running.
    bool updatingSyncUserName = false;
    // An account deletion is running.
    bool deletingAccount = false;
    // The first sync after a sign-in is running.
    bool initialSyncing = false;
    // A manual sync started from the settings is running.
    bool fullSyncing = false;
    // The last sync run's error (an AppErrorCode name or a message), and the title of the record
    // the server refused in it.
    std::optional<QString> lastSyncError{};
    std::optional<QString> lastRejectedRecordTitle{};
    // The sign-in check after the load has finished or was not needed. Never cleared.
    bool syncStatusReady = false;
};

} // namespace vellora
