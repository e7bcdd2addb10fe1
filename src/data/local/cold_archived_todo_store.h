#pragma once

#include "core/date_time.h"
#include "data/local/async_gate.h"
#include "domain/todo/todo.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vellora {

// The cold archive on disk: one file per data owner, "cold_archive/v1/<owner>.json" in the data
// folder, a JSON object {"version": 1, "ownerId", "updatedAt" (UTC), "todos"} indented by two
// blanks. File work runs on a background thread, one operation after another.
//
// The file is the only copy of the archived to-dos, so:
// - it is replaced atomically; a leftover temporary file is moved into place when the file itself
//   is missing (an interrupted first save);
// - a to-do that cannot be read is skipped and logged after the file was copied beside it
//   ("<owner>.json.unreadable.<time>"), so the next save loses nothing;
// - a file that cannot be read at all, or cannot be read from disk, fails the load, stays as it
//   is, and saves for that owner are refused until a later load succeeds.
class ColdArchivedTodoStore
{
public:
    // `rootFolder` empty: the data folder.
    ColdArchivedTodoStore(QString rootFolder, const Clock &clock);
    ColdArchivedTodoStore(const ColdArchivedTodoStore &) = delete;
    ColdArchivedTodoStore &operator=(const ColdArchivedTodoStore &) = delete;

    // The file name of an owner: trimmed; "guest" when blank; every character other than an ASCII
    // letter, digit, ".", "_" or "-" becomes "_".
    static QString sanitizeOwnerId(const QString &ownerId);
    // The owner's file; creates the folders. Throws StateError when they cannot be created.
    QString fileFor(const QString &ownerId) const;

    // The archived to-dos in file order; none without a file. Throws FormatError or StateError
    // (see above).
    QCoro::Task<QList<Todo>> load(QString ownerId);
    // Replaces the owner's file with the list. Throws StateError, also when refused.
    QCoro::Task<void> save(QString ownerId, QList<Todo> todos);
    // Removes every archived to-do with the id; rewrites the file only when one was removed.
    QCoro::Task<void> remove(QString ownerId, QString todoId);

    // The last load of the owner failed: saves are refused.
    bool isRefused(const QString &ownerId) const;

private:
    QCoro::Task<QList<Todo>> loadNow(QString ownerId);
    QCoro::Task<void> saveNow(QString ownerId, QList<Todo> todos);
    // A time stamp for backup names, unique within the process.
    QString uniqueStamp() const;

    QString m_folder;
    const Clock &m_clock;
    AsyncGate m_gate;
    QSet<QString> m_refused;
};

} // namespace vellora
