#pragma once

#include "core/date_time.h"

#include <QString>

#include <optional>

namespace vellora {

// Why the store-review prompt fires: a Nimbo milestone (completed tasks) or an active-days one.
struct ReviewTriggerReason
{
    enum class Kind { nimboMilestone, activeDaysMilestone };

    Kind kind;
    int count;

    static ReviewTriggerReason nimboMilestone(int count) { return {Kind::nimboMilestone, count}; }
    static ReviewTriggerReason activeDaysMilestone(int days) { return {Kind::activeDaysMilestone, days}; }

    // "NimboMilestoneTriggerReason(count: 1)", "ActiveDaysMilestoneTriggerReason(days: 3)".
    QString toString() const;

    friend bool operator==(const ReviewTriggerReason &, const ReviewTriggerReason &) = default;
};

// Everything the rule looks at.
struct AppReviewPolicyInput
{
    int activeDaysCount = 0;
    QString appVersion{};
    bool hasRated = false;
    bool focusSessionRunning = false;
    bool reviewAvailable = false;
    std::optional<DateTime> lastPromptAt{};
    std::optional<QString> lastPromptVersion{};
    int nimboCompletedCount = 0;
    DateTime now{};
};

// When to ask for a store review: at the first and third completed Nimbo task, or on the third and
// seventh active day; never twice for one version, never within 30 days of the last prompt, never
// once the user went to the store listing, and never during a focus session.
class AppReviewPolicy
{
public:
    static constexpr int nimboMilestones[] = {1, 3};
    static constexpr int activeDayMilestones[] = {3, 7};
    static constexpr qint64 minPromptIntervalSeconds = 30LL * 24 * 60 * 60;

    static std::optional<ReviewTriggerReason> evaluateTrigger(const AppReviewPolicyInput &input);
};

} // namespace vellora
