/*
 * Lets one party suspend until another reports a value or an error, with the outcome stored before
 * the signal that announces it is queued.
 */
#include "data/signin/sign_in_waiter.h"

#include <QCoroSignal>

namespace vellora {

std::shared_ptr<SignInWaiter> SignInWaiter::create()
{
    return std::shared_ptr<SignInWaiter>(new SignInWaiter(), [](SignInWaiter *waiter) { waiter->deleteLater(); });
}

void SignInWaiter::complete(std::any value)
{
    if (m_finished)
        return;
    m_value = std::move(value);
    finish();
}

void SignInWaiter::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    finish();
}

void SignInWaiter::finish()
{
    m_finished = true;
    QMetaObject::invokeMethod(this, &SignInWaiter::finished, Qt::QueuedConnection);
}

QCoro::Task<bool> SignInWaiter::wait(std::shared_ptr<SignInWaiter> waiter, std::chrono::milliseconds timeout)
{
    // The signal may already have been emitted, and waiting for it again would last the whole
    // timeout. The waiter is taken by value so that the suspended coroutine keeps it alive.
    if (waiter->isFinished())
        co_return true;
    QCoro::Task<std::optional<std::tuple<>>> waiting = qCoro(waiter.get(), &SignInWaiter::finished, timeout);
    co_await std::move(waiting);
    // A completion whose signal is still queued when the time runs out counts as in time.
    co_return waiter->isFinished();
}

} // namespace vellora
