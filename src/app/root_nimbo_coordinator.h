#pragma once

#include "app/coordinators.h"
#include "app/root_interfaces.h"
#include "data/local/nimbo_local_execution_store.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "domain/nimbo/nimbo_result_notice.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QCoroTask>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class RootNimboCoordinator;

// The task claim across devices: takes queued to-dos meant for this computer's Workers (through
// the backend) and writes them into the mailboxes, delivers synced interrupts and steer notes.
// The coordinator starts a pass after every mailbox pass and every merged sync; the runner keeps
// itself single (a pass asked for while one runs is its to fold or drop).
class NimboClaimRunner
{
public:
    virtual ~NimboClaimRunner() = default;

    virtual void startClaimPass() = 0;
    // The root is going: start nothing more.
    virtual void dispose() = 0;
};

// Makes the claim runner over the root's parts and this coordinator (whose enqueue, flush and
// interrupt check it uses). Called once, when the coordinator is made.
using NimboClaimRunnerFactory =
    std::function<std::unique_ptr<NimboClaimRunner>(const NimboCoordinatorParts &, RootNimboCoordinator &)>;

// The root's Nimbo work: the user's hand-offs and their follow-ups (queue, take back, retarget,
// steer, interrupt, release, delete), the 3-second mailbox pass over this computer's Workers with
// result intake, presence publishing and stale recovery, the on-demand status check, the notices
// of finished tasks, and the interrupt watch.
//
// Everything runs on the UI thread. To-dos change only through the to-do controller, workspaces
// only inside the Worker's workspace access, the backend only through the sync coordinator.
// Everything a Worker folder holds is untrusted: it is read as data and never run.
class RootNimboCoordinator final
    : public QObject
    , public NimboCoordinator
{
public:
    static constexpr std::chrono::seconds kStaleHeartbeat{300};
    static constexpr std::chrono::seconds kPresenceRepublish{15};
    static constexpr std::chrono::seconds kInterruptUnanswered{30};
    static constexpr std::chrono::milliseconds kRunningSyncPoll{500};
    static constexpr int kRunningSyncPolls = 60;

    // The two result codes of a dispatch; every other answer is a message to show.
    static inline const QString kNoAvailableWorker = QStringLiteral("__NIMBO_NO_AVAILABLE_WORKER__");
    static inline const QString kTaskAlreadyRunning = QStringLiteral("__NIMBO_TASK_ALREADY_RUNNING__");

    explicit RootNimboCoordinator(NimboCoordinatorParts parts, NimboClaimRunnerFactory claim = {});
    // Over the parts the root gives out.
    explicit RootNimboCoordinator(CoordinatorHost &root, NimboClaimRunnerFactory claim = {});
    ~RootNimboCoordinator() override;

    // --- NimboCoordinator ---------------------------------------------------------------------
    bool hasLocalRunnableWorkers() const override;
    QCoro::Task<void> consumeMailboxResults() override;
    QCoro::Task<void> checkInterruptTimeouts() override;
    void forgetPublishedPresence() override;
    QCoro::Task<void> notifyResultsFromSync(TodoSnapshot merged, QHash<QString, Todo> previous) override;
    void startClaimPass() override;
    void dispose() override;

    QCoro::Task<QString> queueTask(Todo todo, std::optional<NimboWorker> worker) override;
    QCoro::Task<bool> stopQueuedTask(Todo todo) override;
    QCoro::Task<bool> reassignWorker(Todo todo, NimboWorker worker) override;
    QCoro::Task<bool> steerTask(Todo todo, QString note) override;
    QCoro::Task<bool> requestInterrupt(Todo todo) override;
    QCoro::Task<int> releaseWorkerTasks(NimboWorker worker) override;
    QCoro::Task<std::optional<QString>> deleteWorker(NimboWorker worker) override;
    QCoro::Task<bool> checkStatus(std::optional<QString> workerId) override;

    // --- Shared with the claim runner ------------------------------------------------------------
    // Writes the to-do's task into a local Worker's mailbox under the enqueue policy: provider and
    // prompt from the to-do's target fields (else the Worker's), the stored resume session of that
    // provider. rejectRunning while a live worker holds it. Throws AppError workerNoWorkspace
    // without a folder here; access and file failures pass unchanged.
    QCoro::Task<NimboEnqueueDecision> enqueueToLocalMailbox(Todo todo, NimboWorker worker,
                                                            std::optional<QString> conversationId);
    // A live worker in the Worker's folder holds the to-do's task; a failure counts as no.
    QCoro::Task<bool> isTodoRunningInLocalWorker(NimboWorker worker, QString todoId);
    // Sends the execution states of these to-dos to the outbox as one batch, then syncs. Other
    // changes taken from the controller on the way go back to the root's own queueing.
    QCoro::Task<void> flushTodoExecutionSync(QString todoId);
    QCoro::Task<void> flushTodoExecutionSyncBatch(QStringList todoIds);
    // One Worker's mailbox pass (the poll and the status check).
    QCoro::Task<void> consumeMailboxResultsForWorker(NimboWorker worker, QList<NimboCompletionNotice> &completions,
                                                     QList<NimboResultNotice> &results);

    NimboWorkerService &workerService() { return m_service; }
    NimboLocalExecutionStore &localExecutionStore() { return m_executionStore; }
    // Runs `work` inside the Worker's workspace access (no host: NimboChannelMissing).
    QCoro::Task<void> inWorkspace(QString workerId, std::function<QCoro::Task<void>(QString path)> work);
    // A poll pass over all Workers is running.
    bool isConsumingMailboxResults() const { return m_consuming; }

private:
    struct PassState;

    QCoro::Task<QString> queueTaskWithoutWorker(Todo todo);
    // The to-do read at the start of a hand-off is still there, Nimbo's and not completed since.
    bool stillToHandOff(const Todo &before) const;
    QCoro::Task<void> queueTodoUpsert(QString todoId);
    QCoro::Task<void> discardPendingMailboxCopies(QString todoId);
    // The local runnable Worker a steer note or interrupt flag goes to.
    std::optional<NimboWorker> controlTarget(const Todo &todo, bool fallBackWhenTargeted) const;
    // The live Nimbo to-dos aimed at the Worker, released; their ids.
    QStringList releaseAssignments(const QString &workerId);
    void startSync();

    QCoro::Task<void> runPass(QString path, NimboWorker worker, PassState *state);
    QCoro::Task<void> publishWorkerPresence(NimboMailboxSnapshot snapshot, NimboWorker worker);
    void showCompletionTip(const std::optional<NimboCompletionNotice> &notice);
    QCoro::Task<void> notifyResult(std::optional<NimboResultNotice> notice);
    QCoro::Task<bool> waitForRunningSync();

    NimboCoordinatorParts m_root;
    NimboWorkerService m_service;
    NimboLocalExecutionStore m_executionStore;
    std::unique_ptr<NimboClaimRunner> m_claim;
    bool m_disposed = false;
    bool m_consuming = false;
    QHash<QString, DateTime> m_presencePublishedAt;
    QHash<QString, NimboWorkerPresence> m_presencePublished;
    QHash<QString, DateTime> m_presenceHeartbeatAt;
};

} // namespace vellora
