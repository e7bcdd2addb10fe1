/*
 * Reads and writes Worker configurations as JSON and picks the one Worker that should take a piece
 * of work. Reading trims texts and fills in defaults; toJson builds on toSyncJson, so a field
 * added to the sync form is stored locally too. The resolve methods settle on a Worker by a
 * matching id or because a single candidate is left; several candidates without a match give none
 * rather than a guess.
 */
#include "domain/nimbo/nimbo_worker.h"

#include "core/ids.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_json.h"

namespace vellora {

bool NimboWorker::hasLocalWorkspace() const
{
    return workspacePath && !trimText(*workspacePath).isEmpty();
}

NimboWorker NimboWorker::fromJson(const Json &object, const Clock &clock)
{
    json::requireObject(object, "Worker");
    NimboWorker worker;
    // Covers a missing and a blank id alike. An id made here exists only in the returned Worker,
    // so reading the same JSON again gives another one unless the result is saved.
    worker.id = json::optionalTrimmedString(object, "id").value_or(QString());
    if (worker.id.isEmpty())
        worker.id = newId(clock);
    worker.name = json::optionalTrimmedString(object, "name").value_or(QStringLiteral("未命名 Worker"));
    worker.systemPrompt = trimText(json::optionalString(object, "systemPrompt").value_or(QString()));
    worker.agentProvider =
        nimboAgentProviderFromName(json::optionalString(object, "agentProvider").value_or(QString()));
    worker.workspacePath = json::optionalTrimmedString(object, "workspacePath");
    worker.workspaceLabel = json::optionalTrimmedString(object, "workspaceLabel");
    worker.homeDeviceId = json::optionalTrimmedString(object, "homeDeviceId");
    worker.enabled = json::optionalBool(object, "enabled").value_or(true);
    std::optional<DateTime> updatedAt;
    if (const auto text = json::optionalTrimmedString(object, "updatedAt"))
        updatedAt = DateTime::tryParse(*text);
    // A time that does not parse counts as now, just as a missing one does, instead of failing the
    // read.
    worker.updatedAt = updatedAt.value_or(clock.now()).toUtc();
    return worker;
}

QList<NimboWorker> NimboWorker::listFromJson(const Json &array, const Clock &clock)
{
    json::requireArray(array, "Worker list");
    return nimbo_json::readEachSkippingUnreadable<NimboWorker>(
        array, "a Worker", [&clock](const Json &element) -> std::optional<NimboWorker> {
            if (!element.is_object())
                return std::nullopt;
            return fromJson(element, clock);
        });
}

Json NimboWorker::toSyncJson() const
{
    Json object = Json::object();
    object["id"] = json::fromString(id);
    object["name"] = json::fromString(name);
    object["systemPrompt"] = json::fromString(systemPrompt);
    object["agentProvider"] = json::fromString(enumName(agentProvider));
    object["workspaceLabel"] = json::fromOptionalString(workspaceLabel);
    object["homeDeviceId"] = json::fromOptionalString(homeDeviceId);
    object["enabled"] = enabled;
    object["updatedAt"] = json::fromString(updatedAt.toUtc().toIso8601());
    return object;
}

Json NimboWorker::toJson() const
{
    // The path is added here and not in toSyncJson, which would send it to other devices.
    Json object = toSyncJson();
    object["workspacePath"] = json::fromOptionalString(workspacePath);
    return object;
}

QString NimboWorker::newId(const Clock &clock)
{
    return IdSource::nextId(clock, u"worker_");
}

QString NimboWorker::labelFromPath(const QString &path)
{
    QString normalized = path;
    // Backslashes are turned first so that Windows paths split the same way: "C:\work\app\" gives
    // "app", the empty part after the last slash being skipped.
    normalized.replace(u'\\', u'/');
    normalized = trimText(normalized);
    if (normalized.isEmpty())
        return {};
    const QStringList segments = normalized.split(u'/', Qt::SkipEmptyParts);
    // A path of slashes alone, such as "/", has no segments and is its own label.
    return segments.isEmpty() ? normalized : segments.last();
}

std::optional<NimboWorker> NimboWorker::resolveForQueue(const QList<NimboWorker> &workers)
{
    if (workers.size() != 1)
        return std::nullopt;
    return workers.first();
}

std::optional<NimboWorker> NimboWorker::resolveForDispatch(const QList<NimboWorker> &workers,
                                                           const std::optional<NimboWorker> &preferred)
{
    if (preferred) {
        for (const NimboWorker &worker : workers) {
            // The list only confirms the id. The caller's copy is returned, so its other fields
            // may differ from the list's entry.
            if (worker.id == preferred->id)
                return preferred;
        }
    }
    return resolveForQueue(workers);
}

std::optional<NimboWorker> NimboWorker::resolveForLocalCli(const QList<NimboWorker> &workers,
                                                           const LocalCliChoice &choice)
{
    const auto provider = parseNimboAgentProvider(choice.providerText);
    QList<NimboWorker> candidates;
    for (const NimboWorker &worker : workers) {
        if (!worker.enabled || !worker.hasLocalWorkspace())
            continue;
        if (provider && worker.agentProvider != *provider)
            continue;
        candidates.append(worker);
    }
    // The preference is looked up among the candidates, so a disabled preferred Worker is passed
    // over. Of three Workers, one disabled and one without a folder, the third is returned
    // whatever the preference says.
    const QString preferredId = trimText(choice.preferredWorkerId.value_or(QString()));
    if (!preferredId.isEmpty()) {
        for (const NimboWorker &worker : candidates) {
            if (worker.id == preferredId)
                return worker;
        }
    }
    return resolveForQueue(candidates);
}

bool NimboWorker::canClaimQueuedTask(const NimboWorkerClaimCheck &check)
{
    // A target id decides alone, whatever the fallback is. With a blank target only the fallback
    // Worker may claim, and without a fallback nobody does.
    QString owner = trimText(check.targetWorkerId.value_or(QString()));
    if (owner.isEmpty()) {
        if (!check.fallbackWorker)
            return false;
        owner = check.fallbackWorker->id;
    }
    return owner == check.worker.id;
}

} // namespace vellora
