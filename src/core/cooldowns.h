#pragma once

#include "core/date_time.h"

#include <optional>

namespace vellora {

// The shared gate of the manual sync and the Nimbo status check.
class ManualRefreshCooldown
{
public:
    static constexpr qint64 windowMicroseconds = 5'000'000;

    // True when there was no earlier refresh or now is at least 5 s after it.
    static bool allows(const std::optional<DateTime> &last, const DateTime &now);
};

// The resend window of one-time sign-in codes.
class OtpSendCooldown
{
public:
    static constexpr qint64 windowMilliseconds = 60'000;

    // The whole seconds left (rounded up, 1 to 60) of the 60-second window after the last code
    // was sent; 0 when none was sent or the window is over.
    static int remainingSeconds(const std::optional<DateTime> &lastSent, const DateTime &now);
};

} // namespace vellora
