#include "data/local/shared_preferences_sync_store.h"

#include "data/local/unreadable_values.h"

#include <QHash>

namespace vellora {

namespace {

QString recordsText(const QList<SyncRecord> &records)
{
    return encodeStoredList(records, [](const SyncRecord &record) { return record.toJson(); });
}

QString outboxText(const QList<SyncOperation> &operations)
{
    return encodeStoredList(operations, [](const SyncOperation &operation) { return operation.toJson(); });
}

template<typename T, typename Read>
QCoro::Task<QList<T>> readList(PreferencesStore *prefs, QString key, const Clock *clock, Read read)
{
    QCoro::Task<std::optional<PrefValue>> reading = prefs->get(key);
    const std::optional<PrefValue> value = co_await std::move(reading);
    StoredList<T> list = decodeStoredList<T>(value, key, read);
    if (!list.complete()) {
        QCoro::Task<QString> keeping = keepUnreadableValue(prefs, key, *value, clock);
        co_await std::move(keeping);
    }
    co_return std::move(list.items);
}

} // namespace

SharedPreferencesSyncStore::SharedPreferencesSyncStore(PreferencesStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{}

QCoro::Task<QList<SyncRecord>> SharedPreferencesSyncStore::loadRecords()
{
    return readList<SyncRecord>(&m_prefs, QString(kSyncRecordsKey), &m_clock, &SyncRecord::fromJson);
}

QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::loadOutbox()
{
    return readList<SyncOperation>(&m_prefs, QString(kSyncOutboxKey), &m_clock, &SyncOperation::fromJson);
}

QCoro::Task<QList<SyncRecord>> SharedPreferencesSyncStore::readRecords()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QList<SyncRecord>> loading = loadRecords();
    co_return co_await std::move(loading);
}

QCoro::Task<void> SharedPreferencesSyncStore::saveRecord(SyncRecord record)
{
    QList<SyncRecord> records{std::move(record)};
    QCoro::Task<void> saving = saveRecords(std::move(records));
    co_await std::move(saving);
}

QCoro::Task<void> SharedPreferencesSyncStore::saveRecords(QList<SyncRecord> changed)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QList<SyncRecord>> loading = loadRecords();
    QList<SyncRecord> records = co_await std::move(loading);
    QHash<QString, qsizetype> positions;
    positions.reserve(records.size() + changed.size());
    // The first record of a key is the one replaced, as a lookup finds it first.
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        positions.insert(records[i].key(), i);
    for (SyncRecord &record : changed) {
        const QString key = record.key();
        const auto found = positions.constFind(key);
        if (found != positions.constEnd()) {
            records[*found] = std::move(record);
        } else {
            positions.insert(key, records.size());
            records.append(std::move(record));
        }
    }
    QCoro::Task<void> writing = m_prefs.set(QString(kSyncRecordsKey), recordsText(records));
    co_await std::move(writing);
}

QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::readOutbox()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QList<SyncOperation>> loading = loadOutbox();
    co_return co_await std::move(loading);
}

QCoro::Task<void> SharedPreferencesSyncStore::saveOutbox(QList<SyncOperation> operations)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> writing = m_prefs.set(QString(kSyncOutboxKey), outboxText(operations));
    co_await std::move(writing);
}

QCoro::Task<std::optional<DateTime>> SharedPreferencesSyncStore::readCursor()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<std::optional<QString>> reading = m_prefs.getString(QString(kSyncCursorKey));
    const std::optional<QString> text = co_await std::move(reading);
    if (!text)
        co_return std::nullopt;
    auto cursor = DateTime::tryParse(*text);
    // Losing the cursor only means pulling from the beginning again.
    if (!cursor)
        qCWarning(lcSync).noquote() << "The stored pull cursor cannot be read; pulling from the beginning";
    co_return cursor;
}

QCoro::Task<void> SharedPreferencesSyncStore::saveCursor(DateTime cursor)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> writing = m_prefs.set(QString(kSyncCursorKey), cursor.toIso8601());
    co_await std::move(writing);
}

QCoro::Task<void> SharedPreferencesSyncStore::replaceSnapshot(SyncSnapshot snapshot)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QList<PrefWrite> writes{
        PrefWrite::set(QString(kSyncRecordsKey), recordsText(snapshot.records)),
        PrefWrite::set(QString(kSyncOutboxKey), outboxText(snapshot.outbox)),
        snapshot.cursor ? PrefWrite::set(QString(kSyncCursorKey), snapshot.cursor->toIso8601())
                        : PrefWrite::remove(QString(kSyncCursorKey)),
    };
    QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
    co_await std::move(writing);
}

} // namespace vellora
