/*
 * Paints glyphs of the icon font as a clickable round button and as a passive mark. Colours are
 * looked up in the current palette during painting, so a palette change needs nothing more than a
 * repaint, which both classes request when the event arrives. The setters of the button store
 * their value and ask for a repaint in the same way.
 */
#include "ui/icon_button.h"

#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace vellora {

IconButton::IconButton(MaterialIcon glyph, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_color([](const AppPalette &palette) { return palette.accent; })
{
    // Keyboard users reach it with Tab (the navigator's focus ring shows it); a click leaves the
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // The negative radius makes the ring a circle: for the default box of 40 it is 20.
    setFocusRingShape(this, {.radius = -1});
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setToolTipText(toolTip);
}

void IconButton::setGlyph(MaterialIcon glyph)
{
    m_glyph = glyph;
    update();
}

void IconButton::setToolTipText(const QString &text)
{
    setPlainToolTip(this, text);
    setAccessibleName(text);
}

void IconButton::setColor(PaletteColor color)
{
    m_color = std::move(color);
    update();
}

void IconButton::setColorRole(QRgb AppPalette::*role)
{
    // The pointer to member is kept instead of a colour, so the role is read again at each paint
    // and follows the theme.
    setColor([role](const AppPalette &palette) { return palette.*role; });
}

void IconButton::setSizes(int box, int glyph)
{
    m_box = box;
    m_glyphSize = glyph;
    // The size hint depends on the box, so the layout has to be told; update() covers a change of
    // the glyph size alone.
    updateGeometry();
    update();
}

QSize IconButton::sizeHint() const
{
    return {m_box, m_box};
}

QSize IconButton::minimumSizeHint() const
{
    return sizeHint();
}

bool IconButton::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    return QAbstractButton::event(event);
}

void IconButton::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel on each side keeps the smoothed edge of the circle inside the widget: a box of
    // 40 paints from 0.5 to 39.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor glyphColor = QColor::fromRgba(m_color(palette));

    double wash = 0;
    // Pressed is tested first, because a pressed button is normally under the mouse too and would
    // otherwise get the weaker hover wash.
    if (isEnabled() && isDown())
        wash = 0.12;
    else if (isEnabled() && underMouse())
        wash = 0.08;
    if (wash > 0) {
        QColor fill = glyphColor;
        fill.setAlphaF(wash);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
    }
    QColor color = glyphColor;
    if (!isEnabled())
        color.setAlphaF(0.38);
    painter.setPen(color);
    painter.setFont(materialIconFont(m_glyphSize));
    painter.drawText(rect(), Qt::AlignCenter, m_glyph.glyph());
}

GlyphMark::GlyphMark(MaterialIcon glyph, int pixelSize, QWidget *parent)
    : QWidget(parent)
    , m_glyph(glyph)
    , m_size(pixelSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go through to the widget below, such as the row the mark sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphMark::sizeHint() const
{
    // The glyph is centred, so the 4 extra pixels leave 2 on each side: a size of 18 asks for 22.
    return {m_size + 4, m_size + 4};
}

void GlyphMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(currentAppPalette().accent));
    painter.setFont(materialIconFont(m_size));
    painter.drawText(rect(), Qt::AlignCenter, m_glyph.glyph());
}

void GlyphMark::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace vellora
