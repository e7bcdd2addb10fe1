// The home page's Nimbo card over 10,000 open Nimbo to-dos, under the application's style,
// offscreen:
// - the digest alone (the three counts and the running task, over the controller's open Nimbo
//   to-dos);
// - one to-do's execution status changed through the controller (a mailbox poll or a sync) until
//   the home page has painted the card again: the UI thread's whole time per notification.
// Goal: each under one frame (16 ms). Counter: the paint events per pass.
#include "features/home/todo_list_page.h"
#include "features/nimbo/home_nimbo_board.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/home_nimbo_digest.h"
#include "features/nimbo/nimbo_worker_setup_banner.h"
#include "support/bench_main.h"
#include "support/sample_todos.h"
#include "support/screen_program.h"

#include <benchmark/benchmark.h>

using namespace vellora;
using bench::runUntilPainted;

namespace {

constexpr int kNimboTodos = 10'000;

struct Program : bench::ScreenProgram
{
    Program()
        : ScreenProgram({500, 800})
    {
        settings.saveCategory(QStringLiteral("list_alt"), QStringLiteral("工作"), QString());
        const QStringList statuses{"waiting", "queued", "completed", "failed", "running", "waiting", "queued"};
        QList<Todo> todos = bench::sampleTodos(kNimboTodos, TodoStatus::pending);
        for (int i = 0; i < kNimboTodos; ++i) {
            todos[i].isNimboTask = true;
            todos[i].nimboExecutionStatus = statuses[i % statuses.size()];
        }
        controller.restore(todos);
        changed = todos[1].id;

        HomePageServices services;
        // Nothing answers there: the bundled phrases stay.
        const ContentSourceOptions content{.contentServer = QStringLiteral("http://127.0.0.1:1")};
        services.nimboBoard = [content](TodoListPage &page) -> QWidget * {
            return HomeNimboBoard::of(page, content).card();
        };
        services.nimboBanner = [content](TodoListPage &page) -> QWidget * {
            return HomeNimboBoard::of(page, content).banner();
        };
        home = new TodoListPage(HomePageArgs{
            .todoController = &controller,
            .settingsController = &settings,
            .localization = &scope,
            .clock = &SystemClock::instance(),
            .services = std::move(services),
        });
        show(home);
    }

    QString changed;
    TodoListPage *home = nullptr;
};

// Built once and never destroyed: its widgets must not outlive the application.
Program &program()
{
    static Program *instance = new Program;
    return *instance;
}

void BM_HomeDigest(benchmark::State &state)
{
    Program &p = program();
    qsizetype counted = 0;
    for (auto _ : state) {
        const NimboHomeDigest digest = nimboHomeDigest(p.controller.activeTodos({.isNimboTask = true}));
        counted = digest.reviewCount + digest.queuedCount + digest.waitingCount;
        benchmark::DoNotOptimize(counted);
    }
    state.counters["counted"] = static_cast<double>(counted);
}

// A poll moves one to-do between queued and running; the card shows it.
void BM_HomeCardAfterOneStatusChange(benchmark::State &state)
{
    Program &p = program();
    runUntilPainted(p.counter);
    bool running = false;
    int paints = 0;
    for (auto _ : state) {
        running = !running;
        p.controller.setExecutionState(
            {.todoId = p.changed, .status = running ? QStringLiteral("running") : QStringLiteral("queued")});
        paints += runUntilPainted(p.counter);
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_HomeDigest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HomeCardAfterOneStatusChange)->Unit(benchmark::kMillisecond)->UseRealTime();

VELLORA_BENCHMARK_GUI_MAIN()
