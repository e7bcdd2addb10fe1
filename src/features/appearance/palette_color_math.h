#pragma once

#include "core/palette.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vellora {

// A colour as the palette editor edits it: hue in degrees (0 to 360), saturation and value 0 to 1.
struct HsvColor
{
    double hue = 0;
    double saturation = 0;
    double value = 0;
};

// The standard conversion; a colour without saturation (grey, black, white) has hue 0, since the
// editor keeps no hue apart from the colour.
HsvColor hsvOf(Argb color);
// Fully opaque; a hue of 360 or more wraps round.
Argb colorOfHsv(const HsvColor &hsv);

// The colour of one slot of the seeds.
Argb seedColor(const AppPaletteSeeds &seeds, AppPaletteSeedSlot slot);

// The six upper-case hexadecimal digits RRGGBB of a colour; its alpha is never shown.
QString paletteHexOf(Argb color);
// "abc" and "#A1B2C3" (trimmed, one "#" removed; three digits doubled) as a fully opaque colour;
// anything else gives none.
std::optional<Argb> paletteColorFromHex(QStringView text);

// What the hex field keeps of typed or pasted text: its hexadecimal digits, at most six. `caret`
// (a position in `text`) moves with the characters kept before it.
QString filterHexInput(const QString &text, int *caret = nullptr);

} // namespace vellora
