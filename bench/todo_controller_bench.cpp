// The queries the views run on every notification (the home page rebuilds once a second), over
// 10,000 and 50,000 to-dos: the open to-dos of a view in the standard order, the progress figures
// and the recently-updated buckets.
#include "application/state/todo_controller.h"

#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <random>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

// Times the controller's queries on made-up to-dos, with each benchmark run at two collection
// sizes. collection draws the to-dos and Loaded restores them into a fresh controller before the
// timed loop starts, so building the data is not in the figures. The query benchmarks leave the
// controller as loaded and put the same question on every pass. The last two change one to-do per
// pass and then query, in that order, so that the query meets whatever the change left behind in
// the controller.
constexpr int kLists = 8;

// Created over the last 90 days, a quarter completed, a few archived or deleted, a third of them
// Nimbo tasks, most with a shade, some in two lists, some planned for today.
QList<Todo> collection(int count)
{
    // The fixed seed gives the same draws in every run; only the times move, as they count back
    // from the present. Draws are taken in order, so adding or removing one shifts all that follow
    // it.
    std::mt19937 random(20260314);
    const DateTime now = SystemClock::instance().now();
    const QStringList executions{"waiting", "queued", "running", "completed", "failed"};
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The cast comes before the minus sign because random() is unsigned: negated as it is, it
        // would wrap to a huge positive number instead of a step back in time.
        const DateTime created = now.addSeconds(-static_cast<qint64>(random() % (90 * 86400)));
        const DateTime updated = created.addSeconds(static_cast<qint64>(random() % 86400));
        // One draw settles status and deletion together: 0 to 24 is completed, 25 and 26 archived,
        // 27 to 34 in progress, 35 to 99 pending. Draws of 98 and 99 are pending and carry a
        // deletedAt as well.
        const unsigned kind = random() % 100;
        // Creation times lie whole seconds apart and i stays far below 1,000,000 microseconds, so
        // no two ids meet: to-dos created in the same second with i 3 and 7 get ids 4 apart.
        // updatedAt stops at now: created an hour ago with a drawn step of five hours, it becomes
        // now.
        Todo todo{
            .id = QString::number(created.microsecondsSinceEpoch() + i),
            .title = QStringLiteral("to-do %1").arg(i),
            .status = kind < 25 ? TodoStatus::completed
                                : (kind < 27 ? TodoStatus::archived
                                             : (kind < 35 ? TodoStatus::inProgress : TodoStatus::pending)),
            .categoryId = QStringLiteral("todo_cat_%1").arg(random() % kLists),
            .sortOrder = i,
            .createdAt = created,
            .updatedAt = updated < now ? updated : now,
            .deletedAt = kind >= 98 ? std::optional(updated) : std::nullopt,
            .plannedDate = random() % 10 == 0 ? std::optional(DateTime::startOfLocalDay(now.date())) : std::nullopt,
            .subtasks = {{QStringLiteral("s1"), QStringLiteral("step"), false}},
        };
        if (random() % 5 != 0)
            todo.backgroundColorId = QString::number(random() % 6);
        // The second list is drawn independently, so about one time in eight it equals the first
        // and categoryIds holds the same id twice.
        if (random() % 6 == 0)
            todo.categoryIds = {todo.categoryId, QStringLiteral("todo_cat_%1").arg(random() % kLists)};
        if (todo.status == TodoStatus::completed)
            todo.firstCompletedAt = todo.updatedAt;
        // The execution status is drawn apart from the to-do's own, so a pending to-do can carry a
        // "completed" execution.
        if (i % 3 == 0) {
            todo.isNimboTask = true;
            todo.nimboExecutionStatus = executions[static_cast<qsizetype>(random() % executions.size())];
            todo.nimboExecutionSummary = QStringLiteral("summary");
            todo.nimboTargetWorkerId = QStringLiteral("worker_1");
        }
        todos.append(std::move(todo));
    }
    return todos;
}

struct Loaded
{
    // Built by its initialiser before the constructor body runs, so restore has a finished
    // controller to fill.
    TodoController controller{SystemClock::instance()};
    explicit Loaded(int count) { controller.restore(collection(count)); }
};

void BM_ActiveTodosAll(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        // The snapshot lives for one pass only, so letting it go is timed along with making it.
        const TodoSnapshot todos = loaded.controller.activeTodos();
        size = todos.size();
        benchmark::DoNotOptimize(todos.items().constData());
    }
    state.counters["returned"] = static_cast<double>(size);
}
BENCHMARK(BM_ActiveTodosAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_ActiveTodosOneList(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    // First lists are spread evenly over eight ids, so about 1,250 of 10,000 to-dos have this one
    // as their first.
    const TodoViewFilter filter{.categoryId = QStringLiteral("todo_cat_3")};
    qsizetype size = 0;
    for (auto _ : state) {
        const TodoSnapshot todos = loaded.controller.activeTodos(filter);
        size = todos.size();
        benchmark::DoNotOptimize(todos.items().constData());
    }
    state.counters["returned"] = static_cast<double>(size);
}
BENCHMARK(BM_ActiveTodosOneList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_ListProgressNimbo(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.controller.listProgress({.isNimboTask = true}));
}
BENCHMARK(BM_ListProgressNimbo)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// What the home page computes per rebuild: Nimbo list, Today, Important and Other.
void BM_ListProgressHomeFour(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    QSet<QString> existing;
    for (int i = 0; i < kLists - 1; ++i)
        existing.insert(QStringLiteral("todo_cat_%1").arg(i));
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.controller.listProgress({.isNimboTask = true}));
        benchmark::DoNotOptimize(loaded.controller.listProgress({.onlyToday = true}));
        benchmark::DoNotOptimize(loaded.controller.listProgress({.minImportance = 5}));
        benchmark::DoNotOptimize(loaded.controller.listProgress({.orphanOutsideCategoryIds = existing}));
    }
}
BENCHMARK(BM_ListProgressHomeFour)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Creation times spread 10,000 to-dos over 90 days, about 111 a day: some 9 were created within a
// two-hour window and some 778 within seven days. The wider window therefore has far more to
// gather from the same collection.
void recentlyUpdated(benchmark::State &state, std::chrono::minutes window)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        const RecentlyUpdatedGroups groups = loaded.controller.recentlyUpdatedGroups(window);
        size = groups.created.size() + groups.updated.size() + groups.completed.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["returned"] = static_cast<double>(size);
}

// The default window, and the widest one the settings allow.
void BM_RecentlyUpdated2Hours(benchmark::State &state)
{
    recentlyUpdated(state, 120min);
}
BENCHMARK(BM_RecentlyUpdated2Hours)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_RecentlyUpdated7Days(benchmark::State &state)
{
    recentlyUpdated(state, std::chrono::minutes(7 * 24 * 60));
}
BENCHMARK(BM_RecentlyUpdated7Days)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A change and the list view the notification leads to. A status change keeps the standard order
// the controller holds; an importance change makes the next query sort the collection again.
void BM_StatusChangeThenListView(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    const TodoSnapshot all = loaded.controller.todos();
    const TodoViewFilter filter{.categoryId = QStringLiteral("todo_cat_3")};
    qsizetype next = 0;
    for (auto _ : state) {
        // The snapshot taken before the loop sets the walk: each pass takes the next to-do and
        // starts over at the end. It must not be empty, or the modulo would divide by zero.
        loaded.controller.toggleCompleted(all[next++ % all.size()]);
        benchmark::DoNotOptimize(loaded.controller.activeTodos(filter).size());
    }
}
BENCHMARK(BM_StatusChangeThenListView)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_ImportanceChangeThenListView(benchmark::State &state)
{
    Loaded loaded(static_cast<int>(state.range(0)));
    const TodoSnapshot all = loaded.controller.todos();
    const TodoViewFilter filter{.categoryId = QStringLiteral("todo_cat_3")};
    qsizetype next = 0;
    for (auto _ : state) {
        const Todo &todo = all[next % all.size()];
        TodoEdit edit = TodoEdit::of(todo);
        edit.backgroundColorId = QString::number(next++ % 6);
        loaded.controller.update(todo, edit);
        benchmark::DoNotOptimize(loaded.controller.activeTodos(filter).size());
    }
}
BENCHMARK(BM_ImportanceChangeThenListView)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace

VELLORA_BENCHMARK_MAIN()
