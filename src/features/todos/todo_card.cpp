/*
 * Runs one to-do card as a single widget whose buttons and badges are Part values instead of child
 * widgets. The layout supplies a rectangle for each part, and mouse, keyboard, tool tips and
 * string keys all resolve to a Part that activate() turns into a handler call. New data enters
 * through setContent(), which compares it with the old and stops early if nothing shown has
 * changed. Beside that run three timed processes: the completion animation, the appearance
 * animation agreed with the appear gate, and the expiry of the new badge. Handlers can replace the
 * content or destroy the card, so code that goes on after one checks a QPointer or does its own
 * work first.
 */
#include "features/todos/todo_card.h"

#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/todos/todo_card_accessible.h"
#include "features/todos/todo_card_layout.h"
#include "features/todos/todo_completion.h"
#include "features/todos/todo_move_sheet.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>

namespace vellora {

using namespace todo_card;

TodoCard::TodoCard(Environment environment, TodoCardContent content, TodoCardActions actions, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_gate(environment.appearGate)
    , m_content(std::move(content))
    , m_actions(std::move(actions))
{
    Q_ASSERT(m_content.todo);
    installTodoCardAccessibility();
    setObjectName(QStringLiteral("todo-card-") + todo().id);
    // The Tab key reaches the card, but a click does not give it keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Hover parts are found in mouseMoveEvent(), which Qt calls without a pressed button only when
    // tracking is on.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bindAppearGate();
    scheduleNewBadgeExpiry();
}

TodoCard::~TodoCard()
{
    unbindAppearGate();
}

void TodoCard::setContent(TodoCardContent content)
{
    Q_ASSERT(content.todo);
    // before refers into old's to-do, so old has to live until the end of the method.
    const TodoCardContent old = std::exchange(m_content, std::move(content));
    const Todo &before = *old.todo;
    const Todo &now = todo();

    // m_content is already swapped here, but unbinding still reaches the right gate entry because
    // it goes by m_boundId, which keeps the old id until bindAppearGate() runs.
    if (before.id != now.id) {
        // Another to-do in this card: its own gate binding and a fresh button.
        unbindAppearGate();
        setObjectName(QStringLiteral("todo-card-") + now.id);
        if (m_completionAnimation)
            m_completionAnimation->stop();
        m_completionRunning = false;
        m_completionProgress = 0;
        bindAppearGate();
    } else if (before.status == TodoStatus::completed && now.status != TodoStatus::completed && !m_completionRunning) {
        // Reopened: the ring empties again instead of showing a check on an open to-do.
        m_completionProgress = 0;
    }

    // Read before the call below, which can flip m_newBadgeShown; the comparison further down then
    // sees the change.
    const bool badgeWasShown = m_newBadgeShown;
    if (old.showNewBadge != m_content.showNewBadge || before.updatedAt != now.updatedAt || before.id != now.id)
        scheduleNewBadgeExpiry();

    // The same to-do object settles it cheaply; only different objects are compared by value.
    const bool sameTodo = old.todo == m_content.todo || before == now;
    const auto listOf = [](const TodoCardContent &c, const QString &id) { return categoryById(c.categories, id); };
    // Two lists that share one buffer and size are the same list. old still holds its buffer, so
    // an equal address cannot be a reused one.
    bool sameList = old.categories.constData() == m_content.categories.constData()
                    && old.categories.size() == m_content.categories.size();
    // With different buffers only this to-do's own category matters, and of that its name and
    // background color. Renaming another category leaves the card as it is, while a category that
    // vanishes or turns up counts as a change.
    if (!sameList) {
        const auto a = listOf(old, before.categoryId);
        const auto b = listOf(m_content, now.categoryId);
        sameList = a.has_value() == b.has_value()
                   && (!a || (a->name == b->name && a->backgroundColorId == b->backgroundColorId));
    }
    // A field that alters what the card shows has to be compared here, or a change to it alone
    // would not be repainted.
    const bool unchanged = sameTodo && sameList && badgeWasShown == m_newBadgeShown
                           && old.expandSubtasks == m_content.expandSubtasks && old.dimmed == m_content.dimmed
                           && old.workerTag == m_content.workerTag && old.chinese == m_content.chinese
                           && old.nimboName == m_content.nimboName;
    if (unchanged)
        return;
    // The parent layout is asked to run again only for a new height, so a changed title of equal
    // height costs just a repaint.
    if (todo_card::height(before, old.expandSubtasks) != todo_card::height(now, m_content.expandSubtasks))
        updateGeometry();
    invalidateLayout();
    update();
    notifyAccessibility();
}

// Nothing is recomputed: isInteractive() and activate() look at the handlers at the moment they
// are asked.
void TodoCard::setActions(TodoCardActions actions)
{
    m_actions = std::move(actions);
}

QSize TodoCard::sizeHint() const
{
    // The vertical policy is Fixed, so this height is the one the card gets, while the width may
    // grow beyond 360 or shrink to the minimum of 200.
    return {360, todo_card::height(todo(), m_content.expandSubtasks)};
}

QSize TodoCard::minimumSizeHint() const
{
    return {200, todo_card::height(todo(), m_content.expandSubtasks)};
}

// --- Parts --------------------------------------------------------------------------------------

QList<TodoCard::Part> TodoCard::parts() const
{
    const Layout &l = layout();
    // The order is relied on. The body stays at index 0, since setFocusPart() derives accessible
    // child numbers from the index, and partAt() searches from the end, so later parts win where
    // rectangles overlap. Optional parts are listed only if the layout gave them a rectangle.
    QList<Part> result{{PartKind::body}, {PartKind::complete}};
    if (!l.reminder.isEmpty())
        result.append({PartKind::reminder});
    if (!l.report.isEmpty())
        result.append({PartKind::report});
    if (!l.workerTag.isEmpty())
        result.append({PartKind::workerTag});
    if (!l.newBadge.isEmpty())
        result.append({PartKind::newBadge});
    result.append({PartKind::menu});
    for (int i = 0; i < l.subtaskToggles.size(); ++i)
        result.append({PartKind::subtaskToggle, i});
    return result;
}

QRect TodoCard::partRect(const Part &part) const
{
    const Layout &l = layout();
    switch (part.kind) {
    case PartKind::body:
        return l.card;
    case PartKind::complete:
        return l.complete;
    case PartKind::reminder:
        return l.reminder;
    case PartKind::report:
        return l.report;
    case PartKind::workerTag:
        return l.workerTag;
    case PartKind::newBadge:
        return l.newBadge;
    case PartKind::menu:
        return l.menu;
    case PartKind::subtaskToggle:
        // A remembered Part, such as the hovered one, can outlive a content change that removed
        // subtasks, so its index is checked and yields an empty rectangle when out of range.
        return part.subtask >= 0 && part.subtask < l.subtaskToggles.size() ? l.subtaskToggles[part.subtask] : QRect();
    }
    return {};
}

bool TodoCard::isInteractive(const Part &part) const
{
    switch (part.kind) {
    case PartKind::body:
    case PartKind::complete:
    // These three need no handler to count as interactive, which keeps focusableParts() from ever
    // being empty.
    case PartKind::menu:
        return true;
    case PartKind::report:
        return bool(m_actions.viewReport);
    case PartKind::workerTag:
        return bool(m_actions.openWorkerTag);
    case PartKind::subtaskToggle:
        return bool(m_actions.toggleSubtask);
    // Clicks on these fall through to the body in partAt(), so they open the editor.
    case PartKind::reminder:
    case PartKind::newBadge:
        return false;
    }
    return false;
}

TodoCard::Part TodoCard::partAt(QPoint position) const
{
    // The buttons, last drawn first; anything else on the card is the card itself.
    const QList<Part> all = parts();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // A part without its handler is passed over as well: with no viewReport, a click on the
        // report area resolves to the body and edits the to-do.
        if (it->kind == PartKind::body || !isInteractive(*it))
            continue;
        if (partRect(*it).contains(position))
            return *it;
    }
    return {PartKind::body};
}

QString TodoCard::partKey(const Part &part) const
{
    const QString &id = todo().id;
    switch (part.kind) {
    case PartKind::body:
        // Equals the object name set in the constructor and in setContent(); the two have to
        // change together.
        return QStringLiteral("todo-card-") + id;
    case PartKind::complete:
        return QStringLiteral("todo-complete-") + id;
    case PartKind::reminder:
        return QStringLiteral("todo-reminder-") + id;
    case PartKind::report:
        return QStringLiteral("todo-report-") + id;
    case PartKind::workerTag:
        return QStringLiteral("todo-worker-tag-") + id;
    case PartKind::newBadge:
        return QStringLiteral("todo-new-badge-") + id;
    case PartKind::menu:
        return QStringLiteral("todo-more-") + id;
    case PartKind::subtaskToggle:
        if (part.subtask < 0 || part.subtask >= todo().subtasks.size())
            return {};
        // Built from the subtask's id rather than its index, so the key survives reordering. To-do
        // "a" with subtask "b" gives list-subtask-toggle-a-b.
        return QStringLiteral("list-subtask-toggle-") + id + u'-' + todo().subtasks[part.subtask].id;
    }
    return {};
}

std::optional<TodoCard::Part> TodoCard::partForKey(const QString &key) const
{
    // Searches just the parts shown now, so the key of a hidden badge finds nothing.
    for (const Part &part : parts()) {
        if (partKey(part) == key)
            return part;
    }
    return std::nullopt;
}

QRect TodoCard::rectForKey(const QString &key) const
{
    if (const std::optional<Part> part = partForKey(key))
        return partRect(*part);
    // What is left are whole subtask rows, which have keys but are not parts. For to-do "a", the
    // key list-subtask-a-b leaves "b" after the prefix, and the row with that subtask id is
    // returned.
    const Layout &l = layout();
    const QString rowPrefix = QStringLiteral("list-subtask-") + todo().id + u'-';
    if (key.startsWith(rowPrefix)) {
        const QString subtaskId = key.mid(rowPrefix.size());
        for (int i = 0; i < l.subtaskRows.size(); ++i) {
            if (todo().subtasks[i].id == subtaskId)
                return l.subtaskRows[i];
        }
    }
    return {};
}

QString TodoCard::partName(const Part &part) const
{
    const bool chinese = m_content.chinese;
    switch (part.kind) {
    case PartKind::body:
        return todo().title;
    case PartKind::complete:
        // partName() and partToolTip() borrow from each other, each kind in one direction only.
        // The reminder goes the other way; letting one kind delegate in both would recurse without
        // end.
        return partToolTip(part);
    case PartKind::reminder:
        return zhEn(chinese, "已设提醒", "Reminder set");
    case PartKind::report:
        return partToolTip(part);
    case PartKind::workerTag:
        return m_content.workerTag ? m_content.workerTag->label : QString();
    case PartKind::newBadge:
        return zhEn(chinese, "新更新", "New update");
    case PartKind::menu:
        return partToolTip(part);
    case PartKind::subtaskToggle:
        // The row's own text: a check box named by its subtask.
        return part.subtask >= 0 && part.subtask < todo().subtasks.size() ? todo().subtasks[part.subtask].title
                                                                          : QString();
    }
    return {};
}

QString TodoCard::partToolTip(const Part &part) const
{
    const bool chinese = m_content.chinese;
    switch (part.kind) {
    case PartKind::body:
    case PartKind::newBadge:
        // An empty text makes event() hide the tool tip.
        return {};
    case PartKind::complete:
        return todo().status == TodoStatus::completed ? zhEn(chinese, "取消完成", "Undo Complete")
                                                      : zhEn(chinese, "标记完成", "Mark Complete");
    case PartKind::reminder:
        return partName(part);
    case PartKind::report: {
        const QString name = nimboNameOf(chinese, m_content.nimboName);
        return chinese ? QStringLiteral("查看") + name + QStringLiteral("报告")
                       : QStringLiteral("View ") + name + QStringLiteral(" report");
    }
    case PartKind::workerTag:
        return m_content.workerTag ? m_content.workerTag->toolTip : QString();
    case PartKind::menu:
        return zhEn(chinese, "更多", "More");
    case PartKind::subtaskToggle:
        if (part.subtask < 0 || part.subtask >= todo().subtasks.size())
            return {};
        return todo().subtasks[part.subtask].completed ? zhEn(chinese, "取消完成", "Undo Complete")
                                                       : zhEn(chinese, "标记完成", "Mark Complete");
    }
    return {};
}

void TodoCard::activate(const Part &part)
{
    // The handlers get the to-do shown now; a handler may hand the card new content meanwhile.
    switch (part.kind) {
    case PartKind::body:
    case PartKind::reminder:
    case PartKind::newBadge:
        if (m_actions.edit)
            m_actions.edit(todo());
        return;
    case PartKind::complete:
        completeTap();
        return;
    case PartKind::report:
        if (m_actions.viewReport)
            m_actions.viewReport(todo());
        return;
    case PartKind::workerTag:
        if (m_actions.openWorkerTag)
            m_actions.openWorkerTag(todo());
        return;
    case PartKind::menu:
        // One menu at a time: openMenu() sets the flag and clears it once the menu has closed.
        if (!m_menuOpen)
            startDetached(openMenu(), QStringLiteral("To-do card menu"));
        return;
    case PartKind::subtaskToggle: {
        if (part.subtask < 0 || part.subtask >= todo().subtasks.size() || !m_actions.toggleSubtask)
            return;
        // The id is copied before dismissNewBadge runs, because that handler may bring new content
        // in which the same index means another subtask. It may also destroy the card, hence the
        // check before the second handler.
        const QString subtaskId = todo().subtasks[part.subtask].id;
        QPointer<TodoCard> self(this);
        if (m_actions.dismissNewBadge)
            m_actions.dismissNewBadge(todo());
        if (self && m_actions.toggleSubtask)
            m_actions.toggleSubtask(todo(), subtaskId);
        return;
    }
    }
}

// --- Completion ---------------------------------------------------------------------------------

void TodoCard::completeTap()
{
    // Under reduce motion the first tap completes at once and the screen shows the to-do completed
    // before the second tap of a double tap arrives, which would reopen it.
    const bool secondTap =
        m_lastCompleteTap.isValid() && m_lastCompleteTap.elapsed() < QApplication::doubleClickInterval();
    // Restarted on ignored taps too, after the elapsed time was read. With a 400 ms interval, taps
    // at 0, 300 and 600 ms count as one: the third comes 300 ms after the second.
    m_lastCompleteTap.start();
    if (secondTap)
        return;
    if (todo().status == TodoStatus::completed) {
        // Reopening needs no ceremony.
        if (m_actions.toggleComplete)
            m_actions.toggleComplete(todo());
        return;
    }
    // Taps during the animation are ignored, and without a handler the ring does not start
    // filling, since nothing would complete the to-do at the end.
    if (m_completionRunning || !m_actions.toggleComplete)
        return;
    m_completionRunning = true;
    QPointer<TodoCard> self(this);
    // The handler is not called yet; finishCompletion() calls it when the animation ends.
    QVariantAnimation *animation = motion::animate(
        this, kTodoCompletionMilliseconds, 0, 1, QEasingCurve::Linear,
        [self](double value) {
            if (!self)
                return;
            self->m_completionProgress = value;
            self->update();
        },
        [self] {
            if (self)
                self->finishCompletion();
        });
    // With reduce motion the end callback can run inside animate(), and its handler may have
    // destroyed the card, so the member is written only after this check.
    if (self)
        m_completionAnimation = animation;
}

void TodoCard::finishCompletion()
{
    // Cleared before the handler is called, because a setContent() from inside it tests this flag
    // to decide whether a reopened to-do empties the ring. The progress stays where the animation
    // left it.
    m_completionRunning = false;
    m_completionAnimation = nullptr;
    // Completed meanwhile (by a sync, on another screen): toggling now would reopen it.
    if (todo().status == TodoStatus::completed || !m_actions.toggleComplete)
        return;
    m_actions.toggleComplete(todo());
}

// --- Appear gate --------------------------------------------------------------------------------

void TodoCard::bindAppearGate()
{
    m_boundId = todo().id;
    m_awaitingAppear = false;
    m_appearRunning = false;
    // Progress 1 is the finished look, which a card keeps when there is no gate or the gate is not
    // waiting for its id. A waiting card is held at 0 until startAppear().
    m_appearProgress = 1;
    if (!m_gate || !m_gate->isAwaitingAppear(m_boundId))
        return;
    m_awaitingAppear = true;
    m_appearProgress = 0;
    QPointer<TodoCard> self(this);
    m_appearListener = m_gate->addListener(m_boundId, [self] {
        if (self)
            self->startAppear();
    });
    // The gate may have released this id before the listener was added, in which case the card
    // starts by itself.
    if (m_gate->shouldPlay(m_boundId))
        startAppear();
}

void TodoCard::startAppear()
{
    // Both the listener and bindAppearGate() can lead here; clearing the flag lets only the first
    // call start the animation.
    if (!m_awaitingAppear)
        return;
    m_awaitingAppear = false;
    if (m_gate && m_appearListener)
        m_gate->removeListener(m_boundId, m_appearListener);
    m_appearListener = 0;
    m_appearRunning = true;
    QPointer<TodoCard> self(this);
    // Copied because m_boundId changes when the card is handed another to-do, and the gate must be
    // told about the id this animation was started for.
    const QString id = m_boundId;
    QVariantAnimation *animation = motion::animate(
        this, kTodoAppearMilliseconds, 0, 1, QEasingCurve::Linear,
        [self](double value) {
            if (!self)
                return;
            self->m_appearProgress = value;
            self->update();
        },
        [self, id] {
            if (!self)
                return;
            self->m_appearRunning = false;
            self->m_appearAnimation = nullptr;
            if (self->m_gate)
                self->m_gate->markCompleted(id);
        });
    if (self)
        m_appearAnimation = animation;
}

void TodoCard::unbindAppearGate()
{
    if (!m_gate)
        return;
    // Zero means no listener is registered.
    if (m_appearListener)
        m_gate->removeListener(m_boundId, m_appearListener);
    m_appearListener = 0;
    // An appearance that started and did not finish counts as played; a card still waiting leaves
    // the id armed, so a card built for it later still plays it.
    if (m_appearRunning && m_gate->isAwaitingAppear(m_boundId))
        m_gate->markCompleted(m_boundId);
    m_appearRunning = false;
    if (m_appearAnimation)
        m_appearAnimation->stop();
}

// --- New badge ----------------------------------------------------------------------------------

void TodoCard::scheduleNewBadgeExpiry()
{
    // The old expiry goes first, so the card holds at most one, also when it returns early below.
    m_newBadgeExpiry.reset();
    const DateTime now = m_environment.clock.now();
    const bool shown = m_content.showNewBadge && todo().isWithinNewBadgeWindow(now);
    // Only the layout is dropped here. Repainting is left to setContent() and onNewBadgeExpiry(),
    // which compare m_newBadgeShown before and after the call.
    if (shown != m_newBadgeShown) {
        m_newBadgeShown = shown;
        invalidateLayout();
    }
    if (!shown)
        return;
    // The window includes its last microsecond: fire just past it, so the badge is gone when it does.
    const qint64 left = kNewBadgeWindowMicroseconds - todo().updatedAt.microsecondsTo(now);
    // Dividing by 1000 rounds down to whole milliseconds and the added one goes past the end: 2500
    // µs left gives 3 ms, and 0 µs left gives 1 ms.
    const std::chrono::milliseconds delay(left / 1000 + 1);
    QPointer<TodoCard> self(this);
    m_newBadgeExpiry = m_environment.timers.callAfter(delay, [self] {
        if (self)
            self->onNewBadgeExpiry();
    });
}

void TodoCard::onNewBadgeExpiry()
{
    const bool before = m_newBadgeShown;
    // The window is checked against the clock again instead of just hiding the badge, so a timer
    // that fires too early, or a to-do still within its window, arms a new expiry.
    scheduleNewBadgeExpiry();
    if (before != m_newBadgeShown) {
        update();
        notifyAccessibility();
    }
}

// --- Menu ---------------------------------------------------------------------------------------

QCoro::Task<void> TodoCard::openMenu()
{
    QPointer<TodoCard> self(this);
    m_menuOpen = true;
    // Runs before the entries and the anchor are read, so the menu is built from whatever content
    // the handler leaves behind. The handler may destroy the card, hence the check that follows.
    if (m_actions.dismissNewBadge)
        m_actions.dismissNewBadge(todo());
    if (!self)
        co_return;
    QList<MenuEntry> entries;
    // The menu gives back only a string, so each entry carries the action's key and actionForKey()
    // turns the chosen one back into an action.
    for (TodoCardAction action : menuActions(todo(), m_content, m_actions))
        entries.append({.key = actionKey(action), .text = actionText(action, m_content.nimboName, m_content.chinese)});
    MenuOptions options;
    options.objectName = QStringLiteral("todo-menu-") + todo().id;
    options.anchorRect = layout().menu;
    options.alignRight = true;
    // The wait is tied to the card, since the code after it touches members.
    QCoro::Task<std::optional<QString>> shown =
        whileAlive(this, showPopupMenu(this, std::move(entries), std::move(options)));
    const std::optional<QString> key = co_await std::move(shown);
    m_menuOpen = false;
    update();
    // No key means the menu was closed without a choice.
    if (!key)
        co_return;
    if (const std::optional<TodoCardAction> action = actionForKey(*key))
        runAction(*action);
}

void TodoCard::runAction(TodoCardAction action)
{
    // An action whose handler is not set does nothing.
    const auto call = [this](const TodoCardActions::Handler &handler) {
        if (handler)
            handler(todo());
    };
    switch (action) {
    case TodoCardAction::edit:
        call(m_actions.edit);
        return;
    case TodoCardAction::moveToCategory:
        // The one action that needs an answer first, so it starts a coroutine that shows a sheet
        // instead of calling its handler directly.
        startDetached(moveToCategory(), QStringLiteral("Move to list"));
        return;
    case TodoCardAction::moveToPersonal:
        call(m_actions.moveToPersonal);
        return;
    case TodoCardAction::moveToNimbo:
        call(m_actions.moveToNimbo);
        return;
    case TodoCardAction::queueExecution:
        call(m_actions.queueExecution);
        return;
    case TodoCardAction::nimboResume:
        call(m_actions.nimboResume);
        return;
    case TodoCardAction::nimboRequeue:
        call(m_actions.nimboRequeue);
        return;
    case TodoCardAction::nimboSteer:
        call(m_actions.nimboSteer);
        return;
    case TodoCardAction::nimboInterrupt:
        call(m_actions.nimboInterrupt);
        return;
    case TodoCardAction::nimboStopQueue:
        call(m_actions.nimboStopQueue);
        return;
    case TodoCardAction::addToTemplates:
        call(m_actions.addToTemplates);
        return;
    case TodoCardAction::deleteTodo:
        call(m_actions.deleteTodo);
        return;
    }
}

QCoro::Task<void> TodoCard::moveToCategory()
{
    QCoro::Task<std::optional<QString>> sheet =
        whileAlive(this, showTodoMoveCategorySheet(this, moveTargets(m_content.categories), todo(), m_content.chinese));
    // Gone with its to-do (deleted elsewhere meanwhile): nothing to move.
    const std::optional<QString> chosen = co_await std::move(sheet);
    // The handler is looked up after the sheet closes, because setActions() may have replaced it
    // while the sheet was open.
    if (!chosen || !m_actions.moveToCategory)
        co_return;
    m_actions.moveToCategory(todo(), *chosen);
}

// --- Input --------------------------------------------------------------------------------------

void TodoCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only remembered here; the tap counts if the release lands on the same part.
    m_pressPart = partAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
    update();
    event->accept();
}

void TodoCard::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The distance is horizontal plus vertical: with a threshold of 10, a move of 6 right and 4
    // down cancels the press. Coming back to the start does not restore it.
    if (m_pressPart && (position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag, not a tap.
        m_pressPart.reset();
        update();
    }
    setHoverPart(partAt(position));
    QWidget::mouseMoveEvent(event);
}

void TodoCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPart) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press is cleared, the repaint requested and the event accepted before activate(),
    // because a handler may destroy the card; nothing may touch members after it.
    const Part pressed = *std::exchange(m_pressPart, std::nullopt);
    update();
    event->accept();
    if (partAt(event->position().toPoint()) == pressed)
        activate(pressed);
}

// Qt sends this in place of the second press, so m_pressPart stays empty and the release that
// follows activates nothing.
void TodoCard::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click is not a second tap: one completion, one editor.
    event->accept();
}

void TodoCard::leaveEvent(QEvent *event)
{
    setHoverPart(std::nullopt);
    QWidget::leaveEvent(event);
}

void TodoCard::setHoverPart(std::optional<Part> part)
{
    // Hovering the body is stored as no hover, so moving across plain areas of the card causes no
    // repaint.
    if (part && part->kind == PartKind::body)
        part.reset();
    if (part == m_hoverPart)
        return;
    const QRect before = m_hoverPart ? partRect(*m_hoverPart) : QRect();
    m_hoverPart = part;
    // Repaints just the old and the new part, with a margin of 2 pixels around them. An empty
    // rectangle on either side adds nothing to the union.
    update(before.united(part ? partRect(*part) : QRect()).adjusted(-2, -2, 2, 2));
}

QList<TodoCard::Part> TodoCard::focusableParts() const
{
    QList<Part> result;
    for (const Part &part : parts()) {
        if (isInteractive(part))
            result.append(part);
    }
    return result;
}

void TodoCard::setFocusPart(Part part)
{
    if (part == m_focusPart)
        return;
    m_focusPart = part;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        const qsizetype index = parts().indexOf(part);
        // The body is the widget itself, so it has no child number and the others shift down by
        // one: the complete button, at index 1, is child 0. The index comes from parts(), which
        // includes parts that cannot take focus.
        if (part.kind != PartKind::body && index >= 0)
            focus.setChild(static_cast<int>(index) - 1);
        QAccessible::updateAccessibility(&focus);
    }
}

void TodoCard::keyPressEvent(QKeyEvent *event)
{
    const QList<Part> focusable = focusableParts();
    // If the focused part has gone, for instance a report that is no longer shown, indexOf() gives
    // -1 and the position falls back to 0, the body. Left and Right stop at the ends instead of
    // wrapping.
    const qsizetype at = std::max<qsizetype>(0, focusable.indexOf(m_focusPart));
    switch (event->key()) {
    case Qt::Key_Left:
        setFocusPart(focusable.value(std::max<qsizetype>(0, at - 1)));
        return;
    case Qt::Key_Right:
        setFocusPart(focusable.value(std::min<qsizetype>(focusable.size() - 1, at + 1)));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate(focusable.value(at));
        return;
    case Qt::Key_Menu:
        // Opens the menu whichever part has focus; Shift+F10 does the same, while plain F10 goes
        // on to QWidget.
        activate({PartKind::menu});
        return;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier) {
            activate({PartKind::menu});
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TodoCard::focusInEvent(QFocusEvent *event)
{
    // Keyboard focus starts at the body each time the card gains it. The member is set directly,
    // so setFocusPart() sends no extra accessible event.
    m_focusPart = {PartKind::body};
    update();
    QWidget::focusInEvent(event);
}

void TodoCard::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

bool TodoCard::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        // Unlike partAt(), this also finds parts that cannot be clicked, so a reminder or a worker
        // tag without a handler still explains itself.
        const Part part = [&] {
            for (const Part &candidate : parts()) {
                if (candidate.kind != PartKind::body && partRect(candidate).contains(help->pos()))
                    return candidate;
            }
            return Part{PartKind::body};
        }();
        const QString text = partToolTip(part);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            showPlainToolTip(help->globalPos(), text, this, partRect(part));
        return true;
    }
    case QEvent::PaletteChange:
    case QEvent::ApplicationFontChange:
    case QEvent::FontChange:
        // The cached rectangles are dropped along with the repaint, and break lets QWidget handle
        // the change as well.
        invalidateLayout();
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TodoCard::notifyAccessibility()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    // The accessible children mirror the parts, which may have appeared or gone with the new
    // content, so a reorder is reported beside the name.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

} // namespace vellora
