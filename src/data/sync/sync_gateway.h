#pragma once

#include "core/date_time.h"
#include "domain/sync/sync_operation.h"
#include "domain/sync/sync_record.h"

#include <QCoroTask>

#include <QList>

#include <functional>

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

// Takes the records of a pull, a page at a time in server order.
using SyncPageTaker = std::function<QCoro::Task<void>(QList<SyncRecord>)>;

// The backend side of sync.
class SyncGateway
{
public:
    virtual ~SyncGateway() = default;

    // Applies the operations (at most 100) in order to the server records owned by `userId`.
    // Fails with an error whose text the sync error mapper can classify.
    virtual QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) = 0;
    // Applies all of the operations (at most 100) at once, all or none: true when every one is
    // done; false when the backend refused any of them or cannot take them at once, and then none
    // was applied. The caller then pushes them one by one. Backends without such a call say false.
    virtual QCoro::Task<bool> pushAtOnce(QList<SyncOperation> operations, QString userId)
    {
        Q_UNUSED(operations);
        Q_UNUSED(userId);
        co_return false;
    }
    // One page of the user's records changed at or after `since` (none: from the beginning).
    virtual QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) = 0;
    // Hands every record changed at or after `since` to `take`, each once, a page at a time in
    // server order, and answers the cursor the next pull starts at. One `take` runs at a time;
    // the pages after it are asked for meanwhile. A failed page or `take` fails the call once
    // every call it started has ended. By default pull() page after page.
    virtual QCoro::Task<DateTime> pullAll(std::optional<DateTime> since, QString userId, SyncPageTaker take);
};

} // namespace vellora
