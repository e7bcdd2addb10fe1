#pragma once

#include "app/coordinators.h"
#include "app/root_interfaces.h"
#include "domain/sync/account_local_workspace.h"
#include "domain/todo/todo_snapshot.h"

#include <QCoroTask>

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class LocalSyncStore;
class SyncEngine;
class SyncGateway;

// How one sync run goes.
struct SyncRunOptions
{
    bool pushOutbox = true;
    // Pull from the beginning.
    bool resetCursor = false;
    // Runs while the hold of a guest sign-in is set.
    bool ignoreHold = false;
    // A credential failure is tried once more after 800 ms.
    bool allowCredentialRetry = true;
    // The failure reaches the caller (after the run is recorded as over).
    bool rethrowErrors = false;
};

// What became of a request for a sync run.
enum class SyncRunOutcome {
    // A run went (whether it failed is told apart: the report, or the error passed on).
    ran,
    // A run was under way: one more follows it.
    joined,
    // A guest sign-in holds the syncs until its question is settled.
    held,
    signedOut,
    // No engine yet, or the backends are being rebound.
    noBackend,
    // The stored to-dos are not in yet.
    notRestored,
    // The data on screen is another owner's until the workspace switch has run.
    otherOwner,
    // The root is going.
    disposed,
};

// The root's sync: the stack of the account region (store, engine), the outbox fed by to-do and
// document changes, single-flight runs with one run-again, the merge of what a run pulled into the
// controllers, the manual sync, and the switch of the local data between the guest and accounts
// (account_workspaces.cpp). Everything runs on the UI thread; it reaches the root's controllers,
// timers and flags through the parts the root hands it (SyncCoordinatorParts), and the root owns it.
class RootSyncCoordinator final
    : public QObject
    , public SyncCoordinator
{
public:
    static constexpr std::chrono::milliseconds kCredentialRetryDelay{800};
    static constexpr std::chrono::milliseconds kRunningSyncPoll{500};
    static constexpr int kRunningSyncPolls = 60;

    // Wraps the gateway of every set-up (tests stand between the engine and the server); none: the
    // gateway as it is.
    using GatewayWrapper = std::function<std::shared_ptr<SyncGateway>(std::shared_ptr<SyncGateway>)>;

    explicit RootSyncCoordinator(SyncCoordinatorParts parts, GatewayWrapper wrapGateway = {});
    // Over the parts the root gives out.
    explicit RootSyncCoordinator(CoordinatorHost &root, GatewayWrapper wrapGateway = {});
    ~RootSyncCoordinator() override;

    QCoro::Task<void> initialize() override;
    void dropBackends() override;
    bool canQueueTodoChanges() const override;
    QCoro::Task<void> queueTodoChanges(TodoSyncChanges changes) override;
    QCoro::Task<void> synchronizeNow() override;
    QCoro::Task<bool> syncNowFromSettings() override;
    QCoro::Task<bool> queueRecordUpsert(QString entityType, Json payload, QString recordId) override;
    bool isSyncInProgress() const override { return m_syncInProgress; }
    QCoro::Task<void> synchronizeRethrowingErrors() override;
    QCoro::Task<void> reconcileAccountWorkspace() override;
    QCoro::Task<void> queueCategoriesSync() override;
    QCoro::Task<void> queueNimboWorkersSync() override;
    QCoro::Task<void> queueTodoUserTemplatesSync() override;
    QCoro::Task<void> ingestWeChatCallback(QUrl uri) override;
    QCoro::Task<void> completePendingWeChatWebRedirect() override;
    void dispose() override;

    // One run (the Nimbo loops and the workspace switch pass their own options); what became of it.
    QCoro::Task<SyncRunOutcome> synchronize(SyncRunOptions options);

    // While held, runs not marked ignoreHold are refused (a guest sign-in waits for its question).
    bool isHeld() const { return m_syncHold; }
    bool isSyncing() const { return m_syncInProgress; }
    // A workspace reconcile is under way.
    bool isReconciling() const { return m_pendingReconcile != nullptr; }
    // Runs started so far (requests folded into a run-again not counted).
    quint64 runsStarted() const { return m_runsStarted; }
    // None before the first set-up and while the backends are rebound.
    SyncEngine *engine() const { return m_engine.get(); }
    LocalSyncStore *store() const { return m_store.get(); }
    // The task claim's gateway of the same set-up, over the same shared client; none before the
    // first set-up and while the backends are rebound (nothing is claimed then).
    std::shared_ptr<NimboClaimGateway> nimboClaimGateway() const override { return m_claimGateway; }

    // The active data as one workspace, and a workspace made the active data.
    AccountLocalWorkspace currentWorkspaceSnapshot(const QList<SyncRecord> &records, const QList<SyncOperation> &outbox,
                                                   const std::optional<DateTime> &cursor) const;
    QCoro::Task<AccountLocalWorkspace> captureWorkspace();
    QCoro::Task<void> applyWorkspace(AccountLocalWorkspace workspace);

private:
    struct MergeOutcome;

    QCoro::Task<void> runOnce(SyncRunOptions options, std::shared_ptr<SyncEngine> engine, QString userId);
    // Pulled records into the controllers; the run's failure when it throws.
    QCoro::Task<void> mergePulled(std::shared_ptr<SyncEngine> engine, quint64 generation);
    // Waits (polling) while a run is under way, at most kRunningSyncPolls times; false when it is
    // still running.
    QCoro::Task<bool> waitForRunningSync();
    QCoro::Task<void> queueDocument(QString entityType, Json document);
    void finishRun();
    // A run asked for while none could go (the retry of a credential failure was refused) starts
    // once one can: when the hold ends or the backends are set up again.
    void startOwedRun();

    // Account workspaces (account_workspaces.cpp).
    QCoro::Task<void> reconcileOnce();
    QCoro::Task<void> captureActiveWorkspace(QString ownerId);
    QCoro::Task<void> bindColdArchiveOwner(QString ownerId);
    QCoro::Task<void> loginFromGuest(QString userId);
    // The user's answer: true to merge, false to discard, none when nobody answered.
    QCoro::Task<std::optional<bool>> confirmMergeGuestData(const AccountWorkspaceMerge &merge);
    QCoro::Task<void> applyGuestTodoMerge(AccountWorkspaceMerge merge);
    QCoro::Task<void> synchronizeAfterLogin(QString userId, bool pushOutbox);
    // The synced records the seeders look at: none when no store is open, no account is signed
    // in, or the coordinator went away while they were read.
    QCoro::Task<std::optional<QList<SyncRecord>>> recordsToSeedFrom();
    QCoro::Task<void> seedCategoriesIfRemoteEmpty();
    QCoro::Task<void> seedNimboWorkersIfRemoteEmpty();
    QCoro::Task<void> seedTodoUserTemplatesIfRemoteEmpty();
    QCoro::Task<void> onAccountMailboxReady(QString userId);

    SyncCoordinatorParts m_root;
    GatewayWrapper m_wrapGateway;
    std::shared_ptr<LocalSyncStore> m_store;
    std::shared_ptr<SyncEngine> m_engine;
    std::shared_ptr<NimboClaimGateway> m_claimGateway;
    bool m_disposed = false;
    bool m_syncInProgress = false;
    bool m_syncRunAgain = false;
    bool m_syncHold = false;
    quint64 m_runsStarted = 0;
    // Bumped whenever the active data is replaced by another owner's or the backends change: a run
    // that started before merges nothing into the new data.
    quint64 m_generation = 0;
    // The to-dos as a run found them when it started; one changed since is the user's newer edit.
    TodoSnapshot m_runStartTodos;
    // The reconcile under way: the next one waits for it.
    std::shared_ptr<QFuture<void>> m_pendingReconcile;
};

} // namespace vellora
