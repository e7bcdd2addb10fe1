// The Worker registry members of SettingsController: the configured Workers, their storage, the
// edits of the Nimbo settings screens and what is known of each Worker's liveness.
#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/unreadable_values.h"
#include "data/nimbo/nimbo_workspace_access.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <QPointer>
#include <QPromise>

namespace vellora {

namespace {

// Keeps the configured Workers, and what is known of their liveness, in m_workers. Edits change
// the list there, persist it and then notify. Liveness has two sources, presence records handed in
// as a batch and mailbox reads made on this device, and statusForWorker prefers the second.
// Loading reads the stored list, falls back to building one Worker from the older single-workspace
// settings, and then asks the host for current folders. Coroutines outlive their callers here, so
// code that touches the controller after a wait first checks the alive flag or a QPointer.
const QString kLegacyWorkerId = QStringLiteral("worker_legacy_default");
const QString kLegacyWorkerName = QStringLiteral("默认 Worker");

// Settles one Worker's status read: true once the read has ended, false when the wait gave up.
// The first of the two wins.
using ReadSettled = std::shared_ptr<QPromise<bool>>;

// The read and the timer both call this on one promise. The return value tells the caller whether
// it was the one that settled it; the loser changes nothing.
bool settle(const ReadSettled &settled, bool ended)
{
    if (settled->future().isFinished())
        return false;
    // The result has to be added before finish, because the waiter reads it as soon as the future
    // has finished.
    settled->addResult(ended);
    settled->finish();
    return true;
}

// The timer is not stopped when the read wins: it wakes later and its settle has no effect.
// Holding the shared promise by value keeps it alive until then.
QCoro::Task<void> giveUpAfter(ReadSettled settled, std::chrono::milliseconds timeout)
{
    QCoro::Task<> sleeping = QCoro::sleepFor(timeout);
    co_await std::move(sleeping);
    settle(settled, false);
}

// Reads one Worker's mailbox inside its workspace access. A snapshot updates the status even when
// the wait for it has given up; a failure marks the Worker unavailable only while still awaited.
QCoro::Task<void> readLocalWorkerStatus(QPointer<SettingsController> controller, NimboWorkerRegistryServices services,
                                        QString workerId, ReadSettled settled)
{
    try {
        // Thrown inside the try so that a missing registry ends like a failed read, with the
        // Worker marked unavailable.
        if (!services.channels)
            throw NimboChannelMissing(QStringLiteral("beginAccess"));
        const NimboWorkspaceAccess access(*services.channels, workerId);
        // The callback holds its own copies of the services and the id, so it does not depend on
        // the controller still existing.
        std::function<QCoro::Task<NimboMailboxSnapshot>(QString)> read = [services, workerId](QString path) {
            return services.readMailboxSnapshot(std::move(path), workerId);
        };
        QCoro::Task<NimboMailboxSnapshot> reading = access.run<NimboMailboxSnapshot>(std::move(read));
        const NimboMailboxSnapshot snapshot = co_await std::move(reading);
        // The controller may have gone during the read. The status is stored before the promise is
        // settled, so whoever waits finds it in place on waking.
        if (controller)
            controller->updateNimboWorkerSnapshot(workerId, snapshot);
        // The answer is ignored: a snapshot that arrives after the time-out has been stored all
        // the same.
        settle(settled, true);
    } catch (const std::exception &error) {
        const QString reason = QString::fromUtf8(error.what());
        // A failure also settles with true, since true means that the read ended, not that it
        // succeeded. When the timer came first, the failure is only logged and the known status
        // stays.
        if (settle(settled, true)) {
            qCInfo(lcNimbo).noquote() << "The mailbox of" << workerId << "cannot be read:" << reason;
            if (controller)
                controller->updateNimboWorkerUnavailable(workerId);
        } else {
            qCInfo(lcNimbo).noquote() << "A late mailbox read of" << workerId << "failed:" << reason;
        }
    }
}

// The trimmed path and its label, or none of either.
void setWorkspace(NimboWorker &worker, const std::optional<QString> &path)
{
    // A blank path counts as none, so path and label are set or cleared together.
    const std::optional<QString> trimmed = trimmedOrNone(path);
    worker.workspacePath = trimmed;
    worker.workspaceLabel = trimmed ? std::optional(NimboWorker::labelFromPath(*trimmed)) : std::nullopt;
}

} // namespace

// --- Queries ------------------------------------------------------------------------------------

NimboWorkerStatusDescription SettingsController::statusForWorker(const NimboWorker &worker) const
{
    // A status from this device hides the presence records completely, even when it says
    // unavailable.
    const auto local = m_workers.localWorkerStatuses.constFind(worker.id);
    if (local != m_workers.localWorkerStatuses.constEnd())
        return local.value();
    // A record that names no Worker can be matched only while exactly one is configured; with two
    // or more it could belong to either, so it is not admitted.
    return NimboWorkerPresenceRecord::describeForWorker(
        m_workers.presenceRecords, {.workerId = worker.id,
                                    .admitRecordsWithoutWorkerId = m_workers.nimboWorkers.size() == 1,
                                    .referenceTime = m_workers.presenceFetchedAt,
                                    .now = m_clock.now()});
}

QList<NimboWorker> SettingsController::enabledNimboWorkers() const
{
    QList<NimboWorker> enabled;
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled)
            enabled.append(worker);
    }
    return enabled;
}

QList<NimboWorker> SettingsController::availableNimboWorkers() const
{
    QList<NimboWorker> available;
    // Taken once, so that all Workers are judged at the same moment.
    const DateTime now = m_clock.now();
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled && statusForWorker(worker).isOnline(now))
            available.append(worker);
    }
    return available;
}

// Says where work could run on this device, not whether the Worker answers. A refresh asks exactly
// these.
QList<NimboWorker> SettingsController::localRunnableNimboWorkers() const
{
    QList<NimboWorker> runnable;
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            runnable.append(worker);
    }
    return runnable;
}

// Narrows the runnable Workers to those online, keeping their order.
QList<NimboWorker> SettingsController::onlineLocalNimboWorkers() const
{
    QList<NimboWorker> online;
    const DateTime now = m_clock.now();
    for (const NimboWorker &worker : localRunnableNimboWorkers()) {
        if (statusForWorker(worker).isOnline(now))
            online.append(worker);
    }
    return online;
}

// The id is trimmed first, and the result is a copy, so changing it does not change the registry.
std::optional<NimboWorker> SettingsController::nimboWorkerById(const QString &id) const
{
    const qsizetype index = _nimboWorkerIndex(trimText(id));
    if (index < 0)
        return std::nullopt;
    return m_workers.nimboWorkers.at(index);
}

// The first enabled Worker with a folder decides, so the order of the list matters. The result is
// also what gets saved as the single workspace path.
std::optional<QString> SettingsController::nimboWorkspacePath() const
{
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            return worker.workspacePath;
    }
    return std::nullopt;
}

// Two passes, so a Worker with a folder beats an earlier one without. If the first enabled Worker
// has none and the second has one, the second's provider is returned; with no Worker enabled the
// default applies.
NimboAgentProvider SettingsController::nimboAgentProvider() const
{
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled && worker.hasLocalWorkspace())
            return worker.agentProvider;
    }
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled)
            return worker.agentProvider;
    }
    return NimboAgentProvider::cursorAgent;
}

// Compares ids exactly and does no trimming, which is left to the callers. The empty id is never
// found, even if a Worker carries it.
qsizetype SettingsController::_nimboWorkerIndex(const QString &id) const
{
    if (id.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_workers.nimboWorkers.size(); ++i) {
        if (m_workers.nimboWorkers.at(i).id == id)
            return i;
    }
    return -1;
}

// --- Edits --------------------------------------------------------------------------------------

bool SettingsController::upsertNimboWorker(const NimboWorkerEdit &edit)
{
    const QString name = trimText(edit.name);
    const QString prompt = trimText(edit.systemPrompt);
    // All checks come before the registry is touched, so a refused edit leaves it unchanged.
    if (name.isEmpty() || name.size() > NimboWorker::kNameLimit)
        return _fail(AppErrorCode::workerNameEmptyOrTooLong);
    if (prompt.size() > NimboWorker::kSystemPromptLimit)
        return _fail(AppErrorCode::workerPromptTooLong);
    // clearWorkspace wins over a path given in the same edit.
    std::optional<QString> path = edit.clearWorkspace ? std::nullopt : trimmedOrNone(edit.workspacePath);
    const std::optional<QString> givenId = trimmedOrNone(edit.id);
    // A given id that no Worker has is not an error: the new Worker is added under it.
    const QString id = givenId ? *givenId : NimboWorker::newId(m_clock);
    for (const NimboWorker &other : m_workers.nimboWorkers) {
        // "Desk" and "desk " count as the same name. The Worker being edited is skipped and may
        // keep its own.
        if (other.id != id && QString::compare(trimText(other.name), name, Qt::CaseInsensitive) == 0)
            return _fail(AppErrorCode::workerNameDuplicate);
    }

    const qsizetype index = _nimboWorkerIndex(id);
    // Points into the list, so it may be read only until the list is written below.
    const NimboWorker *existing = index >= 0 ? &m_workers.nimboWorkers.at(index) : nullptr;
    // An edit without a path, and without the order to clear it, keeps the folder the Worker had.
    if (!edit.clearWorkspace && !path && existing)
        path = existing->workspacePath;

    // The Worker is built anew, not changed in place, so whatever the edit does not carry has to
    // be copied from the existing one by hand, as with homeDeviceId below.
    NimboWorker worker;
    worker.id = id;
    worker.name = name;
    worker.systemPrompt = prompt;
    worker.agentProvider = edit.agentProvider;
    worker.enabled = edit.enabled;
    setWorkspace(worker, path);
    worker.homeDeviceId = existing ? existing->homeDeviceId : std::nullopt;
    worker.updatedAt = m_clock.now().toUtc();
    if (index >= 0)
        m_workers.nimboWorkers[index] = worker;
    else
        m_workers.nimboWorkers.append(worker);

    // Reset directly instead of through _succeed, because publishing the status already notifies.
    m_lastError.reset();
    _persistNimboWorkers(true);
    _publishAggregatedWorkerStatus();
    // The device id may take a while, so the edit returns without it. Once known, it is stored by
    // a second save and a second notification.
    startDetached(_ensureWorkerHomeDeviceId(id), QStringLiteral("Setting the home device of a Worker"));
    return true;
}

// The id is taken by value because the coroutine can outlast the string of its caller.
QCoro::Task<void> SettingsController::_ensureWorkerHomeDeviceId(QString workerId)
{
    // Asked before and after the wait, with a fresh lookup each time, since the list can change in
    // between.
    const auto needsHome = [this, &workerId] {
        const qsizetype index = _nimboWorkerIndex(workerId);
        return index >= 0 && !trimmedOrNone(m_workers.nimboWorkers.at(index).homeDeviceId);
    };
    if (!needsHome() || !m_workers.services.currentDeviceId)
        co_return;
    // A copy of the shared flag stays readable after the controller is gone. It has to be tested
    // before needsHome, which reads members.
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<QString> asking = m_workers.services.currentDeviceId();
    const QString deviceId = co_await std::move(asking);
    // Deleted or given a home device meanwhile: left alone.
    if (!*alive || !needsHome())
        co_return;
    // The lookup is repeated because a position found before the wait may now belong to another
    // Worker.
    NimboWorker &worker = m_workers.nimboWorkers[_nimboWorkerIndex(workerId)];
    worker.homeDeviceId = deviceId;
    worker.updatedAt = m_clock.now().toUtc();
    _persistNimboWorkers(true);
    _notify();
}

// Returns false for an unknown id, with no error code and no notification.
bool SettingsController::deleteNimboWorker(const QString &id)
{
    const QString trimmed = trimText(id);
    if (_nimboWorkerIndex(trimmed) < 0)
        return false;
    // Forgetting the folder runs detached, so the deletion does not wait for the host or depend on
    // its answer.
    if (MethodChannelRegistry *channels = m_workers.services.channels) {
        startDetached(NimboWorkspaceAccess::clearWorkspaceBookmark(*channels, trimmed),
                      QStringLiteral("Forgetting the workspace of a deleted Worker"));
    }
    m_workers.nimboWorkers.removeIf([&trimmed](const NimboWorker &worker) { return worker.id == trimmed; });
    // Otherwise a later Worker with the same id would start with the status of the deleted one.
    m_workers.localWorkerStatuses.remove(trimmed);
    _persistNimboWorkers(true);
    _publishAggregatedWorkerStatus();
    return true;
}

// For lists that come from elsewhere: saved without a sync request, and skipped when nothing but
// update stamps differs.
void SettingsController::replaceNimboWorkers(const QList<NimboWorker> &workers)
{
    if (_nimboWorkersEqual(workers, m_workers.nimboWorkers))
        return;
    m_workers.nimboWorkers = workers;
    _persistNimboWorkers(false);
    _publishAggregatedWorkerStatus();
}

void SettingsController::replaceNimboWorkersForAccountSwitch(const QList<NimboWorker> &workers)
{
    // The statuses are cleared and published even when both accounts have equal Workers; only the
    // save depends on this.
    const bool differs = !_nimboWorkersEqual(workers, m_workers.nimboWorkers);
    // What was known of the other account's Workers says nothing about these.
    m_workers.presenceRecords.clear();
    m_workers.localWorkerStatuses.clear();
    if (differs) {
        m_workers.nimboWorkers = workers;
        _persistNimboWorkers(false);
    }
    _publishAggregatedWorkerStatus();
}

// --- Status intake ------------------------------------------------------------------------------

void SettingsController::updateNimboWorkerPresenceRecords(const QList<NimboWorkerPresenceRecord> &records,
                                                          const DateTime &fetchedAt)
{
    // The batch replaces the earlier one whole. Its fetch time has to change with it, because
    // statusForWorker passes it on as the reference time for these records.
    m_workers.presenceRecords = records;
    m_workers.presenceFetchedAt = fetchedAt;
    _publishAggregatedWorkerStatus();
}

// Overwrites the Worker's earlier local status, a late snapshot included.
void SettingsController::updateNimboWorkerSnapshot(const QString &workerId, const NimboMailboxSnapshot &snapshot)
{
    m_workers.localWorkerStatuses.insert(workerId,
                                         NimboWorkerStatusDescription::fromMailboxSnapshot(snapshot, m_clock.now()));
    _publishAggregatedWorkerStatus();
}

void SettingsController::updateNimboWorkerUnavailable(const QString &workerId)
{
    // This entry outranks the presence records until the next snapshot, the deletion of the Worker
    // or an account switch.
    m_workers.localWorkerStatuses.insert(workerId, NimboWorkerStatusDescription::unavailable());
    _publishAggregatedWorkerStatus();
}

// Reads the Workers one after the other, each for at most the time-out. With three silent Workers
// and a time-out of t, the whole refresh takes about 3t.
QCoro::Task<void> SettingsController::refreshLocalWorkerStatuses()
{
    // The services are copied so that they stay usable if the controller goes away during a wait.
    const NimboWorkerRegistryServices services = m_workers.services;
    if (!services.readMailboxSnapshot)
        co_return;
    const QPointer<SettingsController> self(this);
    // A copy of the list, so edits made during a wait do not disturb the loop.
    const QList<NimboWorker> workers = localRunnableNimboWorkers();
    for (const NimboWorker &worker : workers) {
        auto settled = std::make_shared<QPromise<bool>>();
        settled->start();
        QFuture<bool> outcome = settled->future();
        // Not cancelled on time-out: a late snapshot still lands.
        startDetached(readLocalWorkerStatus(self, services, worker.id, settled),
                      QStringLiteral("Reading the mailbox of a Worker"));
        // The read may already have ended when startDetached returns, for example with no
        // channels; then neither a timer nor a wait is needed.
        if (!outcome.isFinished()) {
            startDetached(giveUpAfter(settled, services.statusReadTimeout), QStringLiteral("Timing a mailbox read"));
            co_await outcome;
        }
        // Tested right after the wait: without the controller there is nobody left to receive the
        // remaining statuses.
        if (!self)
            co_return;
        if (!outcome.result())
            qCInfo(lcNimbo).noquote() << "The mailbox of" << worker.id << "did not answer in time";
    }
}

void SettingsController::setCheckingNimboStatus(bool checking, const std::optional<QString> &workerId)
{
    // An id means something only while a check runs. Ending a check drops it, so false with "a" is
    // stored as false with none.
    const std::optional<QString> id = checking ? workerId : std::nullopt;
    if (m_workers.checkingNimboStatus == checking && m_workers.checkingNimboWorkerId == id)
        return;
    m_workers.checkingNimboStatus = checking;
    m_workers.checkingNimboWorkerId = id;
    _notify();
}

void SettingsController::_publishAggregatedWorkerStatus()
{
    _notify();
}

// --- Storage ------------------------------------------------------------------------------------

bool SettingsController::_nimboWorkersEqual(const QList<NimboWorker> &a, const QList<NimboWorker> &b)
{
    // The Workers are compared by position, so the same ones in another order count as a change.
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

// Writes three keys: the list, and the single path and provider derived from it. m_workers must
// therefore be up to date before the call.
void SettingsController::_persistNimboWorkers(bool queueSync)
{
    Json array = Json::array();
    for (const NimboWorker &worker : m_workers.nimboWorkers)
        array.push_back(worker.toJson());
    _saveValue(SettingsKeys::nimboWorkers, json::toCompactText(array));
    if (const std::optional<QString> path = nimboWorkspacePath()) {
        _saveValue(SettingsKeys::nimboWorkspacePath, *path);
    } else {
        // Without an enabled Worker that has a folder the key is removed, so no stale path remains
        // for a later migration to pick up.
        _save(SettingsKeys::nimboWorkspacePath,
              [](PreferencesStore &prefs) { return prefs.remove(SettingsKeys::nimboWorkspacePath); });
    }
    _saveValue(SettingsKeys::nimboAgentProvider, enumName(nimboAgentProvider()));
    if (queueSync && m_workers.onNimboWorkersChanged)
        m_workers.onNimboWorkersChanged();
}

// Returns the Workers instead of storing them, and throws LoadAbandoned when the controller goes
// away during a wait. Unreadable data does not fail the load.
QCoro::Task<QList<NimboWorker>> SettingsController::_loadNimboWorkers(PreferencesStore *prefs)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString key = SettingsKeys::nimboWorkers;
    QCoro::Task<std::optional<PrefValue>> reading = prefs->get(key);
    const std::optional<PrefValue> stored = co_await std::move(reading);
    if (!*alive)
        throw LoadAbandoned{};

    QList<NimboWorker> workers;
    bool complete = true;
    const QString *text = stored ? std::get_if<QString>(&*stored) : nullptr;
    // Blank text counts as nothing stored, so it is not kept aside. A value of another kind does
    // enter the block and is reported as unreadable.
    if (stored && !(text && trimText(*text).isEmpty())) {
        try {
            if (!text)
                throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(*stored)));
            const Json array = json::parse(*text);
            json::requireArray(array, "The stored Workers");
            for (const Json &element : array) {
                // The inner try limits the damage to one element. If the second of three is
                // malformed, two Workers load and complete turns false.
                try {
                    if (!element.is_object())
                        throw FormatError(QStringLiteral("an element is not an object"));
                    workers.append(NimboWorker::fromJson(element, m_clock));
                } catch (const FormatError &error) {
                    complete = false;
                    qCWarning(lcNimbo).noquote() << "Skipped a stored Worker that cannot be read:" << error.text();
                }
            }
        } catch (const FormatError &error) {
            complete = false;
            // When the text as a whole cannot be used, the list is left empty, which leads to the
            // migration below.
            workers.clear();
            qCWarning(lcNimbo).noquote() << "The stored Workers cannot be read:" << error.text();
        }
    }
    // Whatever could not be read is copied aside before any save of the list can replace it.
    bool mayWrite = true;
    if (!complete) {
        try {
            // The whole stored value is copied, the readable elements included, not just the part
            // that failed.
            QCoro::Task<QString> keeping = keepUnreadableValue(prefs, key, *stored, &m_clock);
            co_await std::move(keeping);
        } catch (const StateError &error) {
            // Without the copy, the stored text is the only one left, so the migration must not
            // write over it.
            mayWrite = false;
            qCWarning(lcNimbo).noquote() << "The unreadable Workers could not be kept aside:" << error.text();
        }
        // Placed behind the try so that it covers both outcomes of the wait.
        if (!*alive)
            throw LoadAbandoned{};
    }

    // Also reached when every stored element was unreadable, not only when the key was absent.
    if (workers.isEmpty()) {
        QCoro::Task<QList<NimboWorker>> migrating = _migrateLegacyNimboWorker(prefs, mayWrite);
        workers = co_await std::move(migrating);
    }

    // The host knows where each folder is now; the stored list is not rewritten for it.
    if (MethodChannelRegistry *channels = m_workers.services.channels) {
        for (NimboWorker &worker : workers) {
            // Each Worker has its own try: a failed question is logged, its stored folder stays,
            // and the next Worker is still asked.
            try {
                QCoro::Task<std::optional<QString>> asking =
                    NimboWorkspaceAccess::loadStoredPathFromPlatform(*channels, worker.id);
                const std::optional<QString> path = trimmedOrNone(co_await std::move(asking));
                // No answer from the host keeps the stored path instead of clearing it.
                if (path)
                    setWorkspace(worker, path);
            } catch (const std::exception &error) {
                qCWarning(lcNimbo).noquote() << "Could not ask the host for the folder of" << worker.id << ":"
                                             << QString::fromUtf8(error.what());
            }
            if (!*alive)
                throw LoadAbandoned{};
        }
    }
    co_return workers;
}

// Builds at most one Worker from the older single path and provider keys. Without a path the
// result is empty.
QCoro::Task<QList<NimboWorker>> SettingsController::_migrateLegacyNimboWorker(PreferencesStore *prefs, bool mayWrite)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QString>> readingPath = prefs->getString(SettingsKeys::nimboWorkspacePath);
    std::optional<QString> path = trimmedOrNone(co_await std::move(readingPath));
    QCoro::Task<std::optional<QString>> readingProvider = prefs->getString(SettingsKeys::nimboAgentProvider);
    const std::optional<QString> providerName = co_await std::move(readingProvider);
    if (!*alive)
        throw LoadAbandoned{};
    // A missing name and an unknown one both fall back to the default provider.
    const NimboAgentProvider provider =
        enumFromName<NimboAgentProvider>(providerName.value_or(QString())).value_or(NimboAgentProvider::cursorAgent);

    if (MethodChannelRegistry *channels = m_workers.services.channels) {
        try {
            QCoro::Task<std::optional<QString>> asking = NimboWorkspaceAccess::loadStoredPathFromPlatform(*channels);
            // A folder known to the host replaces the stored path; otherwise the stored one
            // stands.
            if (const std::optional<QString> hostPath = trimmedOrNone(co_await std::move(asking)))
                path = hostPath;
        } catch (const std::exception &error) {
            qCInfo(lcNimbo).noquote() << "The host keeps no folder of earlier versions:"
                                      << QString::fromUtf8(error.what());
        }
        if (!*alive)
            throw LoadAbandoned{};
    }
    // A stored provider alone is not enough to make a Worker.
    if (!path)
        co_return QList<NimboWorker>{};

    NimboWorker worker;
    // The fixed id gives the same Worker again if the migration has to be repeated at the next
    // start.
    worker.id = kLegacyWorkerId;
    worker.name = kLegacyWorkerName;
    worker.agentProvider = provider;
    setWorkspace(worker, path);
    worker.enabled = true;
    worker.updatedAt = m_clock.now().toUtc();
    const QList<NimboWorker> workers{worker};
    // When writing is not allowed the Worker is still returned and usable, but the stored text
    // stays as it is.
    if (mayWrite) {
        Json array = Json::array();
        array.push_back(worker.toJson());
        // Written directly, because m_workers does not hold this Worker yet and
        // _persistNimboWorkers saves what m_workers holds. No sync is queued either.
        QCoro::Task<void> writing = prefs->set(SettingsKeys::nimboWorkers, json::toCompactText(array));
        co_await std::move(writing);
        if (!*alive)
            throw LoadAbandoned{};
    }
    co_return workers;
}

} // namespace vellora
