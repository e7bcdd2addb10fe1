/*
 * Picks the to-dos a Worker may claim and puts them in order. Entries are filtered into two lists,
 * which are sorted apart by the same position comparison and then joined, so being aimed at the
 * Worker outranks any queue order.
 */
#include "domain/nimbo/nimbo_claim_order.h"

#include "core/text.h"

#include <algorithm>

namespace vellora::NimboClaimOrder {

QStringList claimableTodoIds(const QList<NimboQueueEntry> &entries, const QString &workerId)
{
    const QString worker = trimText(workerId);
    // Pointers into `entries`: sorting them moves no texts around.
    QList<const NimboQueueEntry *> targeted;
    QList<const NimboQueueEntry *> untargeted;
    for (const NimboQueueEntry &entry : entries) {
        if (entry.status != NimboExecutionStatus::queued || entry.paused || entry.interruptRequested)
            continue;
        // A missing target and a blank one both mean nobody. With a blank `workerId` only such
        // entries come back.
        const QString target = trimText(entry.targetWorkerId.value_or(QString()));
        if (target.isEmpty())
            untargeted.append(&entry);
        else if (!worker.isEmpty() && target == worker)
            targeted.append(&entry);
    }
    const auto before = [](const NimboQueueEntry *a, const NimboQueueEntry *b) {
        return compareQueuePosition(*a, *b) < 0;
    };
    std::stable_sort(targeted.begin(), targeted.end(), before);
    std::stable_sort(untargeted.begin(), untargeted.end(), before);

    QStringList ids;
    ids.reserve(targeted.size() + untargeted.size());
    for (const NimboQueueEntry *entry : targeted)
        ids.append(entry->todoId);
    for (const NimboQueueEntry *entry : untargeted)
        ids.append(entry->todoId);
    return ids;
}

int compareQueuePosition(const NimboQueueEntry &a, const NimboQueueEntry &b)
{
    const bool aOrdered = a.queueOrder > 0;
    const bool bOrdered = b.queueOrder > 0;
    // Orders 2 and 5 give -1; 0 and 5 give 1 at the next test, since zero or less counts as no
    // order. Equal orders, or none on both sides, leave the choice to the time.
    if (aOrdered && bOrdered && a.queueOrder != b.queueOrder)
        return a.queueOrder < b.queueOrder ? -1 : 1;
    if (aOrdered != bOrdered)
        return aOrdered ? -1 : 1;
    if (a.queuedAt && b.queuedAt && *a.queuedAt != *b.queuedAt)
        return a.queuedAt->isBefore(*b.queuedAt) ? -1 : 1;
    if (a.queuedAt.has_value() != b.queuedAt.has_value())
        return a.queuedAt ? -1 : 1;
    const int byId = QString::compare(a.todoId, b.todoId, Qt::CaseSensitive);
    return byId < 0 ? -1 : (byId > 0 ? 1 : 0);
}

} // namespace vellora::NimboClaimOrder
