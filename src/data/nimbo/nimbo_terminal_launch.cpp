/*
 * Builds shell lines and has the host open a terminal that runs them, either for a Worker's
 * exported script or for resuming an agent's session. Both ways end in openTerminalCommand, which
 * makes the channel call and turns channel failures into StateError. Outside text is quoted or
 * checked before it enters a line: the script path, workspace and session id go through
 * unixShellQuoted, the Worker id through sanitizedNimboWorkerId. Of the two free functions at the
 * end, one reopens a session inside the workspace access and the other records the chosen provider
 * for the script export.
 */
#include "data/nimbo/nimbo_terminal_launch.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/local/atomic_file.h"
#include "data/nimbo/nimbo_worker_script_export.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "domain/nimbo/nimbo_session_mailbox.h"

#include <QFile>

#include <algorithm>

namespace vellora {

namespace {

// Has to name the folder that NimboWorkerService::ensureRootMailbox creates, because
// writeSelectedProvider writes into it straight after that call. A workspace of /w gives
// /w/.nimbo.
QString rootMailboxPath(const QString &workspacePath)
{
    return workspacePath + QStringLiteral("/.nimbo");
}

} // namespace

NimboTerminalLaunch::NimboTerminalLaunch(MethodChannelRegistry &channels, NimboWorkerScriptExport exportScript)
    : m_channels(channels)
    , m_exportScript(std::move(exportScript))
{}

// The parameters are taken by value so that they stay in the coroutine frame across the awaits.
// The object itself must live until the task ends, since its members are read through it after a
// suspension.
QCoro::Task<QString> NimboTerminalLaunch::launchWorkerInTerminal(QString workspacePath, NimboAgentProvider provider,
                                                                 QString workerId)
{
    QCoro::Task<bool> asking = NimboWorkspaceAccess::isAppStoreBuild(m_channels);
    const bool appStoreBuild = co_await std::move(asking);
    // The export has to finish before the terminal opens, as its result is the path the shell line
    // runs. If it throws, no window is opened.
    QCoro::Task<QString> exporting = m_exportScript(workspacePath, provider, appStoreBuild);
    const QString scriptPath = co_await std::move(exporting);
    const QStringList arguments = workerLaunchArgs(provider, workerId);

    // A missing launcher is not logged. One that cannot be removed only gives a warning, and the
    // Worker is still started.
    const QString legacyLauncher = rootMailboxPath(workspacePath) + QStringLiteral("/nimbo-worker.command");
    if (QFile::exists(legacyLauncher) && !QFile::remove(legacyLauncher))
        qCWarning(lcNimbo).noquote() << "Could not remove the old launcher" << legacyLauncher;

    QCoro::Task<void> opening = openTerminalCommand(unixTerminalLaunchCommand(scriptPath, arguments));
    co_await std::move(opening);
    co_return scriptPath;
}

QCoro::Task<void> NimboTerminalLaunch::openAgentCliInTerminal(QString workspacePath, NimboAgentProvider provider,
                                                              QString sessionId, bool chinese)
{
    // Blanks are outside the set isResumableSessionId accepts, so trimming first lets " s1 "
    // through as s1, while "s 1" is still refused.
    const QString session = trimText(sessionId);
    if (!isResumableSessionId(session))
        throw StateError(kNoSessionMessage);
    const QString workspace = trimText(workspacePath);
    if (workspace.isEmpty())
        throw StateError(kNoWorkspaceMessage);
    QCoro::Task<void> opening =
        openTerminalCommand(interactiveAgentCliShellCommand(provider, session, workspace, chinese));
    co_await std::move(opening);
}

QCoro::Task<void> NimboTerminalLaunch::openTerminalCommand(QString command)
{
    try {
        QVariantMap arguments;
        arguments.insert(QStringLiteral("command"), command);
        QCoro::Task<QVariant> launching =
            nimbo_channel::call(m_channels, QStringLiteral("launchInTerminal"), std::move(arguments));
        co_await std::move(launching);
    } catch (const NimboChannelError &error) {
        // An error without text of its own gets the general message, so the StateError thrown here
        // is never empty.
        throw StateError(error.message().isEmpty() ? kOpenFailedMessage : error.message());
    } catch (const NimboChannelMissing &error) {
        // No other way to a terminal exists here: the host is the one that opens windows.
        qCWarning(lcNimbo).noquote() << error.text();
        throw StateError(kOpenFailedMessage);
    }
}

QStringList NimboTerminalLaunch::workerLaunchArgs(NimboAgentProvider provider, const QString &workerId)
{
    // unixTerminalLaunchCommand joins these into the shell line unquoted, so an added argument
    // must hold no blanks or shell characters. An id that sanitizedNimboWorkerId refuses is
    // therefore left out, and the Worker starts without one.
    QStringList arguments{QStringLiteral("--interval"), QStringLiteral("5"), QStringLiteral("--showlog")};
    if (const auto id = sanitizedNimboWorkerId(workerId))
        arguments << QStringLiteral("--worker-id") << *id;
    arguments << QStringLiteral("--provider") << enumName(provider);
    return arguments;
}

QString NimboTerminalLaunch::unixTerminalLaunchCommand(const QString &scriptPath, const QStringList &arguments)
{
    // The path needs quotes because a workspace folder may hold blanks: "/my
    // w/.nimbo/nimbo-worker.sh" becomes bash '/my w/.nimbo/nimbo-worker.sh' --interval 5 --showlog
    // and so on.
    QString command = QStringLiteral("bash ") + unixShellQuoted(scriptPath);
    if (!arguments.isEmpty())
        command += u' ' + arguments.join(u' ');
    return command;
}

// Quotes the id but does not check it; openAgentCliInTerminal runs isResumableSessionId before
// calling. For codex, session s1 and workspace /w, the part after the PATH export begins: cd '/w'
// || exit 1; if command -v codex >/dev/null 2>&1; then codex resume 's1'; else echo.
QString NimboTerminalLaunch::interactiveAgentCliShellCommand(NimboAgentProvider provider, const QString &sessionId,
                                                             const QString &workspacePath, bool chinese)
{
    const QString workspace = unixShellQuoted(workspacePath);
    const QString session = unixShellQuoted(sessionId);
    // PATH is extended first so that both the lookup and the agent call search ~/.local/bin; $HOME
    // is left for the shell to expand. A failed cd ends the shell, so the agent cannot start in
    // some other folder.
    QStringList parts{
        QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\""),
        QStringLiteral("cd ") + workspace + QStringLiteral(" || exit 1"),
    };
    const auto found = [](const char *tool) {
        return QStringLiteral("command -v %1 >/dev/null 2>&1").arg(QLatin1StringView(tool));
    };
    if (provider == NimboAgentProvider::codex) {
        // The message is quoted too, because the bare parentheses in the English text would be a
        // syntax error to the shell.
        parts << QStringLiteral("if ") + found("codex") + QStringLiteral("; then codex resume ") + session
                     + QStringLiteral("; else echo ")
                     + unixShellQuoted(
                         zhEn(chinese, u"未找到 Codex CLI（codex）。", u"Codex CLI (codex) was not found."))
                     + QStringLiteral("; fi");
    } else {
        // Shared by both command names below: cursor-agent is tried first, agent only when that is
        // not found.
        const QString resume =
            QStringLiteral(" --resume ") + session + QStringLiteral(" --force --trust --workspace ") + workspace;
        parts << QStringLiteral("if ") + found("cursor-agent") + QStringLiteral("; then cursor-agent") + resume
                     + QStringLiteral("; elif ") + found("agent") + QStringLiteral("; then agent") + resume
                     + QStringLiteral("; else echo ")
                     + unixShellQuoted(zhEn(chinese, u"未找到 Cursor Agent（cursor-agent / agent）。",
                                            u"Cursor Agent (cursor-agent / agent) was not found."))
                     + QStringLiteral("; fi");
    }
    return parts.join(QStringLiteral("; "));
}

bool NimboTerminalLaunch::isResumableSessionId(const QString &sessionId)
{
    // Emptiness is tested first because front() must not be called on an empty string.
    if (sessionId.isEmpty() || sessionId.front() == u'-')
        return false;
    // Explicit ranges keep this to ASCII, where QChar::isLetterOrNumber would also take letters of
    // other scripts. "a:1" passes; "a/b" does not.
    return std::all_of(sessionId.cbegin(), sessionId.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
               || c == u'_' || c == u':' || c == u'-';
    });
}

QString NimboTerminalLaunch::unixShellQuoted(const QString &text)
{
    QString quoted = text;
    // Turns it's into 'it'\''s'. The shell expands nothing between single quotes, so $ and
    // backquotes stay plain text.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QCoro::Task<void> openAgentSessionInWorkspace(MethodChannelRegistry &channels, QString workerId,
                                              NimboAgentProvider provider, QString sessionId, bool chinese)
{
    NimboWorkspaceAccess access(channels, std::move(workerId));
    // The captures live in the closure, not in the coroutine frame, and are read before the first
    // suspension. Keep it so when adding code after the co_await. The launch object is a local of
    // the coroutine and so outlives the inner task that uses it.
    QCoro::Task<void> opening =
        access.run([&channels, provider, sessionId, chinese](QString path) -> QCoro::Task<void> {
            // The constructor wants an export function, but opening a session does not call it.
            NimboTerminalLaunch launch(channels, exportNimboWorkerScript);
            QCoro::Task<void> inner = launch.openAgentCliInTerminal(std::move(path), provider, sessionId, chinese);
            co_await std::move(inner);
        });
    co_await std::move(opening);
}

QCoro::Task<void> writeSelectedProvider(QString workspacePath, NimboAgentProvider provider)
{
    // Must come first: the file below is written into the folder this creates.
    NimboWorkerService::ensureRootMailbox(workspacePath);
    writeFileAtomically(rootMailboxPath(workspacePath) + QStringLiteral("/selected_provider"),
                        enumName(provider).toUtf8() + '\n');
    co_return;
}

} // namespace vellora
