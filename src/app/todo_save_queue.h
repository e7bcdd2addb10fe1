#pragma once

#include "data/local/todo_local_store.h"
#include "domain/todo/todo_snapshot.h"

#include <QCoroTask>

#include <QFuture>

#include <exception>
#include <functional>
#include <memory>

template<typename T>
class QPromise;

namespace vellora {

// Keeps "todos.v1" in step with the to-dos without holding up the UI thread. One save runs at a
// time; its JSON text is written on the thread pool from an immutable snapshot taken when the save
// starts. Requests that arrive while a save runs are served together by one more save, of the state
// at its start: the last state always wins and a burst of edits costs two saves, not one per edit.
class TodoSaveQueue
{
public:
    // `source` gives the to-dos to save; it is called on the UI thread when a save starts.
    // `companions` gives what is committed together with each save (see TodoLocalStore::save).
    TodoSaveQueue(TodoLocalStore &store, std::function<TodoSnapshot()> source, TodoSaveCompanions companions = {});
    ~TodoSaveQueue();
    TodoSaveQueue(const TodoSaveQueue &) = delete;
    TodoSaveQueue &operator=(const TodoSaveQueue &) = delete;

    // Completes when a save that started after this call is over: true once it is committed,
    // false when the store refused it or it failed (logged).
    QCoro::Task<bool> save();
    // As save(), passing the failure of the save on (the store's refusal or error).
    QCoro::Task<void> commit();
    // Completes when no save is requested or running.
    QCoro::Task<void> flush();

    bool isIdle() const { return !m_running && !m_next; }
    // Saves committed so far.
    int committedCount() const { return m_committed; }

private:
    // The save a request joins: none once committed, else its failure.
    QFuture<std::exception_ptr> request();
    QCoro::Task<void> run();

    TodoLocalStore &m_store;
    std::function<TodoSnapshot()> m_source;
    TodoSaveCompanions m_companions;
    // The save the next request joins, and the one running.
    std::shared_ptr<QPromise<std::exception_ptr>> m_next;
    std::shared_ptr<QPromise<std::exception_ptr>> m_current;
    bool m_running = false;
    int m_committed = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vellora
