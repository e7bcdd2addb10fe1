/*
 * Turns save requests into store saves that run one after another. request() hands out the future
 * of m_next and starts run() when it is not running; run() moves m_next to m_current, saves, and
 * completes that promise with null or the failure. save() and commit() differ only in how they
 * report that result.
 */
#include "app/todo_save_queue.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/logging.h"
#include "data/local/todo_local_store.h"

#include <QCoroFuture>

#include <QPromise>

namespace vellora {

TodoSaveQueue::TodoSaveQueue(TodoLocalStore &store, std::function<TodoSnapshot()> source, TodoSaveCompanions companions)
    : m_store(store)
    , m_source(std::move(source))
    , m_companions(std::move(companions))
{}

TodoSaveQueue::~TodoSaveQueue()
{
    *m_alive = false;
    // Whoever still waits hears "not saved" instead of waiting for ever.
    for (const auto &promise : {m_current, m_next}) {
        // Skips a promise that run() has already answered, as m_current stays set until its loop
        // ends.
        if (promise && !promise->future().isFinished()) {
            promise->addResult(
                std::make_exception_ptr(StateError(QStringLiteral("The to-dos were not saved: closing"))));
            promise->finish();
        }
    }
}

QFuture<std::exception_ptr> TodoSaveQueue::request()
{
    // A request never joins m_current, whose snapshot may predate the caller's change. If B and C
    // arrive while A is saving, both share one m_next.
    if (!m_next) {
        m_next = std::make_shared<QPromise<std::exception_ptr>>();
        m_next->start();
    }
    QFuture<std::exception_ptr> done = m_next->future();
    if (!m_running)
        startDetached(run(), QStringLiteral("Saving the to-dos"));
    return done;
}

QCoro::Task<bool> TodoSaveQueue::save()
{
    QFuture<std::exception_ptr> done = request();
    const std::exception_ptr failure = co_await done;
    co_return !failure;
}

QCoro::Task<void> TodoSaveQueue::commit()
{
    QFuture<std::exception_ptr> done = request();
    const std::exception_ptr failure = co_await done;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> TodoSaveQueue::flush()
{
    // This copy outlives the queue, so the loop can test it after a wait without reading a
    // destroyed member.
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !isIdle()) {
        QFuture<std::exception_ptr> done = (m_next ? m_next : m_current)->future();
        co_await done;
    }
}

QCoro::Task<void> TodoSaveQueue::run()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    while (m_next) {
        m_current = std::exchange(m_next, nullptr);
        const std::shared_ptr<QPromise<std::exception_ptr>> promise = m_current;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> saving = m_store.save(m_source(), m_companions);
            co_await std::move(saving);
        } catch (const std::exception &error) {
            qCWarning(lcData).noquote() << "The to-dos were not saved:" << exceptionText(error);
            failure = std::current_exception();
        }
        // The destructor has already answered the promise, so nothing of the queue may be touched
        // from here on.
        if (!*alive)
            co_return;
        if (!failure)
            ++m_committed;
        promise->addResult(failure);
        promise->finish();
    }
    m_current.reset();
    m_running = false;
}

} // namespace vellora
