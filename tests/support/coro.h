#pragma once

#include <QCoroTask>

#include <exception>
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

} // namespace vellora::test
