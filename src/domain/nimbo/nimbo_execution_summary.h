#pragma once

#include "domain/nimbo/nimbo_agent_provider.h"

#include <QString>

#include <optional>

namespace vellora {

// The title and detail of the task a log belongs to, taken from its prompt.
struct NimboPromptHeadline
{
    std::optional<QString> title{};
    std::optional<QString> detail{};

    bool isEmpty() const { return !title && !detail; }

    friend bool operator==(const NimboPromptHeadline &, const NimboPromptHeadline &) = default;
};

// Reads an agent log: the prompt header line the worker writes, then JSON lines of Codex
// `exec --json`, of the Codex app-server client, or Cursor Agent's stream-json. Pure functions
// that accept any text (an agent can write anything into its log) and never fail: lines that are
// not JSON, members of unexpected kinds and a truncated last line are passed over.
class NimboExecutionSummary
{
public:
    // The agent's final answer, or none.
    static std::optional<QString> extractedAgentResult(const QString &raw);
    // The agent's messages in order, each once, separated by an empty line (possibly empty).
    static QString readableTranscript(const QString &raw);
    // The final answer, else the readable transcript, else the raw text.
    static QString fullText(const QString &raw);
    // The lines trimmed, blank ones dropped, joined with single blanks.
    static QString compact(const QString &text);
    // The agent session (Cursor) or thread (Codex) id, trimmed, or none.
    static std::optional<QString> extractSessionId(const QString &raw);
    // Which agent wrote the log, or none.
    static std::optional<NimboAgentProvider> inferAgentProvider(const QString &raw);
    // The worker reports a run as failed whenever the agent's exit status is not 0, though the
    // agent may have answered: a successful closing event in the log makes it "completed".
    static QString resolveReportedStatus(const QString &status, const QString &raw);
    // The task's title and its note on one line, from the prompt (the Worker's system prompt, which
    // precedes every prompt, is skipped).
    static NimboPromptHeadline extractPromptHeadline(const QString &raw, const QString &systemPrompt);

    // What the result intake takes from one log, reading it fewer times than the calls above.
    struct Digest
    {
        std::optional<QString> extractedAgentResult{};
        QString readableTranscript{};
        QString fullText{};
        std::optional<QString> sessionId{};
        QString status{};
    };
    static Digest digest(const QString &raw, const QString &reportedStatus);
};

} // namespace vellora
