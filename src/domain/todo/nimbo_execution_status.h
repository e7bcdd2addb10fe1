#pragma once

#include "core/enum_names.h"

#include <QString>

#include <optional>

namespace vellora {

// Where a to-do's Nimbo task stands. A to-do keeps the raw name text, read through
// nimboExecutionStatusFromRaw, so texts from newer or older peers never fail a read.
enum class NimboExecutionStatus { waiting, queued, running, completed, failed, requiresAttention };

template<>
struct EnumNames<NimboExecutionStatus>
{
    static constexpr std::u16string_view type = u"NimboExecutionStatus";
    static constexpr std::array<std::u16string_view, 6> names{u"waiting",   u"queued", u"running",
                                                              u"completed", u"failed", u"requiresAttention"};
};

// Absent or empty gives waiting, the legacy "succeeded" completed, an exact (case-sensitive,
// untrimmed) name its value, anything else waiting. Never fails.
NimboExecutionStatus nimboExecutionStatusFromRaw(QStringView raw);
NimboExecutionStatus nimboExecutionStatusFromRaw(const std::optional<QString> &raw);

} // namespace vellora
