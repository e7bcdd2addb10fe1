/*
 * Connects NimboTaskClaim to the root. The factory returned by rootNimboClaimRunner makes a
 * runner, which builds the hooks from the root's parts and the Nimbo coordinator and owns the
 * claim object that calls them. Passes are started through the runner until it is disposed, and
 * the work they start goes to the root's TaskTracker.
 */
#include "app/root_nimbo_claim.h"

#include "core/device_identity.h"

#include "app/nimbo_task_claim.h"
#include "application/state/settings_controller.h"
#include "core/task_tracker.h"

namespace vellora {

namespace {

NimboTaskClaimHooks rootHooks(const NimboCoordinatorParts &root, RootNimboCoordinator &nimbo)
{
    // The lambdas outlive this call and the parts struct may not, so they capture pointers to the
    // objects it refers to, never the struct itself. Those objects must outlive the hooks.
    SettingsController *settings = &root.settings;
    CoordinatorLinks *links = &root.links;
    DeviceIdentity *device = &root.device;
    TaskTracker *work = &root.work;
    RootNimboCoordinator *coordinator = &nimbo;
    // Every hook reads the root afresh: the registry, the session and the backend change between
    // passes. None is a coroutine of its own (its captures would die with the hooks); each hands
    // back the callee's task, whose arguments it owns.
    NimboTaskClaimHooks hooks;
    hooks.isSignedIn = [settings] {
        // A stored but empty user id counts as signed out.
        const std::optional<QString> &user = settings->syncUserId();
        return user && !user->isEmpty();
    };
    hooks.localRunnableWorkers = [settings] { return settings->localRunnableNimboWorkers(); };
    hooks.onlineLocalWorkers = [settings] { return settings->onlineLocalNimboWorkers(); };
    hooks.configuredWorkers = [settings] { return settings->nimboWorkers(); };
    hooks.updateWorkerSnapshot = [settings](const QString &workerId, const NimboMailboxSnapshot &snapshot) {
        settings->updateNimboWorkerSnapshot(workerId, snapshot);
    };
    hooks.markWorkerUnavailable = [settings](const QString &workerId) {
        settings->updateNimboWorkerUnavailable(workerId);
    };
    // The sync coordinator is looked up when the hook runs, so it need not exist yet while the
    // hooks are being built.
    hooks.gateway = [links] { return links->syncCoordinator().nimboClaimGateway(); };
    hooks.deviceId = [device] { return device->currentId(); };
    hooks.enqueueToLocalMailbox = [coordinator](Todo todo, NimboWorker worker, QString conversationId) {
        return coordinator->enqueueToLocalMailbox(std::move(todo), std::move(worker),
                                                  std::optional<QString>(std::move(conversationId)));
    };
    hooks.loadLocalExecution = [coordinator](QString todoId) {
        return coordinator->localExecutionStore().loadFor(std::move(todoId));
    };
    hooks.flushExecutionSync = [coordinator](QStringList todoIds) {
        return coordinator->flushTodoExecutionSyncBatch(std::move(todoIds));
    };
    hooks.startInterruptCheck = [work, coordinator] {
        work->track(coordinator->checkInterruptTimeouts(), QStringLiteral("The interrupt watch after a claim pass"));
    };
    // The passes and the claims that outlive them: the root's shutdown waits for them.
    hooks.startWork = [work](QCoro::Task<void> task, QString what) { work->track(std::move(task), std::move(what)); };
    return hooks;
}

class RootNimboClaimRunner final : public NimboClaimRunner
{
public:
    RootNimboClaimRunner(const NimboCoordinatorParts &root, RootNimboCoordinator &nimbo,
                         MethodChannelRegistry &channels)
        : m_claim(root.todos, nimbo.workerService(), channels, root.clock, root.timers, rootHooks(root, nimbo))
    {}

    void startClaimPass() override
    {
        if (!m_disposed)
            m_claim.startClaimPass();
    }
    // Only sets the flag: later calls of startClaimPass do nothing, but a pass already under way
    // is not cancelled here.
    void dispose() override { m_disposed = true; }

private:
    NimboTaskClaim m_claim;
    bool m_disposed = false;
};

} // namespace

NimboClaimRunnerFactory rootNimboClaimRunner()
{
    return [](const NimboCoordinatorParts &root, RootNimboCoordinator &nimbo) -> std::unique_ptr<NimboClaimRunner> {
        MethodChannelRegistry *channels = root.channels;
        // NimboTaskClaim takes the registry by reference, so without channels no runner can be
        // made, and whoever calls the factory must expect a null result.
        if (!channels)
            return nullptr;
        return std::make_unique<RootNimboClaimRunner>(root, nimbo, *channels);
    };
}

} // namespace vellora
