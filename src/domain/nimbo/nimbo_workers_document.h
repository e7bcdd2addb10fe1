#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_worker.h"

#include <QList>

#include <optional>

namespace vellora {

// The Worker list as one synced document (entity "nimbo_workers", record "default").
struct NimboWorkersDocument
{
    QList<NimboWorker> workers;
    std::optional<DateTime> updatedAt;

    // Lenient: "workers" counts only as an array (unreadable Workers are skipped and logged),
    // "updatedAt" only as parsable text. Throws FormatError only when `object` is not an object.
    static NimboWorkersDocument fromJson(const Json &object, const Clock &clock);
    // The sync form of each Worker, so no workspace path ever leaves this computer.
    Json toJson() const;

    // A pulled list applied over the local one: remote Workers in remote order, each keeping the
    // local workspace path of the same id, then the local Workers the remote list does not hold.
    static QList<NimboWorker> mergeRemotePreservingLocalPaths(const QList<NimboWorker> &local,
                                                              const QList<NimboWorker> &remote);
};

} // namespace vellora
