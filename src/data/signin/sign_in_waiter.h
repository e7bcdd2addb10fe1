#pragma once

#include <QCoroTask>

#include <QObject>

#include <any>
#include <chrono>
#include <exception>
#include <memory>

namespace vellora {

// The one-shot completion a provider sign-in waits on: finished once, with a value or a failure;
// later completions are ignored. `finished` is emitted on the next turn of the event loop, so
// whoever completes it never runs the waiting coroutine inside its own call.
class SignInWaiter final : public QObject
{
    Q_OBJECT

public:
    // Deleted with deleteLater: a waiter may be dropped by the coroutine its signal resumes.
    static std::shared_ptr<SignInWaiter> create();

    bool isFinished() const { return m_finished; }
    const std::any &value() const { return m_value; }
    const std::exception_ptr &error() const { return m_error; }

    void complete(std::any value);
    void fail(std::exception_ptr error);

    // True once finished (at once when it already is), false when `timeout` passed first.
    static QCoro::Task<bool> wait(std::shared_ptr<SignInWaiter> waiter, std::chrono::milliseconds timeout);

Q_SIGNALS:
    void finished();

private:
    SignInWaiter() = default;
    void finish();

    bool m_finished = false;
    std::any m_value;
    std::exception_ptr m_error;
};

} // namespace vellora
