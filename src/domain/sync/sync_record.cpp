/*
 * Builds record keys and converts records to and from JSON. The payload is carried unchanged both
 * ways; beyond being an object, its content is not checked here.
 */
#include "domain/sync/sync_record.h"

#include "core/errors.h"

namespace vellora {

QString SyncRecord::entityKey(const QString &entityType, const QString &recordId)
{
    return entityType + u':' + recordId;
}

Json SyncRecord::toJson() const
{
    Json json = Json::object();
    json["entityType"] = json::toStd(entityType);
    json["recordId"] = json::toStd(recordId);
    json["revision"] = revision;
    json["updatedAt"] = json::toStd(updatedAt.toIso8601());
    json["deletedAt"] = json::fromOptionalDateTime(deletedAt);
    json["payload"] = payload;
    return json;
}

SyncRecord SyncRecord::fromJson(const Json &json)
{
    json::requireObject(json, "A sync record");
    const Json &payload = json::requireField(json, "payload");
    // Checked ahead of the other fields, so that every record read keeps the rule that its payload
    // is an object.
    if (!payload.is_object())
        throw FormatError(QStringLiteral("\"payload\" must be an object"));
    return SyncRecord{
        .entityType = json::requireString(json, "entityType"),
        .recordId = json::requireString(json, "recordId"),
        .revision = json::requireInt(json, "revision"),
        .updatedAt = json::requireDateTime(json, "updatedAt"),
        .deletedAt = json::optionalDateTime(json, "deletedAt"),
        .payload = payload,
    };
}

QString SyncRecord::toString() const
{
    return json::toCompactText(toJson());
}

} // namespace vellora
