#pragma once

#include "core/timers.h"

#include <chrono>
#include <functional>

namespace vellora {

// Tells a press held for the platform's press-and-hold time from a tap. The wait runs on the
// timers handed in, so tests move time instead of holding the mouse down for real.
class PressAndHold
{
public:
    PressAndHold(Timers &timers, std::function<void()> onHeld);

    // The platform's press-and-hold time (QStyleHints).
    static std::chrono::milliseconds interval();

    // The pointer went down: the hold is timed from now.
    void press();
    // The pointer went up (or the press was taken away): true when it came before the hold time,
    // so the press counts as a tap.
    bool release();
    bool isPressed() const { return m_pressed; }

private:
    Timers &m_timers;
    std::function<void()> m_onHeld;
    TimerHandle m_hold;
    bool m_pressed = false;
    bool m_held = false;
};

} // namespace vellora
