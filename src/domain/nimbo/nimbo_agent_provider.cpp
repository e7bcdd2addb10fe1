/*
 * Turns agent names into a provider: one read is exact and falls back to a default, the other
 * takes several known spellings and answers none on failure.
 */
#include "domain/nimbo/nimbo_agent_provider.h"

#include "core/text.h"

namespace vellora {

NimboAgentProvider nimboAgentProviderFromName(QStringView name)
{
    return enumFromName<NimboAgentProvider>(name).value_or(NimboAgentProvider::cursorAgent);
}

std::optional<NimboAgentProvider> parseNimboAgentProvider(const std::optional<QString> &text)
{
    // An absent text is read like an empty one.
    const QString value = trimText(text.value_or(QString()));
    if (value == u"codex" || value == u"Codex")
        return NimboAgentProvider::codex;
    if (value == u"cursorAgent" || value == u"cursor" || value == u"Cursor" || value == u"cursor-agent")
        return NimboAgentProvider::cursorAgent;
    return enumFromName<NimboAgentProvider>(value);
}

} // namespace vellora
