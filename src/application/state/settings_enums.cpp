/*
 * Turns stored text and numbers back into settings values, and gives languages their label and
 * code. Reading back is tolerant: absent or unrecognised text becomes a default, and a number of
 * minutes moves to the nearest offered window. Language codes are the exception, since an unknown
 * code yields nothing and leaves the choice to the caller, who can derive a language from the
 * account region.
 */
#include "application/state/settings_enums.h"

#include <algorithm>
#include <limits>

namespace vellora {

QString appLanguageLabel(AppLanguage language)
{
    return language == AppLanguage::simplifiedChinese ? QStringLiteral("简体中文") : QStringLiteral("English");
}

QString appLanguageCode(AppLanguage language)
{
    return language == AppLanguage::simplifiedChinese ? QStringLiteral("zh-Hans") : QStringLiteral("en");
}

std::optional<AppLanguage> appLanguageFromCode(QStringView code)
{
    // Matching runs through appLanguageCode, so both directions share one set of codes. The
    // comparison is case-sensitive: "zh-hans" finds nothing.
    for (const AppLanguage language : enumValues<AppLanguage>()) {
        if (code == appLanguageCode(language))
            return language;
    }
    return std::nullopt;
}

AppLanguage appLanguageFromAccountRegion(AccountRegion region)
{
    return region == AccountRegion::china ? AppLanguage::simplifiedChinese : AppLanguage::english;
}

AppColorSchemeId appColorSchemeIdFromStorage(const std::optional<QString> &text)
{
    return text ? appColorSchemeIdFromName(*text).value_or(AppColorSchemeId::douban) : AppColorSchemeId::douban;
}

AppFontFamilyId appFontFamilyIdFromStorage(const std::optional<QString> &text)
{
    return text ? appFontFamilyIdFromName(*text).value_or(AppFontFamilyId::system) : AppFontFamilyId::system;
}

HomeListsLayoutMode homeListsLayoutModeFromStorage(const std::optional<QString> &text)
{
    return text ? enumFromName<HomeListsLayoutMode>(*text).value_or(HomeListsLayoutMode::list)
                : HomeListsLayoutMode::list;
}

HomeListsGridSize homeListsGridSizeFromStorage(const std::optional<QString> &text)
{
    return text ? enumFromName<HomeListsGridSize>(*text).value_or(HomeListsGridSize::medium)
                : HomeListsGridSize::medium;
}

int normalizeRecentlyUpdatedWindowMinutes(std::optional<qint64> minutes)
{
    if (!minutes)
        return kDefaultRecentlyUpdatedWindowMinutes;
    // Clamping first keeps the differences small; it changes no answer.
    const qint64 value = std::clamp<qint64>(*minutes, 0, 2 * kRecentlyUpdatedWindowMinutes.back());
    int best = kRecentlyUpdatedWindowMinutes.front();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const int allowed : kRecentlyUpdatedWindowMinutes) {
        const qint64 distance = value > allowed ? value - allowed : allowed - value;
        // Strict less-than keeps the earlier window on a tie, which is the smaller one only
        // because the array is in ascending order: 90 is 30 away from both 60 and 120, and 60
        // stays.
        if (distance < bestDistance) {
            best = allowed;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace vellora
