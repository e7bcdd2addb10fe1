/*
 * Converts colours between packed ARGB, HSV and hex text, keeping no state between calls. hsvOf
 * and colorOfHsv are the two directions of the HSV conversion, and paletteHexOf and
 * paletteColorFromHex those of the text one. Colours built from HSV or hex come out fully opaque,
 * whatever alpha the source had.
 */
#include "features/appearance/palette_color_math.h"

#include "core/text.h"

#include <QColor>

#include <algorithm>

#include <cmath>

namespace vellora {

namespace {

constexpr int s_hexDigits = 6;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

HsvColor hsvOf(Argb color)
{
    float hue = 0;
    float saturation = 0;
    float value = 0;
    QColor::fromRgb(color).getHsvF(&hue, &saturation, &value);
    return {.hue = hue < 0 ? 0.0 : hue * 360.0, .saturation = saturation, .value = value};
}

Argb colorOfHsv(const HsvColor &hsv)
{
    double hue = std::fmod(hsv.hue, 360.0);
    // fmod keeps the sign, so a negative hue becomes 0 instead of wrapping: 370 gives 10, -10
    // gives 0. An infinite hue reaches this line as NaN.
    if (hue < 0 || std::isnan(hue))
        hue = 0;
    const QColor color =
        QColor::fromHsvF(static_cast<float>(hue / 360.0), static_cast<float>(std::clamp(hsv.saturation, 0.0, 1.0)),
                         static_cast<float>(std::clamp(hsv.value, 0.0, 1.0)));
    return color.rgb() | 0xFF000000u;
}

Argb seedColor(const AppPaletteSeeds &seeds, AppPaletteSeedSlot slot)
{
    switch (slot) {
    case AppPaletteSeedSlot::pageBackground:
        return seeds.pageBackground;
    case AppPaletteSeedSlot::ink:
        return seeds.ink;
    case AppPaletteSeedSlot::accent:
        return seeds.accent;
    case AppPaletteSeedSlot::highlight:
        return seeds.highlight;
    }
    return seeds.pageBackground;
}

QString paletteHexOf(Argb color)
{
    return QStringLiteral("%1").arg(color & 0xFFFFFFu, s_hexDigits, 16, QLatin1Char('0')).toUpper();
}

std::optional<Argb> paletteColorFromHex(QStringView text)
{
    QString code = trimText(text.toString());
    if (code.startsWith(u'#'))
        code.remove(0, 1);
    if (code.size() == 3) {
        QString doubled;
        for (QChar c : std::as_const(code))
            doubled += QString(2, c);
        code = doubled;
    }
    // The digit check must come before toUInt, which in base 16 would also take a "0x" prefix:
    // "0x12ab" has six characters too.
    if (code.size() != s_hexDigits || !std::all_of(code.cbegin(), code.cend(), isHexDigit))
        return std::nullopt;
    return 0xFF000000u | code.toUInt(nullptr, 16);
}

QString filterHexInput(const QString &text, int *caret)
{
    QString kept;
    int keptBeforeCaret = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!isHexDigit(text.at(i)) || kept.size() == s_hexDigits)
            continue;
        kept += text.at(i);
        // Counts only kept digits left of the caret: "#a-b" with the caret at 3 gives "ab" and
        // caret 1.
        if (caret && i < *caret)
            ++keptBeforeCaret;
    }
    if (caret)
        *caret = keptBeforeCaret;
    return kept;
}

} // namespace vellora
