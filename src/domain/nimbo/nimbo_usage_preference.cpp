#include "domain/nimbo/nimbo_usage_preference.h"

#include "core/text.h"

namespace vellora {

QString nimboUsagePreferenceName(NimboUsagePreference preference)
{
    switch (preference) {
    case NimboUsagePreference::record:
        return QStringLiteral("record");
    case NimboUsagePreference::delegate:
        return QStringLiteral("delegate");
    }
    return QStringLiteral("record");
}

std::optional<NimboUsagePreference> nimboUsagePreferenceFromRaw(const std::optional<QString> &text)
{
    const QString value = trimText(text.value_or(QString()));
    for (auto preference : {NimboUsagePreference::record, NimboUsagePreference::delegate}) {
        if (value == nimboUsagePreferenceName(preference))
            return preference;
    }
    return std::nullopt;
}

} // namespace vellora
