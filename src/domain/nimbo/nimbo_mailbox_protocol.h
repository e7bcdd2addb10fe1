#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vellora {

// One task as the application writes it into a Worker's inbox.
struct NimboMailboxTask
{
    QString taskId{};
    QString title{};
    QString note{};
    QString category{};
    NimboAgentProvider agentProvider = NimboAgentProvider::cursorAgent;
    DateTime createdAt{};
    QString systemPrompt{};
    std::optional<QString> resumeSessionId{};
    std::optional<QString> conversationId{};
    QString workerId{};
};

// One decoded result file.
struct NimboMailboxResult
{
    QString taskId{};
    // "completed", "failed" or "interrupted" as the worker wrote it; "failed" when missing.
    QString status{};
    QString summary{};
    std::optional<QString> report{};
    std::optional<QString> logPath{};
    std::optional<int> exitCode{};
    std::optional<DateTime> finishedAt{};
    std::optional<QString> sessionId{};
    std::optional<QString> conversationId{};
    std::optional<QString> workerId{};
    std::optional<NimboAgentProvider> agentProvider{};
    // "sigint", "processTree" or "session".
    std::optional<QString> interruptStage{};
    bool resumeAvailable = false;

    friend bool operator==(const NimboMailboxResult &, const NimboMailboxResult &) = default;
};

// Task and result files: one line per key, the key, "=", the standard base64 (with padding) of the
// UTF-8 value, and a line feed. The worker script reads and writes the same lines with `base64`.
class NimboMailboxProtocol
{
public:
    using Entries = QList<std::pair<QString, QString>>;

    // The 20 keys a reader recognises; any other "name=" line continues the value before it.
    static const QStringList &knownKeys();

    // The text of a task file: "version" to "created_at" always, then "system_prompt" (trimmed),
    // "resume_session_id", "conversation_id" and "worker_id" only when they hold something.
    static QString encodeTask(const NimboMailboxTask &task);
    // Never fails: missing keys take their defaults, values that do not decode stay raw.
    static NimboMailboxResult decodeResult(const QString &text);
    // The trimmed "worker_id" of a task file, or none when missing or blank.
    static std::optional<QString> decodeTaskWorkerId(const QString &text);

    // The lines of the entries, in order.
    static QString encodeMap(const Entries &entries);
    // Tolerant: lines end in LF, CR or CRLF; blank lines are skipped; a line that does not start
    // with a known key and "=" continues the open value (a value wrapped over lines); a value
    // whose base64 or UTF-8 does not decode is kept as the raw text collected for it; a later
    // occurrence of a key replaces an earlier one. In order of first occurrence.
    static Entries decodeMap(const QString &text);

    // The ISO-8601 time of a text; none for none, blank or unparsable text.
    static std::optional<DateTime> parseDate(const std::optional<QString> &text);
};

} // namespace vellora
