/*
 * Builds the six parts on one shared core, starts the load and passes notifications on. The
 * constructor wires the signals before it starts the load, and the destructor clears the alive
 * flag before it releases waiters. An imported backup is applied through the parts' own setters,
 * in an order that matters for the palette and the font.
 */
#include "application/state/settings_controller.h"

#include "core/async.h"
#include "core/text.h"

#include <QPromise>

namespace vellora {

SettingsController::SettingsController(PreferencesStore *prefs, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_store(prefs)
    , m_core(clock)
    , m_loaded(std::make_unique<QPromise<void>>())
    , m_preferences(m_core)
    , m_appearance(m_core)
    , m_workers(m_core)
    , m_nimboPreferences(m_core, m_workers)
    , m_catalogue(m_core)
    , m_account(m_core, m_preferences)
{
    m_core.notifyController = [this] { Q_EMIT changed(); };
    connect(&m_preferences, &AppPreferences::languageChanged, this, &SettingsController::languageChanged);
    // Started before the load runs, so that a load ending without a suspension already has a
    // running promise to finish.
    m_loaded->start();
    startDetached(_load(), QStringLiteral("Loading the settings"));
}

// The flag is cleared first, so code resumed by the finished promise, and a load still suspended,
// already find the controller gone.
SettingsController::~SettingsController()
{
    *m_core.alive = false;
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
    m_core.disposed = true;
}

void SettingsController::_notifyAll()
{
    if (m_core.disposed)
        return;
    // The parts are then asked for their own listeners only, since the controller's signal has
    // already gone out here.
    Q_EMIT changed();
    for (SettingsPart *part : std::initializer_list<SettingsPart *>{&m_preferences, &m_appearance, &m_workers,
                                                                    &m_nimboPreferences, &m_catalogue, &m_account})
        part->notifyOwnListeners();
}

void SettingsController::applyImportedSettings(const ImportedSettings &imported)
{
    // A language code that is not recognised is dropped and the current language stays.
    if (imported.language) {
        if (const auto language = appLanguageFromCode(*imported.language))
            m_preferences.setLanguage(*language);
    }
    // Otherwise the scheme step below notifies (or finds nothing to do).
    if (imported.customPalette)
        m_appearance.takeImportedPalette(*imported.customPalette, !imported.colorSchemeId);
    if (imported.colorSchemeId)
        m_appearance.setColorSchemeId(appColorSchemeIdFromStorage(imported.colorSchemeId));
    if (imported.reduceMotion)
        m_appearance.setReduceMotion(*imported.reduceMotion);
    // A blank name such as three spaces is skipped, which leaves the present family in place.
    if (imported.customFontFamily && !trimText(*imported.customFontFamily).isEmpty())
        m_appearance.setCustomFontFamily(*imported.customFontFamily);
    // After the family name, so an imported non-custom choice wins while the name stays stored.
    if (imported.fontFamilyId)
        m_appearance.setFontFamilyId(appFontFamilyIdFromStorage(imported.fontFamilyId));
    // The setter takes an optional itself, so the check keeps a missing scale from reaching it as
    // nullopt.
    if (imported.fontScale)
        m_appearance.setFontScale(imported.fontScale);
    if (imported.ambientSound)
        m_preferences.setAmbientSound(*imported.ambientSound);
    if (imported.showsCompanionOverlay)
        m_preferences.setShowsCompanionOverlay(*imported.showsCompanionOverlay);
    if (imported.notificationsEnabled)
        m_preferences.setNotificationsEnabled(*imported.notificationsEnabled);
    if (imported.autoMinimizeOnFocusStart)
        m_preferences.setAutoMinimizeOnFocusStart(*imported.autoMinimizeOnFocusStart);
    // Zero and negative intervals are ignored: 0 keeps the current interval, 15 replaces it.
    if (imported.syncIntervalMinutes && *imported.syncIntervalMinutes > 0)
        m_preferences.setSyncIntervalMinutes(*imported.syncIntervalMinutes);
}

} // namespace vellora
