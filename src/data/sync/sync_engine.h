#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "data/local/async_gate.h"
#include "data/local/local_sync_store.h"
#include "data/sync/sync_gateway.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vellora {

// A record the server refused, named by kind and id.
struct SyncRecordRef
{
    QString entityType{};
    QString recordId{};

    friend bool operator==(const SyncRecordRef &, const SyncRecordRef &) = default;
};

// The refusal a server error stands for, found by the markers in its text (the first match wins):
// full storage, the list limit, or a field over its length limit. None for any other error.
std::optional<AppErrorCode> syncQuotaErrorCode(QStringView text);
std::optional<AppErrorCode> syncQuotaErrorCode(const std::exception &error);

// Keeps the local records and the backend in step for one signed-in user. Local-first: a change is
// stored as a record with the next revision and queued in the outbox at once; a run pushes the
// outbox in batches, then pulls the pages changed since the stored cursor and merges them by the
// conflict rule. All durable state is in the store, so a new engine continues where another one
// stopped. The engine must outlive the calls it is running.
class SyncEngine
{
public:
    static constexpr qsizetype kBatchSize = 100;
    // Batches pushed side by side: while the server stores one, the next is on its way.
    static constexpr qsizetype kBatchesInFlight = 4;
    // Batches read from the outbox at once and pushed through the kBatchesInFlight window.
    static constexpr qsizetype kBatchesPerRead = 16;
    // Operations pushed side by side (each lane starts its next call once its last one is
    // answered): on loopback a call spends most of its time between threads, not on the server,
    // so more lanes than one network manager's 6 connections keep the server busy.
    static constexpr qsizetype kInFlight = 18;

    SyncEngine(std::shared_ptr<LocalSyncStore> store, std::shared_ptr<SyncGateway> gateway, const Clock &clock);

    LocalSyncStore &store() const { return *m_store; }

    // Stores the next revision of the record (its time from the payload's "updatedAt", else the
    // stored record's, else now) and queues its upsert in place of any queued change of it.
    QCoro::Task<SyncRecord> queueUpsert(QString entityType, Json payload, QString recordId);
    // Stores a tombstone of the to-do (the last payload, or {"id"}) and queues its delete.
    QCoro::Task<SyncRecord> queueDelete(QString todoId);

    // One run: push the outbox (unless `pushOutbox` is false), then pull from the stored cursor
    // (from the beginning with `resetCursor`) and save the cursor. Quota and content refusals are
    // kept in lastErrorCode/lastFailedRecord; any other error fails the run. Never two at once.
    QCoro::Task<void> synchronize(QString userId, bool pushOutbox = true, bool resetCursor = false);

    // The last content or quota refusal met while pushing in the latest run.
    const std::optional<AppErrorCode> &lastErrorCode() const { return m_lastErrorCode; }
    // The record of the last operation refused for a reason other than full storage.
    const std::optional<SyncRecordRef> &lastFailedRecord() const { return m_lastFailedRecord; }

private:
    QCoro::Task<std::optional<SyncRecord>> recordFor(QString key);
    // Hands the record and its operation to the store; called inside m_gate, awaited outside it.
    QCoro::Task<void> store(SyncRecord record, SyncOperationType type);
    QCoro::Task<void> pushPhase(QString userId);
    // What a pushed batch met, for the run to take in batch order.
    struct BatchOutcome
    {
        // The last refusal met and the last record dropped for one.
        std::optional<AppErrorCode> refusal{};
        std::optional<SyncRecordRef> failedRecord{};
        bool storageFull = false;
        // An error that fails the run; the batch then left the outbox as it was.
        std::exception_ptr error{};
        // The write of the outbox without the operations done with (they already left it in
        // memory): awaited by the run before it ends, not before the next batch starts.
        std::optional<QCoro::Task<void>> removal{};
    };
    // Pushes the batch and takes the operations done with out of the outbox. Never throws.
    // `stopped` is shared by the batches of a round: once one meets an error or full storage, no
    // batch starts another call.
    QCoro::Task<BatchOutcome> pushBatch(QList<SyncOperation> operations, QString userId, std::shared_ptr<bool> stopped);
    struct PushOutcome
    {
        std::optional<AppErrorCode> refusal{};
        std::exception_ptr error{};
    };
    QCoro::Task<PushOutcome> pushOne(SyncOperation operation, QString userId);
    // The operations of a batch, shared by the lanes that push them. Each operation is moved
    // into its call; what the outcome needs of it stays here.
    struct PushLanes
    {
        QList<SyncOperation> operations{};
        QList<std::pair<QString, SyncRecordRef>> refs{};
        std::vector<std::optional<PushOutcome>> outcomes{};
        qsizetype next = 0;
        std::shared_ptr<bool> stop;
    };
    QCoro::Task<void> pushLane(std::shared_ptr<PushLanes> lanes, QString userId);
    QCoro::Task<void> pullPhase(QString userId, bool resetCursor);
    // Merges a pulled page into the records. The winners are handed to the store inside m_gate, so
    // whatever is asked of it later sees them; their write is added to `saves`, for the pull to
    // await before it moves the cursor, so pages merged meanwhile share the next batch.
    QCoro::Task<void> mergePage(QList<SyncRecord> pulled, std::shared_ptr<std::vector<QCoro::Task<void>>> saves);
    DateTime nowUtc() const { return m_clock.now().toUtc(); }

    std::shared_ptr<LocalSyncStore> m_store;
    std::shared_ptr<SyncGateway> m_gateway;
    const Clock &m_clock;
    std::optional<AppErrorCode> m_lastErrorCode;
    std::optional<SyncRecordRef> m_lastFailedRecord;
    // Every read-modify-write of records and outbox (queueing, the outbox after a batch, the
    // merge of a pulled page) runs alone, so a change queued during a run is never lost.
    AsyncGate m_gate;
    // Batches pushed one operation per call go one at a time, so their calls stay kInFlight.
    AsyncGate m_oneByOne;
};

} // namespace vellora
