/*
 * Decides whether to ask for a store review now, and why. The blocking conditions run first, and
 * only then are the two counts compared with their milestones.
 */
#include "domain/review/app_review_policy.h"

#include <algorithm>
#include <iterator>

namespace vellora {

QString ReviewTriggerReason::toString() const
{
    if (kind == Kind::nimboMilestone)
        return QStringLiteral("NimboMilestoneTriggerReason(count: %1)").arg(count);
    return QStringLiteral("ActiveDaysMilestoneTriggerReason(days: %1)").arg(count);
}

std::optional<ReviewTriggerReason> AppReviewPolicy::evaluateTrigger(const AppReviewPolicyInput &input)
{
    if (!input.reviewAvailable || input.hasRated || input.focusSessionRunning)
        return std::nullopt;
    if (input.lastPromptVersion && *input.lastPromptVersion == input.appVersion)
        return std::nullopt;
    // The interval is 2,592,000 s, or 2,592,000,000,000 microseconds, which needs the 64-bit
    // constant. Exactly 30 days after the last prompt is allowed again.
    if (input.lastPromptAt && input.lastPromptAt->microsecondsTo(input.now) < minPromptIntervalSeconds * 1000 * 1000)
        return std::nullopt;
    const auto isOneOf = [](const auto &milestones, int value) {
        return std::find(std::begin(milestones), std::end(milestones), value) != std::end(milestones);
    };
    // Counts must equal a milestone, so 2 completed tasks trigger nothing. This check comes first:
    // 1 task on active day 3 gives the Nimbo reason.
    if (isOneOf(nimboMilestones, input.nimboCompletedCount))
        return ReviewTriggerReason::nimboMilestone(input.nimboCompletedCount);
    if (isOneOf(activeDayMilestones, input.activeDaysCount))
        return ReviewTriggerReason::activeDaysMilestone(input.activeDaysCount);
    return std::nullopt;
}

} // namespace vellora
