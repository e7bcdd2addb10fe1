// Opening a session of tens of megabytes of agent logs in the execution log viewer. The reads and
// the transcript parsing run on the thread pool; what the user feels is the UI thread:
// - "ui_cpu_ms": the UI thread's CPU time from opening the viewer until the rounds are shown;
// - "longest_stall_ms": how late a timer of one frame (16 ms) on the UI thread ticked at worst
//   meanwhile (a finer timer would cost the thread more than the viewer does);
// the benchmark's own time is the wall time until the rounds are shown.
#include "core/date_time.h"
#include "core/method_channel.h"
#include "domain/nimbo/nimbo_session_mailbox.h"
#include "features/nimbo/nimbo_log_viewer.h"

#include "support/bench_main.h"
#include "support/thread_cpu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <ctime>

using namespace vellora;

namespace {

constexpr int kFiles = 3;
constexpr qint64 kBytesPerFile = 12LL * 1000 * 1000;

using vellora::bench::threadCpuMs;

// One log as Codex writes it: the prompt, many commands with long output, then the answer.
void writeLog(const QString &path, int round)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(R"({"type": "prompt", "title": "整理周报", "content": "整理周报", "agent_provider": "codex"})"
               "\n");
    file.write(R"({"type":"thread.started","thread_id":"thr-bench"})"
               "\n");
    const QByteArray output = QByteArray(4000, 'x');
    qint64 written = 0;
    for (int item = 0; written < kBytesPerFile; ++item) {
        QByteArray line =
            R"({"type":"item.completed","item":{"id":"item_)" + QByteArray::number(item)
            + R"(","type":"command_execution","command":"/bin/bash -lc 'cat big.txt'","aggregated_output":")" + output
            + R"(","exit_code":0,"status":"completed"}})" + "\n";
        if (item % 50 == 0) {
            line += R"({"type":"item.completed","item":{"id":"msg_)" + QByteArray::number(item)
                    + R"(","type":"agent_message","text":"第 )" + QByteArray::number(round)
                    + R"( 轮：已看完这一段，接着整理。"}})" + "\n";
        }
        written += file.write(line);
    }
    file.write(R"({"type":"item.completed","item":{"id":"last","type":"agent_message","text":"周报已整理好。"}})"
               "\n");
}

void BM_OpenLargeSession(benchmark::State &state)
{
    QTemporaryDir workspace;
    const QString logs = workspace.path() + QStringLiteral("/.nimbo/sessions/")
                         + NimboSessionMailbox::encodeSessionSegment(QStringLiteral("thr-bench"))
                         + QStringLiteral("/logs");
    QDir().mkpath(logs);
    for (int i = 0; i < kFiles; ++i)
        writeLog(logs + QStringLiteral("/7-%1.log").arg(i + 1), i + 1);

    MethodChannelRegistry channels;
    channels.setHandler(QString::fromLatin1(channels::nimboWorkspace),
                        [path = workspace.path()](MethodCall call) -> QCoro::Task<MethodResult> {
                            if (call.method == QStringLiteral("beginAccess"))
                                co_return MethodResult::value(path);
                            co_return MethodResult::nothing();
                        });
    NimboWorker worker;
    worker.id = QStringLiteral("worker_bench");
    worker.name = QStringLiteral("Bench");
    worker.agentProvider = NimboAgentProvider::codex;
    worker.workspacePath = workspace.path();

    double cpuTotal = 0;
    double stallWorst = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(16);
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            stall = std::max(stall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 16);
            sinceTick.restart();
        });
        const double cpu = threadCpuMs();
        wall.start();
        sinceTick.start();
        ticker.start();
        auto *viewer = new NimboLogViewer(
            {.worker = worker, .channels = &channels, .clock = &SystemClock::instance(), .chinese = true});
        viewer->resize(1200, 800);
        viewer->show();
        // Waits without spinning: the loop sleeps until the viewer's work or a check arrives.
        QEventLoop loop;
        QTimer check;
        check.setInterval(5);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (viewer->rounds().size() >= kFiles)
                loop.quit();
        });
        check.start();
        loop.exec();
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        ticker.stop();
        cpuTotal += threadCpuMs() - cpu;
        stallWorst = std::max(stallWorst, stall);
        delete viewer;
    }
    state.counters["ui_cpu_ms"] = cpuTotal / static_cast<double>(state.iterations());
    state.counters["longest_stall_ms"] = stallWorst;
    state.counters["log_mb"] = static_cast<double>(kFiles * kBytesPerFile) / 1e6;
}

} // namespace

BENCHMARK(BM_OpenLargeSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

VELLORA_BENCHMARK_GUI_MAIN()
