#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "core/async.h"
#include "core/json.h"
#include "core/list_icons.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_name.h"
#include "domain/todo/todo_limits.h"

#include <QPromise>

namespace vellora {

namespace {

// One write task: the family name lands before the choice that needs it.
QCoro::Task<void> writeCustomFontFamily(PreferencesStore *prefs, QString family)
{
    QCoro::Task<void> nameWrite = prefs->set(SettingsKeys::customFontFamily, family);
    co_await std::move(nameWrite);
    QCoro::Task<void> choiceWrite =
        prefs->set(SettingsKeys::fontFamilyId, appFontFamilyIdName(AppFontFamilyId::custom));
    co_await std::move(choiceWrite);
}

} // namespace

SettingsController::SettingsController(PreferencesStore *prefs, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_store(prefs)
    , m_clock(clock)
    , m_alive(std::make_shared<bool>(true))
    , m_loaded(std::make_unique<QPromise<void>>())
{
    m_loaded->start();
    startDetached(_load(), QStringLiteral("Loading the settings"));
}

SettingsController::~SettingsController()
{
    *m_alive = false;
    // Whoever still awaits the load is released rather than left hanging.
    if (!isLoaded())
        m_loaded->finish();
}

QFuture<void> SettingsController::loaded() const
{
    return m_loaded->future();
}

bool SettingsController::isLoaded() const
{
    return m_loaded->future().isFinished();
}

void SettingsController::dispose()
{
    m_disposed = true;
}

void SettingsController::_notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// --- Write path ---------------------------------------------------------------------------------

void SettingsController::_save(const QString &what, std::function<QCoro::Task<void>(PreferencesStore &)> write)
{
    if (!m_prefs)
        return;
    startDetached(write(*m_prefs), QStringLiteral("Saving ") + what);
}

void SettingsController::_saveValue(QLatin1StringView key, PrefValue value)
{
    _save(key, [key, value](PreferencesStore &prefs) { return prefs.set(key, value); });
}

void SettingsController::_setBool(bool value, QLatin1StringView key, bool &member)
{
    member = value;
    _saveValue(key, value);
    _notify();
}

// --- Setters ------------------------------------------------------------------------------------

void SettingsController::setLanguage(AppLanguage language)
{
    m_languageChosen = true;
    const bool differs = m_language != language;
    m_language = language;
    _saveValue(SettingsKeys::language, appLanguageCode(language));
    if (differs && !m_disposed)
        Q_EMIT languageChanged(language);
    _notify();
}

void SettingsController::setColorSchemeId(AppColorSchemeId id)
{
    if (id == AppColorSchemeId::custom) {
        applyCustomPalette(m_customPalette);
        return;
    }
    if (id == m_colorSchemeId)
        return;
    m_colorSchemeId = id;
    _saveValue(SettingsKeys::colorScheme, appColorSchemeIdName(id));
    _notify();
}

void SettingsController::applyCustomPalette(const AppPaletteSeeds &seeds)
{
    if (m_colorSchemeId == AppColorSchemeId::custom && m_hasCustomPalette && seeds == m_customPalette)
        return;
    m_customPalette = seeds;
    m_hasCustomPalette = true;
    m_colorSchemeId = AppColorSchemeId::custom;
    _saveValue(SettingsKeys::colorScheme, appColorSchemeIdName(AppColorSchemeId::custom));
    _saveValue(SettingsKeys::customPalette, json::toCompactText(seeds.toJson()));
    _notify();
}

void SettingsController::setReduceMotion(bool value)
{
    _setBool(value, SettingsKeys::reduceMotion, m_reduceMotion);
}

void SettingsController::setFontFamilyId(AppFontFamilyId id)
{
    if ((id == AppFontFamilyId::custom && m_customFontFamily.isEmpty()) || id == m_fontFamilyId)
        return;
    m_fontFamilyId = id;
    _saveValue(SettingsKeys::fontFamilyId, appFontFamilyIdName(id));
    _notify();
}

void SettingsController::setCustomFontFamily(const QString &name)
{
    const QString family = trimText(name);
    if (family.isEmpty())
        return;
    if (m_fontFamilyId == AppFontFamilyId::custom && m_customFontFamily == family)
        return;
    m_customFontFamily = family;
    m_fontFamilyId = AppFontFamilyId::custom;
    _save(SettingsKeys::customFontFamily,
          [family](PreferencesStore &prefs) { return writeCustomFontFamily(&prefs, family); });
    _notify();
}

void SettingsController::setFontScale(std::optional<double> scale)
{
    const double normalized = AppTypography::normalizeFontScale(scale);
    if (normalized == m_fontScale)
        return;
    m_fontScale = normalized;
    _saveValue(SettingsKeys::fontScale, normalized);
    _notify();
}

void SettingsController::resetFontScale()
{
    setFontScale(1.0);
}

void SettingsController::setAmbientSound(bool value)
{
    _setBool(value, SettingsKeys::ambientSound, m_ambientSound);
}

void SettingsController::setShowsCompanionOverlay(bool value)
{
    _setBool(value, SettingsKeys::companionOverlay, m_showsCompanionOverlay);
}

void SettingsController::setNotificationsEnabled(bool value)
{
    _setBool(value, SettingsKeys::notifications, m_notificationsEnabled);
}

void SettingsController::setAutoMinimizeOnFocusStart(bool value)
{
    _setBool(value, SettingsKeys::autoMinimize, m_autoMinimizeOnFocusStart);
}

void SettingsController::setExpandTodoSubtasks(bool value)
{
    _setBool(value, SettingsKeys::expandTodoSubtasks, m_expandTodoSubtasks);
}

void SettingsController::setNimboMutteringsEnabled(bool value)
{
    _setBool(value, SettingsKeys::nimboMutteringsEnabled, m_nimboMutteringsEnabled);
}

void SettingsController::setNimboResultNotifications(bool value)
{
    _setBool(value, SettingsKeys::nimboResultNotifications, m_nimboResultNotifications);
}

void SettingsController::setSkipTodoDeleteConfirm()
{
    _setBool(true, SettingsKeys::skipTodoDeleteConfirm, m_skipTodoDeleteConfirm);
}

void SettingsController::setHideNimboWorkerSetupHint()
{
    _setBool(true, SettingsKeys::hideNimboWorkerSetupHint, m_hideNimboWorkerSetupHint);
}

void SettingsController::setWorkerSetupPromptAnswered()
{
    _setBool(true, SettingsKeys::workerSetupPromptAnswered, m_workerSetupPromptAnswered);
}

void SettingsController::setNimboDispatchGuideAnswered()
{
    _setBool(true, SettingsKeys::nimboDispatchGuideAnswered, m_nimboDispatchGuideAnswered);
}

void SettingsController::setHideNimboIntroTips()
{
    _setBool(true, SettingsKeys::hideNimboIntroTips, m_hideNimboIntroTips);
}

void SettingsController::setSyncIntervalMinutes(qint64 minutes)
{
    m_syncIntervalMinutes = minutes;
    _saveValue(SettingsKeys::syncIntervalMinutes, minutes);
    _notify();
}

void SettingsController::setAutoColdArchiveEnabled(bool value)
{
    _setBool(value, SettingsKeys::autoColdArchiveEnabled, m_autoColdArchiveEnabled);
}

void SettingsController::setRecentlyUpdatedWindowMinutes(qint64 minutes)
{
    const int normalized = normalizeRecentlyUpdatedWindowMinutes(minutes);
    if (normalized == m_recentlyUpdatedWindowMinutes)
        return;
    m_recentlyUpdatedWindowMinutes = normalized;
    _saveValue(SettingsKeys::recentlyUpdatedWindowMinutes, qint64(normalized));
    _notify();
}

void SettingsController::setHomeListsLayoutMode(HomeListsLayoutMode mode)
{
    if (mode == m_homeListsLayoutMode)
        return;
    m_homeListsLayoutMode = mode;
    _saveValue(SettingsKeys::homeListsLayoutMode, enumName(mode));
    _notify();
}

void SettingsController::setHomeListsGridSize(HomeListsGridSize size)
{
    if (size == m_homeListsGridSize)
        return;
    m_homeListsGridSize = size;
    _saveValue(SettingsKeys::homeListsGridSize, enumName(size));
    _notify();
}

void SettingsController::setSplitSelectedListId(const QString &id)
{
    if (m_splitSelectedListId == id)
        return;
    m_splitSelectedListId = id;
    _saveValue(SettingsKeys::splitSelectedListId, id);
    _notify();
}

void SettingsController::setProfileAvatarId(const std::optional<QString> &id)
{
    const QString normalized = ProfileAvatarId::normalize(id);
    if (normalized == m_profileAvatarId)
        return;
    m_profileAvatarId = normalized;
    _saveValue(SettingsKeys::profileAvatarId, normalized);
    _notify();
}

void SettingsController::setNimboUsagePreference(std::optional<NimboUsagePreference> preference)
{
    m_nimboUsagePreference = preference;
    // Only for this run, so the set-up question can come again; the stored answer stays.
    if (preference == NimboUsagePreference::delegate && availableNimboWorkers().isEmpty())
        m_workerSetupPromptAnswered = false;
    _saveValue(SettingsKeys::nimboUsagePreference, preference ? enumName(*preference) : QString());
    _notify();
}

bool SettingsController::setNimboName(const QString &name)
{
    const QString trimmed = trimText(name);
    if (trimmed.size() > TodoLimits::kNimboName) {
        m_lastError = appErrorCodeName(AppErrorCode::nimboNameTooLong);
        _notify();
        return false;
    }
    m_lastError.reset();
    if (trimmed == m_nimboName)
        return true;
    m_nimboName = trimmed;
    _saveValue(SettingsKeys::nimboName, trimmed);
    _notify();
    return true;
}

// --- Import -------------------------------------------------------------------------------------

void SettingsController::applyImportedSettings(const ImportedSettings &imported)
{
    if (imported.language) {
        if (const auto language = appLanguageFromCode(*imported.language))
            setLanguage(*language);
    }
    if (imported.customPalette) {
        m_customPalette = *imported.customPalette;
        m_hasCustomPalette = true;
        _saveValue(SettingsKeys::customPalette, json::toCompactText(m_customPalette.toJson()));
        // Otherwise the scheme step below notifies (or finds nothing to do).
        if (!imported.colorSchemeId)
            _notify();
    }
    if (imported.colorSchemeId)
        setColorSchemeId(appColorSchemeIdFromStorage(imported.colorSchemeId));
    if (imported.reduceMotion)
        setReduceMotion(*imported.reduceMotion);
    if (imported.customFontFamily && !trimText(*imported.customFontFamily).isEmpty())
        setCustomFontFamily(*imported.customFontFamily);
    // After the family name, so an imported non-custom choice wins while the name stays stored.
    if (imported.fontFamilyId)
        setFontFamilyId(appFontFamilyIdFromStorage(imported.fontFamilyId));
    if (imported.fontScale)
        setFontScale(imported.fontScale);
    if (imported.ambientSound)
        setAmbientSound(*imported.ambientSound);
    if (imported.showsCompanionOverlay)
        setShowsCompanionOverlay(*imported.showsCompanionOverlay);
    if (imported.notificationsEnabled)
        setNotificationsEnabled(*imported.notificationsEnabled);
    if (imported.autoMinimizeOnFocusStart)
        setAutoMinimizeOnFocusStart(*imported.autoMinimizeOnFocusStart);
    if (imported.syncIntervalMinutes && *imported.syncIntervalMinutes > 0)
        setSyncIntervalMinutes(*imported.syncIntervalMinutes);
}

// --- Queries ------------------------------------------------------------------------------------

QString SettingsController::nimboDisplayName(const QString &fallback) const
{
    return NimboName::resolve(m_nimboName, fallback);
}

AppPalette SettingsController::palette() const
{
    return AppPalette::forId(m_colorSchemeId, m_customPalette);
}

AppFontSpec SettingsController::appFontSpec() const
{
    return AppTypography::resolveFontSpec(m_fontFamilyId, m_customFontFamily);
}

AppPaletteSeeds SettingsController::initialSeedsForCustomEditor() const
{
    if (!m_hasCustomPalette && m_colorSchemeId != AppColorSchemeId::custom)
        return AppPaletteSeeds::fromPalette(AppPalette::forId(m_colorSchemeId));
    return m_customPalette;
}

} // namespace vellora
