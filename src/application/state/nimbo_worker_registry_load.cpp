// The Worker registry's load: the stored list, kept aside when it cannot be read, the one-folder
// settings of earlier versions migrated when there is no list, each folder as the host knows it.
#include "application/state/nimbo_worker_registry.h"

#include "application/state/settings_keys.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/unreadable_values.h"
#include "data/nimbo/nimbo_workspace_access.h"

namespace vellora {

namespace {

// A fixed id rather than a generated one: when the migration is not allowed to write its result,
// it runs again at the next load and produces a worker with the same id.
const QString kLegacyWorkerId = QStringLiteral("worker_legacy_default");
const QString kLegacyWorkerName = QStringLiteral("默认 Worker");

} // namespace

// The list is built in a local and reaches m_nimboWorkers only in the last statement, so a load
// that throws or is abandoned leaves the member as it was.
QCoro::Task<void> NimboWorkerRegistry::load()
{
    // This copy of the shared flag stays readable after the registry is gone, which can happen
    // while the coroutine is suspended in an await below.
    const std::shared_ptr<bool> alive = aliveToken();
    PreferencesStore *const prefs = store();
    const QString key = SettingsKeys::nimboWorkers;
    QCoro::Task<std::optional<PrefValue>> reading = prefs->get(key);
    const std::optional<PrefValue> stored = co_await std::move(reading);
    if (!*alive)
        throw SettingsLoadAbandoned{};

    QList<NimboWorker> workers;
    bool complete = true;
    // Three cases follow: no value or blank text means there is no list, text is parsed, and a
    // value of another kind leaves the pointer null and is reported as unreadable.
    const QString *text = stored ? std::get_if<QString>(&*stored) : nullptr;
    if (stored && !(text && trimText(*text).isEmpty())) {
        try {
            if (!text)
                throw FormatError(QStringLiteral("holds a %1, not text").arg(prefValueKindName(*stored)));
            const Json array = json::parse(*text);
            json::requireArray(array, "The stored Workers");
            // A bad element costs only itself. From three elements whose second is a number, two
            // workers are kept, and complete turns false so that the original text is still kept
            // aside.
            for (const Json &element : array) {
                try {
                    if (!element.is_object())
                        throw FormatError(QStringLiteral("an element is not an object"));
                    workers.append(NimboWorker::fromJson(element, clock()));
                } catch (const FormatError &error) {
                    complete = false;
                    qCWarning(lcNimbo).noquote() << "Skipped a stored Worker that cannot be read:" << error.text();
                }
            }
        } catch (const FormatError &error) {
            complete = false;
            // The empty list left here leads on to the migration below.
            workers.clear();
            qCWarning(lcNimbo).noquote() << "The stored Workers cannot be read:" << error.text();
        }
    }
    // Whatever could not be read is copied aside before any save of the list can replace it.
    bool mayWrite = true;
    // Dereferencing stored is sound here, because complete turns false only inside the branch that
    // requires a stored value.
    if (!complete) {
        try {
            QCoro::Task<QString> keeping = keepUnreadableValue(prefs, key, *stored, &clock());
            co_await std::move(keeping);
        } catch (const StateError &error) {
            // With no copy made, the stored value is the last one there is. The migration may then
            // still build a worker in memory but must not write over the key.
            mayWrite = false;
            qCWarning(lcNimbo).noquote() << "The unreadable Workers could not be kept aside:" << error.text();
        }
        if (!*alive)
            throw SettingsLoadAbandoned{};
    }

    // Reached with no stored value, with blank text, with an empty array, or when no element could
    // be read.
    if (workers.isEmpty()) {
        QCoro::Task<QList<NimboWorker>> migrating = migrateLegacyNimboWorker(prefs, mayWrite);
        workers = co_await std::move(migrating);
    }

    // The host knows where each folder is now; the stored list is not rewritten for it.
    if (MethodChannelRegistry *channels = m_services.channels) {
        for (NimboWorker &worker : workers) {
            // The try sits inside the loop, so a host failure for one worker leaves its stored
            // folder in place and the next worker is still asked.
            try {
                QCoro::Task<std::optional<QString>> asking =
                    NimboWorkspaceAccess::loadStoredPathFromPlatform(*channels, worker.id);
                const std::optional<QString> path = trimmedOrNone(co_await std::move(asking));
                if (path)
                    setWorkspace(worker, path);
            } catch (const std::exception &error) {
                qCWarning(lcNimbo).noquote() << "Could not ask the host for the folder of" << worker.id << ":"
                                             << QString::fromUtf8(error.what());
            }
            // Placed after the try so that it runs whether the host answered or threw.
            if (!*alive)
                throw SettingsLoadAbandoned{};
        }
    }
    if (!*alive)
        throw SettingsLoadAbandoned{};
    m_nimboWorkers = std::move(workers);
}

// Gives back one worker or an empty list. A folder is what decides: a stored provider without one
// creates nothing.
QCoro::Task<QList<NimboWorker>> NimboWorkerRegistry::migrateLegacyNimboWorker(PreferencesStore *prefs, bool mayWrite)
{
    const std::shared_ptr<bool> alive = aliveToken();
    QCoro::Task<std::optional<QString>> readingPath = prefs->getString(SettingsKeys::nimboWorkspacePath);
    std::optional<QString> path = trimmedOrNone(co_await std::move(readingPath));
    QCoro::Task<std::optional<QString>> readingProvider = prefs->getString(SettingsKeys::nimboAgentProvider);
    const std::optional<QString> providerName = co_await std::move(readingProvider);
    if (!*alive)
        throw SettingsLoadAbandoned{};
    // A missing or unknown provider name falls back to cursorAgent instead of failing the load.
    const NimboAgentProvider provider =
        enumFromName<NimboAgentProvider>(providerName.value_or(QString())).value_or(NimboAgentProvider::cursorAgent);

    if (MethodChannelRegistry *channels = m_services.channels) {
        try {
            QCoro::Task<std::optional<QString>> asking = NimboWorkspaceAccess::loadStoredPathFromPlatform(*channels);
            // A folder the host reports replaces the one from the preferences; no answer, or a
            // failure, keeps the latter.
            if (const std::optional<QString> hostPath = trimmedOrNone(co_await std::move(asking)))
                path = hostPath;
        } catch (const std::exception &error) {
            qCInfo(lcNimbo).noquote() << "The host keeps no folder of earlier versions:"
                                      << QString::fromUtf8(error.what());
        }
        if (!*alive)
            throw SettingsLoadAbandoned{};
    }
    if (!path)
        co_return QList<NimboWorker>{};

    NimboWorker worker;
    worker.id = kLegacyWorkerId;
    worker.name = kLegacyWorkerName;
    worker.agentProvider = provider;
    setWorkspace(worker, path);
    worker.enabled = true;
    worker.updatedAt = clock().now().toUtc();
    const QList<NimboWorker> workers{worker};
    // Written as an array of one, the form load() reads, so the next load finds a list and skips
    // the migration.
    if (mayWrite) {
        Json array = Json::array();
        array.push_back(worker.toJson());
        QCoro::Task<void> writing = prefs->set(SettingsKeys::nimboWorkers, json::toCompactText(array));
        co_await std::move(writing);
        if (!*alive)
            throw SettingsLoadAbandoned{};
    }
    co_return workers;
}

} // namespace vellora
