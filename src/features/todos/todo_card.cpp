#include "features/todos/todo_card.h"

#include "core/async.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/todos/todo_card_accessible.h"
#include "features/todos/todo_completion.h"
#include "features/todos/todo_move_sheet.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

using namespace todo_card;

constexpr MaterialIcon s_alarmIcon{"alarm", 0xe855};
constexpr MaterialIcon s_checkCircleIcon{"check_circle", 0xe86c};
constexpr MaterialIcon s_circleIcon{"radio_button_unchecked", 0xe836};
constexpr MaterialIcon s_pauseCircleIcon{"pause_circle_outline", 0xe1a2};

constexpr int s_leftPadding = 8;
constexpr int s_completeBox = 32;
constexpr int s_completePainter = 24;
constexpr int s_textLeft = s_leftPadding + s_completeBox + 8;
constexpr int s_menuBox = 40;
constexpr int s_rightPadding = 4;
constexpr int s_reminderSize = 14;
constexpr int s_reminderGap = 6;
constexpr int s_badgeSize = 12;
constexpr int s_badgePadding = 4;
constexpr int s_badgeGap = 3;
constexpr int s_subtaskIndent = 40;
constexpr int s_subtaskRightIndent = 10;
constexpr int s_subtaskToggle = 28;
constexpr int s_tagHeight = 22;
constexpr int s_tagGap = 2;
constexpr double s_dimmedOpacity = 0.72;
constexpr double s_dimmedInkAlpha = 0.45;

const QString s_separator = QStringLiteral(" · ");

// The card's fonts for the application font and text scale in force; built again when either changes.
struct CardFonts
{
    QFont title;
    QFont meta;
    QFont subtask;
    QFont tag;

    static const CardFonts &current()
    {
        static CardFonts fonts;
        static QFont base;
        static double scale = -1;
        const QFont application = QApplication::font();
        if (scale != currentTextScale() || !(base == application)) {
            base = application;
            scale = currentTextScale();
            fonts.title = fontOfSize(application, 15);
            fonts.title.setWeight(QFont::DemiBold);
            fonts.meta = fontOfSize(application, 11);
            fonts.subtask = fontOfSize(application, 13);
            fonts.tag = fontOfSize(application, 11);
        }
        return fonts;
    }
};

QColor withAlpha(QRgb color, double alpha)
{
    QColor result = QColor::fromRgba(color);
    result.setAlphaF(result.alphaF() * alpha);
    return result;
}

void drawGlyph(QPainter &painter, const QRect &box, MaterialIcon icon, int size, const QColor &color)
{
    painter.setFont(materialIconFont(size));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, icon.glyph());
}

void drawWash(QPainter &painter, const QRectF &box, const QColor &ink, double alpha)
{
    if (alpha <= 0)
        return;
    QColor wash = ink;
    wash.setAlphaF(alpha);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawEllipse(box);
}

} // namespace

// Where everything sits at the card's current width, with the texts already cut to fit.
struct TodoCard::Layout
{
    int width = -1;
    int header = kHeaderHeight;
    QRect card;
    QRect complete;
    QRect menu;
    QRect workerTag;
    // The Worker's name, cut to the room the tag leaves it.
    QString workerTagText;
    QRect title;
    QString titleText;
    QRect reminder;
    QRect meta;
    // With a Nimbo badge the meta line is the lead (list name and separator), the badge and the tail.
    QString metaLead;
    int metaLeadWidth = 0;
    QRect report;
    QRect reportIcon;
    QString metaTail;
    QRect metaTailRect;
    QList<QRect> subtaskRows;
    QList<QRect> subtaskToggles;
    QList<QRect> subtaskTitles;
    QStringList subtaskTexts;
    QRect newBadge;
};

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
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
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
    const TodoCardContent old = std::exchange(m_content, std::move(content));
    const Todo &before = *old.todo;
    const Todo &now = todo();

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

    const bool badgeWasShown = m_newBadgeShown;
    if (old.showNewBadge != m_content.showNewBadge || before.updatedAt != now.updatedAt || before.id != now.id)
        scheduleNewBadgeExpiry();

    const bool sameTodo = old.todo == m_content.todo || before == now;
    const auto listOf = [](const TodoCardContent &c, const QString &id) { return categoryById(c.categories, id); };
    bool sameList = old.categories.constData() == m_content.categories.constData()
                    && old.categories.size() == m_content.categories.size();
    if (!sameList) {
        const auto a = listOf(old, before.categoryId);
        const auto b = listOf(m_content, now.categoryId);
        sameList = a.has_value() == b.has_value()
                   && (!a || (a->name == b->name && a->backgroundColorId == b->backgroundColorId));
    }
    const bool unchanged = sameTodo && sameList && badgeWasShown == m_newBadgeShown
                           && old.expandSubtasks == m_content.expandSubtasks && old.dimmed == m_content.dimmed
                           && old.workerTag == m_content.workerTag && old.chinese == m_content.chinese
                           && old.nimboName == m_content.nimboName;
    if (unchanged)
        return;
    if (todo_card::height(before, old.expandSubtasks) != todo_card::height(now, m_content.expandSubtasks))
        updateGeometry();
    invalidateLayout();
    update();
    notifyAccessibility();
}

void TodoCard::setActions(TodoCardActions actions)
{
    m_actions = std::move(actions);
}

QSize TodoCard::sizeHint() const
{
    return {360, todo_card::height(todo(), m_content.expandSubtasks)};
}

QSize TodoCard::minimumSizeHint() const
{
    return {200, todo_card::height(todo(), m_content.expandSubtasks)};
}

QString TodoCard::metaText() const
{
    return metaLine(todo(), m_content).text();
}

// --- Layout -------------------------------------------------------------------------------------

void TodoCard::invalidateLayout()
{
    if (m_layout)
        m_layout->width = -1;
}

const TodoCard::Layout &TodoCard::layout() const
{
    if (!m_layout)
        m_layout = std::make_unique<Layout>();
    Layout &l = *m_layout;
    if (l.width == width())
        return l;
    l = Layout{};
    l.width = width();
    const Todo &t = todo();
    const CardFonts &fonts = CardFonts::current();
    const int w = width();
    const bool rows = showsSubtaskRows(t, m_content.expandSubtasks);
    l.header = rows ? kCompactHeaderHeight : kHeaderHeight;
    l.card = QRect(0, 0, w, todo_card::height(t, m_content.expandSubtasks) - kBottomMargin);
    l.complete = QRect(s_leftPadding, (l.header - s_completeBox) / 2, s_completeBox, s_completeBox);
    l.menu = QRect(w - s_rightPadding - s_menuBox, (l.header - s_menuBox) / 2, s_menuBox, s_menuBox);
    int trailing = l.menu.left();
    if (m_content.workerTag) {
        const TodoCardWorkerTag &tag = *m_content.workerTag;
        const QFontMetrics metrics(fonts.tag);
        const int extras =
            8 + 8 + (tag.dot != TodoCardWorkerTag::Dot::none ? 6 + 4 : 0) + (tag.interruptPending ? 2 + 12 : 0);
        // One pixel of slack: the advance is rounded and the text must not be cut for it.
        const int tagWidth =
            std::min(extras + metrics.horizontalAdvance(tag.label) + 1, std::max(0, (w - s_textLeft) / 2));
        l.workerTagText = metrics.elidedText(tag.label, Qt::ElideRight, std::max(0, tagWidth - extras));
        l.workerTag = QRect(trailing - s_tagGap - tagWidth, (l.header - s_tagHeight) / 2, tagWidth, s_tagHeight);
        trailing = l.workerTag.left();
    }
    const int textRight = trailing - 4;
    const int textWidth = std::max(0, textRight - s_textLeft);

    const QFontMetrics titleMetrics(fonts.title);
    const QFontMetrics metaMetrics(fonts.meta);
    const int titleHeight = titleMetrics.height();
    const int metaHeight = metaMetrics.height();
    const int block = titleHeight + 3 + metaHeight;
    const int top = std::max(0, (l.header - block) / 2);

    const bool reminder = t.reminderAt.has_value();
    const int titleRoom = std::max(0, textWidth - (reminder ? s_reminderGap + s_reminderSize : 0));
    l.titleText = titleMetrics.elidedText(t.title, Qt::ElideRight, titleRoom);
    const int titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(l.titleText));
    l.title = QRect(s_textLeft, top, titleRoom, titleHeight);
    if (reminder) {
        l.reminder = QRect(s_textLeft + titleWidth + s_reminderGap, top + (titleHeight - s_reminderSize) / 2,
                           s_reminderSize, s_reminderSize);
    }

    l.meta = QRect(s_textLeft, top + titleHeight + 3, textWidth, metaHeight);
    const MetaLine meta = metaLine(t, m_content);
    if (t.isNimboTask) {
        const QString lead = meta.listName + s_separator;
        const int leadWidth = metaMetrics.horizontalAdvance(lead);
        if (leadWidth + s_badgeSize + s_badgeGap < textWidth) {
            l.metaLead = lead;
            l.metaLeadWidth = leadWidth;
            const int badgeX = s_textLeft + leadWidth;
            l.reportIcon = QRect(badgeX, l.meta.top() + (metaHeight - s_badgeSize) / 2, s_badgeSize, s_badgeSize);
            l.report = l.reportIcon.adjusted(-s_badgePadding, -s_badgePadding, s_badgePadding, s_badgePadding);
            MetaLine tail = meta;
            tail.listName.clear();
            const int tailX = badgeX + s_badgeSize + s_badgeGap;
            l.metaTailRect = QRect(tailX, l.meta.top(), std::max(0, textRight - tailX), metaHeight);
            l.metaTail = metaMetrics.elidedText(tail.text(), Qt::ElideRight, l.metaTailRect.width());
        } else {
            l.metaTail = metaMetrics.elidedText(meta.text(), Qt::ElideRight, textWidth);
            l.metaTailRect = l.meta;
        }
    } else {
        l.metaTail = metaMetrics.elidedText(meta.text(), Qt::ElideRight, textWidth);
        l.metaTailRect = l.meta;
    }

    if (rows) {
        const QFontMetrics subtaskMetrics(fonts.subtask);
        for (int i = 0; i < t.subtasks.size(); ++i) {
            const QRect row(0, l.header + i * kSubtaskRowHeight, w, kSubtaskRowHeight);
            const QRect toggle(s_subtaskIndent, row.top(), s_subtaskToggle, s_subtaskToggle);
            const QRect title(toggle.right() + 1 + 4, row.top(),
                              std::max(0, w - s_subtaskRightIndent - toggle.right() - 5), kSubtaskRowHeight);
            l.subtaskRows.append(row);
            l.subtaskToggles.append(toggle);
            l.subtaskTitles.append(title);
            l.subtaskTexts.append(subtaskMetrics.elidedText(t.subtasks[i].title, Qt::ElideRight, title.width()));
        }
    }

    if (m_newBadgeShown) {
        const QSizeF badge = todoNewBadgeSize();
        l.newBadge =
            QRect(QPoint(w - static_cast<int>(std::ceil(badge.width())), 0),
                  QSize(static_cast<int>(std::ceil(badge.width())), static_cast<int>(std::ceil(badge.height()))));
    }
    return l;
}

void TodoCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    invalidateLayout();
}

// --- Parts --------------------------------------------------------------------------------------

QList<TodoCard::Part> TodoCard::parts() const
{
    const Layout &l = layout();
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
        return part.subtask >= 0 && part.subtask < l.subtaskToggles.size() ? l.subtaskToggles[part.subtask] : QRect();
    }
    return {};
}

bool TodoCard::isInteractive(const Part &part) const
{
    switch (part.kind) {
    case PartKind::body:
    case PartKind::complete:
    case PartKind::menu:
        return true;
    case PartKind::report:
        return bool(m_actions.viewReport);
    case PartKind::workerTag:
        return bool(m_actions.openWorkerTag);
    case PartKind::subtaskToggle:
        return bool(m_actions.toggleSubtask);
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
        return QStringLiteral("list-subtask-toggle-") + id + u'-' + todo().subtasks[part.subtask].id;
    }
    return {};
}

std::optional<TodoCard::Part> TodoCard::partForKey(const QString &key) const
{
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
        if (!m_menuOpen)
            startDetached(openMenu(), QStringLiteral("To-do card menu"));
        return;
    case PartKind::subtaskToggle: {
        if (part.subtask < 0 || part.subtask >= todo().subtasks.size() || !m_actions.toggleSubtask)
            return;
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
    m_lastCompleteTap.start();
    if (secondTap)
        return;
    if (todo().status == TodoStatus::completed) {
        // Reopening needs no ceremony.
        if (m_actions.toggleComplete)
            m_actions.toggleComplete(todo());
        return;
    }
    if (m_completionRunning || !m_actions.toggleComplete)
        return;
    m_completionRunning = true;
    QPointer<TodoCard> self(this);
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
    if (self)
        m_completionAnimation = animation;
}

void TodoCard::finishCompletion()
{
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
    if (m_gate->shouldPlay(m_boundId))
        startAppear();
}

void TodoCard::startAppear()
{
    if (!m_awaitingAppear)
        return;
    m_awaitingAppear = false;
    if (m_gate && m_appearListener)
        m_gate->removeListener(m_boundId, m_appearListener);
    m_appearListener = 0;
    m_appearRunning = true;
    QPointer<TodoCard> self(this);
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
    m_newBadgeExpiry.reset();
    const DateTime now = m_environment.clock.now();
    const bool shown = m_content.showNewBadge && todo().isWithinNewBadgeWindow(now);
    if (shown != m_newBadgeShown) {
        m_newBadgeShown = shown;
        invalidateLayout();
    }
    if (!shown)
        return;
    // The window includes its last microsecond: fire just past it, so the badge is gone when it does.
    const qint64 left = kNewBadgeWindowMicroseconds - todo().updatedAt.microsecondsTo(now);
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
    if (m_actions.dismissNewBadge)
        m_actions.dismissNewBadge(todo());
    if (!self)
        co_return;
    QList<MenuEntry> entries;
    for (TodoCardAction action : menuActions(todo(), m_content, m_actions))
        entries.append({.key = actionKey(action), .text = actionText(action, m_content.nimboName, m_content.chinese)});
    MenuOptions options;
    options.objectName = QStringLiteral("todo-menu-") + todo().id;
    options.anchorRect = layout().menu;
    options.alignRight = true;
    QCoro::Task<std::optional<QString>> shown =
        whileAlive(this, showPopupMenu(this, std::move(entries), std::move(options)));
    const std::optional<QString> key = co_await std::move(shown);
    m_menuOpen = false;
    update();
    if (!key)
        co_return;
    if (const std::optional<TodoCardAction> action = actionForKey(*key))
        runAction(*action);
}

void TodoCard::runAction(TodoCardAction action)
{
    const auto call = [this](const TodoCardActions::Handler &handler) {
        if (handler)
            handler(todo());
    };
    switch (action) {
    case TodoCardAction::edit:
        call(m_actions.edit);
        return;
    case TodoCardAction::moveToCategory:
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
    m_pressPart = partAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
    update();
    event->accept();
}

void TodoCard::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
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
    const Part pressed = *std::exchange(m_pressPart, std::nullopt);
    update();
    event->accept();
    if (partAt(event->position().toPoint()) == pressed)
        activate(pressed);
}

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
    if (part && part->kind == PartKind::body)
        part.reset();
    if (part == m_hoverPart)
        return;
    const QRect before = m_hoverPart ? partRect(*m_hoverPart) : QRect();
    m_hoverPart = part;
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
        if (part.kind != PartKind::body && index >= 0)
            focus.setChild(static_cast<int>(index) - 1);
        QAccessible::updateAccessibility(&focus);
    }
}

void TodoCard::keyPressEvent(QKeyEvent *event)
{
    const QList<Part> focusable = focusableParts();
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
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

// --- Painting -----------------------------------------------------------------------------------

void TodoCard::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    const Layout &l = layout();
    const Todo &t = todo();
    const CardFonts &fonts = CardFonts::current();
    const bool completed = t.status == TodoStatus::completed;
    const bool dimmed = m_content.dimmed;
    const TodoAppearFrame appear = todoAppearFrameAt(m_appearProgress);
    const TodoCompletionFrame frame = todoCompletionFrameAt(m_completionProgress);
    const double opacity = (m_awaitingAppear ? 0.0 : appear.opacity) * (dimmed ? s_dimmedOpacity : 1.0);
    if (opacity <= 0)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(opacity);
    painter.translate(0, m_awaitingAppear ? 10.0 : appear.slide);

    // The card grows about its centre while completing; its surface stays inside the row, the
    // contents pop.
    const QRectF card = QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF centre = card.center();
    const double scale = frame.cardPop;
    QRectF surface(centre.x() - card.width() * scale / 2, centre.y() - card.height() * scale / 2, card.width() * scale,
                   card.height() * scale);
    surface = surface.intersected(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const std::optional<QColor> tint = cardColor(t, m_content.categories, palette);
    painter.setPen(QPen(withAlpha(palette.outline, palette.isDark() ? 0.5 : 0.6), 1));
    painter.setBrush(tint ? *tint : QColor::fromRgba(palette.cardColor()));
    painter.drawRoundedRect(surface, kCornerRadius, kCornerRadius);

    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QColor ink = QColor::fromRgba(palette.ink);
    const auto washOf = [this](const Part &part) {
        if (m_pressPart && *m_pressPart == part)
            return 0.14;
        if (m_hoverPart && *m_hoverPart == part)
            return 0.08;
        return 0.0;
    };

    // Complete button.
    {
        const QRectF box = l.complete;
        drawWash(painter, box, ink, washOf({PartKind::complete}));
        const QRectF ring(box.center() - QPointF(s_completePainter / 2.0, s_completePainter / 2.0),
                          QSizeF(s_completePainter, s_completePainter));
        const QColor accent = QColor::fromRgba(palette.accent);
        const QColor check = QColor::fromRgba(palette.pageBackground);
        if (completed) {
            paintTodoCompletion(painter, ring, 1, 1, accent, accent, check);
        } else {
            paintTodoCompletionConfetti(painter, box.topLeft(), frame.confetti, todoConfettiColors(palette));
            painter.save();
            painter.translate(ring.center());
            painter.scale(frame.pop, frame.pop);
            painter.translate(-ring.center());
            paintTodoCompletion(painter, ring, frame.fill, frame.check, withAlpha(palette.mutedInk, 0.9), accent,
                                check);
            painter.restore();
        }
    }

    // Title and reminder mark.
    {
        QFont font = fonts.title;
        font.setStrikeOut(completed || dimmed);
        painter.setFont(font);
        painter.setPen(dimmed ? withAlpha(palette.ink, s_dimmedInkAlpha) : ink);
        painter.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.titleText);
        if (!l.reminder.isEmpty())
            drawGlyph(painter, l.reminder, s_alarmIcon, s_reminderSize, QColor::fromRgba(palette.mutedInk));
    }

    // Meta line, with the Nimbo badge after the list name.
    {
        painter.setFont(fonts.meta);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        if (!l.metaLead.isEmpty())
            painter.drawText(QRect(l.meta.left(), l.meta.top(), l.metaLeadWidth + 1, l.meta.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.metaLead);
        if (!l.report.isEmpty()) {
            drawWash(painter, l.report, ink, washOf({PartKind::report}));
            paintNimboTaskBadge(painter, l.reportIcon);
        }
        painter.setFont(fonts.meta);
        painter.setPen(QColor::fromRgba(palette.mutedInk));
        painter.drawText(l.metaTailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.metaTail);
    }

    // Worker tag.
    if (m_content.workerTag && !l.workerTag.isEmpty()) {
        const TodoCardWorkerTag &tag = *m_content.workerTag;
        const QRectF chip = QRectF(l.workerTag).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette.ink, 0.06 + washOf({PartKind::workerTag})));
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        double x = chip.left() + 8;
        if (tag.dot != TodoCardWorkerTag::Dot::none) {
            painter.setBrush(workerTagDotColor(palette, tag.dot));
            painter.drawEllipse(QRectF(x, chip.center().y() - 3, 6, 6));
            x += 6 + 4;
        }
        const double labelRight = chip.right() - 8 - (tag.interruptPending ? 14 : 0);
        painter.setFont(fonts.tag);
        painter.setPen(ink);
        const QRectF label(x, chip.top(), std::max(0.0, labelRight - x + 1), chip.height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.workerTagText);
        if (tag.interruptPending)
            drawGlyph(painter,
                      QRect(static_cast<int>(labelRight) + 2, l.workerTag.top() + (s_tagHeight - 12) / 2, 12, 12),
                      s_pauseCircleIcon, 12, QColor::fromRgba(palette.mutedInk));
    }

    // Menu button.
    drawWash(painter, QRectF(l.menu).adjusted(2, 2, -2, -2), ink, m_menuOpen ? 0.12 : washOf({PartKind::menu}));
    drawGlyph(painter, l.menu, icons::moreVert, 22, QColor::fromRgba(palette.mutedInk));

    // Subtask rows.
    for (int i = 0; i < l.subtaskToggles.size(); ++i) {
        const TodoSubtask &subtask = t.subtasks[i];
        const QRect toggle = l.subtaskToggles[i];
        drawWash(painter, QRectF(toggle).adjusted(2, 2, -2, -2), ink, washOf({PartKind::subtaskToggle, i}));
        drawGlyph(painter, toggle, subtask.completed ? s_checkCircleIcon : s_circleIcon, 18,
                  subtask.completed ? QColor::fromRgba(palette.accent) : QColor::fromRgba(palette.mutedInk));
        QFont font = fonts.subtask;
        font.setStrikeOut(subtask.completed || dimmed);
        painter.setFont(font);
        painter.setPen(dimmed ? withAlpha(palette.ink, s_dimmedInkAlpha) : ink);
        painter.drawText(l.subtaskTitles[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.subtaskTexts[i]);
    }

    // The new badge over the top-right corner, clipped to the card's rounded shape.
    if (!l.newBadge.isEmpty()) {
        painter.save();
        QPainterPath shape;
        shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
        painter.setClipPath(shape);
        paintTodoNewBadge(painter, QPointF(l.card.right() + 1, 0), palette);
        painter.restore();
    }

    // Keyboard focus: a ring round the part, or round the card.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(palette.accent), 2));
        if (m_focusPart.kind == PartKind::body) {
            painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
        } else {
            const QRectF box = QRectF(partRect(m_focusPart)).adjusted(1, 1, -1, -1);
            if (m_focusPart.kind == PartKind::workerTag)
                painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            else
                painter.drawEllipse(box);
        }
    }
}

} // namespace vellora
