// Throughput of the SQLite preferences store: the whole to-do list is one value of about 2 MB,
// rewritten after every change, and settings are many small keys.
#include "data/preferences/sqlite_preferences_store.h"

#include "support/bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace vellora;

namespace {

// The last appended chunk usually overshoots, so truncate cuts the text to exactly 2,097,152
// characters, possibly in the middle of an object. The result is therefore not one valid JSON
// document, and serves only as an opaque value.
QString twoMegabytes()
{
    // UTF-8 bytes, as stored: ASCII JSON-like text of 2 MiB.
    QString text;
    text.reserve(2 * 1024 * 1024);
    while (text.size() < 2 * 1024 * 1024)
        text += QStringLiteral(R"({"id":"1718000000123456","title":"write the weekly report","status":"pending"},)");
    text.truncate(2 * 1024 * 1024);
    return text;
}

void BM_Write2MBValue(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite")));
    const QString value = twoMegabytes();
    qint64 issueNanos = 0;
    qint64 i = 0;
    for (auto _ : state) {
        QString changed = value;
        // The first letter cycles from a to z, so two successive writes differ: i = 0 gives 'a', i
        // = 25 gives 'z', i = 26 gives 'a' again. The non-const access also detaches the string
        // from value, so the 2 MiB copy happens here, before the issue timer starts.
        changed[0] = QChar(u'a' + static_cast<char16_t>(i++ % 26));
        QElapsedTimer issue;
        issue.start();
        // Only the call itself falls inside the issue timer; the wait for the finished write comes
        // after the reading and counts towards the iteration alone.
        auto write = store->set(QStringLiteral("todos.v1"), changed);
        issueNanos += issue.nsecsElapsed();
        QCoro::waitFor(std::move(write));
    }
    // size() counts UTF-16 units, which equals the stored bytes only because the text is ASCII.
    state.SetBytesProcessed(state.iterations() * value.size());
    state.counters["writes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The part the UI thread pays: the commit itself runs on the writer thread.
    state.counters["ui_thread_us"] = static_cast<double>(issueNanos) / 1000.0 / static_cast<double>(state.iterations());
}
// Wall-clock time is needed because this thread mostly waits for another one, which its own CPU
// time would not show.
BENCHMARK(BM_Write2MBValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read2MBValue(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
        // The inner scope destroys the writing store before the same file is opened again, so the
        // value read below comes from the file.
        auto store = SqlitePreferencesStore::open(path);
        QCoro::waitFor(store->set(QStringLiteral("todos.v1"), twoMegabytes()));
    }
    // Opened before the loop, so the cost of loading the file stays out of the read figures.
    auto store = SqlitePreferencesStore::open(path);
    for (auto _ : state) {
        auto value = QCoro::waitFor(store->getString(QStringLiteral("todos.v1")));
        benchmark::DoNotOptimize(value);
    }
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read2MBValue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Open2MBValue(benchmark::State &state)
{
    // A cold read: opening the file loads every value into memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
        auto store = SqlitePreferencesStore::open(path);
        QCoro::waitFor(store->set(QStringLiteral("todos.v1"), twoMegabytes()));
    }
    for (auto _ : state) {
        // The store dies at the end of each pass, so the measured time covers closing as well as
        // opening.
        auto store = SqlitePreferencesStore::open(path);
        benchmark::DoNotOptimize(store);
    }
    state.counters["opens/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Open2MBValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Write10000SmallKeys(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = SqlitePreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite")));
    for (auto _ : state) {
        // Issued without waiting, as the settings controller does; then wait for the last one.
        for (int k = 0; k < 10000; ++k)
            store->set(QStringLiteral("settings.key%1").arg(k), qint64(k));
        // The flush stays inside the timed loop; without it only the issuing of the writes would
        // be measured.
        QCoro::waitFor(store->flush());
    }
    state.counters["writes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}
// The first pass creates the 10,000 keys in a fresh file, and the two later passes overwrite them.
BENCHMARK(BM_Write10000SmallKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Read10000SmallKeys(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.sqlite"));
    {
        auto store = SqlitePreferencesStore::open(path);
        for (int k = 0; k < 10000; ++k)
            store->set(QStringLiteral("settings.key%1").arg(k), qint64(k));
        QCoro::waitFor(store->flush());
    }
    auto store = SqlitePreferencesStore::open(path);
    for (auto _ : state) {
        // Building the key string is part of the measured cost of a read.
        for (int k = 0; k < 10000; ++k)
            benchmark::DoNotOptimize(QCoro::waitFor(store->getInt(QStringLiteral("settings.key%1").arg(k))));
    }
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read10000SmallKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

VELLORA_BENCHMARK_MAIN()
