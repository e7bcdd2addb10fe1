/*
 * Decides, row by row, whether the policy gives a reason to ask for a review. Every row begins
 * with a fresh install that yields no reason and changes a few fields of it, so a row with an
 * otherwise sufficient milestone shows what one blocking field does. A single slot then evaluates
 * the input and compares the optional reason.
 */
#include "domain/review/app_review_policy.h"
#include "support/test_main.h"

using namespace vellora;

// QTest columns carry their values through the meta-type system, which needs these declarations.
// They must stand at global scope and before the first use as a column type.
Q_DECLARE_METATYPE(vellora::AppReviewPolicyInput)
Q_DECLARE_METATYPE(std::optional<vellora::ReviewTriggerReason>)

namespace {

// A fixed moment makes the distances to the last prompt exact to the second.
const DateTime s_now = DateTime::local(2026, 6, 1, 12, 0);

// A fresh install on version 1.2.0+5, the service there, no focus session.
AppReviewPolicyInput fresh()
{
    // Fields not named keep their defaults: no Nimbo completions, no earlier prompt, no session
    // and no rating.
    return {.activeDaysCount = 0, .appVersion = QStringLiteral("1.2.0+5"), .reviewAvailable = true, .now = s_now};
}

// Each call changes its own copy of the baseline, so rows cannot influence one another.
template<typename Change>
AppReviewPolicyInput with(Change change)
{
    AppReviewPolicyInput input = fresh();
    change(input);
    return input;
}

} // namespace

class AppReviewPolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evaluateTrigger_data()
    {
        QTest::addColumn<AppReviewPolicyInput>("input");
        QTest::addColumn<std::optional<ReviewTriggerReason>>("expected");
        using Reason = ReviewTriggerReason;
        // Typed on purpose: the conditional expressions below and the column both need
        // std::optional<Reason>, which a bare std::nullopt would not match in the row stream.
        const std::optional<Reason> none;
        const auto nimbo = [](int count) { return std::optional(Reason::nimboMilestone(count)); };
        const auto days = [](int count) { return std::optional(Reason::activeDaysMilestone(count)); };
        // In seconds, 2,592,000.
        const qint64 thirtyDays = 30LL * 24 * 3600;

        QTest::newRow("nothing yet") << fresh() << none;
        // Only exact hits count: 1 and 3 give a reason, while 2 and 4 show that passing a
        // milestone is not enough.
        for (int count : {1, 2, 3, 4}) {
            QTest::addRow("Nimbo count %d", count) << with([count](auto &in) { in.nimboCompletedCount = count; })
                                                   << (count == 1 || count == 3 ? nimbo(count) : none);
        }
        // The day milestones are 3 and 7, again matched exactly; 4 and 8 give nothing.
        for (int count : {2, 3, 4, 7, 8}) {
            QTest::addRow("active days %d", count) << with([count](auto &in) { in.activeDaysCount = count; })
                                                   << (count == 3 || count == 7 ? days(count) : none);
        }
        QTest::newRow("Nimbo wins over days") << with([](auto &in) {
            in.nimboCompletedCount = 3;
            in.activeDaysCount = 7;
        }) << nimbo(3);
        QTest::newRow("days when the Nimbo count is no milestone") << with([](auto &in) {
            in.nimboCompletedCount = 2;
            in.activeDaysCount = 3;
        }) << days(3);
        // The last prompt is 60 days back, so the waiting time is over and the unchanged version
        // alone blocks.
        QTest::newRow("same version prompted before") << with([](auto &in) {
            in.nimboCompletedCount = 1;
            in.lastPromptVersion = in.appVersion;
            in.lastPromptAt = s_now.addSeconds(-2 * 30LL * 24 * 3600);
        }) << none;
        // The version differs, so only the wait blocks: 2,588,400 seconds have passed of the
        // 2,592,000 required.
        QTest::newRow("29 days 23 hours after the last prompt") << with([thirtyDays](auto &in) {
            in.nimboCompletedCount = 3;
            in.lastPromptVersion = QStringLiteral("1.1.0+4");
            in.lastPromptAt = s_now.addSeconds(-(thirtyDays - 3600));
        }) << none;
        // The limit is inclusive; at exactly 30 days the prompt is allowed again.
        QTest::newRow("exactly 30 days after the last prompt") << with([thirtyDays](auto &in) {
            in.nimboCompletedCount = 3;
            in.lastPromptVersion = QStringLiteral("1.1.0+4");
            in.lastPromptAt = s_now.addSeconds(-thirtyDays);
        }) << nimbo(3);
        // This row and the two after it use Nimbo count 1, which would give a reason by itself, so
        // the one changed flag must be what suppresses it.
        QTest::newRow("focus session running or paused") << with([](auto &in) {
            in.nimboCompletedCount = 1;
            in.focusSessionRunning = true;
        }) << none;
        QTest::newRow("rated") << with([](auto &in) {
            in.nimboCompletedCount = 1;
            in.hasRated = true;
        }) << none;
        QTest::newRow("service unavailable") << with([](auto &in) {
            in.nimboCompletedCount = 1;
            in.reviewAvailable = false;
        }) << none;
    }

    void evaluateTrigger()
    {
        QFETCH(AppReviewPolicyInput, input);
        QFETCH(std::optional<ReviewTriggerReason>, expected);
        QCOMPARE(AppReviewPolicy::evaluateTrigger(input), expected);
    }

    // The last check uses the same number for both kinds, so equality has to compare the kind as
    // well.
    void reasonsReadAsTheirKindAndNumber()
    {
        QCOMPARE(ReviewTriggerReason::nimboMilestone(1).toString(), u"NimboMilestoneTriggerReason(count: 1)");
        QCOMPARE(ReviewTriggerReason::activeDaysMilestone(3).toString(), u"ActiveDaysMilestoneTriggerReason(days: 3)");
        QVERIFY(ReviewTriggerReason::nimboMilestone(3) != ReviewTriggerReason::activeDaysMilestone(3));
    }
};

VELLORA_TEST_MAIN_CORE(AppReviewPolicyTest)
#include "app_review_policy_test.moc"
