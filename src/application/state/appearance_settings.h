#pragma once

#include "application/state/settings_part.h"
#include "core/palette.h"
#include "core/typography.h"

#include <QString>

#include <optional>

namespace vellora {

class StoredSettings;

// How the app looks: the colour scheme and custom palette, the font and its scale, reduced
// motion, and the profile avatar. A part of SettingsController, which loads it.
class AppearanceSettings : public SettingsPart
{
    Q_OBJECT

public:
    explicit AppearanceSettings(SettingsCore &core, QObject *parent = nullptr);

    AppColorSchemeId colorSchemeId() const { return m_colorSchemeId; }
    const AppPaletteSeeds &customPalette() const { return m_customPalette; }
    // Seeds were loaded or set, not only the initial ones.
    bool hasCustomPalette() const { return m_hasCustomPalette; }
    bool reduceMotion() const { return m_reduceMotion; }
    AppFontFamilyId fontFamilyId() const { return m_fontFamilyId; }
    const QString &customFontFamily() const { return m_customFontFamily; }
    double fontScale() const { return m_fontScale; }
    const QString &profileAvatarId() const { return m_profileAvatarId; }

    // Notifies always (also when the value did not change) ...
    void setReduceMotion(bool value);
    // ... each of these only on change.
    void setColorSchemeId(AppColorSchemeId id);
    void applyCustomPalette(const AppPaletteSeeds &seeds);
    void setFontFamilyId(AppFontFamilyId id);
    void setCustomFontFamily(const QString &name);
    void setFontScale(std::optional<double> scale);
    void resetFontScale();
    void setProfileAvatarId(const std::optional<QString> &id);

    AppPalette palette() const;
    AppFontSpec appFontSpec() const;
    // The seeds the custom palette editor opens with.
    AppPaletteSeeds initialSeedsForCustomEditor() const;

private:
    friend class SettingsController;

    // Load and import steps.
    void applyStored(const StoredSettings &stored);
    void applyStoredAvatar(const std::optional<QString> &id);
    // Takes a backup's seeds without choosing the custom scheme; notifies only when asked.
    void takeImportedPalette(const AppPaletteSeeds &seeds, bool notifyNow);

    AppColorSchemeId m_colorSchemeId = AppColorSchemeId::douban;
    AppPaletteSeeds m_customPalette{0xFFF7F8F5, 0xFF1B1F1C, 0xFF1F5C45, 0xFF123B2B};
    bool m_hasCustomPalette = false;
    bool m_reduceMotion = false;
    AppFontFamilyId m_fontFamilyId = AppFontFamilyId::system;
    QString m_customFontFamily;
    double m_fontScale = 1.0;
    QString m_profileAvatarId = QStringLiteral("brand");
};

} // namespace vellora
