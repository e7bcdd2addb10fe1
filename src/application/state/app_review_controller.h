#pragma once

#include "data/local/app_review_local_store.h"
#include "domain/review/app_review_policy.h"

#include <QCoroTask>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class AppReviewGateway;
class Clock;
class PackageInfoReader;
class Timers;

struct AppReviewControllerArgs
{
    // Shared, so an operation under way keeps them while the controller goes.
    std::shared_ptr<AppReviewLocalStore> store;
    std::shared_ptr<AppReviewGateway> gateway;
    std::shared_ptr<PackageInfoReader> packageInfo;
    const Clock *clock = nullptr;
    // Bounds the version read.
    Timers *timers = nullptr;
    // True while a focus session runs or is paused: no prompt then.
    std::function<bool()> focusSessionRunning{};
};

// Decides when to ask for a store review and keeps the counters behind that decision. Every
// operation that changes stored state reads the snapshot back before it emits changed(), so the
// screens always see what is stored.
class AppReviewController final : public QObject
{
    Q_OBJECT

public:
    static constexpr auto fallbackVersion = "0.1.2+2";
    static constexpr std::chrono::milliseconds versionReadTimeout{500};

    explicit AppReviewController(AppReviewControllerArgs args, QObject *parent = nullptr);
    ~AppReviewController() override;

    // Once per controller: the app version (the fallback when the read is slow or fails), then the
    // snapshot.
    QCoro::Task<void> init();
    // Records today; the policy is asked only on a day not recorded before.
    QCoro::Task<std::optional<ReviewTriggerReason>> recordActiveDay();
    QCoro::Task<std::optional<ReviewTriggerReason>> onNimboTaskCompleted();
    QCoro::Task<bool> isPlatformSupported();
    // Opens the store listing and marks the user as having rated, whether or not it opened.
    QCoro::Task<void> requestManualStoreReview();
    QCoro::Task<void> forcePromptForTesting();
    QCoro::Task<void> resetForTesting();

    const AppReviewLocalSnapshot &snapshot() const { return m_snapshot; }
    const QString &appVersion() const { return m_appVersion; }
    bool isInitialized() const { return m_initialized; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> reload();
    // Awaits a write of the store, then reads the state back and tells the screens.
    QCoro::Task<void> storeThenNotify(QCoro::Task<void> write);
    QCoro::Task<std::optional<ReviewTriggerReason>> evaluateAndPrompt(DateTime now);
    QCoro::Task<QString> readVersion();

    AppReviewControllerArgs m_args;
    AppReviewLocalSnapshot m_snapshot;
    QString m_appVersion;
    bool m_initStarted = false;
    bool m_initialized = false;
};

} // namespace vellora
