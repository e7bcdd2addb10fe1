/*
 * Checks when the review controller asks for a store review, what it records afterwards and how it
 * settles the app version. Each test builds a Fixture of in-memory preferences, a hand-moved clock
 * and fakes, runs init(), then feeds in events such as a completed task or an active day. The
 * outcome is read from the returned trigger reason, the snapshot, the changed() signal and the
 * counters kept by the fakes. A trigger can be counted in the snapshot and still give no prompt,
 * so the tests look at both.
 */
#include "application/state/app_review_controller.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_review.h"
#include "support/fake_timers.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;

namespace {

// Member order matters. The clock comes before the timers built from it, and the controller comes
// last so that it is destroyed first, while the clock and timers it points to still exist.
struct Fixture
{
    // Without an argument the fixture uses a FakeReviewGateway; a test passes its own gateway to
    // try a real one.
    explicit Fixture(std::shared_ptr<AppReviewGateway> reviewGateway = nullptr)
        : gateway(reviewGateway ? std::move(reviewGateway) : std::make_shared<FakeReviewGateway>())
    {
        // The arguments hold addresses of members, and the lambda captures this, so a Fixture must
        // stay where it was built. The lambda reads focusing at each call, which lets a test flip
        // the flag after construction.
        AppReviewControllerArgs args{.store = std::make_shared<AppReviewLocalStore>(&prefs),
                                     .gateway = this->gateway,
                                     .packageInfo = packageInfo,
                                     .clock = &clock,
                                     .timers = &timers,
                                     .focusSessionRunning = [this] { return focusing; }};
        controller = std::make_unique<AppReviewController>(std::move(args));
    }

    // The cast is unchecked: call this only on a Fixture built without a gateway of its own.
    FakeReviewGateway &fake() const { return static_cast<FakeReviewGateway &>(*gateway); }

    FakeClock clock{DateTime::local(2026, 3, 14, 9, 30)};
    FakeTimers timers{clock};
    MemoryPreferencesStore prefs;
    std::shared_ptr<FakePackageInfo> packageInfo = std::make_shared<FakePackageInfo>();
    std::shared_ptr<AppReviewGateway> gateway;
    bool focusing = false;
    std::unique_ptr<AppReviewController> controller;
};

} // namespace

class AppReviewControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first completed Nimbo task prompts and stores the version and time; the second and third
    // stay quiet for the same version.
    void nimboMilestonesPromptOncePerVersion()
    {
        Fixture f;
        await(f.controller->init());
        QCOMPARE(f.controller->appVersion(), u"1.2.0+5");
        // Attached after init(), which sends a changed() signal of its own that would upset the
        // count.
        QSignalSpy changes(f.controller.get(), &AppReviewController::changed);

        QCOMPARE(await(f.controller->onNimboTaskCompleted()), ReviewTriggerReason::nimboMilestone(1));
        QCOMPARE(f.fake().prompts, 1);
        QCOMPARE(f.controller->snapshot().lastPromptVersion, QStringLiteral("1.2.0+5"));
        QCOMPARE(f.controller->snapshot().lastPromptAt(), f.clock.now());
        QCOMPARE(changes.count(), 2); // the count, then the prompt record

        // Forty days on, the second and third completions still give no reason, yet both are
        // counted, so the count ends at 3 with one prompt.
        f.clock.advanceSeconds(40LL * 24 * 3600);
        QCOMPARE(await(f.controller->onNimboTaskCompleted()), std::nullopt);
        QCOMPARE(await(f.controller->onNimboTaskCompleted()), std::nullopt);
        QCOMPARE(f.controller->snapshot().nimboCompletedCount, 3);
        QCOMPARE(f.fake().prompts, 1);
    }

    void aSecondActiveDayOnTheSameDateNeitherNotifiesNorEvaluates()
    {
        Fixture f;
        await(f.controller->init());
        QSignalSpy changes(f.controller.get(), &AppReviewController::changed);
        QCOMPARE(await(f.controller->recordActiveDay()), std::nullopt);
        QCOMPARE(changes.count(), 1);
        // One availability check shows that the first day was evaluated, although one day is no
        // milestone and the answer is empty.
        QCOMPARE(f.fake().availabilityChecks, 1);

        // 09:30 becomes 10:30, still 14 March, so the date is already in the list and the call
        // ends before any signal or check.
        f.clock.advanceSeconds(3600);
        QCOMPARE(await(f.controller->recordActiveDay()), std::nullopt);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(f.fake().availabilityChecks, 1);

        // The third day is a milestone.
        f.clock.advanceSeconds(24 * 3600);
        await(f.controller->recordActiveDay());
        // The two steps of 24 hours land on 15 and 16 March, which makes three distinct dates out
        // of four calls.
        f.clock.advanceSeconds(24 * 3600);
        QCOMPARE(await(f.controller->recordActiveDay()), ReviewTriggerReason::activeDaysMilestone(3));
        QCOMPARE(
            f.controller->snapshot().activeDates,
            QStringList({QStringLiteral("2026-03-14"), QStringLiteral("2026-03-15"), QStringLiteral("2026-03-16")}));
    }

    // The first completion would be a milestone, but it falls in a focus session. It still counts,
    // so the next one is number 2 and the prompt for number 1 is not made up for later.
    void aFocusSessionSuppressesTheMilestone()
    {
        Fixture f;
        await(f.controller->init());
        f.focusing = true;
        QCOMPARE(await(f.controller->onNimboTaskCompleted()), std::nullopt);
        f.focusing = false;
        QCOMPARE(await(f.controller->onNimboTaskCompleted()), std::nullopt); // 2 is no milestone
        QCOMPARE(f.fake().prompts, 0);
    }

    // The desktop's gateway: a blank listing id logs the skip, and the user counts as having rated.
    void aManualReviewWithABlankListingIdLogsTheSkipAndMarksRated()
    {
        Fixture f(std::make_shared<DesktopAppReviewGateway>(QStringLiteral("  ")));
        await(f.controller->init());
        QVERIFY(!await(f.controller->isPlatformSupported()));
        QSignalSpy changes(f.controller.get(), &AppReviewController::changed);
        // The expected message must be registered before the call that logs it; the test fails if
        // it never comes.
        QTest::ignoreMessage(QtInfoMsg,
                             "AppReviewGateway.openStoreListing skipped: appStoreId is required on iOS/macOS");
        await(f.controller->requestManualStoreReview());
        QVERIFY(f.controller->snapshot().hasRated);
        QCOMPARE(changes.count(), 1);
        // Nothing prompts on this desktop.
        QCOMPARE(await(f.controller->onNimboTaskCompleted()), std::nullopt);
    }

    // The limit is exact: at 499 ms init() is still waiting, and one more millisecond ends it with
    // the fallback version.
    void aVersionReadSlowerThan500MsGivesTheFallback()
    {
        Fixture f;
        f.packageInfo->hold();
        // The controller is passed as a parameter, not captured: a coroutine copies its parameters
        // into its frame, while captures would die with the temporary lambda.
        auto initializing = start([](AppReviewController *controller) -> QCoro::Task<bool> {
            QCoro::Task<void> running = controller->init();
            co_await std::move(running);
            co_return true;
        }(f.controller.get()));
        f.timers.advance(499ms);
        // Gives an init() that finished too early the chance to show it before the check.
        QCoreApplication::processEvents();
        QVERIFY(!initializing.done());
        f.timers.advance(1ms);
        QTRY_VERIFY(initializing.done());
        QCOMPARE(f.controller->appVersion(), u"0.1.2+2");
        QVERIFY(f.controller->isInitialized());
        // An answer after the limit changes nothing.
        f.packageInfo->release();
        QCoreApplication::processEvents();
        QCOMPARE(f.controller->appVersion(), u"0.1.2+2");
    }

    // A failed read does not fail init(): the controller counts as initialized and keeps the same
    // text that a timeout gives.
    void aFailingVersionReadKeepsTheInitialText()
    {
        Fixture f;
        f.packageInfo->fails = true;
        await(f.controller->init());
        QCOMPARE(f.controller->appVersion(), u"0.1.2+2");
        QVERIFY(f.controller->isInitialized());
    }

    // The second call neither reads the package info nor notifies.
    void initRunsOnce()
    {
        Fixture f;
        QSignalSpy changes(f.controller.get(), &AppReviewController::changed);
        await(f.controller->init());
        await(f.controller->init());
        QCOMPARE(f.packageInfo->reads, 1);
        QCOMPARE(changes.count(), 1);
    }

    void forceAndResetForTesting()
    {
        Fixture f;
        await(f.controller->init());
        await(f.controller->recordActiveDay());
        // One active day is no milestone, so this prompt comes from the forced call alone, and it
        // is recorded like an ordinary one.
        await(f.controller->forcePromptForTesting());
        QCOMPARE(f.fake().prompts, 1);
        QCOMPARE(f.controller->snapshot().lastPromptVersion, QStringLiteral("1.2.0+5"));
        await(f.controller->requestManualStoreReview());
        QCOMPARE(f.fake().listingsOpened, 1);
        QVERIFY(f.controller->snapshot().hasRated);

        // Reset has to clear both places: the snapshot comparison covers memory, the empty value
        // map covers the preferences.
        await(f.controller->resetForTesting());
        QCOMPARE(f.controller->snapshot(), AppReviewLocalSnapshot{});
        QVERIFY(f.prefs.values().isEmpty());
    }
};

VELLORA_TEST_MAIN_CORE(AppReviewControllerTest)
#include "app_review_controller_test.moc"
