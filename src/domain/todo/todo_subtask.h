#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace vellora {

// What TodoSubtask::copyWith may change; a field left empty keeps the current value.
struct TodoSubtaskPatch
{
    std::optional<QString> title{};
    std::optional<bool> completed{};
};

// A titled, checkable step of a to-do. The id is opaque: any text unique within its to-do.
struct TodoSubtask
{
    QString id{};
    QString title{};
    bool completed = false;

    // "id", "title", "completed", in this order.
    Json toJson() const;
    // "id" and "title" required texts, "completed" optional (false); throws FormatError.
    static TodoSubtask fromJson(const Json &json);
    TodoSubtask copyWith(const TodoSubtaskPatch &patch) const;

    friend bool operator==(const TodoSubtask &, const TodoSubtask &) = default;
};

} // namespace vellora
