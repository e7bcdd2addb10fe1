#pragma once

#include "core/method_channel.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>

namespace vellora {

// Writes a Worker's scripts into its workspace (root mailbox, "selected_provider", the Worker
// script made executable, the Codex client beside it) and answers the path of "nimbo-worker.sh".
// `isAppStoreBuild` only sets the script's safe-mode default.
using NimboWorkerScriptExport =
    std::function<QCoro::Task<QString>(QString workspacePath, NimboAgentProvider provider, bool isAppStoreBuild)>;

// Starts things in a terminal window of this computer: a Worker (its exported script) or an
// agent's own interactive session for an earlier run. The host opens the window ("launchInTerminal"
// on the workspace channel); the command it gets is one shell line in which every outside value is
// quoted with unixShellQuoted, and the host runs it as `bash -lc <command>` without building any
// further shell text. Callers run the launch inside the Worker's workspace access, so the workspace
// path is the granted one.
class NimboTerminalLaunch
{
public:
    static inline const QString kOpenFailedMessage = QStringLiteral("无法打开终端窗口。");
    static inline const QString kNoSessionMessage = QStringLiteral("没有会话 ID，无法打开 Agent。");
    static inline const QString kNoWorkspaceMessage = QStringLiteral("未配置工作区目录。");

    // `channels` must outlive the object.
    NimboTerminalLaunch(MethodChannelRegistry &channels, NimboWorkerScriptExport exportScript);

    // Exports the scripts (asking the host whether this is a store build), removes the launcher of
    // earlier versions, and opens a terminal running the Worker. Answers the script's path.
    // A launch failure is a StateError with the host's message, or kOpenFailedMessage.
    QCoro::Task<QString> launchWorkerInTerminal(QString workspacePath, NimboAgentProvider provider, QString workerId);
    // Opens a terminal in which the agent resumes `sessionId` in the workspace. StateError
    // kNoSessionMessage for a blank session id (checked first) and for one that is not a plain
    // session id (isResumableSessionId), kNoWorkspaceMessage for a blank path. What the terminal
    // says when the agent is missing is in Chinese or English.
    QCoro::Task<void> openAgentCliInTerminal(QString workspacePath, NimboAgentProvider provider, QString sessionId,
                                             bool chinese = true);

    // "--interval" "5" "--showlog", then "--worker-id" and the id only when the id is usable in
    // file names, then "--provider" and the provider's name.
    static QStringList workerLaunchArgs(NimboAgentProvider provider, const QString &workerId);
    // "bash " + the quoted script path + " " + the arguments joined by blanks. The arguments go in
    // as they are: fixed words, an enumeration name and an id of [A-Za-z0-9._-] only.
    static QString unixTerminalLaunchCommand(const QString &scriptPath, const QStringList &arguments);
    // The shell line that resumes an agent session in the workspace, or prints (in Chinese or
    // English) that the agent's command was not found.
    static QString interactiveAgentCliShellCommand(NimboAgentProvider provider, const QString &sessionId,
                                                   const QString &workspacePath, bool chinese = true);
    // A session id the agents' resume options may take: letters, digits, ".", "_", ":" and "-",
    // not starting with "-". The id comes from logs and synced runs, and quoting alone would still
    // let one starting with "-" pass as an option of `codex resume` or `cursor-agent --resume`.
    static bool isResumableSessionId(const QString &sessionId);
    // The text as one literal shell word: between single quotes, each inner single quote written
    // as '\'' (close, escaped quote, reopen).
    static QString unixShellQuoted(const QString &text);

private:
    QCoro::Task<void> openTerminalCommand(QString command);

    MethodChannelRegistry &m_channels;
    NimboWorkerScriptExport m_exportScript;
};

// Reopens an agent session in a terminal inside the Worker's workspace access, so the agent
// resumes in the folder the host grants. Fails as the access and openAgentCliInTerminal do.
QCoro::Task<void> openAgentSessionInWorkspace(MethodChannelRegistry &channels, QString workerId,
                                              NimboAgentProvider provider, QString sessionId, bool chinese = true);

// Writes the provider's name and a line feed to the root mailbox's "selected_provider", creating
// the root mailbox (its five folders and "conversations") first. Throws StateError.
QCoro::Task<void> writeSelectedProvider(QString workspacePath, NimboAgentProvider provider);

} // namespace vellora
