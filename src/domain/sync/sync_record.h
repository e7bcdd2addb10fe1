#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <optional>

namespace vellora {

// One version of one synchronised entity: a to-do, the list catalogue, the Worker list, the
// template set or a Worker's presence. A plain value; the payload is the entity's own JSON form.
struct SyncRecord
{
    // "todo", "todo_categories", "todo_user_templates", "nimbo_workers" or "nimbo_worker".
    QString entityType{};
    // The entity's id within its kind ("default" for the single documents).
    QString recordId{};
    // Each new local version is the previous revision plus one.
    qint64 revision = 0;
    DateTime updatedAt{};
    // Set on a deletion mark (tombstone).
    std::optional<DateTime> deletedAt{};
    // Always a JSON object.
    Json payload = Json::object();

    // entityType ":" recordId; two records are versions of one entity exactly when keys match.
    QString key() const { return entityKey(entityType, recordId); }
    static QString entityKey(const QString &entityType, const QString &recordId);
    bool isDeleted() const { return deletedAt.has_value(); }

    // "entityType", "recordId", "revision", "updatedAt", "deletedAt" (null for a live record, the
    // key is always present), "payload".
    Json toJson() const;
    // Every key but "deletedAt" is required and has no default; throws FormatError.
    static SyncRecord fromJson(const Json &json);
    // The compact JSON text of toJson.
    QString toString() const;

    friend bool operator==(const SyncRecord &, const SyncRecord &) = default;
};

} // namespace vellora
