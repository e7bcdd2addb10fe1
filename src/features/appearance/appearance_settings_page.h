#pragma once

#include "app/root_actions.h"
#include "ui/route.h"

#include <QPointer>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace vellora {

class AppBar;
class ColorSchemePicker;
class FontFamilyDropdown;
class FontScalePicker;
class InfoTip;
class LocalizationScope;
class AppearanceSettings;
class NimboPreferences;
class SettingsSectionCard;
class SettingsTile;
class VelloraApp;

struct AppearanceSettingsPageArgs
{
    AppearanceSettings *appearance = nullptr;
    // Nimbo's name, in the text size preview.
    const NimboPreferences *nimbo = nullptr;
    // The language of the texts; the navigator's when none.
    const LocalizationScope *localization = nullptr;
};

// How the app looks ("appearance-settings-page"): the colour schemes, the font, the text size and
// reduced motion. Every choice goes straight to the controller, which stores it and re-themes the
// app; the page holds nothing of its own and updates its controls in place when the controller
// changes. The custom scheme is the exception: its tile opens the palette editor.
class AppearanceSettingsPage final : public Page
{
    Q_OBJECT

public:
    explicit AppearanceSettingsPage(AppearanceSettingsPageArgs args, QWidget *parent = nullptr);
    ~AppearanceSettingsPage() override;

    ColorSchemePicker *schemePicker() const { return m_schemes; }
    FontFamilyDropdown *fontDropdown() const { return m_fonts; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool chinese() const;
    void refresh();
    QCoro::Task<void> chooseCustomFont();
    QCoro::Task<void> editCustomPalette();

    AppearanceSettingsPageArgs m_args;
    QPointer<AppearanceSettings> m_settings;
    AppBar *m_appBar;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    ColorSchemePicker *m_schemes;
    SettingsSectionCard *m_fontCard;
    InfoTip *m_fontTip;
    FontFamilyDropdown *m_fonts;
    SettingsSectionCard *m_sizeCard;
    InfoTip *m_sizeTip;
    FontScalePicker *m_scale;
    SettingsTile *m_reduceMotion;
};

// Pushes the appearance page over the context's navigator, with the root's settings and language.
// The drawer's "Appearance" entry and the settings hub open it through this.
std::function<void(ActionContext)> appearancePageOpener(VelloraApp &root);

} // namespace vellora
