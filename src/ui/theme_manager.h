#pragma once

#include "core/palette.h"
#include "core/typography.h"

#include <QFont>
#include <QObject>
#include <QPalette>

class QVariantAnimation;
class QWidget;

namespace vellora {

// What a widget is to the generated style sheet: widgets carry it as the "styleRole" property,
// which the sheet's selectors match. Plain widgets need none.
enum class StyleRole {
    card,           // card surface, rounded, soft outline
    sheet,          // dialogs, bottom sheets and pop-up panels
    outlinedButton, // ink text, accent border
    textButton,     // accent text, no frame
    chip,           // checkable push button in chip form
    snackBar,       // the transient message strip
    appBarTitle,    // 20 points, weight 600
    display,        // strongest text
    heading,        // headings
    title,          // section titles, weight 600
    muted,          // secondary texts and hints
    icon,           // a glyph of the icon font in the accent colour
    error,          // an error line
    snackBarAction, // the action of a snack bar
    readable,       // a read-only text view without a field's frame (readable markdown)
    cardTitle,      // a settings card's title: 16 px, weight 500
    rowTitle,       // a settings row's title: 14 px, weight 600
    freeText,       // a free-text field: filled, rounded 12, 15 px, the soft accent when focused
};

void setStyleRole(QWidget *widget, StyleRole role);

// The theme's error colour (error lines, destructive actions); the same in every scheme.
inline constexpr QRgb appErrorColor = 0xFFC45C5C;

// The palette on screen, for widgets that paint themselves: read it when painting and repaint on
// QEvent::PaletteChange (every palette step restyles the application). The fallback (douban)
// palette until a ThemeManager exists.
const AppPalette &currentAppPalette();
// The text scale the application font carries (1.0 until a ThemeManager sets typography).
double currentTextScale();
// `base` (family, weight) at `logicalPixels` times the text scale: for the fixed sizes screens
// name (a 20 px heading stays 20 px at scale 1.0 and grows with the scale).
QFont fontOfSize(const QFont &base, double logicalPixels);

// Turns the active AppPalette and font choice into the look of every Qt widget: a QPalette plus
// one generated application style sheet. A palette change blends over 200 ms unless reduce motion
// is on.
class ThemeManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int transitionMilliseconds = 200;

    // Applies `initial` at once.
    explicit ThemeManager(const AppPalette &initial = AppPalette::fallback(), QObject *parent = nullptr);
    ~ThemeManager() override;

    // The palette on screen (a blend while a change is running).
    const AppPalette &palette() const { return m_current; }
    // The palette a running change ends on.
    const AppPalette &targetPalette() const { return m_target; }
    bool isAnimating() const;

    bool reduceMotion() const { return m_reduceMotion; }
    // Turning it on also finishes a running change at once. It is the kit-wide setting: every
    // animation of the kit (motion::animate) jumps to its end while it is on.
    void setReduceMotion(bool reduceMotion);

    // A change blends from what is on screen unless `animated` is false or reduce motion is on.
    void setPalette(const AppPalette &palette, bool animated = true);
    // The font family choice and text scale (1.0 is the platform's own size), for screens in
    // Chinese or English (AppTypography::pinnedFamilies).
    void setTypography(const AppFontSpec &chosen, double scale, bool chinese);
    const AppFontSpec &fontSpec() const { return m_fontSpec; }
    double fontScale() const { return m_fontScale; }

    static QPalette toQPalette(const AppPalette &palette);
    static QString styleSheet(const AppPalette &palette, double fontScale = 1.0);
    static QFont font(const AppFontSpec &chosen, double scale, const QFont &platformFont, bool chinese);

Q_SIGNALS:
    // On every change of palette(), each blended step included.
    void paletteChanged();

private:
    void apply(const AppPalette &palette);

    AppPalette m_current;
    AppPalette m_from;
    AppPalette m_target;
    AppFontSpec m_fontSpec;
    double m_fontScale = 1.0;
    QFont m_platformFont;
    bool m_reduceMotion = false;
    QVariantAnimation *m_animation;
};

} // namespace vellora
