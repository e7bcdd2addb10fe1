#pragma once

#include "app/coordinators.h"
#include "domain/library/todo_library_document.h"
#include "domain/templates/todo_user_template.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"

#include <QCoroTask>

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vellora {

struct EnsuredCategoryIds;

// The screen an action was started from. Pages and dialogs opened for it go on the application's
// navigator; once it is gone ("no longer mounted") the action stops.
using ActionContext = QPointer<QWidget>;

// What a screen asks of the to-do editor. The root's adds from a template or the library ask for
// a new to-do, not a Nimbo one, with the list chooser shown; the calendar asks for a new to-do on a
// day or edits one; a list page also edits to-dos and starts new ones in its group or as Nimbo
// tasks.
struct TodoEditorRequest
{
    // The to-do to edit; none (the root's adds) creates one from the initial values.
    std::optional<Todo> todo{};
    QList<TodoCategory> categories{};
    QString initialCategoryId{};
    QString initialTitle{};
    QList<TodoSubtask> initialSubtasks{};
    // "添加到我的待办" / "Add to My Todos".
    QString heading{};
    // Turns the chosen ids into real lists when the editor saves (pending lists are created).
    std::function<EnsuredCategoryIds(const QStringList &ids)> resolvePendingCategories{};
    // The planned day a new to-do starts with.
    std::optional<QDate> initialPlannedDay{};
    // A centred card on wide windows (the calendar's editor); the whole window otherwise.
    bool cardOnWideScreen = false;
    bool initialIsNimboTask = false;
    // The group a new to-do starts in.
    std::optional<QString> initialGroupId{};
    bool showListSelector = true;
    std::function<void(ActionContext)> openAccount{};
    // The editor's "see progress" action: opens the Nimbo list.
    std::function<void()> openNimboList{};
};

// What the calendar does with a day and a to-do: each opens the editor over `from` (the calendar,
// which stays open beneath) without waiting for it.
struct CalendarActions
{
    // A new to-do planned on the day.
    std::function<void(ActionContext from, QDate day)> createForDay{};
    std::function<void(ActionContext from, Todo todo)> openTodo{};
};

struct RootActions;

// The screens the root opens that other screen work builds. Each is a seam the entry point fills
// (src/features); an empty one does nothing and answers "cancelled".
struct RootScreens
{
    // The to-do editor sheet over the whole window; the saved to-do, none when cancelled.
    std::function<QCoro::Task<std::optional<Todo>>(ActionContext, TodoEditorRequest)> openTodoEditor{};
    // The settings page, handed the actions it needs (export, import, archive restore and delete).
    std::function<QCoro::Task<void>(ActionContext, const RootActions &)> openSettings{};
    std::function<QCoro::Task<void>(ActionContext)> openAccountPage{};
    std::function<QCoro::Task<void>(ActionContext)> showSignIn{};
    // The to-do library page (templates and library), with the two add actions.
    std::function<QCoro::Task<void>(ActionContext, const RootActions &)> openTodoLibrary{};
    // The list editor dialog: a new list, or the given one.
    std::function<QCoro::Task<void>(ActionContext, std::optional<TodoCategory>)> showListEditor{};
    // The private-list lock: true when the right passcode was given.
    std::function<QCoro::Task<bool>(ActionContext, TodoCategory)> verifyPrivateList{};
    // "Delete this list and its n to-dos?": true to delete.
    std::function<QCoro::Task<bool>(ActionContext, TodoCategory, qsizetype todoCount)> confirmDeleteList{};
    // The month calendar over the context's page, with what its day and to-do actions do; completes
    // when it closes.
    std::function<QCoro::Task<void>(ActionContext, CalendarActions)> openCalendar{};
    // A short message on the context's page.
    std::function<void(ActionContext, QString)> showSnackBar{};
    // The navigator's current page, for prompts started outside any screen.
    std::function<QWidget *()> currentContext{};
};

// The root's actions that cross screens, bound to the root: what the home page and the settings
// and library pages are handed. Each is safe to call after the root has gone (it does nothing).
struct RootActions
{
    std::function<void(ActionContext)> openAppSettings{};
    std::function<void(ActionContext)> openAccount{};
    std::function<bool(qsizetype oldIndex, qsizetype newIndex)> reorderCategories{};
    std::function<QCoro::Task<void>(ActionContext)> createList{};
    std::function<void(ActionContext)> openTodoLibrary{};
    // The calendar (and from it the daily report); its day and to-do actions open the editor.
    std::function<void(ActionContext)> openCalendar{};
    std::function<void(QList<Todo>)> addTodosToTemplates{};
    std::function<QCoro::Task<void>(ActionContext, TodoCategory)> editList{};
    std::function<QCoro::Task<void>(ActionContext, TodoCategory)> deleteList{};
    std::function<bool(QString categoryId, bool collapsed)> setCategoryCollapsed{};
    // The manual sync: true when it ran, false when refused (cooldown, a manual sync under way);
    // fails with notLoggedIn while signed out, and with the run's own failure.
    std::function<QCoro::Task<bool>()> syncNow{};

    // Nimbo: the list screens, the board, the editor and the Nimbo settings page. Hand-off: a
    // message to show, or "__NIMBO_NO_AVAILABLE_WORKER__" / "__NIMBO_TASK_ALREADY_RUNNING__"
    // (empty: nothing to show). The others: true when done; release: the number released; delete:
    // a refusal text, none once deleted; status check (none: every local Worker): false when
    // refused, failures passed on.
    std::function<QCoro::Task<QString>(Todo, std::optional<NimboWorker>)> queueNimboTask{};
    std::function<QCoro::Task<bool>(Todo)> stopNimboQueuedTask{};
    std::function<QCoro::Task<bool>(Todo, NimboWorker)> reassignNimboWorker{};
    std::function<QCoro::Task<bool>(Todo, QString)> steerNimboTask{};
    std::function<QCoro::Task<bool>(Todo)> requestNimboInterrupt{};
    std::function<QCoro::Task<int>(NimboWorker)> releaseNimboWorkerTasks{};
    std::function<QCoro::Task<std::optional<QString>>(NimboWorker)> deleteNimboWorker{};
    std::function<QCoro::Task<bool>(std::optional<QString>)> checkNimboStatus{};

    // The library page's.
    std::function<QCoro::Task<void>(ActionContext, TodoUserTemplate)> addTodoFromUserTemplate{};
    std::function<QCoro::Task<bool>(ActionContext, TodoLibraryProfession, TodoLibraryItem)> addTodoFromLibrary{};

    // The settings page's. Export: the written path, none when cancelled. Import: the number of
    // to-dos after the merge, none when cancelled; a rejected file throws and changes nothing.
    std::function<QCoro::Task<std::optional<QString>>()> exportAppData{};
    std::function<QCoro::Task<std::optional<qsizetype>>()> importAppData{};
    std::function<QCoro::Task<void>(Todo)> restoreColdArchivedTodo{};
    std::function<QCoro::Task<void>(Todo)> deleteColdArchivedTodo{};
};

// What an import queues for a signed-in account: an upsert per live to-do, a delete per deletion
// mark, in the merged order.
TodoSyncChanges importSyncChanges(const QList<Todo> &merged);

// "「A」「B」" in Chinese, "\"A\", \"B\"" in English, from the names of the ids' lists in `catalogue`
// (ids without a list skipped), else `fallback` as it is.
QString addedToListNames(const QStringList &categoryIds, const QList<TodoCategory> &catalogue, const QString &fallback,
                         bool chinese);

} // namespace vellora
