#pragma once

#include "core/palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace vellora {

class FlowLayout;

// One colour scheme as a tile drawn in its own palette: its page background, a thicker accent
// border when it is the current scheme, four swatches (page background, accent, highlight, ink),
// a check mark when current (else, on the custom tile, a "tune" mark), the name and the
// description. A focusable checkable button named by the scheme's name.
class ColorSchemeTile final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ColorSchemeTile(AppColorSchemeId id, QWidget *parent = nullptr);

    AppColorSchemeId schemeId() const { return m_id; }
    const AppPalette &tilePalette() const { return m_palette; }
    void display(const AppPalette &palette, const QString &name, const QString &description, bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    // The checked state follows the controller, not the click.
    void nextCheckState() override {}

private:
    AppColorSchemeId m_id;
    AppPalette m_palette = AppPalette::fallback();
    QString m_description;
};

// The hint and the ten scheme tiles, wrapping over as many rows as the width needs. A preset
// tile reports its id; the custom tile always asks for the editor.
class ColorSchemePicker final : public QWidget
{
    Q_OBJECT

public:
    explicit ColorSchemePicker(QWidget *parent = nullptr);

    void display(bool chinese, AppColorSchemeId current, const AppPaletteSeeds &customSeeds);
    ColorSchemeTile *tile(AppColorSchemeId id) const;

    std::function<void(AppColorSchemeId)> onPreset;
    std::function<void()> onCustom;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTiles();

    QLabel *m_hint;
    FlowLayout *m_tiles;
    QList<ColorSchemeTile *> m_tileList;
};

} // namespace vellora
