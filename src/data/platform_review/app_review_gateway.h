#pragma once

#include <QCoroTask>

#include <QString>

namespace vellora {

// The platform's store review facility: the in-app review prompt and the store listing.
class AppReviewGateway
{
public:
    virtual ~AppReviewGateway() = default;

    virtual QCoro::Task<bool> isAvailable() = 0;
    virtual QCoro::Task<void> requestReview() = 0;
    virtual QCoro::Task<void> openStoreListing() = 0;
};

// This desktop has no app store: the service is never available, no prompt shows and the listing
// opens nowhere (the reason goes to the log).
class DesktopAppReviewGateway final : public AppReviewGateway
{
public:
    // The app's identifier in the store (a build setting, empty here).
    explicit DesktopAppReviewGateway(QString storeListingId);

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<void> requestReview() override;
    QCoro::Task<void> openStoreListing() override;

private:
    QString m_storeListingId;
};

} // namespace vellora
