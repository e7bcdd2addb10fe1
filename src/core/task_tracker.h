#pragma once

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace vellora {

// The work an owner starts and must not outlive. Each piece runs detached (a failure is logged
// with its name, as startDetached does) and is counted until it ends. Closing refuses work that
// has not started yet; the owner's shutdown closes, then awaits whenIdle(). UI thread only.
class TaskTracker
{
    struct State;

public:
    TaskTracker();
    ~TaskTracker();
    TaskTracker(const TaskTracker &) = delete;
    TaskTracker &operator=(const TaskTracker &) = delete;

    // Counts the span of a coroutine that others await (from construction to destruction).
    class Guard
    {
    public:
        explicit Guard(TaskTracker &tracker, QString what = {});
        ~Guard();
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        std::shared_ptr<State> m_state;
        quint64 m_id;
    };

    // Starts the work `make` returns, counted; nothing once closed (false then).
    template<typename Make>
    bool start(Make &&make, QString what)
    {
        if (m_closed)
            return false;
        track(std::forward<Make>(make)(), std::move(what));
        return true;
    }

    // Counts a task that already runs (a coroutine runs up to its first wait when called), even
    // once closed: work under way that hands on more is awaited too.
    void track(QCoro::Task<void> task, QString what);
    template<typename T>
    void track(QCoro::Task<T> task, QString what)
    {
        track([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)),
              std::move(what));
    }

    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }
    // Pieces of work under way.
    int running() const;
    // The names of the work under way, oldest first (unnamed guards left out).
    QStringList underWay() const;
    // Completes once nothing counted runs (at once when nothing does), also when work under way
    // started more before it ended.
    QCoro::Task<void> whenIdle();

private:
    std::shared_ptr<State> m_state;
    bool m_closed = false;
};

} // namespace vellora
