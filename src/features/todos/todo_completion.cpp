/*
 * Turns a run's progress into drawing values and paints the small animated parts of a to-do. The
 * frame functions are pure: they map a point from 0 to 1 to fill, check, confetti, scale or
 * opacity values and keep no clock, so the caller advances the progress and passes the results to
 * the paint functions. Each paint function that changes the painter saves and restores it, so
 * callers keep their pen, brush and transform. The easing curves are built once and shared.
 */
#include "features/todos/todo_completion.h"

#include "ui/theme_manager.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

// Part [begin, end] of a run, through a curve: 0 before it, 1 after it.
double interval(double t, double begin, double end, const QEasingCurve &curve)
{
    // The ends are returned directly, so the curve sees only values strictly between 0 and 1. For
    // the check, t = 0.5 in the part 0.3 to 0.7 gives 0.5.
    if (t <= begin)
        return 0;
    if (t >= end)
        return 1;
    return curve.valueForProgress((t - begin) / (end - begin));
}

const QEasingCurve &easeOutCubic()
{
    static const QEasingCurve curve(QEasingCurve::OutCubic);
    return curve;
}

const QEasingCurve &easeInOutCubic()
{
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return curve;
}

// The standard ease-out: a cubic Bézier through (0, 0), (0.58, 1).
const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        // Qt needs a spline easing curve to end at (1, 1), which the third point provides.
        bezier.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve;
}

// Up by `peak - 1` over the first 40 % of the curved run, back down over the remaining 60 %.
double popScale(double curved, double peak)
{
    // Both halves meet at the peak, and the scale is 1 at either end, so nothing jumps when a run
    // starts or stops. With a peak of 1.35, 0.2 gives 1.175 and 0.7 gives 1.175 again.
    if (curved <= 0.4)
        return 1 + (peak - 1) * (curved / 0.4);
    return peak - (peak - 1) * ((curved - 0.4) / 0.6);
}

// A direction and relative distance, multiplied by 22 pixels when painted; positive dy points
// down.
struct Particle
{
    double dx;
    double dy;
};

constexpr std::array<Particle, 10> s_particles{{{0.75, -0.75},
                                                {1.0, -0.15},
                                                {0.55, 0.65},
                                                {-0.8, -0.7},
                                                {-1.0, 0.1},
                                                {-0.5, 0.7},
                                                {0.1, -1.0},
                                                {0.25, 0.9},
                                                {0.95, 0.35},
                                                {-0.95, -0.35}}};

} // namespace

TodoCompletionFrame todoCompletionFrameAt(double t)
{
    // Progress outside the run holds its first or last frame. The parts overlap: over 400 ms the
    // fill takes 0 to 140, the check 120 to 280 and the confetti 180 to 400, while both scales
    // span the whole run.
    t = std::clamp(t, 0.0, 1.0);
    const double curved = easeOut().valueForProgress(t);
    return {
        .fill = interval(t, 0.0, 0.35, easeOutCubic()),
        .check = interval(t, 0.3, 0.7, easeInOutCubic()),
        .confetti = interval(t, 0.45, 1.0, easeOutCubic()),
        .pop = popScale(curved, 1.35),
        .cardPop = popScale(curved, 1.04),
    };
}

TodoAppearFrame todoAppearFrameAt(double t)
{
    // The offset is what remains of the same curve, so the card reaches its place exactly when it
    // is opaque. At t = 0.5 the curve gives 0.875, hence a slide of 1.25 pixels.
    const double curved = easeOutCubic().valueForProgress(std::clamp(t, 0.0, 1.0));
    return {.opacity = curved, .slide = 10 * (1 - curved)};
}

void paintTodoCompletion(QPainter &painter, const QRectF &box, double fill, double check, const QColor &ringColor,
                         const QColor &fillColor, const QColor &checkColor)
{
    const double w = box.width();
    const double h = box.height();
    const QPointF centre = box.center();
    // In a 24 pixel box the radius is 10.5, and the 2 pixel stroke reaches 11.5, just inside the
    // box.
    const double radius = std::min(w, h) / 2 - 1.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ringColor, 2.0));
    painter.drawEllipse(centre, radius, radius);

    // Painted over the ring, but at full size it covers only the stroke's inner half, so the outer
    // half keeps ringColor. A uniform disc needs the same colour for both.
    if (fill > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fillColor);
        painter.drawEllipse(centre, radius * fill, radius * fill);
    }

    if (check > 0) {
        const QPointF a = box.topLeft() + QPointF(0.28 * w, 0.52 * h);
        const QPointF b = box.topLeft() + QPointF(0.45 * w, 0.68 * h);
        const QPointF c = box.topLeft() + QPointF(0.74 * w, 0.36 * h);
        const double first = std::hypot(b.x() - a.x(), b.y() - a.y());
        const double second = std::hypot(c.x() - b.x(), c.y() - b.y());
        // The check is drawn by length, so the pen moves evenly over both strokes. In a 24 pixel
        // box they measure about 5.6 and 10.4; at 0.5 about 8 is drawn, the whole first stroke and
        // 2.4 of the second.
        const double drawn = std::clamp(check, 0.0, 1.0) * (first + second);
        QPainterPath path(a);
        if (drawn <= first) {
            path.lineTo(a + (b - a) * (drawn / first));
        } else {
            path.lineTo(b);
            path.lineTo(b + (c - b) * ((drawn - first) / second));
        }
        QPen pen(checkColor, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

void paintTodoCompletionConfetti(QPainter &painter, QPointF topLeft, double progress,
                                 const std::array<QColor, 5> &colors)
{
    if (progress <= 0)
        return;
    // The progress is eased here once more, on top of any easing by the caller. At 0.5 the
    // particles have covered 0.875 of their way and are down to 0.125 opacity; at 1 they are gone.
    const double t = easeOutCubic().valueForProgress(std::min(progress, 1.0));
    const double opacity = std::clamp(1 - t, 0.0, 1.0);
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < s_particles.size(); ++i) {
        // Diameters cycle through 3.5, 4.7 and 5.9, and colours through the five given, so each
        // colour is used by two particles.
        const double diameter = 3.5 + 1.2 * static_cast<double>(i % 3);
        QColor color = colors[i % 5];
        color.setAlphaF(color.alphaF() * opacity);
        painter.setBrush(color);
        // This is the particle's top-left corner, not its centre: starting at 14 puts the small
        // circles near the middle, 16, of the 32 pixel box. Corners travel between -8 and 36, so
        // the caller must not clip to the box.
        const QPointF corner = topLeft + QPointF(14 + s_particles[i].dx * 22 * t, 14 + s_particles[i].dy * 22 * t);
        painter.drawEllipse(QRectF(corner, QSizeF(diameter, diameter)));
    }
    painter.restore();
}

std::array<QColor, 5> todoConfettiColors(const AppPalette &palette)
{
    return {QColor::fromRgba(palette.highlight), QColor::fromRgba(palette.accent),
            QColor::fromRgba(palette.highlightMedium), QColor::fromRgba(palette.softAccent),
            QColor::fromRgba(palette.warning)};
}

namespace {

QFont newBadgeFont()
{
    // Measuring and painting both take the font from here, so the text fits the size reported for
    // the tab.
    QFont font = fontOfSize(QFont(), 9);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

const QString s_newText = QStringLiteral("new");

} // namespace

QSizeF todoNewBadgeSize()
{
    const QFontMetricsF metrics(newBadgeFont());
    // The text is centred in the tab, so this leaves 7 pixels at each side and 3 above and below.
    return {metrics.horizontalAdvance(s_newText) + 14, metrics.height() + 6};
}

void paintTodoNewBadge(QPainter &painter, QPointF topRight, const AppPalette &palette)
{
    const QSizeF size = todoNewBadgeSize();
    const QRectF rect(topRight - QPointF(size.width(), 0), size);
    // Corners: top-left 0, top-right 16, bottom-left 8, bottom-right 0.
    const double tr = std::min(16.0, size.height());
    const double bl = 8;
    QPainterPath tab;
    tab.moveTo(rect.topLeft());
    tab.lineTo(rect.right() - tr, rect.top());
    // Qt measures angles counter-clockwise from three o'clock, so this runs clockwise from the top
    // of the circle to its right side. The box is twice the radius because arcTo takes the full
    // circle's bounds.
    tab.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    tab.lineTo(rect.bottomRight());
    tab.lineTo(rect.left() + bl, rect.bottom());
    // Runs from the bottom of the circle to its left side; closing the path then adds the straight
    // left edge up to the square top-left corner.
    tab.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    tab.closeSubpath();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Raised a little: a soft shadow one pixel down.
    painter.setBrush(QColor(0, 0, 0, palette.isDark() ? 90 : 40));
    painter.drawPath(tab.translated(0, 1));
    painter.setBrush(QColor::fromRgba(palette.highlight));
    painter.drawPath(tab);
    painter.setFont(newBadgeFont());
    painter.setPen(QColor::fromRgba(palette.onHighlight));
    painter.drawText(rect, Qt::AlignCenter, s_newText);
    painter.restore();
}

void paintNimboTaskBadge(QPainter &painter, const QRectF &box)
{
    // Drawn on a 12 × 12 grid and scaled to the box.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The axes are scaled separately, so a box that is not square stretches the face.
    painter.scale(box.width() / 12.0, box.height() / 12.0);
    painter.setPen(Qt::NoPen);

    QPainterPath head;
    head.moveTo(0.6, 0.8);
    head.lineTo(4.3, 3.4);
    head.lineTo(7.7, 3.4);
    head.lineTo(11.4, 0.8);
    head.lineTo(11.2, 6.2);
    head.lineTo(6.0, 11.4);
    head.lineTo(0.8, 6.2);
    head.closeSubpath();
    painter.setBrush(QColor(0xE8, 0x7A, 0x2E));
    painter.drawPath(head);

    QPainterPath cheeks;
    // Two triangles meeting at the chin. Their outer corners and the chin are points of the head,
    // so they stay within its outline.
    cheeks.moveTo(0.8, 6.2);
    cheeks.lineTo(4.2, 6.9);
    cheeks.lineTo(6.0, 11.4);
    cheeks.lineTo(7.8, 6.9);
    cheeks.lineTo(11.2, 6.2);
    cheeks.lineTo(6.0, 11.4);
    cheeks.closeSubpath();
    painter.setBrush(QColor(0xFF, 0xF4, 0xE8));
    painter.drawPath(cheeks);

    painter.setBrush(QColor(0x2B, 0x1D, 0x14));
    painter.drawEllipse(QPointF(4.0, 5.6), 0.75, 0.75);
    painter.drawEllipse(QPointF(8.0, 5.6), 0.75, 0.75);
    painter.drawEllipse(QPointF(6.0, 10.3), 0.9, 0.8);
    painter.restore();
}

TodoCompletionRing::TodoCompletionRing(int, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
{
    // Mouse events pass through to the widget behind the ring, so it does not swallow clicks on
    // its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TodoCompletionRing::sizeHint() const
{
    return {24, 24};
}

void TodoCompletionRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Centres the fixed ring in whatever size the widget has; in a smaller widget the offsets turn
    // negative and the ring is cut off evenly.
    const QRectF box(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), QSizeF(24, 24));
    // With fill and check at 0 only the ring colour is used; the other two merely complete the
    // call.
    paintTodoCompletion(painter, box, 0, 0, m_color, m_color, m_color);
}

} // namespace vellora
