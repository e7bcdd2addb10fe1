#pragma once

#include "domain/nimbo/nimbo_usage_preference.h"

#include <QCoroTask>

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vellora {

class LocalizationScope;

// The one-shot timer of the auto-advance; tests hand in one they fire themselves.
class AdvanceTimer
{
public:
    virtual ~AdvanceTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class QtAdvanceTimer final : public AdvanceTimer
{
public:
    QtAdvanceTimer();
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override;
    void cancel() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// The tutorial's four pictures, shown side by side and slid between.
class OnboardingPictures;

struct OnboardingOptions
{
    // Resource paths of the four pictures, in page order: in Chinese, and in English (none: the
    // Chinese ones). The pictures carry the tutorial's words, so they follow the language too.
    QStringList imageAssets{};
    QStringList englishImageAssets{};
    std::chrono::milliseconds autoAdvanceInterval{4000};
    // Pages jump instead of sliding, and nothing advances by itself.
    bool reduceMotion = false;
    // The texts follow it, also when it changes while the page is shown; none: Chinese.
    const LocalizationScope *localization = nullptr;
    // Receives the answer to the usage question (none: skipped or dismissed); without it the
    // question is not asked (a replay).
    std::function<QCoro::Task<void>(std::optional<NimboUsagePreference>)> onUsagePreferenceSelected{};
    // Runs once when the tutorial ends.
    std::function<void()> onFinished{};
    // None: a real timer.
    std::unique_ptr<AdvanceTimer> timer{};
};

// The first-run tutorial: four full-page pictures paged with the button, a swipe or the arrow
// keys, advancing every 4 s unless reduce motion is on, then one question on how the user means
// to use the app. Finishing is one-way: from then on every input is ignored.
class OnboardingPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPageCount = 4;
    static constexpr int kSlideMs = 320;

    explicit OnboardingPage(OnboardingOptions options, QWidget *parent = nullptr);
    ~OnboardingPage() override;

    int currentPage() const { return m_currentPage; }
    bool isFinishing() const { return m_finishing; }
    bool isLastPage() const { return m_currentPage >= kPageCount - 1; }
    const AdvanceTimer &autoAdvanceTimer() const { return *m_timer; }
    // The pictures drawn now, those of the current language.
    QStringList pictureAssets() const;

    // A swipe (or an arrow key) that settled on `index`.
    void onPageChanged(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onPrimaryPressed();
    void goToPage(int index);
    void restartAutoAdvance();
    QCoro::Task<void> finish();
    QCoro::Task<std::optional<NimboUsagePreference>> askUsagePreference();
    void updateControls();
    void retranslate();

    OnboardingOptions m_options;
    // The scope may go before the page when the window closes.
    QPointer<const LocalizationScope> m_localization;
    std::unique_ptr<AdvanceTimer> m_timer;
    OnboardingPictures *m_pictures;
    class PageDots;
    PageDots *m_dots;
    QPushButton *m_primary;
    int m_currentPage = 0;
    bool m_finishing = false;
};

// The usage question's sheet content, in the scope's language (none: Chinese) and following it:
// closes its route with the chosen value, or without one on "跳过" / "Skip".
QWidget *buildUsageSheet(const LocalizationScope *localization);

} // namespace vellora
