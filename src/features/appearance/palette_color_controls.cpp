/*
 * Draws and drives the hand-painted widgets for editing palette colours: a saturation and
 * brightness square, a hue bar, a round icon button and a chip for one seed colour. The square and
 * the bar do not adopt what the user picks; they emit it, and their painted thumbs move only when
 * setColor() brings the resulting colour back. Each keeps that colour together with its HSV form,
 * and key steps start from this pair. The app palette is handed in by the owner through
 * setAppPalette() or display(), so a theme change needs a fresh call.
 */
#include "features/appearance/palette_color_controls.h"

#include "core/text.h"
#include "features/appearance/appearance_paint.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vellora {

namespace {

constexpr int s_squareThumb = 16;

// A filled circle with a white ring, the thumb of the square and the hue bar.
void paintThumb(QPainter &painter, QPointF centre, double diameter, const QColor &fill)
{
    // The ring is 3 px wide and centred 1.5 px inside the edge, so its outer side meets the full
    // diameter: for 16 px the path has a radius of 6.5 and the stroke covers 5 to 8.
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(fill);
    painter.drawEllipse(centre, diameter / 2 - 1.5, diameter / 2 - 1.5);
    // A hairline outside the ring keeps it visible on a white square.
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
}

int percent(double fraction)
{
    // Rounds because a product such as 0.29 * 100 falls just short of 29 in floating point.
    return static_cast<int>(std::lround(fraction * 100));
}

} // namespace

// --- SaturationValueSquare ------------------------------------------------------------------------

SaturationValueSquare::SaturationValueSquare(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the square an accessible name and description before the owner has set a language.
    setChinese(true);
}

void SaturationValueSquare::setColor(Argb color)
{
    m_color = color;
    // The HSV form is derived from the colour itself, so a picked position comes back rounded to
    // what the eight-bit channels can express. It must be set before the accessible text, which is
    // built from it.
    m_hsv = hsvOf(color);
    refreshAccessibleValue();
    update();
}

void SaturationValueSquare::setAppPalette(const AppPalette &palette)
{
    m_palette = palette;
    update();
}

void SaturationValueSquare::setChinese(bool chinese)
{
    m_chinese = chinese;
    setAccessibleName(zhEn(chinese, u"饱和度与明度", u"Saturation and brightness"));
    // The description contains words as well as numbers, so a new language has to rebuild it too.
    refreshAccessibleValue();
}

QRect SaturationValueSquare::squareRect() const
{
    // At least one pixel wide even in a very narrow widget, because pickAt() divides by this
    // width.
    return QRect(inset, inset, std::max(1, width() - 2 * inset), squareHeight);
}

QSize SaturationValueSquare::sizeHint() const
{
    return {240, squareHeight + 2 * inset};
}

QSize SaturationValueSquare::minimumSizeHint() const
{
    return {80, squareHeight + 2 * inset};
}

void SaturationValueSquare::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = squareRect();
    QPainterPath clip;
    clip.addRoundedRect(square, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    // Two layers make up the square: white to the pure hue from left to right, then clear to black
    // from top to bottom. For red at the centre the first gives about (255, 128, 128), and
    // half-opaque black over it about (128, 64, 64), which is red at saturation 0.5 and brightness
    // 0.5.
    QLinearGradient across(square.topLeft(), square.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, paintColor(colorOfHsv({.hue = m_hsv.hue, .saturation = 1, .value = 1})));
    painter.fillRect(square, across);
    QLinearGradient down(square.topLeft(), square.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, Qt::black);
    painter.fillRect(square, down);
    // Drops the rounded clip; the focus ring and a thumb near the edge reach beyond the square and
    // would be cut off.
    painter.restore();
    if (hasFocus()) {
        painter.setPen(QPen(paintColor(m_palette.accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(-3, -3, 3, 3), 10, 10);
    }
    // Brightness is 1 at the top and falls downwards, so it is turned round here, just as pickAt()
    // does in the other direction.
    const QPointF centre(square.left() + m_hsv.saturation * square.width(),
                         square.top() + (1 - m_hsv.value) * square.height());
    paintThumb(painter, centre, s_squareThumb, paintColor(m_color));
}

void SaturationValueSquare::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pickAt(event->position());
}

void SaturationValueSquare::mouseMoveEvent(QMouseEvent *event)
{
    // A move event carries no single triggering button, so the held ones are tested. Dragging with
    // another button picks nothing.
    if (event->buttons() & Qt::LeftButton)
        pickAt(event->position());
}

// A drag goes on outside the widget, so both values are clamped to the nearest edge. A point 50 px
// into a 200 px wide square gives saturation 0.25; a quarter of the way down gives brightness
// 0.75. Only the signal goes out, and the thumb waits for setColor().
void SaturationValueSquare::pickAt(QPointF point)
{
    const QRectF square = squareRect();
    const double saturation = std::clamp((point.x() - square.left()) / square.width(), 0.0, 1.0);
    const double value = std::clamp(1 - (point.y() - square.top()) / square.height(), 0.0, 1.0);
    Q_EMIT picked(saturation, value);
}

void SaturationValueSquare::keyPressEvent(QKeyEvent *event)
{
    // Arrows move by one percent and the page keys by ten percent of brightness. Other keys go to
    // the base class, so that they can still reach the parent.
    switch (event->key()) {
    case Qt::Key_Left:
        step(-0.01, 0);
        break;
    case Qt::Key_Right:
        step(0.01, 0);
        break;
    case Qt::Key_Up:
        step(0, 0.01);
        break;
    case Qt::Key_Down:
        step(0, -0.01);
        break;
    case Qt::Key_PageUp:
        step(0, 0.1);
        break;
    case Qt::Key_PageDown:
        step(0, -0.1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// A step that rounds back to the same colour (dark colours have few saturations) goes on until
// the colour changes or the edge is reached, so a held key never gets stuck.
void SaturationValueSquare::step(double saturationDelta, double valueDelta)
{
    // With a largest channel of 10, a saturation step of 0.01 moves the smallest channel by just
    // 0.1, so around ten steps can pass before the colour differs. Each round counts from the
    // starting point, which avoids adding up rounding errors, and a hundred rounds of 0.01 span
    // the full range.
    HsvColor next = m_hsv;
    for (int i = 1; i <= 100; ++i) {
        next.saturation = std::clamp(m_hsv.saturation + i * saturationDelta, 0.0, 1.0);
        next.value = std::clamp(m_hsv.value + i * valueDelta, 0.0, 1.0);
        // Only the axis being moved counts. A grey has saturation 0 all the time, and without this
        // test that would end a brightness step too early.
        const bool atEdge = (saturationDelta != 0 && (next.saturation == 0 || next.saturation == 1))
                            || (valueDelta != 0 && (next.value == 0 || next.value == 1));
        if (colorOfHsv(next) != m_color || atEdge)
            break;
    }
    // Pressing towards an edge already reached changes nothing and so emits nothing.
    if (next.saturation != m_hsv.saturation || next.value != m_hsv.value)
        Q_EMIT picked(next.saturation, next.value);
}

void SaturationValueSquare::refreshAccessibleValue()
{
    const QString text =
        m_chinese
            ? QStringLiteral("饱和度 %1%，明度 %2%").arg(percent(m_hsv.saturation)).arg(percent(m_hsv.value))
            : QStringLiteral("Saturation %1%, brightness %2%").arg(percent(m_hsv.saturation)).arg(percent(m_hsv.value));
    // Changes too small to alter the rounded percentages are not announced again, which keeps a
    // slow drag quiet for a screen reader.
    if (accessibleDescription() == text)
        return;
    setAccessibleDescription(text);
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void SaturationValueSquare::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void SaturationValueSquare::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- HueSlider ------------------------------------------------------------------------------------

HueSlider::HueSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // Stops at 359 because 360 degrees is the same red as 0.
    setRange(0, 359);
    setSingleStep(1);
    setPageStep(10);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The keys and a screen reader move the value; a press or a drag reports the exact hue.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int degrees) {
        // setColor() moves the value too. Without this guard that would come back as a pick
        // rounded to whole degrees and overwrite the exact hue.
        if (m_syncing)
            return;
        Q_EMIT huePicked(degrees);
    });
    setChinese(true);
}

void HueSlider::setColor(Argb color)
{
    m_color = color;
    m_hsv = hsvOf(color);
    m_syncing = true;
    // A hue of 359.6 rounds to 360, which the remainder turns into 0. The exact hue stays in
    // m_hsv, and the thumb is painted from that.
    setValue(static_cast<int>(std::lround(m_hsv.hue)) % 360);
    m_syncing = false;
    // Requested separately because the whole-degree value may be unchanged while the exact hue or
    // the colour is not.
    update();
}

void HueSlider::setAppPalette(const AppPalette &palette)
{
    m_palette = palette;
    update();
}

void HueSlider::setChinese(bool chinese)
{
    setAccessibleName(zhEn(chinese, u"色相", u"Hue"));
}

QRectF HueSlider::trackRect() const
{
    // Leaves room for half a thumb and 2 px more at both ends, so the thumb is not cut off there.
    // The width below stays at least 1, as pickAt() divides by it.
    const double margin = thumbDiameter / 2.0 + 2;
    return QRectF(margin, (height() - barHeight) / 2.0, std::max(1.0, width() - 2 * margin), barHeight);
}

QSize HueSlider::sizeHint() const
{
    return {240, thumbDiameter + 8};
}

QSize HueSlider::minimumSizeHint() const
{
    return {80, thumbDiameter + 8};
}

void HueSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    QLinearGradient hues(track.topLeft(), track.topRight());
    // The pure colours lie 60 degrees apart, with red at both ends. Between neighbours just one
    // channel changes, so a plain linear blend passes through the true hues.
    const Argb stops[] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
    for (int i = 0; i < 7; ++i)
        hues.setColorAt(i / 6.0, paintColor(stops[i]));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
    // Uses the same scale of 360 as pickAt(), so the thumb lands where the pointer was: hue 180
    // sits in the middle of the bar.
    const double x = track.left() + std::clamp(m_hsv.hue / 360.0, 0.0, 1.0) * track.width();
    const QPointF centre(x, track.center().y());
    if (hasFocus()) {
        painter.setPen(QPen(paintColor(m_palette.accent), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, thumbDiameter / 2.0 + 3, thumbDiameter / 2.0 + 3);
    }
    // Filled with the pure hue and not the edited colour, so the thumb matches the bar under it
    // even for a dark or pale colour.
    paintThumb(painter, centre, thumbDiameter, paintColor(colorOfHsv({.hue = m_hsv.hue, .saturation = 1, .value = 1})));
}

void HueSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A left press is kept from the base slider, which would work with the style's handle and
    // whole degrees, neither of which fits what is painted here.
    pickAt(event->position().x());
}

void HueSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pickAt(event->position().x());
}

void HueSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // The left press never reached the base slider, so there is no drag of its own to finish.
    event->accept();
}

void HueSlider::keyPressEvent(QKeyEvent *event)
{
    // These keys step from the exact hue, so 200.4 goes to 201.4 and keeps its fraction. Others,
    // such as Home and End, go to the base slider and are reported through valueChanged in whole
    // degrees.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        step(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        step(1);
        break;
    case Qt::Key_PageDown:
        step(-10);
        break;
    case Qt::Key_PageUp:
        step(10);
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

// As on the square: a step that rounds back to the same colour goes on until the colour changes
// or the end of the bar is reached. A grey has no hue to move.
void HueSlider::step(double degrees)
{
    HsvColor next = m_hsv;
    for (int i = 1; i <= 360; ++i) {
        // Clamped, not wrapped: the keys stop at the ends of the bar and do not jump from one red
        // to the other.
        next.hue = std::clamp(m_hsv.hue + i * degrees, 0.0, 359.0);
        if (next.hue == 0 || next.hue == 359 || colorOfHsv(next) != m_color)
            break;
    }
    // Nothing is emitted when the hue already stands at the end it is pushed towards.
    if (next.hue != m_hsv.hue)
        Q_EMIT huePicked(next.hue);
}

void HueSlider::pickAt(double x)
{
    const QRectF track = trackRect();
    // Three quarters of the way along gives 270. The very end gives 360, which fmod turns into 0,
    // so the reported hue is always below 360.
    const double hue = std::fmod(std::clamp((x - track.left()) / track.width(), 0.0, 1.0) * 360.0, 360.0);
    Q_EMIT huePicked(hue);
}

// --- PaletteIconButton ----------------------------------------------------------------------------

PaletteIconButton::PaletteIconButton(MaterialIcon glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
{
    // Focus comes by Tab and not by a click, so clicking does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint when the pointer enters or leaves, which the hover wash in paintEvent()
    // depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void PaletteIconButton::setToolTipText(const QString &text)
{
    setPlainToolTip(this, text);
    // The button shows only a glyph, so the tooltip's text also serves as its name for screen
    // readers.
    setAccessibleName(text);
}

void PaletteIconButton::setAppPalette(const AppPalette &palette)
{
    m_palette = palette;
    update();
}

QSize PaletteIconButton::sizeHint() const
{
    return {40, 40};
}

void PaletteIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = paintColor(m_palette.accent);
    const double wash = isDown() ? 0.12 : (underMouse() ? 0.08 : 0);
    if (wash > 0) {
        // A copy is made transparent, because the ring and the glyph below still need the opaque
        // accent.
        QColor fill = accent;
        fill.setAlphaF(wash);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
    painter.setPen(accent);
    painter.setFont(materialIconFont(24));
    painter.drawText(rect(), Qt::AlignCenter, m_glyph.glyph());
}

// --- SeedSlotChip ---------------------------------------------------------------------------------

SeedSlotChip::SeedSlotChip(AppPaletteSeedSlot slot, QWidget *parent)
    : QAbstractButton(parent)
    , m_slot(slot)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Everything paintEvent() shows comes in through this call, so a new theme, colour or language
// means calling it again.
void SeedSlotChip::display(const AppPalette &palette, Argb color, const QString &label, bool selected)
{
    m_palette = palette;
    m_color = color;
    setText(label);
    setAccessibleName(label);
    setChecked(selected);
    updateGeometry();
    update();
}

QSize SeedSlotChip::sizeHint() const
{
    const QFontMetrics metrics(fontOfSize(font(), 13));
    // From top to bottom: margin, circle, gap, one line of text and bottom margin. paintEvent()
    // places its parts by the same 12, 28 and 6, so the two have to change together.
    return {64, 12 + 28 + 6 + metrics.height() + 10};
}

QSize SeedSlotChip::minimumSizeHint() const
{
    // May get narrower than the preferred width but not lower; a label that no longer fits is
    // elided when painted.
    return {48, sizeHint().height()};
}

void SeedSlotChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const double border = selected ? 2 : 1;
    // Inset by half the border, so that both the 1 px and the 2 px stroke stay fully inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(paintColor(selected ? m_palette.accent : m_palette.outline), border));
    painter.setBrush(paintColor(m_palette.cardSurface));
    painter.drawRoundedRect(frame, 12, 12);
    if (hasFocus()) {
        QColor ring = paintColor(m_palette.accent);
        ring.setAlphaF(0.45);
        painter.setPen(QPen(ring, 2, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 9, 9);
    }
    const QRectF circle(width() / 2.0 - 14, 12, 28, 28);
    painter.setPen(QPen(paintColor(m_palette.outline), 1));
    painter.setBrush(paintColor(m_color));
    painter.drawEllipse(circle);
    QFont label = fontOfSize(font(), 13);
    // Set before the metrics are taken below, because the heavier face is wider and the label has
    // to be elided for the weight actually drawn.
    label.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(label);
    painter.setPen(paintColor(m_palette.ink));
    // The circle ends at 12 + 28 = 40, so the text starts at 46, with 4 px left free on either
    // side.
    const QRect textRect(4, static_cast<int>(circle.bottom()) + 6, width() - 8, QFontMetrics(label).height());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(label).elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace vellora
