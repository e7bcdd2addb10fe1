#include "support/worker_harness.h"

#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_worker_script_export.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace vellora::test {

namespace {

// The guard script below spells this name out again, so the two have to change together. The value
// is the sandbox's own folder, which keeps sandboxes of tests running side by side from ending
// each other's processes.
constexpr auto kSandboxMarker = "VELLORA_WORKER_SANDBOX";

// The sandbox's guard, in a session of its own: it waits until the test program closes its input
// (done with the sandbox, or dead), and then, unless the sandbox is gone already, ends every
// process carrying the marker with its process group (never the test program's own) and the
// groups the stand-in terminal recorded, and removes the folder. Arguments: the sandbox folder
// and the test program's process group.
constexpr auto kGuardScript = R"guard(root="$1"
own_group="$2"
marker="VELLORA_WORKER_SANDBOX=$root"
cat >/dev/null
[ -d "$root" ] || exit 0
group_of() {
    local stat rest
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    rest="${stat##*) }"
    set -- $rest
    printf '%s' "${3:-}"
}
end_group() {
    if [ -n "$1" ] && [ "$1" -gt 1 ] && [ "$1" != "$own_group" ]; then
        kill -KILL -- "-$1" 2>/dev/null
    fi
    return 0
}
for _ in $(seq 200); do
    if [ -f "$root/out/terminal-groups" ]; then
        while read -r group; do end_group "$group"; done <"$root/out/terminal-groups"
    fi
    found=""
    for environ in /proc/[0-9]*/environ; do
        grep -qzxF -- "$marker" "$environ" 2>/dev/null || continue
        pid="${environ#/proc/}"
        pid="${pid%/environ}"
        found=1
        end_group "$(group_of "$pid")"
        kill -KILL "$pid" 2>/dev/null
    done
    [ -n "$found" ] || break
    sleep 0.05
done
rm -rf -- "$root"
)guard";

// The process group of a live process; 0 when it is gone.
pid_t groupOf(pid_t pid)
{
    // The program name in stat stands in parentheses and may itself hold spaces or a parenthesis,
    // so counting starts behind the last one. "42 (a b) S 1 40 40" leaves "S 1 40 40", where index
    // 2 is the process group, 40.
    const QByteArray stat = test::readFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 2 ? static_cast<pid_t>(fields.at(2).toInt()) : 0;
}

// Kills the process group, unless it is this program's own (a Worker a test started as a plain
// child may share it).
void killGroup(pid_t group)
{
    // A negative pid addresses a group, but -1 means every process this user may signal and 0
    // means the caller's own group. The lower bound keeps both out, and with them the 0 that
    // groupOf gives for a process that is gone.
    if (group > 1 && group != ::getpgrp())
        ::kill(-group, SIGKILL);
}

QString cacheRoot()
{
    // The test environment moves XDG_CACHE_HOME into its sandbox and keeps the caller's here.
    const QString host = qEnvironmentVariable("VELLORA_HOST_CACHE_HOME");
    return (host.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache") : host) + QStringLiteral("/vellora");
}

// Looks for the pinned CLI and describes what is wrong in problem instead of aborting, so a caller
// can decide what a missing CLI means for it. An empty problem means the program is there, starts
// and reports the expected version.
TestCodex locateCodex()
{
    TestCodex codex;
    codex.version = QStringLiteral(VELLORA_TEST_CODEX_VERSION);
    const QString explicitBin = qEnvironmentVariable("VELLORA_TEST_CODEX_BIN");
    codex.binDir = explicitBin.isEmpty()
                       ? cacheRoot() + QStringLiteral("/codex-%1/node_modules/.bin").arg(codex.version)
                       : explicitBin;
    const QString program = codex.binDir + QStringLiteral("/codex");
    if (!QFileInfo(program).isExecutable()) {
        codex.problem = QStringLiteral("The Codex CLI %1 is not installed at %2: run scripts/install-test-codex.sh")
                            .arg(codex.version, program);
        return codex;
    }
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    // waitForFinished is also false when the program could not be started at all, so that case
    // ends here too, with nothing from standard error to show.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        codex.problem = QStringLiteral("The Codex CLI at %1 does not start: %2")
                            .arg(program, QString::fromUtf8(process.readAllStandardError()));
        return codex;
    }
    const QString printed = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // The comparison looks at the end of the line because a program name may stand before the
    // number: for version 1.2.3, "codex-cli 1.2.3" passes and "codex-cli 1.2.4" does not.
    if (!printed.endsWith(codex.version))
        codex.problem = QStringLiteral("Expected Codex CLI %1, found \"%2\"").arg(codex.version, printed);
    return codex;
}

// The processes that carry the sandbox's marker in their environment.
QList<pid_t> markedProcesses(const QString &root)
{
    // The whole NAME=folder entry is compared, not a part of it, so a sandbox whose folder name
    // merely begins with this one's does not match.
    const QByteArray marker = QByteArray(kSandboxMarker) + '=' + QFile::encodeName(root);
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&isPid));
        // Callers kill what is returned here, so the test program itself is left out even if its
        // own environment holds the marker.
        if (!isPid || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        // Processes of other users refuse to be read, and a process may end between the listing
        // and this open; both are passed over.
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if (std::find(variables.begin(), variables.end(), marker) != variables.end())
            found.append(pid);
    }
    return found;
}

// Replaces the whole file and creates missing folders first. The file is closed on return, so its
// bytes are written out before a caller renames it or changes its permissions.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

} // namespace

QString workerFixture(const QString &name)
{
    return test::sourcePath(u"/tests/worker/fixtures/") + name;
}

const TestCodex &testCodex()
{
    // Looked up once per test program, since it starts the CLI. A change of VELLORA_TEST_CODEX_BIN
    // after the first call has no effect.
    static const TestCodex codex = locateCodex();
    return codex;
}

bool runningInCi()
{
    const QString ci = qEnvironmentVariable("CI").toLower();
    // CI=1 and CI=true count as yes; unset, empty, "0" and "false" in any case count as no.
    return !ci.isEmpty() && ci != QStringLiteral("0") && ci != QStringLiteral("false");
}

// ---------------------------------------------------------------------------------------------

ModelStandIn::ModelStandIn()
{
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({workerFixture(QStringLiteral("model_stand_in.py")), QStringLiteral("--log"),
                            m_dir.filePath(QStringLiteral("requests.jsonl"))});
    // Standard output stays a pipe because start reads the port from it, while errors of the
    // script show up directly in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec. The kernel then kills the server when its parent
    // ends, which covers a crashed test whose destructors do not run.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ModelStandIn::~ModelStandIn()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ModelStandIn::start(QString *error)
{
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("model stand-in did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray line;
    // The line may arrive in pieces, so they are collected until a line break is seen, for at most
    // 100 waits of 100 ms, about ten seconds. Once the server has exited the waits return at once,
    // and the missing port is reported below.
    for (int waited = 0; !line.contains('\n') && waited < 100; ++waited) {
        m_process.waitForReadyRead(100);
        line += m_process.readAllStandardOutput();
    }
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("PORT (\\d+)")).match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        *error = QStringLiteral("model stand-in printed no port: ") + QString::fromUtf8(line);
        return false;
    }
    m_port = static_cast<quint16>(match.captured(1).toUInt());
    return true;
}

// Reads the log afresh on each call, so the list holds what has been logged up to now. A last line
// that is still being written does not parse and is left out until a later call.
QList<Json> ModelStandIn::requests() const
{
    return jsonLines(readText(m_dir.filePath(QStringLiteral("requests.jsonl"))));
}

int ModelStandIn::requestsWithText(const QString &text) const
{
    const auto all = requests();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Json &request) {
        // The text has to match exactly and count as the user's: a request with the same text
        // whose "last" is something else, or is missing, is not counted.
        return request.value("last", "") == "user" && QString::fromStdString(request.value("text", "")) == text;
    }));
}

// ---------------------------------------------------------------------------------------------

WorkerProcess::WorkerProcess(const QString &launchCommand, const QProcessEnvironment &environment,
                             const QString &outputFile)
    : m_outputFile(outputFile)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A file rather than a pipe: output() can read it while the Worker is still running, and again
    // after it has ended.
    m_process.setStandardOutputFile(outputFile);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own, as a terminal gives it; killed with the test program (what it started
    // carries the sandbox's marker and goes with the sandbox).
    m_process.setChildProcessModifier([] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    // The stand-in terminal: runs the launch command with `bash -c`, as a terminal would.
    m_process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), launchCommand});
    // A failed start is not reported here. The process then counts as not running: waitForExit
    // returns true at once, and signal and stop do nothing.
    m_process.waitForStarted(10000);
}

WorkerProcess::~WorkerProcess()
{
    stop();
}

QString WorkerProcess::output() const
{
    return readText(m_outputFile);
}

void WorkerProcess::signal(int signalNumber)
{
    // processId() is 0 once the process has ended, and a kill of pid 0 would hit the test
    // program's own group.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
}

bool WorkerProcess::waitForExit(int milliseconds)
{
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first; otherwise an early exit would look like a time-out.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(milliseconds);
}

void WorkerProcess::stop()
{
    // A Worker that ended by itself is left at that. Children it left behind still carry the
    // marker and are ended with the sandbox.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The Worker leads its process group: what it left running there goes with it.
    const auto group = static_cast<pid_t>(m_process.processId());
    // SIGTERM gives the Worker up to 15 seconds to wind up by itself before it is killed. The
    // group had to be noted above, because the process id is no longer available after the exit;
    // it equals the pid since setsid made the Worker a group leader.
    signal(SIGTERM);
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    killGroup(group);
}

// ---------------------------------------------------------------------------------------------

WorkerSandbox::WorkerSandbox()
    : m_dir(QDir::tempPath() + QStringLiteral("/vellora-worker-XXXXXX"))
{
    for (const char *folder : {"home", "codex-home", "tmp", "bin", "workspace", "out"})
        QDir(root()).mkpath(QString::fromLatin1(folder));
    const TestCodex &codex = testCodex();
    QStringList path{binDir()};
    if (codex.problem.isEmpty())
        path << codex.binDir;
    path << QStringLiteral("/usr/bin") << QStringLiteral("/bin");
    m_environment.insert(QStringLiteral("PATH"), path.join(u':'));
    m_environment.insert(QStringLiteral("HOME"), home());
    m_environment.insert(QStringLiteral("CODEX_HOME"), codexHome());
    // Outside the temporary folder: Codex warns about a home inside it.
    m_environment.insert(QStringLiteral("TMPDIR"), root() + QStringLiteral("/tmp"));
    m_environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_environment.insert(QStringLiteral("USER"), qEnvironmentVariable("USER", QStringLiteral("root")));
    m_environment.insert(QStringLiteral("RUST_BACKTRACE"), QStringLiteral("0"));
    m_environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("MOCK_API_KEY"), QStringLiteral("sk-mock"));
    // Children inherit this through new sessions and process groups alike, which is why
    // endProcesses, runningProcesses and the guard search by it and not by parentage.
    m_environment.insert(QString::fromLatin1(kSandboxMarker), root());

    // Codex exec runs only inside a git repository (or a folder it was told to skip the check for).
    QProcess git;
    // With the sandbox's HOME, the caller's own ~/.gitconfig has no influence on the repository.
    git.setProcessEnvironment(m_environment);
    git.setWorkingDirectory(workspace());
    git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")});
    git.waitForFinished(30000);

    m_guard.setProgram(QStringLiteral("/bin/bash"));
    // With bash -c, the word after the script becomes $0, so the folder is $1 and the process
    // group $2. The guard is not given m_environment: carrying the marker, it would be killed by
    // endProcesses or by its own search.
    m_guard.setArguments({QStringLiteral("-c"), QString::fromLatin1(kGuardScript), QStringLiteral("sandbox-guard"),
                          root(), QString::number(::getpgrp())});
    m_guard.setStandardOutputFile(QProcess::nullDevice());
    m_guard.setStandardErrorFile(QProcess::nullDevice());
    // Out of this program's process group: a kill of the test's group on time-out spares it.
    m_guard.setChildProcessModifier([] { ::setsid(); });
    m_guard.start();
    // Without a guard, a crash of the test program would leave Workers, agents and the folder
    // behind, so no test goes on without one.
    if (!m_guard.waitForStarted(10000))
        qFatal("the sandbox guard did not start: %s", qPrintable(m_guard.errorString()));
}

WorkerSandbox::~WorkerSandbox()
{
    // Agents run in sessions of their own: a failed test could otherwise leave them behind.
    endProcesses();
    // Written by the name-server tripwire of scripts/loopback-only.sh for a lookup made from here.
    const QString outsideCalls = readText(root() + QStringLiteral("/outside-calls.log"));
    // The log inside the folder had to be read before this. Should the folder survive the removal,
    // the guard still finds it once its input closes, and repeats the search and the removal.
    m_dir.remove();
    // Nothing is left for the guard: it ends when its input closes.
    m_guard.closeWriteChannel();
    if (!m_guard.waitForFinished(30000))
        m_guard.kill();
    if (!outsideCalls.isEmpty()) {
        const QByteArray message =
            (QStringLiteral("reached beyond loopback (names looked up):\n") + outsideCalls).toUtf8();
        // A failure can only be booked on a test function that is running. Outside of one,
        // aborting is what makes the lookup visible.
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", message.constData());
    }
}

void WorkerSandbox::endProcesses() const
{
    // Kept across the rounds: a group may still have members after the marked process that led to
    // it has gone, and those are signalled again in later rounds.
    QSet<pid_t> groups;
    for (const QString &line : readText(root() + QStringLiteral("/out/terminal-groups")).split(u'\n')) {
        if (const int group = line.trimmed().toInt(); group > 0)
            groups.insert(group);
    }
    // Until no process carries the marker: a killed one keeps it until it is gone, and one may
    // fork while its siblings are killed.
    for (int round = 0; round < 200; ++round) {
        const QList<pid_t> marked = markedProcesses(root());
        for (const pid_t pid : marked) {
            // The group is read before the kill, because /proc no longer tells it once the process
            // is gone.
            groups.insert(groupOf(pid));
            ::kill(pid, SIGKILL);
        }
        for (const pid_t group : std::as_const(groups))
            killGroup(group);
        // Asked after the groups were signalled, so the recorded ones get at least one SIGKILL
        // even when no process carries the marker.
        if (marked.isEmpty())
            return;
        // Gives killed processes time to disappear. With 200 rounds, the pauses add up to about
        // two seconds before the warning.
        QThread::msleep(10);
    }
    qWarning() << "processes of the sandbox" << root() << "would not end";
}

QList<qint64> WorkerSandbox::runningProcesses() const
{
    QList<qint64> pids;
    for (const pid_t pid : markedProcesses(root())) {
        // A zombie has ended; it only waits for its parent to collect it.
        const QByteArray stat = test::readFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        // The state letter stands two characters behind the last parenthesis: "42 (sh) Z 1" gives
        // Z. A process whose stat shows no parenthesis has gone since the search and is not
        // counted either.
        if (close >= 0 && stat.mid(close + 2, 1) != "Z")
            pids.append(pid);
    }
    return pids;
}

QString WorkerSandbox::workspace() const
{
    return root() + QStringLiteral("/workspace");
}

QString WorkerSandbox::mailbox() const
{
    return workspace() + QStringLiteral("/.nimbo");
}

QString WorkerSandbox::home() const
{
    return root() + QStringLiteral("/home");
}

QString WorkerSandbox::codexHome() const
{
    return root() + QStringLiteral("/codex-home");
}

QString WorkerSandbox::binDir() const
{
    return root() + QStringLiteral("/bin");
}

void WorkerSandbox::writeCodexConfig(quint16 port, ModelRetries retries)
{
    // The port is the one ModelStandIn reports after its start. The key is not in the file:
    // env_key names the variable that the constructor sets. Both retry counts are 0 so that a
    // failing request shows up in the test without repeats; the retries argument sets a separate
    // switch in the features table.
    writeCodexConfigText(QStringLiteral("model = \"mock-model\"\n"
                                        "model_provider = \"mock\"\n"),
                         QStringLiteral("[model_providers.mock]\n"
                                        "name = \"Mock (loopback)\"\n"
                                        "base_url = \"http://127.0.0.1:%1/v1\"\n"
                                        "env_key = \"MOCK_API_KEY\"\n"
                                        "wire_api = \"responses\"\n"
                                        "request_max_retries = 0\n"
                                        "stream_max_retries = 0\n"
                                        "\n")
                             .arg(port),
                         retries);
}

void WorkerSandbox::writeCodexConfigWithoutProvider()
{
    // With no keys and no tables, the file names neither a model nor a provider and holds just the
    // switches that both configurations share.
    writeCodexConfigText({}, {}, ModelRetries::giveUp);
}

// The two parts are separate because of TOML's order: a bare key after a table header belongs to
// that table, so top-level keys have to come before the first header. Both parts must end with a
// line break. Each call replaces the configuration written before.
void WorkerSandbox::writeCodexConfigText(const QString &keys, const QString &tables, ModelRetries retries)
{
    // Left to its defaults, every start of the CLI also reaches out (plugin marketplace sync by
    // `git ls-remote`, update check, analytics): all of that is off, so the only traffic is the
    // loopback provider's.
    const QString config =
        keys + QStringLiteral("check_for_update_on_startup = false\n\n") + tables
        + QStringLiteral("[analytics]\n"
                         "enabled = false\n"
                         "\n"
                         "[feedback]\n"
                         "enabled = false\n"
                         "\n"
                         "[features]\n"
                         "plugins = false\n"
                         "remote_plugin = false\n"
                         "apps = false\n"
                         "unbounded_connection_retries = %1\n")
              .arg(retries == ModelRetries::endless ? QStringLiteral("true") : QStringLiteral("false"));
    writeBytes(codexHome() + QStringLiteral("/config.toml"), config.toUtf8());
}

QProcessEnvironment WorkerSandbox::prepareStandInTerminal(quint16 modelPort)
{
    // Replaces an earlier configuration, so a test that wants another one has to write it after
    // this call.
    writeCodexConfig(modelPort);
    // The login shell's profile sets its own search path: the Codex CLI and the sandbox's own
    // programs (the agent stand-ins) go back on it.
    writeBytes(home() + QStringLiteral("/.bash_profile"),
               "export PATH=" + NimboTerminalLaunch::unixShellQuoted(testCodex().binDir).toUtf8() + ':'
                   + NimboTerminalLaunch::unixShellQuoted(binDir()).toUtf8() + ":\"$PATH\"\n");
    const QString terminal = binDir() + QStringLiteral("/stand-in-terminal");
    // It notes the process group the Worker runs in, which the sandbox ends.
    writeBytes(terminal, "#!/bin/bash\nshift\ncut -d' ' -f5 /proc/$$/stat >>\"$VELLORA_E2E_TERMINAL_GROUPS\"\n"
                         "exec \"$@\" >>\"$VELLORA_E2E_TERMINAL_OUTPUT\" 2>&1 </dev/null\n");
    // A newly written file is not executable, and the terminal is started as a program.
    QFile::setPermissions(terminal, QFile::permissions(terminal) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // A copy, for the program that opens the terminal. Workers from startWorker do not see these
    // variables.
    QProcessEnvironment environment = m_environment;
    environment.insert(QStringLiteral("VELLORA_TERMINAL"), terminal);
    environment.insert(QStringLiteral("VELLORA_E2E_TERMINAL_OUTPUT"), root() + QStringLiteral("/out/terminal.txt"));
    // The same path is read by endProcesses and by the guard script, so it has to change in all
    // three places.
    environment.insert(QStringLiteral("VELLORA_E2E_TERMINAL_GROUPS"), root() + QStringLiteral("/out/terminal-groups"));
    return environment;
}

QString WorkerSandbox::terminalOutput() const
{
    return readText(root() + QStringLiteral("/out/terminal.txt"));
}

void WorkerSandbox::installFakeCursorAgent(const QString &name)
{
    // The link's name decides which command it answers to on the sandbox's path. An existing file
    // of that name is not replaced.
    QFile::link(workerFixture(QStringLiteral("fake_cursor_agent.py")), binDir() + u'/' + name);
}

// Waits until the export is done. It has to run before startWorker and runSourced, which use
// nimbo-worker.sh in the mailbox, and before removeAppServerClient, which deletes one of the files
// there.
QString WorkerSandbox::exportScripts(NimboAgentProvider provider, bool isAppStoreBuild)
{
    return await(exportNimboWorkerScript(workspace(), provider, isAppStoreBuild));
}

void WorkerSandbox::removeAppServerClient()
{
    QFile::remove(mailbox() + QStringLiteral("/nimbo_codex_appserver.py"));
}

void WorkerSandbox::setEnvironmentValue(const QString &name, const QString &value)
{
    // Reaches processes started from now on; running ones keep the environment they began with.
    // The marker has to keep its value, or cleaning up would miss what is started afterwards.
    m_environment.insert(name, value);
}

void WorkerSandbox::removeEnvironmentValue(const QString &name)
{
    m_environment.remove(name);
}

QString WorkerSandbox::launchCommand(const QStringList &arguments) const
{
    return NimboTerminalLaunch::unixTerminalLaunchCommand(mailbox() + QStringLiteral("/nimbo-worker.sh"), arguments);
}

std::unique_ptr<WorkerProcess> WorkerSandbox::startWorker(const QStringList &arguments)
{
    // The counter gives each start a file of its own, so output of a second or restarted Worker
    // does not mix with the first one's. The caller owns the returned Worker, and letting it go
    // stops it.
    const QString output = root() + QStringLiteral("/out/worker-%1.txt").arg(++m_outputs);
    return std::make_unique<WorkerProcess>(launchCommand(arguments), m_environment, output);
}

WorkerSandbox::Run WorkerSandbox::runSourced(const QString &snippet, int timeoutMs) const
{
    // The snippet runs in the shell that has just read the script, so it can call the script's
    // functions and see its variables. It goes in unquoted, as shell code. Both values are filled
    // in by one arg call, so a "%1" inside the snippet stays as it is.
    const QString program =
        QStringLiteral("source %1\n%2\n")
            .arg(NimboTerminalLaunch::unixShellQuoted(mailbox() + QStringLiteral("/nimbo-worker.sh")), snippet);
    return runProgram(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), program}, timeoutMs, workspace());
}

WorkerSandbox::Run WorkerSandbox::runProgram(const QString &program, const QStringList &arguments, int timeoutMs,
                                             const QString &workingDirectory) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(workingDirectory.isEmpty() ? workspace() : workingDirectory);
    process.start(program, arguments);
    Run run;
    // On a time-out the program is killed, what it printed so far is kept behind the prefix, and
    // exitCode stays at the value a new Run has. A program that could not be started takes this
    // path as well.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = QStringLiteral("(timed out) ") + QString::fromUtf8(process.readAll());
        return run;
    }
    // After a crash or a deadly signal exitCode() has no meaning, so -1 stands for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

QString WorkerSandbox::box(const QString &sessionSegment) const
{
    // An empty segment means the mailbox itself; "a1" gives .nimbo/sessions/a1, with the same
    // folders inside.
    return sessionSegment.isEmpty() ? mailbox() : mailbox() + QStringLiteral("/sessions/") + sessionSegment;
}

// One "key=base64" line per field: the title "Hi" becomes "title=SGk=". The encoding keeps line
// breaks and equals signs in a title or note from breaking the line format.
QByteArray WorkerSandbox::encodeTask(const WorkerTask &task)
{
    QList<std::pair<QString, QString>> fields{
        {QStringLiteral("version"), QStringLiteral("1")},
        {QStringLiteral("task_id"), task.id},
        {QStringLiteral("title"), task.title},
        {QStringLiteral("note"), task.note},
        {QStringLiteral("category"), QStringLiteral("Inbox")},
        {QStringLiteral("agent_provider"), task.provider},
        {QStringLiteral("created_at"), QStringLiteral("2026-03-01T09:30:05.000Z")},
    };
    // Fields from here on are left out when empty, so the Worker sees a task without the key and
    // not one with an empty value.
    if (!task.systemPrompt.isEmpty())
        fields.append({QStringLiteral("system_prompt"), task.systemPrompt});
    if (!task.resumeSessionId.isEmpty())
        fields.append({QStringLiteral("resume_session_id"), task.resumeSessionId});
    if (!task.conversationId.isEmpty())
        fields.append({QStringLiteral("conversation_id"), task.conversationId});
    if (!task.workerId.isEmpty())
        fields.append({QStringLiteral("worker_id"), task.workerId});
    QByteArray bytes;
    for (const auto &[key, value] : fields)
        bytes += key.toUtf8() + '=' + value.toUtf8().toBase64() + '\n';
    return bytes;
}

void WorkerSandbox::enqueue(const WorkerTask &task, const QString &sessionSegment) const
{
    const QString folder = box(sessionSegment);
    for (const char *name : {"inbox", "running", "results", "logs", "control"})
        QDir(folder).mkpath(QString::fromLatin1(name));
    const QString final = folder + QStringLiteral("/inbox/") + task.id + QStringLiteral(".task");
    // Written under another name and then renamed within the folder, so a Worker watching the
    // inbox for .task files does not pick up a half-written one.
    writeBytes(final + QStringLiteral(".tmp"), encodeTask(task));
    QFile::rename(final + QStringLiteral(".tmp"), final);
}

QString WorkerSandbox::resultPath(const QString &taskId, const QString &sessionSegment) const
{
    return box(sessionSegment) + QStringLiteral("/results/") + taskId + QStringLiteral(".result");
}

bool WorkerSandbox::hasResult(const QString &taskId, const QString &sessionSegment) const
{
    return QFileInfo::exists(resultPath(taskId, sessionSegment));
}

WorkerResult WorkerSandbox::result(const QString &taskId, const QString &sessionSegment) const
{
    QFile file(resultPath(taskId, sessionSegment));
    // A missing file gives an empty result, just as an empty file would; hasResult tells the two
    // apart.
    return file.open(QIODevice::ReadOnly) ? decodeResult(file.readAll()) : WorkerResult{};
}

WorkerResult WorkerSandbox::decodeResult(const QByteArray &bytes)
{
    WorkerResult result;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Skips blank lines, lines without an equals sign and lines with nothing before it. The
        // split is at the first one, so base64 padding stays in the value: "title=SGk=" gives
        // "title" and "SGk=", decoded to "Hi".
        if (equals <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(equals));
        result.keys.append(key);
        result.values.insert(key, QString::fromUtf8(QByteArray::fromBase64(line.mid(equals + 1))));
    }
    return result;
}

QStringList WorkerSandbox::logsOf(const QString &taskId, const QString &sessionSegment) const
{
    QDir logs(box(sessionSegment) + QStringLiteral("/logs"));
    QStringList found;
    // The names need a dash after the task id, so task "t1" does not pick up "t10-1.log". They
    // come sorted by name, and a missing folder gives an empty list.
    const auto entries = logs.entryInfoList({taskId + QStringLiteral("-*.log")}, QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries)
        found.append(entry.absoluteFilePath());
    return found;
}

QString WorkerSandbox::heartbeatPath(const QString &workerId) const
{
    // Lies in the mailbox itself, with no session segment: worker "w2" has worker.w2.heartbeat,
    // and a Worker without an id has worker.heartbeat.
    return mailbox()
           + (workerId.isEmpty() ? QStringLiteral("/worker.heartbeat")
                                 : QStringLiteral("/worker.%1.heartbeat").arg(workerId));
}

// ---------------------------------------------------------------------------------------------

QString readText(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty text. Callers here rely on it for files that may
    // not exist yet, such as the request log or the terminal's groups.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<Json> jsonLines(const QString &text)
{
    QList<Json> lines;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(u'{'))
            continue;
        // Parsing is told not to throw: a broken or cut-off line gives a discarded value, which is
        // no object and so is dropped, while the lines around it are kept.
        Json parsed = Json::parse(trimmed.toStdString(), nullptr, false);
        if (parsed.is_object())
            lines.append(std::move(parsed));
    }
    return lines;
}

} // namespace vellora::test
