#pragma once

#include "ui/icon_button.h"

#include <QAbstractButton>

#include <optional>

namespace vellora {

// A chip painted from the palette: the card surface with a soft outline, the faint highlight wash
// when checked. Checkable by default (filter and choice chips); setCheckable(false) makes an
// action chip. Optional: a leading glyph or coloured dot, and a check mark at the end while
// checked. The text is its accessible name.
class Chip final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit Chip(const QString &text, QWidget *parent = nullptr);

    void setLeadingGlyph(std::optional<MaterialIcon> glyph);
    // A small dot before the text in a palette colour (a Worker's online state), or none.
    void setLeadingDot(IconButton::PaletteColor color);
    void setShowsCheckmark(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int leadingWidth() const;

    std::optional<MaterialIcon> m_glyph;
    IconButton::PaletteColor m_dot;
    bool m_showsCheckmark = false;
};

} // namespace vellora
