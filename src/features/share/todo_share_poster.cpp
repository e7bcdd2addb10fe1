/*
 * Draws the share poster and measures its height with the same layout routine, so that the widget,
 * the exported image and the size hint agree. layoutPoster moves a running y down the page:
 * without a painter it just adds up heights, with one it also draws at those places. render and
 * paintEvent first paint the card, then call layoutPoster in poster units. The QR code is encoded
 * only when drawing and sits in a fixed 64 by 64 box, so its content cannot change the height.
 */
#include "features/share/todo_share_poster.h"

#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QBuffer>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>

#include <qrencode.h>

namespace vellora {

namespace {

constexpr int s_padding = 22;
constexpr int s_qrSide = 64;
constexpr int s_qrMargin = 4;
constexpr MaterialIcon s_leaf{"eco", 0xea35};
constexpr MaterialIcon s_check{"check", 0xe5ca};

QColor colorOf(Argb argb)
{
    return QColor::fromRgba(argb);
}

// Lays `text` out in `width` (at most `maxLines`, the last one elided) and draws it when a
// painter is given; answers the height used.
int drawWrapped(QPainter *painter, const QString &text, const QFont &font, const QRectF &box, Qt::Alignment align,
                int maxLines = 0, bool strike = false)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int lines = 0;
    QList<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        spans.append({line.textStart(), line.textLength()});
        // With maxLines 0 the counter is not touched and the whole text is laid out; otherwise the
        // loop ends here and the height covers just the lines kept.
        if (maxLines > 0 && ++lines == maxLines)
            break;
    }
    layout.endLayout();
    if (painter) {
        painter->save();
        painter->setFont(font);
        double lineY = box.top();
        for (qsizetype i = 0; i < spans.size(); ++i) {
            QString part = text.mid(spans[i].first, spans[i].second);
            const bool last = i == spans.size() - 1;
            // Text is left after the last span only when maxLines cut the layout short. The whole
            // rest from that line's start is then elided, because the span alone would fit and
            // show no ellipsis.
            if (last && spans[i].first + spans[i].second < text.size())
                part = metrics.elidedText(text.mid(spans[i].first), Qt::ElideRight, box.width());
            // A wrapped line can end in the spaces of its break; trimming stops them from shifting
            // centred or right-aligned text and from lengthening the strike line.
            part = part.trimmed();
            const QRectF lineBox(box.left(), lineY, box.width(), metrics.lineSpacing());
            painter->drawText(lineBox, int(align | Qt::AlignVCenter), part);
            if (strike) {
                // The strike spans the text, not the box, and never exceeds the box width. For
                // centred text it starts half the spare width in: a text 100 wide in a box of 288
                // starts 94 from the left.
                const double width = std::min(box.width(), metrics.horizontalAdvance(part));
                double left = box.left();
                if (align & Qt::AlignHCenter)
                    left += (box.width() - width) / 2;
                const double mid = lineBox.center().y();
                painter->drawLine(QPointF(left, mid), QPointF(left + width, mid));
            }
            lineY += metrics.lineSpacing();
        }
        painter->restore();
    }
    // Rounds up so that the answer covers the last line: three lines of 18.4 make 55.2 and answer
    // 56.
    return int(std::ceil(y));
}

QFont sized(const QFont &base, double pixels, bool bold = false)
{
    QFont font = fontOfSize(base, pixels);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

// The white box is painted whether or not there is a code, so a failed encoding leaves an empty
// box and the footer keeps its shape.
void drawQr(QPainter &painter, const QRectF &box, const std::optional<QrMatrix> &qr, const AppPalette &palette)
{
    painter.save();
    painter.setPen(QPen(colorOf(palette.outlineSoft), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (qr && qr->size > 0) {
        const QRectF code = box.adjusted(s_qrMargin, s_qrMargin, -s_qrMargin, -s_qrMargin);
        // Spreads the code over the 56 units inside the margins, so 25 modules a side are 2.24
        // units each. The margin stays white because the matrix brings no quiet zone.
        const double module = code.width() / qr->size;
        painter.setPen(Qt::NoPen);
        // Modules in the ink colour, or black when the ink is too light to scan on white.
        const QColor ink = colorOf(palette.ink).lightnessF() > 0.5 ? QColor(Qt::black) : colorOf(palette.ink);
        painter.setBrush(ink);
        for (int y = 0; y < qr->size; ++y) {
            for (int x = 0; x < qr->size; ++x) {
                if (qr->at(x, y))
                    painter.drawRect(QRectF(code.left() + x * module, code.top() + y * module, module, module));
            }
        }
    }
    painter.restore();
}

void drawAppIcon(QPainter &painter, const QRectF &box, const AppPalette &palette)
{
    QSvgRenderer icon(QStringLiteral(":/assets/images/app_icon.svg"));
    if (icon.isValid()) {
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        painter.save();
        painter.setClipPath(clip);
        icon.render(&painter, box);
        painter.restore();
        return;
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(colors::withAlpha(palette.accent, 0.15)));
    painter.drawRoundedRect(box, 8, 8);
    painter.setFont(materialIconFont(22));
    painter.setPen(colorOf(palette.accent));
    painter.drawText(box, Qt::AlignCenter, s_leaf.glyph());
    painter.restore();
}

// Draws the poster into (0, 0, kWidth, height) when a painter is given; answers the height.
int layoutPoster(QPainter *painter, const SharePosterData &data, const AppPalette &palette, const QFont &base)
{
    const double width = TodoSharePoster::kWidth;
    const double inner = width - 2 * s_padding;
    const QFont titleFont = sized(base, 20, true);
    const QFont smallFont = sized(base, 13);
    const QFont rowFont = sized(base, 15);
    const QFont subFont = sized(base, 12);
    const QFont nameFont = sized(base, 14, true);
    const QFont tagFont = sized(base, 11);
    double y = 24;

    if (painter) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(colorOf(palette.outlineSoft), 1));
        painter->setBrush(colorOf(palette.cardSurface));
    }
    // Captures y by reference, so each block starts where y stands at the call; the caller adds
    // the answered height. The pen set here colours the strike line too.
    auto text = [&](const QString &value, const QFont &font, Argb color, double left, double boxWidth,
                    Qt::Alignment align, int maxLines = 0, bool strike = false) {
        if (painter)
            painter->setPen(colorOf(color));
        return drawWrapped(painter, value, font, QRectF(left, y, boxWidth, 0), align, maxLines, strike);
    };

    // Header.
    std::optional<double> cardBottom;
    QList<std::function<void()>> deferred;
    y += text(data.title, titleFont, palette.headingInk, s_padding, inner, Qt::AlignHCenter);
    if (!data.dateText.isEmpty()) {
        y += 4;
        y += text(data.dateText, smallFont, palette.mutedInk, s_padding, inner, Qt::AlignHCenter);
    }
    if (!data.subtitle.isEmpty()) {
        y += 4;
        y += text(data.subtitle, smallFont, palette.ink, s_padding, inner, Qt::AlignHCenter);
    }
    y += 12;
    if (painter) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colorOf(palette.accent));
        painter->drawRoundedRect(QRectF(width / 2 - 16, y, 32, 3), 1.5, 1.5);
    }
    // Three units for the bar and eighteen for the gap below it. Steps of y stay outside the
    // painter tests, or the measured height would differ from the drawn one.
    y += 3 + 18;

    // Rows.
    if (data.items.isEmpty()) {
        y += text(data.emptyText, rowFont, palette.mutedInk, s_padding, inner, Qt::AlignHCenter);
        y += 8;
    }
    for (const SharePosterItem &item : data.items) {
        const double iconSide = 18;
        // The text starts at 22 + 18 + 10 = 50 and is 360 - 22 - 50 = 288 wide, so wrapped lines
        // and subtasks line up under the title, not under the circle.
        const double textLeft = s_padding + iconSide + 10;
        const double textWidth = width - s_padding - textLeft;
        const double rowTop = y;
        const double lineHeight = QFontMetricsF(rowFont).lineSpacing();
        if (painter) {
            // Centred on the first text line, so the circle stays at the top when the title wraps.
            const QRectF circle(s_padding, rowTop + (lineHeight - iconSide) / 2, iconSide, iconSide);
            if (item.completed) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(colorOf(palette.accent));
                painter->drawEllipse(circle);
                painter->setFont(materialIconFont(14));
                painter->setPen(colorOf(palette.onHighlight));
                painter->drawText(circle, Qt::AlignCenter, s_check.glyph());
            } else {
                painter->setPen(QPen(colorOf(palette.mutedInk), 1.5));
                painter->setBrush(Qt::NoBrush);
                painter->drawEllipse(circle.adjusted(1, 1, -1, -1));
            }
        }
        const Argb titleColor = item.completed ? colors::withAlpha(palette.mutedInk, 0.75) : palette.ink;
        // Titles have no line limit (0): a long one makes the poster higher and is not elided.
        y += text(item.title, rowFont, titleColor, textLeft, textWidth, Qt::AlignLeft, 0, item.completed);
        for (const QString &subtask : item.subtasks) {
            y += 2;
            y += text(QStringLiteral("• ") + subtask, subFont, palette.mutedInk, textLeft, textWidth, Qt::AlignLeft);
        }
        y += 10;
    }
    // Needs both a note and rows left out: 25 items of a total of 30 show it, 25 of 25 do not.
    if (data.moreItemsNote && data.items.size() < data.total) {
        const QFontMetricsF metrics(subFont);
        const double boxHeight = metrics.lineSpacing() + 12;
        if (painter) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colorOf(colors::withAlpha(palette.accent, 0.10)));
            painter->drawRoundedRect(QRectF(s_padding, y, inner, boxHeight), 8, 8);
        }
        // Steps into the box for the text; the advance below takes these 6 off again, so y moves
        // by boxHeight + 8 in all. The answered text height is ignored because the box is already
        // sized for one line.
        y += 6;
        text(*data.moreItemsNote, subFont, palette.mutedInk, s_padding + 10, inner - 20, Qt::AlignLeft, 1);
        y += boxHeight - 6 + 8;
    }

    // Footer.
    y += 6;
    if (painter) {
        painter->setPen(QPen(colorOf(palette.outlineSoft), 1));
        painter->drawLine(QPointF(s_padding, y), QPointF(width - s_padding, y));
    }
    y += 16;
    const double footerTop = y;
    // The code starts at 360 - 22 - 64 = 274 and the text at 68, which leaves 274 - 12 - 68 = 194
    // units for the name and tagline.
    const double qrLeft = width - s_padding - s_qrSide;
    const double textLeft = s_padding + 36 + 10;
    const double textWidth = qrLeft - 12 - textLeft;
    if (painter)
        drawAppIcon(*painter, QRectF(s_padding, footerTop, 36, 36), palette);
    y += text(data.appName, nameFont, palette.headingInk, textLeft, textWidth, Qt::AlignLeft, 1);
    y += 2;
    y += text(data.tagline, tagFont, palette.mutedInk, textLeft, textWidth, Qt::AlignLeft, 2);
    // Keeps the bottom of the left column, at least the icon's 36 units, before y returns to
    // footerTop for the QR column. The lower of the two ends the poster.
    const double leftBottom = std::max(y, footerTop + 36);
    y = footerTop;
    if (painter)
        drawQr(*painter, QRectF(qrLeft, footerTop, s_qrSide, s_qrSide), encodeQrCode(data.downloadLink.toUtf8()),
               palette);
    y += s_qrSide + 4;
    const double hintWidth = s_qrSide + 40;
    y += text(data.scanHint, sized(base, 10), palette.mutedInk, width - s_padding - hintWidth, hintWidth,
              Qt::AlignRight, 2);
    y = std::max(y, leftBottom) + 22;
    if (painter)
        painter->restore();
    return int(std::ceil(y));
}

} // namespace

std::optional<QrMatrix> encodeQrCode(const QByteArray &text)
{
    // Reads a C string, so the text ends at its first zero byte. The answer is null on failure,
    // for instance when the text is too long for the largest code.
    QRcode *code = QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_L);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
    // The lowest bit of each byte tells dark from light; the higher bits describe the module's
    // role and are masked off.
    for (size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return matrix;
}

TodoSharePoster::TodoSharePoster(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("share-poster"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TodoSharePoster::setData(SharePosterData data)
{
    m_data = std::move(data);
    setAccessibleName(m_data.title);
    // New data can change the height, so layouts have to ask for the size hint again. The update
    // covers content that changes while the size stays the same.
    updateGeometry();
    update();
}

QSize TodoSharePoster::sizeHint() const
{
    return {kWidth, heightFor(m_data, font())};
}

int TodoSharePoster::heightFor(const SharePosterData &data, const QFont &base)
{
    // The palette supplies colours and no sizes, so any scheme gives the same height, and
    // measuring does not depend on the current theme.
    return layoutPoster(nullptr, data, AppPalette::forId(AppColorSchemeId::douban), base);
}

QImage TodoSharePoster::render(const SharePosterData &data, const AppPalette &palette, const QFont &base, double scale)
{
    // Measured in poster units and scaled afterwards: a height of 500 at scale 3 gives an image of
    // 1080 by 1500 pixels.
    const int height = heightFor(data, base);
    QImage image(QSize(int(std::round(kWidth * scale)), int(std::round(height * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the rounded card does not cover the corners, so
    // they must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(colorOf(palette.outlineSoft), 1));
    painter.setBrush(colorOf(palette.cardSurface));
    painter.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, height - 1), 16, 16);
    layoutPoster(&painter, data, palette, base);
    // Ends painting before the image is handed out, since it should not be used while a painter is
    // active on it.
    painter.end();
    return image;
}

QByteArray TodoSharePoster::renderPng(const SharePosterData &data, const AppPalette &palette, const QFont &base,
                                      double scale)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of an image in the buffer, so an empty array is returned in
    // place of bytes.
    if (!render(data, palette, base, scale).save(&buffer, "PNG"))
        return {};
    return bytes;
}

void TodoSharePoster::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colorOf(palette.outlineSoft), 1));
    painter.setBrush(colorOf(palette.cardSurface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    layoutPoster(&painter, m_data, palette, font());
}

void TodoSharePoster::changeEvent(QEvent *event)
{
    // The poster's height follows from its font, so a font change makes the old size hint stale.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace vellora
