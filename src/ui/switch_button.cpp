/*
 * Turns a checked state into a thumb position between 0 and 1, from which the thumb and the track
 * colours are painted. A click or key reaches nextCheckState(), which lets the base class change
 * the state and then slides the thumb; a change from code reaches checkStateSet() and makes it
 * jump. m_flipping tells the two apart, and both use moveThumb(), which writes m_position and asks
 * for a repaint. With a text, paintEvent() elides to textRoom() and placeCompanion() puts the
 * extra widget where that elided text ends, so the two must keep using the same width.
 */
#include "ui/switch_button.h"

#include "ui/motion.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace vellora {

namespace {

constexpr int s_trackWidth = 44;
constexpr int s_trackHeight = 26;
constexpr int s_textGap = 12;
constexpr int s_companionGap = 4;

} // namespace

Switch::Switch(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // A button's text is its accessible name.
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(text.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    if (text().isEmpty())
        return {s_trackWidth + 4, s_trackHeight + 8};
    const QFontMetrics metrics(font());
    const QSize companion = m_companion ? m_companion->sizeHint() : QSize();
    return {metrics.horizontalAdvance(text()) + (m_companion ? s_companionGap + companion.width() : 0) + s_textGap
                + s_trackWidth + 4,
            std::max({s_trackHeight + 8, metrics.height() + 12, companion.height()})};
}

void Switch::setTextCompanion(QWidget *companion)
{
    m_companion = companion;
    if (companion) {
        // setParent() hides a widget, so show() has to follow it.
        companion->setParent(this);
        companion->show();
    }
    updateGeometry();
    placeCompanion();
}

int Switch::textRoom() const
{
    // The room ends 56 px before the right edge, which is 10 px before the track, itself set in by
    // 2. In a 200 px row the text gets 144; with a 20 px companion, 144 - 4 - 20 = 120.
    const int room = width() - s_trackWidth - s_textGap;
    return m_companion ? std::max(0, room - s_companionGap - m_companion->sizeHint().width()) : room;
}

QString Switch::shownText(int room) const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void Switch::placeCompanion()
{
    if (!m_companion)
        return;
    const QSize size = m_companion->sizeHint();
    const int textWidth = fontMetrics().horizontalAdvance(shownText(textRoom()));
    const QRect place(QPoint(textWidth + s_companionGap, (height() - size.height()) / 2), size);
    // paintEvent() calls this as well, so a companion already in place is left alone rather than
    // moved on each paint.
    if (m_companion->geometry() != place)
        m_companion->setGeometry(place);
}

void Switch::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeCompanion();
}

QSize Switch::minimumSizeHint() const
{
    return {s_trackWidth + 4, s_trackHeight + 8};
}

void Switch::checkStateSet()
{
    // Code set the state: the thumb jumps. Not during a flip (click() still calls this).
    QAbstractButton::checkStateSet();
    // A toggled handler may set the state back inside the flip; without this check the thumb would
    // jump before nextCheckState() slides it.
    if (!m_flipping)
        moveThumb(false);
}

void Switch::nextCheckState()
{
    // A flip by mouse or key does not call checkStateSet (the button blocks it while it clicks),
    // so the thumb follows here, sliding to wherever the toggled handlers left the state.
    // The toggled handlers may delete the switch (a sheet that closes).
    const QPointer<Switch> self(this);
    m_flipping = true;
    QAbstractButton::nextCheckState();
    if (!self)
        return;
    m_flipping = false;
    moveThumb(true);
}

void Switch::moveThumb(bool animated)
{
    const double target = isChecked() ? 1.0 : 0.0;
    // Two running animations would both write m_position. The new one starts at the position
    // reached, so a switch turned back at 0.4 slides from 0.4.
    if (m_animation)
        m_animation->stop();
    if (!animated) {
        m_position = target;
        update();
        return;
    }
    m_animation =
        motion::animate(this, 150, m_position, target, QEasingCurve(QEasingCurve::OutCubic), [this](double v) {
            m_position = v;
            update();
        });
}

QRectF Switch::trackRect() const
{
    return QRectF(width() - s_trackWidth - 2, (height() - s_trackHeight) / 2.0, s_trackWidth, s_trackHeight);
}

void Switch::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeCompanion();
}

void Switch::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double alpha = isEnabled() ? 1.0 : 0.38;

    if (!text().isEmpty()) {
        QColor ink = QColor::fromRgba(palette.ink);
        ink.setAlphaF(alpha);
        painter.setPen(ink);
        const QRect textRect(0, 0, textRoom(), height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText(textRect.width()));
    }
    // The text may have changed since the last resize (a new language).
    placeCompanion();

    const QRectF track = trackRect();
    const auto blend = [&](QRgb off, QRgb on) {
        QColor c = QColor::fromRgba(colors::lerp(off, on, m_position));
        c.setAlphaF(c.alphaF() * alpha);
        return c;
    };
    painter.setPen(QPen(blend(palette.outline, palette.accent), 2));
    painter.setBrush(blend(palette.cardSurface, colors::withAlpha(palette.highlightSoft, 1.0)));
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), (s_trackHeight - 2) / 2.0, (s_trackHeight - 2) / 2.0);

    // The thumb grows a little as it turns on.
    const double diameter = 14 + 4 * m_position;
    // Six px stay free at each end around the largest thumb (18 px), which leaves 44 - 12 - 18 =
    // 14 px of travel. The centre runs from 15 to 29 px into the track while the diameter grows
    // from 14 to 18.
    const double travel = track.width() - 2 * 6 - 18;
    const QPointF centre(track.left() + 6 + 9 + travel * m_position, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(palette.outline, palette.accent));
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

} // namespace vellora
