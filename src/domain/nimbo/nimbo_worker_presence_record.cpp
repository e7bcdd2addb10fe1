/*
 * Turns synced heartbeat records into the status shown for one Worker, and converts single records
 * to and from JSON. Payloads pass through readAll, which parses each with fromJson;
 * describeForWorker then picks the newest record that matches the query, and describeRecord judges
 * it by age first and by its task counts after that. The functions keep no state between calls,
 * and time comes in as an argument, so the same records and times give the same answer.
 */
#include "domain/nimbo/nimbo_worker_presence_record.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_json.h"

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

constexpr qint64 s_microsPerSecond = 1000000;
// Ages are compared in microseconds, so 300 s is 300,000,000. Both limits are tested with a strict
// "greater than": a heartbeat exactly 60 s old still counts as fresh.
constexpr qint64 s_expiredAfter = 300 * s_microsPerSecond;
constexpr qint64 s_staleAfter = 60 * s_microsPerSecond;

// Counts written by other clients may arrive as whole reals ("2.0"); a fraction is cut off.
int countField(const Json &object, std::string_view key)
{
    const auto value = json::optionalNumber(object, key);
    // NaN and infinities count as 0, since neither has a usable int value.
    if (!value || !std::isfinite(*value))
        return 0;
    // The clamp has to come before the cast, because converting a real outside the int range is
    // undefined behaviour. So -3.0 gives 0, 2.7 gives 2 and 5e12 gives 1,000,000,000.
    return static_cast<int>(std::clamp(*value, 0.0, 1e9));
}

NimboWorkerStatusDescription described(const NimboWorkerPresenceRecord &record, NimboWorkerPresence presence,
                                       NimboWorkerStatusKind kind, int count,
                                       const std::optional<DateTime> &referenceTime)
{
    NimboWorkerStatusDescription description;
    description.presence = presence;
    description.kind = kind;
    description.count = count;
    // Converted here because the description holds local time, while toJson publishes the
    // heartbeat in UTC.
    description.lastHeartbeatAt = record.heartbeatAt.toLocal();
    description.referenceTime = referenceTime;
    return description;
}

} // namespace

NimboWorkerPresenceRecord NimboWorkerPresenceRecord::fromJson(const Json &object)
{
    json::requireObject(object, "Worker presence");
    NimboWorkerPresenceRecord record;
    record.deviceId = json::requireString(object, "deviceId");
    // A missing name or platform keeps the default set in the struct.
    if (auto name = json::optionalString(object, "deviceName"))
        record.deviceName = *name;
    if (auto platform = json::optionalString(object, "platform"))
        record.platform = *platform;
    record.heartbeatAt = json::requireDateTime(object, "heartbeatAt");
    // More forgiving than the heartbeat above: a missing or unfamiliar presence reads as offline
    // instead of failing the record.
    record.presence = nimboWorkerPresenceFromName(json::optionalString(object, "presence").value_or(QString()));
    record.agentProvider = json::optionalString(object, "agentProvider");
    record.runningTaskCount = countField(object, "runningTaskCount");
    record.inboxTaskCount = countField(object, "inboxTaskCount");
    record.workerId = json::optionalString(object, "workerId");
    record.workerName = json::optionalString(object, "workerName");
    return record;
}

QList<NimboWorkerPresenceRecord> NimboWorkerPresenceRecord::readAll(const QList<Json> &payloads)
{
    // The optional handed back is never empty: fromJson either yields a record or throws, and it
    // is the throw that marks a payload as unreadable.
    return nimbo_json::readEachSkippingUnreadable<NimboWorkerPresenceRecord>(
        payloads, "a Worker presence record",
        [](const Json &payload) { return std::optional<NimboWorkerPresenceRecord>(fromJson(payload)); });
}

Json NimboWorkerPresenceRecord::toJson() const
{
    Json object = Json::object();
    object["deviceId"] = json::fromString(deviceId);
    object["deviceName"] = json::fromString(deviceName);
    object["platform"] = json::fromString(platform);
    // UTC keeps the published text independent of this device's time zone.
    object["heartbeatAt"] = json::fromString(heartbeatAt.toUtc().toIso8601());
    object["presence"] = json::fromString(enumName(presence));
    object["agentProvider"] = json::fromOptionalString(agentProvider);
    object["runningTaskCount"] = runningTaskCount;
    object["inboxTaskCount"] = inboxTaskCount;
    object["workerId"] = json::fromOptionalString(workerId);
    object["workerName"] = json::fromOptionalString(workerName);
    return object;
}

NimboWorkerStatusDescription NimboWorkerPresenceRecord::describeRecord(const NimboWorkerPresenceRecord &record,
                                                                       const std::optional<DateTime> &referenceTime,
                                                                       const DateTime &now)
{
    using Kind = NimboWorkerStatusKind;
    using Presence = NimboWorkerPresence;
    // Positive when the heartbeat lies before the reference. A heartbeat ahead of it, say from a
    // device whose clock runs fast, gives a negative age and passes both age limits as fresh.
    const qint64 age = record.heartbeatAt.microsecondsTo(referenceTime.value_or(now));
    // A record published as stale still counts as live here, so its task counts can decide the
    // status below.
    const bool live = record.presence != Presence::offline && record.presence != Presence::unknown;

    // Must precede the 60 s check, because reported running tasks stretch the allowed age to 300
    // s. With a heartbeat 120 s old, a live record with 2 running tasks is running with count 2,
    // while one with none is a recent heartbeat.
    if (live && record.runningTaskCount > 0 && age <= s_expiredAfter)
        return described(record, Presence::onlineRunning, Kind::running, record.runningTaskCount, referenceTime);
    // Age is judged before liveness, so an offline record 400 s old reads as an expired heartbeat
    // and one 90 s old as a recent one. Only a fresh offline or unknown record becomes
    // unavailable.
    if (age > s_expiredAfter)
        return described(record, Presence::stale, Kind::heartbeatExpired, 0, referenceTime);
    if (age > s_staleAfter)
        return described(record, Presence::stale, Kind::recentHeartbeat, 0, referenceTime);
    if (!live)
        return NimboWorkerStatusDescription::unavailable();
    // A live record with a positive running count has already returned above, so what arrives here
    // is a record published as running without such a count, shown for example as running with 0.
    if (record.presence == Presence::onlineRunning || record.runningTaskCount > 0)
        return described(record, Presence::onlineRunning, Kind::running, record.runningTaskCount, referenceTime);
    // Also reached by a record published as stale: with a fresh heartbeat and 3 inbox tasks it is
    // shown as waiting with count 3.
    if (record.inboxTaskCount > 0)
        return described(record, Presence::onlineIdle, Kind::inboxWaiting, record.inboxTaskCount, referenceTime);
    if (record.presence == Presence::onlineIdle)
        return described(record, Presence::onlineIdle, Kind::idle, 0, referenceTime);
    // A stale record whose heartbeat is fresh: the publisher saw something wrong.
    return NimboWorkerStatusDescription::unavailable();
}

NimboWorkerStatusDescription
NimboWorkerPresenceRecord::describeForWorker(const QList<NimboWorkerPresenceRecord> &records, const WorkerQuery &query)
{
    // The pointers refer into the caller's list, which stays unchanged for the whole call, so no
    // record is copied.
    QList<const NimboWorkerPresenceRecord *> candidates;
    for (const auto &record : records) {
        if (record.workerId && *record.workerId == query.workerId)
            candidates.append(&record);
    }
    // A fallback only: once one record names this Worker, records without an id are ignored even
    // if they are newer. A record naming a different Worker is not admitted in either pass.
    if (candidates.isEmpty() && query.admitRecordsWithoutWorkerId) {
        for (const auto &record : records) {
            if (!record.workerId || trimText(*record.workerId).isEmpty())
                candidates.append(&record);
        }
    }
    if (candidates.isEmpty())
        return NimboWorkerStatusDescription::noHeartbeat();
    const NimboWorkerPresenceRecord *newest = candidates.first();
    for (const auto *candidate : candidates) {
        // Strictly later wins, so of two records with the same heartbeat the one earlier in the
        // list is kept.
        if (candidate->heartbeatAt.isAfter(newest->heartbeatAt))
            newest = candidate;
    }
    return describeRecord(*newest, query.referenceTime, query.now);
}

} // namespace vellora
