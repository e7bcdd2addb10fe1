#pragma once

#include <QString>

#include <optional>

namespace vellora {

// The agent command-line tool a Worker runs. Stored by name.
enum class NimboAgentProvider {
    cursorAgent,
    codex,
};

QString nimboAgentProviderName(NimboAgentProvider provider);

// The strict read of a stored name: only an exact name counts, anything else is `cursorAgent`.
NimboAgentProvider nimboAgentProviderFromName(QStringView name);

// The lenient read of texts that workers and agent logs write ("Codex", "cursor-agent", ...).
// Blank or unknown text gives none.
std::optional<NimboAgentProvider> parseNimboAgentProvider(const std::optional<QString> &text);

} // namespace vellora
