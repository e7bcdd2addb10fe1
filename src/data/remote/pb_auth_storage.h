#pragma once

#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "data/remote/secret_store.h"

#include <QCoroTask>

#include <optional>

namespace vellora {

// The stored PocketBase sessions, one per preferences key. A session text is {"token", "model"};
// the token goes to the secret store under the same key, and the preferences keep only the user
// record and a marker that the token is kept there.
class PbAuthStorage
{
public:
    // Both must outlive the storage.
    PbAuthStorage(PreferencesStore &prefs, SecretStore &secrets);

    // The session text {"token", "model"}, or none when nothing is stored, the stored value is
    // empty, or the token it points to is gone. A stored value in another form comes back as it is.
    QCoro::Task<std::optional<QString>> read(QString key);
    // Stores a non-empty text; the empty text removes the session. A token that cannot be kept in
    // the secret store removes the stored session as well (a restart then starts signed out rather
    // than with an older session) and the failure is passed on.
    QCoro::Task<void> write(QString key, QString text);

private:
    PreferencesStore &m_prefs;
    SecretStore &m_secrets;
    // Writes of one key finish in the order they were issued, secret and preference together.
    AsyncGate m_gate;
};

} // namespace vellora
