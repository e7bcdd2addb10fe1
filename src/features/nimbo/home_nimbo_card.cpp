/*
 * Paints the home page's Nimbo card and passes its content on to two labels, three count items and
 * two round buttons that lie on it. setContent is the one way in for data: it compares the new
 * content with the stored copy and hands the pieces to the child widgets, while the card's own
 * painting takes just the selected flag from it. Clicks go the other way, as the two request
 * signals or as the card's own click. Colours come from the current app palette, so a theme change
 * has to reach the labels as well as the painting.
 */
#include "features/nimbo/home_nimbo_card.h"

#include "core/text.h"
#include "ui/clamped_label.h"
#include "ui/focus_ring.h"
#include "ui/icons.h"
#include "ui/progress_ring.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace vellora {

namespace {

constexpr MaterialIcon s_reviewIcon{"fact_check_outlined", 0xf0c5};
constexpr MaterialIcon s_queuedIcon{"hourglass_empty", 0xe88b};
constexpr MaterialIcon s_waitingIcon{"pending_actions_outlined", 0xf1bb};
constexpr MaterialIcon s_refreshIcon{"refresh", 0xe5d5};
constexpr MaterialIcon s_settingsIcon{"settings_outlined", 0xe8b8};

constexpr int s_radius = 18;
constexpr int s_buttonSide = 40;
constexpr int s_buttonInset = 6;
// The title leaves this much free on the right for the two buttons.
constexpr int s_titleRightGap = 84;
constexpr QSizeF s_foxSize{72, 67};

// What the card's texts and glyphs are drawn in: the page background over the highlight fill.
QColor onCard(double alpha = 1.0)
{
    // The palette is read at each call, so painting picks up a new theme at the next repaint; a
    // colour stored in a widget's palette has to be set again.
    QColor color = QColor::fromRgba(currentAppPalette().pageBackground);
    color.setAlphaF(alpha);
    return color;
}

// Our fox: a head with pointed ears, the eyes and the nose cut out, drawn into `box`.
void paintFox(QPainter &painter, const QRectF &box, const QColor &color)
{
    // Maps a point of a 72 by 67 grid into the box: x 36 in a box 144 wide that starts at 10 lands
    // at 10 + 36 / 72 * 144 = 82.
    const auto at = [&box](double x, double y) {
        return QPointF(box.left() + x / 72.0 * box.width(), box.top() + y / 67.0 * box.height());
    };
    // The outline is mirrored around x = 36: the point at 68 on the right has its partner at 4 on
    // the left. Move points in pairs to keep the head even.
    QPainterPath head;
    head.moveTo(at(4, 2));
    head.lineTo(at(25, 19));
    head.quadTo(at(36, 15), at(47, 19));
    head.lineTo(at(68, 2));
    head.quadTo(at(71, 24), at(64, 37));
    head.quadTo(at(52, 52), at(36, 65));
    head.quadTo(at(20, 52), at(8, 37));
    head.quadTo(at(1, 24), at(4, 2));
    head.closeSubpath();
    QPainterPath holes;
    // Both eye radii come from the box width, so the eyes keep their shape in a stretched box; at
    // 72 wide they are 3.4 and 4.08.
    const double eye = box.width() / 72.0 * 3.4;
    holes.addEllipse(at(25, 33), eye, eye * 1.2);
    holes.addEllipse(at(47, 33), eye, eye * 1.2);
    QPainterPath nose;
    nose.moveTo(at(32, 51));
    nose.lineTo(at(40, 51));
    nose.lineTo(at(36, 56));
    nose.closeSubpath();
    holes.addPath(nose);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The holes are cut out of the path, not painted over it, so the card shows through the eyes
    // and the nose even when the colour is translucent.
    painter.drawPath(head.subtracted(holes));
    painter.restore();
}

} // namespace

// --- NimboCountItem --------------------------------------------------------------------------

NimboCountItem::NimboCountItem(MaterialIcon icon, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
{
    // The row shares out its width by stretch and ignores the width in sizeHint; the height stays
    // at the hint's 22.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void NimboCountItem::setValues(const QString &label, qsizetype count)
{
    if (m_label == label && m_count == count)
        return;
    m_label = label;
    m_count = count;
    setAccessibleName(label + u' ' + QString::number(count));
    update();
}

QSize NimboCountItem::sizeHint() const
{
    return {60, 22};
}

// Measures icon, label and number at full size first, then draws all three under one scale, so
// they shrink together.
void NimboCountItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont iconFont = materialIconFont(15);
    const QFont labelFont = fontOfSize(font(), 12);
    QFont countFont = fontOfSize(font(), 13);
    countFont.setWeight(QFont::Bold);
    const QString count = QString::number(m_count);
    const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(m_label);
    const double countWidth = QFontMetricsF(countFont).horizontalAdvance(count);
    // Icon 15, gap 4, label, gap 5, number. A label of 40 and a number of 16 make 80; in an item
    // 60 wide the scale becomes 0.75.
    const double natural = 15 + 4 + labelWidth + 5 + countWidth;
    // Scaled down (never up) to fit its share of the row, kept on the left.
    const double scale = natural > width() ? width() / natural : 1.0;
    painter.translate(0, height() / 2.0);
    painter.scale(scale, scale);
    // Divided by the scale so that it fills the item once scaled: 22 / 0.75 is about 29.3, which
    // paints as 22.
    const double line = height() / scale;
    double x = 0;
    painter.setPen(onCard(0.9));
    painter.setFont(iconFont);
    painter.drawText(QRectF(x, -line / 2, 15, line), Qt::AlignCenter, m_icon.glyph());
    x += 15 + 4;
    painter.setFont(labelFont);
    painter.drawText(QRectF(x, -line / 2, labelWidth + 1, line), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    x += labelWidth + 5;
    painter.setPen(onCard());
    painter.setFont(countFont);
    painter.drawText(QRectF(x, -line / 2, countWidth + 1, line), Qt::AlignLeft | Qt::AlignVCenter, count);
}

void NimboCountItem::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
}

// --- HomeNimboIconButton ---------------------------------------------------------------------

HomeNimboIconButton::HomeNimboIconButton(MaterialIcon glyph, QWidget *parent)
    : IconButton(glyph, QString(), parent)
    , m_ring(new ProgressRing(this))
{
    setSizes(s_buttonSide, 20);
    setFixedSize(s_buttonSide, s_buttonSide);
    setColorRole(&AppPalette::pageBackground);
    m_ring->setSizes(17, 2);
    m_ring->setColorRole(&AppPalette::pageBackground);
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->hide();
}

// Swaps the glyph for the progress ring and disables the button, so it can't ask for a second
// refresh before setBusy(false).
void HomeNimboIconButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    setEnabled(!busy);
    // The glyph steps aside for the circle.
    if (busy)
        setColor([](const AppPalette &) { return Argb{0}; });
    else
        setColorRole(&AppPalette::pageBackground);
    // The ring takes a copy of the button's accessible name at each switch; a name changed in
    // between isn't passed on.
    m_ring->setAccessibleName(accessibleName());
    m_ring->setVisible(busy);
}

void HomeNimboIconButton::resizeEvent(QResizeEvent *event)
{
    IconButton::resizeEvent(event);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

// --- HomeNimboTaskCard -----------------------------------------------------------------------

HomeNimboTaskCard::HomeNimboTaskCard(bool chinese, QWidget *parent)
    : QAbstractButton(parent)
    , m_chinese(chinese)
    , m_title(new ClampedLabel(QString(), 1, this))
    , m_subtitle(new ClampedLabel(QString(), 2, this))
    , m_review(new NimboCountItem(s_reviewIcon, this))
    , m_queued(new NimboCountItem(s_queuedIcon, this))
    , m_waiting(new NimboCountItem(s_waitingIcon, this))
    , m_refresh(new HomeNimboIconButton(s_refreshIcon, this))
    , m_settings(new HomeNimboIconButton(s_settingsIcon, this))
{
    setObjectName(QStringLiteral("home-nimbo-list"));
    setFocusPolicy(Qt::StrongFocus);
    // The card is painted inside room for its shadow.
    setFocusRingShape(this, {.inset = QMargins(3, 1, 3, 6), .radius = s_radius});
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_title->setObjectName(QStringLiteral("home-nimbo-title"));
    QFont titleFont = fontOfSize(font(), 17);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_subtitle->setObjectName(QStringLiteral("home-nimbo-subtitle"));
    m_subtitle->setFont(fontOfSize(font(), 13));
    m_review->setObjectName(QStringLiteral("home-nimbo-count-review"));
    m_queued->setObjectName(QStringLiteral("home-nimbo-count-queued"));
    m_waiting->setObjectName(QStringLiteral("home-nimbo-count-waiting"));
    m_refresh->setObjectName(QStringLiteral("home-nimbo-refresh"));
    m_settings->setObjectName(QStringLiteral("home-nimbo-settings"));
    // Presses and hovering on the labels go to the card. The count items need no such flag,
    // because a plain QWidget ignores mouse presses and Qt then offers them to the parent.
    for (QWidget *text : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle)})
        text->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *column = new QVBoxLayout(this);
    // Measured from the widget's edge, shadow room included: 18 on the left is 15 inside the
    // painted card, 16 at the bottom is 10.
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 2, s_titleRightGap - 18, 0);
    titleRow->addWidget(m_title);
    column->addLayout(titleRow);
    column->addSpacing(8);
    column->addWidget(m_subtitle);
    column->addSpacing(14);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(8);
    // Equal stretch gives equal shares: in a card 340 wide, 340 - 36 - 16 leaves 288, or 96 for
    // each item.
    for (NimboCountItem *item : {m_review, m_queued, m_waiting})
        counts->addWidget(item, 1);
    column->addLayout(counts);

    connect(m_refresh, &QAbstractButton::clicked, this, &HomeNimboTaskCard::refreshRequested);
    connect(m_settings, &QAbstractButton::clicked, this, &HomeNimboTaskCard::settingsRequested);
    applyTextColours();
}

void HomeNimboTaskCard::setContent(const HomeNimboCardContent &content, bool chinese)
{
    // The title test lets the first call through: content equal to the default member would
    // otherwise leave the counts and tool tips unset.
    if (m_content == content && m_chinese == chinese && !m_title->text().isEmpty())
        return;
    // Compared before m_content is overwritten. The card paints this field itself, so a change in
    // it needs the update() below.
    const bool selectedChanged = m_content.selected != content.selected;
    m_content = content;
    m_chinese = chinese;
    m_title->setText(content.title);
    m_subtitle->setMaximumLines(content.expandedSubtitle ? 10 : 2);
    m_subtitle->setText(content.subtitle);
    m_review->setValues(zhEn(chinese, u"待验收", u"To review"), content.reviewCount);
    m_queued->setValues(zhEn(chinese, u"排队中", u"Queued"), content.queuedCount);
    m_waiting->setValues(zhEn(chinese, u"待安排", u"To plan"), content.waitingCount);
    m_refresh->setToolTipText(chinese ? QStringLiteral("刷新") + content.name + QStringLiteral("状态")
                                      : QStringLiteral("Refresh ") + content.name + QStringLiteral(" status"));
    m_settings->setToolTipText(content.name + zhEn(chinese, u"设置", u" Settings"));
    m_refresh->setBusy(content.refreshing);
    setAccessibleName(content.title);
    setAccessibleDescription(content.subtitle);
    if (selectedChanged)
        update();
}

// Stores the colours in the labels' own palettes, the title at full strength and the subtitle at
// 0.92, so changeEvent has to run this again after a theme change.
void HomeNimboTaskCard::applyTextColours()
{
    for (QWidget *text : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_subtitle)}) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, onCard(text == m_title ? 1.0 : 0.92));
        text->setPalette(palette);
    }
}

// The buttons are outside the layout and are placed from the right edge: in a card 400 wide,
// settings starts at 354 and refresh at 314.
void HomeNimboTaskCard::placeButtons()
{
    m_settings->move(width() - s_buttonInset - s_buttonSide, s_buttonInset);
    m_refresh->move(m_settings->x() - s_buttonSide, s_buttonInset);
}

void HomeNimboTaskCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeButtons();
}

void HomeNimboTaskCard::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyTextColours();
        update();
    }
}

void HomeNimboTaskCard::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same insets as the focus ring's in the constructor; change both together, or the ring
    // leaves the card's edge.
    const QRectF card = QRectF(rect()).adjusted(3, 1, -3, -6);
    // A soft shadow of the fill's own colour, a few layers stepping down below the card.
    QColor shadow = QColor::fromRgba(palette.highlight);
    painter.setPen(Qt::NoPen);
    // The translucent layers add up: where all four overlap they cover 1 - 0.93^4, about 25
    // percent. The outermost grows by 2.8 at the sides and 4.8 at the bottom, within the room of 3
    // and 6.
    for (int step = 1; step <= 4; ++step) {
        shadow.setAlphaF(0.07);
        painter.setBrush(shadow);
        painter.drawRoundedRect(card.adjusted(-step * 0.7, step * 0.8, step * 0.7, step * 1.2), s_radius + step,
                                s_radius + step);
    }
    QColor fill = QColor::fromRgba(palette.highlight);
    if (isDown())
        fill = QColor::fromRgba(colors::lerp(palette.highlight, palette.ink, 0.08));
    painter.setBrush(fill);
    painter.drawRoundedRect(card, s_radius, s_radius);
    paintFox(painter,
             QRectF(card.right() - 14 - s_foxSize.width(), card.bottom() - 6 - s_foxSize.height(), s_foxSize.width(),
                    s_foxSize.height()),
             onCard(0.2));
    if (m_content.selected || hasFocus()) {
        // Selection wins over focus: 0.85 when selected, focused or not, and 0.6 for focus alone.
        // The inset of 0.8 is half the pen's 1.6, which keeps the stroke inside the card.
        QPen border(onCard(hasFocus() && !m_content.selected ? 0.6 : 0.85), 1.6);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(0.8, 0.8, -0.8, -0.8), s_radius - 0.8, s_radius - 0.8);
    }
}

} // namespace vellora
