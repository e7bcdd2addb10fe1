/*
 * Paints the choice tiles for a list's icon and colour, and the tile that expands either set. Each
 * tile stores just its own selected or expanded flag and does not change it on a click: the owner
 * reacts to the button's signals and calls setSelected() or setExpanded() on the tiles concerned.
 * The setters schedule a repaint, and paintEvent() then layers fill, border, focus ring and glyph,
 * in that order, from the palette current at that moment.
 */
#include "features/lists/category_choice_tiles.h"

#include "core/palette.h"
#include "core/text.h"
#include "ui/icons.h"
#include "ui/theme_manager.h"
#include "ui/tool_tips.h"

#include <QEvent>
#include <QPainter>

#include <array>

namespace vellora {

namespace {

// Shared by the icon tiles and the square "More" tile, so both fit the same grid cell.
constexpr int s_iconTile = 44;
constexpr int s_iconGlyph = 24;
constexpr MaterialIcon s_blocked{"block", 0xe14b};

struct ColorName
{
    TodoBackgroundColorId::Value color;
    const char *zh;
    const char *en;
};

// The size is explicit: a further colour needs a higher count, and a count above the number of
// rows would leave entries with null names.
constexpr std::array<ColorName, 20> s_colorNames = {{
    {TodoBackgroundColorId::none, "默认", "Default"},      {TodoBackgroundColorId::sage, "鼠尾草", "Sage"},
    {TodoBackgroundColorId::mint, "薄荷", "Mint"},         {TodoBackgroundColorId::aqua, "湖青", "Aqua"},
    {TodoBackgroundColorId::mist, "雾蓝", "Mist"},         {TodoBackgroundColorId::sky, "天空", "Sky"},
    {TodoBackgroundColorId::dusk, "暮云", "Dusk"},         {TodoBackgroundColorId::periwinkle, "雾堇", "Periwinkle"},
    {TodoBackgroundColorId::wisteria, "紫藤", "Wisteria"}, {TodoBackgroundColorId::lavender, "薰衣草", "Lavender"},
    {TodoBackgroundColorId::lilac, "淡紫", "Lilac"},       {TodoBackgroundColorId::mauve, "藕荷", "Mauve"},
    {TodoBackgroundColorId::sakura, "樱粉", "Sakura"},     {TodoBackgroundColorId::rose, "蔷薇", "Rose"},
    {TodoBackgroundColorId::peony, "牡丹", "Peony"},       {TodoBackgroundColorId::coral, "珊瑚", "Coral"},
    {TodoBackgroundColorId::peach, "蜜桃", "Peach"},       {TodoBackgroundColorId::wheat, "麦芽", "Wheat"},
    {TodoBackgroundColorId::clay, "陶土", "Clay"},         {TodoBackgroundColorId::blush, "胭脂", "Blush"},
}};

QColor colorOf(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// The focus ring every tile draws around itself for keyboard users.
void paintFocusRing(QPainter &painter, const QRectF &box, bool round, const AppPalette &palette)
{
    // The dotted line sets the focus ring apart from the solid accent border of a selected tile.
    painter.setPen(QPen(colorOf(palette.accent), 2, Qt::DotLine));
    // The painter still holds the caller's fill brush, which would otherwise fill the ring's shape
    // again.
    painter.setBrush(Qt::NoBrush);
    if (round)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, 12, 12);
}

} // namespace

QString todoColorName(TodoBackgroundColorId color, bool chinese)
{
    // A colour without a row in the table ends in a null string, which leaves its swatch without a
    // tool tip and accessible name.
    for (const ColorName &name : s_colorNames) {
        if (name.color == color)
            return zhEn(chinese, name.zh, name.en);
    }
    return {};
}

// --- Icons ---------------------------------------------------------------------------------------

CategoryIconChoice::CategoryIconChoice(const TodoListIcon &icon, bool chinese, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(icon.id)
    , m_glyph(icon.icon)
{
    setObjectName(QStringLiteral("category-icon-") + icon.id);
    // Only the words around the id follow the language; the id itself is shown as it is.
    const QString name = zhEn(chinese, u"图标：%1", u"Icon: %1").arg(icon.id);
    setAccessibleName(name);
    setPlainToolTip(this, icon.id);
    setCursor(Qt::PointingHandCursor);
    // A mouse click does not move the focus here, so the ring appears for keyboard users and not
    // after each click.
    setFocusPolicy(Qt::TabFocus);
    // paintEvent() reads underMouse(), so the tile has to be repainted when the pointer enters or
    // leaves.
    setAttribute(Qt::WA_Hover);
}

void CategoryIconChoice::setSelected(bool selected)
{
    // The owner can call this on every tile after a choice; those whose state stays the same are
    // not repainted.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize CategoryIconChoice::sizeHint() const
{
    return {s_iconTile, s_iconTile};
}

void CategoryIconChoice::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void CategoryIconChoice::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel inset makes room for the outer half of the 2-wide border of a selected tile.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The wash is blended over the sheet colour first, so the pressed and hover steps below start
    // from one fill colour in either state.
    QRgb fill = m_selected ? colors::alphaBlend(colors::withAlpha(palette.highlightSoft, 0.9), palette.sheetSurface)
                           : palette.cardSurface;
    // Tested before hover, because a tile pressed with the mouse is normally under the pointer too
    // and would otherwise get the weaker 5 % shade.
    if (isDown())
        fill = colors::lerp(fill, palette.ink, 0.10);
    else if (underMouse())
        fill = colors::lerp(fill, palette.ink, 0.05);
    painter.setBrush(colorOf(fill));
    painter.setPen(m_selected ? QPen(colorOf(palette.accent), 2) : QPen(colorOf(palette.outlineSoft), 1));
    painter.drawRoundedRect(box, 12, 12);
    // The ring's path lies 4 pixels from the edge and its stroke covers 3 to 5, which leaves one
    // pixel clear of the selected border at 0 to 2.
    if (hasFocus())
        paintFocusRing(painter, box.adjusted(3, 3, -3, -3), false, palette);
    painter.setPen(colorOf(m_selected ? palette.accent : palette.ink));
    painter.setFont(materialIconFont(s_iconGlyph));
    painter.drawText(rect(), Qt::AlignCenter, m_glyph.glyph());
}

// --- Colours -------------------------------------------------------------------------------------

CategoryColorChoice::CategoryColorChoice(TodoBackgroundColorId color, bool chinese, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    // Built from the storage name rather than the translated one, so the object name is the same
    // in both languages.
    setObjectName(QStringLiteral("category-color-") + color.storageName());
    const QString name = todoColorName(color, chinese);
    setAccessibleName(name);
    setPlainToolTip(this, name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void CategoryColorChoice::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize CategoryColorChoice::sizeHint() const
{
    return {kDiameter, kDiameter};
}

void CategoryColorChoice::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void CategoryColorChoice::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = m_selected ? 2.0 : 1.0;
    // Insetting by half the border keeps the outer edge in place: at 34 pixels, a selected circle
    // is 32 plus a stroke of 2, an unselected one 33 plus 1.
    const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const std::optional<QColor> resolved = m_color.resolvedColor(palette.isDark());
    const QRgb neutral = colors::lerp(palette.cardSurface, palette.ink, 0.06);
    // A colour that resolves to nothing gets the neutral fill, the card surface shifted 6 %
    // towards the ink.
    QColor fill = resolved ? *resolved : colorOf(neutral);
    // A factor of 108 divides the colour's brightness by 1.08, about 7 % darker.
    if (isDown())
        fill = fill.darker(108);
    painter.setBrush(fill);
    painter.setPen(m_selected ? QPen(colorOf(palette.accent), border) : QPen(colorOf(palette.outline), border));
    painter.drawEllipse(circle);
    if (hasFocus())
        paintFocusRing(painter, circle.adjusted(3, 3, -3, -3), true, palette);

    // The marks stay readable on every pastel: dark ink on light swatches, light on dark ones.
    const bool lightFill = colors::luminance(fill.rgba()) >= 0.4;
    const QColor mark = lightFill ? QColor(0x1b, 0x1f, 0x1c, 0xd0) : QColor(0xff, 0xff, 0xff, 0xe6);
    painter.setFont(materialIconFont(18));
    // Comes before the selection test, so "none" never swaps its mark for a check; being selected
    // only turns the mark to the accent.
    if (m_color == TodoBackgroundColorId::none) {
        painter.setPen(colorOf(m_selected ? palette.accent : palette.mutedInk));
        painter.drawText(rect(), Qt::AlignCenter, s_blocked.glyph());
    } else if (m_selected) {
        painter.setPen(mark);
        painter.drawText(rect(), Qt::AlignCenter, icons::check.glyph());
    }
}

// --- More ----------------------------------------------------------------------------------------

MoreChoicesTile::MoreChoicesTile(bool round, const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
    , m_round(round)
{
    // The wording is fixed at construction: setExpanded() changes the glyph and the wash, but not
    // the tool tip or accessible name.
    setAccessibleName(toolTip);
    setPlainToolTip(this, toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void MoreChoicesTile::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    update();
}

QSize MoreChoicesTile::sizeHint() const
{
    // Takes the size of its neighbours: 34 pixels beside the swatches, 44 beside the icon tiles.
    return m_round ? QSize(CategoryColorChoice::kDiameter, CategoryColorChoice::kDiameter)
                   : QSize(s_iconTile, s_iconTile);
}

void MoreChoicesTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

void MoreChoicesTile::paintEvent(QPaintEvent *)
{
    const AppPalette &palette = currentAppPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The same wash as a selected icon tile, so an expanded tile looks switched on.
    QRgb fill = m_expanded ? colors::alphaBlend(colors::withAlpha(palette.highlightSoft, 0.9), palette.sheetSurface)
                           : palette.cardSurface;
    if (isDown())
        fill = colors::lerp(fill, palette.ink, 0.10);
    else if (underMouse())
        fill = colors::lerp(fill, palette.ink, 0.05);
    painter.setBrush(colorOf(fill));
    // Unlike a selected choice, an expanded tile keeps the 1-pixel border and changes only its
    // colour.
    painter.setPen(QPen(colorOf(m_expanded ? palette.accent : palette.outlineSoft), 1));
    if (m_round)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, 12, 12);
    // The ring follows the tile's shape, an ellipse or a rounded square.
    if (hasFocus())
        paintFocusRing(painter, box.adjusted(3, 3, -3, -3), m_round, palette);
    painter.setPen(colorOf(palette.accent));
    // The round tile is 10 pixels smaller, so its glyph is drawn at 20 instead of 24.
    painter.setFont(materialIconFont(m_round ? 20 : s_iconGlyph));
    painter.drawText(rect(), Qt::AlignCenter, (m_expanded ? icons::expandLess : icons::expandMore).glyph());
}

} // namespace vellora
