/*
 * Shows the colour schemes as a wrapping grid of tiles, each painted in the palette it stands for.
 * The picker's display() derives a palette and texts for every tile and pushes them down; the
 * tiles keep them for painting. A click travels the other way, through onPreset or onCustom, and
 * changes no tile by itself: the selection moves when the owner calls display() again with the new
 * current scheme. Widths are worked out from the picker's own width on each resize.
 */
#include "features/appearance/color_scheme_picker.h"

#include "core/text.h"
#include "features/appearance/appearance_paint.h"
#include "features/appearance/appearance_texts.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_checkCircle{"check_circle", 0xe86c};
constexpr MaterialIcon s_tune{"tune", 0xe429};

constexpr int s_tilePadding = 12;
constexpr int s_swatch = 16;
constexpr int s_tileSpacing = 8;
constexpr int s_tileMinWidth = 148;

// Used for both measuring in sizeHint() and drawing in paintEvent(), so the height reserved for
// the name matches the font it is drawn in.
QFont nameFont(const QFont &base)
{
    QFont font = fontOfSize(base, 14);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

ColorSchemeTile::ColorSchemeTile(AppColorSchemeId id, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(id)
{
    setObjectName(id == AppColorSchemeId::custom ? QStringLiteral("appearance-custom-palette")
                                                 : QStringLiteral("appearance-scheme-") + appColorSchemeIdName(id));
    // Checkable only so that the selected state can be held and announced as a check.
    // nextCheckState() is empty, so a click emits clicked() without toggling, and display() sets
    // the state.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ColorSchemeTile::display(const AppPalette &palette, const QString &name, const QString &description, bool selected)
{
    // Compared before the new texts are stored, since afterwards there would be no difference to
    // see. A new palette or selection alone needs a repaint but no new layout.
    const bool textChanged = text() != name || m_description != description;
    m_palette = palette;
    m_description = description;
    setText(name);
    setAccessibleName(name);
    setAccessibleDescription(description);
    setChecked(selected);
    if (textChanged)
        updateGeometry();
    update();
}

// Adds up the rows paintEvent() draws, always with two description lines so that tiles in a row
// keep equal heights. The fixed parts are 12 + 16 + 10 + 2 + 12 = 52; with a name 19 high and hint
// lines of 16 the tile is 52 + 19 + 32 = 103 high. A change of spacing here must be made in
// paintEvent() too.
QSize ColorSchemeTile::sizeHint() const
{
    const QFontMetrics name(nameFont(font()));
    const QFontMetrics hint(fontOfSize(font(), 12));
    return {s_tileMinWidth, s_tilePadding + s_swatch + 10 + name.height() + 2 + 2 * hint.height() + s_tilePadding};
}

QSize ColorSchemeTile::minimumSizeHint() const
{
    return sizeHint();
}

void ColorSchemeTile::paintEvent(QPaintEvent *)
{
    const AppPalette &p = m_palette;
    const bool selected = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double border = selected ? 2.5 : 1;
    // A pen is centred on its outline, so the frame moves in by half the border (1.25 for a
    // selected tile) to keep the whole stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(paintColor(selected ? p.accent : p.outline), border));
    painter.setBrush(paintColor(p.pageBackground));
    painter.drawRoundedRect(frame, 14, 14);
    if (hasFocus()) {
        painter.setPen(QPen(paintColor(p.accent), 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(4, 4, -4, -4), 10, 10);
    }

    // The swatches, then the mark at the row's end.
    double x = s_tilePadding;
    const double top = s_tilePadding;
    // Each step is 16 + 4, so the swatches start at 12, 32, 52 and 72 and the last ends at 88. The
    // half-pixel inset keeps the 1-pixel outline within its 16-pixel cell.
    for (Argb swatch : {p.pageBackground, p.accent, p.highlight, p.ink}) {
        painter.setPen(QPen(paintColor(p.outline), 1));
        painter.setBrush(paintColor(swatch));
        painter.drawEllipse(QRectF(x + 0.5, top + 0.5, s_swatch - 1, s_swatch - 1));
        x += s_swatch + 4;
    }
    // Selection wins over the custom mark: a selected custom tile shows the check, an unselected
    // one the tune icon, and an unselected preset nothing.
    if (selected || m_id == AppColorSchemeId::custom) {
        painter.setFont(materialIconFont(18));
        painter.setPen(paintColor(selected ? p.accent : p.mutedInk));
        painter.drawText(QRectF(width() - s_tilePadding - 20, top - 2, 20, 20), Qt::AlignCenter,
                         (selected ? s_checkCircle : s_tune).glyph());
    }

    const QFont name = nameFont(font());
    const QFontMetrics nameMetrics(name);
    const int textWidth = width() - 2 * s_tilePadding;
    double y = top + s_swatch + 10;
    painter.setFont(name);
    painter.setPen(paintColor(p.ink));
    painter.drawText(QRectF(s_tilePadding, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    // The description in the tile's own muted ink: the app's would vanish on a dark tile.
    const QFont hint = fontOfSize(font(), 12);
    const QFontMetrics hintMetrics(hint);
    painter.setFont(hint);
    painter.setPen(paintColor(p.mutedInk));
    const QRectF descriptionBox(s_tilePadding, y, textWidth, 2 * hintMetrics.height());
    QString shown = m_description;
    // Shortened only when the wrapped text is taller than two lines. The limit is two line widths
    // less two average characters, as slack for space lost at the line break: with 124 pixels of
    // text width and an average of 6, it is 248 - 12 = 236.
    if (hintMetrics.boundingRect(descriptionBox.toRect(), Qt::TextWordWrap, shown).height() > descriptionBox.height())
        shown = hintMetrics.elidedText(shown, Qt::ElideRight, textWidth * 2 - hintMetrics.averageCharWidth() * 2);
    painter.drawText(descriptionBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

void ColorSchemeTile::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // The size hint is computed from the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

ColorSchemePicker::ColorSchemePicker(QWidget *parent)
    : QWidget(parent)
    , m_hint(new QLabel(this))
    , m_tiles(new FlowLayout(nullptr, s_tileSpacing, s_tileSpacing))
{
    setObjectName(QStringLiteral("appearance-color-schemes"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_hint->setObjectName(QStringLiteral("appearance-scheme-hint"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    setSettingsHintStyle(m_hint);
    column->addWidget(m_hint);
    column->addLayout(m_tiles);
    for (AppColorSchemeId id : allAppColorSchemeIds()) {
        auto *tile = new ColorSchemeTile(id, this);
        // The callbacks are looked up at click time, so the owner may set them after construction;
        // an unset one makes the click do nothing.
        connect(tile, &QAbstractButton::clicked, this, [this, id] {
            if (id == AppColorSchemeId::custom) {
                if (onCustom)
                    onCustom();
            } else if (onPreset) {
                onPreset(id);
            }
        });
        m_tiles->addWidget(tile);
        m_tileList.append(tile);
    }
}

void ColorSchemePicker::display(bool chinese, AppColorSchemeId current, const AppPaletteSeeds &customSeeds)
{
    m_hint->setText(zhEn(chinese, u"预设方案选择后立即应用。自定义配色会打开示意页，确认后才应用到全 App。",
                         u"Presets apply immediately. Custom colors open a preview page and apply across the app "
                         u"only after you confirm."));
    // Every tile is refreshed, not just the newly chosen one, so the former selection is cleared
    // in the same pass and the custom tile picks up changed seeds.
    for (ColorSchemeTile *tile : std::as_const(m_tileList)) {
        const AppColorSchemeId id = tile->schemeId();
        tile->display(AppPalette::forId(id, customSeeds), colorSchemeName(chinese, id),
                      colorSchemeDescription(chinese, id), id == current);
    }
}

// Returns null when no tile was made for the id.
ColorSchemeTile *ColorSchemePicker::tile(AppColorSchemeId id) const
{
    for (ColorSchemeTile *tile : m_tileList) {
        if (tile->schemeId() == id)
            return tile;
    }
    return nullptr;
}

void ColorSchemePicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTiles();
}

// As many columns as fit, the tiles sharing the width evenly.
void ColorSchemePicker::fitTiles()
{
    const int available = width();
    // n tiles need n * 148 + (n - 1) * 8 pixels, hence the extra gap in the dividend. At 600 wide,
    // 608 / 156 gives 3 columns, and each tile gets (600 - 16) / 3 = 194. Below 148 the division
    // gives 0, which max() raises to one column.
    const int columns = std::max(1, (available + s_tileSpacing) / (s_tileMinWidth + s_tileSpacing));
    // A single column may shrink below the usual minimum, down to 74, so that the tile still fits
    // a narrow picker.
    const int tileWidth = std::max(s_tileMinWidth / 2, (available - (columns - 1) * s_tileSpacing) / columns);
    for (ColorSchemeTile *tile : std::as_const(m_tileList)) {
        // Setting a fixed width asks for a new layout, so tiles that already have it are skipped.
        // The minimum is checked as well because a tile can have the right width without being
        // fixed to it.
        if (tile->width() != tileWidth || tile->minimumWidth() != tileWidth) {
            tile->setFixedWidth(tileWidth);
        }
    }
}

} // namespace vellora
