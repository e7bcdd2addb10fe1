/*
 * Checks how result files that workers leave in a workspace's .nimbo folder are taken in, and how
 * runs are recorded in a conversation index per task. An intake lists the result files, picks
 * those that belong to the given worker, refines them from their log, hands each to an apply
 * callback and deletes the file only after the callback has succeeded. The tests stage files in a
 * NimboWorkspace, use Applier to observe or disturb the intake midway, and then compare what was
 * applied with what is left on disk. Files that cannot be taken in have to survive under an
 * ".unreadable." name.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/nimbo/nimbo_conversation_index.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "nimbo_workspace_fixture.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QCoroTimer>

#include <cstdio>

#include <sys/stat.h>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

using Fields = QList<std::pair<QString, QString>>;

// A result as the worker script writes it: every key, in order.
Fields workerResult(const QString &taskId, const QString &status, const QString &workerId, const QString &provider,
                    const QString &logPath = {})
{
    // Any status other than "completed" gets the failure text and exit code 1, interrupted runs
    // included; tests that need something else replace single fields through with().
    const QString summary =
        status == u"completed" ? QStringLiteral("执行完成") : QStringLiteral("执行失败，查看日志定位原因");
    return {{"version", "1"},
            {"task_id", taskId},
            {"status", status},
            {"summary", summary},
            {"report", summary},
            {"log_path", logPath},
            {"exit_code", status == u"completed" ? "0" : "1"},
            {"finished_at", "2026-03-14T00:58:00Z"},
            {"session_id", ""},
            {"conversation_id", taskId + "-1773449880"},
            {"worker_id", workerId},
            {"agent_provider", provider},
            {"interrupt_stage", ""},
            {"resume_available", "0"}};
}

// Changes its own copy, so calls can be nested to replace several fields. A key that is not in the
// list changes nothing.
Fields with(Fields fields, const QString &key, const QString &value)
{
    for (auto &field : fields) {
        if (field.first == key)
            field.second = value;
    }
    return fields;
}

// Read from the source tree. hugeLogGivesTheDigestOfItsTail picks lines of this log by index, so
// inserting or reordering lines in the fixture changes what that test builds.
QByteArray cursorLog()
{
    return test::readFileBytes(test::sourcePath(u"/tests/domain/fixtures/nimbo/cursor_agent.log"));
}

// Collects what an intake applied; throws for the task ids it is told to fail.
struct Applier
{
    // Task ids in the order they were applied. An id is added only after the failure check, and
    // the list carries over when the same Applier serves a second intake.
    QStringList applied;
    // May be changed between two intakes, since the callback looks at it each time it runs.
    QSet<QString> failFor;
    // Paths that must still exist while their result is applied.
    std::function<void(const NimboMailboxResult &)> during;

    // The returned callback holds a pointer to this Applier, which therefore has to outlive the
    // intake. The throw happens inside a coroutine, so it reaches the intake when that awaits the
    // task.
    NimboWorkerService::ResultApply callback()
    {
        return [this](NimboMailboxResult result) -> QCoro::Task<void> {
            // The hook comes first, so it also sees a result whose apply is about to fail.
            if (during)
                during(result);
            if (failFor.contains(result.taskId))
                throw StateError(QStringLiteral("the to-do store is not available"));
            applied.append(result.taskId);
            co_return;
        };
    }
};

// Runs made here differ only in conversation and finish minute; the minute is what decides their
// place in the index.
NimboExecutionRun run(const QString &conversation, int minute)
{
    NimboExecutionRun r;
    r.conversationId = conversation;
    r.sessionId = QStringLiteral("s");
    r.status = QStringLiteral("completed");
    r.summary = QStringLiteral("好");
    r.finishedAt = DateTime::utc(2026, 3, 14, 1, minute);
    return r;
}

QStringList conversationsOf(const QList<NimboExecutionRun> &runs)
{
    QStringList ids;
    for (const auto &r : runs)
        ids.append(r.conversationId);
    return ids;
}

// A result file of exactly `size` bytes: the fields after a comment line the reader skips.
QByteArray resultOfSize(const Fields &fields, qint64 size)
{
    // The size must exceed the body by at least one byte, for the newline that ends the comment
    // line. For a body of 300 bytes and a size of 1000, the padding is 700: 699 '#' characters and
    // one newline.
    const QByteArray body = test::resultFile(fields);
    const qint64 padding = size - body.size();
    return QByteArray(padding - 1, '#') + '\n' + body;
}

// Looks only in the root results folder, not in the ones below sessions.
QStringList keptAside(const test::NimboWorkspace &ws)
{
    return QDir(ws.at("results")).entryList({"*.unreadable.*"}, QDir::Files);
}

} // namespace

class NimboResultsTest : public QObject
{
    Q_OBJECT

private:
    // The service is built with this clock, so the clock has to stay declared before it. Its time
    // is fixed, which lets conversationRuns predict the generated conversation id.
    test::FakeClock m_clock{DateTime::utc(2026, 3, 14, 1, 0, 0).toLocal()};
    NimboWorkerService m_service{m_clock};

    QList<NimboMailboxResult> consume(const test::NimboWorkspace &ws, NimboAgentProvider provider,
                                      const QString &workerId, Applier &applier)
    {
        // Waiting here until the intake has ended keeps the applier, which the callback points to,
        // alive for long enough.
        return test::await(m_service.consumeResults(ws.path(), provider, workerId, applier.callback()));
    }

private Q_SLOTS:
    void resultCompletedFromItsLog()
    {
        test::NimboWorkspace ws;
        ws.write("logs/7-1773449800.log", cursorLog());
        // The worker reports "failed" with exit code 1, but the log ends in a successful answer,
        // and the log decides.
        ws.write("results/7.result",
                 test::resultFile(workerResult("7", "failed", "w1", "cursorAgent", ws.at("logs/7-1773449800.log"))));
        Applier applier;
        // The file has to outlast the apply step: if the process stopped in between, the result
        // would still be there for the next intake.
        applier.during = [&](const NimboMailboxResult &) { QVERIFY(ws.has("results/7.result")); };
        const QList<NimboMailboxResult> results = consume(ws, NimboAgentProvider::cursorAgent, "w1", applier);

        QCOMPARE(applier.applied, QStringList({"7"}));
        QCOMPARE(results.size(), 1);
        const NimboMailboxResult &result = results.first();
        QCOMPARE(result.status, QStringLiteral("completed"));
        QCOMPARE(result.report, std::optional<QString>("周报已整理好：\n- 收集了本周数字"));
        // The summary is the report put on one line, with the line break turned into a space.
        QCOMPARE(result.summary, QStringLiteral("周报已整理好： - 收集了本周数字"));
        QCOMPARE(result.sessionId, std::optional<QString>("c0ffee00-1234-4abc-9def-0123456789ab"));
        // Only status, texts and session id are taken from the log; the exit code stays as the
        // worker wrote it.
        QCOMPARE(result.exitCode, std::optional<int>(1));
        QCOMPARE(result.conversationId, std::optional<QString>("7-1773449880"));
        QVERIFY(!ws.has("results/7.result"));
        QVERIFY(ws.has("logs/7-1773449800.log"));
    }

    void logPathsOutsideTheWorkspaceLogsAreNotRead_data()
    {
        QTest::addColumn<QString>("logPath");
        QTest::addColumn<bool>("read");
        // $W and $OTHER are placeholders, because the workspace folders only exist once the test
        // body runs.
        QTest::newRow("root logs") << "$W/.nimbo/logs/7-1.log" << true;
        QTest::newRow("relative to .nimbo") << "logs/7-1.log" << true;
        QTest::newRow("session logs") << "$W/.nimbo/sessions/czE/logs/7-1.log" << true;
        // This path begins with the logs folder as text, so comparing prefixes without resolving
        // ".." first would let it through.
        QTest::newRow("dot-dot out of the logs") << "$W/.nimbo/logs/../../secret.log" << false;
        QTest::newRow("another folder of the workspace") << "$W/notes/7-1.log" << false;
        QTest::newRow("another workspace") << "$OTHER/.nimbo/logs/7-1.log" << false;
        // The link itself lies in the logs folder but its target is in the other workspace, so the
        // resolved path has to be what counts.
        QTest::newRow("a symlink in logs pointing out") << "$W/.nimbo/logs/link.log" << false;
        QTest::newRow("relative to the process") << "../secret.log" << false;
    }
    void logPathsOutsideTheWorkspaceLogsAreNotRead()
    {
        QFETCH(QString, logPath);
        QFETCH(bool, read);
        test::NimboWorkspace ws;
        test::NimboWorkspace other;
        // Every place holds the same readable log, so if one of the forbidden paths were read, its
        // text would show up in the report.
        const QByteArray secret = cursorLog();
        for (const QString &place : QStringList{"logs/7-1.log", "sessions/czE/logs/7-1.log"})
            ws.write(place, secret);
        other.write("logs/7-1.log", secret);
        test::writeFileBytes(ws.path() + "/secret.log", secret);
        QVERIFY(QDir().mkpath(ws.path() + "/notes"));
        test::writeFileBytes(ws.path() + "/notes/7-1.log", secret);
        QVERIFY(QFile::link(other.at("logs/7-1.log"), ws.at("logs/link.log")));
        // Where "../secret.log" would name the secret if it were taken relative to this process.
        QVERIFY(QDir::setCurrent(ws.path() + "/notes"));

        logPath.replace("$W", ws.path()).replace("$OTHER", other.path());
        ws.write("results/7.result", test::resultFile(workerResult("7", "failed", "w1", "cursorAgent", logPath)));
        Applier applier;
        const QList<NimboMailboxResult> results = consume(ws, NimboAgentProvider::cursorAgent, "w1", applier);
        // Leaves the workspace folder before the comparisons, which return early on failure and
        // would leave later tests running in a folder of this test.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QCOMPARE(results.size(), 1);
        // Not read: the report stays the worker's own short text and nothing of the log is synced.
        QCOMPARE(results.first().report,
                 std::optional<QString>(read ? "周报已整理好：\n- 收集了本周数字" : "执行失败，查看日志定位原因"));
        QCOMPARE(results.first().status, QString::fromUtf8(read ? "completed" : "failed"));
    }

    void resultsWithoutLog()
    {
        test::NimboWorkspace ws;
        // The log is gone but the report is there: recomputed from the report.
        ws.write("results/1.result",
                 test::resultFile(workerResult("1", "failed", "w1", "codex", ws.at("logs/gone.log"))));
        // Neither: everything stays as decoded.
        ws.write("results/2.result",
                 test::resultFile(
                     with(with(workerResult("2", "failed", "w1", "codex"), "report", ""), "summary", "  原样  ")));
        // An interrupted run keeps its stage and resume flag.
        ws.write("results/3.result", test::resultFile(with(with(with(workerResult("3", "interrupted", "w1", "codex"),
                                                                     "interrupt_stage", "session"),
                                                                "resume_available", "1"),
                                                           "session_id", "thr-3")));
        Applier applier;
        const QList<NimboMailboxResult> results = consume(ws, NimboAgentProvider::codex, "w1", applier);
        // Files of one folder are taken in by name, which gives this order.
        QCOMPARE(applier.applied, QStringList({"1", "2", "3"}));
        QCOMPARE(results.at(0).report, std::optional<QString>("执行失败，查看日志定位原因"));
        QCOMPARE(results.at(0).summary, QStringLiteral("执行失败，查看日志定位原因"));
        QCOMPARE(results.at(0).status, QStringLiteral("failed"));
        // An empty report field is decoded as an empty text, not as a missing one.
        QCOMPARE(results.at(1).report, std::optional<QString>(QString()));
        // The spaces survive because with neither log nor report there is nothing to compute a new
        // summary from.
        QCOMPARE(results.at(1).summary, QStringLiteral("  原样  "));
        QCOMPARE(results.at(2).status, QStringLiteral("interrupted"));
        QCOMPARE(results.at(2).interruptStage, std::optional<QString>("session"));
        QVERIFY(results.at(2).resumeAvailable);
        QCOMPARE(results.at(2).sessionId, std::optional<QString>("thr-3"));
    }

    void resultsOfOtherWorkersStay()
    {
        test::NimboWorkspace ws;
        const QString segment = NimboSessionMailbox::encodeSessionSegment("s1");
        // Written for codex; the Worker w1 has since been switched to Cursor Agent: still its own.
        ws.write("results/1.result", test::resultFile(workerResult("1", "completed", "w1", "codex")));
        // The provider matches this intake but the worker id does not, and the id takes
        // precedence.
        ws.write("results/2.result", test::resultFile(workerResult("2", "completed", "w2", "cursorAgent")));
        // Without a Worker id the provider decides.
        ws.write("sessions/" + segment + "/results/3.result",
                 test::resultFile(workerResult("3", "completed", "", "cursorAgent")));
        ws.write("results/4.result", test::resultFile(workerResult("4", "completed", "", "codex")));
        // With neither a worker id nor a provider, the result is open to whichever worker comes
        // first, here w1.
        ws.write("results/5.result", test::resultFile(workerResult("5", "completed", "", "")));
        // Only names ending in ".result" are listed, so a worker can write under a ".tmp" name and
        // rename the file when it is complete.
        ws.write("results/6.result.tmp", test::resultFile(workerResult("6", "completed", "w1", "")));

        // This only looks: the intake below still finds the same three results.
        QCOMPARE(test::await(m_service.readPendingResultTaskIds(ws.path(), NimboAgentProvider::cursorAgent, "w1")),
                 QSet<QString>({"1", "3", "5"}));
        Applier applier;
        consume(ws, NimboAgentProvider::cursorAgent, "w1", applier);
        // The root folder is taken in before the session folders, so "3" comes last although its
        // name sorts before "5".
        QCOMPARE(applier.applied, QStringList({"1", "5", "3"}));
        // For w2 on codex, "2" matches by worker id despite its other provider, and "4" matches by
        // provider because it names no worker.
        QCOMPARE(test::await(m_service.readPendingResultTaskIds(ws.path(), NimboAgentProvider::codex, "w2")),
                 QSet<QString>({"2", "4"}));
        QVERIFY(ws.has("results/2.result") && ws.has("results/4.result") && ws.has("results/6.result.tmp"));

        Applier w2;
        consume(ws, NimboAgentProvider::cursorAgent, "w2", w2);
        // "4" is left alone this time: it names no worker, and its provider is codex while this
        // intake runs for cursorAgent.
        QCOMPARE(w2.applied, QStringList({"2"}));
    }

    void belongsTo_data()
    {
        QTest::addColumn<QString>("resultWorker");
        QTest::addColumn<QString>("resultProvider");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("worker");
        QTest::addColumn<bool>("belongs");
        QTest::newRow("same id, other provider") << "w1"
                                                 << "codex"
                                                 << ""
                                                 << "w1" << true;
        QTest::newRow("other id, same provider") << "w2"
                                                 << "cursorAgent"
                                                 << ""
                                                 << "w1" << false;
        QTest::newRow("no id in result") << ""
                                         << "cursorAgent"
                                         << ""
                                         << "w1" << true;
        // "my worker" contains a space and is not usable as an id, so the ids are not compared and
        // the equal provider settles it.
        QTest::newRow("unusable Worker id: provider decides") << "w2"
                                                              << "cursorAgent"
                                                              << ""
                                                              << "my worker" << true;
        // With both fields empty the provider is recognised from the report text; it names Codex,
        // and the question is asked for Cursor Agent.
        QTest::newRow("provider from the report") << ""
                                                  << ""
                                                  << "Codex 未就绪，请重启 Worker"
                                                  << "w1" << false;
        QTest::newRow("nothing known") << ""
                                       << ""
                                       << "done"
                                       << "w1" << true;
    }
    void belongsTo()
    {
        QFETCH(QString, resultWorker);
        QFETCH(QString, resultProvider);
        QFETCH(QString, report);
        QFETCH(QString, worker);
        QFETCH(bool, belongs);
        NimboMailboxResult result;
        // An empty cell stands for a field that is absent, not for one holding an empty text.
        result.workerId = resultWorker.isEmpty() ? std::nullopt : std::optional<QString>(resultWorker);
        result.agentProvider = parseNimboAgentProvider(resultProvider);
        result.report = report.isEmpty() ? std::nullopt : std::optional<QString>(report);
        QCOMPARE(NimboWorkerService::mailboxResultBelongsTo(result, NimboAgentProvider::cursorAgent, worker), belongs);
    }

    void failingApplyKeepsTheRemainingResults()
    {
        test::NimboWorkspace ws;
        for (const QString &id : QStringList{"1", "2", "3"})
            ws.write("results/" + id + ".result", test::resultFile(workerResult(id, "completed", "w1", "codex")));
        Applier applier;
        applier.failFor = {"2"};
        // The exception from the callback leaves the intake: "1" is already applied and deleted,
        // "2" keeps its file, and "3" is not reached.
        QVERIFY_THROWS_EXCEPTION(StateError, consume(ws, NimboAgentProvider::codex, "w1", applier));
        QCOMPARE(applier.applied, QStringList({"1"}));
        QVERIFY(!ws.has("results/1.result"));
        QVERIFY(ws.has("results/2.result") && ws.has("results/3.result"));

        // The next intake takes them in.
        applier.failFor.clear();
        consume(ws, NimboAgentProvider::codex, "w1", applier);
        // The list still holds "1" from the first intake; it appears once because its file was
        // deleted then.
        QCOMPARE(applier.applied, QStringList({"1", "2", "3"}));
        QCOMPARE(ws.tree().keys().filter(".result"), QStringList());
    }

    void resultReplacedDuringItsIntakeStays()
    {
        test::NimboWorkspace ws;
        ws.write("results/7.result", test::resultFile(workerResult("7", "failed", "w1", "codex")));
        const QByteArray newer = test::resultFile(workerResult("7", "completed", "w1", "codex"));
        Applier applier;
        // A second run of the task finishes while the first result is applied.
        applier.during = [&](const NimboMailboxResult &) {
            ws.write("results/7.result.tmp", newer);
            // A rename swaps the file in one step, so the path holds either the old or the new
            // result. The intake has to notice before deleting that this is no longer the file it
            // read.
            QVERIFY(std::rename(qPrintable(ws.at("results/7.result.tmp")), qPrintable(ws.at("results/7.result"))) == 0);
        };
        consume(ws, NimboAgentProvider::codex, "w1", applier);
        QCOMPARE(applier.applied, QStringList({"7"}));
        // Deleting by name alone would lose the second run's result, which has not been applied
        // yet.
        QCOMPARE(ws.read("results/7.result"), newer);
    }

    void oneIntakePerWorkspaceAtATime()
    {
        test::NimboWorkspace ws;
        for (const QString &id : QStringList{"1", "2", "3"})
            ws.write("results/" + id + ".result", test::resultFile(workerResult(id, "completed", "w1", "codex")));
        // The same folder under a second spelling.
        const QString alias = ws.path() + "-alias";
        QVERIFY(QFile::link(ws.path(), alias));

        QStringList applied;
        const auto slowApply = [&applied](NimboMailboxResult result) -> QCoro::Task<void> {
            // The pause gives control back to the event loop while a result is being applied,
            // which is when a second intake could get in between.
            co_await QCoro::sleepFor(20ms);
            applied.append(result.taskId);
        };
        // The arguments are taken by value because the coroutine uses them after its first
        // suspension; only the service is a reference, and it outlives the await below.
        auto both = [](NimboWorkerService &service, QString first, QString second,
                       NimboWorkerService::ResultApply apply) -> QCoro::Task<int> {
            QCoro::Task<QList<NimboMailboxResult>> a =
                service.consumeResults(first, NimboAgentProvider::codex, QStringLiteral("w1"), apply);
            // Started before the first intake is awaited, so the two really overlap.
            QCoro::Task<QList<NimboMailboxResult>> b =
                service.consumeResults(second, NimboAgentProvider::codex, QStringLiteral("w1"), apply);
            const QList<NimboMailboxResult> fromA = co_await std::move(a);
            const QList<NimboMailboxResult> fromB = co_await std::move(b);
            co_return static_cast<int>(fromA.size() + fromB.size());
        };
        NimboWorkerService other(m_clock);
        // The sum is 3 because each file goes to just one of the two intakes. If the lock went by
        // the path as written, the alias would count as another workspace and results could be
        // applied twice.
        QCOMPARE(test::await(both(other, ws.path(), alias, slowApply)), 3);
        QCOMPARE(applied, QStringList({"1", "2", "3"}));
        // Removes the link only, not the workspace folder it points to.
        QFile::remove(alias);
    }

    // A result file over the limit is never read in: it is kept aside (once, not at every pass)
    // and the intake goes on with the other files.
    void resultSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        const qint64 limit = NimboWorkerService::kMaxResultFileBytes;
        QTest::newRow("just under the limit") << limit - 1 << true;
        QTest::newRow("at the limit") << limit << true;
        QTest::newRow("one byte over") << limit + 1 << false;
        QTest::newRow("far over") << limit * 40 << false;
    }
    void resultSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        test::NimboWorkspace ws;
        const QByteArray big = resultOfSize(workerResult("1", "completed", "w1", "codex"), size);
        // Guards the padding helper: the rows around the limit mean nothing if the file is off by
        // a byte.
        QCOMPARE(big.size(), size);
        ws.write("results/1.result", big);
        ws.write("results/2.result", test::resultFile(workerResult("2", "completed", "w1", "codex")));

        // The oversized file is already left out when pending ids are only listed, before any
        // intake has moved it.
        QCOMPARE(test::await(m_service.readPendingResultTaskIds(ws.path(), NimboAgentProvider::codex, "w1")),
                 taken ? QSet<QString>({"1", "2"}) : QSet<QString>({"2"}));
        Applier applier;
        consume(ws, NimboAgentProvider::codex, "w1", applier);
        QCOMPARE(applier.applied, taken ? QStringList({"1", "2"}) : QStringList({"2"}));
        // Either way the name is free afterwards: the file was applied and deleted, or renamed to
        // its aside name.
        QVERIFY(!ws.has("results/1.result") && !ws.has("results/2.result"));
        const QStringList aside = keptAside(ws);
        QCOMPARE(aside.size(), taken ? 0 : 1);
        if (!taken) {
            QVERIFY(aside.first().startsWith("1.result.unreadable."));
            QCOMPARE(ws.read("results/" + aside.first()), big);
            // Not taken in, nor read again, by the next intake.
            consume(ws, NimboAgentProvider::codex, "w1", applier);
            QCOMPARE(applier.applied, QStringList({"2"}));
            // The same name as before shows that the copy was neither renamed again nor joined by
            // a second one.
            QCOMPARE(keptAside(ws), aside);
        }
    }

    // Of a log larger than the tail the intake reads, the digest is that of its end, starting at
    // a line: the agent's last answer, or the last whole lines of a log that is not JSON.
    void hugeLogGivesTheDigestOfItsTail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lineBytes");
        // The line length is not used for agent events.
        QTest::newRow("agent events") << "json" << 0;
        QTest::newRow("plain lines, the cut inside a line") << "plain" << 100;
        QTest::newRow("plain lines, the cut at a line") << "plain" << 128;
        QTest::newRow("one line longer than the tail") << "plain" << int(NimboWorkerService::kLogTailBytes) * 2;
    }
    void hugeLogGivesTheDigestOfItsTail()
    {
        QFETCH(QString, kind);
        QFETCH(int, lineBytes);
        const qint64 tail = NimboWorkerService::kLogTailBytes;
        QByteArray log;
        std::optional<QString> report;
        if (kind == "json") {
            const QByteArray fixture = cursorLog();
            const QList<QByteArray> lines = fixture.split('\n');
            // The header and the session's start, an early answer, a long run of tool calls, and
            // the closing answer at the end.
            log = lines.at(0) + '\n' + lines.at(1) + '\n';
            log += R"({"type":"result","subtype":"success","is_error":false,"result":"早先的回答"})"
                   "\n";
            while (log.size() < tail * 3)
                log += lines.at(5) + '\n';
            // These closing lines come after at least three tails' worth of log, so the early
            // answer above lies outside what is read and must not become the report.
            log += lines.at(6) + '\n' + lines.at(7) + '\n';
            report = QStringLiteral("周报已整理好：\n- 收集了本周数字");
        } else {
            // Gives more than two tails even for the longest lines: with lines of twice the tail,
            // 3 / 2 rounds down to 1, plus 1 makes two lines, or four tails.
            const int count = int(tail * 3 / lineBytes) + 1;
            for (int i = 0; i < count; ++i) {
                const QByteArray number = QByteArray::number(i).rightJustified(8, '0');
                // "line ", eight digits, a space and the newline take 5 + 8 + 1 + 1 = 15 bytes;
                // the filler brings the line to exactly lineBytes. The number makes lines
                // distinguishable, so a cut at the wrong line is noticed.
                log += "line " + number + ' ' + QByteArray(lineBytes - 15, 'x') + '\n';
            }
            // The whole lines that fit into the tail (none when one line is longer).
            const qsizetype kept = lineBytes > tail ? 0 : tail / lineBytes * lineBytes;
            // With no whole line in the tail there is nothing to digest, and the worker's own
            // report stays.
            report = kept ? std::optional<QString>(QString::fromLatin1(log.right(kept).trimmed()))
                          : std::optional<QString>("执行失败，查看日志定位原因");
        }
        QVERIFY(log.size() > tail * 2);
        test::NimboWorkspace ws;
        ws.write("logs/7-1.log", log);
        ws.write("results/7.result",
                 test::resultFile(workerResult("7", "failed", "w1", "cursorAgent", ws.at("logs/7-1.log"))));
        Applier applier;
        const QList<NimboMailboxResult> results = consume(ws, NimboAgentProvider::cursorAgent, "w1", applier);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().report, report);
        if (kind == "json") {
            QCOMPARE(results.first().status, QStringLiteral("completed"));
            QCOMPARE(results.first().summary, QStringLiteral("周报已整理好： - 收集了本周数字"));
            // The session id has to come from the tail too, as the session's start is at the far
            // end of the log.
            QCOMPARE(results.first().sessionId, std::optional<QString>("c0ffee00-1234-4abc-9def-0123456789ab"));
        } else {
            // Plain lines carry no outcome, so the status the worker wrote is kept.
            QCOMPARE(results.first().status, QStringLiteral("failed"));
        }
    }

    // Workers go on writing while an intake runs: a listed file that has gone is passed over, one
    // replaced by an oversized file is kept aside, one written after the listing waits for the next
    // intake, and none of it stops the intake.
    void filesChangingDuringAnIntake()
    {
        test::NimboWorkspace ws;
        for (const QString &id : QStringList{"1", "2", "3", "4"})
            ws.write("results/" + id + ".result", test::resultFile(workerResult(id, "completed", "w1", "codex")));
        const QByteArray oversized =
            resultOfSize(workerResult("3", "completed", "w1", "codex"), NimboWorkerService::kMaxResultFileBytes + 1);
        Applier applier;
        applier.during = [&](const NimboMailboxResult &result) {
            // Acts once, during the first result, when the listing has been made but the other
            // files have not been taken in yet.
            if (result.taskId != u"1")
                return;
            QVERIFY(QFile::remove(ws.at("results/2.result")));
            // Written under a ".tmp" name and renamed, as in resultReplacedDuringItsIntakeStays,
            // so the listed path changes from a small file to an oversized one in one step.
            ws.write("results/3.result.tmp", oversized);
            QVERIFY(std::rename(qPrintable(ws.at("results/3.result.tmp")), qPrintable(ws.at("results/3.result"))) == 0);
            ws.write("results/0.result", test::resultFile(workerResult("0", "completed", "w1", "codex")));
        };
        consume(ws, NimboAgentProvider::codex, "w1", applier);
        // "2" has gone, "3" is now too large, and "0" was not in the listing, which leaves "1" and
        // "4".
        QCOMPARE(applier.applied, QStringList({"1", "4"}));
        QCOMPARE(keptAside(ws).size(), 1);
        QCOMPARE(ws.read("results/" + keptAside(ws).first()), oversized);
        QVERIFY(ws.has("results/0.result"));

        consume(ws, NimboAgentProvider::codex, "w1", applier);
        QCOMPARE(applier.applied, QStringList({"1", "4", "0"}));
        QCOMPARE(QDir(ws.at("results")).entryList({"*.result"}, QDir::Files), QStringList());
    }

    void conversationRuns()
    {
        test::NimboWorkspace ws;
        NimboMailboxResult result;
        result.taskId = QStringLiteral("7");
        result.status = QStringLiteral("failed");
        result.summary = QStringLiteral("执行失败");
        // A report of spaces counts as none, so the run's summary falls back to the result's
        // summary.
        result.report = QStringLiteral("  ");
        result.logPath = QStringLiteral("/w/.nimbo/logs/7-1.log");
        const NimboExecutionRun pending =
            test::await(m_service.recordConversationRun(NimboAgentProvider::codex, result, ws.path()));
        // Without a session id a placeholder is made from the task id, and the missing
        // conversation id is built from the task id and the clock's milliseconds.
        QCOMPARE(pending.sessionId, QStringLiteral("pending-7"));
        QCOMPARE(pending.conversationId, "7-" + QString::number(m_clock.now().millisecondsSinceEpoch()));
        QCOMPARE(pending.finishedAt, m_clock.now());
        QCOMPARE(pending.summary, QStringLiteral("执行失败"));
        QCOMPARE(pending.agentProvider, std::optional<QString>("codex"));

        result.sessionId = QStringLiteral(" thr ");
        result.conversationId = QStringLiteral(" c-0 ");
        result.report = QStringLiteral(" 做完了 ");
        // A day before the clock's time, which the first run took as its finish. This run is
        // recorded second but has to come first in the index.
        result.finishedAt = DateTime::utc(2026, 3, 13);
        const NimboExecutionRun earlier =
            test::await(m_service.recordConversationRun(NimboAgentProvider::cursorAgent, result, ws.path()));
        QCOMPARE(earlier.sessionId, QStringLiteral("thr"));
        QCOMPARE(earlier.conversationId, QStringLiteral("c-0"));
        // A report with text in it is preferred to the summary, and is trimmed like the two ids
        // above.
        QCOMPARE(earlier.summary, QStringLiteral("做完了"));
        // Taken in again after a crash before its file was deleted: recorded once.
        test::await(m_service.recordConversationRun(NimboAgentProvider::cursorAgent, result, ws.path()));

        const QList<NimboExecutionRun> runs = test::await(NimboConversationIndex::read(ws.path(), "7"));
        // Two runs after three calls: the repeated one is recognised and not added again.
        QCOMPARE(runs, QList<NimboExecutionRun>({earlier, pending}));
        QCOMPARE(ws.temporaryFiles(), QStringList());

        // Task ids that are not plain file names write nothing anywhere.
        for (const QString &id : QStringList{"..", "../x", "a/b"}) {
            result.taskId = id;
            test::await(m_service.recordConversationRun(NimboAgentProvider::codex, result, ws.path()));
        }
        // The task id becomes the file name, so "../x" would otherwise write x.json outside the
        // conversations folder. Only the index of task "7" may exist.
        QCOMPARE(QDir(ws.at("conversations")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"7.json"}));
        QVERIFY(!QFileInfo::exists(ws.path() + "/x.json") && !QFileInfo::exists(ws.root() + "/a"));
    }

    void indexThatCannotBeReadIsKept_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("readBack");
        const QByteArray good = json::toCompactText(Json::array({run("a", 1).toJson()})).toUtf8();
        QTest::newRow("an object instead of a list") << QByteArray(R"({"runs":[]})") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("[{\"conversationId\"") << QStringList{};
        // Dropping the closing bracket of the valid list makes room for two more elements: an
        // object lacking most fields and a bare number. Both are skipped while run "a" is still
        // read.
        QTest::newRow("one bad element") << good.chopped(1) + R"(,{"conversationId":"b"},7])" << QStringList{"a"};
    }
    void indexThatCannotBeReadIsKept()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, readBack);
        test::NimboWorkspace ws;
        ws.write("conversations/7.json", stored);
        QCOMPARE(conversationsOf(test::await(NimboConversationIndex::read(ws.path(), "7"))), readBack);

        test::await(NimboConversationIndex::append(ws.path(), "7", run("n", 2), m_clock));
        test::await(NimboConversationIndex::append(ws.path(), "7", run("m", 0), m_clock));
        // Runs are ordered by finish time, not by when they were appended: "m" has minute 0, "a"
        // minute 1 and "n" minute 2.
        QCOMPARE(conversationsOf(test::await(NimboConversationIndex::read(ws.path(), "7"))),
                 QStringList({"m"}) + readBack + QStringList({"n"}));
        // The content that could not be read is copied beside the index once.
        const QStringList copies = QDir(ws.at("conversations")).entryList({"7.json.unreadable.*"}, QDir::Files);
        // The first append copies the old content and writes a clean index, so the second one
        // finds nothing to keep aside.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(ws.read("conversations/" + copies.first()), stored);
        QCOMPARE(ws.temporaryFiles(), QStringList());
    }

    void indexThatCannotBeOpenedIsNeverReplaced()
    {
        test::NimboWorkspace ws;
        QVERIFY(QDir().mkpath(ws.at("conversations")));
        // A FIFO exists at the path but is no regular file. A plain blocking open for reading
        // would wait for a writer and hang the test, so the type has to be dealt with before
        // reading.
        QVERIFY(::mkfifo(qPrintable(ws.at("conversations/7.json")), 0600) == 0);
        // Reading treats the index as empty, but appending must throw instead: building a new list
        // on that empty one would replace content that was not seen.
        QCOMPARE(test::await(NimboConversationIndex::read(ws.path(), "7")), QList<NimboExecutionRun>());
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 test::await(NimboConversationIndex::append(ws.path(), "7", run("n", 2), m_clock)));
        // Renaming a fresh index over the path would have put a regular file there, so this shows
        // that the FIFO was left in place.
        QVERIFY(!QFileInfo(ws.at("conversations/7.json")).isFile());
        QCOMPARE(ws.temporaryFiles(), QStringList());
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the generated .moc file has to be included
// after it.
VELLORA_TEST_MAIN_CORE(NimboResultsTest)
#include "nimbo_results_test.moc"
