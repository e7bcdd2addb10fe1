/*
 * Adapts the review controller to the service interface the root calls. The factory gathers the
 * store, the desktop gateway and the root's own objects into one argument set, builds the
 * controller from it and wraps it. Each service call then goes straight to that controller, which
 * the wrapper owns.
 */
#include "app/app_review_service.h"

#include "application/state/app_review_controller.h"
#include "core/app_constants.h"
#include "core/package_info.h"
#include "data/platform_review/app_review_gateway.h"

namespace vellora {

namespace {

class ControllerAppReview final : public AppReviewService
{
public:
    explicit ControllerAppReview(std::unique_ptr<AppReviewController> controller)
        : m_controller(std::move(controller))
    {}

    QCoro::Task<void> init() override { return m_controller->init(); }

    QCoro::Task<void> recordActiveDay() override
    {
        // The controller's task yields an optional trigger reason, but the interface promises
        // void. Awaiting it here drops the reason, while a failure still reaches the caller.
        QCoro::Task<std::optional<ReviewTriggerReason>> recording = m_controller->recordActiveDay();
        co_await std::move(recording);
    }

    QCoro::Task<void> onNimboTaskCompleted() override
    {
        QCoro::Task<std::optional<ReviewTriggerReason>> counting = m_controller->onNimboTaskCompleted();
        co_await std::move(counting);
    }

    void dispose() override {}
    AppReviewController *controller() override { return m_controller.get(); }

private:
    std::unique_ptr<AppReviewController> m_controller;
};

} // namespace

std::unique_ptr<AppReviewService> makeDesktopAppReview(PreferencesStore *preferences, const Clock &clock,
                                                       Timers &timers, std::shared_ptr<PackageInfoReader> packageInfo,
                                                       std::function<bool()> focusSessionRunning)
{
    // The clock and timers go in as plain addresses, without ownership, so the caller must keep
    // both alive.
    AppReviewControllerArgs args{
        .store = std::make_shared<AppReviewLocalStore>(preferences),
        .gateway = std::make_shared<DesktopAppReviewGateway>(AppConstants::appStoreId()),
        .packageInfo = std::move(packageInfo),
        .clock = &clock,
        .timers = &timers,
        .focusSessionRunning = std::move(focusSessionRunning),
    };
    return std::make_unique<ControllerAppReview>(std::make_unique<AppReviewController>(std::move(args)));
}

} // namespace vellora
