#pragma once

#include "domain/nimbo/nimbo_worker.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"
#include "features/todos/todo_card_model.h"
#include "ui/keyed_list.h"

#include <QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class SettingsController;
class TodoCard;
class TodoController;

// The application's Nimbo operations a list page hands on (to the Nimbo board, the card's Nimbo
// actions, the editor and the report sheet). Each may be absent.
struct TodoListNimboOperations
{
    // Hands a to-do to a Worker (none: the default one); the dispatch result text; throws on failure.
    std::function<QCoro::Task<QString>(Todo todo, std::optional<NimboWorker> worker)> queueTask{};
    // Asks a Worker (by id; blank: every Worker) for its status; true when one answered.
    std::function<QCoro::Task<bool>(QString workerId)> checkStatus{};
    std::function<QCoro::Task<bool>(Todo todo)> requestInterrupt{};
    std::function<QCoro::Task<bool>(Todo todo, QString note)> steerTask{};
    std::function<QCoro::Task<bool>(Todo todo)> stopQueuedTask{};
    std::function<QCoro::Task<bool>(Todo todo, NimboWorker worker)> reassignWorker{};
    // Unassigns the Worker's queued to-dos: how many were released.
    std::function<QCoro::Task<int>(NimboWorker worker)> releaseWorkerTasks{};
    // Deletes the Worker unless to-dos run on it: the refusal to show, none once deleted.
    std::function<QCoro::Task<std::optional<QString>>(NimboWorker worker)> deleteWorker{};
};

// How the page builds a card for the Nimbo board.
struct TodoListCardOptions
{
    bool dimmed = false;
    // What the card draws; its actions still act on the to-do itself.
    std::optional<Todo> displayTodo{};
    std::optional<TodoCardWorkerTag> workerTag{};
};

// What a list page offers the Nimbo screens placed in it. The page implements it.
class TodoListPageHost
{
public:
    virtual ~TodoListPageHost() = default;

    virtual TodoController &todoController() const = 0;
    virtual SettingsController &settingsController() const = 0;
    virtual bool isNimboList() const = 0;
    // The page is the right pane of the home page's split layout.
    virtual bool isEmbedded() const = 0;
    virtual const TodoListNimboOperations &nimboOperations() const = 0;
    // The page's card for a to-do, with every action of the page wired (the Nimbo ones through
    // the hooks below).
    virtual TodoCard *buildActiveTodoCard(const Todo &todo, const TodoListCardOptions &options, QWidget *parent) = 0;
    // Brings a card the page built up to date.
    virtual void updateActiveTodoCard(TodoCard *card, const Todo &todo, const TodoListCardOptions &options) = 0;
    // The card shown for a to-do id while it exists (what a scroll to it looks for), else null.
    virtual TodoCard *itemFor(const QString &todoId) const = 0;
    // The widget that dialogs and sheets are opened from; null once the page is gone.
    virtual QWidget *context() = 0;
    // Brings the page up to date now (the board changed what it shows, such as a collapsed group).
    virtual void refresh() = 0;
};

// One row of the Nimbo board: a to-do card the page builds, or a row the board builds itself (a
// group header). Keys must be unique within the board; a card's key is its to-do id.
struct TodoListBoardRow
{
    KeyedItem item{};
    // Set for a card row.
    TodoSnapshot::Item todo{};
    TodoListCardOptions card{};
};

// The Nimbo members of the list page: the Nimbo list's board, the app-bar Worker button and the
// card actions that go through the hand-off flow. The Nimbo screens implement it; without it the
// Nimbo list shows the flat view, has no Worker button, and those card actions are not offered.
class TodoListNimboHooks
{
public:
    virtual ~TodoListNimboHooks() = default;

    // The board's rows from the page's unfinished and completed to-dos (after the title search).
    virtual QList<TodoListBoardRow> boardRows(const TodoSnapshot &active, const TodoSnapshot &completed) = 0;
    // The widget of a row the board builds itself, and its update.
    virtual QWidget *createBoardRow(const KeyedItem &item, QWidget *parent) = 0;
    virtual void updateBoardRow(QWidget *widget, const KeyedItem &item) = 0;
    // The app-bar button of the Nimbo list, placed before the more button; null for none.
    virtual QWidget *createWorkerButton(QWidget *parent) = 0;

    // The card's Nimbo actions.
    virtual void queueExecution(const Todo &todo) = 0;
    // Resume (continue the session) or requeue a paused task.
    virtual void resumeAfterInterrupt(const Todo &todo, bool continueSession) = 0;
    virtual void promptSteer(const Todo &todo) = 0;
    virtual void requestInterrupt(const Todo &todo) = 0;
    virtual void stopQueue(const Todo &todo) = 0;
    virtual void showReport(const Todo &todo) = 0;
    // The card's Worker tag: sends the to-do to another Worker.
    virtual void openWorkerReassign(const Todo &todo) = 0;
};

// Builds the hooks for one page (called once, when the page is made).
using TodoListNimboHooksFactory = std::function<std::unique_ptr<TodoListNimboHooks>(TodoListPageHost &page)>;

} // namespace vellora
