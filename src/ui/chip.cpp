/*
 * Paints a checkable button by hand and reports a fixed size computed from the same constants that
 * the painting uses. Setters store what the chip shows, then ask for a new layout and a repaint.
 * The width in sizeHint and the positions in paintEvent add up the same parts, so a part added to
 * one has to be added to the other.
 */
#include "ui/chip.h"

#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>

namespace vellora {

namespace {

constexpr int s_height = 32;
constexpr int s_padding = 12;
constexpr int s_glyphSize = 18;
constexpr int s_dotSize = 8;
constexpr int s_gap = 6;

} // namespace

Chip::Chip(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(this, {.radius = 8});
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Toggling changes the width only when a check mark is in use, so the layout is asked again
    // only then.
    connect(this, &QAbstractButton::toggled, this, [this] {
        if (m_showsCheckmark)
            updateGeometry();
    });
}

void Chip::setLeadingGlyph(std::optional<MaterialIcon> glyph)
{
    m_glyph = glyph;
    updateGeometry();
    update();
}

void Chip::setLeadingDot(IconButton::PaletteColor color)
{
    m_dot = std::move(color);
    updateGeometry();
    update();
}

void Chip::setShowsCheckmark(bool shows)
{
    m_showsCheckmark = shows;
    updateGeometry();
    update();
}

// A glyph wins over a dot when both are set, as in paintEvent. A glyph takes 18 + 6 = 24 px and a
// dot 8 + 6 = 14 px, gap included.
int Chip::leadingWidth() const
{
    if (m_glyph)
        return s_glyphSize + s_gap;
    if (m_dot)
        return s_dotSize + s_gap;
    return 0;
}

QSize Chip::sizeHint() const
{
    // A checked chip grows by its check mark.
    const int trailing = m_showsCheckmark && isChecked() ? s_gap + s_glyphSize : 0;
    // With a dot, a 50 px text and the check mark showing, this gives 12 + 14 + 50 + 24 + 12 = 112
    // px.
    return {s_padding + leadingWidth() + fontMetrics().horizontalAdvance(text()) + trailing + s_padding, s_height};
}

QSize Chip::minimumSizeHint() const
{
    return sizeHint();
}

void Chip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    // The width follows the text's font (a style sheet may set it after construction).
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void Chip::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double alpha = isEnabled() ? 1.0 : 0.38;
    // Scales the colour's own alpha instead of replacing it, so the outline at 0.55 comes to about
    // 0.21 on a disabled chip.
    const auto color = [alpha](QRgb rgb) {
        QColor c = QColor::fromRgba(rgb);
        c.setAlphaF(c.alphaF() * alpha);
        return c;
    };

    // Half a pixel inwards, so that the 1 px outline, which is centred on the path, stays inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QRgb fill = isChecked() ? colors::alphaBlend(colors::withAlpha(palette.highlightSoft, 0.82), palette.cardSurface)
                            : palette.cardSurface;
    // Pressed is tested first because the pointer is usually over a pressed chip too, and the
    // stronger tint should win.
    if (isDown())
        fill = colors::lerp(fill, palette.ink, 0.10);
    else if (underMouse())
        fill = colors::lerp(fill, palette.ink, 0.05);
    painter.setPen(QPen(color(colors::withAlpha(palette.outline, 0.55)), 1.0));
    painter.setBrush(color(fill));
    painter.drawRoundedRect(box, 8, 8);

    int x = s_padding;
    if (m_glyph) {
        painter.setPen(color(palette.accent));
        painter.setFont(materialIconFont(s_glyphSize));
        painter.drawText(QRect(x, 0, s_glyphSize, height()), Qt::AlignCenter, m_glyph->glyph());
        x += s_glyphSize + s_gap;
    } else if (m_dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(m_dot(palette)));
        painter.drawEllipse(QRectF(x, (height() - s_dotSize) / 2.0, s_dotSize, s_dotSize));
        x += s_dotSize + s_gap;
    }
    painter.setPen(color(palette.ink));
    painter.setFont(font());
    const int trailing = m_showsCheckmark && isChecked() ? s_gap + s_glyphSize : 0;
    // The text gets what the other parts leave. At the hinted width that is the text's full
    // advance; in a narrower chip it is elided instead of running under the check mark.
    const QRect textRect(x, 0, width() - x - s_padding - trailing, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (m_showsCheckmark && isChecked()) {
        painter.setPen(color(palette.accent));
        painter.setFont(materialIconFont(s_glyphSize));
        painter.drawText(QRect(width() - s_padding - s_glyphSize, 0, s_glyphSize, height()), Qt::AlignCenter,
                         icons::check.glyph());
    }
}

} // namespace vellora
