// The local stores at the sizes a heavy user reaches: the working set of 10,000 to-dos saved and
// loaded through TodoLocalStore on the SQLite preferences store, and a cold archive of 20,000
// to-dos written to its file.
#include "data/local/cold_archived_todo_store.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/sqlite_preferences_store.h"

#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vellora;

namespace {

// Titles and notes of mixed Chinese and Latin text, two subtasks on every other to-do, and a
// Nimbo report of about 3 KB on every fifth.
QList<Todo> sampleTodos(int count, TodoStatus status)
{
    const DateTime base = DateTime::local(2026, 3, 14, 9, 30);
    const QString report = QStringLiteral("检查接口并补充测试 run the suite and summarise the failures. ").repeated(50);
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i) {
        const DateTime created = base.addSeconds(-static_cast<qint64>(i) * 97);
        Todo todo{
            .id = QString::number(created.microsecondsSinceEpoch() + i),
            .title = QStringLiteral("整理第 %1 周的周报 weekly report").arg(i % 52),
            .note = i % 3 == 0 ? std::optional<QString>(QStringLiteral("带上上周的数字 and the chart")) : std::nullopt,
            .status = status,
            .categoryId = QStringLiteral("todo_cat_%1").arg(i % 6),
            .sortOrder = i,
            .createdAt = created,
            .updatedAt = created.addSeconds(3600),
            .archivedAt = status == TodoStatus::archived ? std::optional(created.addDays(8)) : std::nullopt,
            .backgroundColorId = QString::number(i % 6),
        };
        if (i % 2 == 0) {
            todo.subtasks = {{todo.id + QStringLiteral("_1"), QStringLiteral("准备数据"), true},
                             {todo.id + QStringLiteral("_2"), QStringLiteral("send it out"), false}};
        }
        if (i % 5 == 0) {
            todo.isNimboTask = true;
            todo.nimboExecutionStatus = QStringLiteral("completed");
            todo.nimboExecutionReport = report;
        }
        todos.append(std::move(todo));
    }
    return todos;
}

void BM_SaveTodosThroughLocalStore(benchmark::State &state)
{
    QTemporaryDir dir;
    auto prefs = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite")));
    TodoLocalStore store(*prefs, SystemClock::instance());
    const QList<Todo> todos = sampleTodos(10000, TodoStatus::pending);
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
        QCoro::waitFor(store.save(sampleTodos(10000, TodoStatus::pending)));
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
    const QList<Todo> todos = sampleTodos(20000, TodoStatus::archived);
    for (auto _ : state)
        QCoro::waitFor(store.save(QStringLiteral("__guest__"), todos));
    state.counters["MB"] = static_cast<double>(QFileInfo(store.fileFor(QStringLiteral("__guest__"))).size()) / 1e6;
}
BENCHMARK(BM_SaveColdArchiveFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

VELLORA_BENCHMARK_MAIN()
