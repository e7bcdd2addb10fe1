/*
 * Reads and updates the review prompt's counters, awaiting one preferences call after another. A
 * missing store is tested first, and a StateError is caught, logged and turned into a neutral
 * result; other exceptions pass through. The date list and the completed count are read, changed
 * and written back across suspension points, so one call must finish before the next one on the
 * same counter starts. The snapshot is a copy and does not follow later updates.
 */
#include "data/local/app_review_local_store.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/preferences_store.h"

namespace vellora {

namespace {

// The key constants are plain ASCII, so decoding them as Latin-1 leaves them unchanged.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

void noteUnusable(const char *what, const StateError &error)
{
    qCWarning(lcData).noquote() << "The review counters" << what << "skipped, the store is not usable:" << error.text();
}

} // namespace

std::optional<DateTime> AppReviewLocalSnapshot::lastPromptAt() const
{
    // No stored timestamp stays distinct from a stored 0, which would be a real time, the epoch
    // itself.
    if (!lastPromptTimestampMs)
        return std::nullopt;
    return DateTime::fromMillisecondsSinceEpoch(*lastPromptTimestampMs);
}

AppReviewLocalStore::AppReviewLocalStore(PreferencesStore *preferences)
    : m_preferences(preferences)
{}

QCoro::Task<AppReviewLocalSnapshot> AppReviewLocalStore::loadSnapshot()
{
    AppReviewLocalSnapshot snapshot;
    if (!m_preferences)
        co_return snapshot;
    try {
        auto dates = m_preferences->getStringList(key(activeDatesKey));
        snapshot.activeDates = (co_await std::move(dates)).value_or(QStringList());
        auto count = m_preferences->getInt(key(nimboCompletedCountKey));
        snapshot.nimboCompletedCount = static_cast<int>((co_await std::move(count)).value_or(0));
        auto timestamp = m_preferences->getInt(key(lastPromptTimestampKey));
        snapshot.lastPromptTimestampMs = co_await std::move(timestamp);
        auto version = m_preferences->getString(key(lastPromptVersionKey));
        snapshot.lastPromptVersion = co_await std::move(version);
        auto rated = m_preferences->getBool(key(hasRatedKey));
        snapshot.hasRated = (co_await std::move(rated)).value_or(false);
    } catch (const StateError &error) {
        noteUnusable("read", error);
        // Values read before the failure are dropped, so the caller gets either the result of all
        // five reads or the defaults, never a mix.
        co_return AppReviewLocalSnapshot{};
    }
    co_return snapshot;
}

QCoro::Task<bool> AppReviewLocalStore::recordActiveDate(QString date)
{
    if (!m_preferences)
        co_return false;
    try {
        auto reading = m_preferences->getStringList(key(activeDatesKey));
        QStringList dates = (co_await std::move(reading)).value_or(QStringList());
        // Compares the exact text, so callers must keep to one date format or the same day would
        // count twice. A known date ends here without a write.
        if (dates.contains(date))
            co_return false;
        dates.append(date);
        auto writing = m_preferences->set(key(activeDatesKey), PrefValue(dates));
        co_await std::move(writing);
        co_return true;
    } catch (const StateError &error) {
        noteUnusable("active day", error);
        co_return false;
    }
}

QCoro::Task<int> AppReviewLocalStore::incrementNimboCompletedCount()
{
    if (!m_preferences)
        co_return 0;
    try {
        auto reading = m_preferences->getInt(key(nimboCompletedCountKey));
        // A missing counter starts from 0, so the first call stores and returns 1. The sum is kept
        // in 64 bits and narrowed only for the return value.
        const qint64 count = (co_await std::move(reading)).value_or(0) + 1;
        auto writing = m_preferences->set(key(nimboCompletedCountKey), PrefValue(count));
        co_await std::move(writing);
        co_return static_cast<int>(count);
    } catch (const StateError &error) {
        noteUnusable("Nimbo count", error);
        // As a fresh counter already gives 1, a 0 tells the caller that the increment was not
        // confirmed.
        co_return 0;
    }
}

QCoro::Task<void> AppReviewLocalStore::recordPromptShown(DateTime time, QString version)
{
    if (!m_preferences)
        co_return;
    try {
        // These are two separate writes: when the second fails, the new version stays stored
        // beside the earlier timestamp.
        auto writingVersion = m_preferences->set(key(lastPromptVersionKey), PrefValue(version));
        co_await std::move(writingVersion);
        auto writingTime =
            m_preferences->set(key(lastPromptTimestampKey), PrefValue(qint64(time.millisecondsSinceEpoch())));
        co_await std::move(writingTime);
    } catch (const StateError &error) {
        noteUnusable("prompt record", error);
    }
}

QCoro::Task<void> AppReviewLocalStore::markRated()
{
    if (!m_preferences)
        co_return;
    try {
        // Writing true again changes nothing, and in this class only resetForTesting takes the
        // mark back.
        auto writing = m_preferences->set(key(hasRatedKey), PrefValue(true));
        co_await std::move(writing);
    } catch (const StateError &error) {
        noteUnusable("rated mark", error);
    }
}

QCoro::Task<void> AppReviewLocalStore::resetForTesting()
{
    if (!m_preferences)
        co_return;
    try {
        // The first StateError ends the loop and leaves the remaining keys in place. A key added
        // to the class has to be added here to be cleared.
        for (const char *name :
             {activeDatesKey, nimboCompletedCountKey, lastPromptTimestampKey, lastPromptVersionKey, hasRatedKey}) {
            auto removing = m_preferences->remove(key(name));
            co_await std::move(removing);
        }
    } catch (const StateError &error) {
        noteUnusable("reset", error);
    }
}

} // namespace vellora
