#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// The font choices of the appearance settings, stored by name.
enum class AppFontFamilyId { system, sans, serif, handwriting, mono, custom };

const QList<AppFontFamilyId> &allAppFontFamilyIds();
QString appFontFamilyIdName(AppFontFamilyId id);
std::optional<AppFontFamilyId> appFontFamilyIdFromName(QStringView name);

// A font family to ask for (none: the platform default) and the families tried, in order, for
// characters it lacks.
struct AppFontSpec
{
    std::optional<QString> fontFamily;
    QStringList fontFamilyFallback;

    bool isEmpty() const { return !fontFamily && fontFamilyFallback.isEmpty(); }
    friend bool operator==(const AppFontSpec &, const AppFontSpec &) = default;
};

size_t qHash(const AppFontSpec &font, size_t seed = 0) noexcept;

class AppTypography
{
public:
    // Chinese text always ends up in a Simplified Chinese face: Noto CJK ships one font per region
    // and its Japanese variant draws many Han characters differently.
    static constexpr auto chineseSans = "Noto Sans CJK SC";
    static constexpr auto chineseSerif = "Noto Serif CJK SC";
    static constexpr auto chineseMono = "Noto Sans Mono CJK SC";
    // The Kai (brush-style) face for mainland Chinese, the nearest to a handwriting font here.
    static constexpr auto chineseHandwriting = "AR PL UKai CN";
    static constexpr auto latinMono = "DejaVu Sans Mono";
    static constexpr auto latinSans = "DejaVu Sans";
    static constexpr auto latinSerif = "DejaVu Serif";

    // The family and fallbacks for an id. For custom the typed name is trimmed; a blank name gives
    // an empty font (as system). The typed name is ignored for the other ids.
    static AppFontSpec resolveFontSpec(AppFontFamilyId id, const QString &customFamily = {});

    // The family list handed to the text engine: the font's family (or `systemFamily` when it has
    // none), its fallbacks, and the Simplified Chinese sans last. A Noto CJK family of another
    // region (JP, KR, TC, HK) is swapped for its SC sibling. For English screens (`chinese` false)
    // each of our Chinese sans, serif and mono faces comes after its Latin partner: the Chinese
    // faces draw quotes, apostrophes and dashes full width, which English text must not get.
    static QStringList pinnedFamilies(const AppFontSpec &font, const QString &systemFamily, bool chinese);

    static constexpr double minFontScale = 0.8;
    static constexpr double maxFontScale = 1.6;
    static constexpr double fontScaleStep = 0.05;
    // The text-size slider's number of steps between 0.8 and 1.6.
    static constexpr int fontScaleDivisions = 16;

    // Clamped to 0.8..1.6 and put on the 0.05 grid (halves away from zero), kept as the
    // two-decimal number; none (or not a number) gives 1.0.
    static double normalizeFontScale(std::optional<double> value);
};

} // namespace vellora
