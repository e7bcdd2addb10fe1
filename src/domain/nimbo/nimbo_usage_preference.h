#pragma once

#include <QString>

#include <optional>

namespace vellora {

// How the user means to use the supervisor, asked at onboarding. Stored by name.
enum class NimboUsagePreference {
    record,   // mostly writes to-dos down for now
    delegate, // mostly delegates work to the supervisor
};

QString nimboUsagePreferenceName(NimboUsagePreference preference);
// The value whose name equals the trimmed text exactly; none for blank or unknown text.
std::optional<NimboUsagePreference> nimboUsagePreferenceFromRaw(const std::optional<QString> &text);

} // namespace vellora
