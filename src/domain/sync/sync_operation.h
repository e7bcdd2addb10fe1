#pragma once

#include "core/enum_names.h"
#include "domain/sync/sync_record.h"

namespace vellora {

// Stored by name.
enum class SyncOperationType { upsert, delete_ };

template<>
struct EnumNames<SyncOperationType>
{
    static constexpr std::u16string_view type = u"SyncOperationType";
    static constexpr std::array<std::u16string_view, 2> names{u"upsert", u"delete"};
};

// One queued change in the local outbox: push this version of a record.
struct SyncOperation
{
    // Unique within the outbox: the record's key, ":" and its revision.
    QString id{};
    SyncOperationType type = SyncOperationType::upsert;
    SyncRecord record{};
    // When the change was queued (UTC).
    DateTime createdAt{};

    // "id", "type", "record", "createdAt".
    Json toJson() const;
    // All four keys required; a type other than "upsert" or "delete" throws FormatError.
    static SyncOperation fromJson(const Json &json);

    friend bool operator==(const SyncOperation &, const SyncOperation &) = default;
};

} // namespace vellora
