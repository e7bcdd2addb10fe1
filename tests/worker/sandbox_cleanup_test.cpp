// A Worker test leaves nothing running and no sandbox behind, whether it ends, fails or dies: the
// Worker started through the host's terminal launch, its agents, whatever else runs in its
// terminal's process group, and the sandbox folder all go.
#include "runner/terminal_launcher.h"
#include "support/build_paths.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// Still running: there, and no zombie waiting to be collected.
bool running(qint64 pid)
{
    const QString stat = readText(u"/proc/%1/stat"_s.arg(pid));
    const qsizetype close = stat.lastIndexOf(u')');
    return close >= 0 && stat.mid(close + 2, 1) != u"Z";
}

QList<qint64> stillRunning(const QList<qint64> &pids)
{
    QList<qint64> left;
    for (const qint64 pid : pids) {
        if (running(pid))
            left.append(pid);
    }
    return left;
}

QString listed(const QList<qint64> &pids)
{
    QStringList texts;
    for (const qint64 pid : pids)
        texts.append(QString::number(pid) + u' ' + readText(u"/proc/%1/cmdline"_s.arg(pid)).replace(u'\0', u' '));
    return texts.join(u'\n');
}

} // namespace

class WorkerSandboxCleanupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A test that ends (or fails: the sandbox goes the same way) takes its Worker with it.
    void anEndedSandboxTakesItsWorkerAndFolder()
    {
        QString root;
        QList<qint64> pids;
        {
            WorkerSandbox sandbox;
            sandbox.exportScripts(NimboAgentProvider::cursorAgent);
            sandbox.installFakeCursorAgent();
            const QProcessEnvironment terminal = sandbox.prepareStandInTerminal(1);
            QCOMPARE(runner::launchInTerminal(sandbox.launchCommand({u"--interval"_s, u"1"_s}), terminal),
                     std::nullopt);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sandbox.heartbeatPath()), 60000);
            root = sandbox.root();
            pids = sandbox.runningProcesses();
            QVERIFY(!pids.isEmpty());
        }
        QVERIFY2(stillRunning(pids).isEmpty(), qPrintable(listed(stillRunning(pids))));
        QVERIFY(!QFileInfo::exists(root));
    }

    // A test program killed outright (as on its time-out) runs no destructor: the sandbox's guard
    // ends the Worker, the process of its terminal that carries no marker, and removes the folder.
    void aKilledTestProgramLeavesNothingBehind()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(testProgramPath(u"/worker_sandbox_cleanup_child"));
        QVERIFY(child.waitForFinished(90000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString printed = QString::fromUtf8(child.readAllStandardOutput());
        const QString root = QRegularExpression(u"ROOT (\\S+)"_s).match(printed).captured(1);
        QList<qint64> pids;
        for (const QString &pid :
             QRegularExpression(u"PROCESSES ([^\\n]*)"_s).match(printed).captured(1).split(u' ', Qt::SkipEmptyParts))
            pids.append(pid.toLongLong());
        QVERIFY2(!root.isEmpty() && pids.size() > 1, qPrintable(printed));
        QTRY_VERIFY2_WITH_TIMEOUT(stillRunning(pids).isEmpty(), qPrintable(listed(stillRunning(pids))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root), 30000);
    }
};

VELLORA_TEST_MAIN_CORE(WorkerSandboxCleanupTest)
#include "sandbox_cleanup_test.moc"
