#pragma once

#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "data/local/local_sync_store.h"

#include <QHash>
#include <QLatin1StringView>

namespace vellora {

inline constexpr QLatin1StringView kSyncRecordsKey{"sync.records.v1"};
inline constexpr QLatin1StringView kSyncOutboxKey{"sync.outbox.v1"};
inline constexpr QLatin1StringView kSyncCursorKey{"sync.cursor.v1"};

// The sync store in the preferences: records and outbox as compact JSON list texts, the cursor as
// ISO-8601 text. An element that cannot be read is skipped and logged, after the whole stored
// text was copied under a backup key (so a later save over the key loses nothing); a read whose
// backup cannot be written fails instead. A cursor that cannot be read counts as none.
//
// Records and outbox are read once and then kept decoded here, the only writer of their keys: a
// change updates the lists at once and then waits for a write of the whole list, encoded on the
// thread pool. Changes made while a write is under way share the next one, so a pulled page or a
// burst of edits costs one or two writes, not one per change. A save completes once a write that
// holds its change is stored; when a write fails, the lists are read again from what is stored.
class SharedPreferencesSyncStore final : public LocalSyncStore
{
public:
    SharedPreferencesSyncStore(PreferencesStore &prefs, const Clock &clock);

    QCoro::Task<QList<SyncRecord>> readRecords() override;
    QCoro::Task<std::optional<SyncRecord>> findRecord(QString key) override;
    QCoro::Task<void> saveRecord(SyncRecord record) override;
    QCoro::Task<void> saveRecords(QList<SyncRecord> records) override;
    QCoro::Task<void> saveChange(SyncOperation operation) override;
    QCoro::Task<QList<SyncOperation>> readOutbox() override;
    QCoro::Task<void> saveOutbox(QList<SyncOperation> operations) override;
    QCoro::Task<std::optional<DateTime>> readCursor() override;
    QCoro::Task<void> saveCursor(DateTime cursor) override;
    QCoro::Task<void> replaceSnapshot(SyncSnapshot snapshot) override;

private:
    enum class Part { records, outbox };

    // Decode the stored list on first use; run inside m_gate.
    QCoro::Task<void> ensureRecords();
    QCoro::Task<void> ensureOutbox();
    void setRecords(QList<SyncRecord> records);
    void putRecord(SyncRecord record);
    // Waits until a write holding every change made to `part` so far is stored.
    QCoro::Task<void> persist(Part part);
    // After a failed write the stored list is the truth again: the next use reads it, and
    // changes still waiting for a write fail (their callers see the error, as a failed save).
    void forget(Part part);

    PreferencesStore &m_prefs;
    const Clock &m_clock;
    // Loading and changing the lists run one at a time, in the order they were asked for.
    AsyncGate m_gate;
    // Writes of the lists and the cursor run one at a time, in order.
    AsyncGate m_writeGate;

    bool m_recordsLoaded = false;
    QList<SyncRecord> m_records;
    // The position of the first record of each key, the one a lookup finds.
    QHash<QString, qsizetype> m_positions;
    bool m_outboxLoaded = false;
    QList<SyncOperation> m_outbox;

    // Counts of changes made in memory and of those stored, per list.
    quint64 m_recordsChanged = 0;
    quint64 m_recordsStored = 0;
    quint64 m_outboxChanged = 0;
    quint64 m_outboxStored = 0;
    // Bumped by forget: a change made before it can no longer be written.
    quint64 m_recordsEpoch = 0;
    quint64 m_outboxEpoch = 0;
};

} // namespace vellora
