#include "domain/nimbo/nimbo_agent_provider.h"

#include "core/text.h"

namespace vellora {

QString nimboAgentProviderName(NimboAgentProvider provider)
{
    switch (provider) {
    case NimboAgentProvider::cursorAgent:
        return QStringLiteral("cursorAgent");
    case NimboAgentProvider::codex:
        return QStringLiteral("codex");
    }
    return QStringLiteral("cursorAgent");
}

NimboAgentProvider nimboAgentProviderFromName(QStringView name)
{
    return name == u"codex" ? NimboAgentProvider::codex : NimboAgentProvider::cursorAgent;
}

std::optional<NimboAgentProvider> parseNimboAgentProvider(const std::optional<QString> &text)
{
    const QString value = trimText(text.value_or(QString()));
    if (value == u"codex" || value == u"Codex")
        return NimboAgentProvider::codex;
    if (value == u"cursorAgent" || value == u"cursor" || value == u"Cursor" || value == u"cursor-agent")
        return NimboAgentProvider::cursorAgent;
    return std::nullopt;
}

} // namespace vellora
