#pragma once

#include "core/date_time.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

class PreferencesStore;

// The review prompt's counters as last read.
struct AppReviewLocalSnapshot
{
    // Local dates ("2026-03-14") on which the app was active, in the order recorded.
    QStringList activeDates;
    int nimboCompletedCount = 0;
    std::optional<qint64> lastPromptTimestampMs;
    std::optional<QString> lastPromptVersion;
    // The user opened the store listing from the app.
    bool hasRated = false;

    int activeDaysCount() const { return static_cast<int>(activeDates.size()); }
    std::optional<DateTime> lastPromptAt() const;

    friend bool operator==(const AppReviewLocalSnapshot &, const AppReviewLocalSnapshot &) = default;
};

// Keeps the review prompt's counters in the preferences store. A store that cannot be used (a
// StateError, or none at all) reads as the empty snapshot and takes no writes: the prompt is a
// courtesy, never a reason to fail.
class AppReviewLocalStore
{
public:
    static constexpr auto activeDatesKey = "review.active_dates.v1";
    static constexpr auto nimboCompletedCountKey = "review.nimbo_completed_count.v1";
    static constexpr auto lastPromptTimestampKey = "review.last_prompt_timestamp.v1";
    static constexpr auto lastPromptVersionKey = "review.last_prompt_version.v1";
    static constexpr auto hasRatedKey = "review.has_rated.v1";

    explicit AppReviewLocalStore(PreferencesStore *preferences);

    QCoro::Task<AppReviewLocalSnapshot> loadSnapshot();
    // True when the date was not recorded before (it is appended then).
    QCoro::Task<bool> recordActiveDate(QString date);
    // The new count.
    QCoro::Task<int> incrementNimboCompletedCount();
    QCoro::Task<void> recordPromptShown(DateTime time, QString version);
    QCoro::Task<void> markRated();
    // Removes all five keys.
    QCoro::Task<void> resetForTesting();

private:
    PreferencesStore *m_preferences;
};

} // namespace vellora
