#pragma once

#include "core/list_icons.h"
#include "core/palette.h"

#include <QAbstractButton>

#include <functional>

namespace vellora {

// A round button showing one glyph of the icon font (40 × 40, glyph 24, accent colour by
// default). Its tool tip is also its accessible name, so screen readers can find and press it.
class IconButton : public QAbstractButton
{
    Q_OBJECT

public:
    using PaletteColor = std::function<QRgb(const AppPalette &)>;

    IconButton(MaterialIcon glyph, const QString &toolTip, QWidget *parent = nullptr);

    MaterialIcon glyph() const { return m_glyph; }
    void setGlyph(MaterialIcon glyph);
    // The tool tip (shown as plain text) and accessible name.
    void setToolTipText(const QString &text);
    // The glyph's colour, read from the palette on screen when painting.
    void setColor(PaletteColor color);
    void setColorRole(QRgb AppPalette::*role);
    // Side of the square button and the glyph's pixel size.
    void setSizes(int box, int glyph);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    MaterialIcon m_glyph;
    PaletteColor m_color;
    int m_box = 40;
    int m_glyphSize = 24;
};

// A glyph of the icon font as a mark beside a text (a card's sparkle, a row's edit pen): painted in
// the accent, following the theme, with nothing for a screen reader to read.
class GlyphMark final : public QWidget
{
    Q_OBJECT

public:
    GlyphMark(MaterialIcon glyph, int pixelSize, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MaterialIcon m_glyph;
    int m_size;
};

} // namespace vellora
