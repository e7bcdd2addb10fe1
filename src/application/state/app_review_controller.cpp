/*
 * Runs the store review flow as coroutines: an event is written to the local store, the snapshot
 * is read back, changed() is emitted, and the policy then judges that snapshot to decide whether
 * the platform prompt is requested. init() settles the app version under a time limit before it
 * loads the first snapshot; until then the fallback version is in use. The controller can be
 * destroyed while an operation is suspended, so operations keep shared copies of the store or
 * gateway and check a QPointer before they touch members again.
 */
#include "application/state/app_review_controller.h"

#include "core/async.h"
#include "core/date_time.h"
#include "core/package_info.h"
#include "core/timers.h"
#include "data/platform_review/app_review_gateway.h"

#include <QCoroFuture>

#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

// The version read against its time limit: whichever settles first wins.
struct VersionRace
{
    std::optional<QString> version;
    bool settled = false;
    QPromise<void> done;

    // Called by both the timeout and the reader, in either order. If the timeout settles at 500 ms
    // with the fallback, a read that ends at 700 ms returns early here and changes nothing.
    void settle(std::optional<QString> value)
    {
        if (settled)
            return;
        settled = true;
        version = std::move(value);
        // Comes last, as it wakes readVersion(), which reads the version straight away.
        done.finish();
    }
};

// Both arguments are taken by value: the read may outlive readVersion() and the controller, and
// the coroutine's own copies keep the reader and the race alive until it ends.
QCoro::Task<void> readInto(std::shared_ptr<PackageInfoReader> reader, std::shared_ptr<VersionRace> race)
{
    std::optional<QString> version;
    try {
        QCoro::Task<PackageInfo> reading = reader->read();
        const PackageInfo info = co_await std::move(reading);
        // Version 1.4.0 with build number 27 becomes 1.4.0+27, the same shape as the fallback.
        version = info.version + u'+' + info.buildNumber;
    } catch (const std::exception &) {
        // The initial text stays.
    }
    // After a failed read this settles with no value, so the waiting side goes on at once instead
    // of sitting out the time limit.
    race->settle(std::move(version));
}

QString formatDate(QDate date)
{
    // Zero padding gives each day one fixed spelling: month 3 and day 7 become 03 and 07.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

AppReviewController::AppReviewController(AppReviewControllerArgs args, QObject *parent)
    : QObject(parent)
    , m_args(std::move(args))
    , m_appVersion(QString::fromLatin1(fallbackVersion))
{
    // The focus callback is left out because it is optional; evaluateAndPrompt() tests it before
    // calling it.
    Q_ASSERT(m_args.store && m_args.gateway && m_args.packageInfo && m_args.clock && m_args.timers);
}

AppReviewController::~AppReviewController() = default;

QCoro::Task<QString> AppReviewController::readVersion()
{
    auto race = std::make_shared<VersionRace>();
    // Started before the timer and the reader exist, since the reader may settle the race before
    // startDetached() returns.
    race->done.start();
    // Armed before the read begins, so the limit covers all of it. The callback shares ownership
    // of the race and touches nothing of the controller.
    const TimerHandle timeout =
        m_args.timers->callAfter(versionReadTimeout, [race] { race->settle(QString::fromLatin1(fallbackVersion)); });
    // Detached, so that a slow read cannot hold up the wait below; its late result is dropped by
    // settle().
    startDetached(readInto(m_args.packageInfo, race), QStringLiteral("Reading the app version"));
    QFuture<void> settled = race->done.future();
    co_await settled;
    // An empty value here means that the read failed within the limit.
    co_return race->version.value_or(QString::fromLatin1(fallbackVersion));
}

QCoro::Task<void> AppReviewController::init()
{
    if (m_initStarted)
        co_return;
    // Set before the first suspension, so a second call made while the first still waits returns
    // at once. Such a caller cannot take the return as a sign that loading is done;
    // isInitialized() tells that.
    m_initStarted = true;
    QPointer<AppReviewController> self(this);
    QCoro::Task<QString> reading = readVersion();
    const QString version = co_await std::move(reading);
    if (!self)
        co_return;
    m_appVersion = version;
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
    if (!self)
        co_return;
    // Set only once the version and the snapshot are both in place, so a listener that sees it
    // true on changed() can use either.
    m_initialized = true;
    Q_EMIT changed();
}

QCoro::Task<void> AppReviewController::reload()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    QPointer<AppReviewController> self(this);
    QCoro::Task<AppReviewLocalSnapshot> loading = store->loadSnapshot();
    // Held in a local first, as the member may be gone by the time the load ends. Nothing is
    // emitted here; the callers do that when their own step is complete.
    AppReviewLocalSnapshot snapshot = co_await std::move(loading);
    if (self)
        m_snapshot = std::move(snapshot);
}

QCoro::Task<std::optional<ReviewTriggerReason>> AppReviewController::recordActiveDay()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    QPointer<AppReviewController> self(this);
    // Read once, before any wait, so the day recorded and the time given to the policy belong
    // together even when the operation runs past midnight. The day is the user's local one.
    const DateTime now = m_args.clock->now();
    QCoro::Task<bool> recording = store->recordActiveDate(formatDate(now.toLocal().date()));
    const bool isNew = co_await std::move(recording);
    if (!self)
        co_return std::nullopt;
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
    // A repeated call on the same day ends here: the snapshot is fresh, but there is no signal and
    // no prompt.
    if (!self || !isNew)
        co_return std::nullopt;
    Q_EMIT changed();
    QCoro::Task<std::optional<ReviewTriggerReason>> evaluating = evaluateAndPrompt(now);
    co_return co_await std::move(evaluating);
}

QCoro::Task<std::optional<ReviewTriggerReason>> AppReviewController::onNimboTaskCompleted()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    QPointer<AppReviewController> self(this);
    const DateTime now = m_args.clock->now();
    QCoro::Task<int> counting = store->incrementNimboCompletedCount();
    // The returned count is not needed, because the reload below brings it in with the rest of the
    // snapshot.
    co_await std::move(counting);
    if (!self)
        co_return std::nullopt;
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
    if (!self)
        co_return std::nullopt;
    Q_EMIT changed();
    QCoro::Task<std::optional<ReviewTriggerReason>> evaluating = evaluateAndPrompt(now);
    co_return co_await std::move(evaluating);
}

// Returns the reason that led to a prompt, or none when the policy declined or the controller went
// before it could be asked. Callers reload first, so the snapshot already counts the event that
// brought them here.
QCoro::Task<std::optional<ReviewTriggerReason>> AppReviewController::evaluateAndPrompt(DateTime now)
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    const std::shared_ptr<AppReviewGateway> gateway = m_args.gateway;
    QPointer<AppReviewController> self(this);
    // The snapshot current when the evaluation starts.
    const AppReviewLocalSnapshot snapshot = m_snapshot;
    // Copied together with the snapshot before the wait, so a reload that happens meanwhile cannot
    // mix two states in one decision.
    const QString version = m_appVersion;
    QCoro::Task<bool> asking = gateway->isAvailable();
    const bool available = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    // Asked after the availability check, so that a session started during that wait still holds
    // the prompt back. Without a callback no session is assumed.
    const bool focusing = m_args.focusSessionRunning && m_args.focusSessionRunning();
    const std::optional<ReviewTriggerReason> reason =
        AppReviewPolicy::evaluateTrigger({.activeDaysCount = snapshot.activeDaysCount(),
                                          .appVersion = version,
                                          .hasRated = snapshot.hasRated,
                                          .focusSessionRunning = focusing,
                                          .reviewAvailable = available,
                                          .lastPromptAt = snapshot.lastPromptAt(),
                                          .lastPromptVersion = snapshot.lastPromptVersion,
                                          .nimboCompletedCount = snapshot.nimboCompletedCount,
                                          .now = now});
    if (!reason)
        co_return std::nullopt;
    QCoro::Task<void> prompting = gateway->requestReview();
    co_await std::move(prompting);
    if (!self)
        co_return reason;
    // Recorded after the request, with the time and version the policy judged. If the request
    // throws, this line is not reached and no prompt is recorded.
    QCoro::Task<void> recording = storeThenNotify(store->recordPromptShown(now, version));
    co_await std::move(recording);
    co_return reason;
}

QCoro::Task<bool> AppReviewController::isPlatformSupported()
{
    // The local copy keeps the gateway alive through the wait; no member is used afterwards, so no
    // QPointer is needed.
    const std::shared_ptr<AppReviewGateway> gateway = m_args.gateway;
    QCoro::Task<bool> asking = gateway->isAvailable();
    co_return co_await std::move(asking);
}

QCoro::Task<void> AppReviewController::requestManualStoreReview()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    const std::shared_ptr<AppReviewGateway> gateway = m_args.gateway;
    QPointer<AppReviewController> self(this);
    QCoro::Task<void> opening = gateway->openStoreListing();
    co_await std::move(opening);
    if (!self)
        co_return;
    QCoro::Task<void> marking = storeThenNotify(store->markRated());
    co_await std::move(marking);
}

// Skips the policy and the availability check but records the prompt like a regular one, so later
// evaluations see it as the last prompt.
QCoro::Task<void> AppReviewController::forcePromptForTesting()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    const std::shared_ptr<AppReviewGateway> gateway = m_args.gateway;
    QPointer<AppReviewController> self(this);
    const DateTime now = m_args.clock->now();
    QCoro::Task<void> prompting = gateway->requestReview();
    co_await std::move(prompting);
    if (!self)
        co_return;
    QCoro::Task<void> recording = storeThenNotify(store->recordPromptShown(now, m_appVersion));
    co_await std::move(recording);
}

QCoro::Task<void> AppReviewController::resetForTesting()
{
    const std::shared_ptr<AppReviewLocalStore> store = m_args.store;
    // No guard is needed here: storeThenNotify() has its own, and nothing of the controller is
    // used after it.
    QCoro::Task<void> removing = storeThenNotify(store->resetForTesting());
    co_await std::move(removing);
}

// The caller has already created the write, and QCoro tasks start running on creation; this waits
// for its end. If it throws, the exception passes to the caller with no reload and no signal.
QCoro::Task<void> AppReviewController::storeThenNotify(QCoro::Task<void> write)
{
    QPointer<AppReviewController> self(this);
    co_await std::move(write);
    if (!self)
        co_return;
    QCoro::Task<void> loading = reload();
    co_await std::move(loading);
    if (self)
        Q_EMIT changed();
}

} // namespace vellora
