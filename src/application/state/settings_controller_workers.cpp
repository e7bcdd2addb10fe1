// The Worker registry members of SettingsController. Editing, storing and the status intake
// arrive with the registry code; until then the load starts with no Worker.
#include "application/state/settings_controller.h"

namespace vellora {

QCoro::Task<QList<NimboWorker>> SettingsController::_loadNimboWorkers(PreferencesStore *prefs)
{
    Q_UNUSED(prefs);
    co_return m_workers.nimboWorkers;
}

NimboWorkerStatusDescription SettingsController::statusForWorker(const NimboWorker &worker) const
{
    const auto local = m_workers.localWorkerStatuses.constFind(worker.id);
    if (local != m_workers.localWorkerStatuses.constEnd())
        return local.value();
    return NimboWorkerPresenceRecord::describeForWorker(
        m_workers.presenceRecords, {.workerId = worker.id,
                                    .admitRecordsWithoutWorkerId = m_workers.nimboWorkers.size() == 1,
                                    .referenceTime = m_workers.presenceFetchedAt,
                                    .now = m_clock.now()});
}

QList<NimboWorker> SettingsController::availableNimboWorkers() const
{
    QList<NimboWorker> available;
    const DateTime now = m_clock.now();
    for (const NimboWorker &worker : m_workers.nimboWorkers) {
        if (worker.enabled && statusForWorker(worker).isOnline(now))
            available.append(worker);
    }
    return available;
}

} // namespace vellora
