#pragma once

#include "core/date_time.h"
#include "data/remote/cloudbase_client.h"
#include "data/remote/pb_auth_storage.h"
#include "data/remote/pocketbase_client.h"
#include "data/remote/sync_backend_config.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>

namespace vellora {

// The backend clients of one application: one PocketBase client per base address and one CloudBase
// client per environment, made on first use and kept while this object lives, so every caller for
// one address shares its session. The root owns one and hands it to whatever talks to a backend;
// tests make their own.
class BackendClients
{
public:
    // `storage` keeps the PocketBase sessions; `clock` is the CloudBase clients' "now" and must
    // outlive them.
    BackendClients(std::shared_ptr<PbAuthStorage> storage, const Clock &clock);
    BackendClients(const BackendClients &) = delete;
    BackendClients &operator=(const BackendClients &) = delete;

    // The client of the configuration's base address (one trailing "/" removed), its session read
    // from and written to the storage under PocketBaseClient::authStorageKeyForUrl(address). Every
    // caller for one address gets the same future, also while the client is still being made;
    // making it never fails (an unreadable stored session means signed out).
    QFuture<std::shared_ptr<PocketBaseClient>> pocketBase(const SyncBackendConfig &config);
    // The client of the environment (by CloudBaseEnvironment::key).
    QFuture<std::shared_ptr<CloudBaseClient>> cloudBase(const CloudBaseEnvironment &environment);
    // Where the PocketBase sessions are kept (which region holds one is read from it at load).
    const std::shared_ptr<PbAuthStorage> &storage() const { return m_storage; }

    // Cuts every client off, those made from now on too: the calls under way are aborted and
    // later ones fail at once (the program is quitting and will not wait for a server).
    void cutOff();
    bool isCutOff() const { return *m_cutOff; }

private:
    std::shared_ptr<PbAuthStorage> m_storage;
    const Clock &m_clock;
    // Shared with the clients still being made.
    std::shared_ptr<bool> m_cutOff = std::make_shared<bool>(false);
    QHash<QString, QFuture<std::shared_ptr<PocketBaseClient>>> m_pocketBase;
    QHash<QString, QFuture<std::shared_ptr<CloudBaseClient>>> m_cloudBase;
};

} // namespace vellora
