/*
 * Finds, labels and reads the execution logs in a workspace's mailboxes. The free functions do the
 * blocking file work and parsing; the coroutines at the end pass them copies of their arguments
 * through inBackground and await the future. A session listing starts from the plain file listing,
 * fills in session, headline and provider, drops logs of another provider and groups the rest;
 * rounds are then read from the files of one such group. Nothing is cached, so a log may vanish in
 * between: the listing keeps its entry without a headline, while reading it throws.
 */
#include "data/nimbo/nimbo_worker_service.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_mailbox_files.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_text_codec.h"

#include <QCoroFuture>

#include <QFileInfo>

#include <algorithm>

namespace vellora {

namespace {

const QString s_logMissing = QStringLiteral("找不到执行日志。");

QString forwardSlashes(const QString &path)
{
    QString copy = path;
    return copy.replace(u'\\', u'/');
}

// Expects forward slashes. Without any, lastIndexOf gives -1 and the slice starts at 0, so "a.log"
// comes back whole; "logs/" ends in a slash and gives none.
std::optional<QString> lastSegment(const QString &path)
{
    const QString name = path.sliced(path.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// A missing file and a failed read both give none, the latter with a warning, so one bad log does
// not end the listing of the others.
std::optional<QString> readText(const QString &path)
{
    try {
        const std::optional<QByteArray> bytes = nimbo_files::read(path);
        if (bytes)
            return nimbo_text::lenientUtf8(*bytes);
    } catch (const StateError &error) {
        qCWarning(lcNimbo).noquote() << error.text();
    }
    return std::nullopt;
}

// The log files of every mailbox, newest first.
QList<NimboWorkerLogFile> listLogsNow(const QString &workspacePath)
{
    QList<NimboWorkerLogFile> logs;
    for (const NimboSessionMailbox &mailbox : NimboWorkerService::listMailboxes(workspacePath)) {
        const QString folder = mailbox.logsPath();
        if (!nimbo_files::isFolder(folder))
            continue;
        for (const QString &name : nimbo_files::fileNames(folder, u".log", true)) {
            const QString path = folder + u'/' + name;
            // A blank mailbox session leaves sessionId empty, and listSessionsNow then looks for
            // one elsewhere.
            logs.append(NimboWorkerLogFile{
                .path = path,
                .fileName = name,
                .modifiedAt = DateTime::fromQDateTime(QFileInfo(path).lastModified()),
                .taskId = NimboWorkerLogFile::taskIdFromFileName(name),
                .sessionId = trimmedOrNone(mailbox.sessionId),
            });
        }
    }
    // Stable, so logs with equal times keep the mailbox and file order in which they were
    // collected.
    std::stable_sort(logs.begin(), logs.end(),
                     [](const auto &a, const auto &b) { return a.modifiedAt > b.modifiedAt; });
    return logs;
}

// Session ids by log path, full path and file name, from the conversation indexes.
QHash<QString, QString> sessionIdsFromConversationIndex(const QString &workspacePath)
{
    QHash<QString, QString> sessions;
    const QString folder = NimboConversationIndex::directoryPath(workspacePath);
    QStringList names;
    // Failing to list the folder leaves names empty: sessions can still come from the mailbox or
    // the log text.
    try {
        names = nimbo_files::fileNames(folder, u".json");
    } catch (const StateError &error) {
        qCWarning(lcNimbo).noquote() << error.text();
    }
    for (const QString &name : names) {
        // Cuts the 5 characters of ".json": "t1.json" gives task id "t1".
        const QString taskId = name.first(name.size() - 5);
        for (const NimboExecutionRun &run : NimboConversationIndex::readNow(workspacePath, taskId)) {
            const QString session = trimText(run.sessionId);
            const QString logPath = trimText(run.logPath.value_or(QString()));
            if (session.isEmpty() || logPath.isEmpty())
                continue;
            const QString normalised = forwardSlashes(logPath);
            // A recorded "logs\a.log" is stored under that text, "logs/a.log" and "a.log", so a
            // log still matches when its path was written in another form. insert replaces an
            // earlier value, so for a shared key the run read last wins.
            sessions.insert(logPath, session);
            sessions.insert(normalised, session);
            if (const std::optional<QString> fileName = lastSegment(normalised))
                sessions.insert(*fileName, session);
        }
    }
    return sessions;
}

QList<NimboWorkerLogSession> listSessionsNow(const QString &workspacePath, NimboAgentProvider provider,
                                             const QString &systemPrompt)
{
    const QList<NimboWorkerLogFile> logs = listLogsNow(workspacePath);
    if (logs.isEmpty())
        return {};
    const QHash<QString, QString> sessionByLog = sessionIdsFromConversationIndex(workspacePath);

    QList<NimboWorkerLogFile> kept;
    for (NimboWorkerLogFile log : logs) {
        std::optional<QString> session = trimmedOrNone(log.sessionId);
        if (!session) {
            // From most to least specific: the bare file name comes last because two mailboxes may
            // hold logs of the same name.
            const QStringList keys{log.path, forwardSlashes(log.path), log.fileName};
            for (const QString &key : keys) {
                if (const auto found = sessionByLog.constFind(key); found != sessionByLog.cend()) {
                    session = *found;
                    break;
                }
            }
        }
        std::optional<NimboAgentProvider> logProvider;
        if (const std::optional<QString> text = readText(log.path)) {
            const NimboPromptHeadline headline = NimboExecutionSummary::extractPromptHeadline(*text, systemPrompt);
            log.title = headline.title;
            log.detail = headline.detail;
            // The log's own text is the last resort, after the mailbox and the conversation index.
            if (!session)
                session = NimboExecutionSummary::extractSessionId(*text);
            // The provider is inferred only once a session is known; a log without one, or one
            // that cannot be read, keeps an unknown provider and so passes the filter below.
            if (session)
                logProvider = NimboExecutionSummary::inferAgentProvider(*text);
        }
        if (logProvider && *logProvider != provider)
            continue;
        log.sessionId = session ? session : log.sessionId;
        log.provider = logProvider;
        kept.append(std::move(log));
    }
    return NimboWorkerLogSession::groupBySession(kept);
}

// Falls back to the trimmed raw text when parsing yields only blanks, so a plain-text log still
// shows. A blank log gives an empty string, not an error.
QString readTranscriptNow(const QString &path)
{
    const std::optional<QByteArray> bytes = nimbo_files::read(path);
    if (!bytes)
        throw StateError(s_logMissing);
    const QString raw = nimbo_text::lenientUtf8(*bytes);
    QString transcript = NimboExecutionSummary::readableTranscript(raw);
    if (!trimmedView(transcript).isEmpty())
        return transcript;
    return trimText(raw);
}

// Takes its own copy of the list, since it sorts it oldest first. A file that has gone throws out
// of the loop, so no partial list of rounds is returned.
QList<NimboWorkerLogRound> readRoundsNow(QList<NimboWorkerLogFile> files)
{
    std::stable_sort(files.begin(), files.end(),
                     [](const auto &a, const auto &b) { return a.modifiedAt < b.modifiedAt; });
    QList<NimboWorkerLogRound> rounds;
    for (const NimboWorkerLogFile &file : files) {
        const QString text = readTranscriptNow(file.path);
        // Skipped before numbering, so there are no gaps: logs of 10:00, 10:05 (blank) and 10:10
        // become rounds 1 and 2.
        if (trimmedView(text).isEmpty())
            continue;
        rounds.append(NimboWorkerLogRound{
            .number = static_cast<int>(rounds.size()) + 1,
            .time = file.modifiedAt,
            .text = text,
            .title = file.title,
            .detail = file.detail,
        });
    }
    return rounds;
}

} // namespace

QCoro::Task<QList<NimboWorkerLogFile>> NimboWorkerService::listWorkerLogs(QString workspacePath)
{
    // The path is captured by value because the lambda runs on another thread; it uses no member
    // of the service.
    QFuture<QList<NimboWorkerLogFile>> listing = inBackground([workspacePath] { return listLogsNow(workspacePath); });
    co_return co_await listing;
}

QCoro::Task<QList<NimboWorkerLogSession>>
NimboWorkerService::listWorkerLogSessions(QString workspacePath, NimboAgentProvider provider, QString systemPrompt)
{
    QFuture<QList<NimboWorkerLogSession>> listing = inBackground(
        [workspacePath, provider, systemPrompt] { return listSessionsNow(workspacePath, provider, systemPrompt); });
    co_return co_await listing;
}

// Groups files the caller already holds, without reading them: unlike listWorkerLogSessions it
// adds no headline, provider or session id.
QList<NimboWorkerLogSession> NimboWorkerService::groupLogsBySession(const QList<NimboWorkerLogFile> &files)
{
    return NimboWorkerLogSession::groupBySession(files);
}

QCoro::Task<QList<NimboWorkerLogRound>> NimboWorkerService::readSessionRounds(NimboWorkerLogSession session)
{
    QFuture<QList<NimboWorkerLogRound>> reading =
        inBackground([files = session.files] { return readRoundsNow(files); });
    co_return co_await reading;
}

// Reads the whole file, not just the last kLogTailBytes as the result intake does.
QCoro::Task<QString> NimboWorkerService::readLogTranscript(QString path)
{
    QFuture<QString> reading = inBackground([path] { return readTranscriptNow(path); });
    co_return co_await reading;
}

} // namespace vellora
