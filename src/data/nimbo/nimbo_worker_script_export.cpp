/*
 * Puts the worker script and the Codex client, both read from the application's built-in
 * resources, into a workspace's root mailbox. exportNimboWorkerScript is the entry: it first has
 * writeSelectedProvider create the mailbox, then runs writeNimboWorkerScripts on a pool thread and
 * awaits the script's path. The safe-mode choice is made by rewriting one line of the script's
 * text on its way out.
 */
#include "data/nimbo/nimbo_worker_script_export.h"

#include "core/errors.h"
#include "data/local/atomic_file.h"
#include "data/nimbo/nimbo_terminal_launch.h"

#include <QCoroFuture>

#include <QFile>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <memory>

namespace vellora {

namespace {

const QString kScriptResource = QStringLiteral(":/nimbo/worker/nimbo-worker.sh");
const QString kClientResource = QStringLiteral(":/nimbo/worker/nimbo_codex_appserver.py");

QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot read the built-in %1").arg(path));
    return QString::fromUtf8(file.readAll());
}

QString rootMailbox(const QString &workspacePath)
{
    return workspacePath + QStringLiteral("/.nimbo");
}

// Mode 0755: the owner may write, everyone may read and execute.
constexpr auto kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                             | QFileDevice::ExeOther;
// Mode 0644: as above but without the execute bits, for the Python client.
constexpr auto kReadable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

QString nimboWorkerScriptContent(bool safeMode)
{
    // MultilineOption lets ^ and $ match at each line's ends instead of only at the ends of the
    // whole text. The line must hold nothing else, so an indented or commented SAFE_MODE=1 does
    // not match.
    static const QRegularExpression safeModeLine(QStringLiteral("^SAFE_MODE=[01]$"),
                                                 QRegularExpression::MultilineOption);
    QString text = resourceText(kScriptResource);
    const QRegularExpressionMatch match = safeModeLine.match(text);
    if (!match.hasMatch())
        throw StateError(QStringLiteral("The built-in worker script has no SAFE_MODE line"));
    // Replaces just the captured range, so only the first matching line changes, whichever value
    // it was shipped with.
    text.replace(match.capturedStart(), match.capturedLength(),
                 safeMode ? QStringLiteral("SAFE_MODE=1") : QStringLiteral("SAFE_MODE=0"));
    return text;
}

QString nimboCodexAppServerClientContent()
{
    return resourceText(kClientResource);
}

// The mailbox folder must already exist, which exportNimboWorkerScript sees to. The script is in
// place before the client's resource is read, so a failure there leaves the new script written.
QString writeNimboWorkerScripts(const QString &workspacePath, bool isAppStoreBuild)
{
    const QString root = rootMailbox(workspacePath);
    const QString script = root + u'/' + QString::fromUtf16(nimbo_worker_files::workerScript);
    writeFileAtomically(script, nimboWorkerScriptContent(isAppStoreBuild).toUtf8(), kExecutable);
    const QString client = root + u'/' + QString::fromUtf16(nimbo_worker_files::appServerClient);
    writeFileAtomically(client, nimboCodexAppServerClientContent().toUtf8(), kReadable);
    return script;
}

QCoro::Task<QString> exportNimboWorkerScript(QString workspacePath, NimboAgentProvider provider, bool isAppStoreBuild)
{
    // Awaited before the pool job starts, because the scripts go into the folder it creates. If it
    // throws, no script is written.
    QCoro::Task<void> preparing = writeSelectedProvider(workspacePath, provider);
    co_await std::move(preparing);
    // QPromise can only be moved, while the pool's start() takes a copyable function, so the
    // promise is shared. The job also holds its own copy of the path and does not depend on this
    // coroutine's frame.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, workspacePath, isAppStoreBuild]() {
        try {
            promise->addResult(writeNimboWorkerScripts(workspacePath, isAppStoreBuild));
        } catch (...) {
            // Carries the failure over to the awaiting coroutine, where co_await rethrows it;
            // thrown out of the pool's function it would not get there.
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike, since the coroutine resumes once
        // the future is finished.
        promise->finish();
    });
    co_return co_await future;
}

} // namespace vellora
