/*
 * Supplies the colour palettes: nine fixed ones from a table and a custom one computed from four
 * seed colours. AppPalette::forId chooses between them, and fromSeeds derives the remaining roles
 * with the arithmetic in the colors namespace, which works on 8-bit channels and rounds after each
 * operation. Seeds travel to and from JSON, where reading is lenient about the number format but
 * gives nothing if one colour is unreadable. Relative luminance decides whether a page counts as
 * dark, both when a palette is derived and when it is asked later.
 */
#include "core/palette.h"

#include "core/enum_names.h"
#include "core/text.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vellora {

// The names stand in the enumerators' declared order, qinghe first and custom last. Schemes are
// stored by name, so a changed spelling would leave stored values without a match.
template<>
struct EnumNames<AppColorSchemeId>
{
    static constexpr std::u16string_view type = u"AppColorSchemeId";
    static constexpr std::array<std::u16string_view, 10> names{u"qinghe", u"mint",   u"sakura", u"lavender", u"peach",
                                                               u"sky",    u"douban", u"zhihu",  u"night",    u"custom"};
};

namespace {

// Role order: pageBackground, sheetSurface, cardSurface, ink, headingInk, strongInk, mutedInk,
// accent, softAccent, highlight, highlightSoft, highlightMedium, outline, outlineSoft,
// onHighlight, warning.
constexpr std::array<AppPalette, 9> s_fixedPalettes = {{
    {AppColorSchemeId::qinghe, 0xFFF7F8F5, 0xFFEDF1EC, 0xFFFFFFFF, 0xFF1B1F1C, 0xFF1E4A36, 0xFF0E120F, 0xFF66716A,
     0xFF1F5C45, 0xFF7C9488, 0xFF123B2B, 0xFFE2EBE4, 0xFFCFDCD3, 0xFFC6CEC7, 0xFFDDE4DC, 0xFFFFFFFF, 0xFFB8860B},
    {AppColorSchemeId::mint, 0xFFEEF6F1, 0xFFE3EFE8, 0xFFF4FBF7, 0xFF2F433C, 0xFF2A4A40, 0xFF1C322C, 0xFF6B857C,
     0xFF4E9A78, 0xFF7AAB96, 0xFF6DBA93, 0xFFC5E6D3, 0xFFA8D4BC, 0xFFB4CDBF, 0xFFD3E5DB, 0xFF1C322C, 0xFFC4A35A},
    {AppColorSchemeId::sakura, 0xFFF8F1F3, 0xFFF0E4E8, 0xFFFBF6F7, 0xFF4A353C, 0xFF4A3240, 0xFF33242A, 0xFF8A7278,
     0xFFC47B8C, 0xFFB0909A, 0xFFE090A4, 0xFFF3CDD4, 0xFFEDB8C2, 0xFFD4BCC2, 0xFFE8D6DA, 0xFF33242A, 0xFFC49A5A},
    {AppColorSchemeId::lavender, 0xFFF3F0F7, 0xFFE9E5F1, 0xFFF7F5FB, 0xFF3A3450, 0xFF3A3260, 0xFF27243A, 0xFF757088,
     0xFF7E6BA8, 0xFF978BB0, 0xFFA88CCD, 0xFFD6CAEA, 0xFFC5B4E0, 0xFFC5BCD4, 0xFFDDD7E8, 0xFF27243A, 0xFFC4A35A},
    {AppColorSchemeId::peach, 0xFFF8F2EC, 0xFFF0E6DE, 0xFFFBF6F2, 0xFF4A372E, 0xFF4A342C, 0xFF32241E, 0xFF8A7468,
     0xFFC47E5C, 0xFFB08E7C, 0xFFE09A68, 0xFFF3D0B0, 0xFFEDC090, 0xFFD4C2B4, 0xFFE8D8CC, 0xFF32241E, 0xFFC49A4A},
    {AppColorSchemeId::sky, 0xFFEEF4F8, 0xFFE3EDF3, 0xFFF4F8FB, 0xFF2E3E4A, 0xFF2A3E50, 0xFF1E2C36, 0xFF6A7C88,
     0xFF5B8FAA, 0xFF7A9AAB, 0xFF6FA8C8, 0xFFC2D8E6, 0xFFA4C6D8, 0xFFB4C6D0, 0xFFD4E0E8, 0xFF1E2C36, 0xFFC4A35A},
    {AppColorSchemeId::douban, 0xFFF7F7F7, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF111111, 0xFF111111, 0xFF000000, 0xFF666666,
     0xFF007722, 0xFF4C9A5A, 0xFF00B51D, 0xFFD4F3D8, 0xFFB4E8BC, 0xFFE0E0E0, 0xFFF0F0F0, 0xFFFFFFFF, 0xFFC4A35A},
    {AppColorSchemeId::zhihu, 0xFFF6F6F6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF121212, 0xFF1A1A1A, 0xFF000000, 0xFF8590A6,
     0xFF0084FF, 0xFF5AA2E8, 0xFF0066FF, 0xFFD6E6FF, 0xFFB3D4FF, 0xFFEBEBEB, 0xFFF0F0F0, 0xFFFFFFFF, 0xFFC4A35A},
    {AppColorSchemeId::night, 0xFF141419, 0xFF1E1E23, 0xFF1C1C22, 0xFFFAF8F0, 0xFFF4F0E5, 0xFFFFFFFF, 0xFF9AA09A,
     0xFF8FAD7A, 0xFF6D7F62, 0xFFDFA84D, 0xFF4A3D24, 0xFF5C4A2A, 0xFF3A3A42, 0xFF2A2A32, 0xFF141419, 0xFFE0B15A},
}};

constexpr Argb s_white = 0xFFFFFFFF;
constexpr Argb s_black = 0xFF000000;
// The amber that fromSeeds pulls the highlight towards to get a warning colour; qinghe uses the
// same value directly.
constexpr Argb s_warningBase = 0xFFB8860B;

// Undoes the sRGB gamma of one 0 to 255 channel. Dark values take the straight segment: 10 / 255
// is about 0.0392 and is divided by 12.92, while 11 is already past the limit and takes the power
// curve.
double linearChannel(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Rounds before clamping, halves away from zero, so 127.5 becomes 128 and an overshoot such as
// 260.2 becomes 255. The value must be a finite number, as lround has no defined result for
// others.
int toChannel(double value)
{
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

// A `t` outside 0 to 1 extrapolates, and only the clamp in toChannel stops it.
int lerpChannel(int a, int b, double t)
{
    return toChannel(a + (b - a) * t);
}

// A string holding an integer literal: optional sign, then decimal digits or "0x" and hex digits,
// with white space around it. Overflow of 64 bits gives none.
std::optional<qint64> parseIntegerLiteral(const QString &raw)
{
    const QString text = trimText(raw);
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    int base = 10;
    // The prefix counts only when something follows it. A bare "0x" stays decimal and is refused
    // at the "x".
    if (text.size() - pos > 2 && text[pos] == u'0' && (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
        base = 16;
        pos += 2;
    }
    // Reached by empty text and by a sign standing alone.
    if (pos >= text.size())
        return std::nullopt;
    // The magnitude is gathered unsigned and without its sign, because the most negative 64-bit
    // value has a magnitude one larger than the largest positive one.
    quint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. In decimal,
        // 1844674407370955161 may still take a 5, which gives the 64-bit maximum, but not a 6.
        if (value > (std::numeric_limits<quint64>::max() - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    // The extra one admits -9223372036854775808, while the same digits without the minus sign give
    // none.
    if (value > static_cast<quint64>(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return std::nullopt;
    // Subtracting from zero in unsigned arithmetic gives the two's complement pattern, so even the
    // most negative value is reached without signed overflow.
    return negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
}

// Reads one colour from a JSON object. A missing key, a fractional number, a boolean, null or
// unparsable text all give none.
std::optional<Argb> readSeedMember(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    const Json &member = *found;
    // Has to come before the signed test, which is true for unsigned numbers as well; values above
    // the signed range would otherwise be read through the wrong type.
    if (member.is_number_unsigned())
        return static_cast<Argb>(member.get<quint64>() & 0xFFFFFFFFu);
    // Only negative numbers are left for this branch in parsed JSON. The mask keeps their low 32
    // bits, so -16777216 reads as 0xFF000000, opaque black.
    if (member.is_number_integer())
        return static_cast<Argb>(static_cast<quint64>(member.get<qint64>()) & 0xFFFFFFFFu);
    if (member.is_string()) {
        // No alpha is filled in: "0x1F5C45" gives a fully transparent colour, "0xFF1F5C45" an
        // opaque one.
        if (const auto parsed = parseIntegerLiteral(json::toQString(member)))
            return static_cast<Argb>(static_cast<quint64>(*parsed) & 0xFFFFFFFFu);
    }
    return std::nullopt;
}

} // namespace

const QList<AppColorSchemeId> &allAppColorSchemeIds()
{
    static const QList<AppColorSchemeId> ids = [] {
        QList<AppColorSchemeId> list;
        for (const auto id : enumValues<AppColorSchemeId>())
            list.append(id);
        return list;
    }();
    return ids;
}

QString appColorSchemeIdName(AppColorSchemeId id)
{
    return enumName(id);
}

std::optional<AppColorSchemeId> appColorSchemeIdFromName(QStringView name)
{
    return enumFromName<AppColorSchemeId>(name);
}

namespace colors {

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(Argb color)
{
    return 0.2126 * linearChannel(argb::red(color)) + 0.7152 * linearChannel(argb::green(color))
           + 0.0722 * linearChannel(argb::blue(color));
}

// Taking the lighter colour as numerator makes the argument order irrelevant. The result runs from
// 1 for equal luminance to 1.05 / 0.05 = 21 for black and white.
double contrast(Argb a, Argb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Argb lerp(Argb a, Argb b, double t)
{
    return argb::fromChannels(
        lerpChannel(argb::red(a), argb::red(b), t), lerpChannel(argb::green(a), argb::green(b), t),
        lerpChannel(argb::blue(a), argb::blue(b), t), lerpChannel(argb::alpha(a), argb::alpha(b), t));
}

Argb withAlpha(Argb color, double alpha)
{
    return argb::fromChannels(argb::red(color), argb::green(color), argb::blue(color), toChannel(alpha * 255.0));
}

Argb alphaBlend(Argb foreground, Argb background)
{
    const double fa = argb::alpha(foreground) / 255.0;
    const double ba = argb::alpha(background) / 255.0;
    const double outA = fa + ba * (1.0 - fa);
    // Two fully transparent colours have no defined mixture; returning here avoids dividing by
    // zero below.
    if (outA <= 0.0)
        return 0;
    // Channels are not premultiplied, so each is weighted by its alpha and divided by the
    // resulting alpha. White at alpha 20 over an opaque channel of 20 gives 20 + 18.4, rounded to
    // 38.
    const auto channel = [&](int f, int b) { return toChannel((f * fa + b * ba * (1.0 - fa)) / outA); };
    return argb::fromChannels(channel(argb::red(foreground), argb::red(background)),
                              channel(argb::green(foreground), argb::green(background)),
                              channel(argb::blue(foreground), argb::blue(background)), toChannel(outA * 255.0));
}

// Converts to hue, saturation and lightness, moves the lightness and converts back; alpha passes
// through unchanged.
Argb adjustLightness(Argb color, double delta)
{
    const double r = argb::red(color) / 255.0;
    const double g = argb::green(color) / 255.0;
    const double b = argb::blue(color) / 255.0;
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    const double chromaIn = maxC - minC;
    double hue = 0.0;
    if (chromaIn > 0.0) {
        if (maxC == r)
            hue = 60.0 * std::fmod((g - b) / chromaIn, 6.0);
        else if (maxC == g)
            hue = 60.0 * ((b - r) / chromaIn + 2.0);
        else
            hue = 60.0 * ((r - g) / chromaIn + 4.0);
        // When red is the largest channel and blue exceeds green, the formula gives a negative
        // angle. Red 255, green 0, blue 128 comes out near -30 and is turned to about 330, as the
        // sector tests below expect 0 to 360.
        if (hue < 0.0)
            hue += 360.0;
    }
    const double lightnessIn = (maxC + minC) / 2.0;
    // A grey (black and white included) has no saturation, so it stays grey when lightened.
    const double saturation = chromaIn <= 0.0 || lightnessIn >= 1.0
                                  ? 0.0
                                  : std::clamp(chromaIn / (1.0 - std::abs(2.0 * lightnessIn - 1.0)), 0.0, 1.0);

    const double lightness = std::clamp(lightnessIn + delta, 0.0, 1.0);
    // Saturation is kept, so the spread between channels shrinks towards both ends. Page
    // 0xFFF7F8F5 has lightness 0.967; adding 0.035 is clamped to 1, the chroma becomes 0 and the
    // result is pure white.
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double secondary = chroma * (1.0 - std::abs(std::fmod(hue / 60.0, 2.0) - 1.0));
    // Added to all three channels, this offset brings the colour to the wanted lightness without
    // changing its hue.
    const double match = lightness - chroma / 2.0;
    double red = 0, green = 0, blue = 0;
    // Each 60 degree sector has its own strongest and middle channel; the third stays 0 until the
    // offset is added.
    if (hue < 60.0) {
        red = chroma, green = secondary;
    } else if (hue < 120.0) {
        red = secondary, green = chroma;
    } else if (hue < 180.0) {
        green = chroma, blue = secondary;
    } else if (hue < 240.0) {
        green = secondary, blue = chroma;
    } else if (hue < 300.0) {
        red = secondary, blue = chroma;
    } else {
        red = chroma, blue = secondary;
    }
    return argb::fromChannels(toChannel((red + match) * 255.0), toChannel((green + match) * 255.0),
                              toChannel((blue + match) * 255.0), argb::alpha(color));
}

QString toHexArgb(Argb color)
{
    // Padding to eight digits keeps the leading zeros of a colour with low alpha, so the alpha
    // digits always stand first.
    return u'#' + QStringLiteral("%1").arg(color, 8, 16, QChar(u'0')).toUpper();
}

} // namespace colors

AppPaletteSeeds AppPaletteSeeds::defaults()
{
    return fromPalette(s_fixedPalettes[0]);
}

AppPaletteSeeds AppPaletteSeeds::fromPalette(const AppPalette &palette)
{
    // The values are matched to fields by position and all have the same type, so reordering the
    // fields of AppPaletteSeeds would swap colours without a compile error. The same holds for
    // copyWith and fromJson.
    return {palette.pageBackground, palette.ink, palette.accent, palette.highlight};
}

AppPaletteSeeds AppPaletteSeeds::withSlot(AppPaletteSeedSlot slot, Argb color) const
{
    AppPaletteSeeds copy = *this;
    switch (slot) {
    case AppPaletteSeedSlot::pageBackground:
        copy.pageBackground = color;
        break;
    case AppPaletteSeedSlot::ink:
        copy.ink = color;
        break;
    case AppPaletteSeedSlot::accent:
        copy.accent = color;
        break;
    case AppPaletteSeedSlot::highlight:
        copy.highlight = color;
        break;
    }
    return copy;
}

AppPaletteSeeds AppPaletteSeeds::copyWith(std::optional<Argb> newPageBackground, std::optional<Argb> newInk,
                                          std::optional<Argb> newAccent, std::optional<Argb> newHighlight) const
{
    // Only an absent argument keeps the old colour; a given 0, transparent black, replaces it.
    return {newPageBackground.value_or(pageBackground), newInk.value_or(ink), newAccent.value_or(accent),
            newHighlight.value_or(highlight)};
}

Json AppPaletteSeeds::toJson() const
{
    Json object = Json::object();
    object["pageBackground"] = static_cast<quint64>(pageBackground);
    object["ink"] = static_cast<quint64>(ink);
    object["accent"] = static_cast<quint64>(accent);
    object["highlight"] = static_cast<quint64>(highlight);
    return object;
}

std::optional<AppPaletteSeeds> AppPaletteSeeds::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto page = readSeedMember(value, "pageBackground");
    const auto ink = readSeedMember(value, "ink");
    const auto accent = readSeedMember(value, "accent");
    const auto highlight = readSeedMember(value, "highlight");
    // A single unreadable member discards the other three.
    if (!page || !ink || !accent || !highlight)
        return std::nullopt;
    return AppPaletteSeeds{*page, *ink, *accent, *highlight};
}

size_t qHash(const AppPaletteSeeds &seeds, size_t seed) noexcept
{
    // Covers the same four fields that equality compares, so equal seeds hash alike.
    return qHashMulti(seed, seeds.pageBackground, seeds.ink, seeds.accent, seeds.highlight);
}

AppPalette AppPalette::forId(AppColorSchemeId id, const std::optional<AppPaletteSeeds> &custom)
{
    // Custom has no row in the table and must be handled before the lookup. For the fixed ids
    // `custom` is ignored.
    if (id == AppColorSchemeId::custom)
        return fromSeeds(custom.value_or(AppPaletteSeeds::defaults()));
    // The table's rows follow the enum order, so the id's number is the row. A scheme added to the
    // enum needs its row at the same position.
    return s_fixedPalettes.at(static_cast<size_t>(id));
}

const AppPalette &AppPalette::fallback()
{
    return s_fixedPalettes[static_cast<size_t>(AppColorSchemeId::douban)];
}

AppPalette AppPalette::fromSeeds(const AppPaletteSeeds &seeds)
{
    const Argb b = seeds.pageBackground;
    const Argb i = seeds.ink;
    const Argb a = seeds.accent;
    const Argb h = seeds.highlight;
    // The same limit as isDark(), so the derived palette reports the brightness it was built for.
    const bool dark = colors::luminance(b) < 0.5;

    AppPalette p{};
    p.schemeId = AppColorSchemeId::custom;
    p.pageBackground = b;
    p.ink = i;
    p.accent = a;
    p.highlight = h;
    p.sheetSurface = colors::lerp(b, i, 0.07);
    p.cardSurface = colors::adjustLightness(b, dark ? 0.045 : 0.035);
    p.headingInk = colors::lerp(i, a, 0.32);
    // Moves the ink away from the page: towards white on a dark page, towards black on a light
    // one.
    p.strongInk = colors::lerp(i, dark ? s_white : s_black, 0.22);
    p.mutedInk = colors::lerp(i, b, 0.42);
    p.softAccent = colors::lerp(a, b, 0.38);
    p.highlightSoft = colors::lerp(h, b, 0.48);
    // Uses the soft highlight computed just above, so the order matters. It ends up about 0.42 ×
    // 0.48 = 0.2 of the way from highlight to page.
    p.highlightMedium = colors::lerp(h, p.highlightSoft, 0.42);
    p.outline = colors::lerp(b, i, 0.28);
    p.outlineSoft = colors::lerp(b, i, 0.14);
    const Argb candidate = dark ? b : p.strongInk;
    // Takes whichever reads better on the highlight, and a tie goes to the candidate. With the
    // default seeds the highlight is a dark green, where white reaches a contrast of about 12 and
    // the dark strong ink less than 2, so white is chosen.
    p.onHighlight = colors::contrast(candidate, h) >= colors::contrast(s_white, h) ? candidate : s_white;
    p.warning = colors::lerp(h, s_warningBase, 0.55);
    return p;
}

AppPalette AppPalette::lerp(const AppPalette &other, double t) const
{
    // A t that is not a number lands on the target, like the scheme id.
    const double k = std::isnan(t) ? 1.0 : t;
    const auto mix = [k](Argb from, Argb to) { return colors::lerp(from, to, k); };
    // Starts with all roles zero, so a role added to the struct but not mixed below would come out
    // as transparent black.
    AppPalette p{};
    // A comparison with NaN is false, which selects the target's id and agrees with `k` being 1.
    p.schemeId = t < 0.5 ? schemeId : other.schemeId;
    p.pageBackground = mix(pageBackground, other.pageBackground);
    p.sheetSurface = mix(sheetSurface, other.sheetSurface);
    p.cardSurface = mix(cardSurface, other.cardSurface);
    p.ink = mix(ink, other.ink);
    p.headingInk = mix(headingInk, other.headingInk);
    p.strongInk = mix(strongInk, other.strongInk);
    p.mutedInk = mix(mutedInk, other.mutedInk);
    p.accent = mix(accent, other.accent);
    p.softAccent = mix(softAccent, other.softAccent);
    p.highlight = mix(highlight, other.highlight);
    p.highlightSoft = mix(highlightSoft, other.highlightSoft);
    p.highlightMedium = mix(highlightMedium, other.highlightMedium);
    p.outline = mix(outline, other.outline);
    p.outlineSoft = mix(outlineSoft, other.outlineSoft);
    p.onHighlight = mix(onHighlight, other.onHighlight);
    p.warning = mix(warning, other.warning);
    return p;
}

bool AppPalette::isDark() const
{
    return colors::luminance(pageBackground) < 0.5;
}

AppPalette::Brightness AppPalette::brightness() const
{
    return isDark() ? Brightness::dark : Brightness::light;
}

Argb AppPalette::cardColor() const
{
    // Rounded to 8 bits, the alphas are 209 on a light page and 20 on a dark one. Over an opaque
    // page the result is opaque; it is computed apart from the cardSurface role.
    return colors::alphaBlend(colors::withAlpha(s_white, isDark() ? 0.08 : 0.82), pageBackground);
}

} // namespace vellora
