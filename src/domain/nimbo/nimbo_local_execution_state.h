#pragma once

#include "core/json.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QString>

#include <optional>

namespace vellora {

// The agent sessions a to-do's runs left on this computer, one per provider, so that a later
// hand-off of the same to-do resumes its session instead of starting afresh. Never synced.
struct NimboLocalExecutionState
{
    std::optional<QString> cursorSessionId{};
    std::optional<QString> codexThreadId{};
    // The provider of the last result that changed the state.
    std::optional<NimboAgentProvider> lastAgentProvider{};

    // Each key is optional text; a value of another kind throws FormatError. An unknown provider
    // name reads as none and keeps the session ids.
    static NimboLocalExecutionState fromJson(const Json &object);
    // Only the keys whose value is set.
    Json toJson() const;

    // The session to resume for `provider`, or none for a fresh one.
    std::optional<QString> resumeSessionFor(NimboAgentProvider provider) const;
    // The state after a result of `provider` that carried `sessionId`; a blank id changes nothing.
    NimboLocalExecutionState withResultSession(NimboAgentProvider provider, const QString &sessionId) const;

    friend bool operator==(const NimboLocalExecutionState &, const NimboLocalExecutionState &) = default;
};

} // namespace vellora
