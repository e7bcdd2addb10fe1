/*
 * Turns tasks into mailbox text and mailbox text into results. Both directions go through an
 * ordered list of key and value pairs: encodeTask fills one and hands it to encodeMap, while
 * decodeResult and decodeTaskWorkerId get theirs from decodeMap and look keys up in it. decodeMap
 * gathers the lines of a value first and decodes them only when the next known key or the end of
 * the text closes it. Defaults and conversions to numbers, dates and enums come after that, per
 * field.
 */
#include "domain/nimbo/nimbo_mailbox_protocol.h"

#include "core/enum_names.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_text_codec.h"

namespace vellora {

namespace {

const QString *valueOf(const NimboMailboxProtocol::Entries &entries, QStringView key)
{
    // The pointer leads into `entries`, so it holds only while that list is alive and unchanged;
    // optionalValue copies the text at once.
    for (const auto &[name, value] : entries) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

std::optional<QString> optionalValue(const NimboMailboxProtocol::Entries &entries, QStringView key)
{
    const QString *value = valueOf(entries, key);
    return value ? std::optional<QString>(*value) : std::nullopt;
}

std::optional<QString> emptyAsNull(const std::optional<QString> &text)
{
    return trimmedOrNone(text);
}

// Decimal, with an optional sign; anything else (blank, hex, out of range) is none.
std::optional<int> parseExitCode(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = trimText(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // A sign counts only in first place and with something after it: "-1" passes, while "-"
        // alone and "1-" are refused.
        const bool sign = i == 0 && (c == u'-' || c == u'+') && trimmed.size() > 1;
        if (!sign && (c < u'0' || c > u'9'))
            return std::nullopt;
    }
    // Digits alone do not ensure a fit: "2147483648" passes the loop but is one too large for a
    // 32-bit int, so toInt reports failure and the result is none.
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Closes a collected value: whitespace goes, then base64 and UTF-8; a failure keeps the raw text.
QString closeValue(const QString &collected)
{
    // Base64 may arrive wrapped or indented, and its blanks carry no data. They are removed in a
    // copy, because `collected` must stay as read for the fallback below.
    QString compact;
    compact.reserve(collected.size());
    for (const QChar c : collected) {
        if (!c.isSpace())
            compact.append(c);
    }
    if (const std::optional<QByteArray> bytes = nimbo_text::decodeBase64(compact)) {
        if (std::optional<QString> text = nimbo_text::decodeUtf8(*bytes))
            return std::move(*text);
    }
    return collected;
}

void store(NimboMailboxProtocol::Entries &entries, const QString &key, QString value)
{
    // Replacing in place keeps a repeated key at its first position and leaves one entry per key,
    // so valueOf may stop at the first match.
    for (auto &entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries.append({key, std::move(value)});
}

} // namespace

const QStringList &NimboMailboxProtocol::knownKeys()
{
    // This list decides where a value ends. A key written to a file but absent here would not
    // merely be ignored: its whole line would be joined to the value before it and could spoil
    // that value's base64.
    static const QStringList keys{
        QStringLiteral("version"),
        QStringLiteral("task_id"),
        QStringLiteral("title"),
        QStringLiteral("note"),
        QStringLiteral("category"),
        QStringLiteral("agent_provider"),
        QStringLiteral("created_at"),
        QStringLiteral("system_prompt"),
        QStringLiteral("resume_session_id"),
        QStringLiteral("conversation_id"),
        QStringLiteral("worker_id"),
        QStringLiteral("status"),
        QStringLiteral("summary"),
        QStringLiteral("report"),
        QStringLiteral("log_path"),
        QStringLiteral("exit_code"),
        QStringLiteral("finished_at"),
        QStringLiteral("session_id"),
        QStringLiteral("interrupt_stage"),
        QStringLiteral("resume_available"),
    };
    return keys;
}

QString NimboMailboxProtocol::encodeTask(const NimboMailboxTask &task)
{
    Entries entries{
        {QStringLiteral("version"), QStringLiteral("1")},
        {QStringLiteral("task_id"), task.taskId},
        {QStringLiteral("title"), task.title},
        {QStringLiteral("note"), task.note},
        {QStringLiteral("category"), task.category},
        {QStringLiteral("agent_provider"), enumName(task.agentProvider)},
        {QStringLiteral("created_at"), task.createdAt.toUtc().toIso8601()},
    };
    const QString systemPrompt = trimText(task.systemPrompt);
    if (!systemPrompt.isEmpty())
        entries.append({QStringLiteral("system_prompt"), systemPrompt});
    if (task.resumeSessionId && !task.resumeSessionId->isEmpty())
        entries.append({QStringLiteral("resume_session_id"), *task.resumeSessionId});
    if (task.conversationId && !task.conversationId->isEmpty())
        entries.append({QStringLiteral("conversation_id"), *task.conversationId});
    if (!task.workerId.isEmpty())
        entries.append({QStringLiteral("worker_id"), task.workerId});
    return encodeMap(entries);
}

NimboMailboxResult NimboMailboxProtocol::decodeResult(const QString &text)
{
    const Entries entries = decodeMap(text);
    const auto value = [&](QStringView key) { return optionalValue(entries, key); };
    NimboMailboxResult result;
    result.taskId = value(u"task_id").value_or(QString());
    result.status = value(u"status").value_or(QStringLiteral("failed"));
    result.summary = value(u"summary").value_or(QString());
    result.report = value(u"report");
    result.logPath = value(u"log_path");
    result.exitCode = parseExitCode(value(u"exit_code"));
    result.finishedAt = parseDate(value(u"finished_at"));
    result.sessionId = emptyAsNull(value(u"session_id"));
    result.conversationId = emptyAsNull(value(u"conversation_id"));
    result.workerId = emptyAsNull(value(u"worker_id"));
    result.agentProvider = parseNimboAgentProvider(value(u"agent_provider"));
    result.interruptStage = emptyAsNull(value(u"interrupt_stage"));
    // Only "1", with blanks around it allowed, means yes; a missing key or a text such as "true"
    // reads as no.
    result.resumeAvailable = trimText(value(u"resume_available").value_or(QString())) == u"1";
    return result;
}

std::optional<QString> NimboMailboxProtocol::decodeTaskWorkerId(const QString &text)
{
    return emptyAsNull(optionalValue(decodeMap(text), u"worker_id"));
}

QString NimboMailboxProtocol::encodeMap(const Entries &entries)
{
    QString text;
    for (const auto &[key, value] : entries) {
        text += key;
        text += u'=';
        // Base64 output here has no line breaks, so a value of several lines still fills one line
        // of the file: "a", a line feed and "b" become "YQpi". It is plain ASCII, which makes
        // fromLatin1 exact.
        text += QString::fromLatin1(value.toUtf8().toBase64());
        text += u'\n';
    }
    return text;
}

NimboMailboxProtocol::Entries NimboMailboxProtocol::decodeMap(const QString &text)
{
    Entries entries;
    std::optional<QString> openKey;
    QString collected;
    // Does nothing while no key is open, so text ahead of the first known key is dropped.
    const auto close = [&] {
        if (openKey)
            store(entries, *openKey, closeValue(collected));
        openKey.reset();
        collected.clear();
    };

    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        const QStringView line = QStringView(text).sliced(start, end - start);
        // Steps onto the line feed of a CRLF pair, so that the pair ends one line and not two.
        if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;

        if (trimmedView(line).isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Splitting at the first "=" leaves padding in the value: "version=MQ==" gives the key
        // "version" and the value "MQ==". A wrapped line "MQ==" also has an "=" after its first
        // character, but "MQ" is no known key, so the line continues the open value.
        if (equals >= 1 && knownKeys().contains(line.first(equals))) {
            // Must come before openKey changes, since it stores the collected text under the
            // previous key.
            close();
            openKey = line.first(equals).toString();
            collected = line.sliced(equals + 1).toString();
        } else if (openKey) {
            collected += line;
        }
    }
    // No key line follows the last value, so without this call it would be lost.
    close();
    return entries;
}

std::optional<DateTime> NimboMailboxProtocol::parseDate(const std::optional<QString> &text)
{
    if (!text || trimText(*text).isEmpty())
        return std::nullopt;
    return DateTime::tryParse(trimText(*text));
}

} // namespace vellora
