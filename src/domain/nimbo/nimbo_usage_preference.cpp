/*
 * Maps a stored name to its enum value, treating an absent text like a blank one.
 */
#include "domain/nimbo/nimbo_usage_preference.h"

#include "core/text.h"

namespace vellora {

std::optional<NimboUsagePreference> nimboUsagePreferenceFromRaw(const std::optional<QString> &text)
{
    return enumFromName<NimboUsagePreference>(trimText(text.value_or(QString())));
}

} // namespace vellora
