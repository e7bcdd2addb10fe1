#pragma once

#include "core/date_time.h"
#include "core/preferences_store.h"
#include "domain/sync/account_local_workspace.h"

#include <QLatin1StringView>

#include <optional>

namespace vellora {

inline constexpr QLatin1StringView kAccountWorkspaceKeyPrefix{"account.workspace.v1."};
inline constexpr QLatin1StringView kAccountWorkspaceOwnerKey{"account.workspace.owner.v1"};

// One snapshot per data owner (an account id, or "__guest__") as compact JSON text, and the owner
// whose data is currently loaded.
class AccountLocalWorkspaceStore
{
public:
    AccountLocalWorkspaceStore(PreferencesStore &prefs, const Clock &clock);

    // "account.workspace.v1." followed by the owner id as it is.
    static QString blobKey(const QString &ownerId);

    // Absent or empty gives the empty workspace. Elements that cannot be read are skipped and
    // logged after the stored text was copied under a backup key. A snapshot that cannot be read
    // at all is copied aside and refused with FormatError, so the switch stops instead of
    // showing, and later saving, an empty workspace over the owner's data. StateError when the
    // backup cannot be written.
    QCoro::Task<AccountLocalWorkspace> load(QString ownerId);
    QCoro::Task<void> save(QString ownerId, AccountLocalWorkspace workspace);
    // Removes the guest's snapshot, nothing else.
    QCoro::Task<void> clear();

    QCoro::Task<void> saveOwner(QString ownerId);
    QCoro::Task<std::optional<QString>> readOwner();

private:
    PreferencesStore &m_prefs;
    const Clock &m_clock;
};

} // namespace vellora
