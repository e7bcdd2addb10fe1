#pragma once

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// QtTest macros cannot run inside a coroutine: run the task to its end on a nested event loop and
// assert on its result outside. Exceptions thrown by the task are rethrown here (QCoro::waitFor
// alone never returns when the awaited task throws).
namespace vellora::test {

template<typename T>
T await(QCoro::Task<T> task)
{
    struct Outcome
    {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                outcome.value = true;
            } else {
                outcome.value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    }(std::move(task));
    Outcome outcome = QCoro::waitFor(std::move(wrapped));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// A task left running while the test drives the widgets it waits on (a pushed page, an open
// dialog): check done() with QTRY_VERIFY, then read value() outside the coroutine.
template<typename T>
class Started
{
public:
    explicit Started(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        run(std::move(task), m_state);
    }

    bool done() const { return m_state->done; }
    const T &value() const { return *m_state->value; }

private:
    struct State
    {
        bool done = false;
        std::optional<T> value;
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        T value = co_await std::move(task);
        state->value.emplace(std::move(value));
        state->done = true;
    }

    std::shared_ptr<State> m_state;
};

template<typename T>
Started<T> start(QCoro::Task<T> task)
{
    return Started<T>(std::move(task));
}

} // namespace vellora::test
