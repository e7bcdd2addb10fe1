/*
 * Converts one queued outbox change to and from JSON, nesting the whole record through
 * SyncRecord's own conversion. Reading is strict: a missing key or an unknown type name throws, so
 * no half-read operation is returned.
 */
#include "domain/sync/sync_operation.h"

#include "core/errors.h"

namespace vellora {

Json SyncOperation::toJson() const
{
    Json json = Json::object();
    json["id"] = json::toStd(id);
    json["type"] = json::toStd(enumName(type));
    json["record"] = record.toJson();
    json["createdAt"] = json::toStd(createdAt.toIso8601());
    return json;
}

SyncOperation SyncOperation::fromJson(const Json &json)
{
    json::requireObject(json, "A sync operation");
    const QString typeName = json::requireString(json, "type");
    // Looked up before the other fields are read, so an unknown type is reported ahead of a bad
    // id, record or date.
    const auto type = enumFromName<SyncOperationType>(typeName);
    if (!type)
        throw FormatError(QStringLiteral("\"type\" has an unknown value \"%1\"").arg(typeName));
    return SyncOperation{
        .id = json::requireString(json, "id"),
        .type = *type,
        .record = SyncRecord::fromJson(json::requireField(json, "record")),
        .createdAt = json::requireDateTime(json, "createdAt"),
    };
}

} // namespace vellora
