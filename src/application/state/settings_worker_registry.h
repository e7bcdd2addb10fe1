#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_presence_record.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// The Worker registry members SettingsController carries: the configured Workers and what is
// known of their liveness. The registry code adds its members here.
struct SettingsWorkerRegistry
{
    // In display order.
    QList<NimboWorker> nimboWorkers{};
    // The presence records of the last sync pull, from all devices.
    QList<NimboWorkerPresenceRecord> presenceRecords{};
    // Local time the records were stored.
    std::optional<DateTime> presenceFetchedAt{};
    // Statuses read from a Worker's own mailbox on this computer, by Worker id.
    QHash<QString, NimboWorkerStatusDescription> localWorkerStatuses{};
    // A status check started by the user is running, about one Worker or (none) all of them.
    bool checkingNimboStatus = false;
    std::optional<QString> checkingNimboWorkerId{};
};

} // namespace vellora
