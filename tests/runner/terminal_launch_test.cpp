/*
 * Checks how a terminal is chosen and started, and then the whole path from the app's request to a
 * running Worker. The terminals are small bash scripts in temporary folders that log their
 * arguments and run the given command. findTerminalCommandLine picks a program from the
 * environment it is passed, and launchInTerminal starts it and reports a failure as text. The last
 * two tests put NimboWorkspaceHost on a channel registry in between, as the app would reach it.
 * Since environments are passed in, the tests don't change the variables of their own process.
 */
#include "core/errors.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "runner/host_defaults.h"
#include "runner/nimbo_workspace_handler.h"
#include "runner/terminal_launcher.h"
#include "support/coro.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vellora;
using namespace vellora::runner;
using namespace Qt::StringLiterals;

namespace {

// Adds the execute bits to the permissions the file already has; without them it could not be
// started as a program.
void writeScript(const QString &path, const QByteArray &body)
{
    test::writeFileBytes(path, "#!/bin/bash\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

// A stand-in terminal: notes its name and every argument (one per NUL) in $FAKE_TERMINAL_LOG,
// then runs what follows its execute option, as a real terminal would in its window.
void writeFakeTerminal(const QString &path)
{
    writeScript(path, "printf '%s\\0' \"${0##*/}\" \"$@\" > \"$FAKE_TERMINAL_LOG\"\n"
                      "shift\n"
                      "exec \"$@\"\n");
}

// The log ends with a NUL, so splitting leaves one empty piece too many. Just that one is removed,
// and an argument that is itself empty at the end is kept.
QStringList loggedArguments(const QString &logPath)
{
    QStringList arguments = QString::fromUtf8(test::readFileBytes(logPath)).split(QChar(0));
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

// The environment of a session whose PATH holds only the given folder and the system's.
QProcessEnvironment environmentWith(const QString &bin, const QString &log)
{
    // Starts from the real environment but drops both variables that name a terminal, so that the
    // search along PATH decides.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"VELLORA_TERMINAL"_s);
    environment.remove(u"TERMINAL"_s);
    // The fakes come first and hide installed terminals of the same name. The system folders stay
    // because the scripts need tools such as `date`, `mv` and `dirname`.
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    environment.insert(u"FAKE_TERMINAL_LOG"_s, log);
    // A login shell reads the profile of HOME; an empty one keeps the start quick.
    environment.insert(u"HOME"_s, QFileInfo(log).absolutePath());
    return environment;
}

} // namespace

class TerminalLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstTerminalFoundWins_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("vellora");  // $VELLORA_TERMINAL
        QTest::addColumn<QString>("terminal"); // $TERMINAL
        QTest::addColumn<QString>("expected"); // name and execute option, or empty for none
        // Listed in order of preference after "my-term", so `all.mid(n)` takes away the first n
        // names and leaves the next one to be found. For example, `mid(3)` begins at konsole.
        const QStringList all{u"my-term"_s, u"x-terminal-emulator"_s, u"gnome-terminal"_s,
                              u"konsole"_s, u"xfce4-terminal"_s,      u"xterm"_s};
        QTest::newRow("VELLORA_TERMINAL first") << all << u"my-term"_s << u"xterm"_s << u"my-term -e"_s;
        QTest::newRow("a missing VELLORA_TERMINAL is passed over")
            << all << u"not-installed"_s << u"konsole"_s << u"konsole -e"_s;
        QTest::newRow("TERMINAL next") << all << QString() << u"my-term"_s << u"my-term -e"_s;
        QTest::newRow("then x-terminal-emulator") << all << QString() << QString() << u"x-terminal-emulator -e"_s;
        QTest::newRow("then gnome-terminal") << all.mid(2) << QString() << QString() << u"gnome-terminal --"_s;
        QTest::newRow("then konsole") << all.mid(3) << QString() << QString() << u"konsole -e"_s;
        QTest::newRow("then xfce4-terminal") << all.mid(4) << QString() << QString() << u"xfce4-terminal -x"_s;
        QTest::newRow("then xterm") << all.mid(5) << QString() << QString() << u"xterm -e"_s;
        // The option follows from the program, not from where its name came from: gnome-terminal
        // takes `--`, xfce4-terminal `-x` and the others here `-e`.
        QTest::newRow("a named gnome-terminal still takes --")
            << all << u"gnome-terminal"_s << QString() << u"gnome-terminal --"_s;
        QTest::newRow("none") << QStringList{} << QString() << QString() << QString();
    }

    void theFirstTerminalFoundWins()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, vellora);
        QFETCH(QString, terminal);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        QDir().mkpath(bin);
        for (const QString &name : installed)
            writeFakeTerminal(bin + u'/' + name);
        // Built from nothing and with the fakes' folder as the whole PATH, so a terminal installed
        // on the machine can't be found.
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, bin);
        // An empty column leaves the variable unset instead of setting it to empty text.
        if (!vellora.isEmpty())
            environment.insert(u"VELLORA_TERMINAL"_s, vellora);
        if (!terminal.isEmpty())
            environment.insert(u"TERMINAL"_s, terminal);

        const QString command = u"echo 'one line'"_s;
        const auto found = findTerminalCommandLine(command, environment);
        if (expected.isEmpty()) {
            QVERIFY(!found);
            // No terminal at all is a failure with an empty text, so the caller has to supply the
            // message. A terminal that was found but did not start gives a reason instead.
            QCOMPARE(launchInTerminal(command, environment), std::optional(QString()));
            return;
        }
        QVERIFY(found);
        const QStringList expectedParts = expected.split(u' ');
        // Compares the file name alone, as the program may be given with its folder.
        QCOMPARE(QFileInfo(found->program).fileName(), expectedParts.at(0));
        // The command stays one argument, quotes and spaces included; it is bash that takes it
        // apart.
        QCOMPARE(found->arguments, QStringList({expectedParts.at(1), u"bash"_s, u"-lc"_s, command}));
    }

    void aTerminalGivenByPathIsUsedWhole()
    {
        QTemporaryDir dir;
        // The space in the folder name matters: a value split at spaces would name a program that
        // does not exist. No PATH is set either, so the path itself must do.
        const QString program = dir.filePath(u"My Terminals/term"_s);
        QDir().mkpath(dir.filePath(u"My Terminals"_s));
        writeFakeTerminal(program);
        QProcessEnvironment environment;
        environment.insert(u"TERMINAL"_s, program);
        const auto found = findTerminalCommandLine(u"true"_s, environment);
        QVERIFY(found);
        QCOMPARE(found->program, program);
    }

    void aTerminalThatCannotStartReportsWhy()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(u"broken-term"_s);
        // The file exists and is executable, so it passes as a terminal. Starting it fails because
        // its interpreter is missing.
        test::writeFileBytes(program, "#!/nonexistent/interpreter\n");
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        QProcessEnvironment environment;
        environment.insert(u"VELLORA_TERMINAL"_s, program);
        const std::optional<QString> failure = launchInTerminal(u"true"_s, environment);
        QVERIFY(failure);
        QVERIFY2(!failure->isEmpty(), "a failed start says why");
    }

    // The whole way: the application asks its host to start a Worker, the host finds the
    // terminal on PATH, the terminal runs `bash -lc <command>`, and the Worker writes its
    // heartbeat into a workspace whose path needs quoting.
    void aLaunchedWorkerWritesItsHeartbeat()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        QDir().mkpath(bin);
        writeFakeTerminal(bin + u"/x-terminal-emulator"_s);
        // A second terminal is present so that the log can show the preferred one was started.
        writeFakeTerminal(bin + u"/xterm"_s);
        const QString log = dir.filePath(u"terminal.log"_s);
        const QProcessEnvironment environment = environmentWith(bin, log);
        // Quotes of both kinds, a dollar sign, a backslash, spaces and non-ASCII text: a shell
        // would change or split this path if it were not quoted.
        const QString workspace = dir.filePath(u"it's \"my\" $HOME \\ 工作区"_s);
        QDir().mkpath(workspace);

        // The host receives the launch step as a function, which here carries its own copy of the
        // prepared environment.
        auto host = std::make_shared<NimboWorkspaceHost>(
            std::make_shared<HostDefaults>(dir.filePath(u"host_defaults.json"_s)), nullptr,
            [environment](const QString &command) { return launchInTerminal(command, environment); });
        MethodChannelRegistry registry;
        registry.setHandler(QString::fromLatin1(channels::nimboWorkspace), NimboWorkspaceHost::handler(host));

        // Stands in for the exported Worker script: it writes the heartbeat the real one writes
        // at start and ends.
        const NimboWorkerScriptExport exportScript = [](QString path, NimboAgentProvider provider,
                                                        bool) -> QCoro::Task<QString> {
            QCoro::Task<void> writing = writeSelectedProvider(path, provider);
            co_await std::move(writing);
            const QString script = path + u"/.nimbo/nimbo-worker.sh"_s;
            // The script finds its folder from `$0` and takes the word after `--worker-id` as its
            // id. It writes a temporary file and renames it, so the heartbeat appears with its
            // content complete. The test relies on this, as it reads the file as soon as it
            // exists.
            writeScript(script, "mailbox=\"$(cd \"$(dirname \"$0\")\" && pwd)\"\n"
                                "while [ $# -gt 0 ]; do\n"
                                "  case \"$1\" in --worker-id) shift; id=\"$1\" ;; esac\n"
                                "  shift\n"
                                "done\n"
                                "name=\"worker.${id}.heartbeat\"\n"
                                "date -u +%Y-%m-%dT%H:%M:%SZ > \"$mailbox/.$name.tmp\"\n"
                                "mv \"$mailbox/.$name.tmp\" \"$mailbox/$name\"\n");
            co_return script;
        };
        NimboTerminalLaunch launch(registry, exportScript);
        const QString script =
            test::await(launch.launchWorkerInTerminal(workspace, NimboAgentProvider::codex, u"worker_1"_s));

        const QString heartbeat = workspace + u"/.nimbo/worker.worker_1.heartbeat"_s;
        // The Worker runs in a process of its own, so its file may appear some time after the
        // launch call has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(heartbeat), 10000);
        QVERIFY(DateTime::tryParse(QString::fromUtf8(test::readFileBytes(heartbeat)).trimmed()));
        // The expected command is built with the app's own quoting function, so this checks that
        // it reached the terminal unchanged. That the quoting is right is shown by the heartbeat
        // arriving in the workspace.
        QCOMPARE(loggedArguments(log),
                 QStringList(
                     {u"x-terminal-emulator"_s, u"-e"_s, u"bash"_s, u"-lc"_s,
                      NimboTerminalLaunch::unixTerminalLaunchCommand(
                          script, NimboTerminalLaunch::workerLaunchArgs(NimboAgentProvider::codex, u"worker_1"_s))}));
    }

    void noTerminalFailsWithTheHostsMessage()
    {
        QTemporaryDir dir;
        QProcessEnvironment environment;
        // A folder without any terminal in it is the whole PATH.
        environment.insert(u"PATH"_s, dir.path());
        auto host = std::make_shared<NimboWorkspaceHost>(
            std::make_shared<HostDefaults>(dir.filePath(u"host_defaults.json"_s)), nullptr,
            [environment](const QString &command) { return launchInTerminal(command, environment); });
        MethodChannelRegistry registry;
        registry.setHandler(QString::fromLatin1(channels::nimboWorkspace), NimboWorkspaceHost::handler(host));
        NimboTerminalLaunch launch(registry, {});
        // The empty failure text of the launch must have become a readable message by the time it
        // reaches the app as a StateError.
        try {
            test::await(launch.openAgentCliInTerminal(dir.path(), NimboAgentProvider::codex, u"s1"_s));
            QFAIL("no error");
        } catch (const StateError &error) {
            QCOMPARE(error.text(), u"无法打开终端窗口。"_s);
        }
    }
};

VELLORA_TEST_MAIN(TerminalLaunchTest)
#include "terminal_launch_test.moc"
