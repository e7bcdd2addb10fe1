#include "core/errors.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "support/coro.h"
#include "support/fake_workspace_channel.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace vellora;
using namespace Qt::StringLiterals;

// The provider is used as a test data column, which needs its type known to Qt's meta-type system.
// The macro specialises a Qt template, so it has to stay outside the namespaces.
Q_DECLARE_METATYPE(vellora::NimboAgentProvider)

namespace {

// Runs one shell line in a real bash and answers what it printed on standard output.
QByteArray runBash(const QString &line, const QString &workingDirectory = {},
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess bash;
    bash.setProcessEnvironment(environment);
    // With no directory given, bash runs in the test program's own working directory.
    if (!workingDirectory.isEmpty())
        bash.setWorkingDirectory(workingDirectory);
    // The whole line is one argument after -c, so nothing splits or unquotes it before bash does.
    bash.start(u"/bin/bash"_s, {u"-c"_s, line});
    // This is also false when bash cannot be started. The text returned then matches no expected
    // output, so the caller's comparison fails and shows it.
    if (!bash.waitForFinished(10000))
        return "(bash did not finish)";
    // Standard error and the exit code are dropped, so the "not found" messages expected below
    // must arrive on standard output.
    return bash.readAllStandardOutput();
}

// A bash script file made executable.
void writeScript(const QString &path, const QByteArray &body)
{
    // The fake agent tools are started by name through PATH, so the file needs a shebang line. It
    // names bash by absolute path and works with any PATH.
    test::writeFileBytes(path, "#!/bin/bash\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// Folder names that a shell would take apart if they were not quoted.
QString awkwardFolder(const QTemporaryDir &root)
{
    // Each part breaks a different kind of quoting: the apostrophe ends a single-quoted string,
    // while $HOME, the backslash and the backticks stay active inside double quotes. The blanks
    // would split an unquoted path.
    const QString path = root.filePath(u"it's a \"dir\" $HOME \\ `id` 工作区"_s);
    QDir().mkpath(path);
    return path;
}

// Turns the outcome of an action into text for QCOMPARE. Only StateError is caught; another
// exception type passes through and fails the test.
QString stateErrorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const StateError &error) {
        return error.text();
    }
    // No expected message equals this marker, so an action that wrongly succeeds fails the
    // comparison.
    return u"(no StateError)"_s;
}

// Stands in for the Worker script export: a script that prints its arguments.
struct StandInExport
{
    // Gets one entry per export call, so comparing the whole list checks the number of calls as
    // well as the flag.
    QList<bool> storeBuildFlags;

    // The returned function keeps a pointer to this object, which must therefore outlive every
    // launch that uses it.
    NimboWorkerScriptExport function()
    {
        // The parameters are taken by value so that the coroutine holds its own copies, still
        // valid when it resumes after the co_await.
        return [this](QString workspace, NimboAgentProvider provider, bool storeBuild) -> QCoro::Task<QString> {
            storeBuildFlags.append(storeBuild);
            // This creates the .nimbo folder, so it has to finish before the script is written
            // there.
            QCoro::Task<void> writing = writeSelectedProvider(workspace, provider);
            co_await std::move(writing);
            const QString script = workspace + u"/.nimbo/nimbo-worker.sh"_s;
            writeScript(script, "printf '%s\\n' \"$@\"\n");
            co_return script;
        };
    }
};

} // namespace

// Every test builds its own folders, registry and fakes, so no state passes from one slot to the
// next.
class NimboTerminalLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quotedTextReachesTheShellAsOneLiteralWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("single quote") << u"it's"_s;
        QTest::newRow("only quotes") << u"'''"_s;
        QTest::newRow("double quote") << u"say \"hi\""_s;
        QTest::newRow("backslash") << u"back\\slash\\"_s;
        // If either substitution ran, it would leave a file named pwned in the working directory,
        // which the test looks for.
        QTest::newRow("dollar and substitutions") << u"$HOME ${PATH} $(touch pwned) `touch pwned`"_s;
        QTest::newRow("newline") << u"line one\nline two"_s;
        // Without quotes, word splitting would drop the outer blanks and cut the text in two.
        QTest::newRow("Chinese and blanks") << u"  工作区 目录  "_s;
        QTest::newRow("leading dash") << u"-n"_s;
        // An empty text must still give a word: the output is <a><><b>, where a lost word would
        // give <a><b>.
        QTest::newRow("empty") << QString();
        QTest::newRow("glob and separators") << u"*; rm -rf x && echo | cat"_s;
    }

    void quotedTextReachesTheShellAsOneLiteralWord()
    {
        QFETCH(QString, text);
        QTemporaryDir cwd;
        // Two words around it show it stays one word.
        const QByteArray printed =
            runBash(u"printf '<%s>' a "_s + NimboTerminalLaunch::unixShellQuoted(text) + u" b"_s, cwd.path());
        // printf repeats its format for each argument, so it's prints <a><it's><b>. A text split
        // in two would show an extra pair of brackets.
        QCOMPARE(QString::fromUtf8(printed), u"<a><"_s + text + u"><b>"_s);
        QVERIFY(!QFile::exists(cwd.filePath(u"pwned"_s)));
    }

    void launchArguments_data()
    {
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<NimboAgentProvider>("provider");
        QTest::addColumn<QString>("expected");
        // The blanks around the id are trimmed; underscore, dot and hyphen are accepted inside it.
        QTest::newRow("usable id") << u" worker_17.a-b "_s << NimboAgentProvider::codex
                                   << u"--interval 5 --showlog --worker-id worker_17.a-b --provider codex"_s;
        // An unusable id is not quoted or repaired: the --worker-id option is left out together
        // with its value.
        QTest::newRow("id with a space") << u"worker 1"_s << NimboAgentProvider::cursorAgent
                                         << u"--interval 5 --showlog --provider cursorAgent"_s;
        QTest::newRow("id with a quote") << u"w'1"_s << NimboAgentProvider::codex
                                         << u"--interval 5 --showlog --provider codex"_s;
        QTest::newRow("blank id") << u"  "_s << NimboAgentProvider::codex
                                  << u"--interval 5 --showlog --provider codex"_s;
    }

    void launchArguments()
    {
        QFETCH(QString, workerId);
        QFETCH(NimboAgentProvider, provider);
        QFETCH(QString, expected);
        QCOMPARE(NimboTerminalLaunch::workerLaunchArgs(provider, workerId).join(u' '), expected);
    }

    void launchCommandRunsTheScriptWithItsArguments()
    {
        QTemporaryDir root;
        const QString script = awkwardFolder(root) + u"/nimbo-worker.sh"_s;
        // Printing $0 as well puts the script path under test, not just the arguments.
        writeScript(script, "printf '%s\\n' \"$0\" \"$@\"\n");
        const QStringList arguments = NimboTerminalLaunch::workerLaunchArgs(NimboAgentProvider::codex, u"w1"_s);
        const QString command = NimboTerminalLaunch::unixTerminalLaunchCommand(script, arguments);
        QVERIFY(command.startsWith(u"bash '"_s));
        // One argument per line is expected, the path first: the script, then --interval, 5,
        // --showlog and so on, with a newline after the last.
        QCOMPARE(QString::fromUtf8(runBash(command)), QStringList(QStringList{script} + arguments).join(u'\n') + u'\n');
    }

    void interactiveLineResumesTheAgentInTheWorkspace_data()
    {
        QTest::addColumn<NimboAgentProvider>("provider");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QString>("expected"); // %W: workspace, %S: session
        QTest::newRow("codex") << NimboAgentProvider::codex << QStringList{u"codex"_s, u"agent"_s}
                               << u"codex\n%W\nresume\n%S\n"_s;
        QTest::newRow("codex missing") << NimboAgentProvider::codex << QStringList{u"cursor-agent"_s}
                                       << u"未找到 Codex CLI（codex）。\n"_s;
        // Both names are installed here, so this row fixes the preference for cursor-agent; the
        // next one covers the fallback to agent.
        QTest::newRow("cursor-agent first")
            << NimboAgentProvider::cursorAgent << QStringList{u"cursor-agent"_s, u"agent"_s}
            << u"cursor-agent\n%W\n--resume\n%S\n--force\n--trust\n--workspace\n%W\n"_s;
        QTest::newRow("agent as fallback") << NimboAgentProvider::cursorAgent << QStringList{u"agent"_s}
                                           << u"agent\n%W\n--resume\n%S\n--force\n--trust\n--workspace\n%W\n"_s;
        QTest::newRow("cursor missing") << NimboAgentProvider::cursorAgent << QStringList{u"codex"_s}
                                        << u"未找到 Cursor Agent（cursor-agent / agent）。\n"_s;
        // The terminal is opened from an English screen.
        QTest::newRow("codex missing, English")
            << NimboAgentProvider::codex << QStringList{} << u"en:Codex CLI (codex) was not found.\n"_s;
        QTest::newRow("cursor missing, English") << NimboAgentProvider::cursorAgent << QStringList{}
                                                 << u"en:Cursor Agent (cursor-agent / agent) was not found.\n"_s;
    }

    void interactiveLineResumesTheAgentInTheWorkspace()
    {
        QFETCH(NimboAgentProvider, provider);
        QFETCH(QStringList, tools);
        QFETCH(QString, expected);
        // The language has no column of its own: an "en:" prefix on the expected text selects
        // English and is cut off before comparing.
        const bool chinese = !expected.startsWith(u"en:");
        if (!chinese)
            expected.remove(0, 3);
        QTemporaryDir root;
        const QString workspace = awkwardFolder(root);
        // The builder has to quote any session text. The limit to plain ids is applied by
        // openAgentCliInTerminal, not here.
        const QString session = u"sess 'one' $x"_s;
        // The line puts $HOME/.local/bin first on PATH; the fake tools wait there and print who
        // they are, where they run and what they were given.
        const QString home = root.filePath(u"home"_s);
        QDir().mkpath(home + u"/.local/bin"_s);
        for (const QString &tool : tools)
            writeScript(home + u"/.local/bin/"_s + tool, "printf '%s\\n' \"${0##*/}\" \"$PWD\" \"$@\"\n");
        // Starts out empty instead of copying the system environment, so agent tools installed on
        // the machine cannot be found through its PATH.
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, home);
        environment.insert(u"PATH"_s, root.filePath(u"empty"_s));
        const QString line =
            NimboTerminalLaunch::interactiveAgentCliShellCommand(provider, session, workspace, chinese);
        // Bash starts in the root folder, so seeing the workspace as $PWD proves that the line
        // itself changes directory.
        QCOMPARE(QString::fromUtf8(runBash(line, root.path(), environment)),
                 QString(expected).replace(u"%W"_s, workspace).replace(u"%S"_s, session));
    }

    void launchExportsAndStartsTheWorker()
    {
        QTemporaryDir workspace;
        QDir().mkpath(workspace.filePath(u".nimbo"_s));
        // A launcher left from before, which the launch is expected to remove.
        test::writeFileBytes(workspace.filePath(u".nimbo/nimbo-worker.command"_s), "old launcher");
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        StandInExport standIn;
        NimboTerminalLaunch launch(registry, standIn.function());

        const QString script =
            test::await(launch.launchWorkerInTerminal(workspace.path(), NimboAgentProvider::codex, u"worker_1"_s));
        QCOMPARE(script, workspace.filePath(u".nimbo/nimbo-worker.sh"_s));
        QCOMPARE(standIn.storeBuildFlags, QList<bool>{false});
        QVERIFY(!QFile::exists(workspace.filePath(u".nimbo/nimbo-worker.command"_s)));
        // The order matters: the kind of build is asked first, since the export takes it as its
        // storeBuild argument.
        QCOMPARE(channel.methods(), QStringList({u"isAppStoreBuild"_s, u"launchInTerminal"_s}));
        QCOMPARE(channel.calls().last().arguments.toMap().value(u"command"_s).toString(),
                 u"bash '"_s + script + u"' --interval 5 --showlog --worker-id worker_1 --provider codex"_s);
    }

    void launchFailuresAreStateErrors_data()
    {
        QTest::addColumn<bool>("hasChannel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the host's message") << true << u"no display"_s << u"no display"_s;
        // With no text from the host, a general message takes its place, so the error is never
        // blank.
        QTest::newRow("no message") << true << QString() << u"无法打开终端窗口。"_s;
        QTest::newRow("no host") << false << QString() << u"无法打开终端窗口。"_s;
    }

    void launchFailuresAreStateErrors()
    {
        QFETCH(bool, hasChannel);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QTemporaryDir workspace;
        MethodChannelRegistry registry;
        // Left empty for the "no host" row, so that nothing answers on the registry. Declared
        // after the registry, it is destroyed before it.
        std::optional<test::FakeWorkspaceChannel> channel;
        if (hasChannel) {
            channel.emplace(registry);
            channel->reply(u"launchInTerminal"_s, MethodResult::error(u"LAUNCH_FAILED"_s, message));
        }
        StandInExport standIn;
        NimboTerminalLaunch launch(registry, standIn.function());
        QCOMPARE(stateErrorText([&] {
                     test::await(launch.launchWorkerInTerminal(workspace.path(), NimboAgentProvider::codex, u"w"_s));
                 }),
                 expected);
        // Opening an agent must report a failed launch in the same words as starting a worker.
        QCOMPARE(stateErrorText([&] {
                     test::await(launch.openAgentCliInTerminal(workspace.path(), NimboAgentProvider::codex, u"s"_s));
                 }),
                 expected);
    }

    void openAgentCliChecksItsArguments()
    {
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        StandInExport standIn;
        NimboTerminalLaunch launch(registry, standIn.function());
        // Both arguments are blank, and the message is about the session, so the session id is
        // checked before the workspace.
        QCOMPARE(stateErrorText(
                     [&] { test::await(launch.openAgentCliInTerminal(u" "_s, NimboAgentProvider::codex, u"  "_s)); }),
                 u"没有会话 ID，无法打开 Agent。"_s);
        QCOMPARE(stateErrorText(
                     [&] { test::await(launch.openAgentCliInTerminal(u" "_s, NimboAgentProvider::codex, u"s1"_s)); }),
                 u"未配置工作区目录。"_s);
        QVERIFY(channel.calls().isEmpty());
        // Both values carry outer blanks, and the command must equal one built from the trimmed
        // text.
        test::await(launch.openAgentCliInTerminal(u" /srv/w "_s, NimboAgentProvider::cursorAgent, u" s1 "_s));
        QCOMPARE(channel.calls().last().arguments.toMap().value(u"command"_s).toString(),
                 NimboTerminalLaunch::interactiveAgentCliShellCommand(NimboAgentProvider::cursorAgent, u"s1"_s,
                                                                      u"/srv/w"_s));
    }

    // The id goes to `codex resume` / `cursor-agent --resume`: one the agent could read as an
    // option, or anything beyond a plain id, is refused like a blank one, and no terminal opens.
    void openAgentCliTakesOnlyPlainSessionIds()
    {
        MethodChannelRegistry registry;
        test::FakeWorkspaceChannel channel(registry);
        StandInExport standIn;
        NimboTerminalLaunch launch(registry, standIn.function());
        // " -x" shows that the leading dash is looked for after trimming.
        for (const QString &id :
             {u"-c"_s, u"--last"_s, u" -x"_s, u"a b"_s, u"s;rm"_s, u"$(id)"_s, u"s\n1"_s, u"会话"_s}) {
            QCOMPARE(stateErrorText([&] {
                         test::await(launch.openAgentCliInTerminal(u"/srv/w"_s, NimboAgentProvider::codex, id));
                     }),
                     u"没有会话 ID，无法打开 Agent。"_s);
        }
        QVERIFY(channel.calls().isEmpty());
        // Dot, underscore, colon and hyphen are allowed; a hyphen is refused only in front, so
        // "s-" passes, and one character is enough.
        for (const QString &id : {u"019a-7f.b_c:2"_s, u"s-"_s, u"0"_s}) {
            test::await(launch.openAgentCliInTerminal(u"/srv/w"_s, NimboAgentProvider::codex, id));
            QVERIFY(channel.calls()
                        .last()
                        .arguments.toMap()
                        .value(u"command"_s)
                        .toString()
                        .contains(u"codex resume '"_s + id + u"'"_s));
        }
    }

    void selectedProviderIsWrittenIntoTheRootMailbox()
    {
        QTemporaryDir workspace;
        test::await(writeSelectedProvider(workspace.path(), NimboAgentProvider::cursorAgent));
        // The second write must replace the first, leaving the single line codex in the file.
        test::await(writeSelectedProvider(workspace.path(), NimboAgentProvider::codex));
        QCOMPARE(test::readFileBytes(workspace.filePath(u".nimbo/selected_provider"_s)), QByteArray("codex\n"));
        for (const char *folder : {"inbox", "running", "results", "logs", "control", "conversations"})
            QVERIFY2(QFileInfo(workspace.filePath(u".nimbo/"_s + QLatin1StringView(folder))).isDir(), folder);

        // A workspace path that is a file cannot hold a mailbox.
        const QString file = workspace.filePath(u"plain-file"_s);
        test::writeFileBytes(file, "x");
        // No folder can be made below a plain file, and that failure has to surface as a
        // StateError.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(writeSelectedProvider(file, NimboAgentProvider::codex)));
    }
};

VELLORA_TEST_MAIN_CORE(NimboTerminalLaunchTest)
#include "nimbo_terminal_launch_test.moc"
