#pragma once

#include "core/json.h"
#include "data/remote/sync_backend_config.h"
#include "domain/mail/mail_message.h"

#include <QCoroTask>

#include <QList>

namespace vellora {

class BackendClients;

// One pull of the server's system mails.
struct SystemMailPull
{
    QList<MailMessage> mails{};
    // False: the server has no system mails; the list is empty.
    bool supported = true;

    static SystemMailPull unsupported() { return {{}, false}; }
};

// Where system mails come from.
class SystemMailRemoteSource
{
public:
    virtual ~SystemMailRemoteSource() = default;
    // Throws what the transport throws for a failure other than "not supported".
    virtual QCoro::Task<SystemMailPull> pull() = 0;
};

// GET "/api/system-mails" on a PocketBase backend, in the signed-in session of the shared client
// for the address. A 404 or 501 answer turns the source off for good (a new source asks again).
class PocketBaseSystemMailSource final : public SystemMailRemoteSource
{
public:
    static constexpr QStringView kPath = u"/api/system-mails";

    // `clients` must outlive the source.
    PocketBaseSystemMailSource(BackendClients &clients, SyncBackendConfig config);

    bool isUnsupported() const { return m_unsupported; }
    QCoro::Task<SystemMailPull> pull() override;

    // The readable mails of an answer: its "items" list, else its "mails" list, else none.
    static QList<MailMessage> parseSystemMails(const Json &answer);

private:
    BackendClients &m_clients;
    SyncBackendConfig m_config;
    bool m_unsupported = false;
};

} // namespace vellora
