/*
 * Names the entries under which settings are kept in the preference store. The strings are the
 * lookup identity of data already written, so altering one makes a value saved under the old text
 * unreachable unless it is copied over, while renaming a constant affects only code. Each constant
 * is a view of a string literal, which lives for the whole program, so it can be copied into a
 * deferred write without owning anything.
 */
#pragma once

#include <QLatin1StringView>

// Every setting is its own preference key under "settings.".
namespace vellora::SettingsKeys {

// Holds a language code such as "zh-Hans", the text appLanguageFromCode understands, not the
// enumerator name.
inline constexpr QLatin1StringView language{"settings.language"};
inline constexpr QLatin1StringView colorScheme{"settings.colorScheme"};
inline constexpr QLatin1StringView customPalette{"settings.customPalette"};
inline constexpr QLatin1StringView reduceMotion{"settings.reduceMotion"};
inline constexpr QLatin1StringView fontFamilyId{"settings.fontFamilyId"};
inline constexpr QLatin1StringView customFontFamily{"settings.customFontFamily"};
inline constexpr QLatin1StringView fontScale{"settings.fontScale"};
inline constexpr QLatin1StringView ambientSound{"settings.ambientSound"};
inline constexpr QLatin1StringView companionOverlay{"settings.companionOverlay"};
inline constexpr QLatin1StringView notifications{"settings.notifications"};
inline constexpr QLatin1StringView nimboResultNotifications{"settings.nimboResultNotifications"};
inline constexpr QLatin1StringView nimboUsagePreference{"settings.nimboUsagePreference"};
inline constexpr QLatin1StringView workerSetupPromptAnswered{"settings.workerSetupPromptAnswered"};
inline constexpr QLatin1StringView nimboDispatchGuideAnswered{"settings.nimboDispatchGuideAnswered"};
inline constexpr QLatin1StringView hideNimboIntroTips{"settings.hideNimboIntroTips"};
inline constexpr QLatin1StringView skipTodoDeleteConfirm{"settings.skipTodoDeleteConfirm"};
inline constexpr QLatin1StringView expandTodoSubtasks{"settings.expandTodoSubtasks"};
inline constexpr QLatin1StringView hideNimboWorkerSetupHint{"settings.hideNimboWorkerSetupHint"};
inline constexpr QLatin1StringView nimboMutteringsEnabled{"settings.nimboMutteringsEnabled"};
inline constexpr QLatin1StringView nimboName{"settings.nimboName"};
inline constexpr QLatin1StringView autoMinimize{"settings.autoMinimize"};
inline constexpr QLatin1StringView syncIntervalMinutes{"settings.syncIntervalMinutes"};
inline constexpr QLatin1StringView autoColdArchiveEnabled{"settings.autoColdArchiveEnabled"};
// A stored count that is not one of the offered windows is still usable:
// normalizeRecentlyUpdatedWindowMinutes turns 90 into 60.
inline constexpr QLatin1StringView recentlyUpdatedWindowMinutes{"settings.recentlyUpdatedWindowMinutes"};
// Holds the mode's name as listed in EnumNames, so renaming "grid" there would make saved grid
// choices read back as list.
inline constexpr QLatin1StringView homeListsLayoutMode{"settings.homeListsLayoutMode"};
inline constexpr QLatin1StringView homeListsGridSize{"settings.homeListsGridSize"};
inline constexpr QLatin1StringView pinnedListId{"settings.pinnedListId"};
inline constexpr QLatin1StringView pinnedListWidgetGuideSeen{"settings.pinnedListWidgetGuideSeen"};
inline constexpr QLatin1StringView splitSelectedListId{"settings.splitSelectedListId"};
// The prefix for unreadable catalogues begins with this same text, so a search by prefix would
// find both; only an exact match singles out the catalogue.
inline constexpr QLatin1StringView todoCategories{"settings.todoCategories"};
// An unreadable catalogue is kept under this prefix plus the time in microseconds, never dropped.
inline constexpr QLatin1StringView todoCategoriesUnreadablePrefix{"settings.todoCategories.unreadable."};
inline constexpr QLatin1StringView profileAvatarId{"settings.profileAvatarId"};

// Read by the account state and the Worker registry.
inline constexpr QLatin1StringView accountRegion{"settings.accountRegion"};
// Extends the accountRegion text, so these two also need exact comparison.
inline constexpr QLatin1StringView accountRegionChosen{"settings.accountRegionChosen"};
inline constexpr QLatin1StringView nimboWorkers{"settings.nimboWorkers"};
inline constexpr QLatin1StringView nimboWorkspacePath{"settings.nimboWorkspacePath"};
inline constexpr QLatin1StringView nimboAgentProvider{"settings.nimboAgentProvider"};

} // namespace vellora::SettingsKeys
