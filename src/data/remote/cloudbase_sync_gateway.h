#pragma once

#include "data/remote/cloudbase_client.h"
#include "data/sync/sync_gateway.h"

namespace vellora {

// Sync over the CloudBase cloud function "sync_records" (actions "push" and "pull"); the
// function applies the operations and pages the records on the server side.
class CloudBaseSyncGateway final : public SyncGateway
{
public:
    explicit CloudBaseSyncGateway(QFuture<std::shared_ptr<CloudBaseClient>> client);

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override;
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override;

    // Fails with a StateError "code: message" for a failed answer, or for a successful one whose
    // data carries a text "code".
    static void ensureSuccess(const CloudBaseFunctionResponse &response);

private:
    QFuture<std::shared_ptr<CloudBaseClient>> m_client;
};

} // namespace vellora
