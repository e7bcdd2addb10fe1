/*
 * Edits a private draft of the four seed colours and shows the result on the page itself before
 * anything is stored. Every edit, whether from the square, the hue bar, the hex field or the reset
 * button, ends in setDraft(), which rewrites the hex field and calls refresh() to derive the
 * palette and hand it to the controls. Choosing another slot changes only which seed those
 * controls edit. confirm() alone passes the draft to the settings; openCustomPaletteEditor()
 * creates the page, pushes it and waits for it to close.
 */
#include "features/appearance/custom_palette_page.h"

#include "application/state/appearance_settings.h"
#include "core/text.h"
#include "features/appearance/appearance_texts.h"
#include "features/appearance/palette_color_controls.h"
#include "features/appearance/palette_color_math.h"
#include "features/appearance/palette_preview_mock.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/settings_section_card.h"
#include "ui/theme_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

namespace vellora {

namespace {

constexpr MaterialIcon s_back{"arrow_back", 0xe5c4};
constexpr MaterialIcon s_restart{"restart_alt", 0xf053};

// The order of the chips on screen. The constructor and refresh() both pair s_slots[i] with
// m_chips[i], so the two arrays must keep the same length.
constexpr std::array<AppPaletteSeedSlot, 4> s_slots{AppPaletteSeedSlot::pageBackground, AppPaletteSeedSlot::ink,
                                                    AppPaletteSeedSlot::accent, AppPaletteSeedSlot::highlight};

// Keeps the hexadecimal digits of what is typed or pasted, at most six; the rest is dropped.
class HexDigitsValidator final : public QValidator
{
public:
    using QValidator::QValidator;

    // Corrects the input in place instead of rejecting it, and moves the cursor to match. The
    // answer is Acceptable even for a short code, because QLineEdit holds back returnPressed while
    // its validator is not satisfied; applyHex() then decides whether the code is a colour.
    State validate(QString &input, int &position) const override
    {
        input = filterHexInput(input, &position);
        return Acceptable;
    }
};

// Plain text keeps Qt from guessing that a string is rich text and reading parts of it as markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Several controls are created without a parent and get one when they are placed in the app bar,
// the column or the scroll area. The final refresh() uses all of them, so it has to come after the
// chips are made.
CustomPalettePreviewPage::CustomPalettePreviewPage(AppearanceSettings &settings, const AppPaletteSeeds &start,
                                                   bool chinese, QWidget *parent)
    : Page(parent)
    , m_settings(&settings)
    , m_chinese(chinese)
    , m_draft(start)
    , m_previewPalette(AppPalette::fromSeeds(start))
    , m_appBar(new AppBar(zhEn(chinese, u"自定义配色", u"Custom colors"), this))
    , m_back(new PaletteIconButton(s_back))
    , m_reset(new PaletteIconButton(s_restart))
    , m_scroll(new QScrollArea(this))
    , m_preview(new PalettePreviewMock)
    , m_chips{}
    , m_square(new SaturationValueSquare)
    , m_hue(new HueSlider)
    , m_hex(new QLineEdit)
    , m_confirm(new QPushButton(zhEn(chinese, u"确认应用", u"Apply"), this))
{
    setObjectName(QStringLiteral("custom-palette-page"));

    // The app bar's back and reset in the draft's accent; the back is a back request like the
    // bar's own.
    m_back->setObjectName(QStringLiteral("custom-palette-back"));
    m_back->setToolTipText(zhEn(chinese, u"返回", u"Back"));
    // The route is asked for at click time, and without one the click does nothing.
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (Route *r = route())
            r->requestPop();
    });
    m_appBar->setLeading(m_back);
    m_reset->setObjectName(QStringLiteral("custom-palette-reset"));
    m_reset->setToolTipText(zhEn(chinese, u"从当前外观取色", u"Use current look"));
    connect(m_reset, &QAbstractButton::clicked, this, &CustomPalettePreviewPage::resetToCurrentAppearance);
    m_appBar->addTrailing(m_reset);

    auto *column = new QWidget;
    auto *list = new QVBoxLayout(column);
    list->setSpacing(12);
    auto *hint =
        plainLabel(zhEn(chinese, u"调整四项基本配色，示意区会即时预览；点确认后才应用到全 App。返回则放弃本次调整。",
                        u"Adjust the four base colors and preview them here. They apply across the app "
                        u"only after you confirm. Going back discards this draft."),
                   column);
    hint->setObjectName(QStringLiteral("custom-palette-hint"));
    setSettingsHintStyle(hint);
    list->addWidget(hint);
    list->addWidget(m_preview);
    connect(m_preview->taskRow(), &QAbstractButton::toggled, this, [this] { m_preview->update(); });

    auto *heading = plainLabel(zhEn(chinese, u"四项基本配色", u"Four base colors"), column);
    setSettingsCardTitleStyle(heading);
    list->addSpacing(4);
    list->addWidget(heading);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (size_t i = 0; i < s_slots.size(); ++i) {
        auto *chip = new SeedSlotChip(s_slots[i], column);
        chip->setObjectName(QStringLiteral("custom-palette-slot-") + paletteSlotName(s_slots[i]));
        // The slot is captured by value, since the loop variable is gone by the time a chip is
        // clicked.
        connect(chip, &QAbstractButton::clicked, this, [this, slot = s_slots[i]] { selectSlot(slot); });
        chips->addWidget(chip, 1);
        m_chips[i] = chip;
    }
    list->addLayout(chips);

    // The HSV editor: square, hue bar and hex code of the selected colour.
    m_square->setObjectName(QStringLiteral("custom-palette-square"));
    m_square->setChinese(chinese);
    // The hue comes from the square, not from the draft colour: a grey or black has no hue in RGB,
    // so working it out from there could lose the one being edited.
    connect(m_square, &SaturationValueSquare::picked, this, [this](double saturation, double value) {
        setSelectedColor(colorOfHsv({.hue = m_square->hsv().hue, .saturation = saturation, .value = value}));
    });
    list->addWidget(m_square);
    m_hue->setObjectName(QStringLiteral("custom-palette-hue"));
    m_hue->setChinese(chinese);
    // Only the hue is replaced; saturation and value are read back from the draft.
    connect(m_hue, &HueSlider::huePicked, this, [this](double hue) {
        HsvColor hsv = hsvOf(selectedColor());
        hsv.hue = hue;
        setSelectedColor(colorOfHsv(hsv));
    });
    list->addWidget(m_hue);
    auto *hexRow = new QHBoxLayout;
    hexRow->setSpacing(6);
    auto *hash = new QLabel(QStringLiteral("#"), column);
    hash->setTextFormat(Qt::PlainText);
    setSettingsRowTitleStyle(hash);
    hexRow->addWidget(hash);
    m_hex->setObjectName(QStringLiteral("custom-palette-hex"));
    m_hex->setAccessibleName(zhEn(chinese, u"十六进制色值", u"Hex color code"));
    m_hex->setValidator(new HexDigitsValidator(m_hex));
    m_hex->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    m_hex->setMaximumWidth(160);
    // Typing alone doesn't touch the draft. The code is taken on Enter, or by confirm() if Enter
    // was not pressed.
    connect(m_hex, &QLineEdit::returnPressed, this, [this] { applyHex(m_hex->text()); });
    hexRow->addWidget(m_hex);
    hexRow->addStretch(1);
    list->addLayout(hexRow);
    list->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("custom-palette-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, which it must because the horizontal scroll bar is
    // off and wider content could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(column);

    m_confirm->setObjectName(QStringLiteral("custom-palette-confirm"));
    m_confirm->setAccessibleName(m_confirm->text());
    connect(m_confirm, &QPushButton::clicked, this, &CustomPalettePreviewPage::confirm);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_appBar);
    page->addWidget(m_scroll, 1);
    // The confirm button has a layout of its own below the scroll area, so it stays in view while
    // the column scrolls.
    auto *bottom = new QVBoxLayout;
    bottom->addWidget(m_confirm);
    page->addLayout(bottom);

    // fitColumn() dereferences both layouts, so they are stored before its first call; later calls
    // come from resizeEvent().
    m_list = list;
    m_bottom = bottom;
    fitColumn();

    syncHexField();
    refresh();
}

void CustomPalettePreviewPage::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    fitColumn();
}

// The centred column of a settings page, from the width the page gets.
void CustomPalettePreviewPage::fitColumn()
{
    // The column and the button share the same side margins, which keeps their edges aligned at
    // every width.
    const QMargins sides = widePageContentPadding(width(), 12);
    m_list->setContentsMargins(sides.left(), 4, sides.right(), 12);
    m_bottom->setContentsMargins(sides.left(), 8, sides.right(), 16);
}

void CustomPalettePreviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The scroll area and its content are made transparent in refresh(), so this fill is the
    // background seen behind them.
    painter.fillRect(rect(), QColor::fromRgba(m_previewPalette.pageBackground));
}

Argb CustomPalettePreviewPage::selectedColor() const
{
    return seedColor(m_draft, m_slot);
}

// The draft stays as it is, so refresh() derives the same palette and skips the restyling, while
// the hex field, chips and colour controls move to the new slot.
void CustomPalettePreviewPage::selectSlot(AppPaletteSeedSlot slot)
{
    m_slot = slot;
    syncHexField();
    refresh();
}

void CustomPalettePreviewPage::setDraft(const AppPaletteSeeds &seeds)
{
    m_draft = seeds;
    syncHexField();
    refresh();
}

void CustomPalettePreviewPage::setSelectedColor(Argb color)
{
    // Forces full opacity, as a code or a computed colour may come without alpha: 0x00336699
    // becomes 0xFF336699. The other three seeds are carried over.
    setDraft(m_draft.withSlot(m_slot, color | 0xFF000000u));
}

void CustomPalettePreviewPage::applyHex(const QString &text)
{
    // Text that is not a valid colour leaves the draft alone, and the field goes back to the
    // selected colour's code.
    if (const std::optional<Argb> color = paletteColorFromHex(text))
        setSelectedColor(*color);
    else
        syncHexField();
}

void CustomPalettePreviewPage::syncHexField()
{
    const QString code = paletteHexOf(selectedColor());
    // Leaves a field that already shows the colour untouched, whatever the letter case, because
    // setText() would move the cursor. "ff8800" therefore stays as typed when the code is
    // "FF8800".
    if (m_hex->text().toUpper() == code)
        return;
    m_hex->setText(code);
    m_hex->setCursorPosition(static_cast<int>(code.size()));
}

void CustomPalettePreviewPage::confirm()
{
    // A code typed but not submitted counts; an invalid one is dropped.
    applyHex(m_hex->text());
    // The pointer is null once the settings object is destroyed; the page then closes without
    // storing. The hex field has to be applied before this, or its last code would be missing from
    // the draft.
    if (m_settings)
        m_settings->applyCustomPalette(m_draft);
    closeWith(true);
}

// Replaces all four seeds, not just the selected one, with those of the scheme in use, or of the
// stored custom palette when custom is current. It is still only a draft, so leaving the page
// afterwards changes nothing in the app.
void CustomPalettePreviewPage::resetToCurrentAppearance()
{
    if (!m_settings)
        return;
    setDraft(AppPaletteSeeds::fromPalette(AppPalette::forId(m_settings->colorSchemeId(), m_settings->customPalette())));
}

// Everything shown follows the draft: the page's own theme, the painted parts and the chips.
void CustomPalettePreviewPage::refresh()
{
    m_previewPalette = AppPalette::fromSeeds(m_draft);
    const AppPalette &p = m_previewPalette;
    // A style sheet is costly to apply, so it is set only when the derived palette differs from
    // the last one used. m_styledPalette starts empty, and an empty optional differs from any
    // palette, so the first call always styles the page.
    if (m_styledPalette != p) {
        m_styledPalette = p;
        // The sheet first: restyling resets the palette the page was given.
        setStyleSheet(ThemeManager::styleSheet(p, currentTextScale())
                      + QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                       "{ background: transparent; }\n"));
        setPalette(ThemeManager::toQPalette(p));
        update();
    }
    m_back->setAppPalette(p);
    m_reset->setAppPalette(p);
    m_preview->display(p, m_chinese);
    // Done even when the palette is unchanged, since a change of slot alters only which chip is
    // marked and which colour the square and hue bar show.
    for (size_t i = 0; i < s_slots.size(); ++i) {
        const AppPaletteSeedSlot slot = s_slots[i];
        m_chips[i]->display(p, seedColor(m_draft, slot), paletteSlotLabel(m_chinese, slot), slot == m_slot);
    }
    const Argb selected = selectedColor();
    m_square->setAppPalette(p);
    m_square->setColor(selected);
    m_hue->setAppPalette(p);
    m_hue->setColor(selected);
}

// Does nothing when `from` is null or has no navigator.
QCoro::Task<void> openCustomPaletteEditor(QWidget *from, AppearanceSettings &settings)
{
    Navigator *navigator = from ? Navigator::of(from) : nullptr;
    if (!navigator)
        co_return;
    // The language is read once here, so an open editor keeps the one it started with.
    auto *page = new CustomPalettePreviewPage(settings, settings.initialSeedsForCustomEditor(), navigator->isChinese());
    QCoro::Task<std::optional<bool>> editing = navigator->push<bool>(page);
    // The result is not used: confirm() has already stored the draft by the time the page closes
    // with true, and other ways of closing have nothing to store.
    co_await std::move(editing);
}

} // namespace vellora
