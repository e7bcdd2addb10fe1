/*
 * Recognises a horizontal drag from mouse events and reports it through callbacks. Events reach
 * press(), move() and release() by two ways, the surface's own handlers and the event filter on a
 * watched widget, and both share one press state. A press stays undecided until move() sees enough
 * sideways movement; release() then ends a drag with a speed or reports a tap.
 */
#include "features/home/home_drawer_surface.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vellora {

namespace {

// Movement before a press becomes a drag.
constexpr double s_slop = 8;

} // namespace

HomeDrawerSurface::HomeDrawerSurface(Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    m_clock.start();
}

void HomeDrawerSurface::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    update();
}

void HomeDrawerSurface::watch(QWidget *other)
{
    other->installEventFilter(this);
}

void HomeDrawerSurface::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    // The opacity becomes an alpha from 0 to 255: 0.5 gives 127.5, rounded to 128.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * m_opacity))));
}

void HomeDrawerSurface::press(QPointF global)
{
    m_pressed = true;
    m_dragging = false;
    // Global positions keep the distances right even if the widget itself moves under the pointer
    // during the drag.
    m_pressAt = m_lastAt = m_sampleAt = global;
    m_sampleMs = m_clock.elapsed();
    m_velocity = 0;
}

void HomeDrawerSurface::move(QPointF global)
{
    if (!m_pressed)
        return;
    if (!m_dragging) {
        const QPointF moved = global - m_pressAt;
        // Sideways movement must reach the slop and be no smaller than the vertical: (10, 4)
        // starts a drag, (10, 12) does not. The press stays open, so a later move can still start
        // one.
        if (std::abs(moved.x()) < s_slop || std::abs(moved.x()) < std::abs(moved.y()))
            return;
        m_dragging = true;
        if (m_callbacks.dragStart)
            m_callbacks.dragStart();
    }
    // m_lastAt is still the press position on the move that starts the drag, so the first dx
    // covers the slop too, and the drawer does not lag behind the pointer.
    const double dx = global.x() - m_lastAt.x();
    m_lastAt = global;
    const qint64 now = m_clock.elapsed();
    if (now - m_sampleMs >= 16) {
        // Pixels per second over at least 16 ms, so that events close together do not give wild
        // speeds: 12 pixels in 16 ms are 750.
        m_velocity = (global.x() - m_sampleAt.x()) * 1000.0 / static_cast<double>(now - m_sampleMs);
        m_sampleAt = global;
        m_sampleMs = now;
    }
    if (m_callbacks.dragUpdate)
        m_callbacks.dragUpdate(dx);
}

void HomeDrawerSurface::release(QPointF global, QPoint local)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // A pause before letting go is no flick.
        const double velocity = m_clock.elapsed() - m_sampleMs > 100 ? 0 : m_velocity;
        if (m_callbacks.dragEnd)
            m_callbacks.dragEnd(velocity);
        return;
    }
    Q_UNUSED(global);
    if (m_callbacks.tap)
        m_callbacks.tap(local);
}

void HomeDrawerSurface::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        press(event->globalPosition());
    event->accept();
}

void HomeDrawerSurface::mouseMoveEvent(QMouseEvent *event)
{
    move(event->globalPosition());
    event->accept();
}

void HomeDrawerSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        release(event->globalPosition(), event->position().toPoint());
    event->accept();
}

bool HomeDrawerSurface::eventFilter(QObject *watched, QEvent *event)
{
    // A mouse event only for the mouse types below: every other event passes through here too.
    const auto mouse = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse()->button() == Qt::LeftButton) {
            press(mouse()->globalPosition());
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_pressed) {
            move(mouse()->globalPosition());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressed && mouse()->button() == Qt::LeftButton) {
            // A tap on the watched widget itself is nothing.
            const bool wasDrag = m_dragging;
            // release() does nothing without m_pressed, so it stays set for a drag. Otherwise this
            // line ends the press by itself and no tap is reported.
            m_pressed = wasDrag;
            if (wasDrag)
                release(mouse()->globalPosition(), {});
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vellora
