/*
 * Holds the settings as six members built on one shared SettingsCore and passes calls through to
 * them. A caller can take a part from its accessor or use the flat forwarding methods; both reach
 * the same objects, so they can be mixed. The constructor starts the load as a detached coroutine,
 * so code that needs the stored values has to await loaded() first. A change in a part comes back
 * through the core's callback and leaves as changed().
 */
#pragma once

#include "application/state/account_session.h"
#include "application/state/app_preferences.h"
#include "application/state/appearance_settings.h"
#include "application/state/list_catalogue.h"
#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "application/state/settings_part.h"

#include <QCoroTask>

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// A declaration is enough here because the promise is held through a unique_ptr; the full type is
// needed only where the controller is constructed and destroyed.
template<typename T>
class QPromise;

namespace vellora {

class Clock;
class PreferencesStore;

// The settings of an imported backup; only the ones present change anything.
struct ImportedSettings
{
    std::optional<bool> ambientSound{};
    std::optional<bool> autoMinimizeOnFocusStart{};
    // Kept as the stored text and converted only when applied. Its presence also tells the palette
    // step to leave the notification to the scheme step.
    std::optional<QString> colorSchemeId{};
    // Applied before fontFamilyId, and skipped when it holds nothing but whitespace.
    std::optional<QString> customFontFamily{};
    // Applied before colorSchemeId, so a backup with both ends on the imported scheme choice with
    // the imported seeds already in place.
    std::optional<AppPaletteSeeds> customPalette{};
    // Kept as the stored text and converted on applying. It goes in after the family name, so the
    // order of these fields is not the order of application.
    std::optional<QString> fontFamilyId{};
    std::optional<double> fontScale{};
    // A language code, not a display name; one that matches no known language changes nothing.
    std::optional<QString> language{};
    std::optional<bool> notificationsEnabled{};
    std::optional<bool> reduceMotion{};
    std::optional<bool> showsCompanionOverlay{};
    // Only values above zero are applied. A backup holding 0 or -5 leaves the current interval
    // alone.
    std::optional<qint64> syncIntervalMinutes{};
};

// The one holder of the user's settings, in six parts, each a class of its own with its own
// changed(): appearance(), preferences(), nimboPreferences(), catalogue() (the lists),
// workers() (the Worker registry) and account(). The root makes one and hands each screen the
// parts it uses. Every setting is its own "settings." key, written as soon as it changes (memory
// first, the write issued without waiting) and read once by the load the constructor starts, in
// one fixed order over all parts (settings_controller_load.cpp). changed() fires after every
// change of any part, just before that part's own changed().
class SettingsController : public QObject
{
    Q_OBJECT

public:
    // `prefs` is none when the store could not be created: the settings then run on their
    // in-memory values and never write. The store must outlive the controller.
    SettingsController(PreferencesStore *prefs, const Clock &clock, QObject *parent = nullptr);
    // Defined in the .cpp because destroying the unique_ptr member needs the complete QPromise
    // type, which is only declared in this header.
    ~SettingsController() override;

    // Completes once, when the load has finished or given up; awaitable (co_await loaded()).
    QFuture<void> loaded() const;
    // Also true after a load that gave up, so it says that the waiting is over, not that stored
    // values were read.
    bool isLoaded() const;
    // Stops notifications of every part for good; nothing is written.
    void dispose();

    // The accessors return references to members, so a part taken here must not be used after the
    // controller is destroyed. The const overloads let code that holds a const controller read but
    // not change.
    AppearanceSettings &appearance() { return m_appearance; }
    const AppearanceSettings &appearance() const { return m_appearance; }
    AppPreferences &preferences() { return m_preferences; }
    const AppPreferences &preferences() const { return m_preferences; }
    NimboPreferences &nimboPreferences() { return m_nimboPreferences; }
    const NimboPreferences &nimboPreferences() const { return m_nimboPreferences; }
    ListCatalogue &catalogue() { return m_catalogue; }
    const ListCatalogue &catalogue() const { return m_catalogue; }
    NimboWorkerRegistry &workers() { return m_workers; }
    const NimboWorkerRegistry &workers() const { return m_workers; }
    AccountSession &account() { return m_account; }
    const AccountSession &account() const { return m_account; }

    // The settings block of an imported backup, in a fixed order: the language, the appearance,
    // then the other preferences.
    void applyImportedSettings(const ImportedSettings &imported);

    // TRANSITIONAL: the former whole interface, until every caller uses the parts.
    AppColorSchemeId colorSchemeId() const { return m_appearance.colorSchemeId(); }
    // Refers to the seeds inside the part. A caller that wants to compare or restore the old seeds
    // after a change has to copy them first.
    const AppPaletteSeeds &customPalette() const { return m_appearance.customPalette(); }
    bool hasCustomPalette() const { return m_appearance.hasCustomPalette(); }
    bool reduceMotion() const { return m_appearance.reduceMotion(); }
    AppFontFamilyId fontFamilyId() const { return m_appearance.fontFamilyId(); }
    const QString &customFontFamily() const { return m_appearance.customFontFamily(); }
    double fontScale() const { return m_appearance.fontScale(); }
    const QString &profileAvatarId() const { return m_appearance.profileAvatarId(); }
    // The setters in this block only pass the value on; checking, storing and notifying belong to
    // the part. A rule added here would be missed by callers that use appearance() directly.
    void setReduceMotion(bool value) { m_appearance.setReduceMotion(value); }
    void setColorSchemeId(AppColorSchemeId id) { m_appearance.setColorSchemeId(id); }
    void applyCustomPalette(const AppPaletteSeeds &seeds) { m_appearance.applyCustomPalette(seeds); }
    void setFontFamilyId(AppFontFamilyId id) { m_appearance.setFontFamilyId(id); }
    void setCustomFontFamily(const QString &name) { m_appearance.setCustomFontFamily(name); }
    // Accepts nullopt, unlike most setters here, and passes it to the part as it is; fontScale()
    // in turn always answers with a plain number.
    void setFontScale(std::optional<double> scale) { m_appearance.setFontScale(scale); }
    void resetFontScale() { m_appearance.resetFontScale(); }
    void setProfileAvatarId(const std::optional<QString> &id) { m_appearance.setProfileAvatarId(id); }
    // Returned by value, so a palette kept by a screen does not follow later changes and has to be
    // fetched again after changed().
    AppPalette palette() const { return m_appearance.palette(); }
    AppFontSpec appFontSpec() const { return m_appearance.appFontSpec(); }
    AppPaletteSeeds initialSeedsForCustomEditor() const { return m_appearance.initialSeedsForCustomEditor(); }
    AppLanguage language() const { return m_preferences.language(); }
    bool languageChosen() const { return m_preferences.languageChosen(); }
    bool ambientSound() const { return m_preferences.ambientSound(); }
    bool showsCompanionOverlay() const { return m_preferences.showsCompanionOverlay(); }
    bool notificationsEnabled() const { return m_preferences.notificationsEnabled(); }
    bool autoMinimizeOnFocusStart() const { return m_preferences.autoMinimizeOnFocusStart(); }
    qint64 syncIntervalMinutes() const { return m_preferences.syncIntervalMinutes(); }
    bool autoColdArchiveEnabled() const { return m_preferences.autoColdArchiveEnabled(); }
    int recentlyUpdatedWindowMinutes() const { return m_preferences.recentlyUpdatedWindowMinutes(); }
    HomeListsLayoutMode homeListsLayoutMode() const { return m_preferences.homeListsLayoutMode(); }
    HomeListsGridSize homeListsGridSize() const { return m_preferences.homeListsGridSize(); }
    // None means that no list is selected, so test it before use. The reference follows later
    // changes of the selection.
    const std::optional<QString> &splitSelectedListId() const { return m_preferences.splitSelectedListId(); }
    bool skipTodoDeleteConfirm() const { return m_preferences.skipTodoDeleteConfirm(); }
    bool expandTodoSubtasks() const { return m_preferences.expandTodoSubtasks(); }
    void setLanguage(AppLanguage language) { m_preferences.setLanguage(language); }
    void setAmbientSound(bool value) { m_preferences.setAmbientSound(value); }
    void setShowsCompanionOverlay(bool value) { m_preferences.setShowsCompanionOverlay(value); }
    void setNotificationsEnabled(bool value) { m_preferences.setNotificationsEnabled(value); }
    void setAutoMinimizeOnFocusStart(bool value) { m_preferences.setAutoMinimizeOnFocusStart(value); }
    void setSyncIntervalMinutes(qint64 minutes) { m_preferences.setSyncIntervalMinutes(minutes); }
    void setAutoColdArchiveEnabled(bool value) { m_preferences.setAutoColdArchiveEnabled(value); }
    void setExpandTodoSubtasks(bool value) { m_preferences.setExpandTodoSubtasks(value); }
    // Takes no argument: through this interface the flag can be set but not taken back.
    void setSkipTodoDeleteConfirm() { m_preferences.setSkipTodoDeleteConfirm(); }
    // Takes a qint64 although recentlyUpdatedWindowMinutes() returns an int. Nothing is checked or
    // narrowed here; the conversion is left to the part.
    void setRecentlyUpdatedWindowMinutes(qint64 minutes) { m_preferences.setRecentlyUpdatedWindowMinutes(minutes); }
    void setHomeListsLayoutMode(HomeListsLayoutMode mode) { m_preferences.setHomeListsLayoutMode(mode); }
    void setHomeListsGridSize(HomeListsGridSize size) { m_preferences.setHomeListsGridSize(size); }
    // Takes a plain string while the getter returns an optional, so none cannot be passed through
    // this method.
    void setSplitSelectedListId(const QString &id) { m_preferences.setSplitSelectedListId(id); }
    const QString &nimboName() const { return m_nimboPreferences.nimboName(); }
    QString nimboDisplayName(const QString &fallback) const { return m_nimboPreferences.nimboDisplayName(fallback); }
    std::optional<NimboUsagePreference> nimboUsagePreference() const
    {
        return m_nimboPreferences.nimboUsagePreference();
    }
    bool nimboResultNotifications() const { return m_nimboPreferences.nimboResultNotifications(); }
    bool nimboMutteringsEnabled() const { return m_nimboPreferences.nimboMutteringsEnabled(); }
    bool workerSetupPromptAnswered() const { return m_nimboPreferences.workerSetupPromptAnswered(); }
    bool nimboDispatchGuideAnswered() const { return m_nimboPreferences.nimboDispatchGuideAnswered(); }
    bool hideNimboIntroTips() const { return m_nimboPreferences.hideNimboIntroTips(); }
    bool hideNimboWorkerSetupHint() const { return m_nimboPreferences.hideNimboWorkerSetupHint(); }
    // The bool is the part's own answer, handed back unchanged. The other setters of this block
    // return nothing, so this is the one whose result a caller can act on.
    bool setNimboName(const QString &name) { return m_nimboPreferences.setNimboName(name); }
    // The optional lets "no preference" be passed on as a state of its own, apart from each value
    // of the enum.
    void setNimboUsagePreference(std::optional<NimboUsagePreference> preference)
    {
        m_nimboPreferences.setNimboUsagePreference(preference);
    }
    void setNimboResultNotifications(bool value) { m_nimboPreferences.setNimboResultNotifications(value); }
    void setNimboMutteringsEnabled(bool value) { m_nimboPreferences.setNimboMutteringsEnabled(value); }
    // Like the three methods after it, this takes no value and so offers no way to withdraw the
    // answer once it is given.
    void setWorkerSetupPromptAnswered() { m_nimboPreferences.setWorkerSetupPromptAnswered(); }
    void setNimboDispatchGuideAnswered() { m_nimboPreferences.setNimboDispatchGuideAnswered(); }
    void setHideNimboIntroTips() { m_nimboPreferences.setHideNimboIntroTips(); }
    void setHideNimboWorkerSetupHint() { m_nimboPreferences.setHideNimboWorkerSetupHint(); }
    // Refers to the catalogue's own list. Copy it before a loop that deletes, reorders or replaces
    // lists, because such a change can invalidate the iterators of the loop.
    const QList<TodoCategory> &categories() const { return m_catalogue.categories(); }
    const std::optional<QString> &pinnedListId() const { return m_catalogue.pinnedListId(); }
    bool pinnedListWidgetGuideSeen() const { return m_catalogue.pinnedListWidgetGuideSeen(); }
    // The callback is moved into the catalogue and can be called long after this returns, so
    // whatever it captures must live as long as it stays installed.
    void setIsSyncSignedIn(std::function<bool()> isSignedIn) { m_catalogue.setIsSyncSignedIn(std::move(isSignedIn)); }
    void setOnCategoriesChanged(std::function<void()> callback)
    {
        m_catalogue.setOnCategoriesChanged(std::move(callback));
    }
    bool deleteCategory(const QString &id) { return m_catalogue.deleteCategory(id); }
    void ensureCategoryIds() { m_catalogue.ensureCategoryIds(); }
    // Whole lists enter by three routes: sync, import and account switch. Each has its own method
    // in the catalogue, and of the three only the import takes queueSync from the caller, so pick
    // the route by where the lists come from.
    void applySyncedCategories(const QList<TodoCategory> &lists) { m_catalogue.applySyncedCategories(lists); }
    void applyImportedCategories(const QList<TodoCategory> &lists, bool queueSync)
    {
        m_catalogue.applyImportedCategories(lists, queueSync);
    }
    void replaceCategoriesForAccountSwitch(const QList<TodoCategory> &lists)
    {
        m_catalogue.replaceCategoriesForAccountSwitch(lists);
    }
    bool setPinnedListId(const std::optional<QString> &id) { return m_catalogue.setPinnedListId(id); }
    // A none id cannot by itself show whether an empty choice was given or nothing was said at
    // all, so hasKey travels beside it and both must reach the part.
    void applySyncedPinnedListId(const std::optional<QString> &id, bool hasKey)
    {
        m_catalogue.applySyncedPinnedListId(id, hasKey);
    }
    void ensurePinnedListStillValid(bool queueSync) { m_catalogue.ensurePinnedListStillValid(queueSync); }
    void markPinnedListWidgetGuideSeen() { m_catalogue.markPinnedListWidgetGuideSeen(); }
    // The indices go through unchecked and unadjusted. Whether newIndex counts positions before or
    // after the moved item is taken out is settled by the catalogue, so callers must follow its
    // convention.
    bool reorderCategories(qsizetype oldIndex, qsizetype newIndex)
    {
        return m_catalogue.reorderCategories(oldIndex, newIndex);
    }
    bool setCategoryCollapsed(const QString &id, bool collapsed)
    {
        return m_catalogue.setCategoryCollapsed(id, collapsed);
    }
    // The result can be none, so check it before using it as the id for a following group call.
    std::optional<QString> addTodoGroup(const QString &listId, const QString &name)
    {
        return m_catalogue.addTodoGroup(listId, name);
    }
    // The list id comes before the group id in all the group methods. Both are plain strings, so a
    // swapped pair compiles without a complaint.
    bool renameTodoGroup(const QString &listId, const QString &groupId, const QString &name)
    {
        return m_catalogue.renameTodoGroup(listId, groupId, name);
    }
    bool moveTodoGroup(const QString &listId, const QString &groupId, bool up)
    {
        return m_catalogue.moveTodoGroup(listId, groupId, up);
    }
    bool deleteTodoGroup(const QString &listId, const QString &groupId)
    {
        return m_catalogue.deleteTodoGroup(listId, groupId);
    }
    bool setTodoGroupCollapsed(const QString &listId, const QString &groupId, bool collapsed)
    {
        return m_catalogue.setTodoGroupCollapsed(listId, groupId, collapsed);
    }
    bool setTodoGroupSortMode(const QString &listId, const QString &groupId, TodoGroupSortMode mode)
    {
        return m_catalogue.setTodoGroupSortMode(listId, groupId, mode);
    }
    // The registry's load looks at its channels while it runs and skips the host's folders when
    // there are none. Since the constructor has already started the load, hand the services in
    // before it gets that far.
    void setNimboWorkerServices(NimboWorkerRegistryServices services)
    {
        m_workers.setNimboWorkerServices(std::move(services));
    }
    void setOnNimboWorkersChanged(std::function<void()> callback)
    {
        m_workers.setOnNimboWorkersChanged(std::move(callback));
    }
    // The load assigns this list in one step at its end, so a reader during the load sees the
    // previous list, not one that is half built. It is a reference, so copy it before changing
    // workers in a loop.
    const QList<NimboWorker> &nimboWorkers() const { return m_workers.nimboWorkers(); }
    const QList<NimboWorkerPresenceRecord> &nimboWorkerPresenceRecords() const
    {
        return m_workers.nimboWorkerPresenceRecords();
    }
    // None stands for no fetch time at all, which is different from an old one; test it before
    // working out an age.
    const std::optional<DateTime> &nimboPresenceFetchedAt() const { return m_workers.nimboPresenceFetchedAt(); }
    bool checkingNimboStatus() const { return m_workers.checkingNimboStatus(); }
    const std::optional<QString> &checkingNimboWorkerId() const { return m_workers.checkingNimboWorkerId(); }
    NimboWorkerStatusDescription statusForWorker(const NimboWorker &worker) const
    {
        return m_workers.statusForWorker(worker);
    }
    // This and the next three return lists by value, so a loop over one stays valid while workers
    // are edited or removed, though it does not show those edits.
    QList<NimboWorker> enabledNimboWorkers() const { return m_workers.enabledNimboWorkers(); }
    QList<NimboWorker> availableNimboWorkers() const { return m_workers.availableNimboWorkers(); }
    QList<NimboWorker> localRunnableNimboWorkers() const { return m_workers.localRunnableNimboWorkers(); }
    QList<NimboWorker> onlineLocalNimboWorkers() const { return m_workers.onlineLocalNimboWorkers(); }
    bool hasConfiguredNimboWorker() const { return m_workers.hasConfiguredNimboWorker(); }
    // Gives a copy or none. Editing the copy changes nothing in the registry; a change has to go
    // back through upsertNimboWorker.
    std::optional<NimboWorker> nimboWorkerById(const QString &id) const { return m_workers.nimboWorkerById(id); }
    std::optional<QString> nimboWorkspacePath() const { return m_workers.nimboWorkspacePath(); }
    NimboAgentProvider nimboAgentProvider() const { return m_workers.nimboAgentProvider(); }
    bool upsertNimboWorker(const NimboWorkerEdit &edit) { return m_workers.upsertNimboWorker(edit); }
    bool deleteNimboWorker(const QString &id) { return m_workers.deleteNimboWorker(id); }
    // Kept apart from the account-switch variant below, which calls a method of its own in the
    // registry; the two are not interchangeable just because they take the same list.
    void replaceNimboWorkers(const QList<NimboWorker> &workers) { m_workers.replaceNimboWorkers(workers); }
    void replaceNimboWorkersForAccountSwitch(const QList<NimboWorker> &workers)
    {
        m_workers.replaceNimboWorkersForAccountSwitch(workers);
    }
    // The time comes from the caller and is not taken here, so pass the moment that belongs to
    // these records.
    void updateNimboWorkerPresenceRecords(const QList<NimboWorkerPresenceRecord> &records, const DateTime &fetchedAt)
    {
        m_workers.updateNimboWorkerPresenceRecords(records, fetchedAt);
    }
    void updateNimboWorkerSnapshot(const QString &workerId, const NimboMailboxSnapshot &snapshot)
    {
        m_workers.updateNimboWorkerSnapshot(workerId, snapshot);
    }
    void updateNimboWorkerUnavailable(const QString &workerId) { m_workers.updateNimboWorkerUnavailable(workerId); }
    // Like the other methods here that return a task, this is no coroutine itself: it hands back
    // the part's task, and a failure inside it surfaces where that task is awaited.
    QCoro::Task<void> refreshLocalWorkerStatuses() { return m_workers.refreshLocalWorkerStatuses(); }
    // Leaving out workerId passes none, so a plain call with false also names no worker as being
    // checked.
    void setCheckingNimboStatus(bool checking, const std::optional<QString> &workerId = std::nullopt)
    {
        m_workers.setCheckingNimboStatus(checking, workerId);
    }
    // The struct also decides whether the load ends with a sign-in check, so it has to be handed
    // in before the load reaches that point.
    void setAccountServices(SettingsAccountServices services) { m_account.setAccountServices(std::move(services)); }
    void setOnAccountRegionChanged(std::function<void()> callback)
    {
        m_account.setOnAccountRegionChanged(std::move(callback));
    }
    WeChatSignInService &weChatSignInService() { return m_account.weChatSignInService(); }
    AccountRegion accountRegion() const { return m_account.accountRegion(); }
    const std::optional<QString> &syncUserId() const { return m_account.syncUserId(); }
    const std::optional<QString> &syncUserEmail() const { return m_account.syncUserEmail(); }
    const std::optional<QString> &syncUserName() const { return m_account.syncUserName(); }
    const SyncAuthProviders &authProviders() const { return m_account.authProviders(); }
    bool appleLinked() const { return m_account.appleLinked(); }
    bool googleLinked() const { return m_account.googleLinked(); }
    bool weChatLinked() const { return m_account.weChatLinked(); }
    bool hasOwnEmail() const { return m_account.hasOwnEmail(); }
    bool canUnlinkApple() const { return m_account.canUnlinkApple(); }
    bool canUnlinkGoogle() const { return m_account.canUnlinkGoogle(); }
    bool canUnlinkWeChat() const { return m_account.canUnlinkWeChat(); }
    bool syncAuthenticating() const { return m_account.syncAuthenticating(); }
    bool updatingSyncUserName() const { return m_account.updatingSyncUserName(); }
    bool deletingAccount() const { return m_account.deletingAccount(); }
    bool initialSyncing() const { return m_account.initialSyncing(); }
    bool fullSyncing() const { return m_account.fullSyncing(); }
    const std::optional<QString> &lastSyncError() const { return m_account.lastSyncError(); }
    const std::optional<QString> &lastRejectedRecordTitle() const { return m_account.lastRejectedRecordTitle(); }
    bool syncStatusReady() const { return m_account.syncStatusReady(); }
    SyncBackendConfig syncBackend() const { return m_account.syncBackend(); }
    bool syncConfigured() const { return m_account.syncConfigured(); }
    bool usesPasswordAuth() const { return m_account.usesPasswordAuth(); }
    bool usesEmailOtpAuth() const { return m_account.usesEmailOtpAuth(); }
    bool showsAppleSignIn() const { return m_account.showsAppleSignIn(); }
    bool showsGoogleSignIn() const { return m_account.showsGoogleSignIn(); }
    bool showsWeChatSignIn() const { return m_account.showsWeChatSignIn(); }
    void setSyncAuthenticating(bool value) { m_account.setSyncAuthenticating(value); }
    // A plain flag with no guard object: the code that sets it to true must also set it back to
    // false when the sync fails.
    void setFullSyncing(bool value) { m_account.setFullSyncing(value); }
    void setInitialSyncing(bool value) { m_account.setInitialSyncing(value); }
    // Passing nullopt is how a caller hands over "no error". The rejected title has its own setter
    // below, so clearing one through here says nothing about the other.
    void setLastSyncError(const std::optional<QString> &error) { m_account.setLastSyncError(error); }
    void setLastRejectedRecordTitle(const std::optional<QString> &title)
    {
        m_account.setLastRejectedRecordTitle(title);
    }
    void setAccountRegion(AccountRegion region) { m_account.setAccountRegion(region); }
    // The strings are taken by value and moved on, because a task outlives the call that made it
    // and a reference to a caller's temporary could dangle after the first suspension.
    QCoro::Task<void> signInWithPassword(QString email, QString password)
    {
        return m_account.signInWithPassword(std::move(email), std::move(password));
    }
    QCoro::Task<QString> registerWithPassword(QString email, QString nickname, QString password)
    {
        return m_account.registerWithPassword(std::move(email), std::move(nickname), std::move(password));
    }
    QCoro::Task<QString> requestPocketBaseEmailOtp(QString email)
    {
        return m_account.requestPocketBaseEmailOtp(std::move(email));
    }
    // The code comes first and the otpId second.
    QCoro::Task<void> confirmPocketBaseEmailOtp(QString code, QString otpId)
    {
        return m_account.confirmPocketBaseEmailOtp(std::move(code), std::move(otpId));
    }
    // Here the otpId comes before the code, the reverse of confirmPocketBaseEmailOtp. All five
    // arguments are strings, so the compiler does not notice a mix-up.
    QCoro::Task<void> resetPocketBasePassword(QString email, QString otpId, QString code, QString password,
                                              QString confirmation)
    {
        return m_account.resetPocketBasePassword(std::move(email), std::move(otpId), std::move(code),
                                                 std::move(password), std::move(confirmation));
    }
    QCoro::Task<void> requestBindEmail(QString email) { return m_account.requestBindEmail(std::move(email)); }
    // The code comes before the email here, while the password reset above begins with the email.
    QCoro::Task<void> confirmBindEmail(QString code, QString email, QString password, QString confirmation)
    {
        return m_account.confirmBindEmail(std::move(code), std::move(email), std::move(password),
                                          std::move(confirmation));
    }
    QCoro::Task<void> signInWithApple() { return m_account.signInWithApple(); }
    QCoro::Task<void> signInWithGoogle() { return m_account.signInWithGoogle(); }
    QCoro::Task<void> signInWithWeChat() { return m_account.signInWithWeChat(); }
    QCoro::Task<void> unlinkApple() { return m_account.unlinkApple(); }
    QCoro::Task<void> unlinkGoogle() { return m_account.unlinkGoogle(); }
    QCoro::Task<void> unlinkWeChat() { return m_account.unlinkWeChat(); }
    QCoro::Task<void> requestEmailOtp(QString email) { return m_account.requestEmailOtp(std::move(email)); }
    // Takes the code alone, so whatever else the check needs must already be held by the account
    // part.
    QCoro::Task<void> verifyEmailOtp(QString code) { return m_account.verifyEmailOtp(std::move(code)); }
    QCoro::Task<void> updateSyncUserName(QString name) { return m_account.updateSyncUserName(std::move(name)); }
    QCoro::Task<void> deleteAccount() { return m_account.deleteAccount(); }
    QCoro::Task<void> signOutSync() { return m_account.signOutSync(); }
    QCoro::Task<bool> completeWeChatWebRedirectIfPresent() { return m_account.completeWeChatWebRedirectIfPresent(); }
    QCoro::Task<void> refreshSyncStatus() { return m_account.refreshSyncStatus(); }
    // This is the catalogue's error, despite standing after the account methods; for a failed sync
    // ask lastSyncError().
    const std::optional<QString> &lastError() const { return m_catalogue.lastError(); }
    // Defined from the catalogue's constant, so the two cannot drift apart when the limit changes.
    static constexpr qsizetype kSignedInCategoryLimit = ListCatalogue::kSignedInCategoryLimit;
    bool saveCategory(const QString &iconId, const QString &name, const QString &note,
                      const SaveCategoryOptions &options = {})
    {
        return m_catalogue.saveCategory(iconId, name, note, options);
    }

Q_SIGNALS:
    // Carries no hint of which part changed. A listener interested in one part does less work when
    // it connects to that part's own signal.
    void changed();
    // The language took a new value.
    void languageChanged(AppLanguage language);

private:
    QCoro::Task<void> _load();
    // The flag is passed by value so that the coroutine frame owns a share of it and can still
    // read it after the controller is destroyed.
    QCoro::Task<void> _readSettings(std::shared_ptr<bool> alive);
    // The key is a view: the frame copies the view, not the characters, so the text behind it has
    // to outlive the suspension, as a string literal does.
    QCoro::Task<std::optional<PrefValue>> _read(QLatin1StringView key, std::shared_ptr<bool> alive);
    void _finishLoad();
    // The end of the load: changed() once, then every part's own listeners.
    void _notifyAll();

    // Borrowed, not owned, and null when there is no store, so check it before use.
    PreferencesStore *const m_store;
    // Must stay above the parts. Members are constructed in the order of declaration, and each
    // part receives this core in the constructor; in reverse, the core is destroyed after them.
    SettingsCore m_core;
    // Created in the constructor's initializer list and kept until destruction, so loaded() can be
    // called at any time, also after the load is over.
    std::unique_ptr<QPromise<void>> m_loaded;
    // Declared before m_account, which is given a reference to it on construction.
    AppPreferences m_preferences;
    AppearanceSettings m_appearance;
    // Declared before m_nimboPreferences for the same reason: that part is constructed with the
    // registry as an argument.
    NimboWorkerRegistry m_workers;
    NimboPreferences m_nimboPreferences;
    ListCatalogue m_catalogue;
    // Being last, it is destroyed first, while the preferences it was given still exist.
    AccountSession m_account;
};

} // namespace vellora
