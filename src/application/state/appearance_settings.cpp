/*
 * Holds the appearance choices and keeps memory, storage and listeners in step. Most setters
 * normalise or check the input, return early when nothing changes, then update the member, save it
 * and notify, in that order. The load steps fill the same members through the same normalisation
 * but neither save nor notify. The custom scheme and the custom font each depend on a second
 * value, the seeds or the family name, so the code that selects them handles both together.
 */
#include "application/state/appearance_settings.h"

#include "application/state/settings_enums.h"
#include "application/state/settings_keys.h"
#include "application/state/stored_settings.h"
#include "core/json.h"
#include "core/list_icons.h"
#include "core/logging.h"
#include "core/text.h"

namespace vellora {

namespace {

// One write task: the family name lands before the choice that needs it.
QCoro::Task<void> writeCustomFontFamily(PreferencesStore *prefs, QString family)
{
    // If this write throws, the choice below is not written, so a failure here cannot leave
    // storage newly pointing at the custom font without its name.
    QCoro::Task<void> nameWrite = prefs->set(SettingsKeys::customFontFamily, family);
    co_await std::move(nameWrite);
    QCoro::Task<void> choiceWrite =
        prefs->set(SettingsKeys::fontFamilyId, appFontFamilyIdName(AppFontFamilyId::custom));
    co_await std::move(choiceWrite);
}

} // namespace

AppearanceSettings::AppearanceSettings(SettingsCore &core, QObject *parent)
    : SettingsPart(core, parent)
{}

void AppearanceSettings::setColorSchemeId(AppColorSchemeId id)
{
    // Goes through applyCustomPalette() so that the seeds are saved along with the choice. The
    // first time, this turns the initial seeds into a real custom palette.
    if (id == AppColorSchemeId::custom) {
        applyCustomPalette(m_customPalette);
        return;
    }
    if (id == m_colorSchemeId)
        return;
    m_colorSchemeId = id;
    saveValue(SettingsKeys::colorScheme, appColorSchemeIdName(id));
    notify();
}

void AppearanceSettings::applyCustomPalette(const AppPaletteSeeds &seeds)
{
    // All three must hold. Equal seeds under another scheme still have to switch the scheme, and
    // seeds equal to the initial ones still have to be saved once while no custom palette exists.
    if (m_colorSchemeId == AppColorSchemeId::custom && m_hasCustomPalette && seeds == m_customPalette)
        return;
    m_customPalette = seeds;
    m_hasCustomPalette = true;
    m_colorSchemeId = AppColorSchemeId::custom;
    saveValue(SettingsKeys::colorScheme, appColorSchemeIdName(AppColorSchemeId::custom));
    saveValue(SettingsKeys::customPalette, json::toCompactText(seeds.toJson()));
    notify();
}

// Leaves the chosen scheme alone; if that is already the custom one, palette() uses the new seeds
// from now on. Without notifyNow, telling the listeners is left to the caller.
void AppearanceSettings::takeImportedPalette(const AppPaletteSeeds &seeds, bool notifyNow)
{
    m_customPalette = seeds;
    m_hasCustomPalette = true;
    saveValue(SettingsKeys::customPalette, json::toCompactText(m_customPalette.toJson()));
    if (notifyNow)
        notify();
}

void AppearanceSettings::setReduceMotion(bool value)
{
    setBool(value, SettingsKeys::reduceMotion, m_reduceMotion);
}

void AppearanceSettings::setFontFamilyId(AppFontFamilyId id)
{
    // The custom font needs a family name first, so choosing it while the name is empty is
    // ignored; setCustomFontFamily() sets both.
    if ((id == AppFontFamilyId::custom && m_customFontFamily.isEmpty()) || id == m_fontFamilyId)
        return;
    m_fontFamilyId = id;
    saveValue(SettingsKeys::fontFamilyId, appFontFamilyIdName(id));
    notify();
}

void AppearanceSettings::setCustomFontFamily(const QString &name)
{
    const QString family = trimText(name);
    if (family.isEmpty())
        return;
    // The same name still counts as a change while another font is active, because the call also
    // selects the custom font.
    if (m_fontFamilyId == AppFontFamilyId::custom && m_customFontFamily == family)
        return;
    m_customFontFamily = family;
    m_fontFamilyId = AppFontFamilyId::custom;
    // A single save task keeps the two writes in order. It captures its own copy of the name, as
    // the task may run after this method has returned.
    save(SettingsKeys::customFontFamily,
         [family](PreferencesStore &prefs) { return writeCustomFontFamily(&prefs, family); });
    notify();
}

void AppearanceSettings::setFontScale(std::optional<double> scale)
{
    const double normalized = AppTypography::normalizeFontScale(scale);
    // Compared after normalising, so a request that ends up at the current scale writes nothing.
    // The load path normalises too, which makes the exact comparison meaningful.
    if (normalized == m_fontScale)
        return;
    m_fontScale = normalized;
    saveValue(SettingsKeys::fontScale, normalized);
    notify();
}

void AppearanceSettings::resetFontScale()
{
    setFontScale(1.0);
}

void AppearanceSettings::setProfileAvatarId(const std::optional<QString> &id)
{
    // A missing id is normalised as well, so the member holds a normalised id from here on.
    const QString normalized = ProfileAvatarId::normalize(id);
    if (normalized == m_profileAvatarId)
        return;
    m_profileAvatarId = normalized;
    saveValue(SettingsKeys::profileAvatarId, normalized);
    notify();
}

AppPalette AppearanceSettings::palette() const
{
    return AppPalette::forId(m_colorSchemeId, m_customPalette);
}

AppFontSpec AppearanceSettings::appFontSpec() const
{
    return AppTypography::resolveFontSpec(m_fontFamilyId, m_customFontFamily);
}

AppPaletteSeeds AppearanceSettings::initialSeedsForCustomEditor() const
{
    // Before a custom palette exists, the editor starts from the colours of the scheme in use, so
    // the user adjusts what is on screen. Once one exists it is offered again, even while another
    // scheme is active.
    if (!m_hasCustomPalette && m_colorSchemeId != AppColorSchemeId::custom)
        return AppPaletteSeeds::fromPalette(AppPalette::forId(m_colorSchemeId));
    return m_customPalette;
}

void AppearanceSettings::applyStored(const StoredSettings &stored)
{
    // A key that was not read keeps the current value; a key that was read but has no text still
    // goes through the conversion, which picks the value.
    if (stored.wasRead(SettingsKeys::colorScheme))
        m_colorSchemeId = appColorSchemeIdFromStorage(stored.text(SettingsKeys::colorScheme));
    if (const auto paletteText = stored.text(SettingsKeys::customPalette);
        paletteText && !trimText(*paletteText).isEmpty()) {
        // A bad palette must not stop the rest of the load. Text that does not parse is logged,
        // and seeds that fromJson() declines are skipped; both leave the current seeds and the
        // flag as they were.
        try {
            if (const auto seeds = AppPaletteSeeds::fromJson(json::parse(*paletteText))) {
                m_customPalette = *seeds;
                m_hasCustomPalette = true;
            }
        } catch (const FormatError &error) {
            qCWarning(lcPrefs).noquote() << "Ignoring an unreadable custom palette:" << error.text();
        }
    }
    stored.readFlag(SettingsKeys::reduceMotion, m_reduceMotion, false);
    // No check against an empty custom family name here.
    if (stored.wasRead(SettingsKeys::fontFamilyId))
        m_fontFamilyId = appFontFamilyIdFromStorage(stored.text(SettingsKeys::fontFamilyId));
    // Trimmed as in the setter, so that later comparisons with a newly entered name match.
    if (stored.wasRead(SettingsKeys::customFontFamily))
        m_customFontFamily = trimText(stored.text(SettingsKeys::customFontFamily).value_or(QString()));
    if (stored.wasRead(SettingsKeys::fontScale))
        m_fontScale = AppTypography::normalizeFontScale(stored.number(SettingsKeys::fontScale));
}

void AppearanceSettings::applyStoredAvatar(const std::optional<QString> &id)
{
    m_profileAvatarId = ProfileAvatarId::normalize(id);
}

} // namespace vellora
