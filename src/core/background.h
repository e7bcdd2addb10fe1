#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace vellora {

// Runs `work` on the global thread pool; its result or exception arrives through the future,
// which a coroutine on the UI thread can co_await. `work` must only touch what it owns or what
// no other thread changes meanwhile (immutable snapshots, copies).
template<typename Work>
QFuture<std::invoke_result_t<Work>> inBackground(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Lets go of `value` on the global thread pool: freeing thousands of parsed records costs as much
// as copying them, and the UI thread need not wait for it. Nothing else may still use what
// `value` shares (an implicitly shared list must hold the last reference, or a copy no thread
// changes).
template<typename T>
void releaseInBackground(T value)
{
    QThreadPool::globalInstance()->start([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

} // namespace vellora
