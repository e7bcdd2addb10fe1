/*
 * Paints sign-in provider marks as vectors, scaled from the box they are given. One dispatcher
 * picks the painter for a kind, and both the icon factory and the widget go through it, so a mark
 * has the same shape in either. The ink colours the apple and the mail glyph, while the other two
 * marks keep fixed colours. The widget follows palette changes; an icon keeps the ink it was made
 * with.
 */
#include "features/accounts/brand_auth_icon.h"

#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace vellora {

namespace {

inline constexpr MaterialIcon s_mailOutline{"mail_outline", 0xe0e1};

// Radians measured clockwise on screen, as the marks are described, in Qt's units: 1/16 degree,
// counter-clockwise.
int qtAngle(double clockwiseRadians)
{
    // The minus sign turns clockwise into Qt's direction: a sweep of 1.4 rad is about 80.2 degrees
    // and becomes -1283.
    return static_cast<int>(std::lround(-clockwiseRadians * 180.0 / std::numbers::pi * 16.0));
}

void paintGoogle(QPainter &painter, const QRectF &box)
{
    const double w = box.width();
    // The ring is stroked 0.14 w wide around this radius, so it reaches 0.43 w from the centre and
    // stays inside a square box.
    const double radius = 0.36 * w;
    const QRectF circle(box.center().x() - radius, box.center().y() - radius, 2 * radius, 2 * radius);
    struct Arc
    {
        QRgb color;
        double start;
        double sweep;
    };
    // Each arc starts where the one before ends (-0.2 + 1.4 = 1.2, and so on). The last ends at
    // 4.4 rad, which leaves the opening at the upper right; changing one sweep means moving the
    // later starts.
    static constexpr Arc arcs[] = {
        {0xFF4285F4, -0.2, 1.4}, {0xFF34A853, 1.2, 1.1}, {0xFFFBBC05, 2.3, 0.9}, {0xFFEA4335, 3.2, 1.2}};
    for (const Arc &arc : arcs) {
        QPen pen{QColor::fromRgba(arc.color)};
        pen.setWidthF(0.14 * w);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(circle, qtAngle(arc.start), qtAngle(arc.sweep));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF4285F4));
    // The bar runs from 0.48 w to 0.86 w, where the ring's centre line has its rightmost point
    // (0.5 + 0.36), so the two join.
    painter.drawRect(QRectF(box.left() + 0.48 * w, box.top() + 0.46 * box.height(), 0.38 * w, 0.12 * w));
}

void paintWeChat(QPainter &painter, const QRectF &box)
{
    const double w = box.width();
    const double h = box.height();
    const auto at = [&box](double x, double y) { return QPointF(box.left() + x, box.top() + y); };
    const QColor green = QColor::fromRgba(0xFF07C160);
    const auto bubble = [&](QRectF rect, double radius, double dot, QPointF first, QPointF second) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawRoundedRect(rect, radius, radius);
        painter.setBrush(Qt::white);
        painter.drawEllipse(first, dot, dot);
        painter.drawEllipse(second, dot, dot);
    };
    bubble(QRectF(at(0.08 * w, 0.18 * h), QSizeF(0.62 * w, 0.48 * h)), 0.18 * w, 0.06 * w, at(0.28 * w, 0.40 * h),
           at(0.48 * w, 0.40 * h));
    // Drawn second on purpose: the first bubble extends to 0.70 w and 0.66 h, so painted last it
    // would hide this one's left dot at 0.54 w, 0.58 h.
    bubble(QRectF(at(0.32 * w, 0.38 * h), QSizeF(0.58 * w, 0.44 * h)), 0.16 * w, 0.055 * w, at(0.54 * w, 0.58 * h),
           at(0.72 * w, 0.58 * h));
}

// An apple: two lobes, a bite on the right and a leaf.
void paintApple(QPainter &painter, const QRectF &box, QColor ink)
{
    const double w = box.width();
    QPainterPath body;
    body.addEllipse(QRectF(box.left() + 0.12 * w, box.top() + 0.28 * w, 0.42 * w, 0.64 * w));
    body.addEllipse(QRectF(box.left() + 0.42 * w, box.top() + 0.28 * w, 0.42 * w, 0.64 * w));
    // The lobes overlap between 0.42 w and 0.54 w. The default odd-even rule would leave a hole
    // there, so the rule is set before simplified() merges them into one outline.
    body.setFillRule(Qt::WindingFill);
    QPainterPath bite;
    bite.addEllipse(QRectF(box.left() + 0.72 * w, box.top() + 0.38 * w, 0.26 * w, 0.3 * w));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // Subtracting the bite, instead of painting over it, lets whatever lies behind the mark show
    // through.
    painter.drawPath(body.simplified().subtracted(bite));
    QPainterPath leaf;
    leaf.moveTo(box.left() + 0.46 * w, box.top() + 0.26 * w);
    leaf.quadTo(box.left() + 0.48 * w, box.top() + 0.04 * w, box.left() + 0.68 * w, box.top() + 0.04 * w);
    leaf.quadTo(box.left() + 0.66 * w, box.top() + 0.24 * w, box.left() + 0.46 * w, box.top() + 0.26 * w);
    painter.drawPath(leaf);
}

void paintGlyph(QPainter &painter, const QRectF &box, MaterialIcon glyph, int pixelSize, QColor ink)
{
    painter.setPen(ink);
    painter.setFont(materialIconFont(pixelSize));
    painter.drawText(box, Qt::AlignCenter, glyph.glyph());
}

} // namespace

void paintBrandAuthMark(QPainter &painter, BrandAuthIconKind kind, const QRectF &box, QColor ink)
{
    // The painters change pen, brush, font and render hints; save and restore give the caller its
    // own settings back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case BrandAuthIconKind::apple:
        paintApple(painter, box, ink);
        break;
    case BrandAuthIconKind::google:
        paintGoogle(painter, box);
        break;
    case BrandAuthIconKind::wechat:
        paintWeChat(painter, box);
        break;
    case BrandAuthIconKind::email:
        // The glyph scales with the box: a width of 22 gives 20 px, and 33 gives 30.
        paintGlyph(painter, box, s_mailOutline, static_cast<int>(std::lround(box.width() * 20.0 / 22.0)), ink);
        break;
    }
    painter.restore();
}

QIcon brandAuthIcon(BrandAuthIconKind kind, int side, QColor ink, qreal devicePixelRatio)
{
    // Allocated in device pixels but painted in logical ones: side 20 at ratio 2 makes a 40 px
    // pixmap, still drawn as a 20 by 20 box.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintBrandAuthMark(painter, kind, QRectF(0, 0, side, side), ink);
    // Painting must end before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

BrandAuthIcon::BrandAuthIcon(BrandAuthIconKind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setFixedSize(side, side);
    // Clicks pass through to the widget underneath, so the mark can sit on a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrandAuthIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBrandAuthMark(painter, m_kind, QRectF(rect()), QColor::fromRgba(currentAppPalette().ink));
}

void BrandAuthIcon::changeEvent(QEvent *event)
{
    // The ink is looked up in paintEvent, so scheduling a repaint is all a theme change needs.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vellora
