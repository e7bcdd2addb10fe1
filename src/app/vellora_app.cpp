// The root: construction, start-up, lifecycle, shutdown and the window's frame.
#include "app/vellora_app.h"

#include "app/idle_services.h"
#include "app/root_mailbox.h"
#include "app/todo_save_queue.h"
#include "app/tray_pinned_list_bridge.h"
#include "application/state/cold_archive_controller.h"
#include "application/state/focus_session_controller.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/cooldowns.h"
#include "core/logging.h"
#include "data/preferences/unavailable_preferences_store.h"
#include "data/remote/pb_auth_storage.h"
#include "data/remote/secret_store.h"
#include "l10n/app_localizations.h"
#include "platform/notifications/desktop_reminder_service.h"
#include "platform/widgets/system_pinned_list_tray.h"

#include <QCoroFuture>
#include <QCoroSignal>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

// Where no dialogs can be shown every choice is a cancellation.
class CancelledFileDialogs final : public FileDialogs
{
public:
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString, QStringList) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseOpenFile(QString, QStringList) override { co_return std::nullopt; }
};

std::unique_ptr<QPromise<void>> startedPromise()
{
    auto promise = std::make_unique<QPromise<void>>();
    promise->start();
    return promise;
}

void finish(QPromise<void> &promise)
{
    if (!promise.future().isFinished())
        promise.finish();
}

} // namespace

VelloraApp::VelloraApp(RootDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_settingsPreferences(dependencies.preferences)
    , m_unavailablePreferences(dependencies.preferences ? nullptr
                                                        : std::make_unique<UnavailablePreferencesStore>(QStringLiteral(
                                                            "The preferences store could not be opened")))
    , m_preferences(dependencies.preferences ? dependencies.preferences : m_unavailablePreferences.get())
    , m_noFileDialogs(dependencies.fileDialogs ? nullptr : std::make_unique<CancelledFileDialogs>())
    , m_memorySecrets(dependencies.secrets ? nullptr : std::make_unique<MemorySecretStore>())
    , m_clock(dependencies.clock)
    , m_timers(dependencies.timers)
    , m_view(*dependencies.view)
    , m_services(std::move(dependencies.services))
    , m_backendAddresses(std::move(dependencies.backendAddresses))
    , m_checkSignInAtLoad(dependencies.checkSignInAtLoad)
    , m_screens(std::move(dependencies.screens))
    , m_channels(dependencies.channels)
    , m_browser(dependencies.browser)
    , m_contentSource(dependencies.contentSource.value_or(ContentSourceOptions{}))
    , m_pendingListLink(this)
    , m_pendingTodoLink(this)
    , m_todoLocalStore(*m_preferences, m_clock)
    , m_backupService(dependencies.fileDialogs ? *dependencies.fileDialogs : *m_noFileDialogs, m_clock)
    , m_workspaceStore(*m_preferences, m_clock)
    , m_coldArchiveStore(dependencies.coldArchiveFolder, m_clock)
    , m_deviceIdentity(*m_preferences, m_clock)
    , m_backendClients(std::make_shared<PbAuthStorage>(*m_preferences,
                                                       dependencies.secrets ? *dependencies.secrets : *m_memorySecrets),
                       m_clock)
    , m_privateListUnlocks([this] { return m_settingsController ? _coldArchiveOwnerId() : QString(); })
    , m_appearGate(dependencies.timers)
    , m_restored(startedPromise())
    , m_ownerKnown(startedPromise())
    , m_shutDown(startedPromise())
{
    Q_ASSERT(dependencies.view);
}

VelloraApp::~VelloraApp()
{
    if (m_started && !m_shutDown->future().isFinished()) {
        // The last resort: whoever owns the root awaits shutdown() before letting it go. Nothing may
        // outlive the root while it still writes, so wait here, outside any coroutine.
        qCWarning(lcApp) << "The root was destroyed without a shutdown; finishing it now";
        QEventLoop loop;
        auto waiting = [](VelloraApp *root, QEventLoop *done) -> QCoro::Task<void> {
            QCoro::Task<void> shuttingDown = root->shutdown();
            co_await std::move(shuttingDown);
            done->quit();
        };
        startDetached(waiting(this, &loop), QStringLiteral("Shutting down"));
        if (!m_shutDown->future().isFinished())
            loop.exec();
    }
}

PinnedListPlace VelloraApp::pinnedListPlace() const
{
    return m_services.pinnedListBridge ? m_services.pinnedListBridge->place() : PinnedListPlace::none;
}

AppearanceSettings &VelloraApp::appearanceSettings()
{
    return m_settingsController->appearance();
}

AppPreferences &VelloraApp::appPreferences()
{
    return m_settingsController->preferences();
}

NimboPreferences &VelloraApp::nimboPreferences()
{
    return m_settingsController->nimboPreferences();
}

ListCatalogue &VelloraApp::listCatalogue()
{
    return m_settingsController->catalogue();
}

NimboWorkerRegistry &VelloraApp::workerRegistry()
{
    return m_settingsController->workers();
}

AccountSession &VelloraApp::accountSession()
{
    return m_settingsController->account();
}

MailboxController *VelloraApp::mailbox() const
{
    return m_ownMailbox ? &m_ownMailbox->controller() : nullptr;
}

void VelloraApp::start()
{
    Q_ASSERT(!m_started);
    m_started = true;
    m_mounted = true;

    // 1. The lifecycle.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_applicationState = QGuiApplication::applicationState();
        m_hasBeenActive = *m_applicationState == Qt::ApplicationActive;
        m_connections.append(connect(application, &QGuiApplication::applicationStateChanged, this,
                                     &VelloraApp::onApplicationStateChanged));
    }

    // 2.–3. Focus, settings (their load starts on the next turn of the event loop), to-dos.
    m_focusController = std::make_unique<FocusSessionController>(m_clock);
    m_settingsController = std::make_unique<SettingsController>(m_settingsPreferences, m_clock);
    m_todoController = std::make_unique<TodoController>(m_clock);
    m_settingsController->setIsSyncSignedIn([this] { return _isSyncSignedIn(); });
    m_settingsController->setAccountServices(_accountServices());
    m_settingsController->setNimboWorkerServices(_nimboWorkerServices());

    // 4. Templates and the cold archive.
    m_todoUserTemplateController = std::make_unique<TodoUserTemplateController>(*m_preferences, m_clock);
    m_coldArchiveController = std::make_unique<ColdArchiveController>(m_coldArchiveStore);

    // 5. The mailbox, loading at once.
    if (m_services.mailbox) {
        m_mailboxController = m_services.mailbox(m_backendClients);
    } else {
        auto own = std::make_unique<RootMailbox>(*m_preferences, m_clock, m_backendClients);
        m_ownMailbox = own.get();
        m_mailboxController = std::move(own);
    }
    startWork([this] { return m_mailboxController->load(); }, QStringLiteral("Loading the mailbox"));

    // 6. Reminders through the desktop's notification server; a tapped one opens its to-do.
    m_todoReminderService = m_services.reminders
                                ? m_services.reminders()
                                : std::unique_ptr<TodoReminderService>(std::make_unique<DesktopReminderService>(
                                    std::make_unique<FreedesktopNotificationServer>(),
                                    std::make_unique<FreedesktopNotificationPermission>(), m_clock, m_timers));
    m_todoReminderService->setTapHandler([this](const QString &todoId) { _openTodoFromNotification(todoId); });
    // Held back until the loaded settings say whether the "Todo reminders" switch is on.
    m_todoReminderService->setRemindersEnabled(false);

    // 7. The review prompt, kept back while a focus session runs.
    auto focusRunning = [this] {
        const SessionPhase phase = m_focusController->phase();
        return phase == SessionPhase::focusing || phase == SessionPhase::paused;
    };
    m_appReviewController = m_services.review ? m_services.review(focusRunning)
                                              : std::unique_ptr<AppReviewService>(std::make_unique<IdleAppReview>());

    // The coordinators and the save queue, which later steps reach.
    m_sync = m_services.sync
                 ? m_services.sync(*this)
                 : std::unique_ptr<SyncCoordinator>(std::make_unique<IdleSyncCoordinator>(*m_settingsController));
    m_nimbo = m_services.nimbo ? m_services.nimbo(*this)
                               : std::unique_ptr<NimboCoordinator>(std::make_unique<IdleNimboCoordinator>());
    if (!m_services.pinnedListBridge)
        m_services.pinnedListBridge = std::make_unique<TrayPinnedListBridge>(std::make_unique<SystemPinnedListTray>());
    // A list opened from the tray entry arrives as its link would, and the window comes forward.
    m_services.pinnedListBridge->setOpenHandler([this](const QUrl &link) {
        if (!m_mounted)
            return;
        startWork([this, link] { return _ingestAppDeepLink(link); }, QStringLiteral("Opening the pinned list"));
        Q_EMIT activationRequested();
    });
    if (!m_services.appLinks)
        m_services.appLinks = std::make_unique<NoAppLinks>();
    m_saveQueue = std::make_unique<TodoSaveQueue>(
        m_todoLocalStore, [this] { return _todosToSave(); }, [this] { return _unqueuedChangesWrites(); });

    // 8.–9. The hand-off after a finished Nimbo task, then the two listeners.
    m_todoController->setOnNimboTaskCompleted([this](const Todo &todo) { _onNimboTaskCompleted(todo); });
    m_connections.append(connect(m_todoController.get(), &TodoController::changed, this, &VelloraApp::_onTodosChanged));
    m_connections.append(
        connect(m_settingsController.get(), &SettingsController::changed, this, &VelloraApp::_onSettingsChanged));

    // 10. The callbacks by which the controllers ask for uploads and a region change.
    m_settingsController->setOnCategoriesChanged(
        [this] { startWork([this] { return m_sync->queueCategoriesSync(); }, QStringLiteral("Queueing the lists")); });
    m_settingsController->setOnNimboWorkersChanged([this] {
        startWork([this] { return m_sync->queueNimboWorkersSync(); }, QStringLiteral("Queueing the Workers"));
    });
    m_todoUserTemplateController->setOnTemplatesChanged([this] {
        startWork([this] { return m_sync->queueTodoUserTemplatesSync(); }, QStringLiteral("Queueing the templates"));
    });
    m_settingsController->setOnAccountRegionChanged(
        [this] { startWork([this] { return _onAccountRegionChanged(); }, QStringLiteral("Rebinding the backends")); });

    // The window shows the defaults until the settings have loaded.
    _rebuild();

    // 11. The four chains, in this order, none awaited.
    startWork([this] { return _restoreTodos(); }, QStringLiteral("Restoring the to-dos"));
    startWork([this] { return m_todoUserTemplateController->load(); }, QStringLiteral("Loading the templates"));
    startWork([this] { return _bootstrapBackends(); }, QStringLiteral("Starting the backends"));
    startWork([this] { return _initAppReview(); }, QStringLiteral("Starting the review prompt"));
}

void VelloraApp::_openTodoFromNotification(const QString &todoId)
{
    if (!m_mounted)
        return;
    m_pendingTodoLink.setValue(todoId);
    Q_EMIT activationRequested();
}

QCoro::Task<void> VelloraApp::_initAppReview()
{
    QPointer<VelloraApp> self(this);
    QCoro::Task<void> initializing = m_appReviewController->init();
    co_await std::move(initializing);
    if (!self || !m_mounted)
        co_return;
    QCoro::Task<void> recording = m_appReviewController->recordActiveDay();
    co_await std::move(recording);
}

void VelloraApp::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (!m_mounted)
        return;
    const bool becameActive = state == Qt::ApplicationActive && m_applicationState != Qt::ApplicationActive;
    // The first activation is the start, not a return to the app.
    const bool resumed = becameActive && m_hasBeenActive;
    m_applicationState = state;
    if (state == Qt::ApplicationActive)
        m_hasBeenActive = true;
    if (!resumed)
        return;
    startWork([this] { return m_appReviewController->recordActiveDay(); }, QStringLiteral("Recording an active day"));
    startWork([this] { return m_mailboxController->pullRemote(); }, QStringLiteral("Pulling system mail"));
}

QCoro::Task<void> VelloraApp::shutdown()
{
    if (m_shutdownStarted || !m_started) {
        QFuture<void> done = m_shutDown->future();
        if (!m_started)
            finish(*m_shutDown);
        co_await done;
        co_return;
    }
    m_shutdownStarted = true;
    m_mounted = false;

    // 1. The lifecycle observer (and every other connection the root made).
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // 2. The four timers; neither the root nor the coordinators start anything more.
    m_work.close();
    m_debouncedSync.reset();
    m_periodicSync.reset();
    m_periodicSyncInterval.reset();
    m_mailboxPoll.reset();
    m_interruptWatch.reset();
    m_reviewHandOffs.clear();
    m_sync->dispose();
    m_nimbo->dispose();
    // 3. The to-do listener (disconnected above) and the hand-off callback.
    m_todoController->setOnNimboTaskCompleted({});
    // 4. The reminder service's route to the to-dos.
    m_todoReminderService->setTapHandler({});
    // 5. The settings listener (disconnected above) and the controllers' callbacks.
    m_settingsController->setOnCategoriesChanged({});
    m_settingsController->setOnNimboWorkersChanged({});
    m_todoUserTemplateController->setOnTemplatesChanged({});
    m_settingsController->setOnAccountRegionChanged({});
    // 6. Incoming links.
    m_services.appLinks->stop();
    // 7. The two link notifiers.
    m_pendingListLink.dispose();
    m_pendingTodoLink.dispose();
    // 8. The controllers and services, in this order (the to-do, template and archive controllers
    // hold nothing to release).
    m_focusController->dispose();
    m_settingsController->dispose();
    m_mailboxController->dispose();
    m_appReviewController->dispose();

    // Whoever still waits for the restore or the owner stops waiting (an archive write waiting for
    // an owner that never became known puts its to-dos back).
    finish(*m_restored);
    finish(*m_ownerKnown);

    // Nothing is lost on quit: syncs under way finish their exchange with the server and store
    // what it answered, saves and their queueing end, archive writes land (or put their to-dos
    // back), then the last save of the to-dos is committed. What could not be queued any more is
    // committed with it (under "todos.unqueued.v1") for the next start. A server that is slow or
    // silent holds the quit up to the deadline only: then its calls are cut off, and what a sync
    // did not push stays in the outbox.
    const TimerHandle deadline = m_timers.callAfter(kShutdownDeadline, [this] { cutShortShutdown(); });
    do {
        QCoro::Task<void> working = m_work.whenIdle();
        co_await std::move(working);
        QCoro::Task<void> flushing = m_saveQueue->flush();
        co_await std::move(flushing);
    } while (m_work.running() > 0 || !m_saveQueue->isIdle());
    qCInfo(lcApp) << "The root has shut down";
    finish(*m_shutDown);
}

void VelloraApp::cutShortShutdown()
{
    if (!m_shutdownStarted || m_backendClients.isCutOff())
        return;
    const QStringList underWay = m_work.underWay();
    qCWarning(lcApp).noquote() << "The shutdown is cut short: the calls to the server are cut off (work under way:"
                               << (underWay.isEmpty() ? QStringLiteral("none") : underWay.join(QStringLiteral(", ")))
                                      + QStringLiteral("); local writes still complete");
    m_backendClients.cutOff();
}

bool VelloraApp::_isSyncSignedIn() const
{
    return m_settingsController->syncUserId().has_value();
}

const AppLocalizations &VelloraApp::_currentL10n() const
{
    return m_settingsController->language() == AppLanguage::english ? AppLocalizations::english()
                                                                    : AppLocalizations::chinese();
}

FrameState VelloraApp::_buildFrameState() const
{
    const SettingsController &settings = *m_settingsController;
    return FrameState{
        .palette = settings.palette(),
        .font = settings.appFontSpec(),
        .textScale = textScaleFactor(settings.fontScale()),
        .reduceMotion = settings.reduceMotion(),
        .language = settings.language(),
        .title = _currentL10n().aboutAppName(),
        .initialSyncing = settings.initialSyncing(),
    };
}

void VelloraApp::_rebuild()
{
    if (!m_mounted)
        return;
    FrameState frame = _buildFrameState();
    if (m_frameApplied && frame == m_frame)
        return;
    m_frame = std::move(frame);
    m_frameApplied = true;
    m_view.applyFrame(m_frame);
}

SyncCoordinatorParts VelloraApp::syncCoordinatorParts()
{
    return SyncCoordinatorParts{
        .clock = m_clock,
        .timers = m_timers,
        .preferences = *m_preferences,
        .backends = m_backendClients,
        .settings = *m_settingsController,
        .todos = *m_todoController,
        .templates = *m_todoUserTemplateController,
        .coldArchive = *m_coldArchiveController,
        .mailbox = *m_mailboxController,
        .work = m_work,
        .saving = *this,
        .syncTimers = *this,
        .refreshGate = *this,
        .localData = *this,
        .window = *this,
        .links = *this,
    };
}

NimboCoordinatorParts VelloraApp::nimboCoordinatorParts()
{
    return NimboCoordinatorParts{
        .clock = m_clock,
        .timers = m_timers,
        .preferences = *m_preferences,
        .channels = m_channels,
        .device = m_deviceIdentity,
        .settings = *m_settingsController,
        .todos = *m_todoController,
        .reminders = *m_todoReminderService,
        .work = m_work,
        .saving = *this,
        .syncTimers = *this,
        .refreshGate = *this,
        .window = *this,
        .links = *this,
    };
}

void VelloraApp::tellOnce(const QString &key, const QString &text)
{
    if (!m_mounted || m_told.contains(key))
        return;
    m_told.insert(key);
    qCInfo(lcApp).noquote() << "Told the user:" << text;
    m_view.showMessage(text);
}

bool VelloraApp::tryAcquireManualRefresh()
{
    const DateTime now = m_clock.now();
    if (!ManualRefreshCooldown::allows(m_lastManualRefreshAt, now))
        return false;
    m_lastManualRefreshAt = now;
    return true;
}

} // namespace vellora
