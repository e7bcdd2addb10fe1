#pragma once

#include "core/date_time.h"
#include "core/timers.h"

#include <QPushButton>

#include <optional>

namespace vellora {

class Clock;

// The resend control of an e-mailed code, with the 60-second window after the last successful
// request: "重新发送验证码（N 秒）" and disabled while the window runs, "重新发送验证码" once it is
// over. The window starts only when a request succeeded (startCooldown); each second redraws the
// count on the handed-in timers. Every screen that e-mails a code keeps its window in one of these.
class OtpResendButton final : public QPushButton
{
    Q_OBJECT

public:
    OtpResendButton(const Clock &clock, Timers &timers, QWidget *parent = nullptr);

    // The whole seconds left of the window (0 when none runs).
    int remainingSeconds() const;
    // Fails with the wait text ("请 N 秒后再重新发送验证码。") while the window runs.
    void ensureCanSend(bool chinese) const;
    // A request succeeded: the window starts again from now.
    void startCooldown();
    // Label and enabled state for the language and the screen's busy flag.
    void refresh(bool chinese, bool busy);

Q_SIGNALS:
    // Once a second while the window runs, and when it ends.
    void ticked();

private:
    void scheduleTick();

    const Clock &m_clock;
    Timers &m_timers;
    std::optional<DateTime> m_lastSentAt;
    TimerHandle m_tick;
};

} // namespace vellora
