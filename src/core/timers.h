#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace vellora {

// A pending one-shot call. Destroying it cancels the call (also from inside the call itself).
class TimerCall
{
public:
    virtual ~TimerCall() = default;
};

using TimerHandle = std::unique_ptr<TimerCall>;

// Where one-shot timers come from. Code whose timing matters to the user (a badge that expires,
// a fallback that releases a wait) takes one handed in, so tests can run it on a fake clock
// instead of waiting; the application hands in system().
class Timers
{
public:
    virtual ~Timers() = default;

    // Calls `callback` once, `delay` from now, on the calling thread's event loop, unless the
    // handle is destroyed first.
    [[nodiscard]] virtual TimerHandle callAfter(std::chrono::milliseconds delay, std::function<void()> callback) = 0;

    // Real timers on the event loop.
    static Timers &system();
};

// A coroutine's pause of `delay` on `timers`, so tests move through it on their fake clock.
QCoro::Task<void> waitOn(Timers &timers, std::chrono::milliseconds delay);

} // namespace vellora
