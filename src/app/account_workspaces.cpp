// The root's account workspaces: one local data set per account and one for the guest, switched
// when the signed-in user changes, and the merge of the guest's data into an account at sign-in.
#include "app/root_sync_coordinator.h"

#include "app/root_services.h"
#include "app/root_view.h"
#include "application/state/cold_archive_controller.h"
#include "core/task_tracker.h"
#include "core/timers.h"
#include "data/local/account_local_workspace_store.h"

#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/local_sync_store.h"
#include "domain/nimbo/nimbo_workers_document.h"
#include "domain/todo/todo_categories_document.h"
#include "l10n/app_localizations.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>

namespace vellora {

namespace {

// Owner id the guest's data set is stored under, and the target when nobody is signed in.
const QString kGuest = kGuestOwnerId.toString();

// Finds the one document of a type that is kept under the id "default", ignoring a deleted one.
// The pointer leads into `records`, so the caller must keep that list alive and unchanged while
// using it.
const SyncRecord *liveDocument(const QList<SyncRecord> &records, QStringView entityType)
{
    for (const SyncRecord &record : records) {
        if (record.entityType == entityType && record.recordId == u"default" && !record.isDeleted())
            return &record;
    }
    return nullptr;
}

// Reads the stored lists back in their order. An entry that cannot be read is logged and left out,
// so it does not stop the switch for the rest.
QList<TodoCategory> listsOf(const AccountLocalWorkspace &workspace)
{
    QList<TodoCategory> lists;
    for (const Json &map : workspace.categories) {
        try {
            lists.append(TodoCategory::fromJson(map));
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped a list of the workspace that cannot be read:" << error.text();
        }
    }
    return lists;
}

// Same rule as for the lists: a bad entry costs only itself. The clock is handed on because
// reading a Worker needs one.
QList<NimboWorker> workersOf(const AccountLocalWorkspace &workspace, const Clock &clock)
{
    QList<NimboWorker> workers;
    for (const Json &map : workspace.nimboWorkers) {
        try {
            workers.append(NimboWorker::fromJson(map, clock));
        } catch (const FormatError &error) {
            qCWarning(lcSync).noquote() << "Skipped a Worker of the workspace that cannot be read:" << error.text();
        }
    }
    return workers;
}

} // namespace

// --- Snapshots -----------------------------------------------------------------------------------

AccountLocalWorkspace RootSyncCoordinator::currentWorkspaceSnapshot(const QList<SyncRecord> &records,
                                                                    const QList<SyncOperation> &outbox,
                                                                    const std::optional<DateTime> &cursor) const
{
    // Joins the sync data handed in with what the controllers hold at this moment. Lists and
    // Workers are kept as JSON here, which `listsOf` and `workersOf` read back when the workspace
    // is applied.
    AccountLocalWorkspace workspace;
    workspace.todos = m_root.todos.todos().toList();
    workspace.records = records;
    workspace.outbox = outbox;
    workspace.cursor = cursor;
    for (const TodoCategory &list : m_root.settings.categories())
        workspace.categories.append(list.toJson());
    for (const NimboWorker &worker : m_root.settings.nimboWorkers())
        workspace.nimboWorkers.append(worker.toJson());
    return workspace;
}

QCoro::Task<AccountLocalWorkspace> RootSyncCoordinator::captureWorkspace()
{
    QList<SyncRecord> records;
    QList<SyncOperation> outbox;
    std::optional<DateTime> cursor;
    // The local copy of the pointer keeps the store alive across the three reads, even if the
    // member is replaced meanwhile. Without a store the sync part stays empty, but the to-dos,
    // lists and Workers are still captured.
    if (const std::shared_ptr<LocalSyncStore> store = m_store) {
        auto readingRecords = store->readRecords();
        records = co_await std::move(readingRecords);
        auto readingOutbox = store->readOutbox();
        outbox = co_await std::move(readingOutbox);
        auto readingCursor = store->readCursor();
        cursor = co_await std::move(readingCursor);
    }
    // The controllers' part is taken after the reads, with nothing waited on in between.
    co_return currentWorkspaceSnapshot(records, outbox, cursor);
}

// Saves the data now in use under `ownerId`. The caller must name the owner this data belongs to
// and call it before `applyWorkspace` replaces the data. The id is taken by value, so it stays
// valid while the coroutine is suspended.
QCoro::Task<void> RootSyncCoordinator::captureActiveWorkspace(QString ownerId)
{
    auto capturing = captureWorkspace();
    AccountLocalWorkspace workspace = co_await std::move(capturing);
    auto saving = m_root.localData.workspaceStore().save(ownerId, std::move(workspace));
    co_await std::move(saving);
}

// Replaces the data in use with another data set: to-dos first, then the sync store, then lists
// and Workers. It does not change the recorded owner; callers do that afterwards with
// `bindColdArchiveOwner`.
QCoro::Task<void> RootSyncCoordinator::applyWorkspace(AccountLocalWorkspace workspace)
{
    const std::shared_ptr<LocalSyncStore> store = m_store;
    if (!store)
        co_return;
    // The coordinator can be destroyed during any wait. The pointer then turns null, which is why
    // it is tested after a wait before members are touched again; keep that pattern when adding
    // one.
    QPointer<RootSyncCoordinator> self(this);
    // A run under way belongs to the data being replaced: it merges nothing into this one.
    ++m_generation;
    SettingsController &settings = m_root.settings;
    m_root.saving.applyRemoteTodos(TodoSnapshot::of(workspace.todos));
    // Waits until the new to-dos are saved before the sync store is replaced.
    auto saving = m_root.saving.whenSaved();
    co_await std::move(saving);
    if (!self)
        co_return;
    // Records, outbox and cursor are handed over as one snapshot: a cursor beside another
    // account's records would make the next pull start at the wrong place.
    auto replacing = store->replaceSnapshot(SyncSnapshot{workspace.records, workspace.outbox, workspace.cursor});
    co_await std::move(replacing);
    if (!self)
        co_return;
    // From here to the end nothing is waited on, so no other task on this thread sees the new
    // lists with the old Workers.
    settings.replaceCategoriesForAccountSwitch(listsOf(workspace));
    settings.replaceNimboWorkersForAccountSwitch(workersOf(workspace, m_root.clock));
    m_root.links.nimboCoordinator().forgetPublishedPresence();
    // Comes last because it works on references from to-dos to lists, and both must already belong
    // to the new data set.
    m_root.localData.migrateTodoCategoryReferences();
}

// --- The reconcile -------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::reconcileAccountWorkspace()
{
    // Brings the local data into line with the signed-in user. This method does the queueing and
    // the checks; `reconcileOnce` does the actual switch.
    QPointer<RootSyncCoordinator> self(this);
    // One at a time: each compares afresh after the one before has ended.
    while (m_pendingReconcile) {
        // Both the shared pointer and the future are copied, because the run being waited for
        // resets the member when it ends. The loop matters when several callers wait: the first to
        // resume sets a new pending run, and the next has to find it and wait again.
        const std::shared_ptr<QFuture<void>> pending = m_pendingReconcile;
        QFuture<void> waiting = *pending;
        co_await waiting;
        if (!self)
            co_return;
    }
    const SettingsController &settings = m_root.settings;
    // Tested after the waiting, since the window, the store or the sync status may have changed in
    // the meantime. Returning here leaves data and owner as they are.
    if (m_disposed || !m_root.window.isMounted() || !m_store || !settings.syncStatusReady())
        co_return;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const auto pending = std::make_shared<QFuture<void>>(promise->future());
    // Nothing is waited on between leaving the loop and this line, so two callers on the same
    // thread cannot both claim the slot.
    m_pendingReconcile = pending;
    // Runs on every way out, exceptions included. The member is reset before the promise is
    // finished, so a waiter that resumes finds the slot free. The promise is finished even when
    // the coordinator is gone; waiters then wake, see the null pointer and return.
    const auto settle = qScopeGuard([self, promise, pending] {
        if (self && self->m_pendingReconcile == pending)
            self->m_pendingReconcile.reset();
        promise->finish();
    });
    auto reconciling = reconcileOnce();
    co_await std::move(reconciling);
}

QCoro::Task<void> RootSyncCoordinator::reconcileOnce()
{
    QPointer<RootSyncCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    // Owner of the data in use against the user signed in now: the two decide which kind of switch
    // is due. The cases below dereference `userId` for both sign-in kinds and `owner` for a change
    // of account, so the classification must return those only when the values are present.
    const std::optional<QString> owner = m_root.localData.workspaceOwnerId();
    const std::optional<QString> userId = settings.syncUserId();
    const AccountWorkspaceSwitchKind kind = classifyAccountWorkspaceSwitch(settings.syncStatusReady(), owner, userId);
    const QString target = userId.value_or(kGuest);
    switch (kind) {
    case AccountWorkspaceSwitchKind::none:
        co_return;
    // The data in use stays and is saved under the target; nothing is loaded or replaced. Only a
    // signed-in target is synchronized afterwards.
    case AccountWorkspaceSwitchKind::bindCurrent: {
        auto capturing = captureActiveWorkspace(target);
        co_await std::move(capturing);
        if (!self)
            co_return;
        auto binding = bindColdArchiveOwner(target);
        co_await std::move(binding);
        if (!self)
            co_return;
        if (userId) {
            auto syncing = synchronizeAfterLogin(*userId, true);
            co_await std::move(syncing);
        }
        break;
    }
    case AccountWorkspaceSwitchKind::logoutToGuest: {
        // An absent owner, or the guest as owner, has no account data to put away. Otherwise the
        // capture must come before the guest's data is applied, which overwrites what is in memory
        // and in the sync store.
        if (owner && *owner != kGuest) {
            auto capturing = captureActiveWorkspace(*owner);
            co_await std::move(capturing);
            if (!self)
                co_return;
        }
        auto loading = m_root.localData.workspaceStore().load(kGuest);
        AccountLocalWorkspace guest = co_await std::move(loading);
        if (!self)
            co_return;
        auto applying = applyWorkspace(std::move(guest));
        co_await std::move(applying);
        if (!self)
            co_return;
        auto binding = bindColdArchiveOwner(kGuest);
        co_await std::move(binding);
        break;
    }
    case AccountWorkspaceSwitchKind::loginFromGuest: {
        auto switching = loginFromGuest(*userId);
        co_await std::move(switching);
        break;
    }
    case AccountWorkspaceSwitchKind::switchAccount: {
        // Order matters: save under the old owner, load and apply the new one, record the new
        // owner, and synchronize last, so the run works on the new account's outbox and records.
        auto capturing = captureActiveWorkspace(*owner);
        co_await std::move(capturing);
        if (!self)
            co_return;
        auto loading = m_root.localData.workspaceStore().load(*userId);
        AccountLocalWorkspace account = co_await std::move(loading);
        if (!self)
            co_return;
        auto applying = applyWorkspace(std::move(account));
        co_await std::move(applying);
        if (!self)
            co_return;
        auto binding = bindColdArchiveOwner(*userId);
        co_await std::move(binding);
        if (!self)
            co_return;
        auto syncing = synchronizeAfterLogin(*userId, true);
        co_await std::move(syncing);
        break;
    }
    }
    if (!self)
        co_return;
    // Read again rather than taken from `userId`, because the user may have signed out or changed
    // during the waits above. The case without a switch has already returned, so it does not greet
    // anybody again.
    if (const std::optional<QString> signedIn = settings.syncUserId()) {
        auto greeting = onAccountMailboxReady(*signedIn);
        co_await std::move(greeting);
    }
}

// Makes `ownerId` the owner of the local data: in memory, for the mailbox, on disk and then for
// the cold archive. Despite its name it is the step that completes each switch, so it follows the
// data it names.
QCoro::Task<void> RootSyncCoordinator::bindColdArchiveOwner(QString ownerId)
{
    QPointer<RootSyncCoordinator> self(this);
    m_root.localData.setWorkspaceOwnerId(ownerId);
    m_root.mailbox.switchOwner(ownerId);
    auto storing = m_root.localData.workspaceStore().saveOwner(ownerId);
    co_await std::move(storing);
    if (!self)
        co_return;
    // An archive that cannot change hands yet is not a failure of the switch. The workspace owner
    // set above stands, and the sweep is skipped, since it would run on an archive still kept for
    // somebody else.
    try {
        auto owning = m_root.localData.ensureColdArchiveOwner();
        co_await std::move(owning);
    } catch (const StateError &error) {
        qCInfo(lcSync).noquote() << "The cold archive keeps its owner for now:" << error.text();
        co_return;
    }
    if (!self)
        co_return;
    auto sweeping = m_root.localData.runColdArchiveSweep();
    co_await std::move(sweeping);
}

// --- Signing in from the guest -------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::loginFromGuest(QString userId)
{
    // Moves from the guest's data to the account's and settles what becomes of the former. The
    // account is loaded and pulled first without pushing, so the comparison is made against its
    // current state; only then is the user asked, and the push follows the answer.
    QPointer<RootSyncCoordinator> self(this);
    // Until the question is settled no timer pushes the guest's or the account's outbox.
    m_syncHold = true;
    // Lifts the hold on every way out, also after an exception, and then starts a run that fell
    // due in the meantime. Without it an early return would leave synchronization held.
    const auto release = qScopeGuard([self] {
        if (!self)
            return;
        self->m_syncHold = false;
        self->startOwedRun();
    });
    AccountLocalWorkspaceStore &store = m_root.localData.workspaceStore();

    // The guest's data has to be stored before the account's replaces it, and is then read back as
    // the copy to compare with and merge from.
    auto capturing = captureActiveWorkspace(kGuest);
    co_await std::move(capturing);
    if (!self)
        co_return;
    auto loadingGuest = store.load(kGuest);
    const AccountLocalWorkspace guest = co_await std::move(loadingGuest);
    if (!self)
        co_return;
    auto loadingAccount = store.load(userId);
    AccountLocalWorkspace account = co_await std::move(loadingAccount);
    if (!self)
        co_return;
    auto applying = applyWorkspace(std::move(account));
    co_await std::move(applying);
    if (!self)
        co_return;
    auto binding = bindColdArchiveOwner(userId);
    co_await std::move(binding);
    if (!self)
        co_return;

    // The account's records from the beginning, nothing pushed, nothing seeded.
    auto pulling = synchronizeAfterLogin(userId, false);
    co_await std::move(pulling);
    if (!self)
        co_return;

    // Captured again because the pull may have changed what was loaded: a guest entry is compared
    // with the account as it is now, not as it was last stored here.
    auto capturingCurrent = captureWorkspace();
    const AccountLocalWorkspace current = co_await std::move(capturingCurrent);
    if (!self)
        co_return;
    // Three states: false at first, meaning that no question is needed and the guest data may go;
    // true or false from the user; empty when the dialog gave no answer. An empty value compares
    // unequal to true, so nothing is merged then.
    std::optional<bool> answer = false;
    if (needsGuestMergePrompt(current, guest)) {
        const AccountWorkspaceMerge merge = mergeGuestIntoAccount(current, guest);
        auto asking = confirmMergeGuestData(merge);
        answer = co_await std::move(asking);
        if (!self)
            co_return;
        if (answer == true) {
            auto merging = applyGuestTodoMerge(merge);
            co_await std::move(merging);
            if (!self)
                co_return;
            // Stores the data once more under the account's id, since the copy loaded earlier has
            // neither the pulled nor the merged entries.
            auto saving = captureActiveWorkspace(userId);
            co_await std::move(saving);
            if (!self)
                co_return;
        }
    }
    // Merged or discarded, the guest data is consumed. Nobody answered (no window, the dialog
    // closed): it stays for the next sign-in instead of being deleted unasked.
    if (answer.has_value()) {
        auto clearing = store.clear();
        co_await std::move(clearing);
        if (!self)
            co_return;
    }

    SyncRunOptions pushing;
    // The hold is still on until this method returns, so this run has to pass it.
    pushing.ignoreHold = true;
    auto syncing = synchronize(pushing);
    const SyncRunOutcome pushed = co_await std::move(syncing);
    if (!self)
        co_return;
    // Seeding needs a good pull: a refused run leaves the store as it was.
    if (pushed == SyncRunOutcome::ran && !m_root.settings.lastSyncError()) {
        // The earlier pull was made without pushing, and `synchronizeAfterLogin` returns before
        // its own seeding in that case, so the lists are seeded here.
        auto seeding = seedCategoriesIfRemoteEmpty();
        co_await std::move(seeding);
    }
}

// Asks whether to merge: true for merge, false for discard, empty without an answer. The reference
// parameter holds because the caller keeps `merge` alive while it waits for this task.
QCoro::Task<std::optional<bool>> RootSyncCoordinator::confirmMergeGuestData(const AccountWorkspaceMerge &merge)
{
    const AppLocalizations &l10n = m_root.window.currentL10n();
    const qsizetype count = merge.mergedTodoIds.size();
    RootQuestion question;
    question.title = l10n.pick("合并未登录时的数据", "Merge Unsigned-in Data");
    question.message =
        count == 0
            ? l10n.pick(
                "登录前有未同步的本机更改。是否合并到当前账号？\n放弃后这些更改不会上传，并会从本机访客数据中清除。",
                "There are unsynced local changes made before signing in. Merge them into your "
                "account?\nIf you discard, these changes won't upload and will be removed from local "
                "guest data.")
            : l10n.pick("登录前在本机创建了 %1 "
                        "条待办，尚未同步到当前账号。是否合并？\n放弃后这些待办不会上传，并会从本机访客数据中清除。",
                        "%1 todos were created on this device before signing in and have not been synced to "
                        "your account. Merge them?\nIf you discard, these todos won't upload and will be "
                        "removed from local guest data.")
                  .arg(count);
    question.noText = l10n.pick("放弃", "Discard");
    question.yesText = l10n.pick("合并", "Merge");
    question.noKey = QStringLiteral("guest-merge-discard");
    question.yesKey = QStringLiteral("guest-merge-merge");
    auto asking = m_root.window.view().ask(std::move(question));
    co_return co_await std::move(asking);
}

// Puts the merged data in use in steps: to-dos and lists, then the save of the to-dos that came
// from the guest, then the guest's outbox, and finally the lists document if a list is new.
QCoro::Task<void> RootSyncCoordinator::applyGuestTodoMerge(AccountWorkspaceMerge merge)
{
    QPointer<RootSyncCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    // Remembered before the lists are replaced below, as the only way to tell at the end which
    // ones the merge added.
    QSet<QString> listIdsBefore;
    for (const TodoCategory &list : settings.categories())
        listIdsBefore.insert(list.id);

    m_root.saving.applyRemoteTodos(TodoSnapshot::of(merge.workspace.todos));
    const QList<TodoCategory> lists = listsOf(merge.workspace);
    settings.replaceCategoriesForAccountSwitch(lists);
    m_root.localData.migrateTodoCategoryReferences();
    auto saving = m_root.saving.whenSaved();
    co_await std::move(saving);
    if (!self)
        co_return;

    if (!merge.mergedTodoIds.isEmpty()) {
        // Marked before `persistTodos`, so this save treats the guest's to-dos as changed; the
        // ones the account already had are not marked.
        m_root.todos.markDirty(merge.mergedTodoIds.values());
        auto persisting = m_root.saving.persistTodos();
        co_await std::move(persisting);
        if (!self)
            co_return;
    }
    if (!merge.workspace.outbox.isEmpty() && m_store) {
        const std::shared_ptr<LocalSyncStore> store = m_store;
        // Read from the store at this point, after the save above, so operations queued by then
        // are kept when the list is written back.
        auto reading = store->readOutbox();
        QList<SyncOperation> outbox = co_await std::move(reading);
        if (!self)
            co_return;
        // What is already queued wins, record by record. With K in the outbox and K and L in the
        // merge, only L is appended. Adding each key as it is taken also keeps a key that occurs
        // twice in the merge from being queued twice.
        QSet<QString> queuedKeys;
        for (const SyncOperation &operation : std::as_const(outbox))
            queuedKeys.insert(operation.record.key());
        bool appended = false;
        for (const SyncOperation &operation : merge.workspace.outbox) {
            if (queuedKeys.contains(operation.record.key()))
                continue;
            queuedKeys.insert(operation.record.key());
            outbox.append(operation);
            appended = true;
        }
        // Written only if something was added. No wait lies between receiving the list and this
        // write, which leaves no gap for another task on this thread to queue into.
        if (appended) {
            auto writing = store->saveOutbox(std::move(outbox));
            co_await std::move(writing);
            if (!self)
                co_return;
        }
    }
    const bool newList = std::any_of(lists.cbegin(), lists.cend(), [&listIdsBefore](const TodoCategory &list) {
        return !listIdsBefore.contains(list.id);
    });
    // All lists share one document, so queueing it once covers every new one. Lists that only
    // changed in content keep their id and do not lead here.
    if (newList) {
        auto queueing = queueCategoriesSync();
        co_await std::move(queueing);
    }
}

// Waits for a run in progress, pulls the account from the beginning and, if `pushOutbox` is set,
// pushes as well and then seeds the documents the account lacks.
QCoro::Task<void> RootSyncCoordinator::synchronizeAfterLogin(QString userId, bool pushOutbox)
{
    Q_UNUSED(userId);
    QPointer<RootSyncCoordinator> self(this);
    SettingsController &settings = m_root.settings;
    const TodoSnapshot todos = m_root.todos.todos();
    const bool anyLive =
        std::any_of(todos.begin(), todos.end(), [](const Todo &todo) { return !todo.deletedAt.has_value(); });
    // The overlay is shown only when there is nothing to look at: three to-dos that are all
    // deleted count as none, a single live one leaves it off.
    const bool overlay = !anyLive;
    if (overlay)
        settings.setInitialSyncing(true);
    // Takes the overlay away on every way out, but only if this call put it up. The pointer is
    // tested first, since `settings` is a reference that may no longer be valid once the
    // coordinator is gone.
    const auto covered = qScopeGuard([self, overlay, &settings] {
        if (self && overlay)
            settings.setInitialSyncing(false);
    });
    auto waiting = waitForRunningSync();
    co_await std::move(waiting);
    if (!self)
        co_return;
    SyncRunOptions options;
    options.resetCursor = true;
    // `loginFromGuest` calls this with its hold on, so the run has to pass it.
    options.ignoreHold = true;
    options.pushOutbox = pushOutbox;
    auto syncing = synchronize(options);
    const SyncRunOutcome pulled = co_await std::move(syncing);
    // An outcome of `ran` says that the run took place, not that it succeeded, so the last error
    // is tested too. After a failed pull the local records may lack documents the account has, and
    // seeding would put local ones over them.
    if (!self || pulled != SyncRunOutcome::ran || settings.lastSyncError() || !pushOutbox)
        co_return;
    auto seedingLists = seedCategoriesIfRemoteEmpty();
    co_await std::move(seedingLists);
    if (!self)
        co_return;
    auto seedingWorkers = seedNimboWorkersIfRemoteEmpty();
    co_await std::move(seedingWorkers);
    if (!self)
        co_return;
    auto seedingTemplates = seedTodoUserTemplatesIfRemoteEmpty();
    co_await std::move(seedingTemplates);
}

// --- Seeding -------------------------------------------------------------------------------------

QCoro::Task<std::optional<QList<SyncRecord>>> RootSyncCoordinator::recordsToSeedFrom()
{
    // An empty optional means that seeding must not happen: no store, nobody signed in, or the
    // coordinator gone. An empty list is different: the account has no records, and the seeders
    // may go ahead.
    const std::shared_ptr<LocalSyncStore> store = m_store;
    if (!store || !m_root.settings.syncUserId())
        co_return std::nullopt;
    QPointer<RootSyncCoordinator> self(this);
    auto reading = store->readRecords();
    QList<SyncRecord> records = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QList<SyncRecord>>(std::move(records));
}

QCoro::Task<void> RootSyncCoordinator::seedCategoriesIfRemoteEmpty()
{
    auto reading = recordsToSeedFrom();
    const std::optional<QList<SyncRecord>> records = co_await std::move(reading);
    if (!records)
        co_return;
    bool present = false;
    if (const SyncRecord *record = liveDocument(*records, u"todo_categories")) {
        // The conditional yields a value of its own, whose life the reference extends; a payload
        // of another shape becomes a null value and fails the array test.
        const Json &lists = record->payload.is_object() && record->payload.contains("categories")
                                ? record->payload["categories"]
                                : Json();
        if (lists.is_array()) {
            for (const Json &list : lists) {
                // One list with a name that is not blank is enough. A document holding only
                // [{"name": "  "}] counts as empty, so the local lists are queued in its place.
                if (list.is_object() && list.contains("name") && list["name"].is_string()
                    && !trimText(json::toQString(list["name"])).isEmpty())
                    present = true;
            }
        }
    }
    if (!present) {
        auto queueing = queueCategoriesSync();
        co_await std::move(queueing);
    }
}

QCoro::Task<void> RootSyncCoordinator::seedNimboWorkersIfRemoteEmpty()
{
    auto reading = recordsToSeedFrom();
    const std::optional<QList<SyncRecord>> records = co_await std::move(reading);
    if (!records)
        co_return;
    bool present = false;
    if (const SyncRecord *record = liveDocument(*records, u"nimbo_workers")) {
        try {
            // If the document cannot be read, `present` stays false and it is treated like a
            // missing one.
            present = !NimboWorkersDocument::fromJson(record->payload, m_root.clock).workers.isEmpty();
        } catch (const FormatError &) {
        }
    }
    if (!present && !m_root.settings.nimboWorkers().isEmpty()) {
        auto queueing = queueNimboWorkersSync();
        co_await std::move(queueing);
    }
}

QCoro::Task<void> RootSyncCoordinator::seedTodoUserTemplatesIfRemoteEmpty()
{
    auto reading = recordsToSeedFrom();
    const std::optional<QList<SyncRecord>> records = co_await std::move(reading);
    if (!records)
        co_return;
    // Unlike lists and Workers, the mere existence of a live document counts here, whatever it
    // holds. If the user has removed every template on another device, the empty document keeps
    // the local ones from coming back.
    if (!liveDocument(*records, u"todo_user_templates") && !m_root.templates.templates().isEmpty()) {
        auto queueing = queueTodoUserTemplatesSync();
        co_await std::move(queueing);
    }
}

// --- Mail ----------------------------------------------------------------------------------------

QCoro::Task<void> RootSyncCoordinator::onAccountMailboxReady(QString userId)
{
    QPointer<RootSyncCoordinator> self(this);
    const SettingsController &settings = m_root.settings;
    // Name shown in the greeting: the user name, else the e-mail address, else the id. Trimming
    // makes a name of blanks fall through to the next choice.
    QString label = trimText(settings.syncUserName().value_or(QString()));
    if (label.isEmpty())
        label = trimText(settings.syncUserEmail().value_or(QString()));
    if (label.isEmpty())
        label = userId;
    auto receiving = m_root.mailbox.receiveAccountSignedIn(userId, label);
    co_await std::move(receiving);
    if (!self)
        co_return;
    // The sign-in mail is received before the remote ones are pulled, and the coordinator is
    // checked in between because `m_root` is reached through it.
    auto pulling = m_root.mailbox.pullRemote();
    co_await std::move(pulling);
}

} // namespace vellora
