#pragma once

#include "core/json.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Harness of the Worker tests: the exported worker script runs in real bash against the real
// Codex CLI (installed by scripts/install-test-codex.sh), a loopback stand-in for the model
// endpoint, and a stand-in for the Cursor Agent CLI, in a sandbox with its own HOME and
// CODEX_HOME.
namespace vellora::test {

// The folder of the Worker test fixtures (stand-ins and replays).
QString workerFixture(const QString &name);

// The pinned Codex CLI. `problem` says why it cannot be used (not installed, does not start).
struct TestCodex
{
    QString binDir;
    QString version;
    QString problem;
};
const TestCodex &testCodex();

// True in CI, where a missing Codex CLI fails the tests instead of skipping them.
bool runningInCi();

// Skips (or in CI fails) the calling test function when the Codex CLI is missing.
#define VELLORA_REQUIRE_TEST_CODEX()                                                                                   \
    do {                                                                                                               \
        const auto &codexForTest = vellora::test::testCodex();                                                         \
        if (!codexForTest.problem.isEmpty()) {                                                                         \
            if (vellora::test::runningInCi())                                                                          \
                QFAIL(qPrintable(codexForTest.problem));                                                               \
            QSKIP(qPrintable(codexForTest.problem + QStringLiteral(" (skipped outside CI)")));                         \
        }                                                                                                              \
    } while (false)

// The loopback model endpoint (fixtures/model_stand_in.py): answers POST /v1/responses.
class ModelStandIn
{
public:
    ModelStandIn();
    ~ModelStandIn();
    ModelStandIn(const ModelStandIn &) = delete;
    ModelStandIn &operator=(const ModelStandIn &) = delete;

    // Starts the server; false with `error` filled when it does not come up.
    bool start(QString *error);
    quint16 port() const { return m_port; }
    // Every request so far, in order: {"path", "authorization", "originator", "last", "text",
    // "user_texts"} ("text" is the newest user text when the newest input item is one).
    QList<Json> requests() const;
    // How many requests carried `text` as their newest user text.
    int requestsWithText(const QString &text) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// One task file as the app writes it.
struct WorkerTask
{
    QString id;
    QString title;
    QString note;
    QString provider = QStringLiteral("codex");
    QString systemPrompt;
    QString resumeSessionId;
    QString conversationId;
    QString workerId;
};

// A decoded result file: the keys in file order and their values.
struct WorkerResult
{
    QStringList keys;
    QMap<QString, QString> values;
    QString value(const QString &key) const { return values.value(key); }
};

// A Worker process started the way the Terminal runs the launch command (`bash -c`), in a session
// of its own as in a terminal; it dies with the test program.
class WorkerProcess
{
public:
    WorkerProcess(const QString &launchCommand, const QProcessEnvironment &environment, const QString &outputFile);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess &) = delete;
    WorkerProcess &operator=(const WorkerProcess &) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Everything the Worker printed so far (standard output and error).
    QString output() const;
    void signal(int signalNumber);
    bool waitForExit(int milliseconds);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    // Ends the Worker (TERM, then KILL) when it still runs, and what is left of its process group.
    void stop();

private:
    QProcess m_process;
    QString m_outputFile;
};

// A folder with its own HOME, CODEX_HOME, workspace and search path. Every process started in it
// carries its marker; ending the sandbox ends them all (and their process groups, and those of
// the Workers the stand-in terminal started) and removes the folder. A guard process of its own
// does the same when the test program dies without ending it (a crash, a kill on time-out).
class WorkerSandbox
{
public:
    WorkerSandbox();
    ~WorkerSandbox();
    WorkerSandbox(const WorkerSandbox &) = delete;
    WorkerSandbox &operator=(const WorkerSandbox &) = delete;

    QString root() const { return m_dir.path(); }
    QString workspace() const;
    QString mailbox() const;
    QString home() const;
    QString codexHome() const;
    QString binDir() const;

    // What Codex does when the model endpoint refuses connections: give the turn up at once (a
    // dead stand-in fails the test quickly), or, as a user's Codex does, retry for ever.
    enum class ModelRetries { giveUp, endless };
    // Points Codex at the model stand-in (no login needed), with every outside call of its own off.
    void writeCodexConfig(quint16 port, ModelRetries retries = ModelRetries::giveUp);
    // Only the outside calls off: the default provider, which needs a login.
    void writeCodexConfigWithoutProvider();
    // Readies the sandbox for a Worker the app starts in a terminal: Codex pointed at the model
    // stand-in, a login profile that puts the Codex CLI on the path, and a stand-in terminal that
    // drops its execute option and runs the rest (`bash -lc <command>`), printing to
    // terminalOutput(). Gives the environment to launch the terminal with.
    QProcessEnvironment prepareStandInTerminal(quint16 modelPort);
    QString terminalOutput() const;
    // Puts the Cursor Agent stand-in on the search path under `name` ("cursor-agent" or "agent").
    void installFakeCursorAgent(const QString &name = QStringLiteral("cursor-agent"));
    // Exports both scripts into the workspace with the app's own export; gives the script path.
    QString exportScripts(NimboAgentProvider provider, bool isAppStoreBuild = false);
    // Without the client the Worker runs Codex in exec mode.
    void removeAppServerClient();

    QProcessEnvironment environment() const { return m_environment; }
    void setEnvironmentValue(const QString &name, const QString &value);
    void removeEnvironmentValue(const QString &name);

    // The command line the app hands to the terminal (the arguments are plain words).
    QString launchCommand(const QStringList &arguments) const;
    // Starts a Worker; its output goes to a file of the sandbox.
    std::unique_ptr<WorkerProcess> startWorker(const QStringList &arguments);
    // Runs bash with the exported script sourced and `snippet` after it; gives the exit status
    // and what it printed (standard output and error together).
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run runSourced(const QString &snippet, int timeoutMs = 30000) const;
    // Runs any program in the sandbox's environment.
    Run runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 30000,
                   const QString &workingDirectory = {}) const;

    // A mailbox folder: the root one, or a session mailbox under "sessions/<segment>".
    QString box(const QString &sessionSegment = {}) const;
    void enqueue(const WorkerTask &task, const QString &sessionSegment = {}) const;
    static QByteArray encodeTask(const WorkerTask &task);
    QString resultPath(const QString &taskId, const QString &sessionSegment = {}) const;
    bool hasResult(const QString &taskId, const QString &sessionSegment = {}) const;
    WorkerResult result(const QString &taskId, const QString &sessionSegment = {}) const;
    static WorkerResult decodeResult(const QByteArray &bytes);
    // The log files of a task, newest last.
    QStringList logsOf(const QString &taskId, const QString &sessionSegment = {}) const;
    QString heartbeatPath(const QString &workerId = {}) const;
    // The live processes started in this sandbox (the Worker, its agents and their children).
    QList<qint64> runningProcesses() const;
    // Ends every process of the sandbox now (as the destructor does).
    void endProcesses() const;

private:
    // `keys` go before the tables, `tables` among them.
    void writeCodexConfigText(const QString &keys, const QString &tables, ModelRetries retries);

    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    int m_outputs = 0;
    // Waits for the end of this program's hold on its input, then cleans up.
    QProcess m_guard;
};

// The whole text of a file (UTF-8); empty when it cannot be read.
QString readText(const QString &path);
// The lines of a log that are JSON objects.
QList<Json> jsonLines(const QString &text);

} // namespace vellora::test
