#include "app/root_nimbo_claim.h"

#include "app/nimbo_task_claim.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"

namespace vellora {

namespace {

NimboTaskClaimHooks rootHooks(VelloraApp &root, RootNimboCoordinator &nimbo)
{
    VelloraApp *app = &root;
    RootNimboCoordinator *coordinator = &nimbo;
    // Every hook reads the root afresh: the registry, the session and the backend change between
    // passes. None is a coroutine of its own (its captures would die with the hooks); each hands
    // back the callee's task, whose arguments it owns.
    NimboTaskClaimHooks hooks;
    hooks.isSignedIn = [app] {
        const std::optional<QString> &user = app->settingsController().syncUserId();
        return user && !user->isEmpty();
    };
    hooks.localRunnableWorkers = [app] { return app->settingsController().localRunnableNimboWorkers(); };
    hooks.onlineLocalWorkers = [app] { return app->settingsController().onlineLocalNimboWorkers(); };
    hooks.configuredWorkers = [app] { return app->settingsController().nimboWorkers(); };
    hooks.updateWorkerSnapshot = [app](const QString &workerId, const NimboMailboxSnapshot &snapshot) {
        app->settingsController().updateNimboWorkerSnapshot(workerId, snapshot);
    };
    hooks.markWorkerUnavailable = [app](const QString &workerId) {
        app->settingsController().updateNimboWorkerUnavailable(workerId);
    };
    hooks.gateway = [app] { return app->syncCoordinator().nimboClaimGateway(); };
    hooks.deviceId = [app] { return app->deviceIdentity().currentId(); };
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
    hooks.startInterruptCheck = [app, coordinator] {
        app->trackWork(coordinator->checkInterruptTimeouts(), QStringLiteral("The interrupt watch after a claim pass"));
    };
    return hooks;
}

class RootNimboClaimRunner final : public NimboClaimRunner
{
public:
    RootNimboClaimRunner(VelloraApp &root, RootNimboCoordinator &nimbo, MethodChannelRegistry &channels)
        : m_root(root)
        , m_claim(root.todoController(), nimbo.workerService(), channels, root.clock(), root.timers(),
                  rootHooks(root, nimbo))
    {}

    void startClaimPass() override
    {
        // Tracked, so that the root's shutdown waits for a pass that is writing a mailbox.
        if (!m_disposed)
            m_root.trackWork(m_claim.claimQueuedNimboTasks(), QStringLiteral("Claiming queued Nimbo tasks"));
    }
    void dispose() override { m_disposed = true; }

private:
    VelloraApp &m_root;
    NimboTaskClaim m_claim;
    bool m_disposed = false;
};

} // namespace

NimboClaimRunnerFactory rootNimboClaimRunner()
{
    return [](VelloraApp &root, RootNimboCoordinator &nimbo) -> std::unique_ptr<NimboClaimRunner> {
        MethodChannelRegistry *channels = root.channels();
        if (!channels)
            return nullptr;
        return std::make_unique<RootNimboClaimRunner>(root, nimbo, *channels);
    };
}

} // namespace vellora
