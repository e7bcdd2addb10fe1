/*
 * Supplies default bodies for the compound calls of the sync store, built on the primitives a
 * subclass implements. Each one awaits the full record list or outbox, works on that list in
 * memory and, where the outbox changes, hands the whole list back to saveOutbox. No state is held
 * here, so the cost of a call grows with the stored lists; a subclass that can look up or cut
 * directly may override them.
 */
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
    // The record is passed as a copy because the operation is still needed for its key and for the
    // outbox.
    QCoro::Task<void> saving = saveRecord(operation.record);
    co_await std::move(saving);
    QCoro::Task<QList<SyncOperation>> reading = readOutbox();
    QList<SyncOperation> outbox = co_await std::move(reading);
    const QString key = operation.record.key();
    // Dropping the queued operation before appending moves the record to the end: an outbox A, B,
    // C with a new change to A becomes B, C, A.
    outbox.removeIf([&key](const SyncOperation &queued) { return queued.record.key() == key; });
    outbox.append(std::move(operation));
    QCoro::Task<void> writing = saveOutbox(std::move(outbox));
    co_await std::move(writing);
}

QCoro::Task<QHash<QString, SyncRecord>> LocalSyncStore::findRecords(QList<QString> keys)
{
    QCoro::Task<QList<SyncRecord>> reading = readRecords();
    const QList<SyncRecord> records = co_await std::move(reading);
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QHash<QString, SyncRecord> found;
    for (const SyncRecord &record : records) {
        QString key = record.key();
        // QHash::insert would replace an earlier entry, so the contains check is what lets the
        // first stored record of a key win, as in findRecord. A key without a record is simply
        // absent from the result.
        if (wanted.contains(key) && !found.contains(key))
            found.insert(std::move(key), record);
    }
    co_return found;
}

QCoro::Task<QList<SyncOperation>> LocalSyncStore::readOutboxHead(qsizetype limit)
{
    QCoro::Task<QList<SyncOperation>> reading = readOutbox();
    const QList<SyncOperation> outbox = co_await std::move(reading);
    // A limit above the size of the outbox gives the whole outbox.
    co_return outbox.mid(0, limit);
}

QCoro::Task<QList<SyncOperation>> LocalSyncStore::readOutboxPassing(qsizetype limit, QSet<QString> ids,
                                                                    QSet<QString> keys)
{
    QCoro::Task<QList<SyncOperation>> reading = readOutbox();
    QList<SyncOperation> outbox = co_await std::move(reading);
    // Filtering comes before the cut, so passed-over operations do not use up the limit: with five
    // queued, the first two excluded and a limit of 2, the third and fourth are returned. The
    // stored outbox is not changed.
    outbox.removeIf([&](const SyncOperation &operation) {
        return ids.contains(operation.id) || keys.contains(operation.record.key());
    });
    co_return outbox.mid(0, limit);
}

QCoro::Task<void> LocalSyncStore::removeOperations(QSet<QString> ids)
{
    QCoro::Task<QList<SyncOperation>> reading = readOutbox();
    QList<SyncOperation> outbox = co_await std::move(reading);
    // removeIf returns how many it removed; with none the outbox is not rewritten.
    if (outbox.removeIf([&ids](const SyncOperation &operation) { return ids.contains(operation.id); }) == 0)
        co_return;
    QCoro::Task<void> writing = saveOutbox(std::move(outbox));
    co_await std::move(writing);
}

} // namespace vellora
