// The root's actions that cross screens: opening pages, lists, adding from templates and the
// library, the sign-in prompt after the tutorial, export and import of all data.
#include "app/vellora_app.h"

#include "app/todo_save_queue.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "application/state/todo_user_template_controller.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/remote/sync_backend_config.h"

#include <QCoroFuture>

#include <QScopeGuard>

namespace vellora {

// Supplies the callbacks that pages use to reach the root and runs the flows behind them, from
// opening a page to importing a backup. Each callback holds a QPointer to the root and acts only
// while the root exists and is mounted. Flows that go on using the root after a dialog, an editor
// or a save test both again once the wait ends. The screen hooks in m_screens may be empty, and a
// flow whose hook is empty stops there. The import has the strictest order: merge, count the ids
// as unqueued, save, apply lists and settings, queue for sync, then release the ids.
TodoSyncChanges importSyncChanges(const QList<Todo> &merged)
{
    TodoSyncChanges changes;
    for (const Todo &todo : merged) {
        // Every merged to-do goes into exactly one of the two lists, whether or not the import
        // changed it. For a live A and a B with deletedAt set, dirtyIds becomes [A] and
        // pendingDeleteIds becomes [B].
        if (todo.deletedAt)
            changes.pendingDeleteIds.append(todo.id);
        else
            changes.dirtyIds.append(todo.id);
    }
    return changes;
}

namespace {

// Gives back one take of each id. Several takes of the same id can overlap, so an id leaves the
// map only with its last one: a count of 2 drops to 1 and stays, a count of 1 drops to 0 and is
// erased.
void releaseCounts(QHash<QString, int> &counts, const QStringList &ids)
{
    for (const QString &id : ids) {
        auto it = counts.find(id);
        // The decrement runs only when the id was found; an id that is no longer counted is
        // skipped rather than inserted with a negative count.
        if (it != counts.end() && --it.value() <= 0)
            counts.erase(it);
    }
}

} // namespace

// Joins the quoted names of the lists that the ids resolve to. Ids missing from the catalogue are
// left out, and when none resolves the fallback comes back without quotes. Two lists A and B give
// 「A」「B」 in Chinese, with no separator, and "A", "B" otherwise.
QString addedToListNames(const QStringList &categoryIds, const QList<TodoCategory> &catalogue, const QString &fallback,
                         bool chinese)
{
    QStringList names;
    for (const QString &id : categoryIds) {
        if (const std::optional<TodoCategory> list = categoryById(catalogue, id))
            names.append(chinese ? u'「' + list->name + u'」' : u'"' + list->name + u'"');
    }
    if (names.isEmpty())
        return fallback;
    return names.join(chinese ? QString() : QStringLiteral(", "));
}

namespace {

// The template and library flows ask this before they open the editor and again after it closes; a
// context that is null by then ends the flow without a message.
bool mounted(const ActionContext &context)
{
    return !context.isNull();
}

} // namespace

namespace {

// One Nimbo action of the root's coordinator, or `idle` once the root has gone.
template<typename T, typename Call>
QCoro::Task<T> onNimbo(QPointer<VelloraApp> root, T idle, Call call)
{
    // The test runs as soon as the action is called, since a QCoro task starts at once. The root
    // is not touched again after the wait below, so it needs no second test.
    if (!root || !root->isMounted())
        co_return idle;
    // The cast is needed for access: nimboCoordinator() is private in VelloraApp but callable
    // through CoordinatorLinks. `call` is a by-value parameter, so the to-do, worker or note it
    // captured lives in this coroutine's frame until the task ends.
    QCoro::Task<T> acting = call(static_cast<CoordinatorLinks &>(*root).nimboCoordinator());
    co_return co_await std::move(acting);
}

// Each binding names the value its caller gets when the root is gone or unmounted: an empty string
// for queueing, 0 for releasing tasks, no value for deleting a worker and false for the others.
// The arguments move into the inner lambda, which onNimbo keeps alive for the whole call.
void bindNimboActions(RootActions &a, QPointer<VelloraApp> self)
{
    a.queueNimboTask = [self](Todo todo, std::optional<NimboWorker> worker) {
        return onNimbo<QString>(self, QString(),
                                [todo = std::move(todo), worker = std::move(worker)](NimboCoordinator &nimbo) {
                                    return nimbo.queueTask(todo, worker);
                                });
    };
    a.stopNimboQueuedTask = [self](Todo todo) {
        return onNimbo<bool>(self, false,
                             [todo = std::move(todo)](NimboCoordinator &nimbo) { return nimbo.stopQueuedTask(todo); });
    };
    a.reassignNimboWorker = [self](Todo todo, NimboWorker worker) {
        return onNimbo<bool>(self, false,
                             [todo = std::move(todo), worker = std::move(worker)](NimboCoordinator &nimbo) {
                                 return nimbo.reassignWorker(todo, worker);
                             });
    };
    a.steerNimboTask = [self](Todo todo, QString note) {
        return onNimbo<bool>(self, false, [todo = std::move(todo), note = std::move(note)](NimboCoordinator &nimbo) {
            return nimbo.steerTask(todo, note);
        });
    };
    a.requestNimboInterrupt = [self](Todo todo) {
        return onNimbo<bool>(
            self, false, [todo = std::move(todo)](NimboCoordinator &nimbo) { return nimbo.requestInterrupt(todo); });
    };
    a.releaseNimboWorkerTasks = [self](NimboWorker worker) {
        return onNimbo<int>(self, 0, [worker = std::move(worker)](NimboCoordinator &nimbo) {
            return nimbo.releaseWorkerTasks(worker);
        });
    };
    a.deleteNimboWorker = [self](NimboWorker worker) {
        return onNimbo<std::optional<QString>>(
            self, std::nullopt,
            [worker = std::move(worker)](NimboCoordinator &nimbo) { return nimbo.deleteWorker(worker); });
    };
    a.checkNimboStatus = [self](std::optional<QString> workerId) {
        return onNimbo<bool>(self, false, [workerId = std::move(workerId)](NimboCoordinator &nimbo) {
            return nimbo.checkStatus(workerId);
        });
    };
}

} // namespace

RootActions VelloraApp::actions()
{
    QPointer<VelloraApp> self(this);
    // Every action acts on the root's current objects, and on nothing once the root is gone.
    RootActions a;
    a.openAppSettings = [self](ActionContext context) {
        // Calling an empty std::function throws, so the hook is tested along with the root. The
        // settings page gets a RootActions of its own, bound to the same root, and nobody waits
        // for the page to close.
        if (self && self->m_mounted && self->m_screens.openSettings)
            startDetached(self->m_screens.openSettings(context, self->actions()), QStringLiteral("Opening settings"));
    };
    a.openAccount = [self](ActionContext context) {
        if (self && self->m_mounted)
            startDetached(self->_openAccount(context), QStringLiteral("Opening the account"));
    };
    a.reorderCategories = [self](qsizetype from, qsizetype to) {
        return self && self->m_mounted && self->m_settingsController->reorderCategories(from, to);
    };
    // The captures of a coroutine lambda stay in the lambda object, not in the coroutine frame.
    // `self` is therefore read only before the co_await, here and in the coroutine actions below;
    // reading it afterwards would fail if the RootActions had been dropped while the dialog was
    // open.
    a.createList = [self](ActionContext context) -> QCoro::Task<void> {
        if (self && self->m_mounted && self->m_screens.showListEditor) {
            QCoro::Task<void> showing = self->m_screens.showListEditor(context, std::nullopt);
            co_await std::move(showing);
        }
    };
    a.openTodoLibrary = [self](ActionContext context) {
        if (self && self->m_mounted && self->m_screens.openTodoLibrary)
            startDetached(self->m_screens.openTodoLibrary(context, self->actions()),
                          QStringLiteral("Opening the to-do library"));
    };
    a.openCalendar = [self](ActionContext context) {
        if (self && self->m_mounted && self->m_screens.openCalendar)
            startDetached(self->m_screens.openCalendar(context, self->_calendarActions()),
                          QStringLiteral("Opening the calendar"));
    };
    a.addTodosToTemplates = [self](QList<Todo> todos) {
        if (self && self->m_mounted)
            self->startWork(
                [&self, &todos] { return self->m_todoUserTemplateController->addFromTodos(std::move(todos)); },
                QStringLiteral("Saving templates"));
    };
    a.editList = [self](ActionContext context, TodoCategory list) -> QCoro::Task<void> {
        if (self && self->m_mounted && self->m_screens.showListEditor) {
            QCoro::Task<void> showing = self->m_screens.showListEditor(context, std::move(list));
            co_await std::move(showing);
        }
    };
    a.deleteList = [self](ActionContext context, TodoCategory list) -> QCoro::Task<void> {
        if (self && self->m_mounted) {
            QCoro::Task<void> deleting = self->_deleteList(context, std::move(list));
            co_await std::move(deleting);
        }
    };
    a.setCategoryCollapsed = [self](QString id, bool collapsed) {
        return self && self->m_mounted && self->m_settingsController->setCategoryCollapsed(id, collapsed);
    };
    bindNimboActions(a, self);
    a.syncNow = [self]() -> QCoro::Task<bool> {
        if (!self || !self->m_mounted)
            co_return false;
        QCoro::Task<bool> syncing = self->m_sync->syncNowFromSettings();
        co_return co_await std::move(syncing);
    };
    a.addTodoFromUserTemplate = [self](ActionContext context, TodoUserTemplate tpl) -> QCoro::Task<void> {
        if (self && self->m_mounted) {
            QCoro::Task<void> adding = self->_addTodoFromUserTemplate(context, std::move(tpl));
            co_await std::move(adding);
        }
    };
    a.addTodoFromLibrary = [self](ActionContext context, TodoLibraryProfession profession,
                                  TodoLibraryItem item) -> QCoro::Task<bool> {
        if (!self || !self->m_mounted)
            co_return false;
        QCoro::Task<bool> adding = self->_addTodoFromLibrary(context, std::move(profession), std::move(item));
        co_return co_await std::move(adding);
    };
    a.exportAppData = [self]() -> QCoro::Task<std::optional<QString>> {
        if (!self || !self->m_mounted)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> exporting = self->_exportAppData();
        co_return co_await std::move(exporting);
    };
    a.importAppData = [self]() -> QCoro::Task<std::optional<qsizetype>> {
        if (!self || !self->m_mounted)
            co_return std::nullopt;
        QCoro::Task<std::optional<qsizetype>> importing = self->_importAppData();
        co_return co_await std::move(importing);
    };
    a.restoreColdArchivedTodo = [self](Todo todo) -> QCoro::Task<void> {
        if (self && self->m_mounted) {
            QCoro::Task<void> restoring = self->_restoreColdArchivedTodo(std::move(todo));
            co_await std::move(restoring);
        }
    };
    a.deleteColdArchivedTodo = [self](Todo todo) -> QCoro::Task<void> {
        if (self && self->m_mounted) {
            QCoro::Task<void> deleting = self->_deleteColdArchivedTodo(std::move(todo));
            co_await std::move(deleting);
        }
    };
    return a;
}

// Asks for the passcode first, then for confirmation, and deletes only when both were given. The
// list is held by value, so its id stays valid across both dialogs.
QCoro::Task<void> VelloraApp::_deleteList(ActionContext context, TodoCategory list)
{
    QPointer<VelloraApp> self(this);
    // A missing hash and an empty one both mean that the list is not private, and the flow goes
    // straight to the confirmation.
    if (list.passwordHash && !list.passwordHash->isEmpty()) {
        // Without the lock screen a private list is never deleted.
        if (!m_screens.verifyPrivateList)
            co_return;
        QCoro::Task<bool> verifying = m_screens.verifyPrivateList(context, list);
        const bool unlocked = co_await std::move(verifying);
        // `self` has to be tested first: m_mounted is a member, and reading it after the root was
        // destroyed would touch freed memory. The same order is kept after the other waits.
        if (!self || !m_mounted || !unlocked)
            co_return;
    }
    if (!m_screens.confirmDeleteList)
        co_return;
    // The number of to-dos in the list is taken when the dialog opens, so it does not follow
    // changes made while the dialog is showing.
    QCoro::Task<bool> asking = m_screens.confirmDeleteList(context, list, m_todoController->countInCategory(list.id));
    const bool confirmed = co_await std::move(asking);
    if (!self || !m_mounted || !confirmed)
        co_return;
    m_settingsController->deleteCategory(list.id);
}

// The shared last step of adding from a template and from the library. It gives the saved to-do,
// or nothing when there is no editor or the editor returned none.
QCoro::Task<std::optional<Todo>> VelloraApp::_openAddingEditor(ActionContext context, QList<TodoCategory> catalogue,
                                                               QString initialCategoryId, QString title,
                                                               QList<TodoSubtask> subtasks)
{
    if (!m_screens.openTodoEditor)
        co_return std::nullopt;
    QPointer<VelloraApp> self(this);
    // The catalogue may hold pending lists that the settings do not have yet. It is copied into
    // the request and again into the callback, because the editor needs it for display and the
    // callback needs it to make the chosen pending lists real.
    TodoEditorRequest request{
        .categories = catalogue,
        .initialCategoryId = std::move(initialCategoryId),
        .initialTitle = std::move(title),
        .initialSubtasks = std::move(subtasks),
        .heading = zhEn(m_localization.isChinese(), u"添加到我的待办", u"Add to My Todos"),
        .resolvePendingCategories =
            [self, catalogue](const QStringList &ids) {
                // If the root has gone by the time the editor asks, the ids come back unchanged
                // and without an error.
                return self ? self->_ensureSelectedCategoryIds(ids, catalogue) : EnsuredCategoryIds{.ids = ids};
            },
    };
    QCoro::Task<std::optional<Todo>> editing = m_screens.openTodoEditor(context, std::move(request));
    co_return co_await std::move(editing);
}

CalendarActions VelloraApp::_calendarActions()
{
    QPointer<VelloraApp> self(this);
    // The editor opens over the calendar with the current catalogue; what it saves reaches the
    // calendar through the to-do controller, so nobody waits for it here.
    const auto open = [self](ActionContext from, TodoEditorRequest request) {
        // A calendar can call this long after it was opened, so the root, the hook and the
        // calendar's own context are tested on each call.
        if (!self || !self->m_mounted || !self->m_screens.openTodoEditor || !mounted(from))
            return;
        // Filled in here for both actions below, which set only the field that sets them apart:
        // the planned day for a new to-do, or the to-do to edit.
        request.categories = self->m_settingsController->categories();
        request.cardOnWideScreen = true;
        startDetached(self->m_screens.openTodoEditor(from, std::move(request)), QStringLiteral("Opening the editor"));
    };
    return CalendarActions{
        .createForDay = [open](ActionContext from,
                               QDate day) { open(from, TodoEditorRequest{.initialPlannedDay = day}); },
        .openTodo = [open](ActionContext from, Todo todo) { open(from, TodoEditorRequest{.todo = std::move(todo)}); },
    };
}

void VelloraApp::_showAddedTo(ActionContext context, const Todo &todo, const QString &fallback)
{
    const bool chinese = m_localization.isChinese();
    // The names come from the lists of the saved to-do, not from the one preselected, since the
    // choice can change in the editor. The settings are read afresh so that lists made real during
    // the editing are found.
    const QString names = addedToListNames(Todo::normalizeCategoryIds(todo.categoryId, todo.categoryIds),
                                           m_settingsController->categories(), fallback, chinese);
    const QString text = zhEn(chinese, u"已加入", u"Added to ") + names;
    if (m_screens.showSnackBar)
        m_screens.showSnackBar(context, text);
}

QCoro::Task<void> VelloraApp::_addTodoFromUserTemplate(ActionContext context, TodoUserTemplate tpl)
{
    QPointer<VelloraApp> self(this);
    const QList<TodoCategory> catalogue = m_settingsController->categories();
    // The catalogue must not be empty, because first() below requires an element. The template
    // carries no list of its own here, so the first list is preselected.
    if (!mounted(context) || catalogue.isEmpty())
        co_return;
    // Fresh subtasks with the library's id form.
    QList<TodoSubtask> subtasks = TodoLibraryItem{.subtaskTitles = tpl.subtaskTitles}.toSubtasks(m_clock);
    QCoro::Task<std::optional<Todo>> editing =
        _openAddingEditor(context, catalogue, catalogue.first().id, tpl.title, std::move(subtasks));
    const std::optional<Todo> saved = co_await std::move(editing);
    if (!self || !m_mounted || !saved || !mounted(context))
        co_return;
    _showAddedTo(context, *saved, catalogue.first().name);
}

QCoro::Task<bool> VelloraApp::_addTodoFromLibrary(ActionContext context, TodoLibraryProfession profession,
                                                  TodoLibraryItem item)
{
    QPointer<VelloraApp> self(this);
    // The item's tags serve as list names; an item without tags falls back to the name of its
    // profession, so there is at least one name to propose.
    QStringList names = item.tags();
    if (names.isEmpty())
        names = {profession.name};
    const ProposedTodoCategories proposed =
        mergeProposedTodoCategories(m_settingsController->categories(), profession.iconId, names);
    // Stops before the editor opens when there is no list to preselect, as first() needs one. The
    // proposed catalogue goes to the editor, and its pending lists become real only through the
    // request's resolvePendingCategories.
    if (proposed.ids.isEmpty() || !mounted(context))
        co_return false;
    QCoro::Task<std::optional<Todo>> editing =
        _openAddingEditor(context, proposed.categories, proposed.ids.first(), item.title, item.toSubtasks(m_clock));
    const std::optional<Todo> saved = co_await std::move(editing);
    // The result is true only when the message could be requested too: a to-do that was saved
    // while the page or the root went away still gives false.
    if (!self || !m_mounted || !saved || !mounted(context))
        co_return false;
    _showAddedTo(context, *saved, profession.name);
    co_return true;
}

QCoro::Task<void> VelloraApp::_openAccount(ActionContext context)
{
    // The controller's addresses, not the build's: a root handed others opens what they allow.
    if (!m_settingsController->syncConfigured() || _isSyncSignedIn()) {
        if (m_screens.openAccountPage) {
            QCoro::Task<void> opening = m_screens.openAccountPage(context);
            co_await std::move(opening);
        }
        co_return;
    }
    if (m_screens.showSignIn) {
        QCoro::Task<void> signingIn = m_screens.showSignIn(context);
        co_await std::move(signingIn);
    }
}

QCoro::Task<void> VelloraApp::_promptLoginAfterOnboarding()
{
    if (!m_mounted || !m_screens.currentContext || !m_screens.showSignIn)
        co_return;
    const ActionContext context = m_screens.currentContext();
    if (!mounted(context) || !m_settingsController->syncConfigured() || _isSyncSignedIn())
        co_return;
    // Nothing of the root is used once this wait ends, which is why the flow holds no QPointer to
    // it.
    QCoro::Task<void> signingIn = m_screens.showSignIn(context);
    co_await std::move(signingIn);
}

// Copies the controller's to-dos, the lists and the settings in one go, without a wait in between,
// so all parts describe the same moment. The cold archive is not read here.
AppDataBackup VelloraApp::_buildBackup() const
{
    const SettingsController &settings = *m_settingsController;
    AppDataBackup backup;
    backup.exportedAt = m_clock.now().toUtc();
    for (const Todo &todo : m_todoController->todos())
        backup.todos.append(todo);
    backup.categories = settings.categories();
    // Left unset unless the user chose a language, so the backup does not turn a default into a
    // choice. The custom palette below is treated the same way.
    if (settings.languageChosen())
        backup.language = appLanguageCode(settings.language());
    backup.colorSchemeId = appColorSchemeIdName(settings.colorSchemeId());
    if (settings.hasCustomPalette())
        backup.customPalette = settings.customPalette();
    backup.reduceMotion = settings.reduceMotion();
    backup.fontFamilyId = appFontFamilyIdName(settings.fontFamilyId());
    backup.customFontFamily = settings.customFontFamily();
    backup.fontScale = settings.fontScale();
    backup.ambientSound = settings.ambientSound();
    backup.showsCompanionOverlay = settings.showsCompanionOverlay();
    backup.notificationsEnabled = settings.notificationsEnabled();
    backup.autoMinimizeOnFocusStart = settings.autoMinimizeOnFocusStart();
    backup.syncIntervalMinutes = static_cast<int>(settings.syncIntervalMinutes());
    return backup;
}

QCoro::Task<std::optional<QString>> VelloraApp::_exportAppData()
{
    // The backup is built in full before exportToFile is entered, so edits made while the export
    // is under way do not reach it.
    QCoro::Task<std::optional<QString>> exporting =
        m_backupService.exportToFile(_buildBackup(), _currentL10n().isChinese());
    co_return co_await std::move(exporting);
}

// Gives the size of the merged set, or nothing when no backup was read or the root went away
// before the to-dos were saved. A file or save error leaves as an exception.
QCoro::Task<std::optional<qsizetype>> VelloraApp::_importAppData()
{
    QPointer<VelloraApp> self(this);
    // A rejected file throws here, before anything changed.
    QCoro::Task<std::optional<AppDataBackup>> reading = m_backupService.importFromFile();
    const std::optional<AppDataBackup> backup = co_await std::move(reading);
    if (!backup || !self || !m_mounted)
        co_return std::nullopt;
    // From here on it reaches the stores: the shutdown waits for it (not for the dialog).
    const TaskTracker::Guard working(m_work);
    // The merge needs the stored to-dos: the restore would replace what it put in.
    QFuture<void> restored = whenTodosRestored();
    co_await restored;
    if (!self || !m_mounted)
        co_return std::nullopt;

    // Read only after the restore has finished, and not before the file dialog, so that to-dos
    // edited while the dialog was open take part in the merge.
    QList<Todo> local;
    for (const Todo &todo : m_todoController->todos())
        local.append(todo);
    const QList<Todo> merged = AppDataBackup::mergeTodos(local, backup->todos);
    applyRemoteTodos(TodoSnapshot::of(merged));
    // Until they are in the outbox, the imported changes are stored with the to-dos, as every
    // change is (a process killed in between queues them at the next start).
    const TodoSyncChanges imported = importSyncChanges(merged);
    // Counted before the commit below, because each save of the to-dos also stores the ids still
    // unqueued. operator[] starts a new id at 0, so the first take makes it 1; an id that another
    // save already holds goes from 1 to 2 and falls back to 1 on release.
    for (const QString &id : imported.dirtyIds)
        ++m_unqueuedTodoIds[id];
    for (const QString &id : imported.pendingDeleteIds)
        ++m_unqueuedDeleteIds[id];
    // Holds its own copies of the pointer and the ids, as it may run while the coroutine unwinds
    // after the root is gone; the counts went with the root then.
    auto release = [self, imported] {
        if (!self)
            return;
        releaseCounts(self->m_unqueuedTodoIds, imported.dirtyIds);
        releaseCounts(self->m_unqueuedDeleteIds, imported.pendingDeleteIds);
    };
    // Covers the early return and any exception from here on, so the counts cannot stay raised.
    // The guard gets a copy of the lambda, which leaves `release` callable by hand at the end.
    auto released = qScopeGuard(release);
    // A save that fails ends the import with its error: the user is told, and the lists, the
    // settings and the uploads of a backup that was not kept do not follow.
    QCoro::Task<void> saving = m_saveQueue->commit();
    co_await std::move(saving);
    if (!self || !m_mounted)
        co_return std::nullopt;

    // Read once, with no wait before its last use, so the lists and the queueing below act on the
    // same sign-in state.
    const bool signedIn = _isSyncSignedIn();
    // A backup without lists leaves the present ones alone. The imported lists must be in place
    // before the category references are migrated, since that step should see them.
    if (!backup->categories.isEmpty())
        m_settingsController->applyImportedCategories(backup->categories, signedIn);
    _migrateTodoCategoryReferences();
    m_settingsController->applyImportedSettings(ImportedSettings{
        .ambientSound = backup->ambientSound,
        .autoMinimizeOnFocusStart = backup->autoMinimizeOnFocusStart,
        .colorSchemeId = backup->colorSchemeId,
        .customFontFamily = backup->customFontFamily,
        .customPalette = backup->customPalette,
        .fontFamilyId = backup->fontFamilyId,
        .fontScale = backup->fontScale,
        .language = backup->language,
        .notificationsEnabled = backup->notificationsEnabled,
        .reduceMotion = backup->reduceMotion,
        .showsCompanionOverlay = backup->showsCompanionOverlay,
        .syncIntervalMinutes = backup->syncIntervalMinutes,
    });
    if (signedIn && m_sync->canQueueTodoChanges()) {
        QCoro::Task<void> queueing = m_sync->queueTodoChanges(imported);
        co_await std::move(queueing);
        // Scheduled only after the queueing has finished, so the sync finds the imported changes
        // in the outbox. The root is tested again because the queueing is a wait too.
        if (self && m_mounted)
            _scheduleDebouncedSync();
    }
    if (self) {
        // The guard is dismissed first, or the counts would be lowered twice and could take away
        // another save's hold on the same id. The release comes before the store, so the rewritten
        // record no longer names ids that only this import held.
        released.dismiss();
        release();
        _storeUnqueuedChanges();
    }
    // Counts the whole merged set, into which the local to-dos went too, not just what the file
    // contained. It is returned even if the root went away during the queueing, because the to-dos
    // were saved by then.
    co_return merged.size();
}

} // namespace vellora
