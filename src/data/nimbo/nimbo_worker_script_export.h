#pragma once

#include "domain/nimbo/nimbo_agent_provider.h"

#include <QCoroTask>

#include <QString>

namespace vellora {

// The scripts the app writes into a workspace's root mailbox "<workspace>/.nimbo".
namespace nimbo_worker_files {
inline constexpr auto workerScript = u"nimbo-worker.sh";
inline constexpr auto appServerClient = u"nimbo_codex_appserver.py";
} // namespace nimbo_worker_files

// The worker script as exported: the shipped text with its SAFE_MODE line set to 1 when
// `safeMode` (a store build prints the unattended-run notice at start), else 0.
QString nimboWorkerScriptContent(bool safeMode);

// The Codex app-server client exported beside the worker script.
QString nimboCodexAppServerClientContent();

// Writes both scripts into the existing root mailbox, each replaced through a temporary file and a
// rename so that a Worker starting at that moment never reads half a script; the worker script is
// executable. Gives the script's path. Throws StateError.
QString writeNimboWorkerScripts(const QString &workspacePath, bool isAppStoreBuild);

// The export a Worker's launch runs (a NimboWorkerScriptExport): the root mailbox and
// "selected_provider" (writeSelectedProvider), then both scripts, off the UI thread.
QCoro::Task<QString> exportNimboWorkerScript(QString workspacePath, NimboAgentProvider provider, bool isAppStoreBuild);

} // namespace vellora
