/*
 * Draws a 270-degree arc and moves its start angle with an endless animation, one turn in 1.1
 * seconds. Show and hide events go through refreshTurning(), which starts or stops the animation,
 * and each animation step stores the angle and asks for a repaint. The colour is looked up at
 * paint time, so a palette change needs only a repaint.
 */
#include "ui/progress_ring.h"

#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace vellora {

ProgressRing::ProgressRing(QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this))
{
    setFixedSize(36, 36);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1100);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Reduce motion may be switched on while it turns.
        if (motion::reduced()) {
            // The angle keeps its last value, so the ring freezes where it is.
            m_turn->stop();
            return;
        }
        m_angle = value.toDouble();
        update();
    });
}

void ProgressRing::setSizes(int side, double stroke)
{
    setFixedSize(side, side);
    m_stroke = stroke;
    update();
}

void ProgressRing::setColorRole(Argb AppPalette::*role)
{
    m_colorRole = role;
    update();
}

bool ProgressRing::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(currentAppPalette().*m_colorRole), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the arc's path, so half the stroke would spill outside; one more pixel
    // leaves room for antialiasing. A stroke of 4 gives an inset of 3, and a 36-pixel widget a
    // ring 30 across.
    const double inset = m_stroke / 2 + 1;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // drawArc() counts in sixteenths of a degree, counter-clockwise when positive. The minus sign
    // makes the ring turn clockwise: an angle of 90 starts the arc at -1440.
    painter.drawArc(ring, static_cast<int>(-m_angle * 16), 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTurning();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    refreshTurning();
}

void ProgressRing::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void ProgressRing::refreshTurning()
{
    // A ring nobody sees costs nothing: it turns only while visible.
    if (isVisible() && !motion::reduced()) {
        if (!isTurning())
            m_turn->start();
    } else {
        m_turn->stop();
    }
    update();
}

} // namespace vellora
