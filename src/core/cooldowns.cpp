/*
 * Computes two cooldowns from the last time and the current time passed in, keeping no state of
 * its own.
 */
#include "core/cooldowns.h"

namespace vellora {

bool ManualRefreshCooldown::allows(const std::optional<DateTime> &last, const DateTime &now)
{
    return !last || last->microsecondsTo(now) >= windowMicroseconds;
}

int OtpSendCooldown::remainingSeconds(const std::optional<DateTime> &lastSent, const DateTime &now)
{
    if (!lastSent)
        return 0;
    const qint64 endMs = lastSent->addMilliseconds(windowMilliseconds).millisecondsSinceEpoch();
    const qint64 nowMs = now.millisecondsSinceEpoch();
    if (nowMs >= endMs)
        return 0;
    // Adding 999 rounds up: 1 ms left gives 1, and 59,001 ms gives 60.
    return static_cast<int>((endMs - nowMs + 999) / 1000);
}

} // namespace vellora
