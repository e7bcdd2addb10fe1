#pragma once

#include "domain/nimbo/nimbo_outstanding_execution.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vellora {

enum class NimboClaimArbitration {
    claim,     // no copy of the task waits in the workspace: claim it
    skip,      // leave the task alone
    supersede, // every copy belongs to a known Worker not running here: delete them and claim
};

namespace NimboClaimPolicy {

struct Arbitration
{
    // The local Worker that would claim.
    QString workerId{};
    // Every Worker of the registry, on whatever device.
    QSet<QString> configuredWorkerIds{};
    // The Workers online on this computer.
    QSet<QString> onlineLocalWorkerIds{};
    // The task files of this task already in the workspace.
    QList<NimboOutstandingExecution> copies{};
};

// What to do with a queued task that one of its copies may already be waiting or running for.
NimboClaimArbitration arbitrate(const Arbitration &input);

} // namespace NimboClaimPolicy
} // namespace vellora
