/*
 * Keeps sync records and queued operations decoded in memory and mirrors them to the preferences,
 * one entry per item. Record and outbox calls enter m_gate and run ensureLoaded() first; an
 * ordinary change then edits m_state, notes the entry in m_pending and raises m_changed. It leaves
 * that gate before persist() takes m_writeGate, writes the whole of m_pending as one batch and
 * raises m_stored. Cursor calls bypass the in-memory state and use m_writeGate alone. Where both
 * gates are held, m_gate is taken first; the opposite order could leave two tasks waiting for each
 * other.
 */
#include "data/local/shared_preferences_sync_store.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/parallel.h"
#include "data/local/unreadable_values.h"

#include <QCoroFuture>

#include <algorithm>
#include <vector>

namespace vellora {

namespace {

constexpr qsizetype kSeqDigits = 12;
// Handing out this many records or more, the copies are made on the thread pool: a push round
// or a pulled page would otherwise copy hundreds of payloads on the UI thread.
constexpr qsizetype kCopyInBackgroundFrom = 32;

// Zero padding makes the text order of keys equal the number order: 7 becomes 000000000007 and
// sorts before 000000000010, where a bare 10 would sort before 7. entrySeq() accepts exactly this
// many digits, so changing the width would make it skip entries already stored.
QString entryKey(QLatin1StringView prefix, quint64 seq)
{
    return prefix + QStringLiteral("%1").arg(seq, kSeqDigits, 10, QLatin1Char('0'));
}

// The sequence number of an entry key; none for anything else under the prefix (backups).
std::optional<quint64> entrySeq(const QString &key, QLatin1StringView prefix)
{
    const QStringView digits = QStringView(key).mid(prefix.size());
    if (digits.size() != kSeqDigits || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return digits.toULongLong();
}

// The variant's type picks the write: records and operations are encoded here, a QString is taken
// as finished JSON text, and std::monostate becomes a removal. It touches nothing but its
// argument, which lets callers run it on the pool.
QList<PrefWrite> encodeWrites(const QMap<QString, SharedPreferencesSyncStore::PendingEntry> &pending)
{
    QList<PrefWrite> writes;
    writes.reserve(pending.size());
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (const auto *record = std::get_if<SyncRecord>(&it.value()))
            writes.append(PrefWrite::set(it.key(), json::toCompactText(record->toJson())));
        else if (const auto *operation = std::get_if<SyncOperation>(&it.value()))
            writes.append(PrefWrite::set(it.key(), json::toCompactText(operation->toJson())));
        else if (const auto *text = std::get_if<QString>(&it.value()))
            writes.append(PrefWrite::set(it.key(), *text));
        else
            writes.append(PrefWrite::remove(it.key()));
    }
    return writes;
}

template<typename T, typename Read>
QCoro::Task<QList<T>> readList(PreferencesStore *prefs, QString key, const Clock *clock, Read read)
{
    QCoro::Task<std::optional<PrefValue>> reading = prefs->get(key);
    const std::optional<PrefValue> value = co_await std::move(reading);
    if (!value)
        co_return QList<T>();
    QFuture<StoredList<T>> decoding =
        inBackground([value, key, read] { return decodeStoredList<T>(value, key, read); });
    StoredList<T> list = co_await decoding;
    // The readable items are still returned. The full original is kept aside first, because
    // ensureLoaded() later removes the list key.
    if (!list.complete()) {
        QCoro::Task<QString> keeping = keepUnreadableValue(prefs, key, *value, clock);
        co_await std::move(keeping);
    }
    co_return std::move(list.items);
}

// The entries under one prefix, decoded; keys of entries that could not be read are listed apart.
template<typename T>
struct DecodedEntries
{
    std::map<quint64, T> items;
    QStringList unreadable;
    // Highest number seen, also among entries that could not be decoded; 0 when there were none,
    // which makes ensureLoaded() start numbering at 1.
    quint64 lastSeq = 0;
};

template<typename T, typename Read>
DecodedEntries<T> decodeEntries(const QMap<QString, PrefValue> &stored, QLatin1StringView prefix, Read read)
{
    DecodedEntries<T> decoded;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const std::optional<quint64> seq = entrySeq(it.key(), prefix);
        if (!seq)
            continue;
        // Counted before decoding, so that a bad entry still reserves its number. With entry 5 and
        // an unreadable entry 7 the next number is 8; handing out 7 again would put a new value
        // under a key that the loading batch removes at its end.
        decoded.lastSeq = std::max(decoded.lastSeq, *seq);
        try {
            const QString *text = std::get_if<QString>(&it.value());
            if (!text)
                throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(it.value())));
            decoded.items.emplace(*seq, read(json::parse(*text)));
        } catch (const FormatError &error) {
            qCWarning(lcData).noquote() << it.key() << "cannot be read:" << error.text();
            decoded.unreadable.append(it.key());
        }
    }
    return decoded;
}

} // namespace

SharedPreferencesSyncStore::SharedPreferencesSyncStore(PreferencesStore &prefs, const Clock &clock)
    : m_prefs(prefs)
    , m_clock(clock)
{}

// m_loaded is set only once everything that had to move is written, so a failure on the way makes
// the next caller start over from the stored values. Two runs at once would both migrate the same
// lists, which is why the caller must hold m_gate.
QCoro::Task<void> SharedPreferencesSyncStore::ensureLoaded()
{
    if (m_loaded)
        co_return;
    QCoro::Task<QMap<QString, PrefValue>> readingRecords = m_prefs.getAll(QString(kSyncRecordPrefix));
    const QMap<QString, PrefValue> storedRecords = co_await std::move(readingRecords);
    QCoro::Task<QMap<QString, PrefValue>> readingOutbox = m_prefs.getAll(QString(kSyncOutboxPrefix));
    const QMap<QString, PrefValue> storedOutbox = co_await std::move(readingOutbox);
    using RecordEntries = DecodedEntries<SyncRecord>;
    using OutboxEntries = DecodedEntries<SyncOperation>;
    QFuture<std::pair<RecordEntries, OutboxEntries>> decoding = inBackground([storedRecords, storedOutbox] {
        return std::pair(decodeEntries<SyncRecord>(storedRecords, kSyncRecordPrefix, &SyncRecord::fromJson),
                         decodeEntries<SyncOperation>(storedOutbox, kSyncOutboxPrefix, &SyncOperation::fromJson));
    });
    auto [records, outbox] = co_await decoding;

    // An entry that cannot be read is kept under a backup key and leaves the entries.
    QList<PrefWrite> moving;
    const QStringList unreadable = records.unreadable + outbox.unreadable;
    for (const QString &key : unreadable) {
        const PrefValue value = (key.startsWith(kSyncRecordPrefix) ? storedRecords : storedOutbox).value(key);
        QCoro::Task<QString> keeping = keepUnreadableValue(&m_prefs, key, value, &m_clock);
        co_await std::move(keeping);
        moving.append(PrefWrite::remove(key));
    }

    QCoro::Task<QList<SyncRecord>> readingOldRecords =
        readList<SyncRecord>(&m_prefs, QString(kSyncRecordsKey), &m_clock, &SyncRecord::fromJson);
    QList<SyncRecord> oldRecords = co_await std::move(readingOldRecords);
    QCoro::Task<QList<SyncOperation>> readingOldOutbox =
        readList<SyncOperation>(&m_prefs, QString(kSyncOutboxKey), &m_clock, &SyncOperation::fromJson);
    QList<SyncOperation> oldOutbox = co_await std::move(readingOldOutbox);
    // readList() gives an empty list both for a missing key and for a stored empty list, so
    // presence is checked on its own: an empty old list has to be removed too.
    QCoro::Task<std::optional<PrefValue>> checkingRecords = m_prefs.get(QString(kSyncRecordsKey));
    const bool hadOldRecords = (co_await std::move(checkingRecords)).has_value();
    QCoro::Task<std::optional<PrefValue>> checkingOutbox = m_prefs.get(QString(kSyncOutboxKey));
    const bool hadOldOutbox = (co_await std::move(checkingOutbox)).has_value();

    State state;
    state.records = std::move(records.items);
    for (const auto &[seq, record] : state.records)
        state.recordSeqs.insert(record.key(), seq);
    m_state = std::move(state);
    // Records and operations draw from one counter, so it starts above both: last record 12 and
    // last operation 30 give 31.
    m_nextSeq = std::max(records.lastSeq, outbox.lastSeq) + 1;
    for (auto &[seq, operation] : outbox.items) {
        m_state.outboxByKey.insert(operation.record.key(), seq);
        m_state.outboxById.insert(operation.id, seq);
        m_state.outbox.emplace(seq, std::move(operation));
    }

    // The list texts become entries in the same batch that removes them.
    QMap<QString, PendingEntry> migrated;
    for (SyncRecord &record : oldRecords) {
        const QString key = record.key();
        const auto found = m_state.recordSeqs.constFind(key);
        // A record that already has an entry keeps its number and takes the old list's content; a
        // new one gets the next number. List items with the same key share one number, and the
        // later one wins.
        const quint64 seq = found != m_state.recordSeqs.constEnd() ? *found : m_nextSeq++;
        m_state.recordSeqs.insert(key, seq);
        migrated.insert(entryKey(kSyncRecordPrefix, seq), record);
        m_state.records.insert_or_assign(seq, std::move(record));
    }
    // Operations are not merged by record key or id: each gets a new number above the stored
    // entries, so they queue behind them in list order.
    for (SyncOperation &operation : oldOutbox) {
        const quint64 seq = m_nextSeq++;
        migrated.insert(entryKey(kSyncOutboxPrefix, seq), operation);
        m_state.outboxByKey.insert(operation.record.key(), seq);
        m_state.outboxById.insert(operation.id, seq);
        m_state.outbox.emplace(seq, std::move(operation));
    }
    if (hadOldRecords)
        moving.append(PrefWrite::remove(QString(kSyncRecordsKey)));
    if (hadOldOutbox)
        moving.append(PrefWrite::remove(QString(kSyncOutboxKey)));

    if (!moving.isEmpty() || !migrated.isEmpty()) {
        QFuture<QList<PrefWrite>> encoding = inBackground([migrated] { return encodeWrites(migrated); });
        QList<PrefWrite> writes = co_await encoding;
        writes.append(moving);
        // Cursor calls do not take m_gate, so this second gate is what keeps them from overlapping
        // the batch.
        QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        try {
            QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
            co_await std::move(writing);
        } catch (...) {
            // Nothing was moved: the next use reads the stored texts again.
            m_state = State();
            throw;
        }
    }
    m_loaded = true;
}

// Updates memory and queues the write without suspending, so the two stay in step; the caller
// holds m_gate and raises m_changed. A known record key reuses its number and so overwrites its
// own entry. A write still waiting there is replaced: saving a record twice before a batch leaves
// one write.
void SharedPreferencesSyncStore::putRecord(SyncRecord record, std::optional<QString> text)
{
    QString key = record.key();
    const auto found = m_state.recordSeqs.constFind(key);
    quint64 seq = 0;
    if (found != m_state.recordSeqs.constEnd()) {
        seq = *found;
    } else {
        seq = m_nextSeq++;
        m_state.recordSeqs.insert(std::move(key), seq);
    }
    if (text)
        m_pending.insert(entryKey(kSyncRecordPrefix, seq), std::move(*text));
    else
        m_pending.insert(entryKey(kSyncRecordPrefix, seq), record);
    m_state.records.insert_or_assign(seq, std::move(record));
}

// The number is new each time, even for an id or record key already queued, so the operation goes
// to the end of the outbox. Dropping older ones is up to the caller.
void SharedPreferencesSyncStore::appendOperation(SyncOperation operation)
{
    const quint64 seq = m_nextSeq++;
    m_state.outboxByKey.insert(operation.record.key(), seq);
    m_state.outboxById.insert(operation.id, seq);
    m_pending.insert(entryKey(kSyncOutboxPrefix, seq), operation);
    m_state.outbox.emplace(seq, std::move(operation));
}

// Each index loses just this pair of key and number, because other queued operations may share the
// key or id. The pending removal replaces an unwritten insert of the same entry. An unknown number
// changes nothing and gives none.
std::optional<SyncOperation> SharedPreferencesSyncStore::dropOperation(quint64 seq)
{
    auto found = m_state.outbox.find(seq);
    if (found == m_state.outbox.end())
        return std::nullopt;
    m_state.outboxByKey.remove(found->second.record.key(), seq);
    m_state.outboxById.remove(found->second.id, seq);
    std::optional<SyncOperation> dropped(std::move(found->second));
    m_state.outbox.erase(found);
    m_pending.insert(entryKey(kSyncOutboxPrefix, seq), std::monostate());
    return dropped;
}

void SharedPreferencesSyncStore::clearOutbox()
{
    for (const auto &entry : m_state.outbox)
        m_pending.insert(entryKey(kSyncOutboxPrefix, entry.first), std::monostate());
    m_state.outbox.clear();
    m_state.outboxByKey.clear();
    m_state.outboxById.clear();
}

// Callers raise m_changed first and come here without a gate. One run can serve several: if
// changes 5 and 6 are both made while an earlier batch is being written, the first to enter takes
// 6 and sets m_stored to 6, and the second finds 6 >= 6 and returns.
QCoro::Task<void> SharedPreferencesSyncStore::persist()
{
    const quint64 wanted = m_changed;
    QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    if (m_stored >= wanted)
        co_return;
    // Everything changed up to here goes into this batch.
    const quint64 taking = m_changed;
    // Count and map are taken with no suspension between them, so they match. Changes made while
    // this batch is encoded and written land in the emptied m_pending and wait for the next one.
    QMap<QString, PendingEntry> batch = std::exchange(m_pending, {});
    QFuture<QList<PrefWrite>> encoding = inBackground([batch] { return encodeWrites(batch); });
    QList<PrefWrite> writes = co_await encoding;
    try {
        QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
        co_await std::move(writing);
    } catch (...) {
        // Written again with the next batch, under anything changed since.
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            // A newer value queued during the write wins over the failed one. m_stored stays as it
            // was, so these changes still count as unwritten.
            if (!m_pending.contains(it.key()))
                m_pending.insert(it.key(), it.value());
        }
        // The error goes to the caller whose run wrote the batch. One waiting behind it finds
        // m_stored unchanged and writes the merged entries itself.
        throw;
    }
    m_stored = std::max(m_stored, taking);
    releaseInBackground(std::move(batch));
}

// The records come in sequence order, so one that was saved again keeps its first place. They are
// copied before the gate is released and therefore show a single moment of the state.
QCoro::Task<QList<SyncRecord>> SharedPreferencesSyncStore::readRecords()
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    const State &state = m_state;
    auto copy = [&state] {
        auto records = std::make_shared<QList<SyncRecord>>();
        records->reserve(static_cast<qsizetype>(state.records.size()));
        for (const auto &entry : state.records)
            records->append(entry.second);
        return records;
    };
    if (static_cast<qsizetype>(m_state.records.size()) < kCopyInBackgroundFrom)
        co_return std::move(*copy());
    // Still inside m_gate, so nothing changes the state while the pool copies from it.
    QFuture<std::shared_ptr<QList<SyncRecord>>> copying = inBackground(std::move(copy));
    const std::shared_ptr<QList<SyncRecord>> records = co_await copying;
    co_return std::move(*records);
}

QCoro::Task<std::optional<SyncRecord>> SharedPreferencesSyncStore::findRecord(QString key)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    const auto found = m_state.recordSeqs.constFind(key);
    if (found == m_state.recordSeqs.constEnd())
        co_return std::nullopt;
    // at() relies on recordSeqs and records changing together: each number in the index has its
    // record.
    SyncRecord record = m_state.records.at(*found);
    co_return record;
}

// Keys without a record are left out and a repeated key gives one entry, so the result may be
// smaller than the list asked for.
QCoro::Task<QHash<QString, SyncRecord>> SharedPreferencesSyncStore::findRecords(QList<QString> keys)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    const State &state = m_state;
    auto copy = [&state, keys = std::move(keys)]() mutable {
        QHash<QString, SyncRecord> found;
        found.reserve(keys.size());
        for (QString &key : keys) {
            const auto seq = state.recordSeqs.constFind(key);
            if (seq != state.recordSeqs.constEnd())
                found.insert(std::move(key), state.records.at(*seq));
        }
        return std::make_shared<QHash<QString, SyncRecord>>(std::move(found));
    };
    if (keys.size() < kCopyInBackgroundFrom)
        co_return std::move(*copy());
    // Still inside m_gate, so nothing changes the state while the pool copies from it.
    QFuture<std::shared_ptr<QHash<QString, SyncRecord>>> copying = inBackground(std::move(copy));
    const std::shared_ptr<QHash<QString, SyncRecord>> found = co_await copying;
    co_return std::move(*found);
}

QCoro::Task<void> SharedPreferencesSyncStore::saveRecord(SyncRecord record)
{
    QList<SyncRecord> records{std::move(record)};
    QCoro::Task<void> saving = saveRecords(std::move(records));
    co_await std::move(saving);
}

// The inner block releases m_gate before persist(), so other callers can read and change memory
// while the batch is written. They see the saved records even if that write fails. Records are
// applied in list order: for a repeated key the last one wins.
QCoro::Task<void> SharedPreferencesSyncStore::saveRecords(QList<SyncRecord> changed)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loading = ensureLoaded();
        co_await std::move(loading);
        if (changed.size() < kCopyInBackgroundFrom) {
            for (SyncRecord &record : changed)
                putRecord(std::move(record));
        } else {
            // A pulled page: its texts are made on several threads while the records are only
            // here, so the batch needs no copy of them. Still inside m_gate, so whatever is
            // asked after this sees them.
            auto records = std::make_shared<QList<SyncRecord>>(std::move(changed));
            QFuture<std::shared_ptr<std::vector<QString>>> encoding = inBackground([records] {
                // The vector gets its full size up front and each index writes its own slot, so
                // the threads need no lock.
                auto texts = std::make_shared<std::vector<QString>>(static_cast<std::size_t>(records->size()));
                forEachIndexInParallel(records->size(), 64, [&records, &texts](qsizetype i) {
                    (*texts)[static_cast<std::size_t>(i)] = json::toCompactText(records->at(i).toJson());
                });
                return texts;
            });
            const std::shared_ptr<std::vector<QString>> texts = co_await encoding;
            // The pool reads the records until the await above returns; moving them out is
            // possible only from here on.
            for (qsizetype i = 0; i < records->size(); ++i)
                putRecord(std::move((*records)[i]), std::move((*texts)[static_cast<std::size_t>(i)]));
        }
        ++m_changed;
    }
    QCoro::Task<void> persisting = persist();
    co_await std::move(persisting);
}

// Whatever was queued for the same record is dropped, and the new operation goes to the end. If a
// stored record's operation sits at 4 and the next number is 9, the batch writes the record under
// its old number, removes outbox entry 4 and writes outbox entry 9.
QCoro::Task<void> SharedPreferencesSyncStore::saveChange(SyncOperation operation)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loading = ensureLoaded();
        co_await std::move(loading);
        putRecord(operation.record);
        // Record and operation go into the same batch: an operation is never stored without it.
        const QList<quint64> queued = m_state.outboxByKey.values(operation.record.key());
        // The numbers were copied into a list of their own, since dropOperation() edits
        // outboxByKey during the loop.
        for (const quint64 seq : queued)
            dropOperation(seq);
        appendOperation(std::move(operation));
        ++m_changed;
    }
    QCoro::Task<void> persisting = persist();
    co_await std::move(persisting);
}

QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::readOutbox()
{
    QCoro::Task<QList<SyncOperation>> reading = readOutboxHead(-1);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::readOutboxHead(qsizetype limit)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    // The count cannot exceed the outbox size, so the loop below needs no end check. With 4
    // queued, a limit of 10 gives 4, and so does -1, which stands for the whole outbox.
    const qsizetype count = limit < 0 ? static_cast<qsizetype>(m_state.outbox.size())
                                      : std::min(limit, static_cast<qsizetype>(m_state.outbox.size()));
    const State &state = m_state;
    auto copy = [&state, count] {
        auto operations = std::make_shared<QList<SyncOperation>>();
        operations->reserve(count);
        for (auto it = state.outbox.cbegin(); operations->size() < count; ++it)
            operations->append(it->second);
        return operations;
    };
    if (count < kCopyInBackgroundFrom)
        co_return std::move(*copy());
    // Still inside m_gate, so nothing changes the state while the pool copies from it.
    QFuture<std::shared_ptr<QList<SyncOperation>>> copying = inBackground(std::move(copy));
    const std::shared_ptr<QList<SyncOperation>> operations = co_await copying;
    co_return std::move(*operations);
}

// Walks from the oldest entry and passes over operations whose id is in `ids` or whose record key
// is in `keys`. The limit counts the operations returned: with a, b, c and d queued, limit 2 and b
// in `ids`, it gives a and c. A negative limit gives an empty list, where readOutboxHead() would
// give everything.
QCoro::Task<QList<SyncOperation>> SharedPreferencesSyncStore::readOutboxPassing(qsizetype limit, QSet<QString> ids,
                                                                                QSet<QString> keys)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    const State &state = m_state;
    auto copy = [&state, limit, ids = std::move(ids), keys = std::move(keys)] {
        auto operations = std::make_shared<QList<SyncOperation>>();
        for (auto it = state.outbox.cbegin(); it != state.outbox.cend() && operations->size() < limit; ++it) {
            const SyncOperation &operation = it->second;
            if (!ids.contains(operation.id) && (keys.isEmpty() || !keys.contains(operation.record.key())))
                operations->append(operation);
        }
        return operations;
    };
    if (limit < kCopyInBackgroundFrom)
        co_return std::move(*copy());
    // Still inside m_gate, so nothing changes the state while the pool copies from it.
    QFuture<std::shared_ptr<QList<SyncOperation>>> copying = inBackground(std::move(copy));
    const std::shared_ptr<QList<SyncOperation>> operations = co_await copying;
    co_return std::move(*operations);
}

// Replaces the queue and leaves the records alone. The counter runs on, so removals and new
// entries cannot meet on one key: with 3 and 4 queued and 10 next, two operations give removals of
// 3 and 4 and writes of 10 and 11.
QCoro::Task<void> SharedPreferencesSyncStore::saveOutbox(QList<SyncOperation> operations)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loading = ensureLoaded();
        co_await std::move(loading);
        clearOutbox();
        for (SyncOperation &operation : operations)
            appendOperation(std::move(operation));
        ++m_changed;
    }
    QCoro::Task<void> persisting = persist();
    co_await std::move(persisting);
}

// Ids not in the outbox are ignored, and an id queued more than once loses all its entries. When
// nothing matched, it returns without writing or waiting for a batch.
QCoro::Task<void> SharedPreferencesSyncStore::removeOperations(QSet<QString> ids)
{
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<void> loading = ensureLoaded();
        co_await std::move(loading);
        // A pushed batch's operations are freed on the pool, not one by one on the UI thread.
        std::vector<SyncOperation> dropped;
        dropped.reserve(static_cast<std::size_t>(ids.size()));
        for (const QString &id : ids) {
            const QList<quint64> seqs = m_state.outboxById.values(id);
            for (const quint64 seq : seqs) {
                if (std::optional<SyncOperation> operation = dropOperation(seq))
                    dropped.push_back(std::move(*operation));
            }
        }
        if (dropped.empty())
            co_return;
        releaseInBackground(std::move(dropped));
        ++m_changed;
    }
    QCoro::Task<void> persisting = persist();
    co_await std::move(persisting);
}

// The cursor is not part of m_state, so nothing has to be loaded. Waiting at m_writeGate puts the
// read behind a cursor write or replaceSnapshot() batch that already holds it.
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

// Written directly and not through m_pending, so the change counts do not move, and after a
// failure nothing is kept for a retry.
QCoro::Task<void> SharedPreferencesSyncStore::saveCursor(DateTime cursor)
{
    QCoro::Task<AsyncGate::Pass> entering = m_writeGate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> writing = m_prefs.set(QString(kSyncCursorKey), cursor.toIso8601());
    co_await std::move(writing);
}

// Puts the removals of the old entries, the new entries and the cursor into one batch. Both gates
// are held to the end, so no caller sees the new state before it is stored, and a failed write can
// put the old state back unnoticed.
QCoro::Task<void> SharedPreferencesSyncStore::replaceSnapshot(SyncSnapshot snapshot)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    // Still inside m_gate: nothing changes the state before the batch holding it is out.
    QCoro::Task<AsyncGate::Pass> writeEntering = m_writeGate.enter();
    const AsyncGate::Pass writePass = co_await std::move(writeEntering);

    // Every entry of the old owner goes, written or still waiting; the new one gets fresh keys.
    State previous = std::exchange(m_state, State());
    QMap<QString, PendingEntry> previousPending = std::exchange(m_pending, {});
    QMap<QString, PendingEntry> batch;
    for (const auto &entry : previous.records)
        batch.insert(entryKey(kSyncRecordPrefix, entry.first), std::monostate());
    for (const auto &entry : previous.outbox)
        batch.insert(entryKey(kSyncOutboxPrefix, entry.first), std::monostate());
    // Covers keys known only from waiting writes, such as removals left by a failed batch, which
    // may still exist in the preferences.
    for (auto it = previousPending.cbegin(); it != previousPending.cend(); ++it)
        batch.insert(it.key(), std::monostate());
    // Needed for the way back. The counter is not reset for the new owner, so the fresh keys lie
    // above the old ones and no removal hits a new entry.
    const quint64 previousNextSeq = m_nextSeq;
    for (SyncRecord &record : snapshot.records)
        putRecord(std::move(record));
    for (SyncOperation &operation : snapshot.outbox)
        appendOperation(std::move(operation));
    // The two calls above queued the new entries in the emptied m_pending; taking them out here
    // keeps persist() from writing them again.
    batch.insert(std::exchange(m_pending, {}));

    QFuture<QList<PrefWrite>> encoding = inBackground([batch] { return encodeWrites(batch); });
    QList<PrefWrite> writes = co_await encoding;
    writes.append(snapshot.cursor ? PrefWrite::set(QString(kSyncCursorKey), snapshot.cursor->toIso8601())
                                  : PrefWrite::remove(QString(kSyncCursorKey)));
    try {
        QCoro::Task<void> writing = m_prefs.writeBatch(std::move(writes));
        co_await std::move(writing);
    } catch (...) {
        // The old owner's state stays, with its changes still to be written.
        m_state = std::move(previous);
        m_pending = std::move(previousPending);
        m_nextSeq = previousNextSeq;
        throw;
    }
    // Both counts move together, so a persist() still waiting for an old change counts as served.
    // With 6 changed and 4 stored both become 7, and a caller wanting 6 writes nothing.
    m_stored = ++m_changed;
}

} // namespace vellora
