/*
 * Runs a real Worker script in a sandbox against a scripted agent and checks what it reports after
 * an interrupt. A test starts the Worker, enqueues a task whose title carries a marker such as
 * [[stubborn]] that picks the agent's behaviour, and drops a request file into the mailbox. It
 * then waits for the task's result and compares its fields as strings. The order of request and
 * start matters: normally the agent must already be logging before the request is written, while
 * one data row deliberately writes it first.
 */
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace vellora;
using vellora::test::readText;
using vellora::test::WorkerSandbox;
using vellora::test::WorkerTask;

// The interrupt escalation of exec-style agents, with the Cursor Agent stand-in playing agents
// that stop at once, stop with status 0, or ignore SIGINT and SIGTERM.
class InterruptTest : public QObject
{
    Q_OBJECT

    static std::unique_ptr<WorkerSandbox> sandbox()
    {
        auto made = std::make_unique<WorkerSandbox>();
        made->exportScripts(NimboAgentProvider::cursorAgent);
        made->installFakeCursorAgent();
        return made;
    }

    // An empty `resume` stands for a task with no earlier session; the results are then expected
    // to carry an empty session_id and resume_available 0.
    static WorkerTask task(const QString &id, const QString &title, const QString &resume = {})
    {
        WorkerTask made;
        made.id = id;
        made.title = title;
        made.provider = QStringLiteral("cursorAgent");
        made.resumeSessionId = resume;
        return made;
    }

    // The request is a file named after the task, e.g. control/301.interrupt, so it can be written
    // before that task is enqueued. No check here depends on the timestamp inside.
    static void requestInterrupt(const WorkerSandbox &box, const QString &id)
    {
        test::writeFileBytes(box.mailbox() + QStringLiteral("/control/") + id + QStringLiteral(".interrupt"),
                             "2026-03-01T09:30:05.000Z");
    }

    // A log file alone is not enough: the "user" event in it shows that the agent itself is
    // producing output, so a signal sent from then on meets a running agent rather than one still
    // being launched.
    static bool agentStarted(const WorkerSandbox &box, const QString &id)
    {
        const QStringList logs = box.logsOf(id);
        return !logs.isEmpty() && readText(logs.first()).contains(QStringLiteral("\"type\":\"user\""));
    }

private slots:
    // SIGINT to the process group every 3 s, SIGTERM at 15 s, SIGKILL from 30 s.
    void escalationReachesKill()
    {
        auto box = sandbox();
        auto worker = box->startWorker({QStringLiteral("--interval"), QStringLiteral("1")});
        box->enqueue(task(QStringLiteral("301"), QStringLiteral("hold on [[stubborn]]"), QStringLiteral("sess-301")));
        QTRY_VERIFY_WITH_TIMEOUT(agentStarted(*box, QStringLiteral("301")), 30000);
        QElapsedTimer timer;
        // Started before the request is written, so the measured time can't come out shorter than
        // the escalation itself.
        timer.start();
        requestInterrupt(*box, QStringLiteral("301"));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("301")), 60000);
        // The forced kill comes no sooner than 30 s; one second is allowed for coarse timing. An
        // agent that gave in to SIGINT or to the SIGTERM at 15 s would finish well below this
        // bound.
        QVERIFY2(timer.elapsed() >= 29000, qPrintable(QString::number(timer.elapsed())));

        const auto result = box->result(QStringLiteral("301"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("processTree"));
        // 128 + 9, the shell's status for a process ended by SIGKILL.
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("137"));
        QCOMPARE(result.value(QStringLiteral("summary")),
                 QStringLiteral("已中断本次执行（processTree），可继续执行或重新排队。"));
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("1"));

        const QString output = worker->output();
        const QStringList steps{
            QStringLiteral("[interrupt] 301：收到中断请求，按 Ctrl+C 等价方式停止整个进程组"),
            QStringLiteral("[interrupt] 301：15 秒未停止，升级为结束进程"),
            QStringLiteral("[interrupt] 301：仍未停止，强制结束"),
            QStringLiteral("[interrupt] 301：结果档位=processTree（seen=1 循环档位=processTree 退出码=137）")};
        // Each search begins where the previous step was found, so the messages must appear in
        // this order, not merely be present.
        qsizetype at = 0;
        for (const QString &step : steps) {
            at = output.indexOf(step, at);
            QVERIFY2(at >= 0, qPrintable(step + QStringLiteral("\n") + output));
        }
        const QString log = readText(result.value(QStringLiteral("log_path")));
        // SIGINT goes again on the seconds that are multiples of 3; a loaded machine samples fewer
        // of them, so only the first one and one repeat are certain.
        QVERIFY2(log.count(QStringLiteral("[fake] ignored SIGINT")) >= 2, qPrintable(log));
        QVERIFY(log.count(QStringLiteral("[fake] ignored SIGTERM")) >= 1);
        // The request must be used up with the run: as the "requested before the start" row shows,
        // a file already lying there interrupts a task of that id.
        QVERIFY(!QFileInfo::exists(box->mailbox() + QStringLiteral("/control/301.interrupt")));
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("resume");
        // Whether the test writes a request at all; the row without one relies on the agent's own
        // exit status.
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QString>("exitCode");
        QTest::addColumn<QString>("resumeAvailable");
        QTest::newRow("stops on SIGINT") << QStringLiteral("[[slow]]") << QStringLiteral("sess-1") << true
                                         << QStringLiteral("130") << QStringLiteral("1");
        // The agent's own status is 0, yet the result must say 130 (128 + SIGINT's 2), so that a
        // requested stop isn't taken for a completed run.
        QTest::newRow("exits 0 after the request")
            << QStringLiteral("[[exit0-on-int]]") << QString() << true << QStringLiteral("130") << QStringLiteral("0");
        // Status 130 by itself counts as an interrupt at the sigint stage, even with no request
        // file.
        QTest::newRow("exits 130 without a request") << QStringLiteral("[[exit130]]") << QStringLiteral("sess-3")
                                                     << false << QStringLiteral("130") << QStringLiteral("1");
        // The flag is there before the agent (and its process group) exists.
        QTest::newRow("requested before the start")
            << QStringLiteral("[[slow]] early") << QString() << true << QStringLiteral("130") << QStringLiteral("0");
    }

    void outcomes()
    {
        QFETCH(QString, title);
        QFETCH(QString, resume);
        QFETCH(bool, flag);
        QFETCH(QString, exitCode);
        QFETCH(QString, resumeAvailable);
        auto box = sandbox();
        auto worker = box->startWorker({QStringLiteral("--interval"), QStringLiteral("1")});
        // The title's ending selects the order of events: "[[slow]] early" gets its request before
        // the task is enqueued, the other flagged rows only once the agent is logging.
        const bool early = title.endsWith(QStringLiteral("early"));
        if (early)
            requestInterrupt(*box, QStringLiteral("302"));
        box->enqueue(task(QStringLiteral("302"), title, resume));
        if (flag && !early) {
            QTRY_VERIFY_WITH_TIMEOUT(agentStarted(*box, QStringLiteral("302")), 30000);
            requestInterrupt(*box, QStringLiteral("302"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("302")), 30000);
        const auto result = box->result(QStringLiteral("302"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("sigint"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), exitCode);
        QCOMPARE(result.value(QStringLiteral("resume_available")), resumeAvailable);
        QCOMPARE(result.value(QStringLiteral("session_id")), resume);
    }
};

VELLORA_TEST_MAIN_CORE(InterruptTest)
#include "interrupt_test.moc"
