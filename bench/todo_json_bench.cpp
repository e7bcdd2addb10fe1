// Reading and writing the whole to-do list as JSON text, as the local store does after every
// change: 10,000 to-dos with subtasks, and a third of them Nimbo tasks with runs and reports of a
// few kilobytes.
#include "core/json.h"
#include "domain/todo/todo.h"

#include "support/bench_main.h"
#include "support/sample_words.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <random>

using namespace vellora;

namespace {

// Times the way from to-dos to JSON text and back. realisticTodos makes the list and listText
// turns it into text; the write benchmark repeats that second step, while the read benchmark does
// it once beforehand and then times parsing the text and rebuilding each to-do. Both hand the
// text's size in UTF-8 to report after their loop, which turns it into throughput.
constexpr int kTodoCount = 10000;

QList<Todo> realisticTodos()
{
    // Seed and base date are both fixed, so both benchmarks work on the same to-dos. A draw added
    // or removed anywhere below changes the ones after it, and with them the size of the text.
    std::mt19937 random(20260314);
    const DateTime base = DateTime::local(2026, 3, 14, 9, 30);
    QList<Todo> todos;
    todos.reserve(kTodoCount);
    for (int i = 0; i < kTodoCount; ++i) {
        const DateTime created = base.addSeconds(-static_cast<qint64>(random() % (90 * 86400)));
        const QString id = QString::number(created.microsecondsSinceEpoch() + i);
        // The fields vary on purpose of form as well as value: createdAt stays in local time while
        // updatedAt is turned to UTC with a random microsecond part, and note, plannedDate and
        // groupId are absent from some to-dos.
        Todo todo{
            .id = id,
            .title = bench::sampleWords(random, 3 + static_cast<int>(random() % 6)),
            .note = random() % 3 == 0 ? std::optional<QString>(bench::sampleWords(random, 20)) : std::nullopt,
            .estimatedPomodoros = 1 + static_cast<int>(random() % 4),
            .status = random() % 4 == 0 ? TodoStatus::completed : TodoStatus::pending,
            .categoryId = QStringLiteral("todo_cat_%1").arg(random() % 8),
            .priority = TodoPriority::medium,
            .sortOrder = i,
            .createdAt = created,
            .updatedAt = created.addSeconds(3600).toUtc().addMicroseconds(random() % 1000000),
            .backgroundColorId = QString::number(random() % 6),
            .plannedDate =
                random() % 2 == 0 ? std::optional<DateTime>(DateTime::startOfLocalDay(created.date())) : std::nullopt,
            .groupId =
                random() % 3 == 0 ? std::optional<QString>(QStringLiteral("group_%1").arg(random() % 5)) : std::nullopt,
        };
        // Gives 0 to 5 subtasks, about 25,000 over the whole list; their ids are the to-do's id
        // with _0, _1 and so on.
        const int subtaskCount = static_cast<int>(random() % 6);
        for (int s = 0; s < subtaskCount; ++s)
            todo.subtasks.append({id + u'_' + QString::number(s), bench::sampleWords(random, 4), random() % 2 == 0});
        if (i % 3 == 0) {
            // A Nimbo task with a report of 2 to 6 KB and one to three runs.
            todo.isNimboTask = true;
            todo.nimboExecutionStatus = QStringLiteral("completed");
            todo.nimboExecutionSummary = bench::sampleWords(random, 30);
            todo.nimboExecutionReport = bench::sampleWords(random, 300 + static_cast<int>(random() % 600));
            todo.nimboExecutionStartedAt = created.addSeconds(600);
            todo.nimboExecutionEndedAt = created.addSeconds(1800);
            todo.nimboTargetWorkerId = QStringLiteral("worker_1718000000000001");
            todo.nimboTargetWorkerName = QStringLiteral("书房");
            todo.nimboTargetAgentProvider = QStringLiteral("codex");
            todo.nimboTargetSystemPrompt = bench::sampleWords(random, 40);
            const int runCount = 1 + static_cast<int>(random() % 3);
            for (int r = 0; r < runCount; ++r) {
                // The first run finishes 1,800 seconds after creation, together with the
                // execution, and each further one a minute later. Chaining arg(id).arg(r) works
                // because id is all digits: a percent sign in it could be taken for a marker by
                // the second call.
                todo.nimboExecutionRuns.append({
                    .conversationId = QStringLiteral("conv_%1_%2").arg(id).arg(r),
                    .sessionId = QStringLiteral("019a%1-7f3c-4d2e-9b1a").arg(random() % 100000),
                    .status = QStringLiteral("completed"),
                    .summary = bench::sampleWords(random, 25),
                    .finishedAt = created.addSeconds(1800 + r * 60).toUtc(),
                    .logPath = QStringLiteral("/home/user/work/.nimbo/logs/%1-%2.log").arg(id).arg(r),
                    .agentProvider = QStringLiteral("codex"),
                });
            }
        }
        todos.append(std::move(todo));
    }
    return todos;
}

// Builds the whole JSON array in memory before turning it into text, so the write figure covers
// both steps.
QString listText(const QList<Todo> &todos)
{
    Json array = Json::array();
    for (const Todo &todo : todos)
        array.push_back(todo.toJson());
    return json::toCompactText(array);
}

// Call it after the timed loop, when iterations() is the full count. "MB" is the size of one list
// and "MB/s" the total over elapsed time: 10 passes over 20,000,000 bytes in 2 seconds give 20 and
// 100.
void report(benchmark::State &state, qint64 utf8Bytes)
{
    state.SetBytesProcessed(state.iterations() * utf8Bytes);
    state.counters["MB"] = static_cast<double>(utf8Bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(utf8Bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_WriteTodoList(benchmark::State &state)
{
    const QList<Todo> todos = realisticTodos();
    // Measured in UTF-8 because a QString counts UTF-16 units: 书房 has size 2 but takes 6 bytes.
    // The conversion stays outside the loop and is not timed.
    const qint64 bytes = listText(todos).toUtf8().size();
    for (auto _ : state) {
        QString text = listText(todos);
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}
BENCHMARK(BM_WriteTodoList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTodoList(benchmark::State &state)
{
    const QString text = listText(realisticTodos());
    for (auto _ : state) {
        const Json array = json::parse(text);
        QList<Todo> todos;
        todos.reserve(static_cast<qsizetype>(array.size()));
        for (const Json &element : array)
            todos.append(Todo::fromJson(element));
        // Guards the figure, since a list read back short would only look faster. It compares the
        // count, not the contents.
        if (todos.size() != kTodoCount)
            state.SkipWithError("the list did not read back whole");
        benchmark::DoNotOptimize(todos);
    }
    report(state, text.toUtf8().size());
}
BENCHMARK(BM_ReadTodoList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

VELLORA_BENCHMARK_MAIN()
