#include "application/state/focus_session_controller.h"

#include <QTimer>

namespace vellora {

FocusSessionController::FocusSessionController(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_ticker(new QTimer(this))
    , m_now(clock.now())
{
    m_ticker->setInterval(kTickInterval);
    connect(m_ticker, &QTimer::timeout, this, &FocusSessionController::tick);
    m_ticker->start();
}

FocusSessionController::~FocusSessionController()
{
    dispose();
}

std::chrono::seconds FocusSessionController::remainingFocus() const
{
    return std::chrono::minutes(m_focusMinutes);
}

void FocusSessionController::dispose()
{
    m_disposed = true;
    m_ticker->stop();
}

void FocusSessionController::tick()
{
    // A timeout already queued when dispose() ran must not reach the listeners.
    if (m_disposed)
        return;
    m_now = m_clock.now();
    if (m_phase == SessionPhase::focusing && remainingFocus() == std::chrono::seconds::zero())
        finish();
    Q_EMIT changed();
}

void FocusSessionController::finish()
{
    runTransition([] { throw SessionTransitionException(QStringLiteral("当前没有进行中的修行会话。")); });
}

template<typename Step>
void FocusSessionController::runTransition(Step step)
{
    m_now = m_clock.now();
    try {
        step();
    } catch (const SessionTransitionException &) {
        // Refused phase changes are expected and leave the state as it was.
    }
}

} // namespace vellora
