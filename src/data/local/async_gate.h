#pragma once

#include <QCoroTask>

#include <QFuture>

#include <memory>

template<typename T>
class QPromise;

namespace vellora {

// Lets asynchronous operations on the UI thread run one at a time, in the order they asked:
// a read-modify-write that waits in the middle must not interleave with another one.
//
//     const AsyncGate::Pass pass = co_await m_gate.enter();
//     ... // the next caller waits until `pass` goes away, also when this throws
class AsyncGate
{
public:
    class Pass
    {
    public:
        Pass() = default;
        explicit Pass(std::shared_ptr<QPromise<void>> done);
        Pass(Pass &&other) noexcept = default;
        Pass &operator=(Pass &&other) noexcept;
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        ~Pass();

    private:
        void release();
        std::shared_ptr<QPromise<void>> m_done;
    };

    AsyncGate() = default;
    AsyncGate(const AsyncGate &) = delete;
    AsyncGate &operator=(const AsyncGate &) = delete;

    // Completes once every earlier pass has been released.
    QCoro::Task<Pass> enter();

private:
    QFuture<void> m_tail;
};

} // namespace vellora
