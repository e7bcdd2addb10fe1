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
        if (promise && !promise->future().isFinished()) {
            promise->addResult(false);
            promise->finish();
        }
    }
}

QCoro::Task<bool> TodoSaveQueue::save()
{
    if (!m_next) {
        m_next = std::make_shared<QPromise<bool>>();
        m_next->start();
    }
    QFuture<bool> done = m_next->future();
    if (!m_running)
        startDetached(run(), QStringLiteral("Saving the to-dos"));
    const bool saved = co_await done;
    co_return saved;
}

QCoro::Task<void> TodoSaveQueue::flush()
{
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !isIdle()) {
        QFuture<bool> done = (m_next ? m_next : m_current)->future();
        co_await done;
    }
}

QCoro::Task<void> TodoSaveQueue::run()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    while (m_next) {
        m_current = std::exchange(m_next, nullptr);
        const std::shared_ptr<QPromise<bool>> promise = m_current;
        bool saved = false;
        try {
            QCoro::Task<void> saving = m_store.save(m_source(), m_companions);
            co_await std::move(saving);
            saved = true;
        } catch (const StateError &error) {
            qCWarning(lcData).noquote() << "The to-dos were not saved:" << error.text();
        } catch (const std::exception &error) {
            qCWarning(lcData).noquote() << "The to-dos were not saved:" << QString::fromUtf8(error.what());
        }
        if (!*alive)
            co_return;
        if (saved)
            ++m_committed;
        promise->addResult(saved);
        promise->finish();
    }
    m_current.reset();
    m_running = false;
}

} // namespace vellora
