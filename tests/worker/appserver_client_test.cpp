/*
 * Starts nimbo_codex_appserver.py under python3 in a throwaway WorkerSandbox and judges it by exit
 * code, output and the last "result" record it prints. The replay tests put app_server_replay.py
 * in place of the codex command and choose the conversation through REPLAY_SCENARIO; the messages
 * the client sent come back through the file named in REPLAY_LOG. The other tests probe a command
 * or let the real server run into a dead model port. Scripts, environment and Codex config have to
 * be in place before runClient, which starts the client and returns its finished run.
 */
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

using namespace vellora;
using vellora::test::jsonLines;
using vellora::test::ModelStandIn;
using vellora::test::readText;
using vellora::test::WorkerSandbox;

namespace {

// Searches from the end, so the last "result" record wins if there are several. Without one it
// returns an empty object rather than null: value() throws on null, while on an empty object it
// yields the caller's default and the comparison fails cleanly.
Json closingRecord(const QString &output)
{
    const QList<Json> lines = jsonLines(output);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->value("type", "") == "result")
            return *it;
    }
    return Json::object();
}

} // namespace

// The Codex app-server client on its own: against a replay of conversations the real server
// cannot be led into on demand, and against the real server where it can.
class AppServerClientTest : public QObject
{
    Q_OBJECT

    static WorkerSandbox::Run runClient(const WorkerSandbox &sandbox, const QStringList &arguments,
                                        int timeoutMs = 60000)
    {
        // The script is taken from the mailbox, so exportScripts has to have run on this sandbox.
        return sandbox.runProgram(
            QStringLiteral("/usr/bin/python3"),
            QStringList{sandbox.mailbox() + QStringLiteral("/nimbo_codex_appserver.py")} + arguments, timeoutMs);
    }

    // The name is fixed, so one sandbox holds one prompt at a time.
    static QString promptFile(const WorkerSandbox &sandbox, const QByteArray &prompt)
    {
        const QString path = sandbox.root() + QStringLiteral("/prompt.txt");
        test::writeFileBytes(path, prompt);
        return path;
    }

private slots:
    void replayedTurnEndings_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("text");
        QTest::newRow("completed") << QStringLiteral("completed") << 0 << QStringLiteral("success")
                                   << QStringLiteral("Hello");
        QTest::newRow("text only in the completed item")
            << QStringLiteral("completed-item-only") << 0 << QStringLiteral("success")
            << QStringLiteral("Only the item");
        // The server ended the turn itself: not a success.
        QTest::newRow("interrupted by the server")
            << QStringLiteral("server-interrupted") << 130 << QStringLiteral("interrupted") << QStringLiteral("Hello");
        // The status is matched without regard to case and the text that arrived before the
        // failure is still reported.
        QTest::newRow("Failed in mixed case")
            << QStringLiteral("failed-mixed-case") << 1 << QStringLiteral("failed") << QStringLiteral("Hello");
        // A missing status counts as failed, not as completed.
        QTest::newRow("no status") << QStringLiteral("no-status") << 1 << QStringLiteral("failed")
                                   << QStringLiteral("Hello");
    }

    // Also the wire habits: a response to nobody before the awaited one, lines that are not JSON
    // objects, a server request with id 0 (declined), no "jsonrpc" member.
    void replayedTurnEndings()
    {
        QFETCH(QString, scenario);
        QFETCH(int, exitCode);
        QFETCH(QString, subtype);
        QFETCH(QString, text);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        const QString replayLog = sandbox.root() + QStringLiteral("/sent.jsonl");
        // The replay script is started by the client, not by the test, so its settings travel
        // through the environment and must be set before the run.
        sandbox.setEnvironmentValue(QStringLiteral("REPLAY_SCENARIO"), scenario);
        sandbox.setEnvironmentValue(QStringLiteral("REPLAY_LOG"), replayLog);
        const auto run =
            runClient(sandbox, {QStringLiteral("--workspace"), sandbox.workspace(), QStringLiteral("--prompt-file"),
                                promptFile(sandbox, "hi"), QStringLiteral("--codex"),
                                test::workerFixture(QStringLiteral("app_server_replay.py"))});
        QCOMPARE(run.exitCode, exitCode);
        const Json closing = closingRecord(run.output);
        QCOMPARE(QString::fromStdString(closing.value("subtype", "")), subtype);
        QCOMPARE(QString::fromStdString(closing.value("result", "")), text);
        // Only "failed" is an error. The interrupted row exits with 130 and still expects is_error
        // to be false.
        QCOMPARE(closing.value("is_error", false), subtype == QStringLiteral("failed"));
        QCOMPARE(closing.value("session_id", ""), std::string("thread-replay-1"));
        // The fallback "?" matches neither expected value, so a record without this member fails
        // even in the rows that expect an empty stage.
        QCOMPARE(closing.value("nimbo_interrupt_stage", "?"),
                 std::string(subtype == QStringLiteral("interrupted") ? "session" : ""));

        // A line that is not JSON has to come through unchanged, line break included.
        QVERIFY2(run.output.contains(QStringLiteral("not json at all\n")), qPrintable(run.output));
        QVERIFY(run.output.contains(
            QStringLiteral("[appserver] 收到服务端请求 item/commandExecution/requestApproval，按拒绝处理")));
        // Compared as raw text, so member order and the lack of spaces count too.
        QVERIFY(run.output.contains(QStringLiteral("{\"type\":\"thread.started\",\"thread_id\":\"thread-replay-1\","
                                                   "\"session_id\":\"session-replay-1\"}")));
        const QList<Json> sent = jsonLines(readText(replayLog));
        QStringList methods;
        bool declined = false;
        // A message with a method is a request or notification from the client; one without is its
        // answer to the server. So {"id":0,"result":{"decision":"decline"}} sets declined, and the
        // fallback id -1 keeps an answer without an id from passing as id 0.
        for (const Json &message : sent) {
            QVERIFY(!message.contains("jsonrpc"));
            if (message.contains("method"))
                methods << QString::fromStdString(message["method"].get<std::string>());
            else if (message.value("id", -1) == 0)
                declined = message["result"] == Json{{"decision", "decline"}};
        }
        // The whole list is compared, so an additional, missing or reordered call fails the test.
        QCOMPARE(methods, (QStringList{QStringLiteral("initialize"), QStringLiteral("thread/start"),
                                       QStringLiteral("turn/start")}));
        QVERIFY(declined);
    }

    // Two exit codes are in play: the replay server ends with 3, which shows up only in the
    // message, while the client itself ends with 2. A turn that the server reports as failed gives
    // 1 instead.
    void serverExitingMidTurnIsAnError()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        sandbox.setEnvironmentValue(QStringLiteral("REPLAY_SCENARIO"), QStringLiteral("exit-mid-turn"));
        const auto run =
            runClient(sandbox, {QStringLiteral("--prompt-file"), promptFile(sandbox, "hi"), QStringLiteral("--codex"),
                                test::workerFixture(QStringLiteral("app_server_replay.py"))});
        QCOMPARE(run.exitCode, 2);
        const Json closing = closingRecord(run.output);
        QCOMPARE(closing.value("subtype", ""), std::string("failed"));
        QCOMPARE(QString::fromStdString(closing.value("result", "")),
                 QStringLiteral("app-server 执行失败：app-server 提前退出（code=3）"));
    }

    // A failed probe names its cause: the probe gives up on a command that is missing or ends at
    // once, and never waits out its answer timeout for them.
    void probe_data()
    {
        QTest::addColumn<QString>("codex");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("cause");
        // No cause is given because probe() looks at it only when the exit code is not 0.
        QTest::newRow("real app server") << QStringLiteral("codex") << 0 << QString();
        QTest::newRow("missing command") << QStringLiteral("no-such-codex") << 1
                                         << QStringLiteral("No such file or directory");
        // /bin/false does start, unlike the missing command, but exits at once without answering,
        // so the cause is the lack of a response and not a failed launch.
        QTest::newRow("command without an app server")
            << QStringLiteral("/bin/false") << 1 << QStringLiteral("app-server 未响应（已退出或未就绪）");
    }

    void probe()
    {
        QFETCH(QString, codex);
        QFETCH(int, exitCode);
        QFETCH(QString, cause);
        // Only this row needs Codex; the two failing rows run without it.
        if (codex == QStringLiteral("codex"))
            VELLORA_REQUIRE_TEST_CODEX();
        WorkerSandbox sandbox;
        sandbox.writeCodexConfig(1);
        sandbox.exportScripts(NimboAgentProvider::codex);
        const auto run = runClient(sandbox, {QStringLiteral("--probe"), QStringLiteral("--codex"), codex});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        if (exitCode != 0) {
            QVERIFY2(run.output.contains(QStringLiteral("[appserver] app-server 探测失败：")), qPrintable(run.output));
            QVERIFY2(run.output.contains(cause), qPrintable(run.output));
            // The timeout message would mean that the probe sat out its wait instead of noticing
            // the dead command.
            QVERIFY2(!run.output.contains(QStringLiteral("响应超时")), qPrintable(run.output));
        }
    }

    // Without a reachable model the real server retries for ever: the turn timeout ends the run,
    // and the client still leaves no app server behind.
    void turnTimeoutWithoutAModel()
    {
        VELLORA_REQUIRE_TEST_CODEX();
        WorkerSandbox sandbox;
        quint16 port = 0;
        {
            ModelStandIn closed; // started and stopped: its port refuses connections
            QString error;
            QVERIFY2(closed.start(&error), qPrintable(error));
            port = closed.port();
        }
        // With a limited number of retries the server could fail the turn by itself before the
        // client's timeout is reached.
        sandbox.writeCodexConfig(port, WorkerSandbox::ModelRetries::endless);
        sandbox.exportScripts(NimboAgentProvider::codex);
        // There is no --codex here, so the client starts its default command, the real server.
        const auto run =
            runClient(sandbox, {QStringLiteral("--workspace"), sandbox.workspace(), QStringLiteral("--prompt-file"),
                                promptFile(sandbox, "hello"), QStringLiteral("--timeout"), QStringLiteral("6")});
        QCOMPARE(run.exitCode, 2);
        // Shows that the server was in its retry loop, so the timeout cut off a live turn.
        QVERIFY2(run.output.contains(QStringLiteral("Reconnecting")), qPrintable(run.output));
        QCOMPARE(QString::fromStdString(closingRecord(run.output).value("result", "")),
                 QStringLiteral("app-server 执行失败：回合执行超时"));
        // Polled, because processes may need a moment to disappear after the client has exited.
        QTRY_COMPARE(sandbox.runningProcesses(), QList<qint64>());
    }
};

VELLORA_TEST_MAIN_CORE(AppServerClientTest)
#include "appserver_client_test.moc"
