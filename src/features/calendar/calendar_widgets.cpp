/*
 * Custom-painted buttons for a calendar: day cells with planned dots, list tabs and to-do rows.
 * Callers push data in through show() or setLabel(), which store it and ask for a repaint; each
 * paintEvent() then draws from that stored state and reads the palette afresh. A day cell passes
 * its to-do count on to a marker child that paints the dots, while tabs under one parent settle on
 * a common font size. Clicks, checked state and keyboard handling are left to QAbstractButton.
 */
#include "features/calendar/calendar_widgets.h"

#include "ui/icons.h"
#include "ui/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vellora {

namespace {

constexpr MaterialIcon s_checkCircle{"check_circle", 0xe86c};
constexpr MaterialIcon s_emptyCircle{"radio_button_unchecked", 0xe836};

// The opacity multiplies the alpha already in the colour instead of replacing it: alpha 0.5 with
// opacity 0.6 gives 0.3.
QColor color(Argb argb, double opacity = 1.0)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// A number readable on the accent: the page colour when it contrasts enough, else white or black.
QColor onAccent(const AppPalette &palette)
{
    const QColor accent = color(palette.accent);
    // lightnessF() is HSL lightness, the mean of the strongest and weakest channel. An accent of
    // #80c0ff gives (1.0 + 0.5) / 2 = 0.75, so its number is black.
    return accent.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

CalendarDayMarker::CalendarDayMarker(QWidget *parent)
    : QWidget(parent)
{
    // The marker lies over its cell as a child widget, so without this a press on the dots would
    // reach the marker instead of the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(8);
}

void CalendarDayMarker::setDots(int dots)
{
    // Clamping comes before the comparison, so a negative count reads as 0, and going from 3
    // planned to-dos to 5 causes no repaint.
    const int shown = std::clamp(dots, 0, 3);
    if (shown == m_dots)
        return;
    m_dots = shown;
    update();
}

void CalendarDayMarker::paintEvent(QPaintEvent *)
{
    if (m_dots == 0)
        return;
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The dots sit below the selected circle, on the page: the number's colour there would vanish
    // on a light page, so they keep the accent.
    painter.setBrush(color(palette.accent));
    // Dots are 4 wide with gaps of 2, so three take 3 * 4 + 2 * 2 = 16. In a marker 40 wide they
    // start at x = 12, 18 and 24; the loop's step of 6 is dot plus gap and must change along with
    // this formula.
    const int width = m_dots * 4 + (m_dots - 1) * 2;
    double x = (this->width() - width) / 2.0;
    const double y = (height() - 4) / 2.0;
    for (int i = 0; i < m_dots; ++i, x += 6)
        painter.drawEllipse(QRectF(x, y, 4, 4));
}

CalendarDayCell::CalendarDayCell(QWidget *parent)
    : QAbstractButton(parent)
    , m_marker(new CalendarDayMarker(this))
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Fills the cell for a date and can be called again to reuse it for another. The name hides
// QWidget::show(), and this function does not change the cell's visibility.
void CalendarDayCell::show(QDate date, const CalendarDayLook &look, const QString &accessibleText)
{
    m_date = date;
    m_look = look;
    // The parts are not zero-padded: 5 March 2025 gives "2025-3-5". The object names follow the
    // date, so a reused cell is found under its new day only.
    const QString key = QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
    setObjectName(QStringLiteral("calendar-day-") + key);
    m_marker->setObjectName(QStringLiteral("calendar-day-marker-") + key);
    m_marker->setDots(look.planned);
    setText(QString::number(date.day()));
    setAccessibleName(accessibleText);
    setEnabled(look.selectable);
    setCursor(look.selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A change of only selected or today alters no button property, so the repaint has to be
    // requested here.
    update();
}

void CalendarDayCell::resizeEvent(QResizeEvent *event)
{
    // No layout manages the marker, so it is placed by hand on each resize. In a cell 48 high it
    // covers y = 38 to 46, directly below the number's circle, which ends at 38.
    QAbstractButton::resizeEvent(event);
    // The 44-high cell sits in a 2-pixel margin: circle 32 from its top + 2, then the dots.
    m_marker->setGeometry(2, 2 + 4 + 32, width() - 4, 8);
}

void CalendarDayCell::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fading reaches the number and today's ring. A selected day ignores it: its circle and
    // number are drawn at full strength even outside the month.
    const double opacity = m_look.outsideMonth || !m_look.selectable ? 0.45 : 1.0;
    const QRectF cell = QRectF(rect()).adjusted(2, 2, -2, -2);
    if ((isDown() || underMouse()) && m_look.selectable) {
        // The ink of a tap.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(palette.accent, isDown() ? 0.16 : 0.07));
        // At the hinted size of 44 x 48 the inner cell is 40 x 44, so the ink is a circle of 40.
        // It is painted first and shows as a rim around the selected day's 32-pixel circle.
        const double side = std::min(cell.width(), cell.height());
        painter.drawEllipse(QRectF(cell.center().x() - side / 2, cell.top(), side, side));
    }
    const QRectF circle(cell.center().x() - 16, cell.top() + 4, 32, 32);
    QFont font = fontOfSize(this->font(), 13);
    QColor ink = color(palette.ink, opacity);
    // Selected is tested before today, so a day that is both gets the filled circle and no ring.
    if (m_look.selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(palette.accent));
        painter.drawEllipse(circle);
        font.setWeight(QFont::Bold);
        ink = onAccent(palette);
    } else if (m_look.today) {
        painter.setPen(QPen(color(palette.accent, opacity), 1.4));
        painter.setBrush(Qt::NoBrush);
        // The inset is half of the 1.4 pen, which keeps the ring's outer edge on the same 32-pixel
        // circle that a selected day fills.
        painter.drawEllipse(circle.adjusted(0.7, 0.7, -0.7, -0.7));
        font.setWeight(QFont::Bold);
    } else {
        font.setWeight(QFont::Medium);
    }
    if (hasFocus()) {
        painter.setPen(QPen(color(palette.accent, 0.6), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(cell, 8, 8);
    }
    // The number comes last, on top of circle and focus frame, and needs its own pen because the
    // branches above have changed it.
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(circle, Qt::AlignCenter, text());
}

CalendarTab::CalendarTab(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    // Exclusivity applies among sibling buttons with the same parent, the same group that fitRow()
    // sizes together.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CalendarTab::setLabel(const QString &label)
{
    setText(label);
    setAccessibleName(label);
    // The layout is told that the hint changed, and the row is fitted to the present widths at
    // once. If the layout then resizes a tab, resizeEvent() fits the row again.
    updateGeometry();
    fitRow();
}

QSize CalendarTab::sizeHint() const
{
    // Always measured at the largest size and in bold, whatever is drawn now, so neither selecting
    // nor shrinking changes the hint. Of the 16 extra pixels textRect() takes 8, so a tab that
    // gets its hinted width fits at 14.
    return {QFontMetrics(labelFont(14, true)).horizontalAdvance(text()) + 16, 40};
}

QFont CalendarTab::labelFont(int pixelSize, bool bold) const
{
    QFont font = fontOfSize(this->font(), pixelSize);
    font.setWeight(bold ? QFont::DemiBold : QFont::Medium);
    return font;
}

QRect CalendarTab::textRect() const
{
    // The 2 pixels taken off the bottom keep the label clear of the rule and the selected tab's
    // bar.
    return rect().adjusted(4, 0, -4, -2);
}

QString CalendarTab::shownText() const
{
    return QFontMetrics(labelFont(m_pixelSize, isChecked())).elidedText(text(), Qt::ElideRight, textRect().width());
}

void CalendarTab::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    fitRow();
}

// Any tab can run this for the whole row: it measures each sibling, so the last tab to be resized
// settles the final size. A tab without a parent is a row of its own.
void CalendarTab::fitRow()
{
    // Wider Latin faces and narrow windows would cut "Completed Today"; the row shrinks together
    // (measured bold, so selecting a tab never changes the size) before any label is elided.
    const QList<CalendarTab *> row = parentWidget()
                                         ? parentWidget()->findChildren<CalendarTab *>(Qt::FindDirectChildrenOnly)
                                         : QList<CalendarTab *>{this};
    constexpr int kLargest = 14;
    constexpr int kSmallest = 11;
    int size = kLargest;
    // Sizes 14, 13 and 12 are measured in turn; 11 is the fallback and is taken unmeasured. If the
    // tightest label needs 92 pixels at 14 and 86 at 13 in a width of 88, the row stops at 13.
    // What is still too long at 11 is elided by shownText().
    for (; size > kSmallest; --size) {
        const bool allFit = std::ranges::all_of(row, [size](const CalendarTab *tab) {
            return QFontMetrics(tab->labelFont(size, true)).horizontalAdvance(tab->text()) <= tab->textRect().width();
        });
        if (allFit)
            break;
    }
    // This only repaints and never calls updateGeometry(), so fitting cannot set off a layout pass
    // that resizes the tabs and fits them again.
    for (CalendarTab *tab : row) {
        if (tab->m_pixelSize != size) {
            tab->m_pixelSize = size;
            tab->update();
        }
    }
}

void CalendarTab::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(labelFont(m_pixelSize, isChecked()));
    painter.setPen(isChecked() ? color(palette.accent) : color(palette.mutedInk));
    painter.drawText(textRect(), Qt::AlignCenter, shownText());
    // The rule under all tabs, and the selected tab's bar on it.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), color(palette.outline, 0.6));
    if (isChecked())
        painter.fillRect(QRectF(8, height() - 2.5, width() - 16, 2.5), color(palette.accent));
    if (hasFocus()) {
        painter.setPen(QPen(color(palette.accent, 0.6), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 6, 6);
    }
}

CalendarTodoRow::CalendarTodoRow(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The row keeps its own copy of the to-do, so a later change shows only after another call. As in
// the day cell, this hides QWidget::show() and leaves visibility alone.
void CalendarTodoRow::show(const Todo &todo, const QString &subtitle)
{
    m_todo = todo;
    m_subtitle = subtitle;
    setObjectName(QStringLiteral("calendar-todo-") + todo.id);
    setText(todo.title);
    setAccessibleName(todo.title + QStringLiteral(", ") + subtitle);
    update();
}

QSize CalendarTodoRow::sizeHint() const
{
    return {240, 58};
}

void CalendarTodoRow::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels, so it is neither blurred
    // nor cut at the edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(color(palette.outline, 0.55), 1));
    painter.setBrush(color(isDown() ? palette.sheetSurface : palette.cardColor()));
    painter.drawRoundedRect(card, 12, 12);
    if (hasFocus()) {
        painter.setPen(QPen(color(palette.accent), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 11, 11);
    }

    const bool done = m_todo.status == TodoStatus::completed;
    painter.setFont(materialIconFont(18));
    painter.setPen(done ? color(palette.accent) : color(palette.mutedInk));
    const QRectF icon(12, (height() - 18) / 2.0, 18, 18);
    painter.drawText(icon, Qt::AlignCenter, (done ? s_checkCircle : s_emptyCircle).glyph());

    painter.setFont(materialIconFont(20));
    painter.setPen(color(palette.mutedInk));
    const QRectF chevron(width() - 32, (height() - 20) / 2.0, 20, 20);
    painter.drawText(chevron, Qt::AlignCenter, icons::chevronRight.glyph());

    const double left = icon.right() + 10;
    // Both text lines share this width for their rectangle and their elision. In a row 240 wide
    // the text starts at 40 and the chevron at 208, leaving 208 - 6 - 40 = 162.
    const double room = chevron.left() - 6 - left;
    QFont title = fontOfSize(this->font(), 15);
    title.setWeight(QFont::DemiBold);
    title.setStrikeOut(done);
    // Metrics are fixed when constructed, so weight and strike-out have to be set on the font
    // before this.
    const QFontMetricsF titleMetrics(title);
    QFont meta = fontOfSize(this->font(), 12);
    const QFontMetricsF metaMetrics(meta);
    // Centres the two lines and their gap of 2 as one block. With line heights 20 and 16 in a row
    // of 58, the title starts at (58 - 20 - 2 - 16) / 2 = 10 and the subtitle at 32.
    const double top = (height() - titleMetrics.height() - 2 - metaMetrics.height()) / 2.0;
    painter.setFont(title);
    painter.setPen(done ? color(palette.mutedInk) : color(palette.ink));
    painter.drawText(QRectF(left, top, room, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_todo.title, Qt::ElideRight, room));
    painter.setFont(meta);
    painter.setPen(color(palette.mutedInk));
    painter.drawText(QRectF(left, top + titleMetrics.height() + 2, room, metaMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, metaMetrics.elidedText(m_subtitle, Qt::ElideRight, room));
}

} // namespace vellora
