/*
 * Paints one list of the home page by hand, as a wide row or as a grid card, and places a real
 * menu button on top. The content is fixed at construction, which also decides whether there is a
 * menu button and how it looks; a change of data needs a new tile. sizeHint() gives the height,
 * resizeEvent() places the button, and the paint methods leave room for it beside the text.
 */
#include "features/home/home_list_tiles.h"

#include "core/text.h"
#include "ui/icons.h"
#include "ui/popup_menu.h"
#include "ui/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace vellora {

namespace {

constexpr MaterialIcon s_lock{"lock", 0xe897};
constexpr MaterialIcon s_pin{"push_pin", 0xf10d};

QColor colorOf(Argb argb)
{
    // fromRgba() keeps the alpha, which QColor's plain QRgb constructor would drop; the
    // translucent accents depend on it.
    return QColor::fromRgba(argb);
}

} // namespace

HomeListTile::HomeListTile(Form form, HomeListTileContent content, bool chinese, QWidget *parent)
    : QAbstractButton(parent)
    , m_form(form)
    , m_content(std::move(content))
    , m_chinese(chinese)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Reads m_content, since the parameter has been moved from by now.
    setAccessibleName(m_content.title);
    QString description = progressText();
    if (m_content.isPrivate)
        description += QStringLiteral(", ") + zhEn(chinese, u"私密清单", u"Private list");
    // Progress and the private mark are only painted, so a screen reader gets them from here, as
    // "2/5, Private list".
    setAccessibleDescription(description);
    if (m_form == Form::row)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_content.menu) {
        // A private list does not count as pinned here, whatever its flag says. A pinned list's
        // button shows the pin in place of the dots but opens the same menu.
        const bool pinned = m_content.isPinned && !m_content.isPrivate;
        // The entry builder below captures copies, so the menu reflects the state the tile was
        // made with.
        const HomeListMenuActions actions = *m_content.menu;
        const bool collapsed = m_content.isCollapsedList;
        m_menu = new MenuButton(
            pinned ? zhEn(chinese, u"已钉到小组件", u"Pinned to widget") : zhEn(chinese, u"更多", u"More"),
            [collapsed, pinned, chinese, actions] {
                return categoryListMenuEntries(collapsed, pinned, chinese, actions);
            },
            this, pinned ? s_pin : icons::moreHoriz);
        m_menu->setObjectName(QStringLiteral("home-list-menu"));
        m_menu->setMenuOptions(
            {.minimumWidth = 168, .objectName = QStringLiteral("home-list-menu-popup"), .alignRight = true});
        if (m_form == Form::card)
            m_menu->setSizes(28, pinned ? 14 : 20);
        else
            m_menu->setSizes(36, pinned ? 18 : 22);
        // The dots are muted; the pin keeps the button's own colour.
        if (!pinned)
            m_menu->setColorRole(&AppPalette::mutedInk);
        connect(m_menu, &MenuButton::triggered, this, &HomeListTile::menuTriggered);
    }
}

QString HomeListTile::progressText() const
{
    return QStringLiteral("%1/%2").arg(m_content.doneCount).arg(m_content.totalCount);
}

QSize HomeListTile::sizeHint() const
{
    // A card is as high as its grid row. A row is 60 high, or 72 with a subtitle;
    // makeReorderable() takes its row height from here.
    if (m_form == Form::card)
        return {120, homeListsGridMetrics(m_content.gridSize).rowHeight};
    return {240, m_content.subtitle.isEmpty() ? 60 : 72};
}

void HomeListTile::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (!m_menu)
        return;
    if (m_form == Form::card) {
        // The pin mark sits 10 below the top; the more icon 5 above the band's edge.
        m_menu->setGeometry(width() - 28 - 4, m_content.isPinned ? 10 : 5, 28, 24);
    } else {
        const QSize size = m_menu->sizeHint();
        // Centred vertically, 6 from the right edge. paintRow() reads the width set here to keep
        // its text clear of the button.
        m_menu->setGeometry(width() - size.width() - 6, (height() - size.height()) / 2, size.width(), size.height());
    }
}

void HomeListTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_form == Form::card)
        paintCard(painter);
    else
        paintRow(painter);
}

void HomeListTile::paintRow(QPainter &painter)
{
    const AppPalette &palette = currentAppPalette();
    // 0.7 is half of the thickest outline, 1.4, so the stroke stays wholly inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    Argb fill = palette.cardSurface;
    if (m_content.selected)
        fill = colors::alphaBlend(colors::withAlpha(palette.accent, 0.10), palette.cardSurface);
    painter.fillPath(shape, colorOf(fill));
    // The band along the left edge in the list's colour.
    painter.save();
    // The clip rounds the band's corners along with the card's.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(card.left(), card.top(), 10, card.height()),
                     colorOf(m_content.listColor.value_or(palette.accent)));
    // The clip must be gone before the outline is drawn, or the outer half of its stroke would be
    // cut away.
    painter.restore();
    const bool strong = m_content.selected || hasFocus();
    // Selection changes both the colour and the thickness of the outline, focus alone only the
    // thickness.
    painter.setPen(QPen(colorOf(m_content.selected ? colors::withAlpha(palette.accent, 0.65) : palette.outlineSoft),
                        strong ? 1.4 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    painter.setFont(materialIconFont(22));
    painter.setPen(colorOf(palette.accent));
    painter.drawText(QRect(20, 0, 28, height()), Qt::AlignCenter, m_content.icon.glyph());

    const QFont titleFont = fontOfSize(font(), 15);
    const QFont smallFont = fontOfSize(font(), 12);
    const QString progress = progressText();
    // Measured in the title font because it is painted in that font too; change both together.
    const int progressWidth = QFontMetrics(titleFont).horizontalAdvance(progress);
    // The button's width and its margin of 6, with 4 to spare; without a button, the chevron's
    // box, which starts 32 from the right, with 2 to spare.
    const int trailing = m_menu ? m_menu->width() + 10 : 34;
    const int progressRight = width() - trailing;
    painter.setFont(titleFont);
    painter.setPen(colorOf(palette.mutedInk));
    painter.drawText(QRect(progressRight - progressWidth, 0, progressWidth, height()), Qt::AlignVCenter, progress);
    if (!m_menu) {
        painter.setFont(materialIconFont(22));
        painter.drawText(QRect(width() - 32, 0, 24, height()), Qt::AlignCenter, icons::chevronRight.glyph());
    }
    const int textLeft = 58;
    const int lockWidth = m_content.isPrivate ? 18 : 0;
    // What is left between the icon and the progress. At width 300 without a menu, progress 30
    // wide: 266 - 30 - 12 - 58 = 166, or 148 with a lock. Never below 0, so a very narrow tile
    // elides instead of getting a negative width.
    const int textWidth = std::max(0, progressRight - progressWidth - 12 - textLeft - lockWidth);
    painter.setFont(titleFont);
    painter.setPen(colorOf(palette.ink));
    const QString title = QFontMetrics(titleFont).elidedText(m_content.title, Qt::ElideRight, textWidth);
    const int titleTop = m_content.subtitle.isEmpty() ? 0 : 10;
    const int titleHeight = m_content.subtitle.isEmpty() ? height() : 24;
    painter.drawText(QRect(textLeft, titleTop, textWidth, titleHeight), Qt::AlignVCenter, title);
    if (m_content.isPrivate) {
        // Measures the elided title, so the lock follows the text as it is painted. Its gap of 4
        // and box of 14 are the 18 set aside in lockWidth.
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title);
        painter.setFont(materialIconFont(14));
        painter.setPen(colorOf(palette.mutedInk));
        painter.drawText(QRect(textLeft + titleWidth + 4, titleTop, 14, titleHeight), Qt::AlignCenter, s_lock.glyph());
    }
    if (!m_content.subtitle.isEmpty()) {
        painter.setFont(smallFont);
        painter.setPen(colorOf(palette.mutedInk));
        // Starts where the title's box ends (10 + 24) and stops 4 above the bottom. No lock stands
        // on this line, so its width is given back.
        painter.drawText(QRect(textLeft, 34, textWidth + lockWidth, height() - 38), Qt::AlignTop | Qt::TextWordWrap,
                         m_content.subtitle);
    }
}

void HomeListTile::paintCard(QPainter &painter)
{
    const AppPalette &palette = currentAppPalette();
    const QRectF card = QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    painter.fillPath(shape, colorOf(palette.cardSurface));
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), 10),
                     colorOf(m_content.listColor.value_or(palette.accent)));
    painter.restore();
    painter.setPen(QPen(colorOf(palette.outlineSoft), hasFocus() ? 1.4 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const bool small = m_content.gridSize == HomeListsGridSize::small;
    const int left = 12;
    const int top = 18;
    painter.setFont(materialIconFont(20));
    painter.setPen(colorOf(palette.accent));
    painter.drawText(QRect(left, top, 20, 20), Qt::AlignCenter, m_content.icon.glyph());
    const QFont nameFont = fontOfSize(font(), small ? 13 : 14);
    const QFont countFont = fontOfSize(font(), 12);
    const int textLeft = left + 20 + 8;
    const int lockWidth = m_content.isPrivate ? 16 : 0;
    // Keeps 30 free at the right for the menu button, whether or not there is one. At width 120
    // the name gets 120 - 40 - 30 = 50, or 34 with a lock.
    const int textWidth = std::max(0, width() - textLeft - 30 - lockWidth);
    const QFontMetrics nameMetrics(nameFont);
    const QString name = nameMetrics.elidedText(m_content.title, Qt::ElideRight, textWidth);
    painter.setFont(nameFont);
    painter.setPen(colorOf(palette.ink));
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignVCenter, name);
    if (m_content.isPrivate) {
        painter.setFont(materialIconFont(12));
        painter.setPen(colorOf(palette.mutedInk));
        painter.drawText(QRect(textLeft + nameMetrics.horizontalAdvance(name) + 3, top, 12, nameMetrics.height()),
                         Qt::AlignCenter, s_lock.glyph());
    }
    painter.setFont(countFont);
    painter.setPen(colorOf(palette.mutedInk));
    const int countTop = top + nameMetrics.height() + 2;
    painter.drawText(QRect(textLeft, countTop, textWidth, QFontMetrics(countFont).height()), Qt::AlignVCenter,
                     progressText());
    // Small cards have no room for titles, and a private list's to-dos must not be readable on the
    // home page. This holds even if previewTitles is filled.
    if (small || m_content.isPrivate)
        return;
    const QFont previewFont = fontOfSize(font(), 12);
    const QFontMetrics previewMetrics(previewFont);
    painter.setFont(previewFont);
    painter.setPen(colorOf(palette.ink));
    int y = countTop + QFontMetrics(countFont).height() + 4;
    for (const QString &title : m_content.previewTitles) {
        if (y + previewMetrics.height() > height() - 2)
            break;
        const QString line =
            previewMetrics.elidedText(QStringLiteral("•  ") + title, Qt::ElideRight, width() - 2 * left);
        painter.drawText(QRect(left, y, width() - 2 * left, previewMetrics.height()), Qt::AlignVCenter, line);
        y += previewMetrics.height() + 4;
    }
}

} // namespace vellora
