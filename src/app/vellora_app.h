#pragma once

#include "app/coordinators.h"
#include "app/pending_link.h"
#include "app/root_actions.h"
#include "app/root_interfaces.h"
#include "app/root_services.h"
#include "app/root_view.h"
#include "application/state/private_list_unlocks.h"
#include "application/state/settings_enums.h"
#include "application/state/todo_appear_gate.h"
#include "core/date_time.h"
#include "core/device_identity.h"
#include "core/task_tracker.h"
#include "core/timers.h"
#include "data/backup/app_data_backup_service.h"
#include "data/local/account_local_workspace_store.h"
#include "data/local/cold_archived_todo_store.h"
#include "data/local/todo_local_store.h"
#include "data/remote/backend_clients.h"
#include "data/remote/content_documents.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_snapshot.h"
#include "l10n/localization_scope.h"

#include <QCoroTask>

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

template<typename T>
class QPromise;

namespace vellora {

class AccountSession;
class AppLocalizations;
class AppPreferences;
class AppearanceSettings;
class ColdArchiveController;
class FileDialogs;
class FocusSessionController;
class MailboxController;
class ListCatalogue;
class MethodChannelRegistry;
class NimboPreferences;
class NimboWorkerRegistry;
class PreferencesStore;
class RootMailbox;
class SecretStore;
class SettingsController;
struct SettingsAccountServices;
struct NimboWorkerRegistryServices;
class TodoController;
class TodoSaveQueue;
class TodoUserTemplateController;
class UrlOpener;
class VelloraApp;

// To-do changes saved in "todos.v1" but not yet in the sync outbox: {"changed": ids, "deleted": ids}.
inline constexpr QLatin1StringView kUnqueuedTodoChangesKey{"todos.unqueued.v1"};

// The owners later work builds, each made when the root starts; a factory left empty gives the
// do-nothing form (see idle_services.h).
struct RootServices
{
    std::function<std::unique_ptr<SyncCoordinator>(VelloraApp &)> sync{};
    std::function<std::unique_ptr<NimboCoordinator>(VelloraApp &)> nimbo{};
    std::function<std::unique_ptr<TodoReminderService>()> reminders{};
    // Given the root's backend clients (the system mails come from the account's backend).
    std::function<std::unique_ptr<MailboxService>(BackendClients &)> mailbox{};
    // Given a predicate that is true while a focus session runs.
    std::function<std::unique_ptr<AppReviewService>(std::function<bool()>)> review{};
    std::unique_ptr<PinnedListWidgetBridge> pinnedListBridge{};
    std::unique_ptr<AppLinkSource> appLinks{};
};

// What the root is built over. Everything here outlives the root.
struct RootDependencies
{
    // None when it could not be opened: settings then live in memory and nothing is stored.
    PreferencesStore *preferences = nullptr;
    // "Now" for everything the root makes; the app hands in SystemClock::instance(), tests their own.
    const Clock &clock;
    // One-shot timers for what the user sees expire (the appear gate's fallback); the app hands in
    // Timers::system(), tests their own.
    Timers &timers;
    // Where the backend sessions keep their tokens; none keeps them in memory for this run.
    SecretStore *secrets = nullptr;
    RootView *view = nullptr;
    FileDialogs *fileDialogs = nullptr;
    // The host's channels (Apple sign-in, preferred languages) and the default browser (Google and
    // WeChat sign-in); none: those sign-ins are not available.
    MethodChannelRegistry *channels = nullptr;
    UrlOpener *browser = nullptr;
    // The folder of the cold-archive files; empty for the data folder.
    QString coldArchiveFolder{};
    // The backend address of each region; none: the build's (or VELLORA_SERVER_URL).
    std::optional<SyncBackendAddresses> backendAddresses{};
    // Whether the settings load checks a stored sign-in against the backend; none: not in tests.
    std::optional<bool> checkSignInAtLoad{};
    // Where the read-only content documents come from (the home card's mutterings); none: the
    // build's content server and the bundled copies.
    std::optional<ContentSourceOptions> contentSource{};
    RootServices services{};
    // The screens the root's actions open (settings, account, sign-in, library, list dialogs, the
    // to-do editor); empty ones do nothing.
    RootScreens screens{};
};

// A pending list id that creating a real list could not resolve is dropped; `error` then holds the
// catalogue's AppErrorCode name, which the caller shows instead of a success.
struct EnsuredCategoryIds
{
    QStringList ids{};
    std::optional<QString> error{};
};

// The composition root: creates and owns every app-wide controller, store, service, notifier and
// timer for the life of the window, wires them together, starts the start-up chains, keeps the
// data (to-dos saved on every change, the cold archive, reminders, the pinned list) and drives the
// window through RootView. The sync and Nimbo coordinators are handed only the narrow parts of
// root_interfaces.h (CoordinatorHost gives them out), which it implements with private members.
//
// The code is split by concern: vellora_app.cpp (construction, start, lifecycle, shutdown, the
// frame), vellora_app_data.cpp (keeping the data), vellora_app_backends.cpp (the backend start-up,
// links and mail, timers).
class VelloraApp final
    : public QObject
    , public CoordinatorHost
    , public TodoSaving
    , public SyncTimers
    , public ManualRefreshGate
    , public LocalDataOwner
    , public RootWindow
    , public CoordinatorLinks
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebouncedSyncDelay{3000};
    static constexpr std::chrono::milliseconds kMailboxPollInterval{3000};
    static constexpr std::chrono::milliseconds kInterruptWatchInterval{15000};
    static constexpr std::chrono::milliseconds kReviewHandOffDelay{500};
    // How long the shutdown waits for the server: then the calls under way are cut off.
    static constexpr std::chrono::milliseconds kShutdownDeadline{8000};

    explicit VelloraApp(RootDependencies dependencies, QObject *parent = nullptr);
    // The last resort when nobody awaited shutdown(): finishes it on a local event loop, and says
    // so in the log.
    ~VelloraApp() override;

    // Creates and wires the controllers and services in order, then starts the four chains:
    // restore the to-dos, load the templates, start the backends, record an active day.
    void start();
    // Releases everything in order, starts no more work, and completes once the work under way
    // (syncs, saves, queueing, archive writes) has ended and the last save of the to-dos is
    // committed. Work that waits on a server gets kShutdownDeadline (on the root's timers): then
    // it is cut short (cutShortShutdown); local writes already issued always complete.
    QCoro::Task<void> shutdown();
    // During the shutdown: the calls to the servers under way are aborted and no more go, so the
    // work waiting on them ends now (a sync keeps what it did not push in the outbox). The log
    // names the work that was cut short. Nothing before the shutdown.
    void cutShortShutdown();
    // Started and not shut down.
    bool isMounted() const override { return m_mounted; }

    // The application became active, inactive, hidden...; becoming active again is a resume.
    void onApplicationStateChanged(Qt::ApplicationState state);

    // --- What screens are handed ----------------------------------------------------------------
    FocusSessionController &focusController() { return *m_focusController; }
    SettingsController &settingsController() { return *m_settingsController; }
    // The parts of the settings, for screens that use only some of them.
    AppearanceSettings &appearanceSettings();
    AppPreferences &appPreferences();
    NimboPreferences &nimboPreferences();
    ListCatalogue &listCatalogue();
    NimboWorkerRegistry &workerRegistry();
    AccountSession &accountSession();
    TodoController &todoController() { return *m_todoController; }
    TodoUserTemplateController &todoUserTemplateController() { return *m_todoUserTemplateController; }
    ColdArchiveController &coldArchiveController() { return *m_coldArchiveController; }
    TodoReminderService &todoReminderService() { return *m_todoReminderService; }
    MailboxService &mailboxController() { return *m_mailboxController; }
    // The controller the mailbox screens show: the root's own mailbox's; none when the mailbox
    // service was handed in (RootDependencies) and has no screens.
    MailboxController *mailbox() const;
    AppReviewService &appReviewController() { return *m_appReviewController; }
    LocalizationScope &localization() { return m_localization; }
    // The one appear gate of the window: the editor arms it, the cards wait on it.
    TodoAppearGate &todoAppearGate() { return m_appearGate; }
    PendingLink &pendingListLink() { return m_pendingListLink; }
    PendingLink &pendingTodoLink() { return m_pendingTodoLink; }
    // Where the pinned list shows outside the app on this desktop (the pin guide says so).
    PinnedListPlace pinnedListPlace() const;
    AppDataBackupService &backupService() { return m_backupService; }
    // The private lists unlocked for the rest of this run, per owner and passcode hash; handed to
    // every screen that opens, shares, prints, edits or deletes a list.
    PrivateListUnlocks &privateListUnlocks() { return m_privateListUnlocks; }
    const FrameState &frameState() const { return m_frame; }
    // The screens the entry point filled (the to-do editor a list page opens, ...).
    const RootScreens &screens() const override { return m_screens; }

    // --- Actions that cross screens (vellora_app_actions.cpp) ------------------------------------
    // Bound to this root: what the home, settings and library pages are handed.
    RootActions actions();
    // The start-up gate's action after the tutorial: the sign-in prompt when a backend is
    // configured and nobody is signed in.
    QCoro::Task<void> _promptLoginAfterOnboarding();
    // A link from outside: a list or home link waits in pendingListLink() for the home page; any
    // other goes to the WeChat sign-in.
    QCoro::Task<void> _ingestAppDeepLink(QUrl uri);

    // The settings page's archive actions.
    QCoro::Task<void> _restoreColdArchivedTodo(Todo todo);
    QCoro::Task<void> _deleteColdArchivedTodo(Todo todo);
    // The id of the list named `name` (names compared trimmed), created when there is none; none
    // when the catalogue refuses it (its lastError says why).
    std::optional<QString> _ensureCategoryByName(const QString &name, const QString &iconId);
    // The editor's chosen ids with each pending list of `catalogue` made real. A list that cannot
    // be made is dropped; when no real list is left, the first list of the settings (else the
    // default list) stands in.
    EnsuredCategoryIds _ensureSelectedCategoryIds(const QStringList &ids, const QList<TodoCategory> &catalogue);
    // The to-dos outside private lists (the given snapshot itself when no list is private).
    TodoSnapshot _withoutPrivateTodos(const TodoSnapshot &todos) const;
    // The texts of the app's language, for work outside any screen.
    const AppLocalizations &_currentL10n() const;

    // --- What the host, screens and tests reach besides ----------------------------------------
    PreferencesStore &preferences() { return *m_preferences; }
    const Clock &clock() const { return m_clock; }
    // The one-shot timers of what the user sees expire (the cards' new badge).
    Timers &timers() { return m_timers; }
    // The host's channels (the Nimbo workspace access); none without a host (tests that hand none in).
    MethodChannelRegistry *channels() const { return m_channels; }
    // The default browser (help pages); none without one (tests that hand none in).
    UrlOpener *browser() const { return m_browser; }
    const ContentSourceOptions &contentSource() const { return m_contentSource; }
    RootView &view() override { return m_view; }
    DeviceIdentity &deviceIdentity() { return m_deviceIdentity; }
    // One client per backend address for everything the root makes; sessions in the preferences
    // (tokens in the secret store). Freed with the root.
    BackendClients &backendClients() { return m_backendClients; }

    // TodoSaving (what the sync and Nimbo coordinators are handed).
    bool todosRestored() const override;
    // The change set is taken when this is called. Nothing before the to-dos are restored.
    QCoro::Task<void> _persistTodos();
    QCoro::Task<void> whenSaved() override;
    QSet<QString> unqueuedTodoIds() const override;
    // Only once the to-dos are restored (the restore would replace them).
    void applyRemoteTodos(TodoSnapshot todos) override;
    bool isApplyingRemote() const override { return m_applyingRemoteDepth > 0; }

    // LocalDataOwner.
    const std::optional<QString> &workspaceOwnerId() const override { return m_workspaceOwnerId; }
    // Waits until the to-dos are restored.
    QCoro::Task<void> _reconcileAccountWorkspace();

    void _scheduleDebouncedSync();

    // Work that reaches the root's stores (syncs, saves, queueing, the Nimbo passes): counted, and
    // the shutdown waits for it to end. trackWork counts a task that already runs.
    void trackWork(QCoro::Task<void> task, QString what) { m_work.track(std::move(task), std::move(what)); }
    // Pieces of work under way (none once the shutdown has completed).
    int runningWork() const { return m_work.running(); }

    // The debounced sync is scheduled; the periodic sync is running, and its interval.
    bool debouncedSyncPending() const { return m_debouncedSync != nullptr; }
    std::optional<std::chrono::minutes> periodicSyncInterval() const { return m_periodicSyncInterval; }
    // The mailbox poll and the interrupt watch are armed.
    bool mailboxPollArmed() const { return m_mailboxPoll != nullptr; }
    bool interruptWatchArmed() const { return m_interruptWatch != nullptr; }

Q_SIGNALS:
    // The stored to-dos were put into the controller (or could not be read).
    void todosRestoredChanged();
    // The user asked for the app from outside (a tapped notification, the pinned list's tray
    // entry): the window comes forward.
    void activationRequested();

private:
    // What the coordinators are handed (the narrow parts above; vellora_app.cpp).
    SyncCoordinatorParts syncCoordinatorParts() override;
    NimboCoordinatorParts nimboCoordinatorParts() override;
    QCoro::Task<void> persistTodos() override { return _persistTodos(); }
    void beginApplyingRemote() override { ++m_applyingRemoteDepth; }
    void endApplyingRemote() override
    {
        Q_ASSERT(m_applyingRemoteDepth > 0);
        if (m_applyingRemoteDepth > 0)
            --m_applyingRemoteDepth;
    }
    void scheduleDebouncedSync() override { _scheduleDebouncedSync(); }
    void restartPeriodicSync() override { _restartPeriodicSync(); }
    void restartMailboxPolling() override { _restartMailboxPolling(); }
    bool tryAcquireManualRefresh() override;
    AccountLocalWorkspaceStore &workspaceStore() override { return m_workspaceStore; }
    void setWorkspaceOwnerId(std::optional<QString> ownerId) override { m_workspaceOwnerId = std::move(ownerId); }
    QCoro::Task<void> ensureColdArchiveOwner() override { return _ensureColdArchiveOwner(); }
    QCoro::Task<void> runColdArchiveSweep() override { return _runColdArchiveSweep(); }
    void migrateTodoCategoryReferences() override { _migrateTodoCategoryReferences(); }
    QCoro::Task<void> reconcileAccountWorkspace() override { return _reconcileAccountWorkspace(); }
    const AppLocalizations &currentL10n() const override { return _currentL10n(); }
    SyncCoordinator &syncCoordinator() override { return *m_sync; }
    NimboCoordinator &nimboCoordinator() override { return *m_nimbo; }

    QFuture<void> whenTodosRestored() const;
    // The workspace owner, else the signed-in user, else "__guest__".
    QString _coldArchiveOwnerId() const;
    // Switches the cold archive to its owner; waits until the settings have loaded and the stored
    // owner has been read.
    QCoro::Task<void> _ensureColdArchiveOwner();
    QCoro::Task<void> _runColdArchiveSweep();
    void _migrateTodoCategoryReferences();
    void _restartPeriodicSync();
    void _restartMailboxPolling();
    void _restartInterruptWatch();
    template<typename Make>
    void startWork(Make &&make, QString what)
    {
        m_work.start(std::forward<Make>(make), std::move(what));
    }
    // Shows the message unless one with this key was shown before.
    void tellOnce(const QString &key, const QString &text);

    // Start-up and lifecycle (vellora_app.cpp).
    QCoro::Task<void> _initAppReview();
    // A tapped reminder or Nimbo notice: its to-do opens.
    void _openTodoFromNotification(const QString &todoId);
    void _rebuild();
    FrameState _buildFrameState() const;

    // Keeping the data (vellora_app_data.cpp).
    QCoro::Task<void> _restoreTodos();
    void _reportRestore(const TodoLocalLoad &load, bool readFailed);
    void _onTodosChanged();
    void _onSettingsChanged();
    // What the change asks of sync, taken now; empty while it cannot be queued.
    TodoSyncChanges _takeTodoSyncChanges();
    QCoro::Task<void> _persistTodosAndColdArchive(QList<Todo> archived, TodoSyncChanges changes);
    // The changes not yet in the outbox, stored with every save of the to-dos and rewritten once
    // they are queued, so a process killed in between queues them at the next start.
    QList<PrefWrite> _unqueuedChangesWrites();
    void _storeUnqueuedChanges();
    bool _requeueStoredChanges(const std::optional<QString> &stored);
    QCoro::Task<void> _saveAndQueue(TodoSyncChanges changes);
    QCoro::Task<void> _moveToColdArchive(QList<Todo> archived);
    QCoro::Task<void> _syncReminderLocalization(AppLanguage language);
    void _publishPinnedListWidget();
    QCoro::Task<void> _publishPinnedListWidgetNow();
    void _onNimboTaskCompleted(const Todo &todo);
    TodoSnapshot _todosToSave() const;

    // Actions (vellora_app_actions.cpp).
    QCoro::Task<void> _deleteList(ActionContext context, TodoCategory list);
    QCoro::Task<void> _openAccount(ActionContext context);
    QCoro::Task<void> _addTodoFromUserTemplate(ActionContext context, TodoUserTemplate tpl);
    QCoro::Task<bool> _addTodoFromLibrary(ActionContext context, TodoLibraryProfession profession,
                                          TodoLibraryItem item);
    CalendarActions _calendarActions();
    QCoro::Task<std::optional<Todo>> _openAddingEditor(ActionContext context, QList<TodoCategory> catalogue,
                                                       QString initialCategoryId, QString title,
                                                       QList<TodoSubtask> subtasks);
    void _showAddedTo(ActionContext context, const Todo &todo, const QString &fallback);
    AppDataBackup _buildBackup() const;
    QCoro::Task<std::optional<QString>> _exportAppData();
    QCoro::Task<std::optional<qsizetype>> _importAppData();

    // Backends, links and timers (vellora_app_backends.cpp).
    QCoro::Task<void> _bootstrapBackends();
    QCoro::Task<void> _readWorkspaceOwner();
    QCoro::Task<void> _initializeLinksAndMail();
    QCoro::Task<void> _startDeepLinkListener();
    QCoro::Task<void> _completePendingWeChatWebRedirect();
    void _runStartupSync();
    // The save and the one sync of the start-up, when somebody is signed in.
    void _startStartupSync();
    void _armPeriodicSync();
    // Runs `tick` every `interval` on the root's timers, for as long as `slot` holds the call.
    void _armRepeating(TimerHandle &slot, std::chrono::milliseconds interval, std::function<void()> tick);
    QCoro::Task<void> _onAccountRegionChanged();
    bool _isSyncSignedIn() const;
    SettingsAccountServices _accountServices();
    NimboWorkerRegistryServices _nimboWorkerServices();

    // Handed in, with stand-ins for what was not.
    PreferencesStore *m_settingsPreferences;
    std::unique_ptr<PreferencesStore> m_unavailablePreferences;
    PreferencesStore *m_preferences;
    std::unique_ptr<FileDialogs> m_noFileDialogs;
    std::unique_ptr<SecretStore> m_memorySecrets;
    const Clock &m_clock;
    Timers &m_timers;
    RootView &m_view;
    RootServices m_services;
    std::optional<SyncBackendAddresses> m_backendAddresses;
    std::optional<bool> m_checkSignInAtLoad;
    RootScreens m_screens;
    MethodChannelRegistry *m_channels;
    UrlOpener *m_browser;
    ContentSourceOptions m_contentSource;

    // The fields of the state, in declared order.
    std::unique_ptr<FocusSessionController> m_focusController;
    std::unique_ptr<SettingsController> m_settingsController;
    std::unique_ptr<TodoController> m_todoController;
    std::unique_ptr<TodoUserTemplateController> m_todoUserTemplateController;
    std::unique_ptr<ColdArchiveController> m_coldArchiveController;
    std::unique_ptr<TodoReminderService> m_todoReminderService;
    std::unique_ptr<AppReviewService> m_appReviewController;
    bool m_deepLinksListening = false;
    PendingLink m_pendingListLink;
    PendingLink m_pendingTodoLink;
    TodoLocalStore m_todoLocalStore;
    AppDataBackupService m_backupService;
    AccountLocalWorkspaceStore m_workspaceStore;
    std::unique_ptr<MailboxService> m_mailboxController;
    // m_mailboxController when it is the root's own mailbox.
    RootMailbox *m_ownMailbox = nullptr;
    TimerHandle m_debouncedSync;
    TimerHandle m_periodicSync;
    std::optional<std::chrono::minutes> m_periodicSyncInterval;
    TimerHandle m_mailboxPoll;
    TimerHandle m_interruptWatch;
    // The review hand-offs 500 ms after finished Nimbo tasks, by number.
    std::map<quint64, TimerHandle> m_reviewHandOffs;
    quint64 m_reviewHandOffsMade = 0;
    std::optional<QString> m_workspaceOwnerId;
    int m_applyingRemoteDepth = 0;
    std::optional<AppLanguage> m_lastLanguage;
    // The to-do reminder switch as last seen: turning it on or off brings the reminders in line.
    std::optional<bool> m_lastNotificationsEnabled;
    std::optional<DateTime> m_lastManualRefreshAt;
    bool m_startupSyncStarted = false;
    // The start-up step ran before the stored sign-in was checked: the next settings change after
    // the check decides about the start-up sync.
    bool m_startupSyncWaitsForSignIn = false;

    // Beside them.
    ColdArchivedTodoStore m_coldArchiveStore;
    DeviceIdentity m_deviceIdentity;
    BackendClients m_backendClients;
    LocalizationScope m_localization;
    PrivateListUnlocks m_privateListUnlocks;
    TodoAppearGate m_appearGate;
    std::unique_ptr<SyncCoordinator> m_sync;
    std::unique_ptr<NimboCoordinator> m_nimbo;
    std::unique_ptr<TodoSaveQueue> m_saveQueue;
    std::unique_ptr<QPromise<void>> m_restored;
    bool m_todosRestoredFlag = false;
    // Completes once the settings have loaded and the stored owner was read (resolved), or at
    // shutdown (not resolved).
    std::unique_ptr<QPromise<void>> m_ownerKnown;
    bool m_ownerResolved = false;
    std::unique_ptr<QPromise<void>> m_shutDown;
    // Archived to-dos whose archive write is still running: saved with the rest until it lands, so
    // a crash in between finds them in one place or the other.
    QList<TodoSnapshot::Item> m_archiveInFlight;
    QSet<QString> m_archiveInFlightIds;
    // Ids taken from the controller and not yet queued (changes, server deletes), with how many
    // takes of each are under way.
    QHash<QString, int> m_unqueuedTodoIds;
    QHash<QString, int> m_unqueuedDeleteIds;
    // The text last written under kUnqueuedTodoChangesKey (empty: removed or never written).
    QString m_storedUnqueuedChanges;
    // Work under way that still reaches the root's stores (see startWork).
    TaskTracker m_work;
    FrameState m_frame;
    bool m_frameApplied = false;
    QSet<QString> m_told;
    bool m_started = false;
    bool m_mounted = false;
    bool m_shutdownStarted = false;
    bool m_reconcileWaitsForRestore = false;
    bool m_publishScheduled = false;
    std::optional<Qt::ApplicationState> m_applicationState;
    bool m_hasBeenActive = false;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace vellora
