#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_execution_run.h"

#include <QCoroTask>

#include <QList>
#include <QString>

namespace vellora {

// The finished runs of one task in a workspace: ".nimbo/conversations/<task id>.json", a JSON
// array of runs sorted by finish time. Only the application writes it.
//
// It is the workspace's only record of past agent sessions, so a run that cannot be read is
// skipped (and logged) rather than costing the others, and a file that cannot be read in full is
// copied beside it ("<task id>.json.unreadable.<time>") before a new run is written over it.
class NimboConversationIndex
{
public:
    // workspace + "/.nimbo/conversations".
    static QString directoryPath(const QString &workspacePath);
    static QString filePath(const QString &workspacePath, const QString &taskId);

    // The task's runs; none for a missing file, a task id that is not a plain file name, or a file
    // that cannot be read.
    static QCoro::Task<QList<NimboExecutionRun>> read(QString workspacePath, QString taskId);
    // The same read, done where it is called (off the UI thread for many indexes).
    static QList<NimboExecutionRun> readNow(const QString &workspacePath, const QString &taskId);
    // Adds the run (an identical run already there is not added twice) and replaces the file
    // through a temporary file. Does nothing for a task id that is not a plain file name. Throws
    // StateError when the file cannot be read or written, or its unreadable content cannot be kept.
    static QCoro::Task<void> append(QString workspacePath, QString taskId, NimboExecutionRun run, const Clock &clock);
};

} // namespace vellora
