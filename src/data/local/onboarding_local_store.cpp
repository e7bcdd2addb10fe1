/*
 * Decides whether to show the first-run tutorial from a completion flag and, when that is not set,
 * from traces of earlier use. Finding such traces sets the flag, so later calls end at the first
 * read. A StateError from the preferences is logged here and does not reach the caller.
 */
#include "data/local/onboarding_local_store.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/todo_local_store.h"

#include <array>

namespace vellora {

namespace {

// Settings whose presence shows that the application ran on this device before.
constexpr std::array<const char *, 3> kOlderSettingsKeys{"settings.language", "settings.todoCategories",
                                                         "settings.colorScheme"};

} // namespace

OnboardingLocalStore::OnboardingLocalStore(PreferencesStore &prefs)
    : m_prefs(prefs)
{}

QCoro::Task<bool> OnboardingLocalStore::shouldShow()
{
    try {
        QCoro::Task<std::optional<bool>> reading = m_prefs.getBool(QString(kOnboardingCompletedKey));
        const std::optional<bool> completed = co_await std::move(reading);
        // A missing flag and a stored false are treated alike: both go on to the check for older
        // data.
        if (completed.value_or(false))
            co_return false;
        QCoro::Task<bool> checking = holdsOlderData();
        const bool older = co_await std::move(checking);
        // Nothing is written in this case, so the answer stays true on later calls until
        // markCompleted runs or older data appears.
        if (!older)
            co_return true;
        QCoro::Task<void> writing = m_prefs.set(QString(kOnboardingCompletedKey), true);
        co_await std::move(writing);
        co_return false;
    } catch (const StateError &error) {
        // Also reached when only the write of the flag fails; the answer is false then too, and
        // the next call checks again.
        qCWarning(lcData).noquote() << "Onboarding flag unavailable:" << error.text();
        co_return false;
    }
}

QCoro::Task<void> OnboardingLocalStore::markCompleted()
{
    try {
        QCoro::Task<void> writing = m_prefs.set(QString(kOnboardingCompletedKey), true);
        co_await std::move(writing);
    } catch (const StateError &error) {
        qCWarning(lcData).noquote() << "Onboarding flag not saved:" << error.text();
    }
}

// Has no handler of its own: a StateError passes to the one in shouldShow.
QCoro::Task<bool> OnboardingLocalStore::holdsOlderData()
{
    for (const char *key : kOlderSettingsKeys) {
        QCoro::Task<std::optional<PrefValue>> reading = m_prefs.get(QString::fromLatin1(key));
        const std::optional<PrefValue> setting = co_await std::move(reading);
        // Presence alone counts; neither the type nor the content of the setting matters.
        if (setting)
            co_return true;
    }
    QCoro::Task<std::optional<PrefValue>> reading = m_prefs.get(QString(kTodosKey));
    const std::optional<PrefValue> todos = co_await std::move(reading);
    // A to-do value that is missing or not text does not count as older data.
    const QString *text = todos ? std::get_if<QString>(&*todos) : nullptr;
    if (!text)
        co_return false;
    const QString trimmed = trimText(*text);
    // Text such as " [] " is an empty list once trimmed and does not count.
    co_return !trimmed.isEmpty() && trimmed != QLatin1StringView("[]");
}

} // namespace vellora
