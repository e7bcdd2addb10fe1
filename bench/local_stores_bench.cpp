// The local stores at the sizes a heavy user reaches: the working set of 10,000 to-dos saved and
// loaded through TodoLocalStore on the SQLite preferences store, and a cold archive of 20,000
// to-dos written to its file.
#include "data/local/cold_archived_todo_store.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/sqlite_preferences_store.h"

#include "support/bench_main.h"
#include "support/sample_todos.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vellora;

namespace {

void BM_SaveTodosThroughLocalStore(benchmark::State &state)
{
    QTemporaryDir dir;
    auto prefs = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite")));
    TodoLocalStore store(*prefs, SystemClock::instance());
    const QList<Todo> todos = bench::sampleTodos(10000, TodoStatus::pending);
    for (auto _ : state) {
        // Until the value is committed to the file, as a restart would need it.
        QCoro::waitFor(store.save(todos));
        QCoro::waitFor(prefs->flush());
    }
    state.counters["MB"] = static_cast<double>(QFileInfo(prefs->filePath()).size()) / 1e6;
}
BENCHMARK(BM_SaveTodosThroughLocalStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTodosThroughLocalStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
        auto prefs = SqlitePreferencesStore::open(path);
        TodoLocalStore store(*prefs, SystemClock::instance());
        QCoro::waitFor(store.save(bench::sampleTodos(10000, TodoStatus::pending)));
    }
    auto prefs = SqlitePreferencesStore::open(path);
    TodoLocalStore store(*prefs, SystemClock::instance());
    for (auto _ : state) {
        const TodoLocalLoad loaded = QCoro::waitFor(store.load());
        if (loaded.todos.size() != 10000 || !loaded.complete)
            state.SkipWithError("the to-dos did not come back");
    }
}
BENCHMARK(BM_LoadTodosThroughLocalStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveColdArchiveFile(benchmark::State &state)
{
    QTemporaryDir dir;
    ColdArchivedTodoStore store(dir.path(), SystemClock::instance());
    const QList<Todo> todos = bench::sampleTodos(20000, TodoStatus::archived);
    for (auto _ : state)
        QCoro::waitFor(store.save(QStringLiteral("__guest__"), todos));
    state.counters["MB"] = static_cast<double>(QFileInfo(store.fileFor(QStringLiteral("__guest__"))).size()) / 1e6;
}
BENCHMARK(BM_SaveColdArchiveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

VELLORA_BENCHMARK_MAIN()
