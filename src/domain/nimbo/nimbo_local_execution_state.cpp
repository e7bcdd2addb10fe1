/*
 * Keeps one resumable session id per provider and converts the state to and from JSON. An id
 * enters through withResultSession, which returns a changed copy and leaves the original alone,
 * and comes back out through resumeSessionFor when the same provider runs again.
 */
#include "domain/nimbo/nimbo_local_execution_state.h"

#include "core/text.h"

namespace vellora {

NimboLocalExecutionState NimboLocalExecutionState::fromJson(const Json &object)
{
    json::requireObject(object, "Nimbo local execution state");
    NimboLocalExecutionState state;
    state.cursorSessionId = json::optionalString(object, "cursorSessionId");
    state.codexThreadId = json::optionalString(object, "codexThreadId");
    if (const auto provider = json::optionalString(object, "lastAgentProvider"))
        state.lastAgentProvider = enumFromName<NimboAgentProvider>(*provider);
    return state;
}

Json NimboLocalExecutionState::toJson() const
{
    Json object = Json::object();
    if (cursorSessionId)
        object["cursorSessionId"] = json::fromString(*cursorSessionId);
    if (codexThreadId)
        object["codexThreadId"] = json::fromString(*codexThreadId);
    if (lastAgentProvider)
        object["lastAgentProvider"] = json::fromString(enumName(*lastAgentProvider));
    return object;
}

std::optional<QString> NimboLocalExecutionState::resumeSessionFor(NimboAgentProvider provider) const
{
    // Whatever is not codex takes the Cursor slot, both here and in withResultSession, so the two
    // branches must change together.
    return provider == NimboAgentProvider::codex ? codexThreadId : cursorSessionId;
}

NimboLocalExecutionState NimboLocalExecutionState::withResultSession(NimboAgentProvider provider,
                                                                     const QString &sessionId) const
{
    const QString trimmed = trimText(sessionId);
    // Leaving before lastAgentProvider is set keeps an earlier session resumable and does not name
    // a provider that gave no id.
    if (trimmed.isEmpty())
        return *this;
    NimboLocalExecutionState next = *this;
    if (provider == NimboAgentProvider::codex)
        next.codexThreadId = trimmed;
    else
        next.cursorSessionId = trimmed;
    next.lastAgentProvider = provider;
    return next;
}

} // namespace vellora
