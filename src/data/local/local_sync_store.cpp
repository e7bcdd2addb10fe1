#include "data/local/local_sync_store.h"

namespace vellora {

QCoro::Task<std::optional<SyncRecord>> LocalSyncStore::findRecord(QString key)
{
    QCoro::Task<QList<SyncRecord>> reading = readRecords();
    const QList<SyncRecord> records = co_await std::move(reading);
    for (const SyncRecord &record : records) {
        if (record.key() == key)
            co_return record;
    }
    co_return std::nullopt;
}

QCoro::Task<void> LocalSyncStore::saveChange(SyncOperation operation)
{
    QCoro::Task<void> saving = saveRecord(operation.record);
    co_await std::move(saving);
    QCoro::Task<QList<SyncOperation>> reading = readOutbox();
    QList<SyncOperation> outbox = co_await std::move(reading);
    const QString key = operation.record.key();
    outbox.removeIf([&key](const SyncOperation &queued) { return queued.record.key() == key; });
    outbox.append(std::move(operation));
    QCoro::Task<void> writing = saveOutbox(std::move(outbox));
    co_await std::move(writing);
}

} // namespace vellora
