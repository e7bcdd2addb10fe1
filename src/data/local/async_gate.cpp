/*
 * Forms a queue from chained futures: a caller leaves its own future as the tail and awaits the
 * one it displaced.
 */
#include "data/local/async_gate.h"

#include <QCoroFuture>

#include <QPromise>

#include <utility>

namespace vellora {

AsyncGate::Pass::Pass(std::shared_ptr<QPromise<void>> done)
    : m_done(std::move(done))
{}

AsyncGate::Pass &AsyncGate::Pass::operator=(Pass &&other) noexcept
{
    if (this != &other) {
        release();
        m_done = std::move(other.m_done);
    }
    return *this;
}

AsyncGate::Pass::~Pass()
{
    release();
}

void AsyncGate::Pass::release()
{
    if (m_done) {
        m_done->finish();
        m_done.reset();
    }
}

QCoro::Task<AsyncGate::Pass> AsyncGate::enter()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The swap comes before the suspension, so callers arriving during the wait line up behind
    // this one.
    QFuture<void> previous = std::exchange(m_tail, done->future());
    if (!previous.isFinished())
        co_await previous;
    co_return Pass(std::move(done));
}

} // namespace vellora
