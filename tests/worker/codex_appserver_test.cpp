/*
 * Sends whole tasks through a Worker process and checks the result, the log and what the model was
 * asked. One ModelStandIn, started in initTestCase, serves every test, while each test builds its
 * own sandbox pointing at that model's port, starts a Worker, enqueues a task and polls for its
 * result. Because the model is shared, requests are told apart by prompt text, so titles and notes
 * have to differ between tests. Markers such as [[slow]] and [[fail500]] in a title select the
 * model's behaviour, and files under control/ carry interrupts and steer notes to a task by its
 * id.
 */
#include "data/nimbo/nimbo_terminal_launch.h"
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QFileInfo>

#include <algorithm>

using namespace vellora;
using vellora::test::jsonLines;
using vellora::test::ModelStandIn;
using vellora::test::readText;
using vellora::test::WorkerSandbox;
using vellora::test::WorkerTask;

namespace {

// The cast makes the count an int, since QCOMPARE needs both sides to have the same type.
int countOf(const QList<Json> &lines, const char *type)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const Json &line) { return line.value("type", "") == type; }));
}

// The client's closing record.
Json resultRecord(const QList<Json> &lines)
{
    // Read backwards so that the last "result" record counts. The empty object returned when there
    // is none lets callers use value() with a fallback, which would throw on null.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->value("type", "") == "result")
            return *it;
    }
    return Json::object();
}

} // namespace

// The Worker running Codex through its app server (nimbo_codex_appserver.py and the real
// `codex app-server`) against the loopback model stand-in.
class CodexAppServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelStandIn> m_model;

    // Needs the model to be running already, since its port goes into the Codex config. Tests
    // declare the sandbox before the Worker, so the Worker is destroyed first, while the sandbox
    // it runs in still exists.
    std::unique_ptr<WorkerSandbox> sandbox()
    {
        auto made = std::make_unique<WorkerSandbox>();
        made->writeCodexConfig(m_model->port());
        made->exportScripts(NimboAgentProvider::codex);
        return made;
    }

    static std::unique_ptr<test::WorkerProcess> startWorker(WorkerSandbox &sandbox)
    {
        // The launch command as the app builds it, with a shorter interval.
        return sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--showlog"),
                                    QStringLiteral("--worker-id"), QStringLiteral("w1"), QStringLiteral("--provider"),
                                    QStringLiteral("codex")});
    }

    static WorkerTask task(const QString &id, const QString &title)
    {
        WorkerTask made;
        made.id = id;
        made.title = title;
        // Has to equal the --worker-id the Worker was started with.
        made.workerId = QStringLiteral("w1");
        return made;
    }

    // A control file is named after the task id and the action: "205.interrupt" gives
    // <mailbox>/control/205.interrupt.
    QString flag(const WorkerSandbox &box, const QString &name)
    {
        return box.mailbox() + QStringLiteral("/control/") + name;
    }

private slots:
    void initTestCase()
    {
        // Comes first because Qt Test runs no test function once initTestCase has failed or
        // skipped, so none of them meets a null m_model.
        VELLORA_REQUIRE_TEST_CODEX();
        m_model = std::make_unique<ModelStandIn>();
        QString error;
        QVERIFY2(m_model->start(&error), qPrintable(error));
    }

    void taskStreamsThroughTheAppServer()
    {
        auto box = sandbox();
        // Started with the very arguments of the app's launch.
        auto worker =
            box->startWorker(NimboTerminalLaunch::workerLaunchArgs(NimboAgentProvider::codex, QStringLiteral("w1")));
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 60000);
        // The line after the start line may still be on its way.
        QTRY_VERIFY2(worker->output().contains(
                         QStringLiteral("中断方式：Codex app-server 会话内中断（turn/interrupt，可继续执行）")),
                     qPrintable(worker->output()));

        // The title looks like a command-line option and must still arrive as prompt text.
        WorkerTask first = task(QStringLiteral("201"), QStringLiteral("--version"));
        first.note = QStringLiteral("说明");
        box->enqueue(first);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("201")), 60000);

        const auto result = box->result(QStringLiteral("201"));
        // Fixes the number of keys in a result: adding or dropping one means changing this count.
        QCOMPARE(result.keys.size(), 14);
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("0"));
        const QString log = result.value(QStringLiteral("log_path"));
        // The prompt is kept next to the log under the same name plus ".prompt". Title and note
        // are joined by one blank line.
        QCOMPARE(readText(log + QStringLiteral(".prompt")), QStringLiteral("--version\n\n说明"));
        const QString logText = readText(log);
        // The Worker's prompt header has to stand before anything the client writes.
        QVERIFY(logText.startsWith(QStringLiteral("{\"type\": \"prompt\", \"title\": \"--version\"")));
        const QList<Json> lines = jsonLines(logText);
        int deltas = 0;
        // Two deltas for the single answer "Hi there!" show that its pieces are logged as they
        // stream in, not just the finished text.
        for (const Json &line : lines)
            deltas += line.value("method", "") == "item/agentMessage/delta" ? 1 : 0;
        QCOMPARE(deltas, 2);
        const Json closing = resultRecord(lines);
        QCOMPARE(closing.value("subtype", ""), std::string("success"));
        QCOMPARE(closing.value("result", ""), std::string("Hi there!"));
        // The fallback is the opposite of the expected value, so a missing member fails.
        QCOMPARE(closing.value("is_error", true), false);
        QCOMPARE(QString::fromStdString(closing.value("session_id", "")), result.value(QStringLiteral("session_id")));
        // Two missing ids would compare as equal empty strings above, so the id is also checked
        // for content.
        QVERIFY(!result.value(QStringLiteral("session_id")).isEmpty());
        QVERIFY(worker->output().contains(QStringLiteral("----- AI 日志开始: 201 -----")));
    }

    // A new Worker process resumes the thread: the model sees the earlier turn.
    void resumeInANewProcess()
    {
        auto box = sandbox();
        auto first = startWorker(*box);
        box->enqueue(task(QStringLiteral("202"), QStringLiteral("remember the word quince")));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("202")), 60000);
        const QString thread = box->result(QStringLiteral("202")).value(QStringLiteral("session_id"));
        QVERIFY(!thread.isEmpty());
        // The first Worker is stopped before the second starts, so the thread cannot come from the
        // memory of the old process and two Workers never share the id w1.
        first->stop();

        auto second = startWorker(*box);
        WorkerTask next = task(QStringLiteral("203"), QStringLiteral("which fruit?"));
        next.resumeSessionId = thread;
        box->enqueue(next);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("203")), 60000);
        const auto result = box->result(QStringLiteral("203"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QCOMPARE(result.value(QStringLiteral("session_id")), thread);
        bool sawHistory = false;
        // user_texts lists the user messages sent along with a request. The request for "which
        // fruit?" carries "remember the word quince" only if the earlier turn was loaded again;
        // requests with other prompts are passed over.
        for (const Json &request : m_model->requests()) {
            if (request.value("text", "") != "which fruit?")
                continue;
            for (const auto &text : request["user_texts"])
                sawHistory = sawHistory || text.get<std::string>() == "remember the word quince";
        }
        QVERIFY(sawHistory);
    }

    // An unknown thread cannot be resumed: a new thread takes the task.
    void unknownThreadStartsANewOne()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        WorkerTask lost = task(QStringLiteral("204"), QStringLiteral("start over"));
        lost.resumeSessionId = QStringLiteral("01a27f6e-0094-7a12-b7ec-000000000000");
        box->enqueue(lost);
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("204")), 60000);
        const auto result = box->result(QStringLiteral("204"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QVERIFY(!result.value(QStringLiteral("session_id")).isEmpty());
        // Handing back the requested id would hide that the thread was never found, so the new one
        // has to differ.
        QVERIFY(result.value(QStringLiteral("session_id")) != lost.resumeSessionId);
        // The log line proves that thread/resume was tried and failed before the new thread was
        // made.
        QVERIFY(readText(result.value(QStringLiteral("log_path")))
                    .contains(QStringLiteral("[appserver] 续接会话失败，改为新建会话：thread/resume 失败：")));
    }

    // turn/interrupt inside the session: the thread survives and can be continued.
    void interruptInsideTheSession()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        box->enqueue(task(QStringLiteral("205"), QStringLiteral("tick along [[slow]]")));
        // The flag is written only after the model has been asked, so the interrupt meets a
        // running turn; [[slow]] keeps that turn open long enough.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->requestsWithText(QStringLiteral("tick along [[slow]]")) == 1, 60000);
        test::writeFileBytes(flag(*box, QStringLiteral("205.interrupt")), "2026-03-01T09:30:05.000Z");
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("205")), 30000);
        const auto result = box->result(QStringLiteral("205"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        // "session" means the turn was stopped through the protocol; exec mode reports "sigint"
        // here. The exit code 130 is the usual 128 + 2 for SIGINT, though the stop did not come
        // from a signal to the agent.
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("session"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("130"));
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("1"));
        const Json closing = resultRecord(jsonLines(readText(result.value(QStringLiteral("log_path")))));
        QCOMPARE(closing.value("subtype", ""), std::string("interrupted"));
        QCOMPARE(closing.value("nimbo_interrupt_stage", ""), std::string("session"));
        // The flag is used up, so it cannot interrupt a later run of the same task.
        QVERIFY(!QFileInfo::exists(flag(*box, QStringLiteral("205.interrupt"))));
    }

    // A steer note reaches the running turn exactly once; one that is there before the turn has
    // an id waits for it instead of being dropped.
    void steerIsDeliveredOnce_data()
    {
        QTest::addColumn<bool>("beforeTheTurn");
        QTest::newRow("while the turn runs") << false;
        QTest::newRow("before the turn has an id") << true;
    }

    void steerIsDeliveredOnce()
    {
        QFETCH(bool, beforeTheTurn);
        // Title and note differ per row because both rows ask the same model: with a shared note,
        // the count of 1 at the end could include the other row's request.
        const QString title =
            beforeTheTurn ? QStringLiteral("early steer [[slow]]") : QStringLiteral("late steer [[slow]]");
        const QString note = beforeTheTurn ? QStringLiteral("use tabs") : QStringLiteral("use spaces");
        auto box = sandbox();
        auto worker = startWorker(*box);
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 60000);
        // Written before the task is enqueued, so it is waiting when the turn begins. The padding
        // has to be trimmed: "  use tabs\n" is expected further down as "use tabs".
        if (beforeTheTurn)
            test::writeFileBytes(flag(*box, QStringLiteral("206.steer")), ("  " + note + "\n").toUtf8());
        box->enqueue(task(QStringLiteral("206"), title));
        if (!beforeTheTurn) {
            // The late note waits until the model has been asked, which means the turn is under
            // way.
            QTRY_VERIFY_WITH_TIMEOUT(m_model->requestsWithText(title) == 1, 60000);
            test::writeFileBytes(flag(*box, QStringLiteral("206.steer")), note.toUtf8());
        }
        // The steered turn ends with the quick answer to the note.
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("206")), 90000);
        const auto result = box->result(QStringLiteral("206"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        const QList<Json> lines = jsonLines(readText(result.value(QStringLiteral("log_path"))));
        // One record in the log and one request at the model are checked separately: the first
        // shows that the client sent the note once, the second that it reached the model once.
        QCOMPARE(countOf(lines, "nimbo.steer"), 1);
        for (const Json &line : lines) {
            if (line.value("type", "") == "nimbo.steer")
                QCOMPARE(QString::fromStdString(line.value("text", "")), note);
        }
        QCOMPARE(m_model->requestsWithText(note), 1);
        QVERIFY(!QFileInfo::exists(flag(*box, QStringLiteral("206.steer"))));
    }

    // Only a completed turn is a success: the server failing the turn fails the task.
    void serverFailureFailsTheTask()
    {
        auto box = sandbox();
        auto worker = startWorker(*box);
        // [[fail500]] makes the model fail the request, so the turn ends as failed on the server's
        // side.
        box->enqueue(task(QStringLiteral("207"), QStringLiteral("break [[fail500]]")));
        QTRY_VERIFY_WITH_TIMEOUT(box->hasResult(QStringLiteral("207")), 60000);
        const auto result = box->result(QStringLiteral("207"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("failed"));
        // 1 stands for a turn that the server failed; the client's own failures, such as a
        // timeout, end with 2.
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("1"));
        const Json closing = resultRecord(jsonLines(readText(result.value(QStringLiteral("log_path")))));
        QCOMPARE(closing.value("subtype", ""), std::string("failed"));
        QCOMPARE(closing.value("is_error", false), true);
    }
};

VELLORA_TEST_MAIN_CORE(CodexAppServerTest)
#include "codex_appserver_test.moc"
