#pragma once

#include "domain/todo/todo.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vellora::NimboRunningRecovery {

// What one pass over a Worker's mailboxes found.
struct MailboxFindings
{
    // The Worker whose mailboxes were read.
    QString workerId{};
    // The Worker has no heartbeat, or one older than 300 seconds.
    bool heartbeatStale = false;
    // Task ids waiting in the workspace's inboxes.
    QSet<QString> inboxTaskIds{};
    // Task ids in running folders whose task file a live worker holds.
    QSet<QString> liveHeldTaskIds{};
    // Task ids in running folders that no live worker holds.
    QSet<QString> orphanedRunningTaskIds{};
    // Every task id in the running folders.
    QSet<QString> runningTaskIds{};
};

// The running Nimbo to-dos of this Worker (or aimed at nobody) that lost their execution: not held
// by a live worker, and orphaned, or with a stale heartbeat, or found in no mailbox at all.
// In the given order.
QList<Todo> staleRunningTodos(const QList<Todo> &todos, const MailboxFindings &findings);

} // namespace vellora::NimboRunningRecovery
