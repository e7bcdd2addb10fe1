#pragma once

#include "core/date_time.h"

#include <QCoroTask>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace vellora {

class AppReviewController;
class Clock;
class DialogFrame;
class IconButton;
class LocalizationScope;
class PackageInfoReader;
class NimboPreferences;
class Timers;

struct AppReviewSettingsCardArgs
{
    // None: the card never shows.
    AppReviewController *review = nullptr;
    // The supervisor's display name in the debug dialog.
    const NimboPreferences *nimbo = nullptr;
    const LocalizationScope *localization = nullptr;
    // Times the taps on the star.
    const Clock *clock = nullptr;
    // Time a press held on the card.
    Timers *timers = nullptr;
};

// The invitation to rate the app in the store ("app-review-card"). It takes no space until the
// store review service answers that it is available, which it never does on this desktop. A tap
// opens the store listing; five taps on the star, each at most 2 s after the one before, or a press
// held on the card for the platform's press-and-hold time open the review prompt's debug dialog.
class AppReviewSettingsCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qint64 tapWindowMicroseconds = 2'000'000;
    static constexpr int tapsToDebug = 5;

    explicit AppReviewSettingsCard(AppReviewSettingsCardArgs args, QWidget *parent = nullptr);

    bool isChecking() const { return m_checking; }
    bool isSupported() const { return m_supported; }
    int tapCount() const { return m_tapCount; }

    // A tap on the star.
    void onIconTapped();
    // The debug dialog; completes when it closes.
    QCoro::Task<void> showDebugDialog();

Q_SIGNALS:
    // The support check has answered.
    void checked();

private:
    QCoro::Task<void> checkSupport();
    void retranslate();
    bool chinese() const;

    AppReviewSettingsCardArgs m_args;
    QPointer<AppReviewController> m_review;
    bool m_supported = false;
    bool m_checking = true;
    int m_tapCount = 0;
    std::optional<DateTime> m_lastTap;
    QAbstractButton *m_body = nullptr;
    IconButton *m_star = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};

// Reads the local build when shown and draws nothing: there is no update check. Hidden, so it
// takes no space.
class AppUpdateSettingsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AppUpdateSettingsCard(std::shared_ptr<PackageInfoReader> packageInfo, QWidget *parent = nullptr);

    std::optional<int> localBuild() const { return m_localBuild; }

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> loadLocalVersion(std::shared_ptr<PackageInfoReader> packageInfo);

    std::optional<int> m_localBuild;
};

} // namespace vellora
