#pragma once

#include "core/preferences_store.h"

#include <QLatin1StringView>

namespace vellora {

inline constexpr QLatin1StringView kOnboardingCompletedKey{"onboarding.completed.v1"};

// Whether the first-run tutorial was completed.
class OnboardingLocalStore
{
public:
    explicit OnboardingLocalStore(PreferencesStore &prefs);

    // False once completed. A device that already holds older application data (one of the
    // language, list or colour-scheme settings, or a to-do list that is not blank or "[]") counts
    // as completed and is marked so. A store that is not available answers false.
    QCoro::Task<bool> shouldShow();
    // Does nothing when the store is not available.
    QCoro::Task<void> markCompleted();

private:
    QCoro::Task<bool> holdsOlderData();

    PreferencesStore &m_prefs;
};

} // namespace vellora
