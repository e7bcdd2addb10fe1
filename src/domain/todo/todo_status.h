#pragma once

#include "core/enum_names.h"

namespace vellora {

// Life-cycle state of a to-do; stored by name.
enum class TodoStatus { pending, inProgress, completed, archived };

// Chosen in the editor; stored and carried, but nothing orders or filters by it.
enum class TodoPriority { urgent, high, medium, low };

template<>
struct EnumNames<TodoStatus>
{
    static constexpr std::u16string_view type = u"TodoStatus";
    static constexpr std::array<std::u16string_view, 4> names{u"pending", u"inProgress", u"completed", u"archived"};
};

template<>
struct EnumNames<TodoPriority>
{
    static constexpr std::u16string_view type = u"TodoPriority";
    static constexpr std::array<std::u16string_view, 4> names{u"urgent", u"high", u"medium", u"low"};
};

} // namespace vellora
