#pragma once

#include "core/enum_names.h"

#include <QString>

#include <optional>

namespace vellora {

// The agent command-line tool a Worker runs. Stored by name.
enum class NimboAgentProvider {
    cursorAgent,
    codex,
};

template<>
struct EnumNames<NimboAgentProvider>
{
    static constexpr std::u16string_view type = u"NimboAgentProvider";
    static constexpr std::array<std::u16string_view, 2> names{u"cursorAgent", u"codex"};
};

// The strict read of a stored name: only an exact name counts, anything else is `cursorAgent`.
NimboAgentProvider nimboAgentProviderFromName(QStringView name);

// The lenient read of texts that workers and agent logs write ("Codex", "cursor-agent", ...).
// Blank or unknown text gives none.
std::optional<NimboAgentProvider> parseNimboAgentProvider(const std::optional<QString> &text);

} // namespace vellora
