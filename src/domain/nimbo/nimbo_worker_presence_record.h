#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// The liveness of one Worker on one device, as that device publishes it through sync
// (entity "nimbo_worker", record id device id + "__" + Worker id).
struct NimboWorkerPresenceRecord
{
    QString deviceId;
    QString deviceName = QStringLiteral("桌面执行端");
    QString platform = QStringLiteral("unknown");
    DateTime heartbeatAt;
    NimboWorkerPresence presence = NimboWorkerPresence::offline;
    // As the publisher wrote it; not read as a provider.
    std::optional<QString> agentProvider;
    int runningTaskCount = 0;
    int inboxTaskCount = 0;
    std::optional<QString> workerId;
    std::optional<QString> workerName;

    // Throws FormatError without "deviceId" or a parsable "heartbeatAt", or for a value of the
    // wrong kind.
    static NimboWorkerPresenceRecord fromJson(const Json &object);
    // The readable ones of many payloads; a record that cannot be read is skipped and logged, so
    // one bad device never hides the others.
    static QList<NimboWorkerPresenceRecord> readAll(const QList<Json> &payloads);
    Json toJson() const;

    // A record's status measured against `referenceTime`, or `now` when there is none.
    static NimboWorkerStatusDescription describeRecord(const NimboWorkerPresenceRecord &record,
                                                       const std::optional<DateTime> &referenceTime,
                                                       const DateTime &now);

    struct WorkerQuery
    {
        QString workerId{};
        // Records that name no Worker describe this one (the registry sets it when exactly one
        // Worker is configured).
        bool admitRecordsWithoutWorkerId = false;
        // When the records were fetched; they age by this time, not by the clock.
        std::optional<DateTime> referenceTime{};
        DateTime now{};
    };
    // The newest matching record described, or the no-heartbeat description.
    static NimboWorkerStatusDescription describeForWorker(const QList<NimboWorkerPresenceRecord> &records,
                                                          const WorkerQuery &query);

    friend bool operator==(const NimboWorkerPresenceRecord &, const NimboWorkerPresenceRecord &) = default;
};

} // namespace vellora
