#include "core/timers.h"

#include <QCoroFuture>

#include <QPromise>
#include <QTimer>

namespace vellora {

namespace {

class QtTimerCall final : public TimerCall
{
public:
    QtTimerCall(std::chrono::milliseconds delay, std::function<void()> callback)
        : m_timer(new QTimer)
        , m_callback(std::make_shared<std::function<void()>>(std::move(callback)))
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        // The call may destroy this handle: the callback is kept alive by its own copy of the
        // pointer, and the timer goes later, never in the middle of its own signal.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [callback = m_callback] {
            const std::shared_ptr<std::function<void()>> keep = callback;
            (*keep)();
        });
        m_timer->start(delay);
    }

    ~QtTimerCall() override
    {
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
    std::shared_ptr<std::function<void()>> m_callback;
};

class SystemTimers final : public Timers
{
public:
    TimerHandle callAfter(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        return std::make_unique<QtTimerCall>(delay, std::move(callback));
    }
};

} // namespace

Timers &Timers::system()
{
    static SystemTimers timers;
    return timers;
}

QCoro::Task<void> waitOn(Timers &timers, std::chrono::milliseconds delay)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const TimerHandle call = timers.callAfter(delay, [promise] { promise->finish(); });
    QFuture<void> elapsed = promise->future();
    co_await elapsed;
}

} // namespace vellora
