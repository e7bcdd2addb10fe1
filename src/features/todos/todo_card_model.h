#pragma once

#include "core/palette.h"
#include "domain/todo/nimbo_execution_status.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"
#include "domain/todo/todo_snapshot.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the to-do card shows and offers, apart from drawing it: its texts, heights, colour and
// menu, as plain functions the card and its tests share.
namespace vellora {

// The entries of the card's menu.
enum class TodoCardAction {
    edit,
    moveToCategory,
    moveToPersonal,
    moveToNimbo,
    queueExecution,
    nimboResume,
    nimboRequeue,
    nimboSteer,
    nimboInterrupt,
    nimboStopQueue,
    addToTemplates,
    deleteTodo,
};

// What the card calls; it changes no data itself. Each handler gets the to-do the card shows at
// that moment. A handler left empty is not offered: its menu entry is left out and its part of
// the card does nothing. The optional Nimbo handlers are given only where they apply to the to-do
// (resume and requeue for a paused task, steer and interrupt for a running one, stop-queue for a
// queued one); the card then picks at most one of interrupt, add to queue and stop queueing.
// Handlers must not delete the card themselves (a KeyedList drops it later).
struct TodoCardActions
{
    using Handler = std::function<void(const Todo &)>;

    // The whole card, and the menu's "Edit".
    Handler edit{};
    // Complete (after the completion animation) or reopen (at once).
    Handler toggleComplete{};
    std::function<void(const Todo &, const QString &subtaskId)> toggleSubtask{};
    Handler moveToPersonal{};
    Handler moveToNimbo{};
    // After the move sheet, with the chosen list id.
    std::function<void(const Todo &, const QString &categoryId)> moveToCategory{};
    Handler queueExecution{};
    Handler nimboResume{};
    Handler nimboRequeue{};
    Handler nimboSteer{};
    Handler nimboInterrupt{};
    Handler nimboStopQueue{};
    Handler addToTemplates{};
    // The screen confirms first.
    Handler deleteTodo{};
    // When the menu opens and before a subtask is toggled.
    Handler dismissNewBadge{};
    // The Nimbo badge of the meta line.
    Handler viewReport{};
    // The Worker tag, when the card shows one.
    Handler openWorkerTag{};
};

// The small chip of the Nimbo board naming the to-do's target Worker, drawn before the menu.
struct TodoCardWorkerTag
{
    enum class Dot { none, online, unavailable, offline };

    QString label{};
    QString toolTip{};
    Dot dot = Dot::none;
    // A 12-point pause mark after the label (an interrupt is pending).
    bool interruptPending = false;

    friend bool operator==(const TodoCardWorkerTag &, const TodoCardWorkerTag &) = default;
};

// The colour of a Worker tag's dot: the accent when online, ink at 30 % when offline. An
// unavailable Worker (deleted or disabled) takes the amber warning colour, the one the editor's
// Worker line gives it, so that it never reads as online (the highlight shares the accent's hue
// in most light palettes); where a custom accent is itself amber, the error red instead.
QColor workerTagDotColor(const AppPalette &palette, TodoCardWorkerTag::Dot dot);

// What the screen hands a card besides its handlers.
struct TodoCardContent
{
    // Shared and immutable (TodoController hands these out); never null.
    TodoSnapshot::Item todo{};
    // The screen's decision (TodoController::isNewBadgeVisible); the card adds the 60-second window.
    bool showNewBadge = false;
    // All lists: the list name and colour, and the targets of "Move to...".
    QList<TodoCategory> categories{};
    // Some Worker is configured.
    bool canHandToNimbo = false;
    // The supervisor's display name; empty for the default name of the language.
    QString nimboName{};
    // "settings.expandTodoSubtasks".
    bool expandSubtasks = false;
    // Drawn faded and struck through (completed to-dos on the Nimbo board).
    bool dimmed = false;
    std::optional<TodoCardWorkerTag> workerTag{};
    bool chinese = true;

    static TodoCardContent of(const Todo &todo);
};

namespace todo_card {

inline constexpr int kHeaderHeight = 68;
inline constexpr int kCompactHeaderHeight = 48;
inline constexpr int kSubtaskRowHeight = 28;
inline constexpr int kSubtaskGap = 8;
inline constexpr int kBottomMargin = 4;
inline constexpr int kCornerRadius = 12;
inline constexpr qint64 kNewBadgeWindowMicroseconds = 60'000'000;

// The card's height, which the list screen's scrolling and drop slots count on: 72 without
// subtask rows, 60 + 28 per subtask when they show.
int height(const Todo &todo, bool expandSubtasks);
bool showsSubtaskRows(const Todo &todo, bool expandSubtasks);

// The meta line's status text of a Nimbo task.
QString nimboExecutionStatusLabel(NimboExecutionStatus status, const QString &nimboName, bool todoCompleted,
                                  bool chinese);

// updatedAt in local time: "3/14 09:05" / "3月14日 09:05".
QString changeTimeText(const DateTime &updatedAt, bool chinese);

// The parts of the meta line, in order; empty parts are left out when joined with " · ".
struct MetaLine
{
    QString listName;
    // Only for a Nimbo task: the status label, with " · Paused" when the task is paused.
    QString nimboStatus;
    QString subtasks;
    QString time;

    // The whole line as one text (the badge is not a character): for screen readers and tests.
    QString text() const;
};
MetaLine metaLine(const Todo &todo, const TodoCardContent &content);

// The lists the move sheet offers: those with a name that is not blank, in order.
QList<TodoCategory> moveTargets(const QList<TodoCategory> &categories);
// Some target differs from the to-do's list.
bool canMoveToCategory(const Todo &todo, const QList<TodoCategory> &categories);

// The menu's entries in the order shown (see TodoCardActions for the rules).
QList<TodoCardAction> menuActions(const Todo &todo, const TodoCardContent &content, const TodoCardActions &actions);
QString actionText(TodoCardAction action, const QString &nimboName, bool chinese);
// The entry's key ("todo-menu-edit", "todo-menu-nimboInterrupt", ...): its objectName.
QString actionKey(TodoCardAction action);
std::optional<TodoCardAction> actionForKey(const QString &key);

// The card's colour: the to-do's own colour, else the importance shade of its list's colour (the
// accent when the list has none), else none (the theme's card colour).
std::optional<QColor> cardColor(const Todo &todo, const QList<TodoCategory> &categories, const AppPalette &palette);

} // namespace todo_card

} // namespace vellora
