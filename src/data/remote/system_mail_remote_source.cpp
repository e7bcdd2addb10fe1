/*
 * Fetches system mails through the shared PocketBase client and turns the JSON answer into mail
 * messages. An answer of 404 or 501 sets a flag that makes later pulls return before a client is
 * asked for.
 */
#include "data/remote/system_mail_remote_source.h"

#include "data/remote/backend_clients.h"

#include <QCoroFuture>

namespace vellora {

PocketBaseSystemMailSource::PocketBaseSystemMailSource(BackendClients &clients, SyncBackendConfig config)
    : m_clients(clients)
    , m_config(std::move(config))
{}

QList<MailMessage> PocketBaseSystemMailSource::parseSystemMails(const Json &answer)
{
    QList<MailMessage> mails;
    if (!answer.is_object())
        return mails;
    const Json *list = nullptr;
    for (const char *key : {"items", "mails"}) {
        const auto it = answer.find(key);
        // A key whose value is no array is passed over, so {"items": null, "mails": [...]} uses
        // "mails"; an empty "items" array still wins.
        if (it != answer.end() && it->is_array()) {
            list = &*it;
            break;
        }
    }
    if (!list)
        return mails;
    for (const Json &element : *list) {
        if (std::optional<MailMessage> mail = MailMessage::fromJson(element))
            mails.append(std::move(*mail));
    }
    return mails;
}

QCoro::Task<SystemMailPull> PocketBaseSystemMailSource::pull()
{
    if (m_unsupported)
        co_return SystemMailPull::unsupported();
    QFuture<std::shared_ptr<PocketBaseClient>> making = m_clients.pocketBase(m_config);
    const std::shared_ptr<PocketBaseClient> client = co_await making;
    try {
        QCoro::Task<Json> sending = client->send(kPath.toString(), PocketBaseRequest{});
        const Json answer = co_await std::move(sending);
        co_return SystemMailPull{parseSystemMails(answer), true};
    } catch (const PocketBaseClientError &error) {
        // Other statuses, such as 500, go to the caller and leave the flag unset, so the next pull
        // asks the server again.
        if (error.status() != 404 && error.status() != 501)
            throw;
    }
    m_unsupported = true;
    co_return SystemMailPull::unsupported();
}

} // namespace vellora
