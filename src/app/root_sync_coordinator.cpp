// The root's sync: the stack, the outbox, the runs and their merge, the manual sync.
#include "app/root_sync_coordinator.h"

#include "app/root_services.h"
#include "app/root_view.h"
#include "core/task_tracker.h"
#include "core/timers.h"
#include "data/local/account_local_workspace_store.h"
#include "data/remote/backend_clients.h"
#include "l10n/app_localizations.h"

#include "application/state/cold_archive_controller.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/local/shared_preferences_sync_store.h"
#include "data/remote/cloudbase_client.h"
#include "data/remote/cloudbase_sync_gateway.h"
#include "data/remote/nimbo_claim_gateway.h"
#include "data/remote/pocketbase_sync_gateway.h"
#include "data/sync/sync_engine.h"
#include "domain/nimbo/nimbo_worker_presence_record.h"
#include "domain/nimbo/nimbo_workers_document.h"
#include "domain/templates/todo_user_template.h"
#include "domain/todo/todo_categories_document.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

const QString kTodoEntity = QStringLiteral("todo");
const QString kCategoriesEntity = QStringLiteral("todo_categories");
// One letter apart from the presence entity below, but a different thing: this is a single
// document listing the configured Workers, while "nimbo_worker" has one record per Worker and
// device.
const QString kWorkersEntity = QStringLiteral("nimbo_workers");
const QString kPresenceEntity = QStringLiteral("nimbo_worker");
const QString kTemplatesEntity = QStringLiteral("todo_user_templates");
// The lists, the Workers and the templates each travel as one whole document, so the entity type
// tells them apart and the record id is the same for all three.
const QString kDocumentId = QStringLiteral("default");

bool isCredentialFailure(const std::exception &error)
{
    return exceptionText(error).contains(QLatin1StringView("MISSING_CREDENTIALS"))
           || CloudBaseClient::isAccessTokenExpiredError(error);
}

// Points into the given list, which must stay unchanged while the pointer is used. A missing and a
// deleted document both give null, so a deletion on the server leaves the local lists, Workers or
// templates as they are.
const SyncRecord *liveRecord(const QList<SyncRecord> &records, const QString &entityType)
{
    for (const SyncRecord &record : records) {
        if (record.entityType == entityType && record.recordId == kDocumentId && !record.isDeleted())
            return &record;
    }
    return nullptr;
}

// The document with the elements of `arrayKey` that `read` refuses left out, each logged: one
// unreadable list or template must not keep the others from arriving.
template<typename Read>
Json withoutUnreadable(const Json &document, const char *arrayKey, const QString &what, Read read)
{
    // A document of another shape is returned untouched; judging it is left to the parser that the
    // caller runs next.
    if (!document.is_object() || !document.contains(arrayKey) || !document[arrayKey].is_array())
        return document;
    Json kept = document;
    Json elements = Json::array();
    for (const Json &element : document[arrayKey]) {
        // Read is called for its exception alone and the element is kept as it came. Of three
        // elements with a malformed second, the first and third remain in their order. Errors
        // other than FormatError pass through to the caller.
        try {
            read(element);
            elements.push_back(element);
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped a pulled" << what << "that cannot be read:" << error.text();
        }
    }
    kept[arrayKey] = std::move(elements);
    return kept;
}

// What a manual sync that could not run tells the user.
AppErrorCode refusalCode(SyncRunOutcome outcome)
{
    // There is no default branch, so a compiler that checks enum switches can point out an outcome
    // added later without a case.
    switch (outcome) {
    case SyncRunOutcome::signedOut:
        return AppErrorCode::notLoggedIn;
    case SyncRunOutcome::noBackend:
    case SyncRunOutcome::notRestored:
    case SyncRunOutcome::disposed:
        return AppErrorCode::authServiceUnavailable;
    case SyncRunOutcome::ran:
    case SyncRunOutcome::joined:
    case SyncRunOutcome::held:
    case SyncRunOutcome::otherOwner:
        // A run, a guest sign-in or a workspace switch is under way.
        return AppErrorCode::syncAlreadyRunning;
    }
    return AppErrorCode::syncAlreadyRunning;
}

// Gives "title#id" entries for the log, such as "Milk#a1、Tea#b2". The pointers must not be null.
QString todoLabels(const QList<const Todo *> &todos)
{
    QStringList labels;
    for (const Todo *todo : todos)
        labels.append(todo->title + u'#' + todo->id);
    return labels.join(QStringLiteral("、"));
}

} // namespace

RootSyncCoordinator::RootSyncCoordinator(CoordinatorHost &root, GatewayWrapper wrapGateway)
    : RootSyncCoordinator(root.syncCoordinatorParts(), std::move(wrapGateway))
{}

RootSyncCoordinator::RootSyncCoordinator(SyncCoordinatorParts parts, GatewayWrapper wrapGateway)
    : m_root(parts)
    , m_wrapGateway(std::move(wrapGateway))
{}

RootSyncCoordinator::~RootSyncCoordinator() = default;

// --- The stack -----------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::initialize()
{
    // Builds the engine and gateways for the backend chosen in the settings. It can run again
    // after a change of backend: these parts are replaced while the store, and with it the records
    // and the outbox, stays.
    if (m_disposed)
        co_return;
    // One store for the life of the root: it keeps the records decoded and is their only writer.
    if (!m_store)
        m_store = std::make_shared<SharedPreferencesSyncStore>(m_root.preferences, m_root.clock);
    const SyncBackendConfig config = m_root.settings.syncBackend();
    std::shared_ptr<SyncGateway> gateway;
    if (config.kind() == SyncBackendKind::cloudbase) {
        const auto client = m_root.backends.cloudBase(config.cloudBaseEnvironment());
        gateway = std::make_shared<CloudBaseSyncGateway>(client);
        m_claimGateway = std::make_shared<CloudBaseNimboClaimGateway>(client);
    } else {
        const auto client = m_root.backends.pocketBase(config);
        gateway = std::make_shared<PocketBaseSyncGateway>(client, m_root.clock, m_root.timers);
        m_claimGateway = std::make_shared<PocketBaseNimboClaimGateway>(client);
    }
    // The wrapper is optional and goes around the sync gateway; the claim gateway is used as
    // built.
    if (m_wrapGateway)
        gateway = m_wrapGateway(std::move(gateway));
    m_engine = std::make_shared<SyncEngine>(m_store, std::move(gateway), m_root.clock);
    // A run still waiting on the former engine finds a different generation when it resumes and
    // leaves its pulled records unmerged.
    ++m_generation;
    m_root.syncTimers.restartPeriodicSync();
    m_root.syncTimers.restartMailboxPolling();
    // With an engine in place, changes the controller had to hold back can be queued now.
    m_root.work.start([this] { return m_root.saving.persistTodos(); },
                      QStringLiteral("Saving the to-dos after the sync set-up"));
    m_root.work.start([this] { return m_root.localData.reconcileAccountWorkspace(); },
                      QStringLiteral("Reconciling after the sync set-up"));
    // A request can still stand from a credential retry that was refused, for example because the
    // engine had been dropped in the meantime.
    startOwedRun();
}

void RootSyncCoordinator::dropBackends()
{
    // Queuing and new runs are refused from here on until initialize builds a new engine. A run
    // under way keeps its engine alive through its own shared pointer, but the raised generation
    // stops its merge. The store is not touched.
    m_engine.reset();
    m_claimGateway.reset();
    ++m_generation;
}

void RootSyncCoordinator::dispose()
{
    // Does not break off a run that is under way; its steps see the flag when they resume. The
    // run-again request is withdrawn so that its end does not start another.
    m_disposed = true;
    m_syncRunAgain = false;
}

bool RootSyncCoordinator::canQueueTodoChanges() const
{
    // The one condition for putting anything in the outbox: not disposed, an engine present and a
    // signed-in user.
    return !m_disposed && m_engine && m_root.settings.syncUserId().has_value();
}

// --- The outbox ----------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::queueTodoChanges(TodoSyncChanges changes)
{
    // Moves the given ids into the outbox. The caller has already taken them from the controller,
    // so those that cannot be queued must be handed back, or the changes would be forgotten.
    QPointer<RootSyncCoordinator> self(this);
    TodoController &todos = m_root.todos;
    // A copy of the shared pointer, because dropBackends may release the member while this
    // coroutine waits.
    const std::shared_ptr<SyncEngine> engine = m_engine;
    if (!engine || !canQueueTodoChanges()) {
        todos.markDirty(changes.dirtyIds);
        todos.returnPendingRemoteDeletes(changes.pendingDeleteIds);
        co_return;
    }
    const QStringList &deletes = changes.pendingDeleteIds;
    QStringList changed = changes.dirtyIds;
    // An id in both lists goes out as a deletion alone: dirty {a, b} with deletions {b} leaves {a}
    // to upsert.
    changed.removeIf([&deletes](const QString &id) { return deletes.contains(id); });
    // Each counter moves on after its entry has been queued, so the entry that failed is among
    // those handed back. With deletions {x, y} and an error at y, the count is 1: y and all the
    // upserts return to the controller.
    qsizetype deletesQueued = 0;
    qsizetype changesQueued = 0;
    // What was not queued goes back to the controller, whatever stopped the loop.
    auto putBack = [&] {
        todos.returnPendingRemoteDeletes(deletes.mid(deletesQueued));
        todos.markDirty(changed.mid(changesQueued));
    };
    try {
        for (; deletesQueued < deletes.size(); ++deletesQueued) {
            auto queueing = engine->queueDelete(deletes[deletesQueued]);
            co_await std::move(queueing);
            if (!self)
                co_return;
        }
        for (; changesQueued < changed.size(); ++changesQueued) {
            const QString &id = changed[changesQueued];
            // Read at the moment of queuing, so an edit made during an earlier wait goes out in
            // its latest form. An id without a to-do has nothing to send and is passed over as
            // done.
            const std::optional<Todo> todo = todos.todoById(id);
            if (!todo)
                continue;
            if (todo->deletedAt) {
                auto queueing = engine->queueDelete(id);
                co_await std::move(queueing);
            } else {
                auto queueing = engine->queueUpsert(kTodoEntity, todo->toSyncPayload(), id);
                co_await std::move(queueing);
            }
            if (!self)
                co_return;
        }
    } catch (const StateError &error) {
        if (!self)
            co_return;
        putBack();
        qCWarning(lcSync).noquote() << "To-do changes stay unqueued for now:" << error.text();
        co_return;
    } catch (...) {
        // An unexpected error also hands the rest back, but unlike the StateError above it goes on
        // to the caller.
        if (self)
            putBack();
        throw;
    }
    m_root.syncTimers.scheduleDebouncedSync();
}

QCoro::Task<void> RootSyncCoordinator::queueDocument(QString entityType, Json document)
{
    QPointer<RootSyncCoordinator> self(this);
    // A document that cannot be queued is not remembered here, unlike a to-do change, which
    // returns to the controller as dirty.
    const std::shared_ptr<SyncEngine> engine = m_engine;
    if (!engine || !canQueueTodoChanges())
        co_return;
    auto queueing = engine->queueUpsert(entityType, std::move(document), kDocumentId);
    co_await std::move(queueing);
    if (self)
        m_root.syncTimers.scheduleDebouncedSync();
}

// Returns whether the record was queued and leaves scheduling a sync to the caller. Nothing of
// this object is used after the wait, so it needs no self check.
QCoro::Task<bool> RootSyncCoordinator::queueRecordUpsert(QString entityType, Json payload, QString recordId)
{
    const std::shared_ptr<SyncEngine> engine = m_engine;
    if (!engine || !canQueueTodoChanges())
        co_return false;
    auto queueing = engine->queueUpsert(std::move(entityType), std::move(payload), std::move(recordId));
    co_await std::move(queueing);
    co_return true;
}

// The outcome is discarded: a failed run throws, but one refused or joined to another returns
// normally. A caller that must know whether anything ran uses synchronize itself.
QCoro::Task<void> RootSyncCoordinator::synchronizeRethrowingErrors()
{
    SyncRunOptions options;
    options.rethrowErrors = true;
    auto running = synchronize(options);
    co_await std::move(running);
}

QCoro::Task<void> RootSyncCoordinator::queueCategoriesSync()
{
    const SettingsController &settings = m_root.settings;
    // The pinned list travels in the same document as the lists, so a change to either is sent by
    // queuing this one.
    const TodoCategoriesDocument document(settings.categories(), m_root.clock.now().toUtc(), settings.pinnedListId());
    auto queueing = queueDocument(kCategoriesEntity, document.toJson());
    co_await std::move(queueing);
}

QCoro::Task<void> RootSyncCoordinator::queueNimboWorkersSync()
{
    const NimboWorkersDocument document{m_root.settings.nimboWorkers(), m_root.clock.now().toUtc()};
    auto queueing = queueDocument(kWorkersEntity, document.toJson());
    co_await std::move(queueing);
}

QCoro::Task<void> RootSyncCoordinator::queueTodoUserTemplatesSync()
{
    const TodoUserTemplatesDocument document{m_root.templates.templates(), m_root.clock.now().toUtc()};
    auto queueing = queueDocument(kTemplatesEntity, document.toJson());
    co_await std::move(queueing);
}

// --- Runs ----------------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::synchronizeNow()
{
    auto running = synchronize(SyncRunOptions{});
    co_await std::move(running);
}

// Checks whether a run may start, carries it out, records a failure and retries once after a
// credential error. The checks contain no wait, so nothing can change between them and the setting
// of m_syncInProgress.
QCoro::Task<SyncRunOutcome> RootSyncCoordinator::synchronize(SyncRunOptions options)
{
    if (m_disposed)
        co_return SyncRunOutcome::disposed;
    if (m_syncHold && !options.ignoreHold)
        co_return SyncRunOutcome::held;
    SettingsController &settings = m_root.settings;
    const std::optional<QString> userId = settings.syncUserId();
    if (!userId)
        co_return SyncRunOutcome::signedOut;
    if (!m_engine || !m_store)
        co_return SyncRunOutcome::noBackend;
    // A merge replaces the to-dos: never before the stored ones are in.
    if (!m_root.saving.todosRestored())
        co_return SyncRunOutcome::notRestored;
    // The data on screen is another owner's until the workspace switch has run: nothing of it may
    // reach this account.
    if (const std::optional<QString> &owner = m_root.localData.workspaceOwnerId(); owner && *owner != *userId)
        co_return SyncRunOutcome::otherOwner;
    // The caller is not kept waiting for the run in progress. Requests made meanwhile collapse
    // into one flag: three calls during a run lead to a single further run.
    if (m_syncInProgress) {
        m_syncRunAgain = true;
        co_return SyncRunOutcome::joined;
    }
    m_syncInProgress = true;
    // The run starting now answers whatever was asked for before, so the request is cleared here
    // and not by the refusals above, which leave it standing.
    m_syncRunAgain = false;
    ++m_runsStarted;
    // Whoever started it (a timer, a screen, a Nimbo pass), the root's shutdown waits for the run.
    const TaskTracker::Guard counted(m_root.work, QStringLiteral("A sync run"));

    QPointer<RootSyncCoordinator> self(this);
    std::exception_ptr failure;
    try {
        auto running = runOnce(options, m_engine, *userId);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return SyncRunOutcome::ran;
    if (failure) {
        // Stays as the text for a failure that is not a std::exception; such a failure is not
        // taken for a credential error either.
        QString text = QStringLiteral("Unknown error");
        bool credential = false;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            text = exceptionText(error);
            credential = isCredentialFailure(error);
        } catch (...) {
        }
        qCWarning(lcSync).noquote() << "The sync failed:" << text;
        if (m_disposed) {
            // The quit cut it short: what it did not push waits for the next start.
            const std::shared_ptr<LocalSyncStore> store = m_store;
            try {
                auto reading = store->readOutbox();
                const QList<SyncOperation> left = co_await std::move(reading);
                qCWarning(lcSync) << "The sync ended early at quit:" << left.size()
                                  << "changes stay in the outbox for the next start";
            } catch (const std::exception &error) {
                qCWarning(lcSync).noquote()
                    << "The sync ended early at quit; the outbox cannot be read:" << exceptionText(error);
            }
            if (!self)
                co_return SyncRunOutcome::ran;
        } else {
            // A failure recognised as a quota problem is kept as the name of its error code, any
            // other as its plain text.
            const std::optional<AppErrorCode> code = syncQuotaErrorCode(text);
            settings.setLastSyncError(code ? appErrorCodeName(*code) : text);
        }
        // During the delay m_syncInProgress is still set, so other requests join this run and do
        // not start one of their own.
        if (credential && options.allowCredentialRetry && !m_disposed) {
            auto waiting = waitOn(m_root.timers, kCredentialRetryDelay);
            co_await std::move(waiting);
            if (!self)
                co_return SyncRunOutcome::ran;
            // Must be cleared before the nested call. With the flag still set, the retry would
            // take this very run for another one and return as joined without syncing.
            m_syncInProgress = false;
            // The caller's other options carry over, including whether errors are rethrown.
            // Switching off the credential retry limits the chain to one more attempt.
            SyncRunOptions retry = options;
            retry.allowCredentialRetry = false;
            // A retry that fails again is that caller's failure too (the manual sync says so).
            // The flags belong to the retry (and to the run-again it may start) from here on.
            auto retrying = synchronize(retry);
            const SyncRunOutcome retried = co_await std::move(retrying);
            // A refused retry has not reached finishRun, so the snapshot taken for the merge is
            // released here. Calling finishRun instead would use up the standing request.
            if (self && retried != SyncRunOutcome::ran) {
                // Refused: this run ends here. A run asked for meanwhile stays owed until one can go.
                m_runStartTodos = {};
            }
            co_return retried;
        }
    }
    // Comes before the rethrow, so a failed run also gives up the in-progress flag and lets the
    // next one start.
    finishRun();
    if (failure && options.rethrowErrors)
        std::rethrow_exception(failure);
    co_return SyncRunOutcome::ran;
}

void RootSyncCoordinator::startOwedRun()
{
    // A refused run leaves the request standing; the run that starts clears it.
    if (m_syncRunAgain && !m_syncInProgress && !m_syncHold && !m_disposed)
        m_root.work.start([this] { return synchronizeNow(); },
                          QStringLiteral("The sync asked for while none could run"));
}

void RootSyncCoordinator::finishRun()
{
    // Cleared ahead of the follow-up run, which would otherwise find a run in progress and merely
    // join it. The follow-up is handed to the tracker and not awaited by the caller of the
    // finished run.
    m_syncInProgress = false;
    m_runStartTodos = {};
    if (!m_syncRunAgain)
        return;
    m_syncRunAgain = false;
    if (!m_syncHold && !m_disposed)
        m_root.work.start([this] { return synchronizeNow(); }, QStringLiteral("The sync asked for during a run"));
}

// One run in three stages: queue what the controller still holds, let the engine exchange records
// with the server, then merge the stored records into the app. Engine and user id are taken by
// value, so they stay the same throughout the waits.
QCoro::Task<void> RootSyncCoordinator::runOnce(SyncRunOptions options, std::shared_ptr<SyncEngine> engine,
                                               QString userId)
{
    QPointer<RootSyncCoordinator> self(this);
    TodoController &todos = m_root.todos;
    // Changes the controller still holds (found at start-up before anything could be queued, or
    // handed back after a failure) go out with this run.
    if (options.pushOutbox && (!todos.dirtyIds().isEmpty() || !todos.pendingRemoteDeleteIds().isEmpty())) {
        auto persisting = m_root.saving.persistTodos();
        co_await std::move(persisting);
        if (!self || m_disposed)
            co_return;
    }
    // The to-dos as the engine starts. The merge compares against this snapshot to find what was
    // edited during the exchange, so it has to be taken after the queuing above and before the
    // wait below.
    m_runStartTodos = todos.todos();
    // Remembered before the wait and compared after it; a difference means that the backends were
    // replaced or dropped in between.
    const quint64 generation = m_generation;
    auto syncing = engine->synchronize(userId, options.pushOutbox, options.resetCursor);
    co_await std::move(syncing);
    // Another owner's data or another backend now: what this run pulled is not theirs.
    if (!self || m_disposed || generation != m_generation)
        co_return;
    auto merging = mergePulled(engine, generation);
    co_await std::move(merging);
}

struct RootSyncCoordinator::MergeOutcome
{
    TodoSnapshot merged;
    // The to-dos before the merge by id, as full copies, since they are needed for the notices
    // after the replacement.
    QHash<QString, Todo> previous;
    // Ids that are live on the server but lie in this device's cold archive. They are queued as
    // deletions.
    QStringList archivedOnServer;
    // Ids to upload after the merge: to-dos the server has no record of, and those whose record
    // lacks values the local copy still had.
    QStringList toQueue;
};

QCoro::Task<void> RootSyncCoordinator::mergePulled(std::shared_ptr<SyncEngine> engine, quint64 generation)
{
    QPointer<RootSyncCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    TodoController &todos = m_root.todos;

    // Every read first: between the snapshot of the current to-dos and their replacement nothing
    // waits, so no edit can slip in and be overwritten.
    auto reading = engine->store().readRecords();
    const QList<SyncRecord> records = co_await std::move(reading);
    if (!self || m_disposed || generation != m_generation)
        co_return;
    // Not knowing the archive's owner does not stop the merge. The step may wait, so it belongs
    // before the snapshot of the current to-dos.
    try {
        auto owning = m_root.localData.ensureColdArchiveOwner();
        co_await std::move(owning);
    } catch (const StateError &error) {
        qCInfo(lcSync).noquote() << "Merging without a known archive owner:" << error.text();
    }
    if (!self || m_disposed || generation != m_generation)
        co_return;

    MergeOutcome outcome;
    {
        // No co_await may be added inside this block. Its maps hold plain pointers into the
        // snapshots, and a suspension would let edits in between reading the to-dos and replacing
        // them.
        const QSet<QString> archived = m_root.coldArchive.archivedIds();
        const TodoSnapshot current = todos.todos();
        QHash<QString, const Todo *> currentById;
        for (const Todo &todo : current)
            currentById.insert(todo.id, &todo);
        for (const Todo &todo : current)
            outcome.previous.insert(todo.id, todo);

        // The user's own changes win over what the run read: those made since it started, those
        // still on their way to the outbox, and those waiting in the controller.
        QSet<QString> localWins = m_root.saving.unqueuedTodoIds();
        // Taking empties the controller's lists. Both are handed back right after the replacement
        // below; without that, these changes would never be uploaded.
        const QStringList heldDirty = todos.takeDirtyIds();
        const QStringList heldDeletes = todos.takePendingRemoteDeleteIds();
        for (const QString &id : heldDirty)
            localWins.insert(id);
        for (const QString &id : heldDeletes)
            localWins.insert(id);
        // Edits are found by address, not by content. If the run began with items A1 and B1 and
        // the list now holds A1 and B2, B is taken as edited. A to-do added since has no entry, so
        // it compares with null and counts as well.
        QHash<QString, const Todo *> atStart;
        for (const TodoSnapshot::Item &item : m_runStartTodos.items())
            atStart.insert(item->id, item.get());
        for (const TodoSnapshot::Item &item : current.items()) {
            if (atStart.value(item->id) != item.get())
                localWins.insert(item->id);
        }

        // Three sets sort the local to-dos further down: recorded has the id of each to-do record,
        // deleted ones included; pulledIds has the live ones that were taken over; unreadable has
        // those that could not be parsed.
        QList<Todo> kept;
        QSet<QString> recorded;
        QSet<QString> pulledIds;
        QSet<QString> unreadable;
        QStringList reupload;
        for (const SyncRecord &record : records) {
            if (record.entityType != kTodoEntity)
                continue;
            // Noted before the test for deletion. An id that is recorded but not pulled is how a
            // deletion on the server is recognised below.
            recorded.insert(record.recordId);
            if (record.isDeleted())
                continue;
            const Todo *local = currentById.value(record.recordId);
            // The record is ignored in favour of the local copy, yet its id counts as pulled;
            // otherwise the to-do would be sorted out below as deleted on the server.
            if (local && localWins.contains(record.recordId)) {
                pulledIds.insert(record.recordId);
                if (archived.contains(record.recordId))
                    outcome.archivedOnServer.append(record.recordId);
                else
                    kept.append(*local);
                continue;
            }
            Todo pulled;
            try {
                // The local copy, or null for a to-do new here, is passed along so that fields
                // absent from the payload can be kept from it.
                pulled = Todo::fromSyncPayload(record.payload, local);
            } catch (const FormatError &error) {
                // One unreadable record must not stop the others; the local copy stays as it is.
                unreadable.insert(record.recordId);
                qCWarning(lcSync).noquote()
                    << "Skipped a pulled to-do that cannot be read:" << record.recordId << error.text();
                continue;
            }
            pulledIds.insert(pulled.id);
            if (archived.contains(pulled.id)) {
                outcome.archivedOnServer.append(pulled.id);
                continue;
            }
            // A value present after parsing but absent from the payload came from the local copy,
            // so the server lacks it. For example, a payload without "plannedDate" for a to-do
            // planned here puts its id up for upload.
            const Json &payload = record.payload;
            if ((!payload.contains("backgroundColorId") && pulled.backgroundColorId)
                || (!payload.contains("plannedDate") && pulled.plannedDate)
                || (!payload.contains("reminderAt") && pulled.reminderAt))
                reupload.append(pulled.id);
            kept.append(std::move(pulled));
        }

        QList<Todo> localOnly;
        QStringList localOnlyIds;
        QList<const Todo *> goneOnServer;
        QList<const Todo *> goneToArchive;
        for (const Todo &todo : current) {
            // The order of the tests matters. Archived to-dos leave the list first; an unreadable
            // record keeps the local copy without uploading it; an id with no record at all is
            // kept and uploaded as new; an id with a record that was not pulled was deleted on the
            // server and leaves. Whatever matches none of these is already in kept.
            if (archived.contains(todo.id)) {
                goneToArchive.append(&todo);
            } else if (unreadable.contains(todo.id)) {
                localOnly.append(todo);
            } else if (!recorded.contains(todo.id)) {
                localOnly.append(todo);
                localOnlyIds.append(todo.id);
            } else if (!pulledIds.contains(todo.id)) {
                goneOnServer.append(&todo);
            }
        }
        if (!goneOnServer.isEmpty())
            qCDebug(lcSync).noquote() << QStringLiteral("Nimbo 同步：%1 条本地待办因云端已删除而移出列表（%2）")
                                             .arg(goneOnServer.size())
                                             .arg(todoLabels(goneOnServer));
        if (!goneToArchive.isEmpty())
            qCDebug(lcSync).noquote() << QStringLiteral("Nimbo 同步：%1 条本地待办因在本机冷归档而移出列表（%2）")
                                             .arg(goneToArchive.size())
                                             .arg(todoLabels(goneToArchive));

        outcome.merged = TodoSnapshot::of(unionRemoteAndLocalOnly(localOnly, kept));
        // From here the controller holds the merged list. The dirty marks go back afterwards so
        // that they apply to the new list.
        m_root.saving.applyRemoteTodos(outcome.merged);
        // What the user still has to upload stays theirs after the replacement.
        todos.markDirty(heldDirty);
        todos.returnPendingRemoteDeletes(heldDeletes);
        outcome.toQueue = reupload + localOnlyIds;
    }

    // Follows the replacement because the notification looks the to-do up in the controller and
    // words itself by the status found there.
    auto notifying = m_root.links.nimboCoordinator().notifyResultsFromSync(outcome.merged, outcome.previous);
    co_await std::move(notifying);
    if (!self || m_disposed)
        co_return;
    auto sweeping = m_root.localData.runColdArchiveSweep();
    co_await std::move(sweeping);
    if (!self || m_disposed)
        co_return;
    // A to-do moved into this device's cold archive leaves the server too.
    for (const QString &id : std::as_const(outcome.archivedOnServer)) {
        // Queued directly with the engine, as an archived to-do is no longer in the controller's
        // list to be marked there. The debounced sync requested below sends the deletions.
        auto deleting = engine->queueDelete(id);
        co_await std::move(deleting);
        if (!self || m_disposed)
            co_return;
    }
    if (!outcome.archivedOnServer.isEmpty())
        m_root.syncTimers.scheduleDebouncedSync();
    if (!outcome.toQueue.isEmpty()) {
        // Marking alone sends nothing: persistTodos then moves the dirty ids to the outbox, the
        // same way as at the start of a run.
        todos.markDirty(outcome.toQueue);
        auto persisting = m_root.saving.persistTodos();
        co_await std::move(persisting);
        if (!self || m_disposed)
            co_return;
    }

    // Worker presence, one unreadable record skipped at a time.
    QList<Json> presence;
    for (const SyncRecord &record : records) {
        if (record.entityType == kPresenceEntity && !record.isDeleted())
            presence.append(record.payload);
    }
    // Called even with an empty list, so the settings also learn when no presence record is left.
    settings.updateNimboWorkerPresenceRecords(NimboWorkerPresenceRecord::readAll(presence), m_root.clock.now());

    // The three documents.
    if (const SyncRecord *record = liveRecord(records, kCategoriesEntity)) {
        try {
            const Json payload = withoutUnreadable(record->payload, "categories", QStringLiteral("list"),
                                                   [](const Json &element) { (void)TodoCategory::fromJson(element); });
            const TodoCategoriesDocument document = TodoCategoriesDocument::fromJson(payload);
            // A document without lists is not applied, so it cannot empty the lists on this
            // device.
            if (!document.categories.isEmpty()) {
                const QList<TodoCategory> local = settings.categories();
                // Each step starts from the result of the one before and fills in one kind of
                // local detail that the pulled lists lack; the question after it tells whether
                // anything was filled in. A step that started from the document again would lose
                // the earlier additions.
                QList<TodoCategory> merged = document.categoriesPreservingLocalIcons(local);
                const bool icons = document.didPreserveLocalIcons(merged);
                merged = document.categoriesPreservingLocalBackgroundColors(merged, local);
                const bool colours = document.didPreserveLocalBackgroundColors(merged);
                merged = document.categoriesPreservingLocalPasswords(merged, local);
                const bool passwords = document.didPreserveLocalPasswords(merged);
                merged = document.categoriesPreservingLocalCollapsed(merged, local);
                const bool collapsed = document.didPreserveLocalCollapsed(merged);
                merged = document.categoriesPreservingLocalGroups(merged, local);
                const bool groups = document.didPreserveLocalGroups(merged);
                settings.applySyncedCategories(merged);
                // The flag separates a document that says nothing about a pinned list from one
                // that states there is none.
                settings.applySyncedPinnedListId(document.pinnedListId, document.hasPinnedListId);
                // Uploads the lists when this device added something the server's document did not
                // have. If none of the five did, nothing is sent, so a complete document does not
                // cause a new change in each run.
                if (icons || colours || passwords || collapsed || groups)
                    m_root.work.start([this] { return queueCategoriesSync(); },
                                      QStringLiteral("Uploading the completed lists"));
            }
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped the pulled lists:" << error.text();
        }
    }
    if (const SyncRecord *record = liveRecord(records, kWorkersEntity)) {
        try {
            const NimboWorkersDocument document = NimboWorkersDocument::fromJson(record->payload, m_root.clock);
            // An empty document leaves the configured Workers alone. The merge keeps the local
            // paths, because a workspace folder belongs to this device and not to the account.
            if (!document.workers.isEmpty())
                settings.replaceNimboWorkers(
                    NimboWorkersDocument::mergeRemotePreservingLocalPaths(settings.nimboWorkers(), document.workers));
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped the pulled Workers:" << error.text();
        }
    }
    if (const SyncRecord *record = liveRecord(records, kTemplatesEntity)) {
        // Declared outside the try so that the replacement below is not covered by it: an error
        // while replacing the templates is a failure of the run, not an unreadable document.
        // Unlike lists and Workers, an empty set of templates is applied.
        std::optional<TodoUserTemplatesDocument> document;
        try {
            const Clock &clock = m_root.clock;
            const Json payload =
                withoutUnreadable(record->payload, "templates", QStringLiteral("template"),
                                  [&clock](const Json &element) { (void)TodoUserTemplate::fromJson(element, clock); });
            document = TodoUserTemplatesDocument::fromJson(payload, clock);
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped the pulled templates:" << error.text();
        }
        if (document) {
            auto replacing = m_root.templates.replaceTemplates(document->templates);
            co_await std::move(replacing);
            if (!self || m_disposed)
                co_return;
        }
    }

    // The report of the run.
    const std::optional<AppErrorCode> &refusal = engine->lastErrorCode();
    // A run that gets this far clears the error of an earlier one, unless the engine noted a
    // refusal without throwing.
    settings.setLastSyncError(refusal ? std::optional<QString>(appErrorCodeName(*refusal)) : std::nullopt);
    std::optional<QString> rejectedTitle;
    // Only a rejected to-do has a title to show. For other records, for a to-do no longer here and
    // for a run without a rejection, the earlier title is cleared.
    if (const std::optional<SyncRecordRef> &failed = engine->lastFailedRecord();
        failed && failed->entityType == kTodoEntity) {
        if (const std::optional<Todo> todo = todos.todoById(failed->recordId))
            rejectedTitle = todo->title;
    }
    settings.setLastRejectedRecordTitle(rejectedTitle);

    // Comes last, so the claim pass sees the to-dos, Workers and presence this run brought in.
    m_root.links.nimboCoordinator().startClaimPass();
}

// --- The manual sync -----------------------------------------------------------------------------

QCoro::Task<bool> RootSyncCoordinator::waitForRunningSync()
{
    // Polls the flag a limited number of times and reads it once more at the end; true means that
    // no run is in progress. With none running at the start it returns without waiting.
    QPointer<RootSyncCoordinator> self(this);
    for (int polls = 0; polls < kRunningSyncPolls && m_syncInProgress; ++polls) {
        auto waiting = waitOn(m_root.timers, kRunningSyncPoll);
        co_await std::move(waiting);
        if (!self)
            co_return false;
    }
    co_return !m_syncInProgress;
}

// The sync started by hand. True means a run took place and ended without an error, false that the
// request was turned away before it began. Everything else reaches the user as an exception, after
// the syncing state has been reset.
QCoro::Task<bool> RootSyncCoordinator::syncNowFromSettings()
{
    SettingsController &settings = m_root.settings;
    if (!settings.syncUserId())
        throw AppError(AppErrorCode::notLoggedIn);
    // The running check comes first, so a repeated press during a full sync does not use up the
    // manual refresh.
    if (settings.fullSyncing() || !m_root.refreshGate.tryAcquireManualRefresh())
        co_return false;
    QPointer<RootSyncCoordinator> self(this);
    settings.setFullSyncing(true);
    std::exception_ptr failure;
    try {
        auto waiting = waitForRunningSync();
        const bool free = co_await std::move(waiting);
        // Thrown inside the try on purpose: the error passes through the common exit, which
        // switches the syncing state off before it reaches the caller.
        if (!free)
            throw AppError(AppErrorCode::syncAlreadyRunning);
        if (self) {
            SyncRunOptions options;
            options.rethrowErrors = true;
            auto running = synchronize(options);
            const SyncRunOutcome outcome = co_await std::move(running);
            // Nothing ran: the user hears why instead of "sync complete".
            if (outcome != SyncRunOutcome::ran)
                throw AppError(refusalCode(outcome));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The settings are touched only while the coordinator exists; the failure is passed on in
    // either case.
    if (self)
        settings.setFullSyncing(false);
    if (failure)
        std::rethrow_exception(failure);
    co_return true;
}

// --- Links ---------------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::ingestWeChatCallback(QUrl uri)
{
    // Runs to its end without a suspension; an exception from the sign-in service reaches whoever
    // awaits the task.
    m_root.settings.weChatSignInService().completeDesktopCallback(uri);
    co_return;
}

QCoro::Task<void> RootSyncCoordinator::completePendingWeChatWebRedirect()
{
    try {
        // The answer whether a redirect was present is not needed. Having no pending sign-in is a
        // normal case and is not logged.
        QCoro::Task<bool> completing = m_root.settings.completeWeChatWebRedirectIfPresent();
        co_await std::move(completing);
    } catch (const std::exception &error) {
        // The sign-in page offers WeChat again; nothing else waits on this.
        qCInfo(lcAccount).noquote() << "A pending WeChat sign-in did not complete:" << exceptionText(error);
    }
}

} // namespace vellora
