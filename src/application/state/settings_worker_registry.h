#pragma once

#include "core/date_time.h"
#include "core/method_channel.h"
#include "domain/nimbo/nimbo_mailbox_snapshot.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_presence_record.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vellora {

// What the Worker registry works through; the root hands them in before the settings load runs.
struct NimboWorkerRegistryServices
{
    // The host's workspace channel: the stored folder of each Worker at load, forgetting a deleted
    // Worker's folder, and the access around every mailbox read. None: no host (no path refresh;
    // a status read marks the Worker unavailable).
    MethodChannelRegistry *channels = nullptr;
    // Reads a Worker's mailbox in its granted folder (the path, the Worker id).
    std::function<QCoro::Task<NimboMailboxSnapshot>(QString workspacePath, QString workerId)> readMailboxSnapshot{};
    // This device's id, given to a Worker first saved here as its home device.
    std::function<QCoro::Task<QString>()> currentDeviceId{};
    // How long refreshLocalWorkerStatuses waits for one Worker's mailbox before going on.
    std::chrono::milliseconds statusReadTimeout{2000};
};

// The arguments of SettingsController::upsertNimboWorker, by name.
struct NimboWorkerEdit
{
    // The Worker to edit; none or blank adds a new one.
    std::optional<QString> id{};
    QString name{};
    QString systemPrompt{};
    NimboAgentProvider agentProvider = NimboAgentProvider::cursorAgent;
    // None or blank keeps the Worker's folder (unless clearWorkspace).
    std::optional<QString> workspacePath{};
    bool clearWorkspace = false;
    bool enabled = true;
};

// The Worker registry members SettingsController carries: the configured Workers and what is
// known of their liveness.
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
    NimboWorkerRegistryServices services{};
    // Called when a change made here should reach the other devices (the root queues the list).
    std::function<void()> onNimboWorkersChanged{};
};

} // namespace vellora
