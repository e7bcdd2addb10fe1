/*
 * Stores the Worker list as a synced document and merges a pulled list into the local one.
 * Workspace paths belong to this computer: toJson writes the sync form of each Worker, and the
 * merge puts the local paths back.
 */
#include "domain/nimbo/nimbo_workers_document.h"

#include <QHash>
#include <QSet>

namespace vellora {

NimboWorkersDocument NimboWorkersDocument::fromJson(const Json &object, const Clock &clock)
{
    json::requireObject(object, "Worker document");
    NimboWorkersDocument document;
    if (const auto it = object.find("workers"); it != object.end() && it->is_array())
        document.workers = NimboWorker::listFromJson(*it, clock);
    document.updatedAt = json::lenientDateTime(object, "updatedAt");
    return document;
}

Json NimboWorkersDocument::toJson() const
{
    Json list = Json::array();
    for (const NimboWorker &worker : workers)
        list.push_back(worker.toSyncJson());
    Json object = Json::object();
    object["workers"] = std::move(list);
    // The key is left out when there is no time, which fromJson reads back as none.
    if (updatedAt)
        object["updatedAt"] = json::fromString(updatedAt->toUtc().toIso8601());
    return object;
}

QList<NimboWorker> NimboWorkersDocument::mergeRemotePreservingLocalPaths(const QList<NimboWorker> &local,
                                                                         const QList<NimboWorker> &remote)
{
    QHash<QString, qsizetype> localIndex;
    // If an id occurs twice locally, the later entry replaces the earlier one, and its path is the
    // one used.
    for (qsizetype i = 0; i < local.size(); ++i)
        localIndex.insert(local[i].id, i);

    QList<NimboWorker> merged;
    merged.reserve(local.size() + remote.size());
    QSet<QString> remoteIds;
    for (const NimboWorker &remoteWorker : remote) {
        remoteIds.insert(remoteWorker.id);
        NimboWorker worker = remoteWorker;
        const auto found = localIndex.constFind(remoteWorker.id);
        // Assigned in both cases, so a path that arrives with a remote Worker is dropped even when
        // no local Worker has that id.
        worker.workspacePath = found != localIndex.constEnd() ? local[*found].workspacePath : std::nullopt;
        merged.append(std::move(worker));
    }
    // Local [A, B] and remote [B, C] give [B, C, A], where B has its local path, C has none and A
    // is unchanged.
    for (const NimboWorker &worker : local) {
        if (!remoteIds.contains(worker.id))
            merged.append(worker);
    }
    return merged;
}

} // namespace vellora
