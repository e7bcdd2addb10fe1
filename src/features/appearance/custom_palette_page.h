#pragma once

#include "core/palette.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vellora {

class AppBar;
class HueSlider;
class PaletteIconButton;
class PalettePreviewMock;
class SaturationValueSquare;
class SeedSlotChip;
class AppearanceSettings;

// The editor of the custom colour scheme ("custom-palette-page"): a draft of the four seed
// colours, one edited at a time with a saturation/value square, a hue bar or a hex code, and the
// whole page drawn in the palette derived from the draft (a style sheet and QPalette of its own).
// Only "custom-palette-confirm" stores the draft and makes the custom scheme current; back, Esc
// and any other way of closing drop it.
class CustomPalettePreviewPage final : public Page
{
    Q_OBJECT

public:
    CustomPalettePreviewPage(AppearanceSettings &settings, const AppPaletteSeeds &start, bool chinese,
                             QWidget *parent = nullptr);

    const AppPaletteSeeds &draft() const { return m_draft; }
    AppPaletteSeedSlot selectedSlot() const { return m_slot; }
    // The palette the page is drawn in.
    const AppPalette &previewPalette() const { return m_previewPalette; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitColumn();
    Argb selectedColor() const;
    void selectSlot(AppPaletteSeedSlot slot);
    void setDraft(const AppPaletteSeeds &seeds);
    void setSelectedColor(Argb color);
    void applyHex(const QString &text);
    void syncHexField();
    void confirm();
    void resetToCurrentAppearance();
    void refresh();

    QPointer<AppearanceSettings> m_settings;
    bool m_chinese;
    AppPaletteSeeds m_draft;
    AppPaletteSeedSlot m_slot = AppPaletteSeedSlot::pageBackground;
    AppPalette m_previewPalette;
    std::optional<AppPalette> m_styledPalette;
    AppBar *m_appBar;
    PaletteIconButton *m_back;
    PaletteIconButton *m_reset;
    QScrollArea *m_scroll;
    PalettePreviewMock *m_preview;
    std::array<SeedSlotChip *, 4> m_chips;
    SaturationValueSquare *m_square;
    HueSlider *m_hue;
    QLineEdit *m_hex;
    QPushButton *m_confirm;
    QVBoxLayout *m_list = nullptr;
    QVBoxLayout *m_bottom = nullptr;
};

// Pushes the editor over `from` with the controller's starting seeds (the stored custom ones once
// there are any or while custom is current, else those of the scheme in use); completes when it
// closes.
QCoro::Task<void> openCustomPaletteEditor(QWidget *from, AppearanceSettings &settings);

} // namespace vellora
