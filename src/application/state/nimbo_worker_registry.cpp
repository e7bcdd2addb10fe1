// The Worker registry: the queries, the edits of the Nimbo settings screens, what is known of each
// Worker's liveness, and writing the list.
#include "application/state/nimbo_worker_registry.h"

#include "application/state/settings_keys.h"
#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/nimbo/nimbo_workspace_access.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

// Settles one Worker's status read: true once the read has ended, false when the wait gave up.
// The first of the two wins.
using ReadSettled = std::shared_ptr<QPromise<bool>>;

// Tells the caller whether it was the one that settled the read. Nothing suspends between the
// check and finish, so coroutines on one thread cannot both win.
bool settle(const ReadSettled &settled, bool ended)
{
    if (settled->future().isFinished())
        return false;
    settled->addResult(ended);
    settled->finish();
    return true;
}

// The timer is not stopped when the read ends first. It wakes later, finds the promise finished,
// and settle does nothing; holding the shared pointer by value keeps the promise alive until then.
QCoro::Task<void> giveUpAfter(ReadSettled settled, std::chrono::milliseconds timeout)
{
    QCoro::Task<> sleeping = QCoro::sleepFor(timeout);
    co_await std::move(sleeping);
    settle(settled, false);
}

// Reads one Worker's mailbox inside its workspace access. A snapshot updates the status even when
// the wait for it has given up; a failure marks the Worker unavailable only while still awaited.
QCoro::Task<void> readLocalWorkerStatus(QPointer<NimboWorkerRegistry> registry, NimboWorkerRegistryServices services,
                                        QString workerId, ReadSettled settled)
{
    try {
        // Thrown inside the try so that a lacking host takes the same path as a failed read and
        // ends in the catch below.
        if (!services.channels)
            throw NimboChannelMissing(QStringLiteral("beginAccess"));
        const NimboWorkspaceAccess access(*services.channels, workerId);
        // Captures copies and not the registry, because the read may go on after the registry is
        // destroyed.
        std::function<QCoro::Task<NimboMailboxSnapshot>(QString)> read = [services, workerId](QString path) {
            return services.readMailboxSnapshot(std::move(path), workerId);
        };
        QCoro::Task<NimboMailboxSnapshot> reading = access.run<NimboMailboxSnapshot>(std::move(read));
        const NimboMailboxSnapshot snapshot = co_await std::move(reading);
        // The status is stored before the read is settled, so refreshLocalWorkerStatuses already
        // finds it when its wait ends. The pointer is checked because the registry may have gone
        // during the read.
        if (registry)
            registry->updateNimboWorkerSnapshot(workerId, snapshot);
        settle(settled, true);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        // A failure also counts as ended, so the waiting loop does not report a time-out for it.
        // With a limit of 2000 ms, a failure after 500 ms marks the Worker unavailable, while one
        // after 3000 ms is only logged and leaves the status alone.
        if (settle(settled, true)) {
            qCInfo(lcNimbo).noquote() << "The mailbox of" << workerId << "cannot be read:" << reason;
            if (registry)
                registry->updateNimboWorkerUnavailable(workerId);
        } else {
            qCInfo(lcNimbo).noquote() << "A late mailbox read of" << workerId << "failed:" << reason;
        }
    }
}

} // namespace

NimboWorkerRegistry::NimboWorkerRegistry(SettingsCore &core, QObject *parent)
    : SettingsPart(core, parent)
{}

void NimboWorkerRegistry::setWorkspace(NimboWorker &worker, const std::optional<QString> &path)
{
    const std::optional<QString> trimmed = trimmedOrNone(path);
    worker.workspacePath = trimmed;
    worker.workspaceLabel = trimmed ? std::optional(NimboWorker::labelFromPath(*trimmed)) : std::nullopt;
}

// --- Queries ------------------------------------------------------------------------------------

NimboWorkerStatusDescription NimboWorkerRegistry::statusForWorker(const NimboWorker &worker) const
{
    const auto local = m_localWorkerStatuses.constFind(worker.id);
    if (local != m_localWorkerStatuses.constEnd())
        return local.value();
    // A record that names no Worker can be matched only when there is exactly one to match; with
    // two or more it would be ambiguous, so such records are then not admitted.
    return NimboWorkerPresenceRecord::describeForWorker(m_presenceRecords,
                                                        {.workerId = worker.id,
                                                         .admitRecordsWithoutWorkerId = m_nimboWorkers.size() == 1,
                                                         .referenceTime = m_presenceFetchedAt,
                                                         .now = clock().now()});
}

QList<NimboWorker> NimboWorkerRegistry::enabledNimboWorkers() const
{
    QList<NimboWorker> enabled;
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled)
            enabled.append(worker);
    }
    return enabled;
}

QList<NimboWorker> NimboWorkerRegistry::availableNimboWorkers() const
{
    QList<NimboWorker> available;
    // Read once, so isOnline gets the same moment for the whole list.
    const DateTime now = clock().now();
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled && statusForWorker(worker).isOnline(now))
            available.append(worker);
    }
    return available;
}

// A folder alone is not enough: disabled Workers are left out too. refreshLocalWorkerStatuses
// therefore skips them, and a status read earlier stays in place while they are disabled.
QList<NimboWorker> NimboWorkerRegistry::localRunnableNimboWorkers() const
{
    QList<NimboWorker> runnable;
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            runnable.append(worker);
    }
    return runnable;
}

QList<NimboWorker> NimboWorkerRegistry::onlineLocalNimboWorkers() const
{
    QList<NimboWorker> online;
    const DateTime now = clock().now();
    for (const NimboWorker &worker : localRunnableNimboWorkers()) {
        if (statusForWorker(worker).isOnline(now))
            online.append(worker);
    }
    return online;
}

// Answers a copy, so changing it does not touch the list; edits go through upsertNimboWorker.
std::optional<NimboWorker> NimboWorkerRegistry::nimboWorkerById(const QString &id) const
{
    const qsizetype index = nimboWorkerIndex(trimText(id));
    if (index < 0)
        return std::nullopt;
    return m_nimboWorkers.at(index);
}

std::optional<QString> NimboWorkerRegistry::nimboWorkspacePath() const
{
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            return worker.workspacePath;
    }
    return std::nullopt;
}

// The first pass uses the same test as nimboWorkspacePath, so the mirrored folder and provider
// come from the same Worker. If the first enabled Worker has no folder and the second has one, the
// second decides; the order alone counts only when no enabled Worker has a folder.
NimboAgentProvider NimboWorkerRegistry::nimboAgentProvider() const
{
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            return worker.agentProvider;
    }
    for (const NimboWorker &worker : m_nimboWorkers) {
        if (worker.enabled)
            return worker.agentProvider;
    }
    return NimboAgentProvider::cursorAgent;
}

qsizetype NimboWorkerRegistry::nimboWorkerIndex(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_nimboWorkers.size(); ++i) {
        if (m_nimboWorkers.at(i).id == id)
            return i;
    }
    return -1;
}

// --- Edits --------------------------------------------------------------------------------------

bool NimboWorkerRegistry::upsertNimboWorker(const NimboWorkerEdit &edit)
{
    const QString name = trimText(edit.name);
    const QString prompt = trimText(edit.systemPrompt);
    if (name.isEmpty() || name.size() > NimboWorker::kNameLimit)
        return fail(AppErrorCode::workerNameEmptyOrTooLong);
    if (prompt.size() > NimboWorker::kSystemPromptLimit)
        return fail(AppErrorCode::workerPromptTooLong);
    // clearWorkspace wins over a path given in the same edit.
    std::optional<QString> path = edit.clearWorkspace ? std::nullopt : trimmedOrNone(edit.workspacePath);
    const std::optional<QString> givenId = trimmedOrNone(edit.id);
    // A given id that is not in the list is kept, and the Worker is appended under it; a new id is
    // made only when none was given.
    const QString id = givenId ? *givenId : NimboWorker::newId(clock());
    for (const NimboWorker &other : m_nimboWorkers) {
        // The Worker's own entry is skipped, so a change of letter case alone, such as "ada" to
        // "Ada", is accepted. Disabled Workers still hold their names.
        if (other.id != id && QString::compare(trimText(other.name), name, Qt::CaseInsensitive) == 0)
            return fail(AppErrorCode::workerNameDuplicate);
    }

    const qsizetype index = nimboWorkerIndex(id);
    // Points into the list, so it may be used only until the list is changed further down.
    const NimboWorker *existing = index >= 0 ? &m_nimboWorkers.at(index) : nullptr;
    if (!edit.clearWorkspace && !path && existing)
        path = existing->workspacePath;

    // Built afresh instead of changing the entry in place, so whatever the edit does not carry
    // must be copied over by hand, as the home device is. A new field of NimboWorker that is left
    // out here would be lost on each edit.
    NimboWorker worker;
    worker.id = id;
    worker.name = name;
    worker.systemPrompt = prompt;
    worker.agentProvider = edit.agentProvider;
    worker.enabled = edit.enabled;
    setWorkspace(worker, path);
    worker.homeDeviceId = existing ? existing->homeDeviceId : std::nullopt;
    worker.updatedAt = clock().now().toUtc();
    if (index >= 0)
        m_nimboWorkers[index] = worker;
    else
        m_nimboWorkers.append(worker);

    setLastError(std::nullopt);
    persistNimboWorkers(true);
    notify();
    // Must come after the Worker is in the list, because the coroutine looks it up by id and stops
    // when it finds none. If a home device is set, the list is saved and announced a second time.
    startDetached(ensureWorkerHomeDeviceId(id), QStringLiteral("Setting the home device of a Worker"));
    return true;
}

QCoro::Task<void> NimboWorkerRegistry::ensureWorkerHomeDeviceId(QString workerId)
{
    const auto needsHome = [this, &workerId] {
        const qsizetype index = nimboWorkerIndex(workerId);
        return index >= 0 && !trimmedOrNone(m_nimboWorkers.at(index).homeDeviceId);
    };
    if (!needsHome() || !m_services.currentDeviceId)
        co_return;
    // Taken before the wait, since the registry may be destroyed during it. Afterwards the token
    // is tested first, because needsHome reads members.
    const std::shared_ptr<bool> alive = aliveToken();
    QCoro::Task<QString> asking = m_services.currentDeviceId();
    const QString deviceId = co_await std::move(asking);
    // Deleted or given a home device meanwhile: left alone.
    if (!*alive || !needsHome())
        co_return;
    // Looked up again because the list may have been replaced or shortened during the wait;
    // needsHome has just shown that the index is valid.
    NimboWorker &worker = m_nimboWorkers[nimboWorkerIndex(workerId)];
    worker.homeDeviceId = deviceId;
    worker.updatedAt = clock().now().toUtc();
    persistNimboWorkers(true);
    notify();
}

bool NimboWorkerRegistry::deleteNimboWorker(const QString &id)
{
    const QString trimmed = trimText(id);
    if (nimboWorkerIndex(trimmed) < 0)
        return false;
    if (MethodChannelRegistry *channels = m_services.channels) {
        startDetached(NimboWorkspaceAccess::clearWorkspaceBookmark(*channels, trimmed),
                      QStringLiteral("Forgetting the workspace of a deleted Worker"));
    }
    // Removes every entry with this id, whereas the lookups stop at the first one.
    m_nimboWorkers.removeIf([&trimmed](const NimboWorker &worker) { return worker.id == trimmed; });
    m_localWorkerStatuses.remove(trimmed);
    persistNimboWorkers(true);
    notify();
    return true;
}

void NimboWorkerRegistry::replaceNimboWorkers(const QList<NimboWorker> &workers)
{
    if (nimboWorkersEqual(workers, m_nimboWorkers))
        return;
    m_nimboWorkers = workers;
    // Passes false because the list came from a sync pull, and queueing it would send it straight
    // back. Local statuses are kept, as they are found by Worker id.
    persistNimboWorkers(false);
    notify();
}

void NimboWorkerRegistry::replaceNimboWorkersForAccountSwitch(const QList<NimboWorker> &workers)
{
    const bool differs = !nimboWorkersEqual(workers, m_nimboWorkers);
    // What was known of the other account's Workers says nothing about these.
    m_presenceRecords.clear();
    m_localWorkerStatuses.clear();
    if (differs) {
        m_nimboWorkers = workers;
        persistNimboWorkers(false);
    }
    // Notifies even when the lists are equal, because the statuses shown may have changed through
    // the clearing above.
    notify();
}

// --- Status intake ------------------------------------------------------------------------------

void NimboWorkerRegistry::updateNimboWorkerPresenceRecords(const QList<NimboWorkerPresenceRecord> &records,
                                                           const DateTime &fetchedAt)
{
    m_presenceRecords = records;
    m_presenceFetchedAt = fetchedAt;
    notify();
}

void NimboWorkerRegistry::updateNimboWorkerSnapshot(const QString &workerId, const NimboMailboxSnapshot &snapshot)
{
    m_localWorkerStatuses.insert(workerId, NimboWorkerStatusDescription::fromMailboxSnapshot(snapshot, clock().now()));
    notify();
}

void NimboWorkerRegistry::updateNimboWorkerUnavailable(const QString &workerId)
{
    m_localWorkerStatuses.insert(workerId, NimboWorkerStatusDescription::unavailable());
    notify();
}

QCoro::Task<void> NimboWorkerRegistry::refreshLocalWorkerStatuses()
{
    // Copied so that the loop does not read members after a wait. The list of Workers below is a
    // copy for the same reason, and edits made meanwhile do not disturb the iteration.
    const NimboWorkerRegistryServices services = m_services;
    if (!services.readMailboxSnapshot)
        co_return;
    const QPointer<NimboWorkerRegistry> self(this);
    const QList<NimboWorker> workers = localRunnableNimboWorkers();
    for (const NimboWorker &worker : workers) {
        auto settled = std::make_shared<QPromise<bool>>();
        settled->start();
        QFuture<bool> outcome = settled->future();
        // Not cancelled on time-out: a late snapshot still lands.
        startDetached(readLocalWorkerStatus(self, services, worker.id, settled),
                      QStringLiteral("Reading the mailbox of a Worker"));
        // The read runs at once up to its first suspension, so it may already have ended here, for
        // example when there is no host; then no timer is started.
        if (!outcome.isFinished()) {
            startDetached(giveUpAfter(settled, services.statusReadTimeout), QStringLiteral("Timing a mailbox read"));
            // Workers are waited for in turn, so the limits add up: three that do not answer hold
            // this up for about 6 seconds at the default of 2000 ms.
            co_await outcome;
        }
        // Checked before going on to the next Worker, as the registry may have been destroyed
        // during the wait.
        if (!self)
            co_return;
        if (!outcome.result())
            qCInfo(lcNimbo).noquote() << "The mailbox of" << worker.id << "did not answer in time";
    }
}

void NimboWorkerRegistry::setCheckingNimboStatus(bool checking, const std::optional<QString> &workerId)
{
    const std::optional<QString> id = checking ? workerId : std::nullopt;
    if (m_checkingNimboStatus == checking && m_checkingNimboWorkerId == id)
        return;
    m_checkingNimboStatus = checking;
    m_checkingNimboWorkerId = id;
    notify();
}

// --- Storage ------------------------------------------------------------------------------------

bool NimboWorkerRegistry::nimboWorkersEqual(const QList<NimboWorker> &a, const QList<NimboWorker> &b)
{
    // Compares position by position, so the same Workers in another order count as different and a
    // reordered list is saved.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const NimboWorker &x = a.at(i);
        const NimboWorker &y = b.at(i);
        // Update stamps are left out: a pulled list that differs only in them changes nothing.
        if (x.id != y.id || x.name != y.name || x.systemPrompt != y.systemPrompt || x.agentProvider != y.agentProvider
            || x.workspacePath != y.workspacePath || x.workspaceLabel != y.workspaceLabel
            || x.homeDeviceId != y.homeDeviceId || x.enabled != y.enabled)
            return false;
    }
    return true;
}

// Writes the list and both mirrored settings together, so they stay in step after each change. The
// folder key is removed when no enabled Worker has one, while the provider is always written, as
// cursorAgent for an empty list. queueSync is true for edits made here and false for lists handed
// in from outside.
void NimboWorkerRegistry::persistNimboWorkers(bool queueSync)
{
    Json array = Json::array();
    for (const NimboWorker &worker : m_nimboWorkers)
        array.push_back(worker.toJson());
    saveValue(SettingsKeys::nimboWorkers, json::toCompactText(array));
    if (const std::optional<QString> path = nimboWorkspacePath()) {
        saveValue(SettingsKeys::nimboWorkspacePath, *path);
    } else {
        save(SettingsKeys::nimboWorkspacePath,
             [](PreferencesStore &prefs) { return prefs.remove(SettingsKeys::nimboWorkspacePath); });
    }
    saveValue(SettingsKeys::nimboAgentProvider, enumName(nimboAgentProvider()));
    if (queueSync && m_onNimboWorkersChanged)
        m_onNimboWorkersChanged();
}

} // namespace vellora
