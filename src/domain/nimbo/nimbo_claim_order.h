#pragma once

#include "domain/nimbo/nimbo_queue_entry.h"

#include <QList>
#include <QStringList>

namespace vellora::NimboClaimOrder {

// The queued, unpaused, uninterrupted to-dos a Worker may claim: those aimed at it first, then
// those aimed at nobody, each part in queue position. To-dos aimed at another Worker never appear.
QStringList claimableTodoIds(const QList<NimboQueueEntry> &entries, const QString &workerId);

// Negative when `a` comes first: an explicit queue order (smaller first) before none, then the
// earlier queue time before a later or missing one, then the to-do id in code-unit order.
int compareQueuePosition(const NimboQueueEntry &a, const NimboQueueEntry &b);

} // namespace vellora::NimboClaimOrder
