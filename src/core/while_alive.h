#pragma once

#include <QCoroFuture>
#include <QCoroTask>

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vellora {

// What a coroutine gets from whileAlive once its owner is gone: it unwinds the coroutine, running
// the destructors of its locals and no statement after the wait. Deliberately no std::exception,
// so that the handlers of failures (catch (const std::exception &)) let it through; a catch (...)
// around the wait would stop it, so keep the wait outside one (outcomeOf below gives a failure as a
// value instead). startDetached takes it as no failure and logs nothing.
struct OwnerGone
{};

namespace detail {

template<typename T>
QCoro::Task<T> awaitWhileAlive(QPointer<const QObject> owner, QCoro::Task<T> task)
{
    std::optional<T> value;
    try {
        T result = co_await std::move(task);
        value.emplace(std::move(result));
    } catch (...) {
        if (!owner)
            throw OwnerGone();
        throw;
    }
    if (!owner)
        throw OwnerGone();
    co_return std::move(*value);
}

QCoro::Task<void> awaitWhileAlive(QPointer<const QObject> owner, QCoro::Task<void> task);

template<typename T>
QCoro::Task<T> taskOf(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>)
        co_await future;
    else
        co_return co_await future;
}

} // namespace detail

// Waits for `task` on behalf of `owner`, the widget whose coroutine this is: its value when the
// owner still exists afterwards; otherwise OwnerGone, also in place of the task's own failure. A
// widget's coroutine waits through it wherever it goes on touching the widget, and needs no check
// of its own after the wait:
//
//     auto picking = whileAlive(this, chooseFolder());
//     const QString folder = co_await std::move(picking);   // `this` is still here
//     m_path->setText(folder);
//
// What must happen even when the widget is gone (forgetting a grant, ending an access) belongs in
// a coroutine of its own that takes what it needs as arguments, awaited through whileAlive.
template<typename T>
QCoro::Task<T> whileAlive(const QObject *owner, QCoro::Task<T> task)
{
    return detail::awaitWhileAlive(QPointer<const QObject>(owner), std::move(task));
}

// The same for a future (a load on the thread pool, a controller's "loaded").
template<typename T>
QCoro::Task<T> whileAlive(const QObject *owner, QFuture<T> future)
{
    return whileAlive(owner, detail::taskOf(std::move(future)));
}

// How a task ended, as a value: what it gave, or what it threw. For a coroutine that reports a
// failure after the wait, in place of a catch (...) around it (which would stop OwnerGone):
//
//     auto checking = whileAlive(this, outcomeOf(check()));
//     const TaskOutcome<bool> checked = co_await std::move(checking);
//     if (checked.failed()) showFailure(checked.error);
template<typename T = void>
struct TaskOutcome
{
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return static_cast<bool>(error); }
};

template<>
struct TaskOutcome<void>
{
    std::exception_ptr error;

    bool failed() const { return static_cast<bool>(error); }
};

template<typename T>
QCoro::Task<TaskOutcome<T>> outcomeOf(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        T result = co_await std::move(task);
        outcome.value.emplace(std::move(result));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

QCoro::Task<TaskOutcome<void>> outcomeOf(QCoro::Task<void> task);

} // namespace vellora
