#pragma once

#include "core/date_time.h"
#include "domain/sync/sync_operation.h"
#include "domain/sync/sync_record.h"

#include <QCoroTask>

#include <QList>

#include <optional>

namespace vellora {

// One page of a pull.
struct SyncPullResult
{
    // In server order.
    QList<SyncRecord> records{};
    // Where the next page starts (UTC).
    DateTime cursor{};
    // More records remain after this page.
    bool hasMore = false;
};

// The backend side of sync.
class SyncGateway
{
public:
    virtual ~SyncGateway() = default;

    // Applies the operations (at most 100) in order to the server records owned by `userId`.
    // Fails with an error whose text the sync error mapper can classify.
    virtual QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) = 0;
    // One page of the user's records changed at or after `since` (none: from the beginning).
    virtual QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) = 0;
};

} // namespace vellora
