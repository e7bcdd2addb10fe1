#pragma once

#include "core/argb.h"
#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// The colour schemes in declared order. Stored by name; custom is derived from AppPaletteSeeds.
enum class AppColorSchemeId { qinghe, mint, sakura, lavender, peach, sky, douban, zhihu, night, custom };

const QList<AppColorSchemeId> &allAppColorSchemeIds();
QString appColorSchemeIdName(AppColorSchemeId id);
// The value whose name equals the text exactly, or none.
std::optional<AppColorSchemeId> appColorSchemeIdFromName(QStringView name);

// Colour arithmetic on 32-bit ARGB values.
namespace colors {

// WCAG 2.0 relative luminance of the linearised sRGB channels (alpha ignored).
double luminance(Argb color);
// (Lmax + 0.05) / (Lmin + 0.05).
double contrast(Argb a, Argb b);
// a + (b - a) * t on alpha, red, green and blue, rounded to the nearest step.
Argb lerp(Argb a, Argb b, double t);
// The colour with its alpha replaced by `alpha` (0 to 1) as an 8-bit value.
Argb withAlpha(Argb color, double alpha);
// Source-over composition of `foreground` onto `background`.
Argb alphaBlend(Argb foreground, Argb background);
// The colour with its HSL lightness moved by `delta` (clamped to 0..1).
Argb adjustLightness(Argb color, double delta);
// "#AARRGGBB" for logs and style sheets.
QString toHexArgb(Argb color);

} // namespace colors

struct AppPalette;

enum class AppPaletteSeedSlot { pageBackground, ink, accent, highlight };

// The four user-picked colours the custom scheme is derived from.
struct AppPaletteSeeds
{
    Argb pageBackground;
    Argb ink;
    Argb accent;
    Argb highlight;

    // The qinghe palette's four seed roles.
    static AppPaletteSeeds defaults();
    static AppPaletteSeeds fromPalette(const AppPalette &palette);

    AppPaletteSeeds withSlot(AppPaletteSeedSlot slot, Argb color) const;
    AppPaletteSeeds copyWith(std::optional<Argb> newPageBackground = std::nullopt,
                             std::optional<Argb> newInk = std::nullopt, std::optional<Argb> newAccent = std::nullopt,
                             std::optional<Argb> newHighlight = std::nullopt) const;

    // {"pageBackground", "ink", "accent", "highlight"}, each the ARGB value as a non-negative integer.
    Json toJson() const;
    // Each member an integer or a string holding a decimal or "0x" integer literal; the colour is
    // its low 32 bits. Nothing unless all four members are readable (no partial seeds).
    static std::optional<AppPaletteSeeds> fromJson(const Json &value);

    friend bool operator==(const AppPaletteSeeds &, const AppPaletteSeeds &) = default;
};

size_t qHash(const AppPaletteSeeds &seeds, size_t seed = 0) noexcept;

// The sixteen colour roles every screen reads, plus the scheme they belong to.
struct AppPalette
{
    enum class Brightness { light, dark };

    AppColorSchemeId schemeId;
    Argb pageBackground;
    Argb sheetSurface;
    Argb cardSurface;
    Argb ink;
    Argb headingInk;
    Argb strongInk;
    Argb mutedInk;
    Argb accent;
    Argb softAccent;
    Argb highlight;
    Argb highlightSoft;
    Argb highlightMedium;
    Argb outline;
    Argb outlineSoft;
    Argb onHighlight;
    Argb warning;

    // The fixed palette of a fixed id; for custom the palette derived from `custom`, or from the
    // default seeds when there are none.
    static AppPalette forId(AppColorSchemeId id, const std::optional<AppPaletteSeeds> &custom = std::nullopt);
    static AppPalette fromSeeds(const AppPaletteSeeds &seeds);
    // The palette screens fall back on when none was provided (douban).
    static const AppPalette &fallback();

    // Role by role interpolation; the scheme id is `other`'s from t = 0.5 on (and for a t that is
    // not a number), this palette's below.
    AppPalette lerp(const AppPalette &other, double t) const;

    // The page background's luminance is below 0.5 (exactly 0.5 is light).
    bool isDark() const;
    Brightness brightness() const;
    // White at alpha 0.82 (light page) or 0.08 (dark page) over the page background.
    Argb cardColor() const;

    friend bool operator==(const AppPalette &, const AppPalette &) = default;
};

} // namespace vellora
