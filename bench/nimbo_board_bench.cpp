// The Nimbo list's board over 10,000 Nimbo to-dos (every queue group, three Workers), under the
// application's style and fonts, offscreen. Each pass is one notification on the UI thread, timed
// from the change to the end of the paint that follows:
// - one to-do in view moves between "Queued" and "Running" (the mailbox poll's change);
// - a Worker goes off and on line (a presence sync): the tags of a third of the board change.
// Goal: each under one frame (16 ms). Counters: the paint events per pass.
#include "features/lists/todo_category_detail_page.h"
#include "features/nimbo/nimbo_board.h"
#include "features/todos/todo_card.h"
#include "support/bench_main.h"
#include "support/sample_todos.h"
#include "support/screen_program.h"
#include "ui/keyed_list.h"

#include <benchmark/benchmark.h>

using namespace vellora;
using bench::runUntilPainted;

namespace {

constexpr int kTodos = 10000;

struct Program : bench::ScreenProgram
{
    Program()
        : ScreenProgram({420, 800})
    {
        for (const QString &name : QStringList{"MacBook", "书房台式机", "Build box"})
            settings.upsertNimboWorker({.name = name, .agentProvider = NimboAgentProvider::codex});
        workers = settings.nimboWorkers();
        presence(true);

        const QStringList statuses{"waiting", "queued", "running", "failed", "requiresAttention", "completed"};
        QList<Todo> todos = bench::sampleTodos(kTodos, TodoStatus::pending);
        for (int i = 0; i < kTodos; ++i) {
            Todo &todo = todos[i];
            todo.isNimboTask = true;
            todo.nimboExecutionStatus = statuses[i % statuses.size()];
            if (i % 7 == 6)
                todo.status = TodoStatus::completed;
            if (i % 4 != 0) {
                const NimboWorker &worker = workers[i % workers.size()];
                todo.nimboTargetWorkerId = worker.id;
                todo.nimboTargetWorkerName = worker.name;
            }
        }
        controller.restore(todos);
        show();
    }

    // Every Worker online, or all but the first.
    void presence(bool all)
    {
        QList<NimboWorkerPresenceRecord> records;
        for (qsizetype i = all ? 0 : 1; i < workers.size(); ++i) {
            NimboWorkerPresenceRecord record;
            record.deviceId = QStringLiteral("device_other");
            record.heartbeatAt = SystemClock::instance().now();
            record.presence = NimboWorkerPresence::onlineIdle;
            record.workerId = workers[i].id;
            records.append(record);
        }
        settings.updateNimboWorkerPresenceRecords(records, SystemClock::instance().now());
    }

    TodoCategoryDetailPage *open()
    {
        TodoListPageArgs args;
        args.kind = TodoListPageKind::of(TodoListTarget::nimbo());
        args.todoController = &controller;
        args.settingsController = &settings;
        args.localization = &scope;
        args.clock = &SystemClock::instance();
        args.timers = &Timers::system();
        args.nimboHooks = nimboBoardHooks({.localization = &scope, .clock = &SystemClock::instance()});
        auto *page = new TodoCategoryDetailPage(std::move(args));
        navigator->setRootPage(page);
        runUntilPainted(counter);
        return page;
    }

    QList<NimboWorker> workers;
};

Program &program()
{
    static Program *instance = new Program;
    return *instance;
}

// A card on screen, so that the change is painted.
QString cardInView(TodoCategoryDetailPage *page)
{
    for (const TodoCard *card : page->findChildren<TodoCard *>()) {
        if (!card->visibleRegion().isEmpty() && card->content().todo && !card->content().dimmed)
            return card->content().todo->id;
    }
    qFatal("no card is on screen");
}

void BM_BoardOneStatusChange(benchmark::State &state)
{
    Program &p = program();
    TodoCategoryDetailPage *page = p.open();
    const QString id = cardInView(page);
    bool running = false;
    int paints = 0;
    for (auto _ : state) {
        running = !running;
        p.controller.setExecutionState(
            {.todoId = id, .status = running ? QStringLiteral("running") : QStringLiteral("queued")});
        paints += runUntilPainted(p.counter);
    }
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    p.close();
}

void BM_BoardWorkerPresence(benchmark::State &state)
{
    Program &p = program();
    p.open();
    bool all = true;
    int paints = 0;
    for (auto _ : state) {
        all = !all;
        p.presence(all);
        paints += runUntilPainted(p.counter);
    }
    p.presence(true);
    state.counters["paints"] = benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
    p.close();
}

} // namespace

BENCHMARK(BM_BoardOneStatusChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoardWorkerPresence)->Unit(benchmark::kMillisecond)->UseRealTime();

VELLORA_BENCHMARK_GUI_MAIN()
