#pragma once

#include "data/local/async_gate.h"
#include "domain/todo/todo.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vellora {

class ColdArchivedTodoStore;

// The current owner's cold archive in memory, newest first (by archive time, else update time),
// written through the archive file store after every change. Memory changes first and changed()
// is emitted at once; the file follows.
//
// Operations run one after another in the order they were called, so overlapping owner switches
// end with the archive of the last one requested, and a change never lands in the file of an
// owner whose archive is still loading.
class ColdArchiveController : public QObject
{
    Q_OBJECT

public:
    explicit ColdArchiveController(ColdArchivedTodoStore &store, QObject *parent = nullptr);

    // Makes the trimmed id ("guest" when blank) the current owner and loads its archive; nothing
    // when it is the owner already. A failed load leaves the owner set with an empty list (never
    // the previous owner's to-dos), the error reaches the caller, and the next switch to the same
    // owner loads again.
    QCoro::Task<void> switchOwner(QString ownerId);

    const std::optional<QString> &ownerId() const { return m_ownerId; }
    bool isLoading() const { return m_loading; }
    // The owner's archive file could not be read: the list shows only what was added since.
    bool loadFailed() const { return m_loadFailed; }

    QSet<QString> archivedIds() const;
    QList<Todo> archivedTodos() const { return m_todos; }

    // Adds the to-dos, replacing archived ones with the same id, and saves the owner's file.
    // Nothing before the first switch or for an empty list. A failed save reaches the caller; the
    // to-dos stay in memory.
    QCoro::Task<void> upsertAll(QList<Todo> todos);
    // Removes the to-do and returns it; none when it is not archived. When the file cannot be
    // rewritten the to-do stays archived and the error reaches the caller.
    QCoro::Task<std::optional<Todo>> takeForRestore(QString id);
    // Removes the to-do; nothing when it is not archived. Undone like takeForRestore on failure.
    QCoro::Task<void> deleteLocal(QString id);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<Todo>> removeOne(QString id);
    static void sortNewestFirst(QList<Todo> &todos);
    // Replaces the to-dos with the same id in place, appends the others.
    static void upsertInto(QList<Todo> &target, const QList<Todo> &incoming);

    ColdArchivedTodoStore &m_store;
    QList<Todo> m_todos;
    std::optional<QString> m_ownerId;
    bool m_loading = false;
    bool m_loadFailed = false;
    AsyncGate m_gate;
};

} // namespace vellora
