#pragma once

#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "data/local/local_sync_store.h"

#include <QHash>
#include <QLatin1StringView>
#include <QMap>
#include <QMultiHash>

#include <map>
#include <optional>
#include <variant>

namespace vellora {

// One preference per record and per queued operation: the prefix and a 12-digit sequence number
// that keeps the stored order ("sync.records.v2.000000000042").
inline constexpr QLatin1StringView kSyncRecordPrefix{"sync.records.v2."};
inline constexpr QLatin1StringView kSyncOutboxPrefix{"sync.outbox.v2."};
// The earlier form, one JSON list text each for records and outbox: read once and moved over.
inline constexpr QLatin1StringView kSyncRecordsKey{"sync.records.v1"};
inline constexpr QLatin1StringView kSyncOutboxKey{"sync.outbox.v1"};
inline constexpr QLatin1StringView kSyncCursorKey{"sync.cursor.v1"};

// The sync store in the preferences: each record and each queued operation as a compact JSON
// text under its own key, the cursor as ISO-8601 text. Everything is read once (and the earlier
// list texts moved over to entries in one batch that also removes them) and then kept decoded
// here, the only writer of these keys. A change updates memory at once and waits for a batch
// holding it; changes made while a batch is being written share the next one, encoded on the
// thread pool, so an edit writes one record and one operation, and a pulled page one batch.
// A failed batch is kept and written again with the next one (its callers see the error), so a
// change that is in memory is never dropped. An entry that cannot be read is skipped and logged
// after its text was copied under a backup key. A cursor that cannot be read counts as none.
class SharedPreferencesSyncStore final : public LocalSyncStore
{
public:
    SharedPreferencesSyncStore(PreferencesStore &prefs, const Clock &clock);

    QCoro::Task<QList<SyncRecord>> readRecords() override;
    QCoro::Task<std::optional<SyncRecord>> findRecord(QString key) override;
    QCoro::Task<QHash<QString, SyncRecord>> findRecords(QList<QString> keys) override;
    QCoro::Task<void> saveRecord(SyncRecord record) override;
    QCoro::Task<void> saveRecords(QList<SyncRecord> records) override;
    QCoro::Task<void> saveChange(SyncOperation operation) override;
    QCoro::Task<QList<SyncOperation>> readOutbox() override;
    QCoro::Task<QList<SyncOperation>> readOutboxHead(qsizetype limit) override;
    QCoro::Task<QList<SyncOperation>> readOutboxPassing(qsizetype limit, QSet<QString> ids,
                                                        QSet<QString> keys) override;
    QCoro::Task<void> saveOutbox(QList<SyncOperation> operations) override;
    QCoro::Task<void> removeOperations(QSet<QString> ids) override;
    QCoro::Task<std::optional<DateTime>> readCursor() override;
    QCoro::Task<void> saveCursor(DateTime cursor) override;
    QCoro::Task<void> replaceSnapshot(SyncSnapshot snapshot) override;

    // A value waiting to be written under an entry key: none removes the entry. A record may
    // come as its text, encoded already.
    using PendingEntry = std::variant<std::monostate, SyncRecord, SyncOperation, QString>;

private:
    // Records and outbox in memory, by sequence number (the stored order).
    struct State
    {
        std::map<quint64, SyncRecord> records;
        QHash<QString, quint64> recordSeqs;
        std::map<quint64, SyncOperation> outbox;
        QMultiHash<QString, quint64> outboxByKey;
        QMultiHash<QString, quint64> outboxById;
    };

    // Reads (and moves over) what is stored on first use; runs inside m_gate.
    QCoro::Task<void> ensureLoaded();
    // `text`: the record's stored text where it was encoded already.
    void putRecord(SyncRecord record, std::optional<QString> text = std::nullopt);
    void appendOperation(SyncOperation operation);
    // Takes the operation out of the outbox (and its entry out of the preferences); the caller
    // decides where it is freed.
    std::optional<SyncOperation> dropOperation(quint64 seq);
    void clearOutbox();
    // Waits until a batch holding every change made so far is stored.
    QCoro::Task<void> persist();

    PreferencesStore &m_prefs;
    const Clock &m_clock;
    // Loading and changing the state run one at a time, in the order they were asked for.
    AsyncGate m_gate;
    // Batches and cursor writes run one at a time, in order.
    AsyncGate m_writeGate;

    bool m_loaded = false;
    State m_state;
    quint64 m_nextSeq = 1;
    // Entry key -> what to write there, for changes not yet handed to the preferences.
    QMap<QString, PendingEntry> m_pending;
    // Counts of changes made in memory and of those stored.
    quint64 m_changed = 0;
    quint64 m_stored = 0;
};

} // namespace vellora
