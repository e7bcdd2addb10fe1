#pragma once

#include "application/state/settings_part.h"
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

// The arguments of NimboWorkerRegistry::upsertNimboWorker, by name.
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

// The configured Workers ("settings.nimboWorkers", with the one-folder mirrors of earlier
// versions) and what is known of their liveness: the synced presence records and the statuses
// read from their mailboxes on this computer. A part of SettingsController, which loads it.
//
// nimbo_worker_registry.cpp holds the queries, edits and status intake,
// nimbo_worker_registry_load.cpp the load and the migration of the one-folder settings.
class NimboWorkerRegistry : public SettingsPart
{
    Q_OBJECT

public:
    explicit NimboWorkerRegistry(SettingsCore &core, QObject *parent = nullptr);

    // Set by the root before the load runs (the load asks the host for each Worker's folder).
    void setNimboWorkerServices(NimboWorkerRegistryServices services) { m_services = std::move(services); }
    // The root queues the Worker list for upload when a change made here asks for it.
    void setOnNimboWorkersChanged(std::function<void()> callback) { m_onNimboWorkersChanged = std::move(callback); }

    // In display order.
    const QList<NimboWorker> &nimboWorkers() const { return m_nimboWorkers; }
    // The presence records of the last sync pull, from all devices, and when they were stored.
    const QList<NimboWorkerPresenceRecord> &nimboWorkerPresenceRecords() const { return m_presenceRecords; }
    const std::optional<DateTime> &nimboPresenceFetchedAt() const { return m_presenceFetchedAt; }
    // A status check started by the user is running, about one Worker or (none) all of them.
    bool checkingNimboStatus() const { return m_checkingNimboStatus; }
    const std::optional<QString> &checkingNimboWorkerId() const { return m_checkingNimboWorkerId; }
    // The local status when known, else the one derived from the synced presence records.
    NimboWorkerStatusDescription statusForWorker(const NimboWorker &worker) const;
    // Each in list order: the enabled Workers; those online; those with a folder on this
    // computer; those with a folder here that are online.
    QList<NimboWorker> enabledNimboWorkers() const;
    QList<NimboWorker> availableNimboWorkers() const;
    QList<NimboWorker> localRunnableNimboWorkers() const;
    QList<NimboWorker> onlineLocalNimboWorkers() const;
    bool hasConfiguredNimboWorker() const { return !m_nimboWorkers.isEmpty(); }
    // The first Worker with the trimmed id; none for a blank id.
    std::optional<NimboWorker> nimboWorkerById(const QString &id) const;
    // The one-folder settings of earlier versions, mirrored from the list: the folder of the first
    // enabled Worker that has one, and the provider of the first enabled Worker with a folder,
    // else of the first enabled Worker, else cursorAgent.
    std::optional<QString> nimboWorkspacePath() const;
    NimboAgentProvider nimboAgentProvider() const;

    // Adds a Worker or edits the one with the edit's id. False with "workerNameEmptyOrTooLong"
    // (name blank or over 40 UTF-16 units after trimming), "workerPromptTooLong" (over 4000) or
    // "workerNameDuplicate" (another Worker's name, ignoring letter case) in lastError, checked
    // in that order. A Worker first saved here gets this device as its home device right after.
    bool upsertNimboWorker(const NimboWorkerEdit &edit);
    // Removes the Worker and its local status and has the host forget its folder. False for a
    // blank or unknown id.
    bool deleteNimboWorker(const QString &id);
    // The list of a sync pull; a list that differs only in update stamps changes nothing.
    void replaceNimboWorkers(const QList<NimboWorker> &workers);
    // Another account's list: statuses and presence records are dropped in every case.
    void replaceNimboWorkersForAccountSwitch(const QList<NimboWorker> &workers);
    void updateNimboWorkerPresenceRecords(const QList<NimboWorkerPresenceRecord> &records, const DateTime &fetchedAt);
    // A look at the Worker's mailbox on this computer becomes its local status.
    void updateNimboWorkerSnapshot(const QString &workerId, const NimboMailboxSnapshot &snapshot);
    void updateNimboWorkerUnavailable(const QString &workerId);
    // Reads the mailbox of every Worker with a folder here, one after the other, inside its
    // workspace access. A read taking longer than the time-out leaves the status as it was (and
    // still lands when it completes); a failing one marks the Worker unavailable.
    QCoro::Task<void> refreshLocalWorkerStatuses();
    // The Worker id is kept only while checking; notifies only on a change.
    void setCheckingNimboStatus(bool checking, const std::optional<QString> &workerId = std::nullopt);

private:
    friend class SettingsController;

    // Load step: the stored list (an unreadable one kept aside, the one-folder settings migrated
    // when there is none), each folder as the host knows it now.
    QCoro::Task<void> load();
    QCoro::Task<QList<NimboWorker>> migrateLegacyNimboWorker(PreferencesStore *prefs, bool mayWrite);

    // The trimmed path and its label, or none of either.
    static void setWorkspace(NimboWorker &worker, const std::optional<QString> &path);
    void persistNimboWorkers(bool queueSync);
    static bool nimboWorkersEqual(const QList<NimboWorker> &a, const QList<NimboWorker> &b);
    QCoro::Task<void> ensureWorkerHomeDeviceId(QString workerId);
    qsizetype nimboWorkerIndex(const QString &id) const;

    QList<NimboWorker> m_nimboWorkers;
    QList<NimboWorkerPresenceRecord> m_presenceRecords;
    // Local time the records were stored.
    std::optional<DateTime> m_presenceFetchedAt;
    // Statuses read from a Worker's own mailbox on this computer, by Worker id.
    QHash<QString, NimboWorkerStatusDescription> m_localWorkerStatuses;
    bool m_checkingNimboStatus = false;
    std::optional<QString> m_checkingNimboWorkerId;
    NimboWorkerRegistryServices m_services;
    std::function<void()> m_onNimboWorkersChanged;
};

} // namespace vellora
