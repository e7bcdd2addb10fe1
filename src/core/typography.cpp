/*
 * Turns a font choice into an ordered list of families, and puts font scales on a fixed grid.
 * resolveFontSpec maps an id to a family with fallbacks, and pinnedFamilies expands such a spec by
 * swapping regional variants and adding Latin partners. Order carries the meaning throughout,
 * since an earlier family is tried before a later one.
 */
#include "core/typography.h"

#include "core/enum_names.h"
#include "core/text.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace vellora {

template<>
struct EnumNames<AppFontFamilyId>
{
    static constexpr std::u16string_view type = u"AppFontFamilyId";
    // In the order of the enumerators. Choices are stored by name, so changing a text here would
    // leave saved ones unrecognised.
    static constexpr std::array<std::u16string_view, 6> names{u"system",      u"sans", u"serif",
                                                              u"handwriting", u"mono", u"custom"};
};

namespace {

QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// The Latin face that goes before one of our Chinese faces on English screens; none for any other
// family. The Kai face has none: its brush-drawn Latin is the point of choosing it.
QString latinPartner(const QString &family)
{
    if (family == latin1(AppTypography::chineseSans))
        return latin1(AppTypography::latinSans);
    if (family == latin1(AppTypography::chineseSerif))
        return latin1(AppTypography::latinSerif);
    if (family == latin1(AppTypography::chineseMono))
        return latin1(AppTypography::latinMono);
    return {};
}

} // namespace

const QList<AppFontFamilyId> &allAppFontFamilyIds()
{
    static const QList<AppFontFamilyId> ids = [] {
        QList<AppFontFamilyId> list;
        for (const auto id : enumValues<AppFontFamilyId>())
            list.append(id);
        return list;
    }();
    return ids;
}

QString appFontFamilyIdName(AppFontFamilyId id)
{
    return enumName(id);
}

std::optional<AppFontFamilyId> appFontFamilyIdFromName(QStringView name)
{
    return enumFromName<AppFontFamilyId>(name);
}

size_t qHash(const AppFontSpec &font, size_t seed) noexcept
{
    // value_or makes a missing family look like an empty one, so has_value is hashed too, to tell
    // them apart as operator== does.
    return qHashMulti(seed, font.fontFamily.value_or(QString()), font.fontFamily.has_value(),
                      qHashRange(font.fontFamilyFallback.cbegin(), font.fontFamilyFallback.cend()));
}

AppFontSpec AppTypography::resolveFontSpec(AppFontFamilyId id, const QString &customFamily)
{
    switch (id) {
    case AppFontFamilyId::system:
        return {};
    case AppFontFamilyId::sans:
        return {latin1(chineseSans), {latin1(latinSans)}};
    case AppFontFamilyId::serif:
        return {latin1(chineseSerif), {latin1(chineseSans), latin1(latinSerif)}};
    case AppFontFamilyId::handwriting:
        return {latin1(chineseHandwriting), {latin1(chineseSerif), latin1(chineseSans)}};
    case AppFontFamilyId::mono:
        // The Latin face leads here, unlike in the other built-in choices, so the Chinese ones
        // serve only the characters it lacks.
        return {latin1(latinMono), {latin1(chineseMono), latin1(chineseSans)}};
    case AppFontFamilyId::custom: {
        const QString name = trimText(customFamily);
        if (name.isEmpty())
            return {};
        return {name, {latin1(chineseSans), latin1(latinSans)}};
    }
    }
    return {};
}

QStringList AppTypography::pinnedFamilies(const AppFontSpec &font, const QString &systemFamily, bool chinese)
{
    // Anchored at both ends, so only a whole name matches: "Noto Sans CJK JP" becomes "Noto Sans
    // CJK SC", and a name with anything after the region stays as it is.
    static const QRegularExpression otherRegion(
        QStringLiteral("^(Noto (?:Sans|Serif)(?: Mono)? CJK) (?:JP|KR|TC|HK)$"));
    QStringList families;
    const auto append = [&families](const QString &family) {
        // A repeated family keeps its first, higher place.
        if (!family.isEmpty() && !families.contains(family))
            families.append(family);
    };
    const auto add = [&append, chinese](const QString &family) {
        QString pinned = family;
        pinned.replace(otherRegion, QStringLiteral("\\1 SC"));
        if (!chinese) {
            // Looked up after the swap, so a family that came in as another region's variant gets
            // its partner too.
            const QString partner = latinPartner(pinned);
            if (!partner.isEmpty())
                append(partner);
        }
        append(pinned);
    };
    // The serif choice on an English screen gives DejaVu Serif, Noto Serif CJK SC, DejaVu Sans,
    // Noto Sans CJK SC; the later repeats are dropped.
    add(font.fontFamily.value_or(systemFamily));
    for (const QString &family : font.fontFamilyFallback)
        add(family);
    add(latin1(chineseSans));
    return families;
}

double AppTypography::normalizeFontScale(std::optional<double> value)
{
    // NaN has to be caught here, because clamp would let it through.
    if (!value || std::isnan(*value))
        return 1.0;
    // Infinite values end at a limit. 1.13 lies 6.6 steps above 0.8, which rounds to 7 and gives
    // 1.15.
    const double clamped = std::clamp(*value, minFontScale, maxFontScale);
    // std::round takes halves away from zero.
    const double steps = std::round((clamped - minFontScale) / fontScaleStep);
    // Through two-decimal text so that the kept value is exactly the two-decimal number.
    return QString::number(steps * fontScaleStep + minFontScale, 'f', 2).toDouble();
}

} // namespace vellora
