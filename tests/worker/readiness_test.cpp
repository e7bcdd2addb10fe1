/*
 * Checks what the worker script does before it takes a task: reading options, choosing the agent,
 * finding a key or a login, writing workspace trust and giving up when something is not ready. One
 * group of tests sources the script, calls a single shell function in a snippet and compares the
 * echoed text. The other runs the whole script and looks at exit status, messages and heartbeat.
 * In both, the scripts are exported first, then configuration files and environment values are
 * laid out, and the shell is started last, because it reads them as it runs. Table-driven tests
 * get their rows from the slot with the suffix _data.
 */
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace vellora;
using vellora::test::readText;
using vellora::test::WorkerSandbox;

namespace {

// Makes one shell word out of any text. Inside single quotes the shell treats no character as
// special but the quote itself, so each quote closes the string, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'. Empty text becomes '', which is still a word.
QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

// Reads a TOML file with Python's own reader and prints the trust level of one project.
QString trustLevelReadBack(const WorkerSandbox &sandbox, const QString &projectPath)
{
    // The project path is passed as an argument and not pasted into the Python source, so quotes
    // and backslashes in it need no escaping. Each get() falls back to an empty table, so an
    // absent level gives the word missing and no exception. The tomllib module needs Python 3.11
    // or later under this fixed path.
    const auto run = sandbox.runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, tomllib\n"
                        "data = tomllib.load(open(sys.argv[1], 'rb'))\n"
                        "print(data.get('projects', {}).get(sys.argv[2], {}).get('trust_level', 'missing'))"),
         sandbox.codexHome() + QStringLiteral("/config.toml"), projectPath});
    return run.output.trimmed();
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot that has a _data partner
// runs once per row. Each test builds its own sandbox, so files and environment values set for one
// row do not reach the next.
class ReadinessTest : public QObject
{
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("settings"); // interval|showlog|trust|safe|provider|worker id
        // Read in the order given above, the defaults are an interval of 5, no log output, trust
        // on, safe mode off, and no provider or worker id. The rows below differ from this string
        // just where their arguments take effect.
        QTest::newRow("defaults") << QString() << QStringLiteral("5|0|1|0||");
        QTest::newRow("launch command") << QStringLiteral("--interval 5 --showlog --worker-id w-1.a_b --provider codex")
                                        << QStringLiteral("5|1|1|0|codex|w-1.a_b");
        // A number and the word showlog are accepted without dashes too.
        QTest::newRow("bare number") << QStringLiteral("7 showlog --no-trust --safe-mode")
                                     << QStringLiteral("7|1|0|1||");
        // An option that expects a value but stands last keeps its default and does not fail: the
        // interval stays 5, and the worker id in the next row stays empty.
        QTest::newRow("interval last") << QStringLiteral("--show-log --interval") << QStringLiteral("5|1|1|0||");
        QTest::newRow("value last ends the list") << QStringLiteral("--worker-id") << QStringLiteral("5|0|1|0||");
        // Zero and words are no usable interval, so the default of 5 stays in force instead of a
        // loop without a pause.
        QTest::newRow("zero interval") << QStringLiteral("--interval 0") << QStringLiteral("5|0|1|0||");
        QTest::newRow("word interval") << QStringLiteral("--interval soon") << QStringLiteral("5|0|1|0||");
        QTest::newRow("worker id with slash") << QStringLiteral("--worker-id a/b") << QStringLiteral("5|0|1|0||");
        // The single quotes are read by the shell, so the function receives a b as one argument.
        // The blank makes the id unusable, and it is dropped like the one with a slash.
        QTest::newRow("worker id with blank") << QStringLiteral("--worker-id 'a b'") << QStringLiteral("5|0|1|0||");
        // Of two opposite switches the later one wins.
        QTest::newRow("safe mode off again")
            << QStringLiteral("--safe-mode --no-safe-mode --trust") << QStringLiteral("5|0|1|0||");
    }

    void options()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, settings);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        // The arguments go into the snippet unquoted, so the shell splits them into words as on a
        // real command line. The bars keep empty settings visible: without them a lost provider
        // and a lost worker id would look alike.
        const auto run = sandbox.runSourced(QStringLiteral("parse_options %1\n"
                                                           "echo \"$INTERVAL|$SHOW_LOG|$TRUST_WORKSPACE|$SAFE_MODE|"
                                                           "$SELECTED_PROVIDER|$WORKER_ID\"")
                                                .arg(arguments));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output.trimmed(), settings);
    }

    void unknownArgumentPrintsUsage()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        // The script is run as a program and not sourced, so the exit status seen is that of a
        // real start. The valid option in front shows that parsing gets as far as the unknown one.
        // The output is compared in full, so nothing besides the usage line may be printed.
        const auto run =
            sandbox.runProgram(QStringLiteral("/bin/bash"),
                               {sandbox.mailbox() + QStringLiteral("/nimbo-worker.sh"), QStringLiteral("--interval"),
                                QStringLiteral("2"), QStringLiteral("--verbose")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.output.trimmed(),
                 QStringLiteral("用法：bash nimbo-worker.sh [--interval 秒数] [--showlog] [--trust|--no-trust] "
                                "[--safe-mode|--no-safe-mode] [--provider cursor|codex] [--worker-id id]"));
    }

    void providerResolution_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("file"); // "-" for no file
        QTest::addColumn<QString>("expected");
        // An argument wins over the file: cursor is used although the file says codex.
        QTest::newRow("argument cursor") << QStringLiteral("cursor") << QStringLiteral("codex\n")
                                         << QStringLiteral("cursorAgent");
        // Codex with a capital is accepted as an argument, while CODEX read from the file is
        // refused in the last row.
        QTest::newRow("argument Codex") << QStringLiteral("Codex") << QStringLiteral("-") << QStringLiteral("codex");
        // An empty file and no file at all are separate cases with the same outcome, cursorAgent.
        QTest::newRow("empty file") << QString() << QString() << QStringLiteral("cursorAgent");
        QTest::newRow("no file") << QString() << QStringLiteral("-") << QStringLiteral("cursorAgent");
        QTest::newRow("file with blanks") << QString() << QStringLiteral("  codex \n") << QStringLiteral("codex");
        QTest::newRow("file cursor-agent")
            << QString() << QStringLiteral("cursor-agent\n") << QStringLiteral("cursorAgent");
        // A wrong argument is an error even when the file holds a valid name. Falling back to the
        // file would start an agent that was not asked for.
        QTest::newRow("unknown argument") << QStringLiteral("claude") << QStringLiteral("codex\n")
                                          << QStringLiteral("错误：未知执行器「claude」，请使用 cursor 或 codex。");
        QTest::newRow("unknown in file") << QString() << QStringLiteral("CODEX\n")
                                         << QStringLiteral("错误：未知执行器「CODEX」，请使用 cursor 或 codex。");
    }

    void providerResolution()
    {
        QFETCH(QString, argument);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        const QString providerFile = sandbox.mailbox() + QStringLiteral("/selected_provider");
        // The file is removed explicitly, so this case holds even if the export has put one there.
        if (file == QStringLiteral("-"))
            QFile::remove(providerFile);
        else
            test::writeFileBytes(providerFile, file.toUtf8());
        // For a wrong name the expected output is the error alone with status 2. Had the shell
        // gone on to the echo, it would have ended with status 0, so the function has to end the
        // shell itself and not just return.
        const auto run = sandbox.runSourced(
            QStringLiteral("set_paths\nSELECTED_PROVIDER=%1\nresolve_selected_provider\necho \"$PROVIDER\"")
                .arg(quoted(argument)));
        QCOMPARE(run.output.trimmed(), expected);
        // The expected text doubles as the marker for failure: rows that begin with the word for
        // error want status 2, the others 0.
        QCOMPARE(run.exitCode, expected.startsWith(QStringLiteral("错误")) ? 2 : 0);
    }

    void codexKeyRules_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("environment"); // NAME=value
        QTest::addColumn<bool>("configured");
        // The text ends right after the table header, so whatever a row appends belongs to the
        // table of the chosen provider until the next header.
        const QString custom = QStringLiteral("model_provider = \"mine\"\n[model_providers.mine]\n");
        // env_key holds the name of a variable, not a key. The provider counts as configured when
        // that variable has a value; the next two rows show that neither an unset nor an empty one
        // will do.
        QTest::newRow("env_key set") << custom + QStringLiteral("env_key = \"MY_KEY\"\n")
                                     << QStringLiteral("MY_KEY=secret") << true;
        QTest::newRow("env_key unset") << custom + QStringLiteral("env_key = \"MY_KEY\"\n") << QString() << false;
        QTest::newRow("env_key empty") << custom + QStringLiteral("env_key = \"MY_KEY\"\n") << QStringLiteral("MY_KEY=")
                                       << false;
        // MY_KEY has a value, but the second line replaces the first, and OTHER is not set. The
        // answer is therefore no.
        QTest::newRow("last env_key counts") << custom + QStringLiteral("env_key = \"MY_KEY\"\nenv_key = \"OTHER\"\n")
                                             << QStringLiteral("MY_KEY=x") << false;
        QTest::newRow("api_key in quoted table")
            << QStringLiteral("model_provider = 'mine'\n[model_providers.\"mine\"]\napi_key = \"k-1\"\n") << QString()
            << true;
        // The bare words mine and t are not valid TOML strings, yet the check takes them as
        // values. It also accepts both kinds of quotes around the table name, as this row and the
        // one above show.
        QTest::newRow("bearer token in single-quoted table")
            << QStringLiteral("model_provider = mine\n[model_providers.'mine']\nexperimental_bearer_token = t\n")
            << QString() << true;
        // The table holds a key, and the answer is still no because of the provider's name.
        QTest::newRow("openai provider does not count")
            << QStringLiteral("model_provider = \"OpenAI\"\n[model_providers.OpenAI]\napi_key = \"k\"\n") << QString()
            << false;
        // After the header [profile] the setting belongs to that table. Without tracking of
        // headers it would be taken for the top-level choice, and the key below would count.
        QTest::newRow("model_provider after a table is not top-level")
            << QStringLiteral("[profile]\nmodel_provider = \"mine\"\n[model_providers.mine]\napi_key = \"k\"\n")
            << QString() << false;
        // The new header closes the table of mine, so the key belongs to a provider that is not
        // selected.
        QTest::newRow("key in another table")
            << custom + QStringLiteral("[model_providers.other]\napi_key = \"k\"\n") << QString() << false;
        QTest::newRow("commented key") << custom + QStringLiteral("# api_key = \"k\"\n") << QString() << false;
        // The shell's read reports failure on a last line that has no line feed, although it has
        // filled the variable. A plain while-read loop would lose exactly this key.
        QTest::newRow("last line without line feed") << custom + QStringLiteral("api_key = \"k\"") << QString() << true;
        // With the API-key login method the key line is found in any table, here [x], indented and
        // unquoted. The method name is compared without regard to case, as ApiKey here and apikey
        // in the next row.
        QTest::newRow("api-key login with key line")
            << QStringLiteral("preferred_auth_method = \"ApiKey\"\n[x]\n  api_key = sk-1\n") << QString() << true;
        // What follows the equals sign is just a comment, so the key is empty and does not count.
        QTest::newRow("api-key login with empty key")
            << QStringLiteral("preferred_auth_method = \"apikey\"\napi_key = # later\n") << QString() << false;
        QTest::newRow("forced api login with environment key")
            << QStringLiteral("forced_login_method = \"API\"\n") << QStringLiteral("OPENAI_API_KEY=sk-2") << true;
        // The variable MY_KEY has a value, but no env_key names it, so it has no effect.
        QTest::newRow("no rule applies") << QStringLiteral("model = \"gpt\"\n") << QStringLiteral("MY_KEY=x") << false;
    }

    void codexKeyRules()
    {
        QFETCH(QString, config);
        QFETCH(QString, environment);
        QFETCH(bool, configured);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        test::writeFileBytes(sandbox.codexHome() + QStringLiteral("/config.toml"), config.toUtf8());
        // The text is cut at the first equals sign, and the rest is the value. MY_KEY= thus sets
        // the variable to an empty string, while an empty column leaves it unset; the table tests
        // these as different cases.
        if (!environment.isEmpty())
            sandbox.setEnvironmentValue(environment.section(u'=', 0, 0), environment.section(u'=', 1));
        // Inside an if a non-zero status is an answer and does not end the shell, so both outcomes
        // arrive as a printed word.
        const auto run =
            sandbox.runSourced(QStringLiteral("if is_codex_api_key_configured; then echo yes; else echo no; fi"));
        QCOMPARE(run.output.trimmed(), configured ? QStringLiteral("yes") : QStringLiteral("no"));
    }

    // The last rule asks the real CLI, which answers "Not logged in" for an empty home.
    void codexLoginTest_data()
    {
        // The setup word is turned into files or variables by the test below. The empty one adds
        // nothing, which leaves the answer to the CLI.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("nothing stored") << QString() << false;
        QTest::newRow("auth.json") << QStringLiteral("auth") << true;
        QTest::newRow("environment key") << QStringLiteral("env") << true;
        QTest::newRow("CODEX_HOME unset uses ~/.codex") << QStringLiteral("home-auth") << true;
    }

    void codexLoginTest()
    {
        VELLORA_REQUIRE_TEST_CODEX();
        QFETCH(QString, setup);
        QFETCH(bool, loggedIn);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        // The file holds an empty JSON object, so its presence alone is enough for the answer yes.
        if (setup == QStringLiteral("auth"))
            test::writeFileBytes(sandbox.codexHome() + QStringLiteral("/auth.json"), "{}");
        if (setup == QStringLiteral("env"))
            sandbox.setEnvironmentValue(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test"));
        // The variable is removed and not set to an empty string, because the row is about a shell
        // that does not know it at all. The login file is then placed under the home folder, the
        // one place left where the check can find it.
        if (setup == QStringLiteral("home-auth")) {
            sandbox.removeEnvironmentValue(QStringLiteral("CODEX_HOME"));
            QDir(sandbox.home()).mkpath(QStringLiteral(".codex"));
            test::writeFileBytes(sandbox.home() + QStringLiteral("/.codex/auth.json"), "{}");
        }
        const auto run = sandbox.runSourced(QStringLiteral("if is_codex_logged_in; then echo yes; else echo no; fi"));
        QCOMPARE(run.output.trimmed(), loggedIn ? QStringLiteral("yes") : QStringLiteral("no"));
    }

    // Start-up stops with status 1 when the selected CLI is missing or not logged in and there
    // is no terminal to log in from; nothing is installed or downloaded.
    void notReadyEndsTheStart_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("setup");
        // Pieces of text that must all occur in the output. Their order is not checked.
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("codex not logged in")
            << QStringLiteral("codex") << QString()
            << QStringList{QStringLiteral("Codex 尚未检测到 ChatGPT 登录或可用的 API Key。"),
                           QStringLiteral("当前不是交互式终端，无法自动登录；请先手动执行 codex login。"),
                           QStringLiteral("错误：当前选择的 Codex 未就绪，请完成安装与登录。")};
        QTest::newRow("codex missing")
            << QStringLiteral("codex") << QStringLiteral("no-codex")
            << QStringList{QStringLiteral("未检测到 codex。"),
                           QStringLiteral("当前不是交互式终端，无法询问：「是否现在安装 Codex CLI？」"),
                           QStringLiteral("已跳过 Codex 安装。"),
                           QStringLiteral("错误：当前选择的 Codex 未就绪，请完成安装与登录。")};
        // The second entry is a piece of a longer hint. It makes sure that the output mentions the
        // folder ~/.local/bin.
        QTest::newRow("cursor missing") << QStringLiteral("cursor") << QStringLiteral("no-cursor")
                                        << QStringList{QStringLiteral("未检测到 cursor-agent / agent。"),
                                                       QStringLiteral("~/.local/bin"),
                                                       QStringLiteral(
                                                           "错误：当前选择的 Cursor Agent 未就绪，请完成安装与登录。")};
        QTest::newRow("cursor logged out")
            << QStringLiteral("cursor") << QStringLiteral("logged-out")
            << QStringList{QStringLiteral("Cursor Agent 尚未登录。"),
                           QStringLiteral("当前不是交互式终端，无法自动登录；请先手动执行 cursor-agent login。"),
                           QStringLiteral("错误：当前选择的 Cursor Agent 未就绪，请完成安装与登录。")};
    }

    void notReadyEndsTheStart()
    {
        QFETCH(QString, provider);
        QFETCH(QString, setup);
        QFETCH(QStringList, messages);
        // The real CLI is needed just for the row in which codex is found but not logged in. The
        // other codex row wants it absent.
        if (provider == QStringLiteral("codex") && setup.isEmpty())
            VELLORA_REQUIRE_TEST_CODEX();
        WorkerSandbox sandbox;
        // This configuration must not satisfy the key rules tested above, or the row without a
        // login would be taken as ready.
        sandbox.writeCodexConfigWithoutProvider();
        // The scripts are exported for codex in all rows. The cursor rows still test Cursor
        // because the --provider argument goes before the stored choice.
        sandbox.exportScripts(NimboAgentProvider::codex);
        // The search path is cut down to the sandbox and the system folders, which hides a codex
        // installed anywhere else but keeps the ordinary shell tools.
        if (setup == QStringLiteral("no-codex"))
            sandbox.setEnvironmentValue(QStringLiteral("PATH"), sandbox.binDir() + QStringLiteral(":/usr/bin:/bin"));
        // The fake agent is also installed for the codex rows. They must fail all the same, so a
        // ready Cursor Agent does not make up for a selected Codex that is not ready.
        if (setup != QStringLiteral("no-cursor"))
            sandbox.installFakeCursorAgent();
        if (setup == QStringLiteral("logged-out"))
            sandbox.setEnvironmentValue(QStringLiteral("FAKE_CURSOR_LOGGED_OUT"), QStringLiteral("1"));
        auto worker = sandbox.startWorker(
            {QStringLiteral("--provider"), provider, QStringLiteral("--worker-id"), QStringLiteral("w1")});
        QVERIFY(worker->waitForExit(60000));
        QCOMPARE(worker->exitCode(), 1);
        const QString output = worker->output();
        for (const QString &message : messages)
            QVERIFY2(output.contains(message), qPrintable(output));
        // Status 1 alone would not show how far the start went. Without the start message and the
        // heartbeat, the worker did not present itself as running.
        QVERIFY(!output.contains(QStringLiteral("Worker 已启动")));
        QVERIFY(!QFileInfo::exists(sandbox.heartbeatPath(QStringLiteral("w1"))));
    }

    void cursorFoundAsAgentWithApiKey()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        // The program is installed under its second name, agent, so the search must not stop at
        // cursor-agent.
        sandbox.installFakeCursorAgent(QStringLiteral("agent"));
        // The agent claims to be logged out, which ends the start in the table above. Here the key
        // in the environment has to stand in for the login.
        sandbox.setEnvironmentValue(QStringLiteral("FAKE_CURSOR_LOGGED_OUT"), QStringLiteral("1"));
        sandbox.setEnvironmentValue(QStringLiteral("CURSOR_API_KEY"), QStringLiteral("key"));
        auto worker = sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 30000);
        const QString output = worker->output();
        QVERIFY2(output.contains(QStringLiteral("已检测到 Cursor Agent：%1/agent").arg(sandbox.binDir())),
                 qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("Cursor Agent 登录状态正常。")));
    }

    void unwritableWorkspaceEndsTheStart()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        // The agent is present so that a missing CLI cannot be the cause of the same status 1.
        sandbox.installFakeCursorAgent();
        // The probe file cannot be created where a folder of its name stands (root ignores modes).
        QDir(sandbox.mailbox()).mkpath(QStringLiteral(".write_probe"));
        auto worker = sandbox.startWorker({});
        QVERIFY(worker->waitForExit(30000));
        QCOMPARE(worker->exitCode(), 1);
        QVERIFY2(worker->output().contains(
                     QStringLiteral("错误：无法写入工作区 %1，请检查目录权限后重试。").arg(sandbox.workspace())),
                 qPrintable(worker->output()));
    }

    // The workspace path goes into the user's Codex configuration as an escaped TOML key, through
    // a temporary file, keeping the rest of the file and its mode; a second run changes nothing.
    void codexTrustIsEscapedAndIdempotent_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QStringLiteral("proj");
        QTest::newRow("double quote") << QStringLiteral("we\"ird");
        // The name ends in a backslash. Written unescaped into a quoted key, it would escape the
        // closing quote and break the whole file.
        QTest::newRow("backslash") << QStringLiteral("back\\slash\\");
        // Brackets and the hash sign have a meaning in TOML outside quotes, and the single quotes
        // put the shell quoting of the test to work as well.
        QTest::newRow("mixed") << QStringLiteral("项目 \"a\\b\" 'c' [d] #e");
    }

    void codexTrustIsEscapedAndIdempotent()
    {
        VELLORA_REQUIRE_TEST_CODEX();
        QFETCH(QString, folder);
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        sandbox.writeCodexConfig(1);
        const QString config = sandbox.codexHome() + QStringLiteral("/config.toml");
        // Owner-only access is set beforehand. A temporary file made with the usual mode and moved
        // over this one would open the configuration to other users, and the mask further down
        // would show it.
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString workspace = sandbox.root() + u'/' + folder;
        QVERIFY(QDir().mkpath(workspace));

        // The snippet names the folder in WORKSPACE, the variable the function works on. It is
        // quoted for the shell here; escaping it for TOML is left to the function under test.
        const QString snippet = QStringLiteral("WORKSPACE=%1\nensure_codex_workspace_trust").arg(quoted(workspace));
        const auto first = sandbox.runSourced(snippet);
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.output.contains(QStringLiteral("已写入 Codex 工作区授权：") + config), qPrintable(first.output));
        // The entry is looked up by the plain folder name through an independent parser. It is
        // found just when the escaped key decodes to exactly that name.
        QCOMPARE(trustLevelReadBack(sandbox, workspace), QStringLiteral("trusted"));
        QVERIFY(readText(config).startsWith(QStringLiteral("model = \"mock-model\"\n")));
        const auto othersMayRead =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QVERIFY(!(QFileInfo(config).permissions() & othersMayRead));
        QCOMPARE(QDir(sandbox.codexHome()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());

        // The bytes are compared and not just the trust level, because a second run that appended
        // the same table again would make the file invalid TOML.
        const QByteArray written = test::readFileBytes(config);
        const auto second = sandbox.runSourced(snippet);
        QVERIFY2(second.output.contains(QStringLiteral("Codex 工作区已授权：") + workspace), qPrintable(second.output));
        QCOMPARE(test::readFileBytes(config), written);

        // Codex itself still reads the file.
        const auto status =
            sandbox.runProgram(QStringLiteral("codex"), {QStringLiteral("login"), QStringLiteral("status")});
        QVERIFY2(!status.output.contains(QStringLiteral("Error loading")), qPrintable(status.output));
    }

    void codexTrustReplacesConflictingEntries()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        const QString workspace = sandbox.workspace();
        const QString config = sandbox.codexHome() + QStringLiteral("/config.toml");
        // The same folder has two entries, one with a bare key that says untrusted and one with a
        // quoted key that says trusted. arg() fills both places with the same path.
        test::writeFileBytes(config, QStringLiteral("model = \"m\"\n"
                                                    "[projects.%1]\n"
                                                    "trust_level = \"untrusted\"\n"
                                                    "[projects.\"%1\"]\n"
                                                    "trust_level = \"trusted\"\n"
                                                    "[tools]\n"
                                                    "web = true\n")
                                         .arg(workspace)
                                         .toUtf8());
        const auto run =
            sandbox.runSourced(QStringLiteral("WORKSPACE=%1\nensure_codex_workspace_trust").arg(quoted(workspace)));
        QVERIFY2(run.output.contains(QStringLiteral("已写入 Codex 工作区授权")), qPrintable(run.output));
        // One trusted entry is not enough while another contradicts it. Both tables are taken out
        // together with their lines, the remaining content keeps its order, and a single quoted
        // entry is added at the end after a blank line.
        QCOMPARE(readText(config), QStringLiteral("model = \"m\"\n"
                                                  "[tools]\n"
                                                  "web = true\n"
                                                  "\n"
                                                  "[projects.\"%1\"]\n"
                                                  "trust_level = \"trusted\"\n")
                                       .arg(workspace));
    }

    void codexTrustLeavesATrustedEntryAlone()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::codex);
        const QString config = sandbox.codexHome() + QStringLiteral("/config.toml");
        // The entry is trusted but laid out by hand: a blank line after the header, indentation,
        // no blanks around the equals sign and a comment behind the value. The file also lacks a
        // final line feed. A check that expected its own layout would rewrite it.
        const QByteArray original = QStringLiteral("# mine\n[projects.\"%1\"]\n\n  trust_level=\"trusted\"   # kept\n"
                                                   "[x]\ny = 1")
                                        .arg(sandbox.workspace())
                                        .toUtf8();
        test::writeFileBytes(config, original);
        const auto run = sandbox.runSourced(
            QStringLiteral("WORKSPACE=%1\nensure_codex_workspace_trust").arg(quoted(sandbox.workspace())));
        QVERIFY2(run.output.contains(QStringLiteral("Codex 工作区已授权：") + sandbox.workspace()),
                 qPrintable(run.output));
        QCOMPARE(test::readFileBytes(config), original);
    }

    void cursorTrustFileIsValidJson()
    {
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        const QString workspace = sandbox.root() + QStringLiteral("/a\"b\\c:d");
        QVERIFY(QDir().mkpath(workspace));
        // Mirrors how the folder name is derived from the path: the leading slash goes, colons are
        // removed, and other slashes become dashes. For example /tmp/x/a"b\c:d gives tmp-x-a"b\cd,
        // with quote and backslash kept.
        QString slug = workspace.mid(1);
        slug.remove(u':').replace(u'/', u'-');
        const QString trustFile =
            sandbox.home() + QStringLiteral("/.cursor/projects/") + slug + QStringLiteral("/.workspace-trusted");

        const QString snippet = QStringLiteral("WORKSPACE=%1\nensure_cursor_workspace_trust").arg(quoted(workspace));
        const auto first = sandbox.runSourced(snippet);
        QVERIFY2(first.output.contains(QStringLiteral("已写入 Cursor 工作区授权：") + trustFile),
                 qPrintable(first.output));
        const QString text = readText(trustFile);
        QCOMPARE(text.count(u'\n'), 4);
        // The path contains a quote and a backslash. Unescaped, they would make the parser throw
        // or give back another path than the one compared below.
        const Json document = Json::parse(text.toStdString());
        QCOMPARE(QString::fromStdString(document.at("workspacePath").get<std::string>()), workspace);
        // The milliseconds are always written as .000, since the pattern allows no other digits
        // there.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.000Z$"))
                    .match(QString::fromStdString(document.at("trustedAt").get<std::string>()))
                    .hasMatch());

        const auto second = sandbox.runSourced(snippet);
        QVERIFY2(second.output.contains(QStringLiteral("Cursor 工作区已授权：") + workspace),
                 qPrintable(second.output));
    }

    // With --no-trust nothing is written into the agents' configuration and the Worker starts.
    void noTrustWritesNothing()
    {
        WorkerSandbox sandbox;
        // The second argument selects the store build, whose notice is checked at the end. The
        // worker has to start without anyone answering a question.
        sandbox.exportScripts(NimboAgentProvider::cursorAgent, true);
        sandbox.installFakeCursorAgent();
        auto worker =
            sandbox.startWorker({QStringLiteral("--no-trust"), QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 30000);
        const QString output = worker->output();
        QVERIFY2(
            output.contains(QStringLiteral("已按 --no-trust 跳过 Cursor 工作区授权；未授权时任务可能无法写入文件。")),
            qPrintable(output));
        // The parent folder is checked and not a single trust file, so an entry for any workspace
        // would be noticed.
        QVERIFY(!QFileInfo::exists(sandbox.home() + QStringLiteral("/.cursor/projects")));
        // A store build prints the unattended-run notice and goes on without asking.
        QVERIFY(output.contains(QStringLiteral("  （无需确认，直接启动。）")));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp file. The
// include has to come after the class, which the generated code refers to.
VELLORA_TEST_MAIN_CORE(ReadinessTest)
#include "readiness_test.moc"
