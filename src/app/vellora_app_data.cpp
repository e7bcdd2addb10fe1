// The root keeping the data: the restore at start-up, saving and queueing on every to-do change,
// the cold archive, reminders, the pinned list and the list references.
#include "app/vellora_app.h"

#include "app/pinned_list_content.h"
#include "app/todo_save_queue.h"
#include "application/state/cold_archive_controller.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"
#include "domain/sync/account_local_workspace.h"
#include "l10n/app_localizations.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>

namespace vellora {

namespace {

// Leaves an already finished promise alone, so a repeated call changes nothing for those waiting
// on its future.
void finish(QPromise<void> &promise)
{
    if (!promise.future().isFinished())
        promise.finish();
}

} // namespace

// --- The restore -----------------------------------------------------------------------------------

bool VelloraApp::todosRestored() const
{
    return m_todosRestoredFlag;
}

// Finishes once the restore has ended, also when the stored to-dos could not be read: waiting on
// it tells that start-up may go on, not that the stored list is present. A caller that comes late
// gets a future that is already finished.
QFuture<void> VelloraApp::whenTodosRestored() const
{
    return m_restored->future();
}

// Reads the stored to-dos and the stored record of unqueued changes, merges them with what the
// user has made meanwhile, and only then opens saving through m_todosRestoredFlag. The root may be
// gone or unmounted after each wait, so both are checked before the next member is touched.
QCoro::Task<void> VelloraApp::_restoreTodos()
{
    QPointer<VelloraApp> self(this);
    m_settingsController->ensureCategoryIds();
    TodoLocalLoad load;
    bool readFailed = false;
    try {
        QCoro::Task<TodoLocalLoad> loading = m_todoLocalStore.load();
        // Only a StateError is turned into readFailed. Another exception leaves the coroutine
        // before the flag is set, and _persistTodos then keeps returning without saving.
        load = co_await std::move(loading);
    } catch (const StateError &error) {
        readFailed = true;
        qCWarning(lcApp).noquote() << "The stored to-dos could not be read:" << error.text();
    }
    if (!self || !m_mounted)
        co_return;
    std::optional<QString> unqueued;
    try {
        QCoro::Task<std::optional<QString>> reading = m_preferences->getString(QString(kUnqueuedTodoChangesKey));
        unqueued = co_await std::move(reading);
    } catch (const StateError &error) {
        qCWarning(lcApp).noquote() << "The unqueued to-do changes could not be read:" << error.text();
    }
    if (!self || !m_mounted)
        co_return;
    // Remembers what the preferences hold, because _unqueuedChangesWrites needs it to decide
    // whether there is an entry to remove. An absent entry counts as empty.
    m_storedUnqueuedChanges = unqueued.value_or(QString());
    // To-dos made while the stored ones were still being read join them instead of vanishing.
    QStringList early;
    if (!readFailed) {
        TodoSnapshot restored = load.todos;
        const TodoSnapshot made = m_todoController->todos();
        if (!made.isEmpty()) {
            // For an id on both sides the stored to-do is kept. With a and b stored and b and c
            // made meanwhile, the list becomes a, b, c and early holds only c.
            QSet<QString> stored;
            for (const Todo &todo : restored)
                stored.insert(todo.id);
            QList<TodoSnapshot::Item> items = restored.items();
            for (const TodoSnapshot::Item &item : made.items()) {
                if (!stored.contains(item->id)) {
                    items.append(item);
                    early.append(item->id);
                }
            }
            restored = TodoSnapshot(std::move(items));
        }
        // The restore has to come before the marking and before _requeueStoredChanges, which looks
        // its ids up in the restored list. After a failed read none of this runs, so the
        // controller keeps just what was made in this session.
        m_todoController->restore(std::move(restored));
        m_todoController->markDirty(early);
    }
    const bool requeued = !readFailed && _requeueStoredChanges(unqueued);
    // Only from here on is anything saved: the restore's own notification finds the stored state.
    m_todosRestoredFlag = true;
    finish(*m_restored);
    Q_EMIT todosRestoredChanged();
    // Changes made before the flag was set were passed over by _onTodosChanged. This call takes
    // the early and requeued ids and saves them; without either there is nothing new to write.
    if (!early.isEmpty() || requeued)
        trackWork(_persistTodos(), QStringLiteral("Saving the to-dos made during the restore"));
    _reportRestore(load, readFailed);
    _migrateTodoCategoryReferences();
    startWork([this] { return _runColdArchiveSweep(); }, QStringLiteral("The cold-archive sweep after the restore"));
    startWork([this] { return m_todoReminderService->sync(m_todoController->todos()); },
              QStringLiteral("Syncing reminders"));
}

// Tells apart three outcomes: a complete load says nothing, a partial load with a backup key names
// that key, and the rest, a failed read included, names the key of the to-dos themselves.
void VelloraApp::_reportRestore(const TodoLocalLoad &load, bool readFailed)
{
    if (!readFailed && load.complete)
        return;
    const bool keptAside = !readFailed && load.backupKey;
    const QString key = keptAside ? *load.backupKey : QString(kTodosKey);
    qCWarning(lcApp).noquote() << (keptAside ? "Some stored to-dos could not be read; the value was kept under"
                                             : "The stored to-dos could not be read in full; nothing is saved over")
                               << key;
    // Told in the language of the settings, so after they have loaded.
    auto tell = [](QPointer<VelloraApp> self, bool kept, QString where) -> QCoro::Task<void> {
        // Runs before the first suspension, so self is still the caller's live root; after the
        // wait it has to be checked again.
        QFuture<void> loaded = self->m_settingsController->loaded();
        co_await loaded;
        if (!self || !self->m_mounted)
            co_return;
        const AppLocalizations &l10n = self->_currentL10n();
        const QString text =
            kept ? l10n.pick("部分待办无法读取，原始数据已备份在「%1」。",
                             "Some saved todos could not be read. The original data was "
                             "kept under \"%1\".")
                 : l10n.pick("本机保存的待办无法完整读取，已原样保留在「%1」，现在的修改不会保存到本机。",
                             "Your saved todos could not be read in full and are kept unchanged "
                             "under \"%1\". Changes made now will not be saved on this device.");
        self->tellOnce(QStringLiteral("todos.restore"), text.arg(where));
    };
    // The references to tell and key are good only while this method runs, so the lambda must be
    // called before startWork returns. From then on the coroutine lives on its own parameters, and
    // tell captures nothing that could go out of scope under it.
    startWork([&tell, this, keptAside, &key] { return tell(this, keptAside, key); },
              QStringLiteral("Telling about the stored to-dos"));
}

// --- Every to-do change --------------------------------------------------------------------------

void VelloraApp::_onTodosChanged()
{
    // Before the restore a change is not saved and its ids stay in the controller, where
    // _restoreTodos finds them. Reminders and the pinned list below follow the change in either
    // case.
    if (m_todosRestoredFlag) {
        // Everything this change asks for is taken now, while it is still this change's alone.
        QList<Todo> archived = m_todoController->takeColdArchiveQueue();
        // The in-flight ids must be recorded before _takeTodoSyncChanges runs, since it compares
        // the server deletes with them. The items themselves are kept so that _todosToSave can
        // still write them once they have left the list.
        for (const Todo &todo : std::as_const(archived)) {
            m_archiveInFlight.append(std::make_shared<const Todo>(todo));
            m_archiveInFlightIds.insert(todo.id);
        }
        TodoSyncChanges changes = _takeTodoSyncChanges();
        // Counted even once the shutdown has begun: what it took must reach the save.
        trackWork(_persistTodosAndColdArchive(std::move(archived), std::move(changes)),
                  QStringLiteral("Keeping the to-dos"));
    }
    startWork([this] { return m_todoReminderService->sync(m_todoController->todos()); },
              QStringLiteral("Syncing reminders"));
    _publishPinnedListWidget();
}

// Moves the changed and deleted ids out of the controller and counts them as under way. The caller
// has to pass the result to _saveAndQueue, which lowers the counts again; dropping it would leave
// the ids counted for good.
TodoSyncChanges VelloraApp::_takeTodoSyncChanges()
{
    // Left in the controller while they cannot be queued: a later call takes them.
    if (isApplyingRemote() || !m_sync->canQueueTodoChanges())
        return {};
    TodoSyncChanges changes{m_todoController->takeDirtyIds(), m_todoController->takePendingRemoteDeleteIds()};
    if (!m_archiveInFlightIds.isEmpty()) {
        // A to-do leaves the server only once it is in the archive file.
        QStringList held;
        // The predicate also collects what it removes. With deletes a and b pending and b in
        // flight to the archive, the result carries a, and b goes back to the controller until
        // _moveToColdArchive has ended.
        changes.pendingDeleteIds.removeIf([this, &held](const QString &id) {
            if (!m_archiveInFlightIds.contains(id))
                return false;
            held.append(id);
            return true;
        });
        m_todoController->returnPendingRemoteDeletes(held);
    }
    // Counted rather than kept as a set, because an id can be taken again while its first save is
    // still waiting. Taken twice it stands at 2, and the first save to end leaves 1, so it still
    // shows as unqueued.
    for (const QString &id : std::as_const(changes.dirtyIds))
        ++m_unqueuedTodoIds[id];
    for (const QString &id : std::as_const(changes.pendingDeleteIds))
        ++m_unqueuedDeleteIds[id];
    return changes;
}

// Joins the changed and the deleted ids that are under way; those still waiting in the controller
// are not among them.
QSet<QString> VelloraApp::unqueuedTodoIds() const
{
    QSet<QString> ids;
    for (const QHash<QString, int> *counts : {&m_unqueuedTodoIds, &m_unqueuedDeleteIds}) {
        for (auto it = counts->cbegin(); it != counts->cend(); ++it)
            ids.insert(it.key());
    }
    return ids;
}

// Returns the write that brings the stored record up to date: a set while ids are left, one remove
// after the last has gone, and an empty list when nothing is stored and nothing is due.
QList<PrefWrite> VelloraApp::_unqueuedChangesWrites()
{
    // Everything changed that is not in the outbox yet: taken and under way, or still in the
    // controller (not queueable now, or handed back after a failure). What a guest's controller
    // holds never goes to a server as such (signing in merges the whole list): not kept.
    const bool guest = m_workspaceOwnerId && *m_workspaceOwnerId == kGuestOwnerId;
    QStringList changed = guest ? QStringList() : m_todoController->dirtyIds();
    QStringList deleted = guest ? QStringList() : m_todoController->pendingRemoteDeleteIds();
    // Ids already under way are added for a guest too; the guest rule covers only what the
    // controller holds.
    changed.append(m_unqueuedTodoIds.keys());
    deleted.append(m_unqueuedDeleteIds.keys());
    // An id can be in the controller and under way at once, when a to-do is edited again during
    // its save, so the two sources overlap.
    changed.removeDuplicates();
    deleted.removeDuplicates();
    QString text;
    if (!changed.isEmpty() || !deleted.isEmpty())
        text = json::toCompactText(
            Json{{"changed", json::fromStringList(changed)}, {"deleted", json::fromStringList(deleted)}});
    // Written whenever there is something; removed only once after the last id left. A write that
    // failed leaves ids that are queued again needlessly, never one missing.
    if (text.isEmpty() && m_storedUnqueuedChanges.isEmpty())
        return {};
    // Set before the write has run, so the next call compares with what was last asked for, not
    // with what is confirmed on disk.
    m_storedUnqueuedChanges = text;
    if (text.isEmpty())
        return {PrefWrite::remove(QString(kUnqueuedTodoChangesKey))};
    return {PrefWrite::set(QString(kUnqueuedTodoChangesKey), text)};
}

// Writes the record on its own, without saving the to-do list again. _saveAndQueue calls it after
// queueing, when the list is already stored and only the record has shrunk.
void VelloraApp::_storeUnqueuedChanges()
{
    QList<PrefWrite> writes = _unqueuedChangesWrites();
    if (writes.isEmpty())
        return;
    // A coroutine without captures: the root and the batch are parameters and so live in its
    // frame, while the lambda object itself ends with this method.
    auto write = [](VelloraApp *root, QList<PrefWrite> batch) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> writing = root->m_preferences->writeBatch(std::move(batch));
            co_await std::move(writing);
        } catch (const StateError &error) {
            qCWarning(lcApp).noquote() << "The unqueued to-do changes were not stored:" << error.text();
        }
    };
    trackWork(write(this, std::move(writes)), QStringLiteral("Storing the unqueued to-do changes"));
}

// Puts the changes an earlier run could not queue back into the controller, and returns true when
// at least one is left so that the restore saves and queues them. An absent, empty or unreadable
// record yields false and changes nothing.
bool VelloraApp::_requeueStoredChanges(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return false;
    QStringList changed;
    QStringList deleted;
    try {
        const Json value = json::parse(*stored);
        json::requireObject(value, "unqueued to-do changes");
        changed = json::requireStringList(value, "changed");
        deleted = json::requireStringList(value, "deleted");
    } catch (const VelloraException &error) {
        qCWarning(lcApp).noquote() << "The unqueued to-do changes could not be read:" << error.text();
        return false;
    }
    // Saved together with "todos.v1": a change is there when its to-do is, a server delete when its
    // to-do is gone.
    changed.removeIf([this](const QString &id) { return !m_todoController->todoById(id); });
    // With a and b stored as changed, c as deleted, and a and c in the restored list, only a is
    // marked: b has no to-do to send, and c still exists, so its delete is dropped.
    deleted.removeIf([this](const QString &id) { return m_todoController->todoById(id).has_value(); });
    m_todoController->markDirty(changed);
    m_todoController->returnPendingRemoteDeletes(deleted);
    return !changed.isEmpty() || !deleted.isEmpty();
}

// The archive write is started but not waited for, so the save need not wait for the archive's
// owner to be known. _todosToSave adds the to-dos in flight to the list meanwhile.
QCoro::Task<void> VelloraApp::_persistTodosAndColdArchive(QList<Todo> archived, TodoSyncChanges changes)
{
    if (!archived.isEmpty())
        trackWork(_moveToColdArchive(std::move(archived)), QStringLiteral("Writing the cold archive"));
    QCoro::Task<void> saving = _saveAndQueue(std::move(changes));
    co_await std::move(saving);
}

// The check comes before anything is taken: taking first and then returning would lose the ids
// from the controller.
QCoro::Task<void> VelloraApp::_persistTodos()
{
    if (!m_todosRestoredFlag)
        co_return;
    QCoro::Task<void> saving = _saveAndQueue(_takeTodoSyncChanges());
    co_await std::move(saving);
}

// Saves first and queues second, so that a change is handed to the sync only after the save has
// succeeded. If it fails, or queueing is no longer possible, the ids return to the controller and
// the next call takes them again.
QCoro::Task<void> VelloraApp::_saveAndQueue(TodoSyncChanges changes)
{
    QPointer<VelloraApp> self(this);
    // However this ends, the taken ids are no longer under way (queued, or back in the controller).
    auto settle = [self, changes] {
        if (!self)
            return;
        auto release = [](QHash<QString, int> &counts, const QStringList &ids) {
            for (const QString &id : ids) {
                auto it = counts.find(id);
                if (it != counts.end() && --it.value() <= 0)
                    counts.erase(it);
            }
        };
        release(self->m_unqueuedTodoIds, changes.dirtyIds);
        release(self->m_unqueuedDeleteIds, changes.pendingDeleteIds);
    };
    // Covers each early return. settle holds its own copy of the ids because changes is moved into
    // the queueing below, and it does nothing once the root has gone.
    auto settled = qScopeGuard(settle);
    QCoro::Task<bool> saving = m_saveQueue->save();
    const bool saved = co_await std::move(saving);
    if (!self || changes.isEmpty())
        co_return;
    // The save comes first; what could not follow it goes back for a later call.
    if (!saved || !m_sync->canQueueTodoChanges()) {
        // Handed back before the guard lowers the counts, so there is no moment at which the ids
        // are in neither place and a record written then would miss them.
        m_todoController->markDirty(changes.dirtyIds);
        m_todoController->returnPendingRemoteDeletes(changes.pendingDeleteIds);
        co_return;
    }
    QCoro::Task<void> queueing = m_sync->queueTodoChanges(std::move(changes));
    co_await std::move(queueing);
    if (!self)
        co_return;
    // Settled by hand on this path, because the counts must be down before _storeUnqueuedChanges
    // builds the record; left to the guard, the ids just queued would be written as unqueued.
    settled.dismiss();
    settle();
    _storeUnqueuedChanges();
}

QCoro::Task<void> VelloraApp::whenSaved()
{
    QCoro::Task<void> flushing = m_saveQueue->flush();
    co_await std::move(flushing);
}

// A to-do that has left the list but is not yet in the archive file would otherwise be missing
// from both. With a and b in the list and b and c in flight, the result is a, b, c.
TodoSnapshot VelloraApp::_todosToSave() const
{
    TodoSnapshot current = m_todoController->todos();
    if (m_archiveInFlight.isEmpty())
        return current;
    QList<TodoSnapshot::Item> items = current.items();
    for (const TodoSnapshot::Item &item : m_archiveInFlight) {
        if (!m_todoController->todoById(item->id))
            items.append(item);
    }
    return TodoSnapshot(std::move(items));
}

void VelloraApp::applyRemoteTodos(TodoSnapshot todos)
{
    // Must last for the whole restore: while isApplyingRemote() holds, _takeTodoSyncChanges takes
    // nothing, so pulled to-dos are not taken as local changes to send back.
    const ApplyingRemoteScope applying(*this);
    m_todoController->restore(std::move(todos));
}

// --- The cold archive ----------------------------------------------------------------------------

QString VelloraApp::_coldArchiveOwnerId() const
{
    // The owner recorded with the local data comes before the account signed in now, since the two
    // can differ; the guest is the last resort.
    if (m_workspaceOwnerId)
        return *m_workspaceOwnerId;
    if (const std::optional<QString> &user = m_settingsController->syncUserId())
        return *user;
    return kGuestOwnerId.toString();
}

// Every archive write and sweep passes through here first. When the owner could not be read,
// _readWorkspaceOwner leaves the promise unfinished, so callers stay suspended at the wait instead
// of archiving under a guessed owner.
QCoro::Task<void> VelloraApp::_ensureColdArchiveOwner()
{
    const TaskTracker::Guard working(m_work);
    QPointer<VelloraApp> self(this);
    // Before the settings say whether archiving is on and whose data this is, nothing is archived.
    QFuture<void> known = m_ownerKnown->future();
    co_await known;
    if (!self || !m_ownerResolved)
        throw StateError(QStringLiteral("The owner of the local data is not known"));
    // The owner is worked out after the wait, when m_workspaceOwnerId has been read; asked
    // earlier, it could fall through to the signed-in user or the guest.
    QCoro::Task<void> switching = m_coldArchiveController->switchOwner(_coldArchiveOwnerId());
    co_await std::move(switching);
}

// Asks the controller which to-dos are due, but writes nothing itself: _onTodosChanged collects
// the cold-archive queue and starts the write. An unknown owner ends the sweep quietly, and an
// archive that failed to load is left alone.
QCoro::Task<void> VelloraApp::_runColdArchiveSweep()
{
    QPointer<VelloraApp> self(this);
    try {
        QCoro::Task<void> owning = _ensureColdArchiveOwner();
        co_await std::move(owning);
    } catch (const StateError &) {
        co_return;
    }
    if (!self || !m_mounted || !m_todosRestoredFlag || m_coldArchiveController->loadFailed())
        co_return;
    m_todoController->coldArchiveDue(m_settingsController->autoColdArchiveEnabled(),
                                     m_coldArchiveController->archivedTodos().size());
}

// Writes the to-dos to the archive file and then settles them in one of two ways: stored, the list
// is saved again without them; failed, they return to the controller. Both ways first take them
// out of flight.
QCoro::Task<void> VelloraApp::_moveToColdArchive(QList<Todo> archived)
{
    QPointer<VelloraApp> self(this);
    bool stored = false;
    try {
        QCoro::Task<void> owning = _ensureColdArchiveOwner();
        co_await std::move(owning);
        if (!self)
            co_return;
        // Passed without a move, because the list is needed again below to clear the ids and,
        // after a failure, to hand the to-dos back.
        QCoro::Task<void> writing = m_coldArchiveController->upsertAll(archived);
        co_await std::move(writing);
        stored = true;
    } catch (const VelloraException &error) {
        qCWarning(lcApp).noquote() << "The cold archive could not be written; the to-dos stay:" << error.text();
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "The cold archive could not be written; the to-dos stay:"
                                   << QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Cleared before _persistTodos is called: while an id is in flight, its server delete is held
    // back and _todosToSave keeps writing its to-do. The items are then filtered by the ids that
    // remain.
    for (const Todo &todo : std::as_const(archived))
        m_archiveInFlightIds.remove(todo.id);
    m_archiveInFlight.removeIf(
        [this](const TodoSnapshot::Item &item) { return !m_archiveInFlightIds.contains(item->id); });
    if (stored) {
        // "todos.v1" may let them go now, and their server deletes may be queued.
        trackWork(_persistTodos(), QStringLiteral("Saving after the cold archive"));
    } else {
        m_todoController->returnFromFailedColdArchive(archived);
        // The to-dos return even when the root is no longer mounted; only the message needs a
        // mounted root.
        if (m_mounted) {
            tellOnce(QStringLiteral("coldArchive.write"),
                     _currentL10n().pick("冷归档写入失败，待办已留在本机列表中。",
                                         "The cold archive could not be written. The todos stay in your list."));
        }
    }
}

QCoro::Task<void> VelloraApp::_restoreColdArchivedTodo(Todo todo)
{
    const TaskTracker::Guard working(m_work);
    QPointer<VelloraApp> self(this);
    QCoro::Task<std::optional<Todo>> taking = m_coldArchiveController->takeForRestore(todo.id);
    const std::optional<Todo> taken = co_await std::move(taking);
    // Nothing returns to the list when the archive hands out no to-do for the id. What is restored
    // is the archive's own copy, not the one passed in.
    if (self && taken)
        m_todoController->restoreFromColdArchive(*taken);
}

QCoro::Task<void> VelloraApp::_deleteColdArchivedTodo(Todo todo)
{
    const TaskTracker::Guard working(m_work);
    QCoro::Task<void> deleting = m_coldArchiveController->deleteLocal(todo.id);
    co_await std::move(deleting);
}

// --- Every settings change -----------------------------------------------------------------------

void VelloraApp::_onSettingsChanged()
{
    if (!m_mounted)
        return;
    // Runs on every settings change, so each step must bear repeating: the references are migrated
    // again, and the periodic timer keeps its phase when its pace is unchanged.
    _migrateTodoCategoryReferences();
    startWork([this] { return _reconcileAccountWorkspace(); }, QStringLiteral("Reconciling the account workspace"));
    _restartPeriodicSync();
    _restartMailboxPolling();
    _restartInterruptWatch();
    // The start-up step waited for the check of the stored sign-in to answer.
    if (m_startupSyncWaitsForSignIn && m_settingsController->syncStatusReady()) {
        // Cleared before the call so that later settings changes do not run the start-up step
        // again.
        m_startupSyncWaitsForSignIn = false;
        _startStartupSync();
    }
    startWork([this] { return _runColdArchiveSweep(); }, QStringLiteral("The cold-archive sweep"));
    _publishPinnedListWidget();
    // The reminder switch reaches the service before any sync below runs: off withdraws what
    // waits, on lets the sync schedule again.
    const bool remindersEnabled = m_settingsController->notificationsEnabled();
    // Compared before the remembered value is overwritten; the other way round a switch would
    // never be seen.
    const bool remindersSwitched = m_lastNotificationsEnabled != remindersEnabled;
    m_lastNotificationsEnabled = remindersEnabled;
    m_todoReminderService->setRemindersEnabled(remindersEnabled);
    const AppLanguage language = m_settingsController->language();
    if (language != m_lastLanguage) {
        m_lastLanguage = language;
        m_localization.setLocalizations(_currentL10n());
        // _syncReminderLocalization ends with a reminder sync of its own, so a change of language
        // and switch together needs no second one from the branch below.
        startWork([this, language] { return _syncReminderLocalization(language); },
                  QStringLiteral("Updating the reminder texts"));
    } else if (remindersSwitched) {
        startWork([this] { return m_todoReminderService->sync(m_todoController->todos()); },
                  QStringLiteral("Syncing reminders"));
    }
    _rebuild();
}

// Only the first call before the restore waits; further ones return, and that one run reconciles
// for all of them with the state it finds then. After the restore each call goes straight through.
QCoro::Task<void> VelloraApp::_reconcileAccountWorkspace()
{
    QPointer<VelloraApp> self(this);
    if (!m_todosRestoredFlag) {
        // Capturing the workspace before the restore would save an empty one over the owner's.
        if (m_reconcileWaitsForRestore)
            co_return;
        m_reconcileWaitsForRestore = true;
        QFuture<void> restored = whenTodosRestored();
        co_await restored;
        if (!self || !m_mounted)
            co_return;
        m_reconcileWaitsForRestore = false;
    }
    QCoro::Task<void> reconciling = m_sync->reconcileAccountWorkspace();
    co_await std::move(reconciling);
}

// The ids have to exist before the to-dos are pointed at them, so the order of the two calls
// matters.
void VelloraApp::_migrateTodoCategoryReferences()
{
    m_settingsController->ensureCategoryIds();
    m_todoController->migrateCategoryReferences(m_settingsController->categories());
}

// Takes the language as an argument and sets the texts before the sync, so that the sync schedules
// with the new ones. Nothing is awaited before the mounted check, which is why no guarded pointer
// is needed.
QCoro::Task<void> VelloraApp::_syncReminderLocalization(AppLanguage language)
{
    const AppLocalizations &l10n =
        language == AppLanguage::english ? AppLocalizations::english() : AppLocalizations::chinese();
    const QString name = m_settingsController->nimboDisplayName(l10n.nimboDefaultName());
    m_todoReminderService->setNotificationTexts({
        .reminderChannelName = l10n.reminderChannelName(),
        .reminderChannelDescription = l10n.reminderChannelDescription(),
        .reminderNotificationTitle = l10n.reminderNotificationTitle(),
        .reminderTicker = l10n.reminderTicker(),
        .reminderLinuxDefaultAction = l10n.reminderLinuxDefaultAction(),
        .nimboResultChannelName = l10n.nimboResultChannelName(name),
        .nimboResultChannelDescription = l10n.nimboResultChannelDescription(name),
    });
    if (!m_mounted)
        co_return;
    QCoro::Task<void> syncing = m_todoReminderService->sync(m_todoController->todos());
    co_await std::move(syncing);
}

// --- The pinned list -----------------------------------------------------------------------------

TodoSnapshot VelloraApp::_withoutPrivateTodos(const TodoSnapshot &todos) const
{
    return withoutPrivateTodos(todos, m_settingsController->categories());
}

void VelloraApp::_publishPinnedListWidget()
{
    // Assembling the content walks every to-do: not where nothing shows it, and once per turn of
    // the event loop for a burst of changes.
    if (!m_services.pinnedListBridge->publishes() || m_publishScheduled)
        return;
    m_publishScheduled = true;
    // The root is the timer's context, so the call is dropped if the root is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work starts: a change that arrives while publishing is under way can
        // then schedule another round.
        m_publishScheduled = false;
        startWork([this] { return _publishPinnedListWidgetNow(); }, QStringLiteral("Publishing the pinned list"));
    });
}

QCoro::Task<void> VelloraApp::_publishPinnedListWidgetNow()
{
    QPointer<VelloraApp> self(this);
    QFuture<void> loaded = m_settingsController->loaded();
    co_await loaded;
    if (!self || !m_mounted)
        co_return;
    // Built after the wait, so it shows the lists and to-dos as they are now and not as they were
    // when publishing was scheduled.
    PinnedListContent content = buildPinnedListContent(*m_settingsController, *m_todoController, _currentL10n());
    QCoro::Task<void> publishing = m_services.pinnedListBridge->publish(std::move(content));
    co_await std::move(publishing);
}

// --- Lists by name -------------------------------------------------------------------------------

std::optional<QString> VelloraApp::_ensureCategoryByName(const QString &name, const QString &iconId)
{
    // Names are compared trimmed on both sides, so " Work " finds an existing list "Work" and no
    // second one is made.
    const QString wanted = trimText(name);
    auto named = [&wanted](const TodoCategory &category) { return trimText(category.name) == wanted; };
    const QList<TodoCategory> &before = m_settingsController->categories();
    if (const auto found = std::find_if(before.cbegin(), before.cend(), named); found != before.cend())
        return found->id;
    if (!m_settingsController->saveCategory(iconId, name, QString()))
        return std::nullopt;
    const QList<TodoCategory> &after = m_settingsController->categories();
    // Looked up by name because saveCategory does not hand back the new id. No list matched before
    // the save, so a match here is the new one; without a match the caller gets nothing.
    if (const auto made = std::find_if(after.crbegin(), after.crend(), named); made != after.crend())
        return made->id;
    return std::nullopt;
}

// Replaces pending ids by the ids of real lists, creating those that do not exist yet. A pending
// id missing from the catalogue passes through unchanged, like a real one. A list that cannot be
// made is left out and sets the error, the last one winning.
EnsuredCategoryIds VelloraApp::_ensureSelectedCategoryIds(const QStringList &ids, const QList<TodoCategory> &catalogue)
{
    EnsuredCategoryIds result;
    for (const QString &id : ids) {
        const std::optional<TodoCategory> pending =
            TodoCategory::isPendingId(id) ? categoryById(catalogue, id) : std::nullopt;
        if (!pending) {
            result.ids.append(id);
            continue;
        }
        if (const std::optional<QString> real = _ensureCategoryByName(pending->name, pending->iconId))
            result.ids.append(*real);
        else
            result.error =
                m_settingsController->lastError().value_or(appErrorCodeName(AppErrorCode::categoryNameInvalid));
    }
    // Pending ids that passed through do not count as real, so they cannot prevent the fallback.
    const bool anyReal = std::any_of(result.ids.cbegin(), result.ids.cend(),
                                     [](const QString &id) { return !TodoCategory::isPendingId(id); });
    // With one real id and one refused list the real id stays and the error is still reported.
    // With only the refused list, the first list steps in, or the default id when there are no
    // lists, so the result is not empty.
    if (result.error && !anyReal) {
        const QList<TodoCategory> &lists = m_settingsController->categories();
        result.ids = {lists.isEmpty() ? kDefaultTodoCategoryId.toString() : lists.first().id};
    }
    return result;
}

// --- The review hand-off -------------------------------------------------------------------------

void VelloraApp::_onNimboTaskCompleted(const Todo &)
{
    // On the root's timers: cancelled at shutdown, and tests move through it on their clock.
    const quint64 id = ++m_reviewHandOffsMade;
    // Each completion keeps its own handle under a rising number, so a second task finished during
    // the delay does not replace the first one's call: numbers 1 and 2 wait side by side and each
    // removes only itself.
    m_reviewHandOffs[id] = m_timers.callAfter(kReviewHandOffDelay, [this, id] {
        if (m_mounted)
            startWork([this] { return m_appReviewController->onNimboTaskCompleted(); },
                      QStringLiteral("The review hand-off"));
        // Last: this ends the call itself.
        m_reviewHandOffs.erase(id);
    });
}

} // namespace vellora
