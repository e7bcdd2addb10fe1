#include "data/nimbo/nimbo_worker_service.h"

#include "core/background.h"
#include "core/enum_names.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/async_gate.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_mailbox_files.h"
#include "domain/nimbo/nimbo_execution_summary.h"
#include "domain/nimbo/nimbo_text_codec.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <memory>

namespace vellora {

namespace {

const QString s_resultSuffix = QStringLiteral(".result");

// One intake per workspace at a time, whichever service instance runs it: two overlapping
// intakes would both read a result before either deletes it and apply it twice. Keyed by the
// canonical path, so two spellings of one folder share a gate.
AsyncGate &intakeGateFor(const QString &workspacePath)
{
    static QHash<QString, std::shared_ptr<AsyncGate>> gates;
    const QString key =
        nimbo_files::canonicalPath(workspacePath).value_or(QDir::cleanPath(QDir(workspacePath).absolutePath()));
    std::shared_ptr<AsyncGate> &gate = gates[key];
    if (!gate)
        gate = std::make_shared<AsyncGate>();
    return *gate;
}

// Whether a canonical file path lies directly in a logs folder of the workspace: the root
// mailbox's or a session mailbox's.
bool isInWorkspaceLogs(const QString &canonicalFile, const QString &workspacePath)
{
    const std::optional<QString> root = nimbo_files::canonicalPath(NimboSessionMailbox::workspaceRoot(workspacePath));
    if (!root)
        return false;
    const QFileInfo file(canonicalFile);
    const QString folder = file.path();
    if (folder == *root + QStringLiteral("/logs"))
        return true;
    const QFileInfo logs(folder);
    const QFileInfo session(logs.path());
    return logs.fileName() == u"logs" && session.path() == *root + QStringLiteral("/sessions");
}

// The end of a log that lies in a logs folder of the workspace: an agent may write hundreds of
// megabytes, but its answer and closing lines come last.
std::optional<QString> readLogIfConfined(const QString &candidate, const QString &workspacePath)
{
    const std::optional<QString> canonical = nimbo_files::canonicalPath(candidate);
    if (!canonical)
        return std::nullopt;
    if (!isInWorkspaceLogs(*canonical, workspacePath)) {
        // Its content would go into the report that is synced: only this workspace's logs count.
        qCWarning(lcNimbo).noquote() << "Ignored a result's log path outside the workspace's logs:" << candidate;
        return std::nullopt;
    }
    if (!nimbo_files::isRegularFile(*canonical))
        return std::nullopt;
    const std::optional<QByteArray> bytes = nimbo_files::readTail(*canonical, NimboWorkerService::kLogTailBytes);
    if (!bytes)
        return std::nullopt;
    QString text = nimbo_text::lenientUtf8(*bytes);
    if (trimmedView(text).isEmpty())
        return std::nullopt;
    return text;
}

// The raw agent output of a result: its log when that lies in a logs folder of this workspace,
// else its report.
std::optional<QString> resolveRawAgentOutput(const NimboMailboxResult &result, const QString &workspacePath)
{
    const QString logPath = trimText(result.logPath.value_or(QString()));
    if (!logPath.isEmpty()) {
        // An absolute path as the worker writes it, or one relative to ".nimbo"; never one
        // relative to wherever this process happens to run.
        const QString candidate = QDir::isAbsolutePath(logPath)
                                      ? logPath
                                      : NimboSessionMailbox::workspaceRoot(workspacePath) + u'/' + logPath;
        if (std::optional<QString> text = readLogIfConfined(candidate, workspacePath))
            return text;
    }
    return trimmedOrNone(result.report);
}

// The result as decoded, with report, summary, session id and status taken from the log.
NimboMailboxResult completedFromLog(NimboMailboxResult decoded, const QString &workspacePath)
{
    const std::optional<QString> raw = resolveRawAgentOutput(decoded, workspacePath);
    if (!raw)
        return decoded;
    const NimboExecutionSummary::Digest digest = NimboExecutionSummary::digest(*raw, decoded.status);
    const auto blank = [](const std::optional<QString> &text) { return !text || trimmedView(*text).isEmpty(); };

    if (!blank(digest.extractedAgentResult))
        decoded.report = digest.extractedAgentResult;
    else if (!trimmedView(digest.readableTranscript).isEmpty())
        decoded.report = digest.readableTranscript;
    else
        decoded.report = raw;
    if (digest.extractedAgentResult || !trimmedView(digest.readableTranscript).isEmpty()) {
        const QString summary = NimboExecutionSummary::compact(digest.fullText);
        decoded.summary = summary.isEmpty() ? QStringLiteral("任务已结束，但未返回可显示的结果。") : summary;
    }
    if (!decoded.sessionId)
        decoded.sessionId = digest.sessionId;
    decoded.status = digest.status;
    return decoded;
}

// The result files of every mailbox of the workspace, mailbox by mailbox, each sorted by name.
QStringList resultFilePaths(const QString &workspacePath, bool ensureMailboxes)
{
    QStringList paths;
    for (const NimboSessionMailbox &mailbox : NimboWorkerService::listMailboxes(workspacePath)) {
        if (ensureMailboxes)
            NimboWorkerService::ensureMailbox(mailbox);
        const QString folder = mailbox.resultsPath();
        for (const QString &name : nimbo_files::fileNames(folder, s_resultSuffix))
            paths.append(folder + u'/' + name);
    }
    return paths;
}

// One result file as the intake found it: ready to apply, or passed over (gone, another Worker's,
// kept aside, or left for the next intake).
struct ResultFile
{
    bool ready = false;
    nimbo_files::Identity identity{};
    NimboMailboxResult result{};
};

// Runs on the thread pool: reads, decodes and completes one result file. One over the size limit
// is moved aside at once: it would never be taken in, and reading it again at every pass would
// cost the same each time.
ResultFile readResultFile(const QString &path, const QString &workspacePath, NimboAgentProvider provider,
                          const QString &workerId, const QString &asideStamp)
{
    ResultFile file;
    try {
        const std::optional<nimbo_files::Identity> identity = nimbo_files::identityOf(path);
        const std::optional<QByteArray> bytes = nimbo_files::readAtMost(path, NimboWorkerService::kMaxResultFileBytes);
        if (!bytes || !identity)
            return file;
        file.identity = *identity;
        const NimboMailboxResult decoded = NimboMailboxProtocol::decodeResult(nimbo_text::lenientUtf8(*bytes));
        if (!NimboWorkerService::mailboxResultBelongsTo(decoded, provider, workerId))
            return file;
        file.result = completedFromLog(decoded, workspacePath);
        file.ready = true;
    } catch (const nimbo_files::TooLarge &error) {
        try {
            if (const std::optional<QString> aside = nimbo_files::moveAside(path, asideStamp)) {
                qCWarning(lcNimbo).noquote()
                    << "Kept a result that is too large to take in as" << *aside << ":" << error.text();
            }
        } catch (const StateError &failure) {
            qCWarning(lcNimbo).noquote() << "Left the result" << path << "for the next intake:" << failure.text();
        }
    } catch (const std::exception &error) {
        qCWarning(lcNimbo).noquote() << "Left the result" << path
                                     << "for the next intake:" << QString::fromUtf8(error.what());
    }
    return file;
}

} // namespace

QCoro::Task<QList<NimboMailboxResult>> NimboWorkerService::consumeResults(QString workspacePath,
                                                                          NimboAgentProvider provider, QString workerId,
                                                                          ResultApply apply)
{
    // Taken before the first wait: after it, nothing of this service is touched.
    const QString asideStamp =
        DateTime::fromMicrosecondsSinceEpoch(IdSource::nextMicroseconds(m_clock), true).toIso8601().replace(u':', u'-');
    QCoro::Task<AsyncGate::Pass> entering = intakeGateFor(workspacePath).enter();
    const AsyncGate::Pass pass = co_await std::move(entering);

    // The files are listed, read and digested on the thread pool, one at a time, so neither a
    // huge log nor many results hold the UI thread; only their to-do changes are made here.
    QFuture<QStringList> listing = inBackground([workspacePath] { return resultFilePaths(workspacePath, true); });
    const QStringList paths = co_await listing;
    QList<NimboMailboxResult> taken;
    for (const QString &path : paths) {
        QFuture<ResultFile> reading = inBackground([path, workspacePath, provider, workerId, asideStamp] {
            return readResultFile(path, workspacePath, provider, workerId, asideStamp);
        });
        ResultFile file = co_await reading;
        if (!file.ready)
            continue;
        // The file goes only once its to-do change is made; a failure leaves it and the rest.
        QCoro::Task<void> applying = apply(file.result);
        co_await std::move(applying);
        // A worker may have written a newer result under the same name meanwhile: keep that.
        if (nimbo_files::identityOf(path) == file.identity)
            nimbo_files::remove(path);
        taken.append(std::move(file.result));
    }
    co_return taken;
}

QCoro::Task<QSet<QString>> NimboWorkerService::readPendingResultTaskIds(QString workspacePath,
                                                                        NimboAgentProvider provider, QString workerId)
{
    QFuture<QSet<QString>> reading = inBackground([workspacePath, provider, workerId] {
        QSet<QString> ids;
        for (const QString &path : resultFilePaths(workspacePath, false)) {
            std::optional<QByteArray> bytes;
            try {
                // Too large is passed over here too: the intake keeps such a file aside.
                bytes = nimbo_files::readAtMost(path, kMaxResultFileBytes);
            } catch (const StateError &) {
                continue;
            }
            if (!bytes)
                continue;
            const NimboMailboxResult result = NimboMailboxProtocol::decodeResult(nimbo_text::lenientUtf8(*bytes));
            const QString taskId = trimText(result.taskId);
            if (!taskId.isEmpty() && mailboxResultBelongsTo(result, provider, workerId))
                ids.insert(taskId);
        }
        return ids;
    });
    co_return co_await reading;
}

bool NimboWorkerService::mailboxResultBelongsTo(const NimboMailboxResult &result, NimboAgentProvider provider,
                                                const QString &workerId)
{
    const std::optional<QString> own = sanitizedNimboWorkerId(workerId);
    const std::optional<QString> named = sanitizedNimboWorkerId(result.workerId);
    // A Worker's own result is its own even when its provider changed since the task was written.
    if (own && named)
        return *own == *named;
    std::optional<NimboAgentProvider> resultProvider = result.agentProvider;
    if (!resultProvider && result.report)
        resultProvider = NimboExecutionSummary::inferAgentProvider(*result.report);
    return !resultProvider || *resultProvider == provider;
}

QCoro::Task<NimboExecutionRun>
NimboWorkerService::recordConversationRun(NimboAgentProvider provider, NimboMailboxResult result, QString workspacePath)
{
    NimboExecutionRun run;
    run.finishedAt = result.finishedAt.value_or(m_clock.now());
    const std::optional<QString> session = trimmedOrNone(result.sessionId);
    run.sessionId = session.value_or(QStringLiteral("pending-") + result.taskId);
    const std::optional<QString> conversation = trimmedOrNone(result.conversationId);
    run.conversationId =
        conversation.value_or(result.taskId + u'-' + QString::number(run.finishedAt.millisecondsSinceEpoch()));
    run.status = result.status;
    run.summary = trimmedOrNone(result.report).value_or(result.summary);
    run.logPath = result.logPath;
    run.agentProvider = enumName(provider);
    if (isPlainNimboTaskId(result.taskId)) {
        QCoro::Task<void> appending = NimboConversationIndex::append(workspacePath, result.taskId, run, m_clock);
        co_await std::move(appending);
    }
    co_return run;
}

} // namespace vellora
