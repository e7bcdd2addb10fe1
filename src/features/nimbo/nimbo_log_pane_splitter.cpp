/*
 * Draws a thin draggable line and reports horizontal movement through the callback. It holds no
 * pane width itself: the callback's owner applies and limits each distance, and the strip moves
 * when the panes are laid out again.
 */
#include "features/nimbo/nimbo_log_pane_splitter.h"

#include "core/palette.h"
#include "features/nimbo/nimbo_log_viewer.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vellora {

NimboLogPaneSplitter::NimboLogPaneSplitter(std::function<void(int)> onDrag, const QString &accessibleName)
    : m_onDrag(std::move(onDrag))
{
    setObjectName(QStringLiteral("nimbo-logs-splitter"));
    setFixedWidth(NimboLogViewer::kSplitterWidth);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(accessibleName);
}

void NimboLogPaneSplitter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const AppPalette &palette = currentAppPalette();
    // The line is 3 pixels wide while hovered, dragged or focused, else 1, and centred: in a strip
    // 9 wide it starts at x 3 or 4.
    const bool active = m_hover || m_dragging || hasFocus();
    const int lineWidth = active ? 3 : 1;
    painter.fillRect(QRect((width() - lineWidth) / 2, 0, lineWidth, height()),
                     QColor::fromRgba(active ? palette.accent : palette.outlineSoft));
}

bool NimboLogPaneSplitter::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        m_hover = event->type() == QEvent::HoverEnter;
        update();
    }
    return QWidget::event(event);
}

void NimboLogPaneSplitter::mousePressEvent(QMouseEvent *event)
{
    m_dragging = true;
    // Global x, since the strip itself moves under the cursor during a drag and local x would
    // shift with it. Each move reports the step since the last one: a press at 500, then 508 and
    // 505, gives 8 and -3.
    m_lastX = qRound(event->globalPosition().x());
    update();
}

void NimboLogPaneSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const int x = qRound(event->globalPosition().x());
    m_onDrag(x - m_lastX);
    m_lastX = x;
}

void NimboLogPaneSplitter::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    update();
}

void NimboLogPaneSplitter::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        m_onDrag(event->key() == Qt::Key_Left ? -16 : 16);
        return;
    }
    QWidget::keyPressEvent(event);
}
} // namespace vellora
