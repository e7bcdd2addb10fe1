/*
 * Paints the editor's split button and starts the queue action it stands for. refresh() works out
 * the primary and the alternative kind from the sheet and hands labels, names and the enabled
 * state to the buttons and shells, which only paint what they were given. A click goes to run()
 * with the kind stored at that moment, while the arrow goes through toggleOptions(), which places
 * the popup shell. The constructor sets no labels, so the sheet has to emit refreshed once before
 * the buttons show text.
 */
#include "features/nimbo/nimbo_queue_split_button.h"

#include "core/async.h"
#include "core/palette.h"
#include "core/text.h"
#include "features/editor/todo_editor_sheet.h"
#include "features/nimbo/nimbo_editor_panel_support.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

using namespace nimbo_panel;

namespace {

constexpr MaterialIcon s_clock{"schedule", 0xe8b5};
constexpr MaterialIcon s_sparkles{"auto_awesome", 0xe65f};
constexpr MaterialIcon s_checkCircle{"check_circle_outline", 0xe92d};
constexpr MaterialIcon s_replay{"replay", 0xe042};
constexpr MaterialIcon s_pauseCircle{"pause_circle_outline", 0xe1a2};
constexpr MaterialIcon s_playCircle{"play_circle_outline", 0xe038};
constexpr MaterialIcon s_stopCircle{"stop_circle", 0xef71};
constexpr MaterialIcon s_speech{"chat_bubble_outline", 0xe0cb};
constexpr MaterialIcon s_dropDown{"arrow_drop_down", 0xe5c5};

// A shell is 44 px high and its layout keeps 2 px free above and below, which is why the buttons
// inside use this height less 4, that is 40 px.
constexpr int s_buttonHeight = 44;
constexpr int s_arrowWidth = 40;
constexpr int s_optionGap = 8;

// With no default branch, a compiler that checks enum switches can point at a kind added later
// without a glyph. The return after the switch only serves a value outside the enumerators.
MaterialIcon glyphOf(NimboQueueActionKind kind)
{
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        return s_clock;
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return s_sparkles;
    case NimboQueueActionKind::accept:
        return s_checkCircle;
    case NimboQueueActionKind::requeue:
    case NimboQueueActionKind::requeuePaused:
        return s_replay;
    case NimboQueueActionKind::stopQueue:
        return s_pauseCircle;
    case NimboQueueActionKind::runNow:
    case NimboQueueActionKind::resume:
        return s_playCircle;
    case NimboQueueActionKind::interrupt:
        return s_stopCircle;
    case NimboQueueActionKind::steer:
        return s_speech;
    }
    return s_sparkles;
}

// The wash under the mouse and the dotted ring of keyboard focus on a button inside a shell.
void paintPressedLook(QPainter &painter, const QAbstractButton &button, const AppPalette &palette)
{
    // Hover alone gives the wash without an outline, and focus gives the wash and the ring
    // together. A disabled button shows neither, even under the mouse.
    if (!button.isEnabled() || !(button.underMouse() || button.hasFocus()))
        return;
    painter.setPen(button.hasFocus() ? QPen(qc(palette.ink), 1.2, Qt::DotLine) : Qt::NoPen);
    painter.setBrush(qc(colors::withAlpha(palette.ink, 0.06)));
    painter.drawRoundedRect(QRectF(button.rect()).adjusted(3, 3, -3, -3), 8, 8);
}

} // namespace

namespace nimbo_panel {

// An icon and a label on one line, cut with "…" to the width it gets; the shell around it paints
// the fill. The full label is its accessible name.
class QueueActionButton final : public QAbstractButton
{
public:
    explicit QueueActionButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the mouse comes and goes.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(s_buttonHeight - 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // setText() repaints only when the label differs, so the extra update() is what brings a new
    // glyph to the screen under an unchanged label.
    void setAction(NimboQueueActionKind kind, const QString &label)
    {
        m_glyph = glyphOf(kind);
        setText(label);
        setAccessibleName(label);
        update();
    }

    QSize sizeHint() const override
    {
        // An 18 px icon, a 6 px gap, the label and 8 px at each side: a label measured at 100 px
        // asks for 140 by 40 px.
        return {18 + 6 + fontMetrics().horizontalAdvance(text()) + 16, s_buttonHeight - 4};
    }
    // Leaves room for the icon and the side padding only, so a narrow layout may squeeze the label
    // instead of widening the editor.
    QSize minimumSizeHint() const override { return {18 + 16, s_buttonHeight - 4}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPressedLook(painter, *this, palette);
        const QColor ink = qc(isEnabled() ? palette.ink : colors::withAlpha(palette.ink, 0.45));
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        // Measured in the demi-bold font the label is drawn with; the widget's own font would put
        // the cut and the centring in the wrong place.
        const QFontMetrics metrics(font);
        // For a button 200 px wide the label may take 160 px. One of 100 px makes the content 124
        // px, so the icon starts at 38 and the text at 62. The floor of 0 covers a button narrower
        // than its icon and padding.
        const int available = width() - 16 - 18 - 6;
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, available));
        const int contentWidth = 18 + 6 + metrics.horizontalAdvance(shown);
        // The content is centred as one block but never starts closer than 8 px to the left edge.
        int x = std::max(8, (width() - contentWidth) / 2);
        glyphIcon(m_glyph, 18, ink).paint(&painter, QRect(x, height() / 2 - 9, 18, 18));
        x += 18 + 6;
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    MaterialIcon m_glyph = s_sparkles;
};

// The arrow area: a drop-down arrow with the tool tip "More execution options".
class QueueMoreButton final : public QAbstractButton
{
public:
    explicit QueueMoreButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("nimbo-queue-more-button"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Repainted as the mouse comes and goes.
        setAttribute(Qt::WA_Hover);
        setFixedWidth(s_arrowWidth);
        setMinimumHeight(s_buttonHeight - 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPressedLook(painter, *this, palette);
        const QColor ink = qc(isEnabled() ? palette.ink : colors::withAlpha(palette.ink, 0.45));
        glyphIcon(s_dropDown, 24, ink).paint(&painter, QRect(width() / 2 - 12, height() / 2 - 12, 24, 24));
    }
};

// The frame with rounded ends, a 2-px border of the stronger warm yellow and the warm fill (at 45 %
// while disabled); with `divider`, a 2-px line of the border's colour before the last 40 px.
class WarmShell : public QFrame
{
public:
    WarmShell(const QString &name, bool divider, QWidget *parent, Qt::WindowFlags flags = {})
        : QFrame(parent, flags)
        , m_divider(divider)
    {
        setObjectName(name);
        // Only the popup shell is a window of its own; without a translucent background the
        // corners outside its rounded ends would be filled in. The shell inside the editor needs
        // nothing of the kind.
        setAttribute(Qt::WA_TranslucentBackground, bool(flags & Qt::Popup));
        setAutoFillBackground(false);
        auto *row = new QHBoxLayout(this);
        // The margins keep the buttons off the 2-px border, and the 2 px of spacing below leave a
        // gap for the divider.
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(divider ? 2 : 0);
        setFixedHeight(s_buttonHeight);
    }
    // The cast holds because the constructor installs a QHBoxLayout and QWidget doesn't replace a
    // layout it already has.
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }
    void setFilled(bool enabled)
    {
        if (m_enabled != enabled) {
            m_enabled = enabled;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette &palette = currentAppPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 2-px pen runs centred on the outline, so the box is inset by 1 px to keep the whole
        // border inside the widget. At a height of 44 the box is 42 high and the radius 21, which
        // makes the ends half circles.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = std::min<qreal>(26, box.height() / 2);
        const Argb fill = m_enabled ? warmFill(palette) : colors::withAlpha(warmFill(palette), 0.45);
        painter.setPen(QPen(qc(palette.warning), 2));
        painter.setBrush(qc(fill));
        painter.drawRoundedRect(box, radius, radius);
        if (m_divider) {
            // Hits the middle of the gap before the arrow: in a shell 300 px wide the arrow covers
            // 258 to 298, the gap 256 to 258, and the line runs at 257. It depends on the row's
            // margins and spacing, so change them together.
            const qreal x = width() - 2 - s_arrowWidth - 1;
            painter.setPen(QPen(qc(palette.warning), 2));
            painter.drawLine(QPointF(x, 2), QPointF(x, height() - 2));
        }
    }

private:
    bool m_divider;
    bool m_enabled = true;
};

} // namespace nimbo_panel

NimboQueueSplitButton::NimboQueueSplitButton(TodoEditorSheet &sheet, QWidget *parent)
    : QWidget(parent)
    , m_sheet(&sheet)
{
    setObjectName(QStringLiteral("nimbo-queue-split-button"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_shell = new WarmShell(QStringLiteral("nimbo-queue-shell"), true, this);
    column->addWidget(m_shell);
    m_primary = new QueueActionButton(m_shell);
    m_primary->setObjectName(QStringLiteral("nimbo-queue-button"));
    m_more = new QueueMoreButton(m_shell);
    m_shell->row()->addWidget(m_primary, 1);
    m_shell->row()->addWidget(m_more);

    // The alternative sits in a popup over the window: a click outside closes it.
    m_option = new WarmShell(QStringLiteral("nimbo-queue-option-shell"), false, this, Qt::Popup);
    m_alternative = new QueueActionButton(m_option);
    m_option->row()->addWidget(m_alternative);
    // The filter lets eventFilter() see the press that closes the popup, which the arrow button
    // can't tell by itself.
    m_option->installEventFilter(this);

    // The kind is read when the click arrives, not when the connection is made, so refresh() can
    // change it without connecting again.
    connect(m_primary, &QAbstractButton::clicked, this, [this] { run(m_primaryKind); });
    connect(m_alternative, &QAbstractButton::clicked, this, [this] {
        // An open popup takes mouse and keyboard input, so it goes away before the action starts.
        m_option->hide();
        run(m_alternativeKind);
    });
    connect(m_more, &QAbstractButton::clicked, this, [this] { toggleOptions(); });
    connect(&sheet, &TodoEditorSheet::refreshed, this, [this] { refresh(); });
}

bool NimboQueueSplitButton::eventFilter(QObject *watched, QEvent *event)
{
    // The press that closes the popup (it gets every press while open) must not open it again
    // on the arrow; a popup closed by Esc or by its button reopens at once.
    if (watched == m_option && event->type() == QEvent::MouseButtonPress
        && !m_option->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
        m_hiddenAt.start();
    // The base class answers false, so the press still reaches the popup and closes it; this
    // filter only notes the time.
    return QWidget::eventFilter(watched, event);
}

void NimboQueueSplitButton::refresh()
{
    // The sheet is held by a QPointer, which turns null once the sheet is destroyed.
    if (!m_sheet)
        return;
    const NimboEditorState state = NimboEditorState::of(*m_sheet);
    m_primaryKind = primaryQueueActionKind(state);
    // The alternative follows from the primary kind alone, so the primary one has to be worked out
    // first.
    m_alternativeKind = alternativeQueueActionKind(m_primaryKind);
    const bool chinese = chineseOf(*m_sheet);
    const QString name = nimboNameFor(*m_sheet);
    m_primary->setAction(m_primaryKind, nimboQueueActionLabel(m_primaryKind, chinese, name));
    m_alternative->setAction(m_alternativeKind, nimboQueueActionLabel(m_alternativeKind, chinese, name));
    // The object name is derived from the kind on offer, so it changes along with the alternative.
    m_alternative->setObjectName(nimboQueueActionKey(m_alternativeKind, false));
    const QString more = zhEn(chinese, u"更多执行方式", u"More execution options");
    setPlainToolTip(m_more, more);
    m_more->setAccessibleName(more);
    // An invalid title or a save in progress turns off the primary action, the arrow and the
    // alternative alike.
    const bool enabled = m_sheet->titleValid() && !m_sheet->isSaving();
    m_primary->setEnabled(enabled);
    m_more->setEnabled(enabled);
    m_alternative->setEnabled(enabled);
    m_shell->setFilled(enabled);
    m_option->setFilled(enabled);
    // As a separate window the popup doesn't disappear with this widget, so it is closed here when
    // its action can't be used or the button is hidden.
    if (!enabled || !isVisible())
        m_option->hide();
}

void NimboQueueSplitButton::toggleOptions()
{
    if (m_option->isVisible()) {
        m_option->hide();
        return;
    }
    // The timer is invalid until the first press outside an open popup. After such a press, a
    // click arriving 100 ms later is taken as the closing one and ignored, while one after 400 ms
    // opens the popup again.
    if (m_hiddenAt.isValid() && m_hiddenAt.elapsed() < 250)
        return;
    // The geometry, not the frame's position: the popup's own area sits 8 above the button.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // The popup takes over the button's current width each time it opens. With the button's top at
    // 500 on the screen, the popup's top is 500 - 8 - 44 = 448 and it ends at 492.
    m_option->setFixedWidth(width());
    m_option->setGeometry(topLeft.x(), topLeft.y() - s_optionGap - s_buttonHeight, width(), s_buttonHeight);
    m_option->show();
    // Focus goes to the alternative so that the keyboard can trigger it without a Tab first.
    m_alternative->setFocus(Qt::PopupFocusReason);
}

// A click after the sheet is gone does nothing. The action isn't awaited here, so the button
// learns of its effects through the sheet's next refreshed signal.
void NimboQueueSplitButton::run(NimboQueueActionKind kind)
{
    if (m_sheet)
        startDetached(runNimboQueueAction(*m_sheet, kind), QStringLiteral("A queue action of the editor"));
}
} // namespace vellora
