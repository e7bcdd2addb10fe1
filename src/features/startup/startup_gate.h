#pragma once

#include "features/onboarding/onboarding_page.h"
#include "ui/route.h"

#include <QCoroTask>

#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace vellora {

class LocalizationScope;
class PreferencesStore;
class SettingsController;

// The four tutorial pictures, in page order, with Chinese or English words.
QStringList onboardingImageAssets(bool english = false);

struct StartupGateOptions
{
    PreferencesStore *preferences = nullptr;
    SettingsController *settings = nullptr;
    // Driven by the language setting; the tutorial follows it.
    LocalizationScope *localization = nullptr;
    // Builds the home page when the gate first shows it.
    std::function<QWidget *()> home{};
    // Runs once after a finished tutorial, when the home page has faded in.
    std::function<QCoro::Task<void>()> onOnboardingCompleted{};
    std::chrono::milliseconds switchDuration{450};
    // Tests hand in the tutorial's timer.
    std::function<std::unique_ptr<AdvanceTimer>()> makeAdvanceTimer{};
    // And the timer of the wait before the after-tutorial action (a real one otherwise).
    std::function<std::unique_ptr<AdvanceTimer>()> makeAfterTutorialTimer{};
};

// The first page of the window: empty while the onboarding flag is read and the settings load (so
// the first page shows in the user's language), then the tutorial on a first start or the home
// page, cross-faded over 450 ms. Finishing the tutorial stores the flag, goes home and, one frame
// and 450 ms later, runs the after-tutorial action (the sign-in prompt). The desktop has no launch
// splash.
class StartupGate final : public Page
{
    Q_OBJECT

public:
    enum class Phase { loading, splash, onboarding, home };

    explicit StartupGate(StartupGateOptions options, QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }
    // The widget shown for the phase ("startup_loading", "onboarding", "main_content").
    QWidget *child() const { return m_child; }

    // On the home phase the home page decides what back means.
    bool onPopRequest() override;

Q_SIGNALS:
    void phaseChanged(vellora::StartupGate::Phase phase);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> resolveOnboarding();
    void tryAdvancePastSplash();
    QCoro::Task<void> finishOnboarding();
    void armOnboardingCompleted();
    void show(Phase phase);
    QWidget *build(Phase phase);

    StartupGateOptions m_options;
    // The root's, which may go first when the window closes.
    QPointer<SettingsController> m_settings;
    Phase m_phase = Phase::loading;
    bool m_showOnboarding = false;
    bool m_splashDone = true;
    bool m_onboardingResolved = false;
    QPointer<QWidget> m_child;
    std::unique_ptr<AdvanceTimer> m_afterTutorial;
};

} // namespace vellora
