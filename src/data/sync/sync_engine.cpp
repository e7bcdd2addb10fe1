#include "data/sync/sync_engine.h"

#include "core/background.h"
#include "core/logging.h"
#include "domain/sync/sync_conflict_resolver.h"

#include <QHash>
#include <QSet>

#include <array>
#include <deque>
#include <utility>

namespace vellora {

namespace {

struct Marker
{
    QLatin1StringView text;
    AppErrorCode code;
};

// First match wins: full storage is tested before the list limit, the named fields before the
// bare content marker.
constexpr std::array kMarkers{
    Marker{QLatin1StringView("STORAGE_QUOTA_EXCEEDED"), AppErrorCode::storageQuotaExceeded},
    Marker{QLatin1StringView("SYNC_QUOTA_EXCEEDED"), AppErrorCode::syncQuotaListExceeded},
    Marker{QLatin1StringView("CONTENT_TOO_LONG:title"), AppErrorCode::todoTitleTooLong},
    Marker{QLatin1StringView("CONTENT_TOO_LONG:note"), AppErrorCode::todoNoteTooLong},
    Marker{QLatin1StringView("CONTENT_TOO_LONG:subtaskTitle"), AppErrorCode::todoSubtaskTitleTooLong},
    Marker{QLatin1StringView("CONTENT_TOO_LONG:nimboTargetSystemPrompt"), AppErrorCode::nimboGoalTooLong},
    Marker{QLatin1StringView("CONTENT_TOO_LONG:listName"), AppErrorCode::categoryNameInvalid},
    Marker{QLatin1StringView("CONTENT_TOO_LONG"), AppErrorCode::todoTitleTooLong},
};

// The payload's "updatedAt" when it is a time, else the stored record's time, else now.
DateTime updatedAtFor(const Json &payload, const std::optional<SyncRecord> &old, const DateTime &now)
{
    if (payload.is_object()) {
        const auto found = payload.find("updatedAt");
        if (found != payload.end() && found->is_string() && !found->get_ref<const std::string &>().empty()) {
            if (const auto parsed = DateTime::tryParse(json::toQString(*found)))
                return parsed->toUtc();
        }
    }
    return old ? old->updatedAt : now;
}

} // namespace

std::optional<AppErrorCode> syncQuotaErrorCode(QStringView text)
{
    for (const Marker &marker : kMarkers) {
        if (text.contains(marker.text))
            return marker.code;
    }
    return std::nullopt;
}

std::optional<AppErrorCode> syncQuotaErrorCode(const std::exception &error)
{
    return syncQuotaErrorCode(exceptionText(error));
}

SyncEngine::SyncEngine(std::shared_ptr<LocalSyncStore> store, std::shared_ptr<SyncGateway> gateway, const Clock &clock)
    : m_store(std::move(store))
    , m_gateway(std::move(gateway))
    , m_clock(clock)
{}

QCoro::Task<std::optional<SyncRecord>> SyncEngine::recordFor(QString key)
{
    QCoro::Task<std::optional<SyncRecord>> finding = m_store->findRecord(std::move(key));
    co_return co_await std::move(finding);
}

QCoro::Task<SyncRecord> SyncEngine::queueUpsert(QString entityType, Json payload, QString recordId)
{
    QCoro::Task<void> storing;
    SyncRecord record;
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<std::optional<SyncRecord>> looking = recordFor(SyncRecord::entityKey(entityType, recordId));
        const std::optional<SyncRecord> old = co_await std::move(looking);
        record.entityType = std::move(entityType);
        record.recordId = std::move(recordId);
        record.revision = old ? old->revision + 1 : 1;
        record.updatedAt = updatedAtFor(payload, old, nowUtc());
        record.payload = std::move(payload);
        storing = store(record, SyncOperationType::upsert);
    }
    co_await std::move(storing);
    co_return record;
}

QCoro::Task<SyncRecord> SyncEngine::queueDelete(QString todoId)
{
    QCoro::Task<void> storing;
    SyncRecord record;
    {
        QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        QCoro::Task<std::optional<SyncRecord>> looking =
            recordFor(SyncRecord::entityKey(QStringLiteral("todo"), todoId));
        const std::optional<SyncRecord> old = co_await std::move(looking);
        const DateTime now = nowUtc();
        record.entityType = QStringLiteral("todo");
        record.recordId = todoId;
        record.revision = old ? old->revision + 1 : 1;
        record.updatedAt = now;
        record.deletedAt = now;
        if (old && old->payload.is_object() && !old->payload.empty())
            record.payload = old->payload;
        else
            record.payload = Json{{"id", json::toStd(todoId)}};
        storing = store(record, SyncOperationType::delete_);
    }
    co_await std::move(storing);
    co_return record;
}

QCoro::Task<void> SyncEngine::store(SyncRecord record, SyncOperationType type)
{
    SyncOperation operation;
    operation.id = record.key() + u':' + QString::number(record.revision);
    operation.type = type;
    operation.record = std::move(record);
    operation.createdAt = nowUtc();
    // Started inside the gate, so the store takes the change before anything asked after it; its
    // write is awaited outside, where changes queued meanwhile share it.
    return m_store->saveChange(std::move(operation));
}

QCoro::Task<void> SyncEngine::synchronize(QString userId, bool pushOutbox, bool resetCursor)
{
    m_lastErrorCode.reset();
    m_lastFailedRecord.reset();
    if (pushOutbox) {
        QCoro::Task<void> pushing = pushPhase(userId);
        co_await std::move(pushing);
    }
    QCoro::Task<void> pulling = pullPhase(userId, resetCursor);
    co_await std::move(pulling);
}

QCoro::Task<void> SyncEngine::pushPhase(QString userId)
{
    // A batch with the record keys it writes.
    struct Batch
    {
        QList<SyncOperation> operations;
        QStringList keys;
    };
    struct Running
    {
        QCoro::Task<BatchOutcome> outcome;
        QStringList keys;
    };
    // Operations handed to a batch in this phase: each is pushed at most once per phase (what is
    // neither done nor refused ends the phase).
    QSet<QString> handedOut;
    std::deque<Batch> waiting;
    std::deque<Running> running;
    std::optional<QCoro::Task<QList<SyncOperation>>> reading;
    // The pending read was asked for with no batch waiting or out: an empty answer ends the phase.
    bool readWhenIdle = false;
    // The last read found nothing while batches were out: the next one waits for an answer.
    bool foundNothing = false;
    auto stopped = std::make_shared<bool>(false);
    std::exception_ptr failure;
    bool storageFull = false;
    std::vector<QCoro::Task<void>> removals;

    // The next operations are read while the batches before them are out, so the server is not
    // left waiting for the outbox. Operations of a record that is in a batch still waiting or out
    // are passed over until that batch is answered: two versions of one record are never on the
    // wire at once (a newer one queued meanwhile goes later in the same run).
    auto readMore = [&] {
        QSet<QString> keys;
        for (const Batch &batch : waiting)
            keys.unite(QSet<QString>(batch.keys.cbegin(), batch.keys.cend()));
        for (const Running &batch : running)
            keys.unite(QSet<QString>(batch.keys.cbegin(), batch.keys.cend()));
        readWhenIdle = waiting.empty() && running.empty();
        reading = m_store->readOutboxPassing(kBatchSize * kBatchesPerRead, handedOut, std::move(keys));
    };
    auto takeRead = [&](QList<SyncOperation> head) {
        for (qsizetype at = 0; at < head.size(); at += kBatchSize) {
            Batch batch;
            const qsizetype size = std::min(kBatchSize, head.size() - at);
            batch.operations.reserve(size);
            batch.keys.reserve(size);
            for (qsizetype i = at; i < at + size; ++i) {
                handedOut.insert(head[i].id);
                batch.keys.append(head[i].record.key());
                batch.operations.append(std::move(head[i]));
            }
            waiting.push_back(std::move(batch));
        }
    };
    // kBatchesInFlight batches are out at any time: as the oldest is answered the next one starts.
    auto startMore = [&] {
        while (!*stopped && !waiting.empty() && std::ssize(running) < kBatchesInFlight) {
            Batch batch = std::move(waiting.front());
            waiting.pop_front();
            running.push_back({pushBatch(std::move(batch.operations), userId, stopped), std::move(batch.keys)});
        }
    };

    while (true) {
        if (!*stopped && !reading && !foundNothing && std::ssize(waiting) < kBatchesInFlight)
            readMore();
        startMore();
        const bool needRead = reading && !*stopped && (running.empty() || waiting.empty());
        if (running.empty() && !needRead)
            break;
        if (needRead) {
            const bool idle = readWhenIdle;
            try {
                QList<SyncOperation> head = co_await std::move(*reading);
                reading.reset();
                if (head.isEmpty() && idle)
                    break;
                foundNothing = head.isEmpty();
                takeRead(std::move(head));
            } catch (...) {
                reading.reset();
                if (!failure)
                    failure = std::current_exception();
                *stopped = true;
            }
            continue;
        }
        // Outcomes are taken in outbox order, as if the batches had gone one after another; after
        // an error or full storage no batch starts, and those already out are awaited.
        BatchOutcome outcome = co_await std::move(running.front().outcome);
        running.pop_front();
        foundNothing = false;
        if (outcome.removal)
            removals.push_back(std::move(*outcome.removal));
        if (outcome.refusal)
            m_lastErrorCode = outcome.refusal;
        if (outcome.failedRecord)
            m_lastFailedRecord = outcome.failedRecord;
        storageFull = storageFull || outcome.storageFull;
        if (outcome.error && !failure)
            failure = outcome.error;
        if (failure || storageFull)
            *stopped = true;
    }
    // A read still under way is let finish; what it holds waits for the next run.
    if (reading) {
        try {
            QList<SyncOperation> unused = co_await std::move(*reading);
            releaseInBackground(std::move(unused));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    releaseInBackground(std::move(waiting));
    // What was done with has left the outbox on disk too before the run goes on; a failed write
    // fails the run (the store writes it again with its next change).
    for (QCoro::Task<void> &removal : removals) {
        try {
            co_await std::move(removal);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    // Nothing is pushed after full storage: it is the last refusal of the run.
    if (storageFull)
        m_lastErrorCode = AppErrorCode::storageQuotaExceeded;
}

QCoro::Task<SyncEngine::PushOutcome> SyncEngine::pushOne(SyncOperation operation, QString userId)
{
    PushOutcome outcome;
    try {
        // One call per operation: a refusal affects only that operation.
        QList<SyncOperation> one;
        one.append(std::move(operation));
        QCoro::Task<void> pushing = m_gateway->push(std::move(one), std::move(userId));
        co_await std::move(pushing);
    } catch (const std::exception &error) {
        outcome.refusal = syncQuotaErrorCode(error);
        if (!outcome.refusal)
            outcome.error = std::current_exception();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<SyncEngine::BatchOutcome> SyncEngine::pushBatch(QList<SyncOperation> operations, QString userId,
                                                            std::shared_ptr<bool> stopped)
{
    BatchOutcome outcome;
    QSet<QString> done;
    done.reserve(operations.size());
    // The whole batch in one call where the backend takes it; any refusal there applies nothing,
    // and the batch goes again one operation per call, so a refusal touches only its operation.
    bool pushed = false;
    if (operations.size() > 1) {
        try {
            QCoro::Task<bool> pushing = m_gateway->pushAtOnce(operations, userId);
            pushed = co_await std::move(pushing);
        } catch (...) {
            pushed = false;
        }
    }
    if (pushed) {
        for (const SyncOperation &operation : std::as_const(operations))
            done.insert(operation.id);
        releaseInBackground(std::move(operations));
    } else {
        QCoro::Task<AsyncGate::Pass> entering = m_oneByOne.enter();
        const AsyncGate::Pass pass = co_await std::move(entering);
        // kInFlight lanes take the next operation as soon as their call is answered, so a slow
        // answer holds up one lane, not a whole window. After an error or full storage no lane
        // starts another call; the calls under way are still awaited.
        auto lanes = std::make_shared<PushLanes>();
        lanes->stop = std::move(stopped);
        lanes->outcomes.resize(static_cast<std::size_t>(operations.size()));
        lanes->operations = std::move(operations);
        lanes->refs.reserve(lanes->operations.size());
        for (const SyncOperation &operation : std::as_const(lanes->operations))
            lanes->refs.append({operation.id, SyncRecordRef{operation.record.entityType, operation.record.recordId}});
        std::vector<QCoro::Task<void>> running;
        const qsizetype laneCount = std::min(kInFlight, lanes->operations.size());
        running.reserve(static_cast<std::size_t>(laneCount));
        for (qsizetype i = 0; i < laneCount; ++i)
            running.push_back(pushLane(lanes, userId));
        for (QCoro::Task<void> &lane : running)
            co_await std::move(lane);

        for (qsizetype i = 0; i < lanes->operations.size(); ++i) {
            const std::optional<PushOutcome> &pushedOne = lanes->outcomes[static_cast<std::size_t>(i)];
            if (!pushedOne)
                continue;
            const auto &[operationId, record] = lanes->refs[i];
            if (pushedOne->error) {
                if (!outcome.error)
                    outcome.error = pushedOne->error;
                continue;
            }
            if (pushedOne->refusal) {
                outcome.refusal = pushedOne->refusal;
                qCWarning(lcSync).noquote()
                    << "The server refused" << SyncRecord::entityKey(record.entityType, record.recordId) << "with"
                    << appErrorCodeName(*pushedOne->refusal);
                // Full storage: this and the rest of the batch wait for the next run.
                if (*pushedOne->refusal == AppErrorCode::storageQuotaExceeded) {
                    outcome.storageFull = true;
                    continue;
                }
                // Content the server will never accept is dropped, not retried.
                outcome.failedRecord = record;
            }
            done.insert(operationId);
        }
        if (outcome.error || outcome.storageFull)
            *lanes->stop = true;
        // A failed batch stays queued as a whole; the repeated push of what got through is harmless.
        if (outcome.error)
            co_return outcome;
    }

    // By id: operations queued while the batch was out (newer revisions of its records among
    // them, under other ids) stay. The store takes the removal in gate order; the run awaits its
    // write, so neither an edit queued meanwhile nor the next batch waits for the disk.
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    outcome.removal = m_store->removeOperations(std::move(done));
    co_return outcome;
}

QCoro::Task<void> SyncEngine::pushLane(std::shared_ptr<PushLanes> lanes, QString userId)
{
    while (!*lanes->stop && lanes->next < lanes->operations.size()) {
        const qsizetype index = lanes->next++;
        QCoro::Task<PushOutcome> pushing = pushOne(std::move(lanes->operations[index]), userId);
        PushOutcome outcome = co_await std::move(pushing);
        if (outcome.error || outcome.refusal == AppErrorCode::storageQuotaExceeded)
            *lanes->stop = true;
        lanes->outcomes[static_cast<std::size_t>(index)] = std::move(outcome);
    }
}

QCoro::Task<void> SyncEngine::pullPhase(QString userId, bool resetCursor)
{
    std::optional<DateTime> since;
    if (!resetCursor) {
        QCoro::Task<std::optional<DateTime>> reading = m_store->readCursor();
        since = co_await std::move(reading);
    }
    auto saves = std::make_shared<std::vector<QCoro::Task<void>>>();
    std::exception_ptr failure;
    DateTime cursor;
    try {
        QCoro::Task<DateTime> pulling = m_gateway->pullAll(
            since, userId, [this, saves](QList<SyncRecord> page) { return mergePage(std::move(page), saves); });
        cursor = co_await std::move(pulling);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every write started is awaited, also when the pull failed; the cursor moves only past
    // records that are stored.
    for (QCoro::Task<void> &saving : *saves) {
        try {
            co_await std::move(saving);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    QCoro::Task<void> saving = m_store->saveCursor(cursor);
    co_await std::move(saving);
}

QCoro::Task<void> SyncEngine::mergePage(QList<SyncRecord> pulled, std::shared_ptr<std::vector<QCoro::Task<void>>> saves)
{
    if (pulled.isEmpty())
        co_return;
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QList<QString> keys;
    keys.reserve(pulled.size());
    for (const SyncRecord &record : pulled)
        keys.append(record.key());
    QCoro::Task<QHash<QString, SyncRecord>> finding = m_store->findRecords(std::move(keys));
    QHash<QString, SyncRecord> current = co_await std::move(finding);

    // Each record is merged with what is stored for its key at that point, an earlier record of the
    // same page included, exactly as saving them one by one would. Only winners are copied: most
    // of a page is either new here or already stored as it is.
    QList<SyncRecord> changed;
    QHash<QString, qsizetype> changedAt;
    for (SyncRecord &record : pulled) {
        QString key = record.key();
        const SyncRecord *local = nullptr;
        const auto earlier = changedAt.constFind(key);
        if (earlier != changedAt.constEnd()) {
            local = &changed[*earlier];
        } else if (const auto stored = current.constFind(key); stored != current.constEnd()) {
            local = &*stored;
        }
        if (local && !SyncConflictResolver::pulledWins(*local, record))
            continue;
        if (earlier != changedAt.constEnd()) {
            changed[*earlier] = std::move(record);
        } else {
            changedAt.insert(std::move(key), changed.size());
            changed.append(std::move(record));
        }
    }
    // What was compared and not kept is freed on the pool.
    releaseInBackground(std::move(current));
    releaseInBackground(std::move(pulled));
    if (changed.isEmpty())
        co_return;
    // Started inside the gate, so the store takes them before anything asked after them.
    saves->push_back(m_store->saveRecords(std::move(changed)));
}

} // namespace vellora
