#pragma once

#include "core/list_icons.h"
#include "core/palette.h"
#include "features/appearance/palette_color_math.h"

#include <QAbstractButton>
#include <QSlider>
#include <QWidget>

namespace vellora {

// The controls of the palette editor. They paint from the palette they are handed (the draft
// being edited), never from the one on screen, so the editor shows the draft alone.

// Saturation left to right (white to the pure hue) and value top to bottom (down to black). A
// press or a drag reports the point's saturation and value; the arrow keys step 1 %, Page Up and
// Page Down the value by 10 %.
class SaturationValueSquare final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int squareHeight = 148;
    // Room around the square so the thumb stays whole at its edges.
    static constexpr int inset = 8;

    explicit SaturationValueSquare(QWidget *parent = nullptr);

    void setColor(Argb color);
    void setAppPalette(const AppPalette &palette);
    void setChinese(bool chinese);
    const HsvColor &hsv() const { return m_hsv; }
    // Where the square is drawn: a press outside it counts as its nearest edge.
    QRect squareRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void picked(double saturation, double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pickAt(QPointF point);
    void step(double saturationDelta, double valueDelta);
    void refreshAccessibleValue();

    Argb m_color = 0xFF000000;
    HsvColor m_hsv;
    AppPalette m_palette = AppPalette::fallback();
    bool m_chinese = true;
};

// A thin bar through the hues, red at both ends. A press or a drag reports the hue under the
// pointer; the arrow keys step 1°, Page Up and Page Down 10°. Its value (whole degrees) is what a
// screen reader reads.
class HueSlider final : public QSlider
{
    Q_OBJECT

public:
    static constexpr int barHeight = 12;
    static constexpr int thumbDiameter = 20;

    explicit HueSlider(QWidget *parent = nullptr);

    // The hue of the colour being edited (hue 0 for a grey).
    void setColor(Argb color);
    double hue() const { return m_hsv.hue; }
    void setAppPalette(const AppPalette &palette);
    void setChinese(bool chinese);
    // The stretch of the bar a press maps onto hues.
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void huePicked(double hue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void pickAt(double x);
    void step(double degrees);

    Argb m_color = 0xFF000000;
    HsvColor m_hsv;
    bool m_syncing = false;
    AppPalette m_palette = AppPalette::fallback();
};

// A round button with one glyph, painted in the given palette's accent (the editor's back and
// reset buttons). Its tool tip is its accessible name.
class PaletteIconButton final : public QAbstractButton
{
    Q_OBJECT

public:
    PaletteIconButton(MaterialIcon glyph, QWidget *parent = nullptr);

    void setToolTipText(const QString &text);
    void setAppPalette(const AppPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MaterialIcon m_glyph;
    AppPalette m_palette = AppPalette::fallback();
};

// One of the four seed colours as a chip: a circle of its colour over its label, a thicker accent
// border when it is the slot being edited.
class SeedSlotChip final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SeedSlotChip(AppPaletteSeedSlot slot, QWidget *parent = nullptr);

    AppPaletteSeedSlot slot() const { return m_slot; }
    void display(const AppPalette &palette, Argb color, const QString &label, bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    AppPaletteSeedSlot m_slot;
    AppPalette m_palette = AppPalette::fallback();
    Argb m_color = 0xFF000000;
};

} // namespace vellora
