// The root's backend start-up, links and mail, the region change and the four timers.
#include "app/vellora_app.h"

#include "application/state/settings_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/nimbo/nimbo_worker_service.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <limits>

namespace vellora {

QCoro::Task<void> VelloraApp::_bootstrapBackends()
{
    QPointer<VelloraApp> self(this);
    QFuture<void> loaded = m_settingsController->loaded();
    co_await loaded;
    if (!self || !m_mounted)
        co_return;
    QCoro::Task<void> reading = _readWorkspaceOwner();
    co_await std::move(reading);
    if (!self || !m_mounted)
        co_return;
    try {
        QCoro::Task<void> initializing = m_sync->initialize();
        co_await std::move(initializing);
    } catch (const StateError &error) {
        qCInfo(lcSync).noquote() << "Sync set-up stopped:" << error.text();
    }
    // Any other error of the set-up ends the start-up here: local data only.
    if (!self || !m_mounted)
        co_return;
    QCoro::Task<void> linking = _initializeLinksAndMail();
    co_await std::move(linking);
    if (!self || !m_mounted)
        co_return;
    // A first sync merges pulled to-dos into the controller: not before the stored ones are in.
    QFuture<void> restored = whenTodosRestored();
    co_await restored;
    if (!self || !m_mounted)
        co_return;
    _runStartupSync();
}

QCoro::Task<void> VelloraApp::_readWorkspaceOwner()
{
    QPointer<VelloraApp> self(this);
    bool read = false;
    try {
        QCoro::Task<std::optional<QString>> reading = m_workspaceStore.readOwner();
        std::optional<QString> owner = co_await std::move(reading);
        if (!self)
            co_return;
        m_workspaceOwnerId = std::move(owner);
        read = true;
    } catch (const StateError &error) {
        qCWarning(lcApp).noquote() << "The owner of the local data could not be read; nothing is archived:"
                                   << error.text();
    }
    if (!self)
        co_return;
    // Unknown, the archive waits: the to-dos on screen may be another owner's than the guess.
    m_ownerResolved = read;
    if (read && !m_ownerKnown->future().isFinished())
        m_ownerKnown->finish();
}

void VelloraApp::_runStartupSync()
{
    _restartPeriodicSync();
    _restartMailboxPolling();
    _restartInterruptWatch();
    // Who is signed in is known once the stored sign-in has been checked against the backend (the
    // app checks it at load); until then the settings hold nobody, so the decision waits for it.
    if (m_settingsController->syncStatusReady())
        _startStartupSync();
    else
        m_startupSyncWaitsForSignIn = true;
    _rebuild();
}

void VelloraApp::_startStartupSync()
{
    if (!_isSyncSignedIn())
        return;
    startWork([this] { return _persistTodos(); }, QStringLiteral("Saving the to-dos at start-up"));
    if (!m_startupSyncStarted) {
        m_startupSyncStarted = true;
        startWork([this] { return m_sync->synchronizeNow(); }, QStringLiteral("The start-up sync"));
    }
}

QCoro::Task<void> VelloraApp::_initializeLinksAndMail()
{
    QPointer<VelloraApp> self(this);
    try {
        // The region's backend as the sync stack sees it (the root's addresses, when handed in).
        const SyncBackendConfig config = m_settingsController->syncBackend();
        m_mailboxController->setSystemMailSource(
            config.kind() == SyncBackendKind::pocketbase ? std::optional<SyncBackendConfig>(config) : std::nullopt);
        QCoro::Task<void> listening = _startDeepLinkListener();
        co_await std::move(listening);
        if (!self)
            co_return;
        startWork([this] { return _completePendingWeChatWebRedirect(); },
                  QStringLiteral("Completing a WeChat sign-in"));
    } catch (const StateError &) {
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "Links and mail:" << QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> VelloraApp::_startDeepLinkListener()
{
    QPointer<VelloraApp> self(this);
    if (m_deepLinksListening)
        co_return;
    m_deepLinksListening = true;
    try {
        QCoro::Task<std::optional<QUrl>> reading = m_services.appLinks->initialLink();
        const std::optional<QUrl> initial = co_await std::move(reading);
        if (!self)
            co_return;
        if (initial) {
            QCoro::Task<void> routing = _ingestAppDeepLink(*initial);
            co_await std::move(routing);
        }
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "The link the app was started with was skipped:"
                                   << QString::fromUtf8(error.what());
    }
    if (!self || !m_mounted)
        co_return;
    m_services.appLinks->listen([self](const QUrl &uri) {
        if (self && self->m_mounted)
            self->startWork([&self, &uri] { return self->_ingestAppDeepLink(uri); }, QStringLiteral("Routing a link"));
    });
    _publishPinnedListWidget();
}

QCoro::Task<void> VelloraApp::_ingestAppDeepLink(QUrl uri)
{
    if (const std::optional<QString> listId = PinnedListWidgetBridge::listIdFromUri(uri)) {
        m_pendingListLink.setValue(*listId);
        co_return;
    }
    QCoro::Task<void> handing = m_sync->ingestWeChatCallback(uri);
    co_await std::move(handing);
}

QCoro::Task<void> VelloraApp::_completePendingWeChatWebRedirect()
{
    QPointer<VelloraApp> self(this);
    try {
        QFuture<void> loaded = m_settingsController->loaded();
        co_await loaded;
        if (!self || !m_mounted)
            co_return;
        QCoro::Task<void> completing = m_sync->completePendingWeChatWebRedirect();
        co_await std::move(completing);
    } catch (const VelloraException &error) {
        qCDebug(lcAccount).noquote() << "WeChat web redirect skipped: " + error.text();
    } catch (const std::exception &error) {
        qCDebug(lcAccount).noquote() << "WeChat web redirect skipped: " + QString::fromUtf8(error.what());
    }
}

SettingsAccountServices VelloraApp::_accountServices()
{
    SettingsAccountServices services;
    services.backends = &m_backendClients;
    services.channels = m_channels;
    services.browser = m_browser;
    if (m_backendAddresses)
        services.addresses = *m_backendAddresses;
    if (m_checkSignInAtLoad)
        services.checkSignInAtLoad = *m_checkSignInAtLoad;
    return services;
}

namespace {

QCoro::Task<NimboMailboxSnapshot> readWorkerMailbox(const Clock *clock, QString workspacePath, QString workerId)
{
    NimboWorkerService service(*clock);
    auto reading = service.readMailboxSnapshot(std::move(workspacePath), std::optional<QString>(std::move(workerId)));
    co_return co_await std::move(reading);
}

QCoro::Task<QString> currentDeviceId(QPointer<VelloraApp> root)
{
    if (!root)
        throw StateError(QStringLiteral("The root has gone"));
    auto identifying = root->deviceIdentity().currentId();
    co_return co_await std::move(identifying);
}

} // namespace

NimboWorkerRegistryServices VelloraApp::_nimboWorkerServices()
{
    NimboWorkerRegistryServices services;
    services.channels = m_channels;
    services.readMailboxSnapshot = [clock = &m_clock](QString path, QString workerId) {
        return readWorkerMailbox(clock, std::move(path), std::move(workerId));
    };
    services.currentDeviceId = [root = QPointer<VelloraApp>(this)] { return currentDeviceId(root); };
    return services;
}

QCoro::Task<void> VelloraApp::_onAccountRegionChanged()
{
    QPointer<VelloraApp> self(this);
    m_sync->dropBackends();
    if (!m_mounted)
        co_return;
    QCoro::Task<void> initializing = m_sync->initialize();
    co_await std::move(initializing);
    if (!self || !m_mounted)
        co_return;
    QCoro::Task<void> linking = _initializeLinksAndMail();
    co_await std::move(linking);
}

// --- The four timers -----------------------------------------------------------------------------

void VelloraApp::_scheduleDebouncedSync()
{
    if (!m_mounted)
        return;
    // A burst of changes syncs once, 3 seconds after the last one.
    m_debouncedSync = m_timers.callAfter(kDebouncedSyncDelay, [this] {
        m_debouncedSync.reset();
        startWork([this] { return m_sync->synchronizeNow(); }, QStringLiteral("The debounced sync"));
    });
}

// Runs on every settings change, and a local Worker's status changes every few seconds: a timer
// already running at the right pace keeps its phase, or it would never fire.
void VelloraApp::_restartPeriodicSync()
{
    const qint64 minutes = m_settingsController->syncIntervalMinutes();
    std::optional<std::chrono::minutes> interval;
    if (m_mounted && _isSyncSignedIn() && minutes > 0) {
        // A timer counts at most about 24 days.
        constexpr qint64 kLongest = std::numeric_limits<int>::max() / 60'000;
        interval = std::chrono::minutes(std::min(minutes, kLongest));
    }
    if (interval && m_periodicSync && m_periodicSyncInterval == interval)
        return;
    m_periodicSync.reset();
    m_periodicSyncInterval = interval;
    if (interval)
        _armPeriodicSync();
}

void VelloraApp::_armPeriodicSync()
{
    _armRepeating(m_periodicSync, *m_periodicSyncInterval, [this] {
        startWork([this] { return m_sync->synchronizeNow(); }, QStringLiteral("The periodic sync"));
    });
}

void VelloraApp::_armRepeating(TimerHandle &slot, std::chrono::milliseconds interval, std::function<void()> tick)
{
    slot = m_timers.callAfter(interval, [this, &slot, interval, tick] {
        // Armed again first: the tick may restart the timer itself (a settings change).
        _armRepeating(slot, interval, tick);
        tick();
    });
}

// The bodies only start the coordinators' work; an overlapping run is theirs to refuse.
void VelloraApp::_restartMailboxPolling()
{
    m_mailboxPoll.reset();
    if (m_mounted && m_nimbo->hasLocalRunnableWorkers())
        _armRepeating(m_mailboxPoll, kMailboxPollInterval, [this] {
            startWork([this] { return m_nimbo->consumeMailboxResults(); }, QStringLiteral("The mailbox poll"));
        });
}

void VelloraApp::_restartInterruptWatch()
{
    m_interruptWatch.reset();
    if (m_mounted && _isSyncSignedIn())
        _armRepeating(m_interruptWatch, kInterruptWatchInterval, [this] {
            startWork([this] { return m_nimbo->checkInterruptTimeouts(); }, QStringLiteral("The interrupt watch"));
        });
}

} // namespace vellora
