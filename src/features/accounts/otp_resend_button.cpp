/*
 * Holds the wait between two requests for an e-mailed code on the resend button itself.
 * startCooldown stores the clock's time and starts a chain of one-second timer calls; each emits
 * ticked, and refresh then has to be called from outside to redraw the label and the enabled
 * state. The seconds left are worked out from the clock each time, so a late tick does not make
 * the count drift.
 */
#include "features/accounts/otp_resend_button.h"

#include "core/cooldowns.h"
#include "core/errors.h"
#include "core/text.h"
#include "ui/theme_manager.h"

namespace vellora {

using namespace std::chrono_literals;

OtpResendButton::OtpResendButton(const Clock &clock, Timers &timers, QWidget *parent)
    : QPushButton(parent)
    , m_clock(clock)
    , m_timers(timers)
{
    setStyleRole(this, StyleRole::textButton);
    setCursor(Qt::PointingHandCursor);
}

int OtpResendButton::remainingSeconds() const
{
    return OtpSendCooldown::remainingSeconds(m_lastSentAt, m_clock.now());
}

void OtpResendButton::ensureCanSend(bool chinese) const
{
    const int seconds = remainingSeconds();
    if (seconds >= 1)
        throw StateError(chinese ? QStringLiteral("请 %1 秒后再重新发送验证码。").arg(seconds)
                                 : QStringLiteral("Please wait %1s before requesting another code.").arg(seconds));
}

void OtpResendButton::startCooldown()
{
    m_lastSentAt = m_clock.now();
    scheduleTick();
    Q_EMIT ticked();
}

void OtpResendButton::scheduleTick()
{
    // Replacing the handle from inside its own call is allowed: the old call is over then.
    m_tick = m_timers.callAfter(1s, [this] {
        if (remainingSeconds() > 0)
            scheduleTick();
        else
            m_tick.reset();
        // Emitted on the last tick too, after the handle is cleared, so a listener that calls
        // refresh then finds 0 seconds left.
        Q_EMIT ticked();
    });
}

void OtpResendButton::refresh(bool chinese, bool busy)
{
    const int seconds = remainingSeconds();
    if (seconds > 0) {
        setText(chinese ? QStringLiteral("重新发送验证码（%1 秒）").arg(seconds)
                        : QStringLiteral("Resend code (%1s)").arg(seconds));
        setEnabled(false);
    } else {
        setText(zhEn(chinese, u"重新发送验证码", u"Resend code"));
        setEnabled(!busy);
    }
    setAccessibleName(text());
}

} // namespace vellora
