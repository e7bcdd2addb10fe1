#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>

namespace vellora::detail {

// Something one coroutine waits for (a route closing, a menu choice): completed once, and the
// waiter resumed on the next turn of the event loop, so the code that completes it (a click
// handler deep in a widget that is about to go) finishes first. Copies share one state. Awaiting
// it is waiting on a signal, never a nested event loop; a completion that never comes leaves the
// waiter suspended, so owners complete with none when they go away.
template<typename T>
class Completion
{
    struct State
    {
        std::optional<T> value;
        bool done = false;
        std::coroutine_handle<> waiter;
    };

public:
    Completion()
        : m_state(std::make_shared<State>())
    {}

    bool isDone() const { return m_state->done; }

    // The first call wins; later ones are ignored.
    void complete(std::optional<T> value) const
    {
        if (m_state->done)
            return;
        m_state->done = true;
        m_state->value = std::move(value);
        if (std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {}))
            resumeLater(waiter);
    }

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {}
        bool await_ready() const noexcept { return m_state->done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
        std::optional<T> await_resume() { return std::move(m_state->value); }

    private:
        std::shared_ptr<State> m_state;
    };

    // Keep the awaiter in a named local (`auto wait = completion.awaiter(); co_await wait;`):
    // g++ 12 destroys temporaries of a co_await expression too early.
    Awaiter awaiter() const { return Awaiter(m_state); }

private:
    static void resumeLater(std::coroutine_handle<> waiter)
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

} // namespace vellora::detail
