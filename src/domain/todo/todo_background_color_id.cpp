/*
 * Turns the colour id stored on a to-do into a colour to draw, and converts between that id and an
 * importance level. An id is tried first as a palette name or "#" colour, and only then as a level
 * whose shade is derived from the list's base colour. Shades and dark-surface versions are
 * computed by going from ARGB to HSL, changing hue, saturation or lightness there, and converting
 * back. An id that cannot be read yields an empty result or none rather than an error, and nothing
 * here changes state after the fixed tables are built.
 */
#include "domain/todo/todo_background_color_id.h"

#include "domain/todo/todo.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vellora {

namespace {

struct NamedColor
{
    std::u16string_view name;
    Argb argb;
};

constexpr std::array<NamedColor, 20> s_colors{{
    {u"none", 0},
    {u"sage", 0xFFDDEAD7},
    {u"mint", 0xFFD6EBDF},
    {u"aqua", 0xFFD6EBE7},
    {u"mist", 0xFFD7E6EA},
    {u"sky", 0xFFD5DFEB},
    {u"dusk", 0xFFD2D6EA},
    {u"periwinkle", 0xFFD7D6EB},
    {u"wisteria", 0xFFE2D4EE},
    {u"lavender", 0xFFE0D7EA},
    {u"lilac", 0xFFEBD6EB},
    {u"mauve", 0xFFE8D2E2},
    {u"sakura", 0xFFECD5DE},
    {u"rose", 0xFFEACDD3},
    {u"peony", 0xFFECC6CA},
    {u"coral", 0xFFEECBBF},
    {u"peach", 0xFFF1E3C4},
    {u"wheat", 0xFFEEE6B8},
    {u"clay", 0xFFE8D2C0},
    {u"blush", 0xFFE7C6C6},
}};

// (hue shift in degrees, lightness offset) of each shade, lightest first.
struct Shade
{
    double hueShift;
    double lightnessOffset;
};

// The offsets are added to the lightness on a light surface but subtracted on a dark one, so there
// index 0 is the darkest shade and index 5 the lightest.
constexpr std::array<Shade, 6> s_shades{{
    {14.0, 0.04},
    {10.0, 0.02},
    {6.0, 0.0},
    {2.0, -0.03},
    {-2.0, -0.06},
    {-6.0, -0.10},
}};

QStringView view(std::u16string_view text)
{
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

int to8Bit(double unit)
{
    return static_cast<int>(std::floor(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5));
}

// 0.34 at lightness 0.78 or less, 0.20 at 0.96 or more, linear between.
double darkMacaronLightness(double lightness)
{
    // The result falls as the input rises, so the palest colours become the darkest. For example,
    // 0.87 is halfway along the range and gives 0.34 - 0.07 = 0.27.
    return 0.34 - 0.14 * std::clamp((lightness - 0.78) / (0.96 - 0.78), 0.0, 1.0);
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One or more hexadecimal digits; the value keeps its low 24 bits.
std::optional<Argb> parseHexRgb(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    Argb value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c.unicode());
        if (digit < 0)
            return std::nullopt;
        // Masking at each digit keeps the value within 24 bits, so the shift cannot overflow
        // however long the text is. "80FF0000" ends as FF0000, its leading 80 pushed out.
        value = ((value << 4) | static_cast<Argb>(digit)) & 0xFFFFFFu;
    }
    return value;
}

// A decimal integer: an optional sign and one or more ASCII digits, nothing else.
std::optional<qint64> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        ++i;
    }
    // Rejects empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Anything this large is out of every range asked for; stop before it overflows.
        value = std::min<qint64>(value * 10 + (c - u'0'), qint64(1) << 40);
    }
    return negative ? -value : value;
}

} // namespace

HslColor HslColor::fromArgb(Argb color)
{
    const double r = argb::red(color) / 255.0;
    const double g = argb::green(color) / 255.0;
    const double b = argb::blue(color) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;

    HslColor hsl;
    hsl.alpha = argb::alpha(color) / 255.0;
    hsl.lightness = (max + min) / 2.0;
    if (delta <= 0.0)
        return hsl;
    // The divisor cannot be zero here: max and min differ, so lightness lies strictly between 0
    // and 1. Greys, black and white have already returned with hue and saturation 0.
    hsl.saturation = std::clamp(delta / (1.0 - std::abs(2.0 * hsl.lightness - 1.0)), 0.0, 1.0);
    double hue;
    if (max == r)
        hue = 60.0 * std::fmod((g - b) / delta, 6.0);
    else if (max == g)
        hue = 60.0 * ((b - r) / delta + 2.0);
    else
        hue = 60.0 * ((r - g) / delta + 4.0);
    // Hue is negative when red is the largest channel and blue exceeds green. Peony (EC, C6, CA)
    // gives 60 * (-4 / 38), about -6.3, stored as about 353.7.
    hsl.hue = hue < 0.0 ? hue + 360.0 : hue;
    return hsl;
}

Argb HslColor::toArgb() const
{
    double h = std::fmod(hue, 360.0);
    if (h < 0.0)
        h += 360.0;
    const double s = std::clamp(saturation, 0.0, 1.0);
    const double l = std::clamp(lightness, 0.0, 1.0);
    const double chroma = (1.0 - std::abs(2.0 * l - 1.0)) * s;
    const double sector = h / 60.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
    const double m = l - chroma / 2.0;
    double r = 0;
    double g = 0;
    double b = 0;
    // Each 60-degree sector has one channel at full chroma, one at x and one at zero; adding m to
    // all three then sets the lightness. The default covers sector 5, and also a sector of exactly
    // 6, which arises when a tiny negative hue plus 360 rounds to 360; x is 0 there, giving the
    // same red as hue 0.
    switch (static_cast<int>(sector)) {
    case 0:
        r = chroma, g = x;
        break;
    case 1:
        r = x, g = chroma;
        break;
    case 2:
        g = chroma, b = x;
        break;
    case 3:
        g = x, b = chroma;
        break;
    case 4:
        r = x, b = chroma;
        break;
    default:
        r = chroma, b = x;
        break;
    }
    return argb::fromChannels(to8Bit(r + m), to8Bit(g + m), to8Bit(b + m), to8Bit(alpha));
}

const std::array<TodoBackgroundColorId, 20> &TodoBackgroundColorId::values()
{
    static const std::array<TodoBackgroundColorId, 20> all = [] {
        std::array<TodoBackgroundColorId, 20> list{};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = static_cast<Value>(i);
        return list;
    }();
    return all;
}

QString TodoBackgroundColorId::storageName() const
{
    return view(s_colors[m_value].name).toString();
}

QString TodoBackgroundColorId::description() const
{
    return QStringLiteral("TodoBackgroundColorId.") + storageName();
}

std::optional<Argb> TodoBackgroundColorId::resolvedColor(bool dark) const
{
    if (m_value == none)
        return std::nullopt;
    const Argb color = s_colors[m_value].argb;
    return dark ? adaptForDarkSurface(color) : color;
}

TodoBackgroundColorId TodoBackgroundColorId::fromStorage(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return none;
    if (*stored == u"lemon")
        return peach;
    if (*stored == u"cream")
        return blush;
    for (std::size_t i = 0; i < s_colors.size(); ++i) {
        if (*stored == view(s_colors[i].name))
            return static_cast<Value>(i);
    }
    return none;
}

std::optional<Argb> TodoBackgroundColorId::colorForId(const std::optional<QString> &id, bool dark)
{
    // An unknown name also comes back as none, so "#" ids and levels fall through to the checks
    // below.
    if (const TodoBackgroundColorId named = fromStorage(id); named != none)
        return named.resolvedColor(dark);
    if (!id || !id->startsWith(u'#'))
        return std::nullopt;
    const auto rgb = parseHexRgb(QStringView(*id).mid(1));
    if (!rgb)
        return std::nullopt;
    const Argb color = *rgb | 0xFF000000u;
    return dark ? adaptForDarkSurface(color) : color;
}

Argb TodoBackgroundColorId::adaptForDarkSurface(Argb color)
{
    HslColor hsl = HslColor::fromArgb(color);
    // Light colours are mapped by the falling curve, while those already below 0.55 are only
    // clamped. Sage has lightness of about 0.88 and ends near 0.26.
    hsl.lightness = hsl.lightness >= 0.55 ? darkMacaronLightness(hsl.lightness) : std::clamp(hsl.lightness, 0.18, 0.36);
    // Near-greys keep their saturation; the 0.22 floor would otherwise give them a visible tint.
    if (hsl.saturation >= 0.12)
        hsl.saturation = std::clamp(hsl.saturation * 1.22, 0.22, 0.48);
    return hsl.toArgb();
}

std::optional<int> TodoBackgroundColorId::variantIndexOf(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    // The text is read as a number, so "+3" and "03" also name level 3.
    const auto value = parseDecimal(*id);
    if (!value || *value < 0 || *value > 5)
        return std::nullopt;
    return static_cast<int>(*value);
}

Argb TodoBackgroundColorId::variantColor(Argb base, int index, bool dark)
{
    const Shade shade = s_shades[static_cast<std::size_t>(std::clamp(index, 0, 5))];
    const HslColor from = HslColor::fromArgb(base);
    HslColor hsl;
    // Adding 360 before fmod keeps the hue from going negative: base hue 2 at index 5 gives 2 - 6
    // + 360 = 356.
    hsl.hue = std::fmod(from.hue + shade.hueShift + 360.0, 360.0);
    const double saturation = std::clamp(from.saturation, 0.22, 0.42);
    if (dark) {
        hsl.saturation = std::clamp(saturation * 1.2, 0.24, 0.46);
        hsl.lightness = std::clamp(0.26 - shade.lightnessOffset, 0.18, 0.36);
    } else {
        hsl.saturation = saturation;
        // Runs from 0.94 at index 0 to 0.80 at index 5; the dark branch runs from 0.22 to 0.36.
        hsl.lightness = std::clamp(0.9 + shade.lightnessOffset, 0.8, 0.94);
    }
    hsl.alpha = 1.0;
    return hsl.toArgb();
}

QList<TodoColorVariant> TodoBackgroundColorId::macaronVariants(Argb base, bool dark)
{
    QList<TodoColorVariant> variants;
    variants.reserve(static_cast<qsizetype>(s_shades.size()));
    for (int i = 0; i < static_cast<int>(s_shades.size()); ++i)
        variants.append({variantColor(base, i, dark), QString::number(i)});
    return variants;
}

std::optional<Argb> TodoBackgroundColorId::todoColorFor(const std::optional<QString> &id, Argb base, bool dark)
{
    // The order does not affect the result, because no palette name or "#" id parses as a decimal
    // level.
    if (auto color = colorForId(id, dark))
        return color;
    if (const auto level = variantIndexOf(id))
        return variantColor(base, *level, dark);
    return std::nullopt;
}

int importanceOf(const std::optional<QString> &backgroundColorId)
{
    return TodoBackgroundColorId::variantIndexOf(backgroundColorId).value_or(-1);
}

std::optional<QString> backgroundColorIdForImportance(int level)
{
    if (level < 0)
        return std::nullopt;
    return QString::number(level);
}

std::optional<int> importanceForInsertIndex(const QList<Todo> &others, qsizetype index)
{
    if (others.isEmpty())
        return std::nullopt;
    const qsizetype at = std::clamp<qsizetype>(index, 0, others.size() - 1);
    // The level comes from the to-do now at that position, which would follow the dropped one.
    // With three others, index 3 is clamped to 2 and uses the last. A neighbour without a level
    // gives -1, which is distinct from the empty result for an empty list.
    return importanceOf(others[at].backgroundColorId);
}

} // namespace vellora
