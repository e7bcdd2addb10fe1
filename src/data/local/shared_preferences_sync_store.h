#pragma once

#include "core/preferences_store.h"
#include "data/local/async_gate.h"
#include "data/local/local_sync_store.h"

#include <QLatin1StringView>

namespace vellora {

inline constexpr QLatin1StringView kSyncRecordsKey{"sync.records.v1"};
inline constexpr QLatin1StringView kSyncOutboxKey{"sync.outbox.v1"};
inline constexpr QLatin1StringView kSyncCursorKey{"sync.cursor.v1"};

// The sync store in the preferences: records and outbox as compact JSON list texts, the cursor as
// ISO-8601 text. An element that cannot be read is skipped and logged, after the whole stored
// text was copied under a backup key (so a later save over the key loses nothing); a read whose
// backup cannot be written fails instead. A cursor that cannot be read counts as none.
class SharedPreferencesSyncStore final : public LocalSyncStore
{
public:
    SharedPreferencesSyncStore(PreferencesStore &prefs, const Clock &clock);

    QCoro::Task<QList<SyncRecord>> readRecords() override;
    QCoro::Task<void> saveRecord(SyncRecord record) override;
    QCoro::Task<void> saveRecords(QList<SyncRecord> records) override;
    QCoro::Task<QList<SyncOperation>> readOutbox() override;
    QCoro::Task<void> saveOutbox(QList<SyncOperation> operations) override;
    QCoro::Task<std::optional<DateTime>> readCursor() override;
    QCoro::Task<void> saveCursor(DateTime cursor) override;
    QCoro::Task<void> replaceSnapshot(SyncSnapshot snapshot) override;

private:
    QCoro::Task<QList<SyncRecord>> loadRecords();
    QCoro::Task<QList<SyncOperation>> loadOutbox();

    PreferencesStore &m_prefs;
    const Clock &m_clock;
    // saveRecord reads, changes and writes the whole list: overlapping calls would lose records.
    AsyncGate m_gate;
};

} // namespace vellora
