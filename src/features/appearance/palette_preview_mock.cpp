/*
 * Lays out and paints a miniature to-do screen from one palette, with one live child, the
 * checkable task row. display() hands the palette and texts to both widgets and repaints them.
 * geometry() is the single source of the layout: painting, the size hints and the placing of the
 * child all read it, so a change there moves them together. The parent draws the frame of the task
 * card and the child draws the row's content on top. Toggling the child repaints the parent, whose
 * count depends on it.
 */
#include "features/appearance/palette_preview_mock.h"

#include "core/text.h"
#include "features/appearance/appearance_paint.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QPainter>

namespace vellora {

namespace {

constexpr MaterialIcon s_sun{"wb_sunny_outlined", 0xe430};
constexpr MaterialIcon s_circle{"radio_button_unchecked", 0xe836};
constexpr MaterialIcon s_checkCircle{"check_circle", 0xe86c};
constexpr MaterialIcon s_flag{"flag", 0xe153};
constexpr MaterialIcon s_add{"add", 0xe145};

constexpr int s_padding = 14;
constexpr int s_gap = 10;

// Leaves the icon font and the glyph's colour set on the painter, so a caller must set its own
// font and pen before it draws text.
void drawGlyph(QPainter &painter, const QRectF &box, MaterialIcon glyph, int size, const QColor &color)
{
    painter.setFont(materialIconFont(size));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, glyph.glyph());
}

} // namespace

PalettePreviewMock::PalettePreviewMock(QWidget *parent)
    : QWidget(parent)
    , m_task(new PreviewTaskRow(this))
{
    setObjectName(QStringLiteral("custom-palette-preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The "0/2" or "1/2" count is painted by this widget, not by the row, so a toggle has to
    // repaint the parent as well.
    connect(m_task, &QAbstractButton::toggled, this, [this] { update(); });
}

void PalettePreviewMock::display(const AppPalette &palette, bool chinese)
{
    m_palette = palette;
    m_chinese = chinese;
    setAccessibleName(zhEn(chinese, u"示意", u"Preview"));
    m_task->setText(zhEn(chinese, u"整理书桌", u"Tidy the desk"));
    // Reads back the text set just above, so the painted title and the accessible name cannot
    // differ.
    m_task->setAccessibleName(m_task->text());
    m_task->setAppPalette(palette);
    update();
}

bool PalettePreviewMock::isTaskChecked() const
{
    return m_task->isChecked();
}

// Stacks the parts from the top down, using font heights and the widget's width but not its
// height; sizeHint() can therefore derive the height from the result without a circle. At a width
// of 320 the content is 292 wide, each button 141, and the save button runs from 165 to 306, which
// leaves the 14 pixel margin on the right.
PalettePreviewMock::Geometry PalettePreviewMock::geometry() const
{
    const QFontMetrics title(fontOfSize(font(), 14));
    const QFontMetrics row(fontOfSize(font(), 15));
    const QFontMetrics hint(fontOfSize(font(), 12));
    const QFontMetrics button(fontOfSize(font(), 14));
    Geometry g;
    // The half pixel inset puts the middle of the 1 pixel outline on pixel centres, so it stays
    // sharp under antialiasing and inside the widget.
    g.box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double left = s_padding;
    const double width = std::max(40, this->width() - 2 * s_padding);
    double y = s_padding;
    g.title = QRectF(left, y, width, title.height());
    y += title.height() + s_gap;
    // The extra 22 is the 2 pixels between title and subtitle plus 10 above and 10 below;
    // paintEvent() centres the texts on that basis.
    g.listCard = QRectF(left, y, width, row.height() + hint.height() + 22);
    y += g.listCard.height() + 8;
    g.taskCard = QRectF(left, y, width, std::max(row.height(), 24) + 20);
    y += g.taskCard.height() + s_gap + 2;
    const double buttonHeight = button.height() + 16;
    const double half = (width - 10) / 2;
    g.newButton = QRectF(left, y, half, buttonHeight);
    g.saveButton = QRectF(left + half + 10, y, half, buttonHeight);
    return g;
}

QSize PalettePreviewMock::sizeHint() const
{
    const Geometry g = geometry();
    // The bottom of the buttons plus the margin is the full height. The vertical size policy is
    // Fixed, so a layout keeps to this height.
    return {320, static_cast<int>(g.newButton.bottom()) + s_padding};
}

QSize PalettePreviewMock::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void PalettePreviewMock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The child sits in no layout, so it is placed by hand each time the size changes.
    m_task->setGeometry(geometry().taskCard.toRect());
}

void PalettePreviewMock::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes the row heights: the layout has to ask for the size hint again, and
        // the row is moved here because a resize event comes only if the size really changes.
        updateGeometry();
        m_task->setGeometry(geometry().taskCard.toRect());
    }
}

void PalettePreviewMock::paintEvent(QPaintEvent *)
{
    const AppPalette &p = m_palette;
    const Geometry g = geometry();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(paintColor(p.outline), 1));
    painter.setBrush(paintColor(p.pageBackground));
    painter.drawRoundedRect(g.box, 16, 16);

    QFont title = fontOfSize(font(), 14);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(paintColor(colors::lerp(p.ink, p.accent, 0.32)));
    painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter, zhEn(m_chinese, u"示意", u"Preview"));

    // Both cards are framed here; the task row is a child widget, so it paints after this and over
    // its card.
    for (const QRectF &card : {g.listCard, g.taskCard}) {
        painter.setPen(QPen(paintColor(p.outline, 0.55), 1));
        painter.setBrush(paintColor(p.cardSurface));
        painter.drawRoundedRect(card, 12, 12);
    }

    // The list row: sun, title over subtitle, count.
    const QRectF list = g.listCard.adjusted(12, 0, -12, 0);
    drawGlyph(painter, QRectF(list.left(), list.top(), 24, list.height()), s_sun, 22, paintColor(p.accent));
    const QFont rowFont = fontOfSize(font(), 15);
    const QFont hintFont = fontOfSize(font(), 12);
    const QFont countFont = fontOfSize(font(), 13);
    const QString count = m_task->isChecked() ? QStringLiteral("1/2") : QStringLiteral("0/2");
    const double countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 4;
    const double textLeft = list.left() + 36;
    // What is left between the icon column and the count, less a gap of 8. At a width of 320 with
    // a count 30 wide this is 294 - 30 - 8 - 62 = 194. The floor of 10 keeps the box and the
    // eliding width positive in a narrow widget.
    const double textWidth = std::max(10.0, list.right() - countWidth - 8 - textLeft);
    const double rowHeight = QFontMetrics(rowFont).height();
    const double hintHeight = QFontMetrics(hintFont).height();
    const double textTop = list.top() + (list.height() - rowHeight - hintHeight - 2) / 2;
    painter.setFont(rowFont);
    painter.setPen(paintColor(p.ink));
    painter.drawText(QRectF(textLeft, textTop, textWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(rowFont).elidedText(zhEn(m_chinese, u"今日事项", u"Today"), Qt::ElideRight,
                                                      static_cast<int>(textWidth)));
    painter.setFont(hintFont);
    painter.setPen(paintColor(p.mutedInk));
    painter.drawText(
        QRectF(textLeft, textTop + rowHeight + 2, textWidth, hintHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(hintFont).elidedText(zhEn(m_chinese, u"轻点勾选，从容记下", u"Tap to check items off as you go"),
                                          Qt::ElideRight, static_cast<int>(textWidth)));
    painter.setFont(countFont);
    painter.setPen(paintColor(p.ink, 0.6));
    painter.drawText(QRectF(list.right() - countWidth, list.top(), countWidth, list.height()),
                     Qt::AlignRight | Qt::AlignVCenter, count);

    // The buttons: filled and outlined, as the theme draws them.
    const QFont buttonFont = fontOfSize(font(), 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paintColor(p.highlight));
    painter.drawRoundedRect(g.newButton, 10, 10);
    const QString newText = zhEn(m_chinese, u"新建待办", u"New to-do");
    const QFontMetrics buttonMetrics(buttonFont);
    // Glyph (18), gap (6) and text are centred as one group. With a text 60 wide the group is 84,
    // so in a button centred on 84.5 the glyph starts at 42.5 and the text 24 further on, at 66.5.
    const double newWidth = 18 + 6 + buttonMetrics.horizontalAdvance(newText);
    const double newLeft = g.newButton.center().x() - newWidth / 2;
    drawGlyph(painter, QRectF(newLeft, g.newButton.top(), 18, g.newButton.height()), s_add, 18,
              paintColor(p.onHighlight));
    // Needed again, since drawGlyph left the icon font on the painter.
    painter.setFont(buttonFont);
    painter.setPen(paintColor(p.onHighlight));
    painter.drawText(QRectF(newLeft + 24, g.newButton.top(), newWidth - 24, g.newButton.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, newText);
    painter.setPen(QPen(paintColor(p.accent, 0.7), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(g.saveButton.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setPen(paintColor(p.ink));
    painter.drawText(g.saveButton, Qt::AlignCenter, zhEn(m_chinese, u"保存", u"Save"));
}

PreviewTaskRow::PreviewTaskRow(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("custom-palette-preview-task"));
    // Without this a click would never change the checked state, and neither the circle nor the
    // parent's count would follow.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PreviewTaskRow::setAppPalette(const AppPalette &palette)
{
    m_palette = palette;
    update();
}

void PreviewTaskRow::paintEvent(QPaintEvent *)
{
    const AppPalette &p = m_palette;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same inset of 12 as the list card, and the same text offset of 36 below, so the titles
    // of the two cards line up.
    const QRectF row = QRectF(rect()).adjusted(12, 0, -12, 0);
    if (hasFocus()) {
        painter.setPen(QPen(paintColor(p.accent), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 so that the 2 pixel stroke lies wholly inside the widget and is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    drawGlyph(painter, QRectF(row.left(), row.top(), 24, row.height()), isChecked() ? s_checkCircle : s_circle, 22,
              paintColor(p.accent));
    drawGlyph(painter, QRectF(row.right() - 24, row.top(), 24, row.height()), s_flag, 20, paintColor(p.highlight));
    QFont title = fontOfSize(font(), 15);
    title.setStrikeOut(isChecked());
    painter.setFont(title);
    painter.setPen(paintColor(p.ink));
    // 36 is the icon column and 32 the flag's box of 24 with a gap of 8, so a long title is elided
    // before it reaches the flag.
    const QRectF textBox(row.left() + 36, row.top(), std::max(10.0, row.width() - 36 - 32), row.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(title).elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width())));
}

} // namespace vellora
