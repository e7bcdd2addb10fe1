#pragma once

#include "app/root_services.h"

#include <functional>
#include <memory>

namespace vellora {

class Clock;
class PackageInfoReader;
class PreferencesStore;
class Timers;

// The store-review prompt as the root drives it: counts active days and completed Nimbo tasks in
// the preferences store and asks the desktop's review gateway, which has no store to offer.
// `preferences` may be none (nothing is counted then); `focusSessionRunning` keeps the prompt away
// while a focus session runs.
std::unique_ptr<AppReviewService> makeDesktopAppReview(PreferencesStore *preferences, const Clock &clock,
                                                       Timers &timers, std::shared_ptr<PackageInfoReader> packageInfo,
                                                       std::function<bool()> focusSessionRunning);

} // namespace vellora
