#pragma once

#include "core/account_region.h"
#include "core/enum_names.h"
#include "core/palette.h"
#include "core/typography.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vellora {

// The interface language. Stored by its code ("zh-Hans", "en"), not by name.
enum class AppLanguage { simplifiedChinese, english };

template<>
struct EnumNames<AppLanguage>
{
    static constexpr std::u16string_view type = u"AppLanguage";
    static constexpr std::array<std::u16string_view, 2> names{u"simplifiedChinese", u"english"};
};

// What the language picker shows: "简体中文", "English".
QString appLanguageLabel(AppLanguage language);
// What is stored: "zh-Hans", "en".
QString appLanguageCode(AppLanguage language);
// The language whose code equals the text exactly, or none.
std::optional<AppLanguage> appLanguageFromCode(QStringView code);
// Chinese for the China region, English for every other.
AppLanguage appLanguageFromAccountRegion(AccountRegion region);

// How the home page shows the lists. Stored by name.
enum class HomeListsLayoutMode { list, grid };

template<>
struct EnumNames<HomeListsLayoutMode>
{
    static constexpr std::u16string_view type = u"HomeListsLayoutMode";
    static constexpr std::array<std::u16string_view, 2> names{u"list", u"grid"};
};

// Tile size of the grid layout. Stored by name.
enum class HomeListsGridSize { small, medium, large };

template<>
struct EnumNames<HomeListsGridSize>
{
    static constexpr std::u16string_view type = u"HomeListsGridSize";
    static constexpr std::array<std::u16string_view, 3> names{u"small", u"medium", u"large"};
};

// Stored texts read back: the value whose name equals the text exactly, else the default
// (douban, system, list, medium).
AppColorSchemeId appColorSchemeIdFromStorage(const std::optional<QString> &text);
AppFontFamilyId appFontFamilyIdFromStorage(const std::optional<QString> &text);
HomeListsLayoutMode homeListsLayoutModeFromStorage(const std::optional<QString> &text);
HomeListsGridSize homeListsGridSizeFromStorage(const std::optional<QString> &text);

// The windows the recently-updated list offers, in minutes.
inline constexpr std::array<int, 8> kRecentlyUpdatedWindowMinutes{30, 60, 120, 360, 720, 1440, 4320, 10080};
inline constexpr int kDefaultRecentlyUpdatedWindowMinutes = 120;

// The allowed value nearest to `minutes` (a tie goes to the smaller one); none gives 120.
int normalizeRecentlyUpdatedWindowMinutes(std::optional<qint64> minutes);

} // namespace vellora
