#include "core/task_tracker.h"

#include "core/async.h"

#include <QCoroFuture>

#include <QFuture>
#include <QPromise>

#include <map>

namespace vellora {

// Shared with the guards, so that a piece of work ending after its tracker has gone is harmless.
struct TaskTracker::State
{
    int running = 0;
    // Finished whenever `running` drops to 0; a new one starts when it rises again.
    std::unique_ptr<QPromise<void>> idle;
    // The names of the work under way, by the order it came in.
    std::map<quint64, QString> names;
    quint64 entered = 0;

    quint64 enter(QString what)
    {
        if (running++ == 0) {
            idle = std::make_unique<QPromise<void>>();
            idle->start();
        }
        const quint64 id = ++entered;
        if (!what.isEmpty())
            names.emplace(id, std::move(what));
        return id;
    }
    void leave(quint64 id)
    {
        names.erase(id);
        if (--running == 0)
            idle->finish();
    }
};

TaskTracker::Guard::Guard(TaskTracker &tracker, QString what)
    : m_state(tracker.m_state)
    , m_id(m_state->enter(std::move(what)))
{}

TaskTracker::Guard::~Guard()
{
    m_state->leave(m_id);
}

TaskTracker::TaskTracker()
    : m_state(std::make_shared<State>())
{}

TaskTracker::~TaskTracker() = default;

void TaskTracker::track(QCoro::Task<void> task, QString what)
{
    auto counted = [](std::shared_ptr<State> state, QCoro::Task<void> inner, QString name) -> QCoro::Task<void> {
        struct Leave
        {
            State &state;
            quint64 id;
            ~Leave() { state.leave(id); }
        } leave{*state, state->enter(std::move(name))};
        co_await std::move(inner);
    };
    QString name = what;
    startDetached(counted(m_state, std::move(task), std::move(name)), std::move(what));
}

int TaskTracker::running() const
{
    return m_state->running;
}

QStringList TaskTracker::underWay() const
{
    QStringList names;
    for (const auto &[id, name] : m_state->names)
        names.append(name);
    return names;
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
