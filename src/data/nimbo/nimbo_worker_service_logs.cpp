#include "data/nimbo/nimbo_worker_service.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_mailbox_files.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_text_codec.h"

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

std::optional<QString> lastSegment(const QString &path)
{
    const QString name = path.sliced(path.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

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

} // namespace

QCoro::Task<QList<NimboWorkerLogFile>> NimboWorkerService::listWorkerLogs(QString workspacePath)
{
    QList<NimboWorkerLogFile> logs;
    for (const NimboSessionMailbox &mailbox : listMailboxes(workspacePath)) {
        const QString folder = mailbox.logsPath();
        if (!nimbo_files::isFolder(folder))
            continue;
        for (const QString &name : nimbo_files::fileNames(folder, u".log", true)) {
            const QString path = folder + u'/' + name;
            logs.append(NimboWorkerLogFile{
                .path = path,
                .fileName = name,
                .modifiedAt = DateTime::fromQDateTime(QFileInfo(path).lastModified()),
                .taskId = NimboWorkerLogFile::taskIdFromFileName(name),
                .sessionId = trimmedOrNone(mailbox.sessionId),
            });
        }
    }
    std::stable_sort(logs.begin(), logs.end(),
                     [](const auto &a, const auto &b) { return a.modifiedAt > b.modifiedAt; });
    co_return logs;
}

QCoro::Task<QHash<QString, QString>> NimboWorkerService::sessionIdsFromConversationIndex(QString workspacePath)
{
    QHash<QString, QString> sessions;
    const QString folder = NimboConversationIndex::directoryPath(workspacePath);
    QStringList names;
    try {
        names = nimbo_files::fileNames(folder, u".json");
    } catch (const StateError &error) {
        qCWarning(lcNimbo).noquote() << error.text();
    }
    for (const QString &name : names) {
        const QString taskId = name.first(name.size() - 5);
        QCoro::Task<QList<NimboExecutionRun>> reading = NimboConversationIndex::read(workspacePath, taskId);
        const QList<NimboExecutionRun> runs = co_await std::move(reading);
        for (const NimboExecutionRun &run : runs) {
            const QString session = trimText(run.sessionId);
            const QString logPath = trimText(run.logPath.value_or(QString()));
            if (session.isEmpty() || logPath.isEmpty())
                continue;
            const QString normalised = forwardSlashes(logPath);
            sessions.insert(logPath, session);
            sessions.insert(normalised, session);
            if (const std::optional<QString> fileName = lastSegment(normalised))
                sessions.insert(*fileName, session);
        }
    }
    co_return sessions;
}

QCoro::Task<QList<NimboWorkerLogSession>>
NimboWorkerService::listWorkerLogSessions(QString workspacePath, NimboAgentProvider provider, QString systemPrompt)
{
    QCoro::Task<QList<NimboWorkerLogFile>> listing = listWorkerLogs(workspacePath);
    const QList<NimboWorkerLogFile> logs = co_await std::move(listing);
    if (logs.isEmpty())
        co_return QList<NimboWorkerLogSession>();
    QCoro::Task<QHash<QString, QString>> mapping = sessionIdsFromConversationIndex(workspacePath);
    const QHash<QString, QString> sessionByLog = co_await std::move(mapping);

    QList<NimboWorkerLogFile> kept;
    for (NimboWorkerLogFile log : logs) {
        std::optional<QString> session = trimmedOrNone(log.sessionId);
        if (!session) {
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
            if (!session)
                session = NimboExecutionSummary::extractSessionId(*text);
            if (session)
                logProvider = NimboExecutionSummary::inferAgentProvider(*text);
        }
        if (logProvider && *logProvider != provider)
            continue;
        log.sessionId = session ? session : log.sessionId;
        log.provider = logProvider;
        kept.append(std::move(log));
    }
    co_return groupLogsBySession(kept);
}

QList<NimboWorkerLogSession> NimboWorkerService::groupLogsBySession(const QList<NimboWorkerLogFile> &files)
{
    return NimboWorkerLogSession::groupBySession(files);
}

QCoro::Task<QList<NimboWorkerLogRound>> NimboWorkerService::readSessionRounds(NimboWorkerLogSession session)
{
    QList<NimboWorkerLogFile> files = session.files;
    std::stable_sort(files.begin(), files.end(),
                     [](const auto &a, const auto &b) { return a.modifiedAt < b.modifiedAt; });
    QList<NimboWorkerLogRound> rounds;
    for (const NimboWorkerLogFile &file : files) {
        QCoro::Task<QString> reading = readLogTranscript(file.path);
        const QString text = co_await std::move(reading);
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
    co_return rounds;
}

QCoro::Task<QString> NimboWorkerService::readLogTranscript(QString path)
{
    const std::optional<QByteArray> bytes = nimbo_files::read(path);
    if (!bytes)
        throw StateError(s_logMissing);
    const QString raw = nimbo_text::lenientUtf8(*bytes);
    QString transcript = NimboExecutionSummary::readableTranscript(raw);
    if (!trimmedView(transcript).isEmpty())
        co_return transcript;
    co_return trimText(raw);
}

} // namespace vellora
