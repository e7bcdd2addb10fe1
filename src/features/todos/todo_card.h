#pragma once

#include "application/state/todo_appear_gate.h"
#include "core/date_time.h"
#include "core/timers.h"
#include "features/todos/todo_card_model.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace vellora {

// One to-do as a row of a list: the round complete button, the title with its reminder mark, the
// meta line (list, Nimbo badge and status, subtask count, last change), the subtask rows when they
// show expanded, the "new" corner badge, an optional Worker tag and the menu. One widget that
// draws itself (a list of hundreds stays cheap), with hit areas, tool tips, keyboard access and an
// accessible child per part, so screen readers find and press them.
//
// The card changes no data: every action calls a handler of TodoCardActions. The screen keeps one
// card per to-do id (KeyedList) and hands it new content whenever the to-do or a setting changes;
// setContent repaints only when something the card shows changed. Its height is part of its
// contract with the list (todo_card::height): 72, or 60 + 28 per subtask row.
//
// It owns two animations, both skipped under reduce motion: completing plays 400 ms of fill, check,
// confetti and pop before toggleComplete is called (a second tap meanwhile is ignored, a card
// removed meanwhile calls nothing); a to-do the appear gate holds stays invisible until released,
// then fades in over 360 ms.
class TodoCard final : public QWidget
{
    Q_OBJECT

public:
    // Where time comes from (the new badge's window and expiry) and the window's appear gate
    // (none: cards never wait).
    struct Environment
    {
        const Clock &clock;
        Timers &timers;
        TodoAppearGate *appearGate = nullptr;
    };

    enum class PartKind { body, complete, reminder, report, workerTag, newBadge, menu, subtaskToggle };
    // A part of the card; `subtask` is the subtask's index for subtaskToggle.
    struct Part
    {
        PartKind kind = PartKind::body;
        int subtask = -1;

        friend bool operator==(const Part &, const Part &) = default;
    };

    TodoCard(Environment environment, TodoCardContent content, TodoCardActions actions, QWidget *parent = nullptr);
    ~TodoCard() override;

    // Brings the card up to date in place; repaints only when something it shows changed.
    void setContent(TodoCardContent content);
    const TodoCardContent &content() const { return m_content; }
    const Todo &todo() const { return *m_content.todo; }
    // Takes effect at the next tap or menu; never repaints.
    void setActions(TodoCardActions actions);
    const TodoCardActions &actions() const { return m_actions; }

    // The parts present now, in reading order (body first).
    QList<Part> parts() const;
    // Where a part is, in the card's coordinates (empty for a part not present).
    QRect partRect(const Part &part) const;
    // The part a tap at `position` reaches (the body outside every button).
    Part partAt(QPoint position) const;
    // "todo-complete-" + id, "todo-more-" + id, "list-subtask-toggle-" + id + "-" + subtask id, ...
    QString partKey(const Part &part) const;
    std::optional<Part> partForKey(const QString &key) const;
    // A part's rectangle by key; also the subtask rows ("list-subtask-" + id + "-" + subtask id).
    QRect rectForKey(const QString &key) const;
    QString partName(const Part &part) const;
    QString partToolTip(const Part &part) const;
    bool isInteractive(const Part &part) const;
    // What a tap on the part does.
    void activate(const Part &part);
    // The part the keyboard is on while the card has the focus.
    Part focusedPart() const { return m_focusPart; }

    bool isNewBadgeShown() const { return m_newBadgeShown; }
    bool isAwaitingAppear() const { return m_awaitingAppear; }
    bool isCompletionRunning() const { return m_completionRunning; }
    bool isMenuOpen() const { return m_menuOpen; }
    // The running animations (none when idle), for tests and screenshots to pause and seek.
    QVariantAnimation *completionAnimation() const { return m_completionAnimation; }
    QVariantAnimation *appearAnimation() const { return m_appearAnimation; }
    double appearProgress() const { return m_appearProgress; }
    double completionProgress() const { return m_completionProgress; }
    // The meta line as one text.
    QString metaText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Layout;

    const Layout &layout() const;
    void invalidateLayout();
    void completeTap();
    void finishCompletion();
    void bindAppearGate();
    void unbindAppearGate();
    void startAppear();
    void scheduleNewBadgeExpiry();
    void onNewBadgeExpiry();
    QCoro::Task<void> openMenu();
    QCoro::Task<void> moveToCategory();
    void runAction(TodoCardAction action);
    void setHoverPart(std::optional<Part> part);
    void setFocusPart(Part part);
    QList<Part> focusableParts() const;
    void notifyAccessibility();

    Environment m_environment;
    QPointer<TodoAppearGate> m_gate;
    TodoCardContent m_content;
    TodoCardActions m_actions;
    mutable std::unique_ptr<Layout> m_layout;

    double m_completionProgress = 0;
    bool m_completionRunning = false;
    // When the complete button was last tapped: the second tap of a double tap is not another.
    QElapsedTimer m_lastCompleteTap;
    QPointer<QVariantAnimation> m_completionAnimation;
    double m_appearProgress = 1;
    bool m_awaitingAppear = false;
    bool m_appearRunning = false;
    TodoAppearGate::ListenerId m_appearListener = 0;
    QString m_boundId;
    QPointer<QVariantAnimation> m_appearAnimation;
    bool m_newBadgeShown = false;
    TimerHandle m_newBadgeExpiry;
    bool m_menuOpen = false;

    std::optional<Part> m_hoverPart;
    std::optional<Part> m_pressPart;
    QPoint m_pressPosition;
    Part m_focusPart;
};

} // namespace vellora
