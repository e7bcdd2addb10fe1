#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QFileInfo>

#include <csignal>

using namespace vellora;
using vellora::test::jsonLines;
using vellora::test::ModelStandIn;
using vellora::test::readText;
using vellora::test::WorkerSandbox;
using vellora::test::WorkerTask;

// The Worker running the real Codex CLI in exec mode (`codex exec --json`) against the loopback
// model stand-in.
class CodexExecTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelStandIn> m_model;

    std::unique_ptr<WorkerSandbox> sandbox()
    {
        auto made = std::make_unique<WorkerSandbox>();
        made->writeCodexConfig(m_model->port());
        made->exportScripts(NimboAgentProvider::codex);
        // Has to follow exportScripts, which would put the client back.
        made->removeAppServerClient();
        return made;
    }

    static std::unique_ptr<test::WorkerProcess> startWorker(WorkerSandbox &sandbox)
    {
        return sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--worker-id"),
                                    QStringLiteral("w1"), QStringLiteral("--provider"), QStringLiteral("codex")});
    }

    static WorkerTask task(const QString &id, const QString &title)
    {
        WorkerTask made;
        made.id = id;
        made.title = title;
        // The same id as in startWorker; the two have to change together.
        made.workerId = QStringLiteral("w1");
        return made;
    }

private slots:
    void initTestCase()
    {
        // Checked before anything is started, since a skip or failure here keeps Qt Test from
        // running the test functions, which all rely on m_model.
        VELLORA_REQUIRE_TEST_CODEX();
        m_model = std::make_unique<ModelStandIn>();
        QString error;
        QVERIFY2(m_model->start(&error), qPrintable(error));
    }

    // A task file → codex exec → a result with the answer's session; the prompt header first in
    // the log; a title that looks like an option is the prompt; the heartbeat goes with the Worker.
    void taskRunsToACompleteResult()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 60000);
        const QString output = worker->output();
        // The version printed has to be that of the Codex the tests were set up with, which shows
        // that the Worker found the same program.
        QVERIFY2(output.contains(QStringLiteral("Codex 版本：codex-cli ") + test::testCodex().version),
                 qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("已写入 Codex 工作区授权：")));
        // This line belongs to the app-server mode, so it must not show up here.
        QVERIFY(!output.contains(QStringLiteral("中断方式")));

        // As an option, "-h" would print the help and end without a turn. The system prompt goes
        // in front of the title with a blank line between them, giving "Be brief.\n\n-h".
        WorkerTask first = task(QStringLiteral("101"), QStringLiteral("-h"));
        first.systemPrompt = QStringLiteral("Be brief.");
        box->enqueue(first);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("101")), 60000);

        const auto result = box->result(QStringLiteral("101"));
        QCOMPARE(result.keys.size(), 14);
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("0"));
        QCOMPARE(result.value(QStringLiteral("agent_provider")), QStringLiteral("codex"));
        const QString logText = readText(result.value(QStringLiteral("log_path")));
        const QList<Json> lines = jsonLines(logText);
        // Compared as raw text up to the line break, which pins member order and spacing. The
        // doubled backslashes stand for the JSON escape \n inside the logged string.
        QVERIFY(logText.startsWith(
            QStringLiteral("{\"type\": \"prompt\", \"title\": \"-h\", \"content\": \"Be brief.\\n\\n-h\", "
                           "\"agent_provider\": \"codex\"}\n")));
        QString thread;
        bool answered = false;
        for (const Json &line : lines) {
            if (line.value("type", "") == "thread.started")
                thread = QString::fromStdString(line.value("thread_id", ""));
            // The type is tested first because operator[] on a const Json needs the key to exist,
            // and "item" is expected only in this kind of record.
            if (line.value("type", "") == "item.completed" && line["item"].value("text", "") == "Hi there!")
                answered = true;
        }
        QVERIFY2(answered, qPrintable(logText));
        QVERIFY(!thread.isEmpty());
        QCOMPARE(result.value(QStringLiteral("session_id")), thread);
        // Here the line breaks are real ones: the model received the joined prompt, and only once.
        QCOMPARE(m_model->requestsWithText(QStringLiteral("Be brief.\n\n-h")), 1);

        worker->signal(SIGTERM);
        QVERIFY(worker->waitForExit(15000));
        // 143 is 128 + 15, the usual exit code for an end by SIGTERM.
        QCOMPARE(worker->exitCode(), 143);
        // The heartbeat file has to be gone after a SIGTERM as well, so that signal must not
        // bypass the Worker's cleanup.
        QVERIFY(!QFileInfo::exists(box->heartbeatPath(QStringLiteral("w1"))));
    }

    // The agent runs commands with full access in the workspace.
    void commandCallRuns()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        // [[command]] makes the model ask for a shell command before it gives its answer.
        box->enqueue(task(QStringLiteral("102"), QStringLiteral("run it [[command]]")));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("102")), 60000);
        const auto result = box->result(QStringLiteral("102"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        const QString logText = readText(result.value(QStringLiteral("log_path")));
        // The log holds JSON, so the line break in the command's output appears as a backslash and
        // an n.
        QVERIFY2(logText.contains(QStringLiteral("worker-command-ran\\n")), qPrintable(logText));
        QVERIFY(logText.contains(QStringLiteral("Command finished.")));
    }

    // A later task resumes the session in a new Worker process: the model sees the earlier turn.
    void resumeInANewProcess()
    {
        auto box = sandbox();
        auto first = startWorker(*box);
        box->enqueue(task(QStringLiteral("103"), QStringLiteral("remember the word apricot")));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("103")), 60000);
        const QString session = box->result(QStringLiteral("103")).value(QStringLiteral("session_id"));
        // Checked before it is passed on: with an empty id the second task would have nothing to
        // resume.
        QVERIFY(!session.isEmpty());
        // Stopped first, so that the history has to come from what the session left on disk and
        // not from a running process.
        first->stop();

        auto second = startWorker(*box);
        WorkerTask next = task(QStringLiteral("104"), QStringLiteral("which word?"));
        next.resumeSessionId = session;
        box->enqueue(next);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("104")), 60000);
        const auto result = box->result(QStringLiteral("104"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QCOMPARE(result.value(QStringLiteral("session_id")), session);
        const auto requests = m_model->requests();
        bool sawHistory = false;
        // Only the request for the second prompt counts. It holds the earlier user text if the
        // resumed session was really loaded; an equal session id alone would not prove that.
        for (const Json &request : requests) {
            if (request.value("text", "") != "which word?")
                continue;
            for (const auto &text : request["user_texts"])
                sawHistory = sawHistory || text.get<std::string>() == "remember the word apricot";
        }
        QVERIFY(sawHistory);
    }

    // An interrupt flag stops the run through SIGINT to the agent's process group; the thread can
    // be resumed. (Codex ends with status 1 after SIGINT.)
    void interruptStopsTheRun()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        box->enqueue(task(QStringLiteral("105"), QStringLiteral("count slowly [[slow]]")));
        // Waiting for the model request makes sure that the agent is running when the flag
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->requestsWithText(QStringLiteral("count slowly [[slow]]")) == 1, 60000);
        test::writeFileBytes(box->mailbox() + QStringLiteral("/control/105.interrupt"), "2026-03-01T09:30:05.000Z");
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("105")), 30000);
        const auto result = box->result(QStringLiteral("105"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("sigint"));
        // The same exit code as in an ordinary failure, yet the status is "interrupted": the
        // status follows from the interrupt request, not from the code alone.
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("1"));
        QCOMPARE(result.value(QStringLiteral("summary")),
                 QStringLiteral("已中断本次执行（sigint），可继续执行或重新排队。"));
        // Continuing needs the session id, so an interrupted result has to carry it along with
        // resume_available.
        QVERIFY(!result.value(QStringLiteral("session_id")).isEmpty());
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("1"));
        QVERIFY(!QFileInfo::exists(box->mailbox() + QStringLiteral("/control/105.interrupt")));
        QVERIFY(worker->output().contains(
            QStringLiteral("[interrupt] 105：收到中断请求，按 Ctrl+C 等价方式停止整个进程组")));
    }

    // The counterpart of the interrupt test: the agent also ends with 1, but without an interrupt
    // flag the task counts as failed and gets the general failure summary.
    void modelFailureFailsTheTask()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        box->enqueue(task(QStringLiteral("106"), QStringLiteral("break [[fail500]]")));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("106")), 60000);
        const auto result = box->result(QStringLiteral("106"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("failed"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("1"));
        QCOMPARE(result.value(QStringLiteral("summary")), QStringLiteral("执行失败，查看日志定位原因"));
        QVERIFY(readText(result.value(QStringLiteral("log_path"))).contains(QStringLiteral("\"turn.failed\"")));
    }

    // Exec mode cannot hand a note to a running turn: the flag is dropped within a second.
    void steerIsIgnoredInExecMode()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        box->enqueue(task(QStringLiteral("107"), QStringLiteral("count again [[slow]]")));
        // Both conditions are needed: the model has been asked and the Worker has reported the
        // task as running. The count is compared with >= because it may grow while the second
        // condition is still open.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->requestsWithText(QStringLiteral("count again [[slow]]")) >= 1
                                     && worker->output().contains(QStringLiteral("[running] 107")),
                                 60000);
        const QString flag = box->mailbox() + QStringLiteral("/control/107.steer");
        test::writeFileBytes(flag, "also add tests");
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(flag), 5000);
        QVERIFY(worker->output().contains(QStringLiteral("[steer] 107：当前执行端不支持会话内补充说明，本条已忽略")));
        // Ends the slow run early, so the test need not wait for the whole answer.
        test::writeFileBytes(box->mailbox() + QStringLiteral("/control/107.interrupt"), "now");
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("107")), 30000);
        // Checked after the result is in, when the run can no longer pass the note on.
        QCOMPARE(m_model->requestsWithText(QStringLiteral("also add tests")), 0);
    }
};

VELLORA_TEST_MAIN_CORE(CodexExecTest)
#include "codex_exec_test.moc"
