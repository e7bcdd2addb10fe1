#pragma once

#include "core/date_time.h"
#include "core/method_channel.h"
#include "core/timers.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/remote/nimbo_claim_gateway.h"
#include "domain/nimbo/nimbo_local_execution_state.h"
#include "domain/nimbo/nimbo_mailbox_snapshot.h"
#include "domain/nimbo/nimbo_worker.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class TodoController;

// What the task claim needs of the Nimbo coordinator and the root. Every function is called
// afresh at each step (the registry, the session and the gateway change while a pass waits).
struct NimboTaskClaimHooks
{
    // Somebody is signed in (the settings' syncUserId).
    std::function<bool()> isSignedIn;
    // The registry: enabled Workers with a workspace here, those of them online, and every Worker
    // of the synced list, on whatever device.
    std::function<QList<NimboWorker>()> localRunnableWorkers;
    std::function<QList<NimboWorker>()> onlineLocalWorkers;
    std::function<QList<NimboWorker>()> configuredWorkers;
    // SettingsController::updateNimboWorkerSnapshot / updateNimboWorkerUnavailable.
    std::function<void(const QString &workerId, const NimboMailboxSnapshot &snapshot)> updateWorkerSnapshot;
    std::function<void(const QString &workerId)> markWorkerUnavailable;
    // The sync stack's claim gateway; none (no backend) claims nothing.
    std::function<std::shared_ptr<NimboClaimGateway>()> gateway;
    // DeviceIdentity::currentId.
    std::function<QCoro::Task<QString>()> deviceId;
    // The dispatch's write of a to-do into a local Worker's mailbox, the execution id as its
    // conversation id; rejectRunning when a live worker already runs the task.
    std::function<QCoro::Task<NimboEnqueueDecision>(Todo todo, NimboWorker worker, QString conversationId)>
        enqueueToLocalMailbox;
    // NimboLocalExecutionStore::loadFor.
    std::function<QCoro::Task<std::optional<NimboLocalExecutionState>>(QString todoId)> loadLocalExecution;
    // The dispatch's flush of the execution state of these to-dos to the outbox and the server.
    std::function<QCoro::Task<void>(QStringList todoIds)> flushExecutionSync;
    // Starts the interrupt watch's check without waiting (may be empty).
    std::function<void()> startInterruptCheck;
    // Starts work that runs on after its caller (a pass, a claim the backend answers after the
    // time limit) under the owner's count, so the owner's shutdown awaits it; empty: detached.
    std::function<void(QCoro::Task<void> work, QString what)> startWork;
};

// Hands queued Nimbo to-dos of other devices to this computer's Workers: the backend grants each
// task to one device, and only then is the task written into a Worker's mailbox. Before claiming
// for a Worker, the same pass delivers the interrupt and steer requests other devices made on
// to-dos running here. One pass at a time; everything runs on the UI thread.
class NimboTaskClaim : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kClaimTimeLimit{15000};

    // `todos`, `service`, `channels`, `clock` and `timers` must outlive the object.
    NimboTaskClaim(TodoController &todos, NimboWorkerService &service, MethodChannelRegistry &channels,
                   const Clock &clock, Timers &timers, NimboTaskClaimHooks hooks, QObject *parent = nullptr);

    // Starts a pass without waiting (after a merged sync, after a mailbox pass).
    void startClaimPass();
    // One pass over the local runnable Workers in registry order; a pass started while one runs
    // only starts the interrupt check.
    QCoro::Task<void> claimQueuedNimboTasks();
    bool isClaiming() const { return m_claiming; }

    // Writes the missing interrupt flags and the steer notes of running to-dos this Worker
    // handles; each steer request is cleared once written.
    QCoro::Task<void> applySyncedInterruptRequests(NimboWorker worker);
    QCoro::Task<void> claimQueuedForWorker(NimboWorker worker);
    // The to-do's target Worker, else the first online local Worker, is this one.
    bool canLocalWorkerClaim(const Todo &todo, const NimboWorker &worker) const;
    // Claims one to-do for the Worker and, when granted, writes it into the Worker's mailbox. A lost
    // claim is silent; any other failure is logged. Never throws.
    QCoro::Task<void> claimAndEnqueue(Todo todo, NimboWorker worker);

    // Tests shorten the wait for the backend.
    void setClaimTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // "exec_" + milliseconds since 1970 (UTC).
    static QString executionIdAt(const DateTime &moment);
    // The summary of a claimed to-do, by whether an agent session of its provider is stored.
    static QString claimedSummary(const NimboWorker &worker, bool resumesSession);

private:
    void startWork(QCoro::Task<void> work, QString what);
    QCoro::Task<NimboClaimResult> claimWithinLimit(std::shared_ptr<NimboClaimGateway> gateway, QString deviceId,
                                                   QString executionId, QString taskId, QString workerId);
    QCoro::Task<void> claimForWorkerIn(NimboWorker worker, QString workspacePath);
    QCoro::Task<void> finishClaim(Todo todo, NimboWorker worker, QString executionId);

    TodoController &m_todos;
    NimboWorkerService &m_service;
    MethodChannelRegistry &m_channels;
    const Clock &m_clock;
    Timers &m_timers;
    NimboTaskClaimHooks m_hooks;
    std::chrono::milliseconds m_timeLimit = kClaimTimeLimit;
    bool m_claiming = false;
};

} // namespace vellora
