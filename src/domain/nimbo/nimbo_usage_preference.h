#pragma once

#include "core/enum_names.h"

#include <QString>

#include <optional>

namespace vellora {

// How the user means to use the supervisor, asked at onboarding. Stored by name.
enum class NimboUsagePreference {
    record,   // mostly writes to-dos down for now
    delegate, // mostly delegates work to the supervisor
};

template<>
struct EnumNames<NimboUsagePreference>
{
    static constexpr std::u16string_view type = u"NimboUsagePreference";
    static constexpr std::array<std::u16string_view, 2> names{u"record", u"delegate"};
};

// The value whose name equals the trimmed text exactly; none for blank or unknown text.
std::optional<NimboUsagePreference> nimboUsagePreferenceFromRaw(const std::optional<QString> &text);

} // namespace vellora
