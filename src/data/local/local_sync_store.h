#pragma once

#include "core/date_time.h"
#include "domain/sync/sync_operation.h"
#include "domain/sync/sync_record.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace vellora {

// Everything the sync store holds, replaced as one piece when the signed-in owner changes.
struct SyncSnapshot
{
    QList<SyncRecord> records{};
    QList<SyncOperation> outbox{};
    // None removes the stored cursor: the next pull starts from the beginning.
    std::optional<DateTime> cursor{};
};

// This device's side of sync: the last known version of every record, the outbox of changes not
// yet pushed, and the pull cursor. Calls may overlap; each runs after the ones issued before it.
class LocalSyncStore
{
public:
    virtual ~LocalSyncStore() = default;

    // In stored order.
    virtual QCoro::Task<QList<SyncRecord>> readRecords() = 0;
    // The first stored record with the key (SyncRecord::key), if any.
    virtual QCoro::Task<std::optional<SyncRecord>> findRecord(QString key);
    // Replaces the stored record with the same key in place, or appends it.
    virtual QCoro::Task<void> saveRecord(SyncRecord record) = 0;
    // saveRecord for each record in order, in one write (a pulled page of hundreds of records
    // would otherwise rewrite the whole list once per record).
    virtual QCoro::Task<void> saveRecords(QList<SyncRecord> records) = 0;

    // A queued change: saves `operation.record` as saveRecord does and appends the operation to
    // the outbox in place of any queued operation of the same record. The store takes both in the
    // order the calls were made, before any call made after it.
    virtual QCoro::Task<void> saveChange(SyncOperation operation);

    // Oldest first.
    virtual QCoro::Task<QList<SyncOperation>> readOutbox() = 0;
    virtual QCoro::Task<void> saveOutbox(QList<SyncOperation> operations) = 0;

    virtual QCoro::Task<std::optional<DateTime>> readCursor() = 0;
    virtual QCoro::Task<void> saveCursor(DateTime cursor) = 0;

    // The stored record of each of the keys that has one (as findRecord finds it), in one call: a
    // pulled page is merged without reading every record.
    virtual QCoro::Task<QHash<QString, SyncRecord>> findRecords(QList<QString> keys);
    // The oldest `limit` operations of the outbox.
    virtual QCoro::Task<QList<SyncOperation>> readOutboxHead(qsizetype limit);
    // As readOutboxHead, passing over the operations with these ids and those of these record keys.
    virtual QCoro::Task<QList<SyncOperation>> readOutboxPassing(qsizetype limit, QSet<QString> ids, QSet<QString> keys);
    // Removes the queued operations with these ids; operations queued meanwhile under other ids stay.
    virtual QCoro::Task<void> removeOperations(QSet<QString> ids);

    // Records, outbox and cursor in one atomic write: an interrupted switch never pairs one
    // owner's records with another owner's outbox.
    virtual QCoro::Task<void> replaceSnapshot(SyncSnapshot snapshot) = 0;
};

} // namespace vellora
