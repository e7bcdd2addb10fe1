#pragma once

#include "application/state/settings_account_services.h"
#include "application/state/settings_account_state.h"
#include "application/state/settings_enums.h"
#include "application/state/settings_worker_registry.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/palette.h"
#include "core/preferences_store.h"
#include "core/typography.h"
#include "domain/nimbo/nimbo_usage_preference.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_list_group.h"

#include <QCoroTask>

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

template<typename T>
class QPromise;

namespace vellora {

class AppleSignInService;
class CloudBaseAuthService;
class PocketBaseAuthService;

// The settings of an imported backup; only the ones present change anything.
struct ImportedSettings
{
    std::optional<bool> ambientSound{};
    std::optional<bool> autoMinimizeOnFocusStart{};
    std::optional<QString> colorSchemeId{};
    std::optional<QString> customFontFamily{};
    std::optional<AppPaletteSeeds> customPalette{};
    std::optional<QString> fontFamilyId{};
    std::optional<double> fontScale{};
    std::optional<QString> language{};
    std::optional<bool> notificationsEnabled{};
    std::optional<bool> reduceMotion{};
    std::optional<bool> showsCompanionOverlay{};
    std::optional<qint64> syncIntervalMinutes{};
};

// The optional arguments of SettingsController::saveCategory.
struct SaveCategoryOptions
{
    // A colour storage name; absent or unknown is saved as "none".
    std::optional<QString> backgroundColorId{};
    // Removes the hash of an edited list, winning over passwordHash.
    bool clearPasswordHash = false;
    std::optional<QString> passwordHash{};
    // The list to edit; none creates a new list.
    std::optional<QString> previousId{};
    // The id a new list takes (the editor's fallback list) when no list has it; none: the id of
    // its name.
    std::optional<QString> newId{};
};

// The one holder of the user's preferences, the list catalogue with its groups and pinned list,
// the account state and the Worker registry. Every setting is its own "settings." key, written
// as soon as it changes (memory first, the write issued without waiting) and read once by the
// load the constructor starts. Emits changed() after every change it makes.
//
// The code is split by concern: settings_controller.cpp (construction, setters, import, queries),
// settings_controller_load.cpp (the load), settings_controller_catalogue.cpp (lists and the pin),
// settings_controller_groups.cpp (list order, collapse, groups), settings_controller_account.cpp
// (account state) and settings_controller_workers.cpp (Worker registry).
class SettingsController : public QObject
{
    Q_OBJECT

public:
    // The lists a signed-in user may keep.
    static constexpr qsizetype kSignedInCategoryLimit = 100;

    // `prefs` is none when the store could not be created: the controller then runs on its
    // in-memory values and never writes. The store must outlive the controller.
    SettingsController(PreferencesStore *prefs, const Clock &clock, QObject *parent = nullptr);
    ~SettingsController() override;

    // Completes once, when the load has finished or given up; awaitable (co_await loaded()).
    QFuture<void> loaded() const;
    bool isLoaded() const;
    // Stops notifications for good; nothing is written.
    void dispose();

    // --- Plain settings ---------------------------------------------------------------------
    AppLanguage language() const { return m_language; }
    bool languageChosen() const { return m_languageChosen; }
    AppColorSchemeId colorSchemeId() const { return m_colorSchemeId; }
    const AppPaletteSeeds &customPalette() const { return m_customPalette; }
    bool hasCustomPalette() const { return m_hasCustomPalette; }
    bool reduceMotion() const { return m_reduceMotion; }
    AppFontFamilyId fontFamilyId() const { return m_fontFamilyId; }
    const QString &customFontFamily() const { return m_customFontFamily; }
    double fontScale() const { return m_fontScale; }
    bool ambientSound() const { return m_ambientSound; }
    bool showsCompanionOverlay() const { return m_showsCompanionOverlay; }
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool nimboResultNotifications() const { return m_nimboResultNotifications; }
    std::optional<NimboUsagePreference> nimboUsagePreference() const { return m_nimboUsagePreference; }
    bool workerSetupPromptAnswered() const { return m_workerSetupPromptAnswered; }
    bool nimboDispatchGuideAnswered() const { return m_nimboDispatchGuideAnswered; }
    bool hideNimboIntroTips() const { return m_hideNimboIntroTips; }
    bool skipTodoDeleteConfirm() const { return m_skipTodoDeleteConfirm; }
    bool expandTodoSubtasks() const { return m_expandTodoSubtasks; }
    bool hideNimboWorkerSetupHint() const { return m_hideNimboWorkerSetupHint; }
    bool nimboMutteringsEnabled() const { return m_nimboMutteringsEnabled; }
    const QString &nimboName() const { return m_nimboName; }
    bool autoMinimizeOnFocusStart() const { return m_autoMinimizeOnFocusStart; }
    qint64 syncIntervalMinutes() const { return m_syncIntervalMinutes; }
    bool autoColdArchiveEnabled() const { return m_autoColdArchiveEnabled; }
    int recentlyUpdatedWindowMinutes() const { return m_recentlyUpdatedWindowMinutes; }
    HomeListsLayoutMode homeListsLayoutMode() const { return m_homeListsLayoutMode; }
    HomeListsGridSize homeListsGridSize() const { return m_homeListsGridSize; }
    const std::optional<QString> &splitSelectedListId() const { return m_splitSelectedListId; }
    const QString &profileAvatarId() const { return m_profileAvatarId; }
    // The AppErrorCode name of the last refused operation (or a status text); none after a success.
    const std::optional<QString> &lastError() const { return m_lastError; }

    // Each notifies always (also when the value did not change) ...
    void setLanguage(AppLanguage language);
    void setReduceMotion(bool value);
    void setAmbientSound(bool value);
    void setShowsCompanionOverlay(bool value);
    void setNotificationsEnabled(bool value);
    void setAutoMinimizeOnFocusStart(bool value);
    void setExpandTodoSubtasks(bool value);
    void setNimboMutteringsEnabled(bool value);
    void setNimboResultNotifications(bool value);
    void setSkipTodoDeleteConfirm();
    void setHideNimboWorkerSetupHint();
    void setWorkerSetupPromptAnswered();
    void setNimboDispatchGuideAnswered();
    void setHideNimboIntroTips();
    void setSyncIntervalMinutes(qint64 minutes);
    void setAutoColdArchiveEnabled(bool value);
    void setNimboUsagePreference(std::optional<NimboUsagePreference> preference);
    // ... or only on change.
    void setColorSchemeId(AppColorSchemeId id);
    void applyCustomPalette(const AppPaletteSeeds &seeds);
    void setFontFamilyId(AppFontFamilyId id);
    void setCustomFontFamily(const QString &name);
    void setFontScale(std::optional<double> scale);
    void resetFontScale();
    void setRecentlyUpdatedWindowMinutes(qint64 minutes);
    void setHomeListsLayoutMode(HomeListsLayoutMode mode);
    void setHomeListsGridSize(HomeListsGridSize size);
    void setSplitSelectedListId(const QString &id);
    void setProfileAvatarId(const std::optional<QString> &id);
    // False with "nimboNameTooLong" for more than 12 UTF-16 units after trimming; the same name
    // answers true without a notification. An empty name means the default name.
    bool setNimboName(const QString &name);

    void applyImportedSettings(const ImportedSettings &imported);

    // The trimmed custom name when not empty, else `fallback`.
    QString nimboDisplayName(const QString &fallback) const;
    AppPalette palette() const;
    AppFontSpec appFontSpec() const;
    // The seeds the custom palette editor opens with.
    AppPaletteSeeds initialSeedsForCustomEditor() const;

    // --- List catalogue (settings_controller_catalogue.cpp) ---------------------------------
    const QList<TodoCategory> &categories() const { return m_categories; }
    const std::optional<QString> &pinnedListId() const { return m_pinnedListId; }
    bool pinnedListWidgetGuideSeen() const { return m_pinnedListWidgetGuideSeen; }

    // The root answers whether a sync user is signed in (the 100-list limit applies then).
    void setIsSyncSignedIn(std::function<bool()> isSignedIn) { m_isSyncSignedIn = std::move(isSignedIn); }
    // The root queues the lists document for upload when a change made here asks for it.
    void setOnCategoriesChanged(std::function<void()> callback) { m_onCategoriesChanged = std::move(callback); }

    // Creates a list, or edits the list `previousId`. False with "categoryNameInvalid",
    // "syncQuotaListExceeded" or "categoryNotFound" (the edited list is gone) in lastError.
    bool saveCategory(const QString &iconId, const QString &name, const QString &note,
                      const SaveCategoryOptions &options = {});
    // Removes every list with this id (and the pin on it). Always true.
    bool deleteCategory(const QString &id);
    // Gives lists with a blank id their name-based id; writes without a notification.
    void ensureCategoryIds();
    // Pulled lists, normalised; written without queueing an upload.
    void applySyncedCategories(const QList<TodoCategory> &lists);
    // Lists of a backup, normalised, replacing the catalogue without comparison.
    void applyImportedCategories(const QList<TodoCategory> &lists, bool queueSync);
    // Another account's lists, unchanged.
    void replaceCategoriesForAccountSwitch(const QList<TodoCategory> &lists);
    // A smart-list id, a list that is not private, or blank (no pin). False for anything else.
    bool setPinnedListId(const std::optional<QString> &id);
    void applySyncedPinnedListId(const std::optional<QString> &id, bool hasKey);
    void ensurePinnedListStillValid(bool queueSync);
    void markPinnedListWidgetGuideSeen();

    // --- List order, collapse and groups (settings_controller_groups.cpp) -------------------
    // Indices among the reorderable lists (expanded, with a name), as a drop reports them: a
    // move down names the position after the drop target.
    bool reorderCategories(qsizetype oldIndex, qsizetype newIndex);
    bool setCategoryCollapsed(const QString &id, bool collapsed);
    std::optional<QString> addTodoGroup(const QString &listId, const QString &name);
    bool renameTodoGroup(const QString &listId, const QString &groupId, const QString &name);
    bool moveTodoGroup(const QString &listId, const QString &groupId, bool up);
    bool deleteTodoGroup(const QString &listId, const QString &groupId);
    bool setTodoGroupCollapsed(const QString &listId, const QString &groupId, bool collapsed);
    bool setTodoGroupSortMode(const QString &listId, const QString &groupId, TodoGroupSortMode mode);

    // --- Account state (settings_controller_account.cpp) ------------------------------------
    // What the account code talks to. Set it before the load starts (the turn of the event loop
    // after construction), like the callbacks; without it sessions live in memory only.
    void setAccountServices(SettingsAccountServices services);
    // The WeChat sign-in service the root's deep-link routing hands incoming app links to
    // (completeDesktopCallback).
    WeChatSignInService &weChatSignInService();

    AccountRegion accountRegion() const { return m_account.accountRegion; }
    const std::optional<QString> &syncUserId() const { return m_account.syncUserId; }
    const std::optional<QString> &syncUserEmail() const { return m_account.syncUserEmail; }
    const std::optional<QString> &syncUserName() const { return m_account.syncUserName; }
    // The seven provider flags, all false while signed out.
    const SyncAuthProviders &authProviders() const { return m_account.providers; }
    bool appleLinked() const { return m_account.providers.apple; }
    bool googleLinked() const { return m_account.providers.google; }
    bool weChatLinked() const { return m_account.providers.wechat; }
    bool hasOwnEmail() const { return m_account.providers.hasOwnEmail; }
    bool canUnlinkApple() const { return m_account.providers.canUnlinkApple; }
    bool canUnlinkGoogle() const { return m_account.providers.canUnlinkGoogle; }
    bool canUnlinkWeChat() const { return m_account.providers.canUnlinkWeChat; }
    // Busy flags: screens disable their controls while one is set.
    bool syncAuthenticating() const { return m_account.syncAuthenticating; }
    bool updatingSyncUserName() const { return m_account.updatingSyncUserName; }
    bool deletingAccount() const { return m_account.deletingAccount; }
    bool initialSyncing() const { return m_account.initialSyncing; }
    bool fullSyncing() const { return m_account.fullSyncing; }
    const std::optional<QString> &lastSyncError() const { return m_account.lastSyncError; }
    const std::optional<QString> &lastRejectedRecordTitle() const { return m_account.lastRejectedRecordTitle; }
    // The sign-in check after the load has finished or was not needed; the root reconciles no
    // account workspace before.
    bool syncStatusReady() const { return m_account.syncStatusReady; }

    // The backend configuration of the current region.
    SyncBackendConfig syncBackend() const;
    // The region's backend has a base address.
    bool syncConfigured() const;
    bool usesPasswordAuth() const;
    bool usesEmailOtpAuth() const;
    // False here: this platform has no Sign in with Apple (an account linked elsewhere can still
    // be unlinked).
    bool showsAppleSignIn() const;
    // The international region, with Google's client id in the build settings.
    bool showsGoogleSignIn() const;
    // The china region, with a WeChat web application id in the build settings.
    bool showsWeChatSignIn() const;

    // Set by the root's sync run; each notifies only on change.
    void setSyncAuthenticating(bool value);
    void setFullSyncing(bool value);
    void setInitialSyncing(bool value);
    // Clearing it also clears lastRejectedRecordTitle.
    void setLastSyncError(const std::optional<QString> &error);
    void setLastRejectedRecordTitle(const std::optional<QString> &title);
    // Only while signed out and only to another region: drops the account service, makes the
    // language follow unless the user chose one, stores the choice, notifies and tells the root.
    void setAccountRegion(AccountRegion region);

    // Account operations. Each fails with an AppError, a StateError carrying the text screens
    // show, or a SignInCanceledException screens ignore. The backend steps run with
    // syncAuthenticating set (cleared again on success and failure alike); the signed-in user is
    // read back afterwards.
    QCoro::Task<void> signInWithPassword(QString email, QString password);
    // Creates the account and answers the id of the code request sent to it.
    QCoro::Task<QString> registerWithPassword(QString email, QString nickname, QString password);
    QCoro::Task<QString> requestPocketBaseEmailOtp(QString email);
    QCoro::Task<void> confirmPocketBaseEmailOtp(QString code, QString otpId);
    // Sets the new password with the e-mailed code, then signs in with it.
    QCoro::Task<void> resetPocketBasePassword(QString email, QString otpId, QString code, QString password,
                                              QString confirmation);
    QCoro::Task<void> requestBindEmail(QString email);
    QCoro::Task<void> confirmBindEmail(QString code, QString email, QString password, QString confirmation);
    // Signed in, these link the provider to the account.
    QCoro::Task<void> signInWithApple();
    QCoro::Task<void> signInWithGoogle();
    // Waits up to 180 seconds for the browser to come back through the deep link.
    QCoro::Task<void> signInWithWeChat();
    QCoro::Task<void> unlinkApple();
    QCoro::Task<void> unlinkGoogle();
    QCoro::Task<void> unlinkWeChat();
    // The e-mail code sign-in of the CloudBase flavour.
    QCoro::Task<void> requestEmailOtp(QString email);
    QCoro::Task<void> verifyEmailOtp(QString code);
    // Returns at once while a rename runs; notLoggedIn while signed out.
    QCoro::Task<void> updateSyncUserName(QString name);
    // Returns at once while a deletion runs; notLoggedIn while signed out.
    QCoro::Task<void> deleteAccount();
    // Forgets the stored session (no request) and the signed-in user.
    QCoro::Task<void> signOutSync();
    // Signs in with a WeChat callback that arrived while no sign-in waited for it (taking it in
    // any case); true when it did.
    QCoro::Task<bool> completeWeChatWebRedirectIfPresent();
    // Checks the stored sign-in against the backend; always ends with syncStatusReady set.
    QCoro::Task<void> refreshSyncStatus();
    // The root rebuilds the sync stack for the new region when the account code changes it.
    void setOnAccountRegionChanged(std::function<void()> callback) { m_onAccountRegionChanged = std::move(callback); }

    // --- Worker registry (settings_controller_workers.cpp) ----------------------------------
    // Set by the root before the load runs (the load asks the host for each Worker's folder).
    void setNimboWorkerServices(NimboWorkerRegistryServices services) { m_workers.services = std::move(services); }
    // The root queues the Worker list for upload when a change made here asks for it.
    void setOnNimboWorkersChanged(std::function<void()> callback)
    {
        m_workers.onNimboWorkersChanged = std::move(callback);
    }

    const QList<NimboWorker> &nimboWorkers() const { return m_workers.nimboWorkers; }
    const QList<NimboWorkerPresenceRecord> &nimboWorkerPresenceRecords() const { return m_workers.presenceRecords; }
    const std::optional<DateTime> &nimboPresenceFetchedAt() const { return m_workers.presenceFetchedAt; }
    bool checkingNimboStatus() const { return m_workers.checkingNimboStatus; }
    const std::optional<QString> &checkingNimboWorkerId() const { return m_workers.checkingNimboWorkerId; }
    // The local status when known, else the one derived from the synced presence records.
    NimboWorkerStatusDescription statusForWorker(const NimboWorker &worker) const;
    // Each in list order: the enabled Workers; those online; those with a folder on this
    // computer; those with a folder here that are online.
    QList<NimboWorker> enabledNimboWorkers() const;
    QList<NimboWorker> availableNimboWorkers() const;
    QList<NimboWorker> localRunnableNimboWorkers() const;
    QList<NimboWorker> onlineLocalNimboWorkers() const;
    bool hasConfiguredNimboWorker() const { return !m_workers.nimboWorkers.isEmpty(); }
    // The first Worker with the trimmed id; none for a blank id.
    std::optional<NimboWorker> nimboWorkerById(const QString &id) const;
    // The one-folder settings of earlier versions, mirrored from the list: the folder of the first
    // enabled Worker that has one, and the provider of the first enabled Worker with a folder,
    // else of the first enabled Worker, else cursorAgent.
    std::optional<QString> nimboWorkspacePath() const;
    NimboAgentProvider nimboAgentProvider() const;

    // Adds a Worker or edits the one with the edit's id. False with "workerNameEmptyOrTooLong"
    // (name blank or over 40 UTF-16 units after trimming), "workerPromptTooLong" (over 4000) or
    // "workerNameDuplicate" (another Worker's name, ignoring letter case) in lastError, checked
    // in that order. A Worker first saved here gets this device as its home device right after.
    bool upsertNimboWorker(const NimboWorkerEdit &edit);
    // Removes the Worker and its local status and has the host forget its folder. False for a
    // blank or unknown id.
    bool deleteNimboWorker(const QString &id);
    // The list of a sync pull; a list that differs only in update stamps changes nothing.
    void replaceNimboWorkers(const QList<NimboWorker> &workers);
    // Another account's list: statuses and presence records are dropped in every case.
    void replaceNimboWorkersForAccountSwitch(const QList<NimboWorker> &workers);
    void updateNimboWorkerPresenceRecords(const QList<NimboWorkerPresenceRecord> &records, const DateTime &fetchedAt);
    // A look at the Worker's mailbox on this computer becomes its local status.
    void updateNimboWorkerSnapshot(const QString &workerId, const NimboMailboxSnapshot &snapshot);
    void updateNimboWorkerUnavailable(const QString &workerId);
    // Reads the mailbox of every Worker with a folder here, one after the other, inside its
    // workspace access. A read taking longer than the time-out leaves the status as it was (and
    // still lands when it completes); a failing one marks the Worker unavailable.
    QCoro::Task<void> refreshLocalWorkerStatuses();
    // The Worker id is kept only while checking; notifies only on a change.
    void setCheckingNimboStatus(bool checking, const std::optional<QString> &workerId = std::nullopt);

Q_SIGNALS:
    void changed();
    // The language took a new value.
    void languageChanged(AppLanguage language);

private:
    // Thrown by a read that returns after the controller is gone: the load stops without touching it.
    class LoadAbandoned
    {};
    // The values the load read, by key; a key missing here was never read.
    using StoredSettings = QHash<QString, std::optional<PrefValue>>;

    // Load (settings_controller_load.cpp).
    QCoro::Task<void> _load();
    QCoro::Task<void> _readSettings(std::shared_ptr<bool> alive);
    QCoro::Task<std::optional<PrefValue>> _read(QLatin1StringView key, std::shared_ptr<bool> alive);
    void _applyStoredSettings(const StoredSettings &stored);
    void _readCategories(const std::optional<PrefValue> &stored);
    void _applyLoadedLanguage(const std::optional<QString> &text);
    void _finishLoad();

    // Write path: issued without waiting, nothing at all while there is no store.
    void _save(const QString &what, std::function<QCoro::Task<void>(PreferencesStore &)> write);
    void _saveValue(QLatin1StringView key, PrefValue value);
    void _setBool(bool value, QLatin1StringView key, bool &member);
    void _notify();

    // Catalogue helpers.
    void _persistCategories(bool queueSync);
    void _persistPinnedListId(bool queueSync);
    bool _fail(AppErrorCode code);
    void _succeed();
    QList<TodoCategory> _normalizedExternalCategories(const QList<TodoCategory> &lists) const;
    bool _isPinnable(const QString &id) const;
    // Group helpers: the list's index, and the rebuilt list stored in its place.
    qsizetype _categoryIndex(const QString &id) const;
    void _storeGroups(qsizetype index, const QList<TodoListGroup> &groups);
    // Applies `change` to one group (found after ensureDefaults); stores and notifies only when it
    // reports a change. False when the list or the group does not exist.
    bool _updateGroup(const QString &listId, const QString &groupId,
                      const std::function<bool(TodoListGroup &)> &change);

    // Account (settings_controller_account.cpp).
    QCoro::Task<AccountRegion> _resolveAccountRegion(PreferencesStore *prefs);
    void _dropPasswordAuthService();
    void _refreshWeChatAvailability();
    void _rememberAccountRegion();
    // Reads the signed-in user back from the backend; does not notify.
    QCoro::Task<void> _refreshSyncUserProfile();
    QCoro::Task<void> _refreshAndNotify();
    QCoro::Task<void> _completeWeChatCredential(QString code);
    void _clearUserValues();
    void _clearSyncSessionLocally();
    void _setAccountFlag(bool SettingsAccountState::*flag, bool value);
    // Fails with a StateError carrying `refusal` unless the backend is PocketBase with an address.
    void _requirePocketBase(const QString &refusal) const;
    QFuture<std::shared_ptr<PocketBaseClient>> _pocketBaseClient(const SyncBackendConfig &config);
    std::shared_ptr<PocketBaseAuthService> _pocketAuthService();
    // One unlink of a sign-in provider: busy while it runs, the answered providers kept.
    QCoro::Task<void> _unlinkProvider(QCoro::Task<SyncAuthProviders> (PocketBaseAuthService::*unlink)());
    std::shared_ptr<CloudBaseAuthService> _cloudAuthService();
    std::shared_ptr<AppleSignInService> _appleAuthService();
    std::shared_ptr<GoogleSignInService> _googleAuthService();
    // Worker registry hook: the Worker list the load starts with.
    QCoro::Task<QList<NimboWorker>> _loadNimboWorkers(PreferencesStore *prefs);
    // Worker registry helpers.
    QCoro::Task<QList<NimboWorker>> _migrateLegacyNimboWorker(PreferencesStore *prefs, bool mayWrite);
    void _persistNimboWorkers(bool queueSync);
    static bool _nimboWorkersEqual(const QList<NimboWorker> &a, const QList<NimboWorker> &b);
    QCoro::Task<void> _ensureWorkerHomeDeviceId(QString workerId);
    void _publishAggregatedWorkerStatus();
    qsizetype _nimboWorkerIndex(const QString &id) const;

    PreferencesStore *const m_store;
    const Clock &m_clock;
    // Set while the controller exists; the load checks it after every read.
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<QPromise<void>> m_loaded;
    bool m_disposed = false;

    PreferencesStore *m_prefs = nullptr;
    bool m_languageChosen = false;
    AppLanguage m_language = AppLanguage::simplifiedChinese;
    AppColorSchemeId m_colorSchemeId = AppColorSchemeId::douban;
    AppPaletteSeeds m_customPalette{0xFFF7F8F5, 0xFF1B1F1C, 0xFF1F5C45, 0xFF123B2B};
    bool m_hasCustomPalette = false;
    bool m_reduceMotion = false;
    AppFontFamilyId m_fontFamilyId = AppFontFamilyId::system;
    QString m_customFontFamily;
    double m_fontScale = 1.0;
    bool m_ambientSound = false;
    bool m_showsCompanionOverlay = true;
    bool m_notificationsEnabled = false;
    bool m_nimboResultNotifications = true;
    std::optional<NimboUsagePreference> m_nimboUsagePreference;
    bool m_workerSetupPromptAnswered = false;
    bool m_nimboDispatchGuideAnswered = false;
    bool m_hideNimboIntroTips = false;
    bool m_skipTodoDeleteConfirm = false;
    bool m_expandTodoSubtasks = false;
    bool m_hideNimboWorkerSetupHint = false;
    bool m_nimboMutteringsEnabled = true;
    QString m_nimboName;
    bool m_autoMinimizeOnFocusStart = false;
    qint64 m_syncIntervalMinutes = 5;
    bool m_autoColdArchiveEnabled = true;
    int m_recentlyUpdatedWindowMinutes = kDefaultRecentlyUpdatedWindowMinutes;
    HomeListsLayoutMode m_homeListsLayoutMode = HomeListsLayoutMode::list;
    HomeListsGridSize m_homeListsGridSize = HomeListsGridSize::medium;
    std::optional<QString> m_pinnedListId;
    bool m_pinnedListWidgetGuideSeen = false;
    std::optional<QString> m_splitSelectedListId;
    QList<TodoCategory> m_categories;
    SettingsWorkerRegistry m_workers;
    std::optional<QString> m_lastError;
    std::function<bool()> m_isSyncSignedIn;
    SettingsAccountState m_account;
    SettingsAccountServices m_accountServices;
    // Created on first use; the password-account service is dropped when the region changes.
    std::shared_ptr<PocketBaseAuthService> m_pocketAuth;
    std::shared_ptr<CloudBaseAuthService> m_cloudAuth;
    std::shared_ptr<AppleSignInService> m_appleAuth;
    std::shared_ptr<GoogleSignInService> m_googleAuth;
    std::shared_ptr<WeChatSignInService> m_weChatAuth;
    // Clients whose sessions live in memory, when no session storage was handed in.
    QHash<QString, std::shared_ptr<PocketBaseClient>> m_memoryClients;
    QString m_profileAvatarId = QStringLiteral("brand");
    std::function<void()> m_onCategoriesChanged;
    std::function<void()> m_onAccountRegionChanged;
};

} // namespace vellora
