#pragma once

#include "domain/nimbo/nimbo_agent_provider.h"

#include <QCoroTask>

#include <QString>

namespace vellora {

// What the app writes into a workspace so that a Worker can run there: the root mailbox
// "<workspace>/.nimbo", the provider file, the worker script and its Codex app-server client.
namespace nimbo_worker_files {
inline constexpr auto workerScript = u"nimbo-worker.sh";
inline constexpr auto appServerClient = u"nimbo_codex_appserver.py";
inline constexpr auto selectedProvider = u"selected_provider";
} // namespace nimbo_worker_files

// The worker script as exported: the shipped text with its SAFE_MODE line set to 1 when
// `safeMode` (a store build prints the unattended-run notice at start), else 0.
QString nimboWorkerScriptContent(bool safeMode);

// The Codex app-server client exported beside the worker script.
QString nimboCodexAppServerClientContent();

// Creates the root mailbox with its five folders and the conversation-index folder.
// Throws StateError.
void ensureNimboRootMailbox(const QString &workspacePath);

// Writes "selected_provider": the provider's name and a line feed. Throws StateError.
void writeNimboSelectedProvider(const QString &workspacePath, NimboAgentProvider provider);

// Ensures the root mailbox, writes the provider file and both scripts (the worker script
// executable), each replaced through a temporary file and a rename so that a Worker starting at
// that moment never reads half a script. Gives the script's path. Throws StateError.
QString exportNimboWorkerScriptNow(const QString &workspacePath, NimboAgentProvider provider, bool isAppStoreBuild);

// The same on the thread pool.
QCoro::Task<QString> exportNimboWorkerScript(QString workspacePath, NimboAgentProvider provider, bool isAppStoreBuild);

} // namespace vellora
