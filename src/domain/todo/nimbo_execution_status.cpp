/*
 * Maps stored status text to the enum, with waiting as the fallback for both overloads.
 */
#include "domain/todo/nimbo_execution_status.h"

namespace vellora {

NimboExecutionStatus nimboExecutionStatusFromRaw(QStringView raw)
{
    // Needed before the lookup, because "succeeded" is not an enum name and would read as waiting.
    if (raw == u"succeeded")
        return NimboExecutionStatus::completed;
    return enumFromName<NimboExecutionStatus>(raw).value_or(NimboExecutionStatus::waiting);
}

NimboExecutionStatus nimboExecutionStatusFromRaw(const std::optional<QString> &raw)
{
    return raw ? nimboExecutionStatusFromRaw(QStringView(*raw)) : NimboExecutionStatus::waiting;
}

} // namespace vellora
