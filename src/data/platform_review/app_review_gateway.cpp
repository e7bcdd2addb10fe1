/*
 * Stands in for a store review service where there is none: a request ends in a log line, not in
 * an exception, so callers need no special case.
 */
#include "data/platform_review/app_review_gateway.h"

#include "core/logging.h"
#include "core/text.h"

namespace vellora {

DesktopAppReviewGateway::DesktopAppReviewGateway(QString storeListingId)
    : m_storeListingId(std::move(storeListingId))
{}

QCoro::Task<bool> DesktopAppReviewGateway::isAvailable()
{
    co_return false;
}

QCoro::Task<void> DesktopAppReviewGateway::requestReview()
{
    qCInfo(lcPlatform) << "AppReviewGateway.requestReview failed: no store review service on this platform";
    // Makes this function a coroutine, so it returns a finished task.
    co_return;
}

QCoro::Task<void> DesktopAppReviewGateway::openStoreListing()
{
    // A blank id is logged as a missing setting, any other as a missing store.
    if (trimText(m_storeListingId).isEmpty()) {
        qCInfo(lcPlatform) << "AppReviewGateway.openStoreListing skipped: appStoreId is required on iOS/macOS";
        co_return;
    }
    qCInfo(lcPlatform) << "AppReviewGateway.openStoreListing failed: no app store on this platform";
}

} // namespace vellora
