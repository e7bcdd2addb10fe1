#include "data/local/shared_preferences_sync_store.h"

#include "core/background.h"
#include "core/errors.h"
#include "data/local/unreadable_values.h"

#include <QCoroFuture>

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
    QFuture<StoredList<T>> decoding =
        inBackground([value, key, read] { return decodeStoredList<T>(value, key, read); });
    StoredList<T> list = co_await decoding;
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

void SharedPreferencesSyncStore::setRecords(QList<SyncRecord> records)
{
    m_records = std::move(records);
    m_positions.clear();
    m_positions.reserve(m_records.size());
    for (qsizetype i = m_records.size() - 1; i >= 0; --i)
        m_positions.insert(m_records[i].key(), i);
    m_recordsLoaded = true;
}

QCoro::Task<void> SharedPreferencesSyncStore::ensureRecords()
{
    if (m_recordsLoaded)
        co_return;
    QCoro::Task<QList<SyncRecord>> loading =
        readList<SyncRecord>(&m_prefs, QString(kSyncRecordsKey), &m_clock, &SyncRecord::fromJson);
    QList<SyncRecord> records = co_await std::move(loading);
    setRecords(std::move(records));
}

QCoro::Task<void> SharedPreferencesSyncStore::ensureOutbox()
{
    if (m_outboxLoaded)
        co_return;
    QCoro::Task<QList<SyncOperation>> loading =
        readList<SyncOperation>(&m_prefs, QString(kSyncOutboxKey), &m_clock, &SyncOperation::fromJson);
    m_outbox = co_await std::move(loading);
    m_outboxLoaded = true;
}

void SharedPreferencesSyncStore::forget(Part part)
{
    if (part == Part::records) {
        m_recordsLoaded = false;
        m_records.clear();
        m_positions.clear();
        m_recordsStored = m_recordsChanged;
        ++m_recordsEpoch;
    } else {
        m_outboxLoaded = false;
        m_outbox.clear();
        m_outboxStored = m_outboxChanged;
        ++m_outboxEpoch;
    }
}

QCoro::Task<void> SharedPreferencesSyncStore::persist(Part part)
{
    const bool records = part == Part::records;
    const quint64 wanted = records ? m_recordsChanged : m_outboxChanged;
    const quint64 epoch = records ? m_recordsEpoch : m_outboxEpoch;
    QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    if ((records ? m_recordsEpoch : m_outboxEpoch) != epoch)
        throw StateError(QStringLiteral("A sync store write failed before this change was stored"));
    if ((records ? m_recordsStored : m_outboxStored) >= wanted)
        co_return;
    // Everything changed up to here goes into this write; the copies share their data with the
    // lists until those change again.
    const quint64 taking = records ? m_recordsChanged : m_outboxChanged;
    QFuture<QString> encoding = records ? inBackground([list = m_records] { return recordsText(list); })
                                        : inBackground([list = m_outbox] { return outboxText(list); });
    const QString text = co_await encoding;
    try {
        QCoro::Task<void> writing = m_prefs.set(QString(records ? kSyncRecordsKey : kSyncOutboxKey), text);
        co_await std::move(writing);
    } catch (...) {
        forget(part);
        throw;
    }
    (records ? m_recordsStored : m_outboxStored) = taking;
}

QCoro::Task<QList<SyncRecord>> SharedPreferencesSyncStore::readRecords()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureRecords();
    co_await std::move(loading);
    // A copy: QCoro moves from a non-const lvalue handed to co_return, which would empty the member.
    QList<SyncRecord> records = m_records;
    co_return records;
}

QCoro::Task<std::optional<SyncRecord>> SharedPreferencesSyncStore::findRecord(QString key)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureRecords();
    co_await std::move(loading);
    const auto found = m_positions.constFind(key);
    if (found == m_positions.constEnd())
        co_return std::nullopt;
    SyncRecord record = m_records.at(*found);
    co_return record;
}

QCoro::Task<void> SharedPreferencesSyncStore::saveRecord(SyncRecord record)
{
    QList<SyncRecord> records{std::move(record)};
    QCoro::Task<void> saving = saveRecords(std::move(records));
    co_await std::move(saving);
}

QCoro::Task<void> SharedPreferencesSyncStore::saveRecords(QList<SyncRecord> changed)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loading = ensureRecords();
        co_await std::move(loading);
        for (SyncRecord &record : changed)
            putRecord(std::move(record));
        ++m_recordsChanged;
    }
    QCoro::Task<void> persisting = persist(Part::records);
    co_await std::move(persisting);
}

void SharedPreferencesSyncStore::putRecord(SyncRecord record)
{
    QString key = record.key();
    const auto found = m_positions.constFind(key);
    if (found != m_positions.constEnd()) {
        m_records[*found] = std::move(record);
    } else {
        m_positions.insert(std::move(key), m_records.size());
        m_records.append(std::move(record));
    }
}

QCoro::Task<void> SharedPreferencesSyncStore::saveChange(SyncOperation operation)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loadingRecords = ensureRecords();
        co_await std::move(loadingRecords);
        QCoro::Task<void> loadingOutbox = ensureOutbox();
        co_await std::move(loadingOutbox);
        putRecord(operation.record);
        const QString key = operation.record.key();
        m_outbox.removeIf([&key](const SyncOperation &queued) { return queued.record.key() == key; });
        m_outbox.append(std::move(operation));
        ++m_recordsChanged;
        ++m_outboxChanged;
    }
    // The record first: an operation is never stored without its record.
    try {
        QCoro::Task<void> persistingRecords = persist(Part::records);
        co_await std::move(persistingRecords);
    } catch (...) {
        forget(Part::outbox);
        throw;
    }
    QCoro::Task<void> persistingOutbox = persist(Part::outbox);
    co_await std::move(persistingOutbox);
}

QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::readOutbox()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureOutbox();
    co_await std::move(loading);
    QList<SyncOperation> outbox = m_outbox;
    co_return outbox;
}

QCoro::Task<void> SharedPreferencesSyncStore::saveOutbox(QList<SyncOperation> operations)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        m_outbox = std::move(operations);
        m_outboxLoaded = true;
        ++m_outboxChanged;
    }
    QCoro::Task<void> persisting = persist(Part::outbox);
    co_await std::move(persisting);
}

QCoro::Task<std::optional<DateTime>> SharedPreferencesSyncStore::readCursor()
{
    QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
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
    QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> writing = m_prefs.set(QString(kSyncCursorKey), cursor.toIso8601());
    co_await std::move(writing);
}

QCoro::Task<void> SharedPreferencesSyncStore::replaceSnapshot(SyncSnapshot snapshot)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    setRecords(std::move(snapshot.records));
    m_outbox = std::move(snapshot.outbox);
    m_outboxLoaded = true;
    const quint64 records = ++m_recordsChanged;
    const quint64 outbox = ++m_outboxChanged;

    // Still inside m_gate: nothing changes the lists before the batch holding them is out.
    QCoro::Task<AsyncGate::Pass> writeEntering = m_writeGate.enter();
    const AsyncGate::Pass writePass = co_await std::move(writeEntering);
    QFuture<std::pair<QString, QString>> encoding = inBackground(
        [list = m_records, queued = m_outbox] { return std::pair(recordsText(list), outboxText(queued)); });
    auto [recordsValue, outboxValue] = co_await encoding;
    QList<PrefWrite> writes{
        PrefWrite::set(QString(kSyncRecordsKey), std::move(recordsValue)),
        PrefWrite::set(QString(kSyncOutboxKey), std::move(outboxValue)),
        snapshot.cursor ? PrefWrite::set(QString(kSyncCursorKey), snapshot.cursor->toIso8601())
                        : PrefWrite::remove(QString(kSyncCursorKey)),
    };
    try {
        QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
        co_await std::move(writing);
    } catch (...) {
        forget(Part::records);
        forget(Part::outbox);
        throw;
    }
    m_recordsStored = records;
    m_outboxStored = outbox;
}

} // namespace vellora
