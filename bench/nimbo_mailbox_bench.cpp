// The mailbox pass of the running program over a Worker folder an agent has filled: a 200 MB log
// and 1,000 result files, each for a queued Nimbo to-do. What counts is how long the UI thread's
// event loop is held at a time while a pass runs (a frame is 16 ms):
// - "longest_stall_ms": the latest tick of a 1 ms timer on the UI thread;
// - "longest_event_ms": the longest single event the UI thread handled, and
//   "longest_event_cpu_ms" its CPU time, which leaves out the time the thread waited for the disk
//   or for a core on a busy machine;
// - "idle_stall_ms": the timer's latest tick over 3 seconds of an idle loop before the passes, the
//   machine's own noise.
// With "window:1" the home page is shown as in the program (it redraws as the to-dos change);
// "window:0" is the root alone.
#include "app/root_nimbo_coordinator.h"
#include "app/vellora_app.h"
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "core/method_channel.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "domain/nimbo/nimbo_mailbox_protocol.h"
#include "main/app.h"

#include "support/sample_todos.h"
#include "support/thread_cpu.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace vellora;

namespace {

constexpr int kResults = 1000;
constexpr qint64 kBigLogBytes = 200LL * 1000 * 1000;
const QString kSession = QStringLiteral("c0ffee00-1234-4abc-9def-0123456789ab");

using vellora::bench::threadCpuMs;

// Times the events the UI thread handles while `recording` is set.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool recording = false;
    double longestMs = 0;
    double longestCpuMs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!recording)
            return QApplication::notify(receiver, event);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms > longestMs) {
            longestMs = ms;
            longestCpuMs = threadCpuMs() - cpu;
        }
        return handled;
    }
};

TimedApplication &application()
{
    return *static_cast<TimedApplication *>(QCoreApplication::instance());
}

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray line(const QString &text)
{
    return text.toUtf8() + '\n';
}

// A Cursor Agent log as the worker leaves it: the prompt header, the agent's events, the answer.
QByteArray smallLog(const QString &title)
{
    QByteArray log;
    log += line(QStringLiteral(R"({"type": "prompt", "title": "%1", "content": "%1", "agent_provider": "cursorAgent"})")
                    .arg(title));
    log += line(QStringLiteral(R"({"type":"system","subtype":"init","session_id":"%1"})").arg(kSession));
    log += line(QStringLiteral(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text",)"
                               R"("text":"我先看看 report.md。"}]},"session_id":"%1"})")
                    .arg(kSession));
    log += line(QStringLiteral(R"({"type":"result","subtype":"success","is_error":false,"result":"周报已整理好：\n- )"
                               R"(收集了本周数字","session_id":"%1"})")
                    .arg(kSession));
    return log;
}

// The same run, but the agent read files for a long while: 200 MB of tool calls and remarks.
void writeBigLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray head = smallLog(QStringLiteral("整理周报"));
    const qsizetype firstTwo = head.indexOf('\n', head.indexOf('\n') + 1) + 1;
    file.write(head.left(firstTwo));
    const QByteArray content = QByteArray("# 周报 weekly numbers, one more row of the table\\n").repeated(16);
    const QByteArray tool = line(QStringLiteral(R"({"type":"tool_call","subtype":"completed","call_id":"toolu_1",)"
                                                R"("tool_call":{"readToolCall":{"args":{"path":"report.md"},)"
                                                R"("result":{"success":{"content":"%1"}}}},"session_id":"%2"})")
                                     .arg(QString::fromUtf8(content), kSession));
    const QByteArray remark =
        line(QStringLiteral(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text",)"
                            R"("text":"再读一份文件。"}]},"session_id":"%1"})")
                 .arg(kSession));
    QByteArray block;
    for (int i = 0; i < 64; ++i)
        block += i % 8 == 0 ? remark : tool;
    while (file.size() < kBigLogBytes)
        file.write(block);
    file.write(head.mid(firstTwo));
}

QByteArray resultFile(const QString &taskId, const QString &workerId, const QString &logPath, int round)
{
    const NimboMailboxProtocol::Entries fields{{"version", "1"},
                                               {"task_id", taskId},
                                               {"status", "failed"},
                                               {"summary", "执行失败，查看日志定位原因"},
                                               {"report", "执行失败，查看日志定位原因"},
                                               {"log_path", logPath},
                                               {"exit_code", "1"},
                                               {"finished_at", "2026-03-14T00:58:00Z"},
                                               {"session_id", kSession},
                                               {"conversation_id", taskId + "-" + QString::number(round)},
                                               {"worker_id", workerId},
                                               {"agent_provider", "cursorAgent"},
                                               {"interrupt_stage", ""},
                                               {"resume_available", "0"}};
    return NimboMailboxProtocol::encodeMap(fields).toUtf8();
}

// Notes, while it runs, how late the UI thread serves a 1 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // The longest time the loop could not serve the timer, in milliseconds.
    double stop()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return std::max(0.0, static_cast<double>(m_longest) / 1e6 - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The program as the host starts it, with the host's workspace channel granting the folder.
struct Program
{
    QTemporaryDir data;
    QTemporaryDir workspace;
    std::unique_ptr<App> app;
    QWidget window;
    QString workerId;
    QStringList taskIds;

    // `window`: the home page shown in a window, as the program runs; else the root alone.
    explicit Program(bool withWindow)
    {
        qputenv("VELLORA_DATA_DIR", data.path().toUtf8());
        {
            auto prefs = SqlitePreferencesStore::open(SqlitePreferencesStore::defaultFilePath());
            TodoLocalStore store(*prefs, SystemClock::instance());
            QCoro::waitFor(store.load());
            QCoro::waitFor(store.save(bench::sampleTodos(kResults, TodoStatus::pending)));
        }
        app = std::make_unique<App>();
        const QString folder = workspace.path();
        app->channels().setHandler(QString::fromLatin1(channels::nimboWorkspace),
                                   [folder](MethodCall call) -> QCoro::Task<MethodResult> {
                                       if (call.method == QLatin1StringView("beginAccess"))
                                           co_return MethodResult::value(folder);
                                       co_return MethodResult::nothing();
                                   });
        if (withWindow) {
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(app->mainView(&window));
            window.resize(1080, 720);
            window.show();
        }
        app->start();
        spinUntil([&] { return app->root() && root().todosRestored(); });

        NimboWorkerEdit edit;
        edit.name = QStringLiteral("Bench");
        edit.workspacePath = folder;
        edit.enabled = false;
        if (!settings().upsertNimboWorker(edit))
            qFatal("the Worker was refused");
        workerId = settings().nimboWorkers().constFirst().id;
        TodoController &todos = root().todoController();
        for (const Todo &todo : todos.todos()) {
            todos.setNimboTask(todo, true);
            taskIds.append(todo.id);
        }

        const QString box = folder + QStringLiteral("/.nimbo");
        for (const char *sub : {"inbox", "running", "results", "logs", "control"})
            QDir().mkpath(box + u'/' + QLatin1StringView(sub));
        writeBigLog(bigLog());
        for (const QString &id : std::as_const(taskIds))
            writeFile(logOf(id), smallLog(QStringLiteral("任务 ") + id));
    }

    ~Program()
    {
        QCoro::waitFor(app->shutdown());
        app.reset();
    }

    VelloraApp &root() { return *app->root(); }
    SettingsController &settings() { return root().settingsController(); }
    RootNimboCoordinator &nimbo()
    {
        return static_cast<RootNimboCoordinator &>(static_cast<CoordinatorLinks &>(root()).nimboCoordinator());
    }
    QString box() const { return workspace.path() + QStringLiteral("/.nimbo"); }
    QString bigLog() const { return box() + QStringLiteral("/logs/big-1773449800.log"); }
    QString logOf(const QString &id) const { return box() + QStringLiteral("/logs/") + id + "-1773449800.log"; }

    void enableWorker(bool enabled)
    {
        const NimboWorker worker = *settings().nimboWorkerById(workerId);
        NimboWorkerEdit edit;
        edit.id = worker.id;
        edit.name = worker.name;
        edit.agentProvider = worker.agentProvider;
        edit.enabled = enabled;
        if (!settings().upsertNimboWorker(edit))
            qFatal("the Worker was refused");
    }

    // Every to-do queued for the Worker again, its result waiting (the first one's log is the big
    // one), and a fresh heartbeat. The Worker is off meanwhile, so no poll of the program's own
    // takes the results in early.
    void prepareRound(int round)
    {
        enableWorker(false);
        spinUntil([&] { return !nimbo().isConsumingMailboxResults(); });
        TodoController &todos = root().todoController();
        for (const QString &id : std::as_const(taskIds)) {
            NimboExecutionStateChange change;
            change.todoId = id;
            change.status = QStringLiteral("queued");
            change.targetWorkerId = workerId;
            todos.setExecutionState(change);
        }
        for (int i = 0; i < taskIds.size(); ++i) {
            const QString &id = taskIds.at(i);
            writeFile(box() + "/results/" + id + ".result",
                      resultFile(id, workerId, i == 0 ? bigLog() : logOf(id), round));
        }
        const QString beat = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + u'\n';
        writeFile(box() + "/worker." + workerId + ".heartbeat", beat.toUtf8());
        QCoro::waitFor(root().whenSaved());
        enableWorker(true);
    }

    int resultsLeft() const
    {
        return static_cast<int>(QDir(box() + QStringLiteral("/results")).entryList({"*.result"}, QDir::Files).size());
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_MailboxPass(benchmark::State &state)
{
    Program program(state.range(0) != 0);
    StallMeter meter;
    std::vector<double> stalls;
    std::vector<double> events;
    std::vector<double> eventCpu;
    double passes = 0;
    int round = 0;
    meter.start();
    QElapsedTimer idle;
    idle.start();
    spinUntil([&] { return idle.elapsed() >= 3000; });
    state.counters["idle_stall_ms"] = meter.stop();
    for (auto _ : state) {
        state.PauseTiming();
        program.prepareRound(++round);
        state.ResumeTiming();
        bool done = false;
        TimedApplication &app = application();
        app.longestMs = 0;
        app.longestCpuMs = 0;
        app.recording = true;
        meter.start();
        const auto start = std::chrono::steady_clock::now();
        // Started from the event loop, as the poll timer's tick starts it.
        QTimer::singleShot(0, [&] {
            auto pass = [](RootNimboCoordinator *nimbo, bool *finished) -> QCoro::Task<void> {
                QCoro::Task<void> consuming = nimbo->consumeMailboxResults();
                co_await std::move(consuming);
                *finished = true;
            };
            program.root().trackWork(pass(&program.nimbo(), &done), QStringLiteral("The benchmark's pass"));
        });
        spinUntil([&] { return done; });
        const auto end = std::chrono::steady_clock::now();
        stalls.push_back(meter.stop());
        app.recording = false;
        events.push_back(app.longestMs);
        eventCpu.push_back(app.longestCpuMs);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (program.resultsLeft() != 0)
            state.SkipWithError("results were left in the mailbox");
        passes += std::chrono::duration<double>(end - start).count();
    }
    state.counters["longest_stall_ms"] = median(stalls);
    state.counters["worst_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["longest_event_ms"] = median(events);
    state.counters["longest_event_cpu_ms"] = median(eventCpu);
    state.counters["pass_s"] = passes / static_cast<double>(state.iterations());
}
// Each figure but worst_stall_ms is the median over the passes.
BENCHMARK(BM_MailboxPass)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace

// As VELLORA_BENCHMARK_GUI_MAIN, with the UI thread's events timed.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELLORA_TEST_MODE", "1");
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
