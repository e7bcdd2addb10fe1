/*
 * Keeps one owner's archived to-dos in memory and mirrors each change to the store. An operation
 * first waits for its pass through the gate, then checks that the controller and an owner are
 * still there, changes the list, emits changed() and awaits the file. The pass is held until the
 * operation ends, so neither the owner nor the list can change under a pending write. Until
 * switchOwner() has set an owner, adding and removing do nothing.
 */
#include "application/state/cold_archive_controller.h"

#include "core/text.h"
#include "data/local/cold_archived_todo_store.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace vellora {

ColdArchiveController::ColdArchiveController(ColdArchivedTodoStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{}

QSet<QString> ColdArchiveController::archivedIds() const
{
    QSet<QString> ids;
    ids.reserve(m_todos.size());
    for (const Todo &todo : m_todos)
        ids.insert(todo.id);
    return ids;
}

void ColdArchiveController::sortNewestFirst(QList<Todo> &todos)
{
    // A to-do without an archive time is placed by its update time. The sort is stable, so to-dos
    // with equal times keep their order.
    const auto archiveTime = [](const Todo &todo) { return todo.archivedAt.value_or(todo.updatedAt); };
    std::stable_sort(todos.begin(), todos.end(),
                     [&archiveTime](const Todo &a, const Todo &b) { return archiveTime(a) > archiveTime(b); });
}

void ColdArchiveController::upsertInto(QList<Todo> &target, const QList<Todo> &incoming)
{
    // Maps each id to its position, which spares a search of the whole list for every incoming
    // to-do.
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < target.size(); ++i)
        index.insert(target[i].id, i);
    for (const Todo &todo : incoming) {
        const auto found = index.constFind(todo.id);
        if (found != index.constEnd()) {
            target[*found] = todo;
        } else {
            // Keeps the map current, so an id that occurs twice in the incoming list ends up once,
            // with the later entry: A plus B1 and B2 of the same id gives A, B2.
            index.insert(todo.id, target.size());
            target.append(todo);
        }
    }
}

QCoro::Task<void> ColdArchiveController::switchOwner(QString ownerId)
{
    QString owner = trimText(ownerId);
    if (owner.isEmpty())
        owner = QStringLiteral("guest");
    QPointer<ColdArchiveController> self(this);
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    // Tested only after the gate, since a switch queued earlier may have changed the owner. The
    // same owner gets through only after a failed load.
    if (!self || (m_ownerId == owner && !m_loadFailed))
        co_return;

    // Again after a failed load: what was archived meanwhile is only in memory and joins the file.
    const bool retry = m_ownerId == owner;
    const QList<Todo> unsaved = retry ? m_todos : QList<Todo>();
    m_ownerId = owner;
    m_loading = true;
    // Cleared before the signal, so listeners do not see the previous owner's to-dos under the new
    // id. A retry keeps its list on screen.
    if (!retry)
        m_todos.clear();
    Q_EMIT changed();

    QList<Todo> loaded;
    try {
        QCoro::Task<QList<Todo>> loading = m_store.load(owner);
        loaded = co_await std::move(loading);
    } catch (...) {
        if (self) {
            m_loading = false;
            // Lets the next switch to this owner pass the early return and load again.
            m_loadFailed = true;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self)
        co_return;
    // Memory wins over the file: A and B from the file with a newer B and C from memory give A,
    // the newer B and C, which are then sorted.
    upsertInto(loaded, unsaved);
    sortNewestFirst(loaded);
    m_todos = std::move(loaded);
    m_loading = false;
    m_loadFailed = false;
    Q_EMIT changed();
    // An ordinary load has nothing to write back; only a retry that carried to-dos over does.
    if (!unsaved.isEmpty()) {
        QCoro::Task<void> saving = m_store.save(owner, m_todos);
        co_await std::move(saving);
    }
}

QCoro::Task<void> ColdArchiveController::upsertAll(QList<Todo> todos)
{
    if (todos.isEmpty())
        co_return;
    QPointer<ColdArchiveController> self(this);
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    // Checked after the gate, so a call made while a first switch is loading waits for it and then
    // finds the owner set.
    if (!self || !m_ownerId)
        co_return;
    upsertInto(m_todos, todos);
    sortNewestFirst(m_todos);
    Q_EMIT changed();
    QCoro::Task<void> saving = m_store.save(*m_ownerId, m_todos);
    co_await std::move(saving);
}

QCoro::Task<std::optional<Todo>> ColdArchiveController::takeForRestore(QString id)
{
    return removeOne(std::move(id));
}

QCoro::Task<void> ColdArchiveController::deleteLocal(QString id)
{
    QCoro::Task<std::optional<Todo>> removing = removeOne(std::move(id));
    // Only the returned to-do is dropped; a failure still reaches the caller.
    co_await std::move(removing);
}

QCoro::Task<std::optional<Todo>> ColdArchiveController::removeOne(QString id)
{
    QPointer<ColdArchiveController> self(this);
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    if (!self || !m_ownerId)
        co_return std::nullopt;
    const auto it = std::find_if(m_todos.cbegin(), m_todos.cend(), [&id](const Todo &todo) { return todo.id == id; });
    if (it == m_todos.cend())
        co_return std::nullopt;
    // Taken before the removal, which invalidates the iterator, and kept for putting the to-do
    // back.
    const qsizetype position = it - m_todos.cbegin();
    Todo removed = m_todos.takeAt(position);
    Q_EMIT changed();
    try {
        QCoro::Task<void> removing = m_store.remove(*m_ownerId, id);
        co_await std::move(removing);
    } catch (...) {
        // The file still holds it: it stays archived rather than being handed out twice or lost.
        if (self) {
            // The position still fits, because other changes to the list wait at the gate while
            // this operation holds its pass.
            m_todos.insert(position, removed);
            Q_EMIT changed();
        }
        throw;
    }
    // Reached only after the store has removed it, so a restored to-do is handed out once.
    co_return removed;
}

} // namespace vellora
