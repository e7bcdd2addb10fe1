#pragma once

#include "application/state/settings_enums.h"
#include "core/palette.h"
#include "core/typography.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace vellora {

// Everything the window takes from the settings, rebuilt by the root on every settings change.
struct FrameState
{
    AppPalette palette = AppPalette::fallback();
    AppFontSpec font{};
    // The factor the platform's text size is multiplied by; none keeps the platform's own scale.
    std::optional<double> textScale{};
    bool reduceMotion = false;
    AppLanguage language = AppLanguage::simplifiedChinese;
    // "青禾小簿" or "Plumo List".
    QString title{};
    // The first sync after a sign-in runs: the window is covered and takes no input.
    bool initialSyncing = false;

    friend bool operator==(const FrameState &, const FrameState &) = default;
};

// The text scale of the window: none (the platform's own) at exactly 1.0, else the platform's
// scale of 1 (1 when it gives none) times the setting.
std::optional<double> textScaleFactor(double fontScaleSetting, std::optional<double> platformScale = std::nullopt);

// A question the root asks outside any page; a tap outside the dialog does not dismiss it.
struct RootQuestion
{
    QString title{};
    QString message{};
    // The text button that answers false, and the filled button that answers true.
    QString noText{};
    QString yesText{};
    QString noKey{};
    QString yesKey{};
};

// The window side of the root: theme, language, title, text scale, the initial-sync overlay and
// messages to the user. The application's frame implements it over the main window; tests use a
// headless one.
class RootView
{
public:
    virtual ~RootView() = default;

    // Applies the state; a palette change blends over 200 ms unless reduce motion is on.
    virtual void applyFrame(const FrameState &state) = 0;
    // A short message at the bottom of the window (plain text).
    virtual void showMessage(const QString &text) = 0;
    // The answer to a modal question; none when there is no window to ask in or the dialog closed
    // without an answer.
    virtual QCoro::Task<std::optional<bool>> ask(RootQuestion question)
    {
        Q_UNUSED(question);
        co_return std::nullopt;
    }
};

} // namespace vellora
