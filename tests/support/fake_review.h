#pragma once

#include "core/package_info.h"
#include "data/platform_review/app_review_gateway.h"

#include <QCoroFuture>

#include <QPromise>

#include <memory>

namespace vellora::test {

// A store review service for tests: available or not, counting what it was asked.
class FakeReviewGateway final : public AppReviewGateway
{
public:
    explicit FakeReviewGateway(bool isThere = true)
        : available(isThere)
    {}

    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityChecks;
        co_return available;
    }
    QCoro::Task<void> requestReview() override
    {
        ++prompts;
        co_return;
    }
    QCoro::Task<void> openStoreListing() override
    {
        ++listingsOpened;
        co_return;
    }

    bool available;
    int availabilityChecks = 0;
    int prompts = 0;
    int listingsOpened = 0;
};

// The version and build number for tests: answered at once, held until released, or failing.
class FakePackageInfo final : public PackageInfoReader
{
public:
    explicit FakePackageInfo(QString version = QStringLiteral("1.2.0"), QString buildNumber = QStringLiteral("5"))
        : info{std::move(version), std::move(buildNumber)}
    {}

    QCoro::Task<PackageInfo> read() override
    {
        ++reads;
        const std::shared_ptr<QPromise<void>> gate = held;
        if (gate) {
            QFuture<void> released = gate->future();
            co_await released;
        }
        if (fails)
            throw std::runtime_error("no package information");
        // A copy: co_return of a member would move it away (every read must see the same answer).
        PackageInfo answer = info;
        co_return answer;
    }

    // Reads wait until release().
    void hold()
    {
        held = std::make_shared<QPromise<void>>();
        held->start();
    }
    void release()
    {
        if (held)
            std::exchange(held, nullptr)->finish();
    }

    PackageInfo info;
    bool fails = false;
    int reads = 0;
    std::shared_ptr<QPromise<void>> held;
};

} // namespace vellora::test
