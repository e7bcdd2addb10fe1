/*
 * Runs the worker shell script against a mailbox on disk and judges it by the files and output it
 * leaves. A test exports the script into a sandbox, puts encoded tasks into an inbox folder,
 * starts a worker process and polls for a result file, then compares result fields, logs, the
 * heartbeat and the inbox and running copies. The fake Cursor Agent logs its argument lists in the
 * sandbox, which shows what was run and in which order. Environment values have to be set before
 * the worker starts. The codec test starts no worker and calls the script's functions directly.
 */
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <csignal>

using namespace vellora;
using vellora::test::jsonLines;
using vellora::test::readText;
using vellora::test::WorkerSandbox;
using vellora::test::WorkerTask;

namespace {

// The tests compare this list as a whole with the keys of a decoded result, so the order of the
// fields counts as much as their presence. A field added to the result has to be added here at the
// same position, and the count of 14 in the orphan test has to follow.
const QStringList kResultKeys{
    QStringLiteral("version"),         QStringLiteral("task_id"),          QStringLiteral("status"),
    QStringLiteral("summary"),         QStringLiteral("report"),           QStringLiteral("log_path"),
    QStringLiteral("exit_code"),       QStringLiteral("finished_at"),      QStringLiteral("session_id"),
    QStringLiteral("conversation_id"), QStringLiteral("worker_id"),        QStringLiteral("agent_provider"),
    QStringLiteral("interrupt_stage"), QStringLiteral("resume_available"),
};

// The provider is set explicitly because a task that leaves it at its default is reported as a
// codex task, as the test for the other provider shows. An empty workerId addresses the task to no
// particular worker, so a worker with the id w1 takes it too.
WorkerTask cursorTask(const QString &id, const QString &title, const QString &workerId = {})
{
    WorkerTask task;
    task.id = id;
    task.title = title;
    task.provider = QStringLiteral("cursorAgent");
    task.workerId = workerId;
    return task;
}

// The argument lists the Cursor Agent stand-in was started with, in order.
QList<QStringList> agentRuns(const WorkerSandbox &sandbox)
{
    // The log holds one JSON array per run, so the index in the returned list is the position of
    // the run. Skipping empty parts drops the piece after the final line feed, which is not valid
    // JSON and would make the parser throw.
    QList<QStringList> runs;
    for (const QString &line :
         readText(sandbox.root() + QStringLiteral("/argv.jsonl")).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList arguments;
        for (const auto &argument : Json::parse(line.toStdString()))
            arguments << QString::fromStdString(argument.get<std::string>());
        runs << arguments;
    }
    return runs;
}

void prepareCursorSandbox(WorkerSandbox &sandbox, bool appStoreBuild = false)
{
    // The argument log set below must keep the same path that agentRuns reads. It is handed over
    // as an environment value, so this helper has to be called before startWorker for the agent to
    // inherit it.
    sandbox.exportScripts(NimboAgentProvider::cursorAgent, appStoreBuild);
    sandbox.installFakeCursorAgent();
    sandbox.setEnvironmentValue(QStringLiteral("FAKE_CURSOR_ARGV_LOG"), sandbox.root() + QStringLiteral("/argv.jsonl"));
}

} // namespace

class WorkerLoopTest : public QObject
{
    Q_OBJECT

private slots:
    // The task and result codec reads and writes the same bytes with python3 and without it.
    void codecWithAndWithoutPython()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        // Title, note and session id hold what a text codec easily damages: non-ASCII characters,
        // double quotes, an option-like ending, inner and trailing line feeds, and blanks at both
        // ends.
        WorkerTask task = cursorTask(QStringLiteral("1"), QStringLiteral("标题 \"quoted\" -h"), QStringLiteral("w1"));
        task.note = QStringLiteral("line one\nline two\n\n");
        task.resumeSessionId = QStringLiteral("  spaced  ");
        const QString taskFile = sandbox.root() + QStringLiteral("/sample.task");
        test::writeFileBytes(taskFile, WorkerSandbox::encodeTask(task));

        // The multi-argument arg() fills the three places in one pass and puts a literal %1 back
        // into the first, which leaves one place open for the line that differs between the two
        // runs. od -c makes NUL bytes and line feeds visible as text, and tr joins its wrapped,
        // padded rows into one line with single blanks.
        const QString snippet =
            QStringLiteral(
                "%1\n"
                "WORKER_ID=w1\n"
                "read_fields %2 title note resume_session_id missing worker_id | od -An -c | tr -s ' \\n' ' '\n"
                "echo\n"
                "write_result %3 7 interrupted 'Summary ✓' /log/7.log 130 s-1 c-1 cursorAgent sigint 1\n")
                .arg(QStringLiteral("%1"), taskFile, sandbox.mailbox());
        const auto withPython = sandbox.runSourced(snippet.arg(QString()));
        // The bytes of the first result are kept in memory and the file is removed before the
        // second run. Otherwise a second run that wrote nothing would be compared with the file of
        // the first and pass.
        const QByteArray written = test::readFileBytes(sandbox.resultPath(QStringLiteral("7")));
        QFile::remove(sandbox.resultPath(QStringLiteral("7")));
        // Redefining the shell function have makes it deny python3 and ask command -v about any
        // other program. This steers the second run onto the path without Python while PATH and
        // the installed programs stay as they are.
        const auto withoutPython = sandbox.runSourced(
            snippet.arg(QStringLiteral("have() { [ \"$1\" != python3 ] && command -v \"$1\" >/dev/null 2>&1; }")));
        QCOMPARE(withoutPython.exitCode, 0);
        QCOMPARE(withoutPython.output, withPython.output);
        // The note ends in two line feeds, yet its last visible letter is followed directly by the
        // NUL that ends the field, so trailing line feeds are dropped on reading. A kept one would
        // show up as \n between the o and the \0.
        QVERIFY2(withPython.output.contains(QStringLiteral("l i n e t w o \\0")), qPrintable(withPython.output));

        const auto result = WorkerSandbox::decodeResult(written);
        QCOMPARE(result.keys, kResultKeys);
        QCOMPARE(result.value(QStringLiteral("summary")), QStringLiteral("Summary ✓"));
        QCOMPARE(result.value(QStringLiteral("worker_id")), QStringLiteral("w1"));
        const auto fallback = sandbox.result(QStringLiteral("7"));
        QCOMPARE(fallback.keys, kResultKeys);
        // The two results come from separate runs that may fall into different seconds, so the
        // time stamp is left out of the comparison. The other 13 fields must agree between the two
        // writers.
        for (const QString &key : kResultKeys) {
            if (key != QStringLiteral("finished_at"))
                QCOMPARE(fallback.value(key), result.value(key));
        }
        // Both writers used the same results folder, so a temporary file left there under a
        // visible name by either would make this list longer than one entry.
        QCOMPARE(QDir(sandbox.mailbox() + QStringLiteral("/results")).entryList(QDir::Files),
                 QStringList{QStringLiteral("7.result")});
    }

    // One Worker takes three tasks in turn: a new session, a resumed one and a failing one.
    void cursorTasksRunAndReport()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        auto worker =
            sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--showlog"),
                                 QStringLiteral("--worker-id"), QStringLiteral("w1")});

        WorkerTask first = cursorTask(QStringLiteral("11"), QStringLiteral("-h"), QStringLiteral("w1"));
        first.note = QStringLiteral("第二行\nline three");
        first.systemPrompt = QStringLiteral("You are careful.");
        sandbox.enqueue(first);
        // The worker is already polling when the task arrives, so the result is waited for. The
        // result appears after the agent has ended, and from then on its fields and log can be
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("11")), 30000);

        const auto result = sandbox.result(QStringLiteral("11"));
        QCOMPARE(result.keys, kResultKeys);
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("completed"));
        QCOMPARE(result.value(QStringLiteral("summary")), QStringLiteral("执行完成"));
        QCOMPARE(result.value(QStringLiteral("report")), QStringLiteral("执行完成"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("0"));
        QCOMPARE(result.value(QStringLiteral("worker_id")), QStringLiteral("w1"));
        QCOMPARE(result.value(QStringLiteral("agent_provider")), QStringLiteral("cursorAgent"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QString());
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("0"));
        // The stamp has whole seconds and a Z for UTC, for example 2026-03-01T09:30:05Z. The
        // anchors reject fractions and numeric offsets.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(result.value(QStringLiteral("finished_at")))
                    .hasMatch());
        const QString log = result.value(QStringLiteral("log_path"));
        QCOMPARE(sandbox.logsOf(QStringLiteral("11")), QStringList{log});
        // The log name is the task id, a dash and a number. For 11-1700000000.log the base name
        // without its suffix is 11-1700000000, and the section from field 1 on is 1700000000. A
        // task that brings no conversation id gets one made of the same two parts, here
        // 11-1700000000, so both names must come from one clock reading.
        const QString epoch = QFileInfo(log).completeBaseName().section(u'-', 1);
        QCOMPARE(result.value(QStringLiteral("conversation_id")), QStringLiteral("11-") + epoch);
        // The running copy may outlive the result for a moment, hence the polling. The inbox copy
        // was taken away before the agent ran, so it is checked without waiting.
        QTRY_VERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/running/11.task")));
        QVERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/inbox/11.task")));

        // The prompt header comes first; the prompt reaches the agent whole, as a prompt, even
        // when the title looks like an option.
        const QString expectedPrompt = QStringLiteral("You are careful.\n\n-h\n\n第二行\nline three");
        const QList<Json> lines = jsonLines(readText(log));
        QVERIFY(!lines.isEmpty());
        // Both sides go through dump(), which compares the content free of the spacing used in the
        // log. That spacing is checked on the raw text further down, because dump() without an
        // indent writes no blank after a colon.
        QCOMPARE(QString::fromStdString(lines.first().dump()), QString::fromStdString(Json{
                                                                   {"type", "prompt"},
                                                                   {"title", "-h"},
                                                                   {"content", expectedPrompt.toStdString()},
                                                                   {"agent_provider",
                                                                    "cursorAgent"}}.dump()));
        QVERIFY(readText(log).startsWith(QStringLiteral("{\"type\": \"prompt\", \"title\": \"-h\", ")));
        // The agent reports its session on the last line of the log. The value is taken from there
        // and not written down here, and the second task below resumes the same session.
        const QString session = QString::fromStdString(lines.last().at("session_id").get<std::string>());
        QCOMPARE(result.value(QStringLiteral("session_id")), session);
        // value(0) yields an empty list when nothing was run, so the comparison fails with a
        // message where an index would go out of range. The -- before the prompt ends the options,
        // so a prompt that begins with a dash is still taken as a prompt.
        QCOMPARE(agentRuns(sandbox).value(0), (QStringList{QStringLiteral("--print"), QStringLiteral("--output-format"),
                                                           QStringLiteral("stream-json"), QStringLiteral("--force"),
                                                           QStringLiteral("--trust"), QStringLiteral("--workspace"),
                                                           sandbox.workspace(), QStringLiteral("--"), expectedPrompt}));
        QVERIFY(worker->output().contains(QStringLiteral("----- AI 日志开始: 11 -----")));
        QVERIFY(worker->output().contains(QStringLiteral("----- AI 日志结束: 11 -----")));

        // This task names no worker and still goes to w1. Its run is the second in the log, and
        // mid(0, 2) looks just at the leading resume option, since the rest is covered by the
        // first task. The conversation id it brings is passed through unchanged and no id is built
        // from the log name.
        WorkerTask second = cursorTask(QStringLiteral("12"), QStringLiteral("go on"));
        second.resumeSessionId = session;
        second.conversationId = QStringLiteral("conv-1");
        sandbox.enqueue(second);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("12")), 30000);
        QCOMPARE(agentRuns(sandbox).value(1).mid(0, 2), (QStringList{QStringLiteral("--resume"), session}));
        QCOMPARE(sandbox.result(QStringLiteral("12")).value(QStringLiteral("session_id")), session);
        QCOMPARE(sandbox.result(QStringLiteral("12")).value(QStringLiteral("conversation_id")),
                 QStringLiteral("conv-1"));

        // The marker [[fail]] in the title makes the fake agent end with status 3. That status
        // goes into the result as it is, while the summary is a general sentence that points to
        // the log.
        sandbox.enqueue(cursorTask(QStringLiteral("13"), QStringLiteral("break [[fail]]")));
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("13")), 30000);
        const auto failed = sandbox.result(QStringLiteral("13"));
        QCOMPARE(failed.value(QStringLiteral("status")), QStringLiteral("failed"));
        QCOMPARE(failed.value(QStringLiteral("exit_code")), QStringLiteral("3"));
        QCOMPARE(failed.value(QStringLiteral("summary")), QStringLiteral("执行失败，查看日志定位原因"));
        QTRY_VERIFY(worker->output().contains(QStringLiteral("[failed] 13")));

        // The heartbeat lives as long as the Worker.
        QVERIFY(QFileInfo::exists(sandbox.heartbeatPath(QStringLiteral("w1"))));
        // The heartbeat was seen just before the signal, so finding it gone afterwards proves that
        // the worker removed it on the way out. The exit status is 128 plus the signal number, 128
        // + 2 = 130 for SIGINT.
        worker->signal(SIGINT);
        QVERIFY(worker->waitForExit(15000));
        QCOMPARE(worker->exitCode(), 130);
        QVERIFY(!QFileInfo::exists(sandbox.heartbeatPath(QStringLiteral("w1"))));
        QVERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/.worker.w1.heartbeat.tmp")));
    }

    // Three tasks wait for a worker with the id w1. Number 21 belongs to w2 and stays in the
    // inbox, 22 is free and runs, and 23 is addressed to w1 but already has a running copy, so it
    // has to wait.
    void workerIdFilterAndRunningCopies()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        sandbox.enqueue(cursorTask(QStringLiteral("21"), QStringLiteral("for w2"), QStringLiteral("w2")));
        sandbox.enqueue(cursorTask(QStringLiteral("22"), QStringLiteral("for anyone")));
        sandbox.enqueue(cursorTask(QStringLiteral("23"), QStringLiteral("second copy"), QStringLiteral("w1")));
        // The running copy carries w2 as its worker. With w1 it would be taken at start-up for an
        // orphan of this worker and turned into an interrupted result, and the skip would not be
        // seen.
        test::writeFileBytes(
            sandbox.mailbox() + QStringLiteral("/running/23.task"),
            WorkerSandbox::encodeTask(cursorTask(QStringLiteral("23"), QStringLiteral("x"), QStringLiteral("w2"))));

        auto worker = sandbox.startWorker(
            {QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--worker-id"), QStringLiteral("w1")});
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("22")), 30000);
        const QString skip = QStringLiteral("[skip] 23：已有执行在进行中，保留这份副本等下一轮");
        // Seeing the message twice means that at least two rounds have passed over 23 and kept it.
        // The checks that nothing happened to 21 and 23 follow this wait, as they would prove
        // little right after the start.
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().count(skip) >= 2, 30000);
        QVERIFY(QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/inbox/21.task")));
        QVERIFY(QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/inbox/23.task")));
        QVERIFY(!sandbox.hasResult(QStringLiteral("21")));
        QVERIFY(!sandbox.hasResult(QStringLiteral("23")));
        // A task for another worker is passed over without a message, unlike a task held back by
        // its running copy.
        QVERIFY(!worker->output().contains(QStringLiteral("[skip] 21")));
        QCOMPARE(agentRuns(sandbox).size(), 1);
    }

    // Without a usable Worker id the heartbeat has the plain name and every task is taken.
    void unusableWorkerIdTakesEveryTask()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        sandbox.enqueue(cursorTask(QStringLiteral("31"), QStringLiteral("for w2"), QStringLiteral("w2")));
        // The worker id is part of the heartbeat file name, where a slash would split the path.
        // The id a/b is therefore dropped, not repaired: the result carries an empty worker_id,
        // and the task addressed to w2 is taken because there is no id left to filter by.
        auto worker = sandbox.startWorker(
            {QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--worker-id"), QStringLiteral("a/b")});
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("31")), 30000);
        QCOMPARE(sandbox.result(QStringLiteral("31")).value(QStringLiteral("worker_id")), QString());
        QVERIFY(QFileInfo::exists(sandbox.heartbeatPath()));
    }

    // Oldest task first, the root mailbox before the session mailboxes, those by name.
    void mailboxOrder()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        // The time is read once so that tasks 42 and 43 get exactly the same modification time.
        // Two readings could differ and would decide their order by age.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto enqueueAt = [&](const QString &id, const QString &segment, int secondsAgo) {
            sandbox.enqueue(cursorTask(id, QStringLiteral("task ") + id), segment);
            QFile file(sandbox.box(segment) + QStringLiteral("/inbox/") + id + QStringLiteral(".task"));
            // Setting a file time needs an open file. ReadWrite keeps the content, whereas
            // WriteOnly alone would truncate the task that was just enqueued.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
        };
        // The ages run against the expected order on purpose. Sorted by age alone, 45 at 300
        // seconds and 44 at 200 would come first, but the root mailbox goes ahead of both, and
        // a-session goes ahead of the older task in b-session. The tasks are all in place before
        // the worker starts, so its first round sees the full set.
        enqueueAt(QStringLiteral("45"), QStringLiteral("b-session"), 300);
        enqueueAt(QStringLiteral("44"), QStringLiteral("a-session"), 200);
        enqueueAt(QStringLiteral("41"), QString(), 10);
        enqueueAt(QStringLiteral("42"), QString(), 100);
        enqueueAt(QStringLiteral("43"), QString(), 100);
        // A plain file among the session folders must not stop the scan or be taken for a mailbox.
        test::writeFileBytes(sandbox.mailbox() + QStringLiteral("/sessions/not-a-folder"), "x");

        auto worker = sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1")});
        // Task 45 is the last one in the expected order, so its result implies that the other runs
        // are already in the argument log.
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("45"), QStringLiteral("b-session")), 60000);
        QStringList order;
        // The prompt is the last argument. With neither a system prompt nor a note it is just the
        // title, which names the task.
        for (const QStringList &run : agentRuns(sandbox))
            order << run.last();
        // Equal times go in reverse order of names.
        QCOMPARE(order, (QStringList{QStringLiteral("task 43"), QStringLiteral("task 42"), QStringLiteral("task 41"),
                                     QStringLiteral("task 44"), QStringLiteral("task 45")}));
        QVERIFY(sandbox.hasResult(QStringLiteral("44"), QStringLiteral("a-session")));
        QVERIFY(!sandbox.hasResult(QStringLiteral("44")));
    }

    // A task for the CLI this Worker did not make ready fails at once.
    void taskForTheOtherProviderFails()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        // The provider is left at its default, which the result reports as codex, while the
        // sandbox was prepared for the Cursor Agent.
        WorkerTask task;
        task.id = QStringLiteral("51");
        task.title = QStringLiteral("needs codex");
        task.resumeSessionId = QStringLiteral("thread-7");
        sandbox.enqueue(task);
        auto worker = sandbox.startWorker({QStringLiteral("--interval"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("51")), 30000);
        const auto result = sandbox.result(QStringLiteral("51"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("failed"));
        // Status 127 is what a shell gives for a command it cannot find. The session id of the
        // task is handed back, but resume_available stays 0 because no agent ran.
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("127"));
        QCOMPARE(result.value(QStringLiteral("summary")),
                 QStringLiteral("Codex 未就绪，请重启 Worker 完成安装与登录。"));
        QCOMPARE(result.value(QStringLiteral("session_id")), QStringLiteral("thread-7"));
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("0"));
        QCOMPARE(result.value(QStringLiteral("agent_provider")), QStringLiteral("codex"));
        const QStringList lines = readText(result.value(QStringLiteral("log_path"))).split(u'\n', Qt::SkipEmptyParts);
        // The log is written even though no agent starts: the prompt header, then one line with
        // the reason.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("{\"type\": \"prompt\"")));
        QCOMPARE(lines[1], QStringLiteral("Codex 未就绪，请重启 Worker 并完成安装/登录。"));
        QVERIFY(worker->output().contains(QStringLiteral("[failed] 51：Codex 未安装或未登录")));
        QVERIFY(agentRuns(sandbox).isEmpty());
    }

    // A Worker that ended without writing a result (killed, crashed) leaves a running copy under
    // its id; the next start under that id turns it into an interrupted result instead of
    // leaving the to-do running for good. Other Workers' copies stay.
    void restartRecordsItsOwnOrphanAsInterrupted()
    {
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        WorkerTask own = cursorTask(QStringLiteral("61"), QStringLiteral("orphan"), QStringLiteral("w1"));
        own.conversationId = QStringLiteral("conv-61");
        test::writeFileBytes(sandbox.mailbox() + QStringLiteral("/running/61.task"), WorkerSandbox::encodeTask(own));
        const QString oldLog = sandbox.mailbox() + QStringLiteral("/logs/61-1700000000.log");
        // The task itself has no session to resume, so sess-61 can be found in this old log alone.
        // It is what makes the result resumable, and the result must point to this log and not to
        // a new one.
        test::writeFileBytes(oldLog, "{\"type\":\"system\"}\n{\"type\":\"result\",\"session_id\":\"sess-61\"}\n");
        // The leftover interrupt request has to go along with the orphan. It is looked for right
        // after the running copy has vanished, so it must be gone no later than that copy.
        test::writeFileBytes(sandbox.mailbox() + QStringLiteral("/control/61.interrupt"), "2026-03-01T09:30:05.000Z");
        test::writeFileBytes(sandbox.mailbox() + QStringLiteral("/running/62.task"),
                             WorkerSandbox::encodeTask(
                                 cursorTask(QStringLiteral("62"), QStringLiteral("theirs"), QStringLiteral("w2"))));

        auto worker = sandbox.startWorker(
            {QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--worker-id"), QStringLiteral("w1")});
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasResult(QStringLiteral("61")), 30000);
        const auto result = sandbox.result(QStringLiteral("61"));
        QCOMPARE(result.keys.size(), 14);
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), QStringLiteral("130"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("processTree"));
        QCOMPARE(result.value(QStringLiteral("session_id")), QStringLiteral("sess-61"));
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("1"));
        QCOMPARE(result.value(QStringLiteral("log_path")), oldLog);
        QCOMPARE(result.value(QStringLiteral("conversation_id")), QStringLiteral("conv-61"));
        QTRY_VERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/running/61.task")));
        QVERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/control/61.interrupt")));
        // The copy that belongs to w2 is checked after the start message, when the worker has had
        // the time to go through the running folder.
        QTRY_VERIFY_WITH_TIMEOUT(worker->output().contains(QStringLiteral("Worker 已启动")), 10000);
        QVERIFY(QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/running/62.task")));
        QVERIFY(!sandbox.hasResult(QStringLiteral("62")));
    }

    // Closing the Worker (Ctrl-C, closing the terminal, a kill) stops the agent's whole process
    // group and records the task as interrupted.
    void closingTheWorkerStopsTheAgent_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("workerExit");
        QTest::addColumn<QString>("agentExit");
        // The worker ends with 128 plus the signal it received: 129 for SIGHUP (1), 130 for SIGINT
        // (2), 143 for SIGTERM (15). The agent's status does not follow that signal. It is 143
        // when SIGTERM ended the agent, even after a SIGHUP or SIGINT to the worker, and 137,
        // which is 128 + 9, when the agent ignored SIGTERM and had to be ended by SIGKILL.
        QTest::newRow("terminal closed") << int(SIGHUP) << QStringLiteral("[[slow]]") << 129 << QStringLiteral("143");
        QTest::newRow("Ctrl-C") << int(SIGINT) << QStringLiteral("[[slow]]") << 130 << QStringLiteral("143");
        QTest::newRow("terminated, agent ignores TERM")
            << int(SIGTERM) << QStringLiteral("[[stubborn]]") << 143 << QStringLiteral("137");
    }

    void closingTheWorkerStopsTheAgent()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, title);
        QFETCH(int, workerExit);
        QFETCH(QString, agentExit);
        WorkerSandbox sandbox;
        prepareCursorSandbox(sandbox);
        WorkerTask task = cursorTask(QStringLiteral("71"), title, QStringLiteral("w1"));
        task.resumeSessionId = QStringLiteral("sess-71");
        sandbox.enqueue(task);
        auto worker = sandbox.startWorker(
            {QStringLiteral("--interval"), QStringLiteral("1"), QStringLiteral("--worker-id"), QStringLiteral("w1")});
        // The signal must hit a running agent, so the test waits until the agent's own output
        // shows up in the log. The check for an empty list comes first because first() may not be
        // called on one, and the macro evaluates the whole expression again on each try.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sandbox.logsOf(QStringLiteral("71")).isEmpty()
                && readText(sandbox.logsOf(QStringLiteral("71")).first()).contains(QStringLiteral("\"user\"")),
            30000);
        worker->signal(signalNumber);
        QVERIFY(worker->waitForExit(30000));
        QCOMPARE(worker->exitCode(), workerExit);

        // The worker has exited by now, so the result must already be there and is read without
        // polling. A result written by a later start would come too late.
        const auto result = sandbox.result(QStringLiteral("71"));
        QCOMPARE(result.value(QStringLiteral("status")), QStringLiteral("interrupted"));
        QCOMPARE(result.value(QStringLiteral("interrupt_stage")), QStringLiteral("processTree"));
        QCOMPARE(result.value(QStringLiteral("exit_code")), agentExit);
        QCOMPARE(result.value(QStringLiteral("session_id")), QStringLiteral("sess-71"));
        QCOMPARE(result.value(QStringLiteral("resume_available")), QStringLiteral("1"));
        QVERIFY(!QFileInfo::exists(sandbox.mailbox() + QStringLiteral("/running/71.task")));
        QVERIFY(!QFileInfo::exists(sandbox.heartbeatPath(QStringLiteral("w1"))));
        QVERIFY(readText(result.value(QStringLiteral("log_path"))).startsWith(QStringLiteral("{\"type\": \"prompt\"")));
        // No agent is left: nothing started in the sandbox runs any more.
        QCOMPARE(sandbox.runningProcesses(), QList<qint64>());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the generated moc code is included after it.
// Without that include the meta-object has no definition and the program does not link.
VELLORA_TEST_MAIN_CORE(WorkerLoopTest)
#include "loop_test.moc"
