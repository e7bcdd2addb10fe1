#pragma once

#include "core/json.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"

#include <QCoroTask>

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace vellora {

class NimboClaimGateway;

// What one to-do change asks of sync, taken from the to-do controller at the moment of the change
// (never after a wait, when a later change or a merge could have mixed in).
struct TodoSyncChanges
{
    QStringList dirtyIds{};
    QStringList pendingDeleteIds{};

    bool isEmpty() const { return dirtyIds.isEmpty() && pendingDeleteIds.isEmpty(); }
};

// The sync and account-workspace coordination the root drives: the sync stack of the account
// region, the outbox, sync runs with their merge, and the switch of the local data between the
// guest and accounts. It reaches the root's controllers, timers and flags through the parts the
// root hands it (root_interfaces.h).
class SyncCoordinator
{
public:
    virtual ~SyncCoordinator() = default;

    // Builds the sync stack of the current account region. A StateError leaves what was built;
    // any other error ends the backend start-up (local data only).
    virtual QCoro::Task<void> initialize() = 0;
    // Drops the engine and the claim gateway at once, so nothing uses the old region's backend.
    virtual void dropBackends() = 0;
    // The task claim's gateway of the current set-up; none without a backend (nothing is claimed).
    virtual std::shared_ptr<NimboClaimGateway> nimboClaimGateway() const { return nullptr; }

    // An engine exists and a user is signed in: to-do changes can go to the outbox now.
    virtual bool canQueueTodoChanges() const = 0;
    // Queues the deletes and the upserts of the changed to-dos (saved already), then schedules the
    // debounced sync.
    virtual QCoro::Task<void> queueTodoChanges(TodoSyncChanges changes) = 0;
    // One sync run with the default options (single flight; a request during a run runs once more).
    virtual QCoro::Task<void> synchronizeNow() = 0;
    // The manual sync: fails with notLoggedIn while signed out; false when refused by the 5-second
    // cooldown or a manual sync under way; otherwise runs once, passes its failure on, and true.
    // A run that cannot go (on hold, no backends, the to-dos not restored) fails with the AppError
    // that says why.
    virtual QCoro::Task<bool> syncNowFromSettings() { co_return false; }
    // One record into the outbox (execution states of Nimbo to-dos, Worker presence); false when
    // nothing can be queued (no engine, signed out). Store failures reach the caller.
    virtual QCoro::Task<bool> queueRecordUpsert(QString entityType, Json payload, QString recordId)
    {
        Q_UNUSED(entityType);
        Q_UNUSED(payload);
        Q_UNUSED(recordId);
        co_return false;
    }
    // A sync run is under way.
    virtual bool isSyncInProgress() const { return false; }
    // One run whose failure reaches the caller (the Nimbo status check).
    virtual QCoro::Task<void> synchronizeRethrowingErrors()
    {
        auto running = synchronizeNow();
        co_await std::move(running);
    }
    // Switches the local data to the signed-in account or the guest when they differ.
    virtual QCoro::Task<void> reconcileAccountWorkspace() = 0;

    // The three synced documents, queued whole after a local change.
    virtual QCoro::Task<void> queueCategoriesSync() = 0;
    virtual QCoro::Task<void> queueNimboWorkersSync() = 0;
    virtual QCoro::Task<void> queueTodoUserTemplatesSync() = 0;

    // A link that is neither a list nor a home link: a WeChat sign-in callback, maybe.
    virtual QCoro::Task<void> ingestWeChatCallback(QUrl uri) = 0;
    virtual QCoro::Task<void> completePendingWeChatWebRedirect() = 0;

    virtual void dispose() = 0;
};

// The Nimbo loops the root's timers drive (the mailbox pass over the local Workers and the
// interrupt watch) and the user's Nimbo actions the screens are handed through RootActions.
class NimboCoordinator
{
public:
    virtual ~NimboCoordinator() = default;

    // Hands a to-do to a Worker (none: the only available one): a message to show, or one of the
    // codes "__NIMBO_NO_AVAILABLE_WORKER__" and "__NIMBO_TASK_ALREADY_RUNNING__"; empty: nothing.
    virtual QCoro::Task<QString> queueTask(Todo todo, std::optional<NimboWorker> worker)
    {
        Q_UNUSED(todo);
        Q_UNUSED(worker);
        co_return QString();
    }
    // Each true when done.
    virtual QCoro::Task<bool> stopQueuedTask(Todo todo)
    {
        Q_UNUSED(todo);
        co_return false;
    }
    virtual QCoro::Task<bool> reassignWorker(Todo todo, NimboWorker worker)
    {
        Q_UNUSED(todo);
        Q_UNUSED(worker);
        co_return false;
    }
    virtual QCoro::Task<bool> steerTask(Todo todo, QString note)
    {
        Q_UNUSED(todo);
        Q_UNUSED(note);
        co_return false;
    }
    virtual QCoro::Task<bool> requestInterrupt(Todo todo)
    {
        Q_UNUSED(todo);
        co_return false;
    }
    // The number of to-dos released.
    virtual QCoro::Task<int> releaseWorkerTasks(NimboWorker worker)
    {
        Q_UNUSED(worker);
        co_return 0;
    }
    // A refusal text while the Worker still runs tasks; none once it was deleted.
    virtual QCoro::Task<std::optional<QString>> deleteWorker(NimboWorker worker)
    {
        Q_UNUSED(worker);
        co_return std::nullopt;
    }
    // The on-demand status check (none: every local Worker): false when refused.
    virtual QCoro::Task<bool> checkStatus(std::optional<QString> workerId)
    {
        Q_UNUSED(workerId);
        co_return false;
    }

    // An enabled Worker has a workspace on this computer: the mailbox poll runs.
    virtual bool hasLocalRunnableWorkers() const = 0;
    virtual QCoro::Task<void> consumeMailboxResults() = 0;
    virtual QCoro::Task<void> checkInterruptTimeouts() = 0;
    // The data switched to another owner: publish every Worker's presence afresh.
    virtual void forgetPublishedPresence() = 0;
    // After a sync merged pulled to-dos: the result notices of Nimbo to-dos that finished
    // elsewhere (`previous` holds the to-dos before the merge, by id).
    virtual QCoro::Task<void> notifyResultsFromSync(TodoSnapshot merged, QHash<QString, Todo> previous)
    {
        Q_UNUSED(merged);
        Q_UNUSED(previous);
        co_return;
    }
    // Every successful sync ends with a pass that claims queued tasks for this computer's Workers.
    virtual void startClaimPass() {}

    virtual void dispose() = 0;
};

} // namespace vellora
