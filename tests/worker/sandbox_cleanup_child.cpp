// Starts a Worker in a sandbox through the host's terminal launch (the stand-in terminal), next to
// a process of the same terminal that carries no sandbox marker, prints the sandbox folder and
// the processes, and then dies as a test program killed on its time-out does.
#include "data/nimbo/nimbo_terminal_launch.h"
#include "runner/terminal_launcher.h"
#include "support/worker_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace vellora;

namespace {

// The live processes of the process groups the stand-in terminal noted.
QStringList processesOfTerminalGroups(const test::WorkerSandbox &sandbox)
{
    const QStringList groups =
        test::readText(sandbox.root() + QStringLiteral("/out/terminal-groups")).split(u'\n', Qt::SkipEmptyParts);
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString stat = test::readText(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype close = stat.lastIndexOf(u')');
        if (close < 0)
            continue;
        const QStringList fields = stat.mid(close + 2).split(u' ');
        if (fields.size() > 2 && fields.at(0) != u"Z" && groups.contains(fields.at(2)))
            found.append(entry);
    }
    return found;
}

} // namespace

// The test that starts it has pinned the environment it inherits; a folder of its own would stay
// behind the kill.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::WorkerSandbox sandbox;
    sandbox.exportScripts(NimboAgentProvider::cursorAgent);
    sandbox.installFakeCursorAgent();
    const QProcessEnvironment terminal = sandbox.prepareStandInTerminal(1);
    const QString command = QStringLiteral("env -i /bin/sleep 600 & ")
                            + sandbox.launchCommand({QStringLiteral("--interval"), QStringLiteral("1")});
    if (const std::optional<QString> failure = runner::launchInTerminal(command, terminal)) {
        std::fprintf(stderr, "no terminal: %s\n", qPrintable(*failure));
        return 2;
    }
    const QString heartbeat = sandbox.heartbeatPath();
    for (int waited = 0; !QFileInfo::exists(heartbeat); waited += 50) {
        if (waited > 60000) {
            std::fprintf(stderr, "the Worker did not start:\n%s\n", qPrintable(sandbox.terminalOutput()));
            return 3;
        }
        QThread::msleep(50);
    }
    QStringList processes = processesOfTerminalGroups(sandbox);
    for (const qint64 pid : sandbox.runningProcesses())
        processes.append(QString::number(pid));
    std::printf("ROOT %s\nPROCESSES %s\n", qPrintable(sandbox.root()), qPrintable(processes.join(u' ')));
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    return 1;
}
