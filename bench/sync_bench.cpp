// A first sync of 10,000 to-dos against vellora-server on loopback (SQLite): one device pushes
// them all (then pulls them back, as every run ends with a pull), a second device pulls them.
// A batch of 100 operations goes in one request through the batch route, several batches in
// flight; a pull counts its first page of 1000 and asks for the rest side by side, stored as they
// come in. Then a sync with 10 changes on each side of the account of 10,000 records.
#include "server_harness.h"

#include "data/local/shared_preferences_sync_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/pocketbase_sync_gateway.h"
#include "data/sync/sync_engine.h"
#include "domain/todo/todo.h"

#include "support/bench_main.h"
#include "support/sample_words.h"
#include "support/thread_cpu.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

using namespace vellora;

namespace {

constexpr int kTodoCount = 10000;

// The outbox a device holds after its to-dos were queued: one new record and upsert each.
SyncSnapshot queuedTodos()
{
    std::mt19937 random(20260314);
    const DateTime base = DateTime::local(2026, 3, 14, 9, 30);
    SyncSnapshot snapshot;
    for (int i = 0; i < kTodoCount; ++i) {
        const DateTime created = base.addSeconds(-static_cast<qint64>(random() % (90 * 86400)));
        const QString id = QString::number(created.microsecondsSinceEpoch() + i);
        Todo todo{
            .id = id,
            .title = bench::sampleWords(random, 3 + static_cast<int>(random() % 6)),
            .note = random() % 3 == 0 ? std::optional<QString>(bench::sampleWords(random, 20)) : std::nullopt,
            .status = random() % 4 == 0 ? TodoStatus::completed : TodoStatus::pending,
            .categoryId = QStringLiteral("todo_cat_%1").arg(random() % 8),
            .sortOrder = i,
            .createdAt = created,
            .updatedAt = created.addSeconds(3600).toUtc(),
        };
        const int subtaskCount = static_cast<int>(random() % 6);
        for (int s = 0; s < subtaskCount; ++s)
            todo.subtasks.append({id + u'_' + QString::number(s), bench::sampleWords(random, 4), random() % 2 == 0});
        const SyncRecord record{QStringLiteral("todo"), id,           1,
                                todo.updatedAt.toUtc(), std::nullopt, todo.toSyncPayload()};
        snapshot.records.append(record);
        snapshot.outbox.append(
            SyncOperation{record.key() + QStringLiteral(":1"), SyncOperationType::upsert, record, base.toUtc()});
    }
    return snapshot;
}

// Of the time from the first pushed batch's arrival to the last one's answer, the share in which
// the server was working on at least one batch (by its log: the end time and the duration). Below
// 1, the server waited for the client between batches.
double batchBusyShare(test::ServerProcess &server)
{
    std::vector<std::pair<double, double>> spans;
    const QStringList lines = server.standardError().split(u'\n');
    for (const QString &line : lines) {
        if (!line.contains(QStringLiteral(" /api/batch ")))
            continue;
        const auto end = DateTime::tryParse(line.section(u' ', 0, 0));
        const QString last = line.section(u' ', -1);
        if (!end || !last.endsWith(QStringLiteral("ms")))
            continue;
        const double endMs = static_cast<double>(end->microsecondsSinceEpoch()) / 1e3;
        spans.emplace_back(endMs - last.chopped(2).toDouble(), endMs);
    }
    if (spans.empty())
        return 0;
    std::sort(spans.begin(), spans.end());
    double busy = 0;
    double from = spans.front().first;
    double to = spans.front().second;
    for (const auto &[start, end] : spans) {
        if (start > to) {
            busy += to - from;
            from = start;
        }
        to = std::max(to, end);
    }
    busy += to - from;
    return busy / std::max(1e-9, to - spans.front().first);
}

using vellora::bench::threadCpuMs;

// The PocketBase gateway, noting when a run moves from pushing to pulling: the push phase ends
// where the first page is asked for.
class StagedGateway final : public SyncGateway
{
public:
    explicit StagedGateway(std::shared_ptr<SyncGateway> inner)
        : m_inner(std::move(inner))
    {}

    // Starts a new run's stages.
    void start()
    {
        m_clock.start();
        m_startCpu = threadCpuMs();
        m_pullStarted.reset();
        m_pullStartedCpu = 0;
        m_batches = 0;
        m_refusedBatches = 0;
    }
    // Seconds from start() to the first page asked for, wall and on the calling thread.
    double pushWall() const { return m_pullStarted.value_or(0); }
    double pushCpu() const { return m_pullStartedCpu; }
    int batches() const { return m_batches; }
    int refusedBatches() const { return m_refusedBatches; }

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override
    {
        return m_inner->push(std::move(operations), std::move(userId));
    }
    QCoro::Task<bool> pushAtOnce(QList<SyncOperation> operations, QString userId) override
    {
        ++m_batches;
        QCoro::Task<bool> pushing = m_inner->pushAtOnce(std::move(operations), std::move(userId));
        const bool pushed = co_await std::move(pushing);
        if (!pushed)
            ++m_refusedBatches;
        co_return pushed;
    }
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override
    {
        notePullStarted();
        return m_inner->pull(since, std::move(userId));
    }
    // Passed on whole, so the inner gateway's own way of pulling (pages side by side) is measured.
    QCoro::Task<DateTime> pullAll(std::optional<DateTime> since, QString userId, SyncPageTaker take) override
    {
        notePullStarted();
        return m_inner->pullAll(since, std::move(userId), std::move(take));
    }

private:
    void notePullStarted()
    {
        if (!m_pullStarted) {
            m_pullStarted = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
            m_pullStartedCpu = (threadCpuMs() - m_startCpu) / 1e3;
        }
    }

    std::shared_ptr<SyncGateway> m_inner;
    QElapsedTimer m_clock;
    double m_startCpu = 0;
    std::optional<double> m_pullStarted;
    double m_pullStartedCpu = 0;
    int m_batches = 0;
    int m_refusedBatches = 0;
};

struct Device
{
    Device(const QString &folder, const QString &baseUrl, const test::Account &account)
        : prefs(SqlitePreferencesStore::open(folder + QStringLiteral("/preferences.sqlite")))
        , store(std::make_shared<SharedPreferencesSyncStore>(*prefs, SystemClock::instance()))
        , client(std::make_shared<PocketBaseClient>(baseUrl))
        , gateway(std::make_shared<StagedGateway>(std::make_shared<PocketBaseSyncGateway>(
              QtFuture::makeReadyFuture(client), SystemClock::instance(), Timers::system())))
        , engine(store, gateway, SystemClock::instance())
    {
        client->authStore().save(account.token, Json{{"id", json::toStd(account.id)}});
    }

    std::unique_ptr<SqlitePreferencesStore> prefs;
    std::shared_ptr<SharedPreferencesSyncStore> store;
    std::shared_ptr<PocketBaseClient> client;
    std::shared_ptr<StagedGateway> gateway;
    SyncEngine engine;
};

struct ServerLog
{
    int requests = 0;
    // The time the server itself spent on them, as it logs it ("... 200 1.8ms").
    double serverSeconds = 0;
};

// What the server has logged so far, one line per request.
ServerLog serverLog(test::ServerProcess &server)
{
    ServerLog log;
    const QStringList lines = server.standardError().split(u'\n');
    for (const QString &line : lines) {
        if (!line.contains(QStringLiteral(" /api/")))
            continue;
        ++log.requests;
        const QString last = line.section(u' ', -1);
        if (last.endsWith(QStringLiteral("ms")))
            log.serverSeconds += last.chopped(2).toDouble() / 1000.0;
    }
    return log;
}

struct Timing
{
    double wall = 0;
    // Of it, the time the calling (UI) thread was busy.
    double uiThread = 0;
};

Timing timingOf(QCoro::Task<void> run)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    QCoro::waitFor(std::move(run));
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, (threadCpuMs() - cpu) / 1e3};
}

double secondsOf(QCoro::Task<void> run)
{
    return timingOf(std::move(run)).wall;
}

void BM_FirstSync10000Todos(benchmark::State &state)
{
    const SyncSnapshot queued = queuedTodos();
    for (auto _ : state) {
        test::ServerProcess server;
        QString error;
        if (!server.start(&error)) {
            state.SkipWithError(qPrintable(QStringLiteral("vellora-server did not start: ") + error));
            return;
        }
        test::Api api(server.baseUrl());
        const test::Account account = test::createAccount(api, server.dataDir());
        QTemporaryDir folderA;
        QTemporaryDir folderB;
        Device a(folderA.path(), server.baseUrl(), account);
        Device b(folderB.path(), server.baseUrl(), account);
        QCoro::waitFor(a.store->replaceSnapshot(queued));

        const ServerLog before = serverLog(server);
        a.gateway->start();
        const Timing pushTiming = timingOf(a.engine.synchronize(account.id));
        const double push = pushTiming.wall;
        const ServerLog pushed = serverLog(server);
        const double pushBusyShare = batchBusyShare(server);
        const Timing pullTiming = timingOf(b.engine.synchronize(account.id));
        const double pull = pullTiming.wall;
        const ServerLog pulled = serverLog(server);
        const int records = static_cast<int>(QCoro::waitFor(b.store->readRecords()).size());
        if (records != kTodoCount || !QCoro::waitFor(a.store->readOutbox()).isEmpty()) {
            state.SkipWithError("the second device did not receive every to-do");
            return;
        }

        // Ten edits on the second device: its run pushes them and pulls them back, the first
        // device's next run pulls them.
        for (int i = 0; i < 10; ++i) {
            const SyncRecord &record = queued.records[i * 997];
            Json payload = record.payload;
            payload["title"] = "changed " + std::to_string(i);
            payload["updatedAt"] = json::toStd(SystemClock::instance().now().toUtc().toIso8601());
            QCoro::waitFor(b.engine.queueUpsert(record.entityType, std::move(payload), record.recordId));
        }
        const double tenPushed = secondsOf(b.engine.synchronize(account.id));
        const double tenPulled = secondsOf(a.engine.synchronize(account.id));
        state.counters["ten_changes_sync_s"] = tenPushed;
        state.counters["ten_changes_pull_s"] = tenPulled;

        state.SetIterationTime(push + pull);
        state.counters["push_device_s"] = push;
        state.counters["pull_device_s"] = pull;
        state.counters["push_ui_thread_s"] = pushTiming.uiThread;
        // Of the pushing device's run, its push phase (the rest pulls its own records back).
        state.counters["push_phase_s"] = a.gateway->pushWall();
        state.counters["push_phase_ui_thread_s"] = a.gateway->pushCpu();
        state.counters["push_batches"] = a.gateway->batches();
        state.counters["push_batches_refused"] = a.gateway->refusedBatches();
        state.counters["push_server_busy_share"] = pushBusyShare;
        state.counters["pull_ui_thread_s"] = pullTiming.uiThread;
        const int requests = pulled.requests - before.requests;
        state.counters["requests"] = requests;
        state.counters["requests_per_s"] = requests / (push + pull);
        state.counters["push_requests_per_s"] = (pushed.requests - before.requests) / push;
        // The server's own time per pushed operation (the client keeps several in flight).
        state.counters["push_server_ms_per_request"] =
            1e3 * (pushed.serverSeconds - before.serverSeconds) / std::max(1, pushed.requests - before.requests);
        state.counters["pull_records_per_s"] = kTodoCount / pull;
        // Of the whole, the share the server spent answering.
        state.counters["server_share"] = (pulled.serverSeconds - before.serverSeconds) / (push + pull);
    }
}
BENCHMARK(BM_FirstSync10000Todos)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Edits queued on a device holding 10,000 synced records: the time on the calling (UI) thread
// per edit, one at a time (each awaited, as a save does) and as a burst of 100 queued at once.
void BM_QueuedEditOn10000Records(benchmark::State &state)
{
    SyncSnapshot synced = queuedTodos();
    synced.outbox.clear();
    const test::Account account{QStringLiteral("user1"), QStringLiteral("a@example.com"), QStringLiteral("token")};
    for (auto _ : state) {
        QTemporaryDir folder;
        Device device(folder.path(), QStringLiteral("http://127.0.0.1:9"), account);
        QCoro::waitFor(device.store->replaceSnapshot(synced));
        // The first use reads the stored lists; the edits below are the steady state.
        QCoro::waitFor(device.store->readOutbox());
        QCoro::waitFor(device.store->readRecords());

        constexpr int kEdits = 100;
        QElapsedTimer wall;
        wall.start();
        double cpu = threadCpuMs();
        for (int i = 0; i < kEdits; ++i) {
            const SyncRecord &record = synced.records[i * 50];
            Json payload = record.payload;
            payload["title"] = "edited " + std::to_string(i);
            QCoro::waitFor(device.engine.queueUpsert(record.entityType, std::move(payload), record.recordId));
        }
        const double oneByOneCpu = (threadCpuMs() - cpu) / kEdits;
        const double oneByOneWall = static_cast<double>(wall.nsecsElapsed()) / 1e6 / kEdits;

        wall.restart();
        cpu = threadCpuMs();
        std::vector<QCoro::Task<SyncRecord>> burst;
        for (int i = 0; i < kEdits; ++i) {
            const SyncRecord &record = synced.records[5000 + i * 50];
            Json payload = record.payload;
            payload["title"] = "burst " + std::to_string(i);
            burst.push_back(device.engine.queueUpsert(record.entityType, std::move(payload), record.recordId));
        }
        for (auto &task : burst)
            QCoro::waitFor(std::move(task));
        const double burstCpu = (threadCpuMs() - cpu) / kEdits;
        const double burstWall = static_cast<double>(wall.nsecsElapsed()) / 1e6 / kEdits;
        if (QCoro::waitFor(device.store->readOutbox()).size() != 2 * kEdits) {
            state.SkipWithError("an edit was not queued");
            return;
        }
        state.SetIterationTime(oneByOneWall / 1e3);
        state.counters["edit_ui_thread_ms"] = oneByOneCpu;
        state.counters["edit_wall_ms"] = oneByOneWall;
        state.counters["burst_edit_ui_thread_ms"] = burstCpu;
        state.counters["burst_edit_wall_ms"] = burstWall;
    }
}
BENCHMARK(BM_QueuedEditOn10000Records)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

VELLORA_BENCHMARK_MAIN()
