/*
 * Times a press with a delayed callback: press() starts the wait, the callback marks the press as
 * held and runs m_onHeld, and release() drops the wait and says whether it was a tap.
 */
#include "ui/press_and_hold.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace vellora {

PressAndHold::PressAndHold(Timers &timers, std::function<void()> onHeld)
    : m_timers(timers)
    , m_onHeld(std::move(onHeld))
{}

std::chrono::milliseconds PressAndHold::interval()
{
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

void PressAndHold::press()
{
    m_pressed = true;
    m_held = false;
    m_hold = m_timers.callAfter(interval(), [this] {
        m_held = true;
        m_hold.reset();
        if (m_onHeld)
            m_onHeld();
    });
}

bool PressAndHold::release()
{
    // False after the hold has fired, and also for a release without a press.
    const bool tap = m_pressed && !m_held;
    m_pressed = false;
    m_hold.reset();
    return tap;
}

} // namespace vellora
