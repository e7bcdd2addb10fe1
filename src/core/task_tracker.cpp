#include "core/task_tracker.h"

#include "core/async.h"

#include <QCoroFuture>

#include <QFuture>
#include <QPromise>

namespace vellora {

// Shared with the guards, so that a piece of work ending after its tracker has gone is harmless.
struct TaskTracker::State
{
    int running = 0;
    // Finished whenever `running` drops to 0; a new one starts when it rises again.
    std::unique_ptr<QPromise<void>> idle;

    void enter()
    {
        if (running++ == 0) {
            idle = std::make_unique<QPromise<void>>();
            idle->start();
        }
    }
    void leave()
    {
        if (--running == 0)
            idle->finish();
    }
};

TaskTracker::Guard::Guard(TaskTracker &tracker)
    : m_state(tracker.m_state)
{
    m_state->enter();
}

TaskTracker::Guard::~Guard()
{
    m_state->leave();
}

TaskTracker::TaskTracker()
    : m_state(std::make_shared<State>())
{}

TaskTracker::~TaskTracker() = default;

void TaskTracker::track(QCoro::Task<void> task, QString what)
{
    auto counted = [](std::shared_ptr<State> state, QCoro::Task<void> inner) -> QCoro::Task<void> {
        state->enter();
        struct Leave
        {
            State &state;
            ~Leave() { state.leave(); }
        } leave{*state};
        co_await std::move(inner);
    };
    startDetached(counted(m_state, std::move(task)), std::move(what));
}

int TaskTracker::running() const
{
    return m_state->running;
}

QCoro::Task<void> TaskTracker::whenIdle()
{
    const std::shared_ptr<State> state = m_state;
    while (state->running > 0) {
        QFuture<void> idle = state->idle->future();
        co_await idle;
    }
}

} // namespace vellora
