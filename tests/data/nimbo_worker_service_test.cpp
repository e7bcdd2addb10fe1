/*
 * Checks the file mailbox through which NimboWorkerService hands tasks to workers: task files in
 * inbox and running, flags in control, and heartbeat files that tell whether a worker is alive.
 * Each test sets up a workspace by hand, calls the service and then looks at the files left
 * behind. Mailboxes exist at the workspace root and per session, and many cases turn on which of
 * them a call reads or writes. The fake clock stands still unless a test moves it, so ages and
 * written timestamps are exact. Awaiting each call keeps the steps in order.
 */
#include "core/errors.h"
#include "data/nimbo/nimbo_worker_service.h"
#include "nimbo_workspace_fixture.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QProcess>

using namespace vellora;

namespace {

// The values are chosen to be awkward: the title holds "=" and non-ASCII text, the note has outer
// spaces, and one of the three subtasks is already done. Tests that compare note or title text
// rely on them.
Todo nimboTodo(const QString &id = QStringLiteral("1767225600123456"))
{
    Todo todo;
    todo.id = id;
    todo.title = QStringLiteral("整理「周报」= 下周一前");
    todo.note = QStringLiteral("  数字在表格里  ");
    todo.categoryId = QStringLiteral("todo_cat_work");
    todo.isNimboTask = true;
    todo.subtasks = {TodoSubtask{"s1", "收集数字", false}, TodoSubtask{"s2", "已经做完", true},
                     TodoSubtask{"s3", "发给组长", false}};
    return todo;
}

// List name and list note carry outer spaces on purpose, so that the expected fields show the
// trimming. Without a resume id the task goes to the root inbox; with one it goes to the mailbox
// of that session.
NimboEnqueueRequest request(const Todo &todo, const std::optional<QString> &resume = std::nullopt)
{
    NimboEnqueueRequest r;
    r.todo = todo;
    r.listName = QStringLiteral(" 工作 ");
    r.listNote = QStringLiteral(" 每周五交 ");
    r.provider = NimboAgentProvider::codex;
    r.systemPrompt = QStringLiteral("你是认真的助手。");
    r.resumeSessionId = resume;
    r.workerId = QStringLiteral("w1");
    return r;
}

// The value of one key of a task file, decoded by the shell the worker script runs in.
QString decodedByShell(const QString &taskFile, const QString &key)
{
    QProcess shell;
    // The argument after the script becomes $0, so key and file arrive as $1 and $2 and need no
    // quoting inside the script. "cut -f2-" keeps everything after the first "=", including the
    // "=" padding that base64 may put at the end.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral("grep \"^$1=\" \"$2\" | cut -d= -f2- | base64 -d"),
                 QStringLiteral("bash"), key, taskFile});
    // A failure is returned as text, so the comparison in the test prints the shell's message. The
    // exit code is that of base64, the last command of the pipe: a key that grep does not find
    // gives an empty string here.
    if (!shell.waitForFinished(10000) || shell.exitCode() != 0)
        return QStringLiteral("<shell failed: %1>").arg(QString::fromUtf8(shell.readAllStandardError()));
    return QString::fromUtf8(shell.readAllStandardOutput());
}

// The map sorts by key, so keys() can be compared with an alphabetical list whatever the order of
// lines in the file.
QMap<QString, QString> taskFields(const QByteArray &bytes)
{
    QMap<QString, QString> fields;
    for (const auto &[key, value] : NimboMailboxProtocol::decodeMap(QString::fromUtf8(bytes)))
        fields.insert(key, value);
    return fields;
}

} // namespace

class NimboWorkerServiceTest : public QObject
{
    Q_OBJECT

private:
    test::FakeClock m_clock{DateTime::utc(2026, 3, 14, 1, 0, 0).toLocal()};
    // Holds on to the clock declared above it, so the order of these two members matters.
    NimboWorkerService m_service{m_clock};

    // A negative argument gives a time in the future: -600 is ten minutes ahead of the fake clock.
    DateTime secondsAgo(qint64 seconds) const { return m_clock.now().addSeconds(-seconds); }

private Q_SLOTS:
    void enqueueWritesTheTaskFile()
    {
        test::NimboWorkspace ws;
        const Todo todo = nimboTodo();
        QCOMPARE(test::await(m_service.enqueue(ws.path(), request(todo))), NimboEnqueueDecision::enqueue);

        const QString file = ws.at("inbox/" + todo.id + ".task");
        const QMap<QString, QString> fields = taskFields(test::readFileBytes(file));
        // The full set of keys is pinned. There is no "resume_session_id" because this request
        // resumes nothing, so a new field in the format has to be added here too.
        QCOMPARE(fields.keys(), QStringList({"agent_provider", "category", "created_at", "note", "system_prompt",
                                             "task_id", "title", "version", "worker_id"}));
        QCOMPARE(fields["title"], todo.title);
        // Three blocks joined by blank lines: the open subtasks as bullets, the trimmed note, then
        // the trimmed list note behind its label. The finished subtask s2 is left out.
        QCOMPARE(fields["note"], QStringLiteral("- 收集数字\n- 发给组长\n\n数字在表格里\n\n分类备注：每周五交"));
        QCOMPARE(fields["category"], QStringLiteral("工作"));
        // The clock is in local time, but the field is written in UTC with milliseconds, so the
        // result does not depend on the time zone of the machine.
        QCOMPARE(fields["created_at"], QStringLiteral("2026-03-14T01:00:00.000Z"));

        // The worker script decodes the same bytes with the shell's base64.
        QCOMPARE(decodedByShell(file, "title"), todo.title);
        QCOMPARE(decodedByShell(file, "note"), fields["note"]);
        QCOMPARE(decodedByShell(file, "agent_provider"), QStringLiteral("codex"));

        // Every mailbox folder exists; nothing is left under a temporary name.
        for (const QString &folder : QStringList{"inbox", "running", "results", "logs", "control"})
            QVERIFY2(QFileInfo(ws.at(folder)).isDir(), qPrintable(folder));
        QCOMPARE(ws.temporaryFiles(), QStringList());
    }

    void noteForEnqueue()
    {
        Todo todo;
        // A list note of spaces counts as empty, so not even its label is written.
        QCOMPARE(NimboWorkerService::noteForEnqueue(todo, QStringLiteral("  ")), QString());
        todo.subtasks = {TodoSubtask{"s1", "done", true}};
        // With its one subtask done there is no bullet block, and the text starts with the label
        // rather than with blank lines.
        QCOMPARE(NimboWorkerService::noteForEnqueue(todo, "备注"), QStringLiteral("分类备注：备注"));
        // A to-do without a list name takes its list id as the category.
        test::NimboWorkspace ws;
        NimboEnqueueRequest r = request(nimboTodo("7"));
        r.listName = QStringLiteral("  ");
        test::await(m_service.enqueueTodo(ws.path(), r));
        QCOMPARE(taskFields(ws.read("inbox/7.task"))["category"], QStringLiteral("todo_cat_work"));
    }

    // An id becomes part of a file name, so one that is empty or could lead to another folder must
    // be refused. The two enqueue calls throw, while steering, interrupting, discarding and
    // clearing return without an exception.
    void unsafeTaskIdsTouchNoFile()
    {
        for (const QString &id : {QStringLiteral("../7"), QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
            // A new workspace for each id, so that a file left by one id cannot be blamed on the
            // next.
            test::NimboWorkspace ws;
            QVERIFY_THROWS_EXCEPTION(StateError, test::await(m_service.enqueue(ws.path(), request(nimboTodo(id)))));
            QVERIFY_THROWS_EXCEPTION(StateError, test::await(m_service.enqueueTodo(ws.path(), request(nimboTodo(id)))));
            test::await(m_service.steerTask(ws.path(), id, "note"));
            test::await(m_service.requestInterrupt(ws.path(), id));
            test::await(m_service.discardRunningTask(ws.path(), id));
            test::await(m_service.clearTaskControls(ws.path(), id));
            QCOMPARE(ws.tree(), (QMap<QString, QByteArray>()));
            // Not even the mailbox folder may be created, which means that the id is checked
            // before any folder is made.
            QVERIFY2(!QFileInfo::exists(ws.path() + "/.nimbo"), qPrintable(id));
        }
    }

    void liveRunningCopyRejectsAndChangesNothing()
    {
        test::NimboWorkspace ws;
        ws.writeTask("running/7.task", "7", QStringLiteral("w2"));
        ws.writeTask("inbox/7.task", "7", QStringLiteral("w2"));
        ws.write("control/7.interrupt", "2026-03-14T00:59:00.000Z");
        ws.writeHeartbeat("worker.w2.heartbeat", secondsAgo(10));
        // Taken after the setup and holding file contents as well as names, so the later
        // comparison would also notice a rewritten file or a cleared flag.
        const auto before = ws.tree();
        // The heartbeat of w2 is 10 seconds old, so its running copy counts as live. Enqueueing
        // must then leave the waiting copy and the interrupt flag as they are.
        QCOMPARE(test::await(m_service.enqueue(ws.path(), request(nimboTodo("7")))),
                 NimboEnqueueDecision::rejectRunning);
        QCOMPARE(ws.tree(), before);
    }

    // A heartbeat counts as live up to and including 300 seconds, and one in the future counts
    // too. A task without an owner is judged by the legacy file, not by the heartbeat of some
    // other worker. An owner id with a space cannot form a file name, so the legacy file decides
    // there as well; at 301 seconds it is too old.
    void runningCopyLiveness_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("heartbeatFile");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("kept");
        QTest::newRow("own heartbeat 300 s old") << "w2"
                                                 << "worker.w2.heartbeat" << 300 << true;
        QTest::newRow("own heartbeat 301 s old") << "w2"
                                                 << "worker.w2.heartbeat" << 301 << false;
        QTest::newRow("heartbeat in the future") << "w2"
                                                 << "worker.w2.heartbeat" << -600 << true;
        QTest::newRow("owner falls back to the legacy heartbeat") << "w2"
                                                                  << "worker.heartbeat" << 5 << true;
        QTest::newRow("no owner, legacy heartbeat fresh") << ""
                                                          << "worker.heartbeat" << 5 << true;
        QTest::newRow("no owner, only another worker's heartbeat") << ""
                                                                   << "worker.w3.heartbeat" << 5 << false;
        QTest::newRow("owner id unusable in file names") << "my worker"
                                                         << "worker.heartbeat" << 301 << false;
        QTest::newRow("no heartbeat at all") << "w2"
                                             << "" << 0 << false;
    }
    void runningCopyLiveness()
    {
        QFETCH(QString, owner);
        QFETCH(QString, heartbeatFile);
        QFETCH(int, age);
        QFETCH(bool, kept);
        test::NimboWorkspace ws;
        // An empty owner column means a task file without a worker id, not one with an empty id.
        ws.writeTask("running/7.task", "7", owner.isEmpty() ? std::nullopt : std::optional<QString>(owner));
        if (!heartbeatFile.isEmpty())
            ws.writeHeartbeat(heartbeatFile, secondsAgo(age));
        // Read before the discard below, which may delete the file that this answer is about.
        const QSet<QString> held = test::await(m_service.readRunningTaskIdsHeldByLiveWorkers(ws.path()));
        QCOMPARE(held.contains("7"), kept);
        // The spaces around the id are trimmed before the lookup. Discarding follows the same
        // liveness rule as the set above, so both checks expect the same value.
        test::await(m_service.discardRunningTask(ws.path(), " 7 "));
        QCOMPARE(ws.has("running/7.task"), kept);
    }

    void enqueueAgainMovesAndClears()
    {
        test::NimboWorkspace ws;
        const Todo todo = nimboTodo("7");
        test::await(m_service.enqueue(ws.path(), request(todo)));
        ws.writeTask("running/7.task", "7", QStringLiteral("w9")); // its worker is gone
        // Flags from the earlier run have to go when the task is queued again; otherwise the new
        // run could be interrupted or steered by an old request.
        ws.write("control/7.interrupt", "x");
        ws.write("control/7.steer", "y");
        // Another task in the same inbox, to show that moving task 7 leaves its neighbours alone.
        ws.writeTask("inbox/8.task", "8", std::nullopt);

        // Resuming a session: the waiting copy moves from the root inbox to the session mailbox.
        const QString session = QStringLiteral("thr/1==");
        QCOMPARE(test::await(m_service.enqueue(ws.path(), request(todo, session))), NimboEnqueueDecision::enqueue);
        const QString sessionInbox = "sessions/" + NimboSessionMailbox::encodeSessionSegment(session) + "/inbox/7.task";
        QVERIFY(!ws.has("inbox/7.task"));
        QVERIFY(!ws.has("running/7.task"));
        QVERIFY(!ws.has("control/7.interrupt") && !ws.has("control/7.steer"));
        QVERIFY(ws.has("inbox/8.task"));
        // The id is stored unencoded in the task file, so it reads back with its slash.
        QCOMPARE(taskFields(ws.read(sessionInbox))["resume_session_id"], session);

        // Again into the same mailbox: the waiting file is replaced, not duplicated.
        Todo renamed = todo;
        renamed.title = QStringLiteral("改过的标题");
        test::await(m_service.enqueue(ws.path(), request(renamed, session)));
        QCOMPARE(taskFields(ws.read(sessionInbox))["title"], renamed.title);
        const QList<NimboOutstandingExecution> copies = test::await(m_service.readOutstandingExecutions(ws.path()));
        // Task 8 in the root inbox and one copy of task 7, although task 7 was queued three times.
        // The root mailbox is read first, which gives the order checked below.
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies.at(0).taskId, QStringLiteral("8"));
        QCOMPARE(copies.at(1).path, ws.at(sessionInbox));
        QCOMPARE(copies.at(1).workerId, std::optional<QString>("w1"));
        QCOMPARE(ws.temporaryFiles(), QStringList());
    }

    void mailboxesAndOutstandingCopies()
    {
        test::NimboWorkspace ws;
        const QString b = NimboSessionMailbox::encodeSessionSegment("会话 B");
        const QString a = NimboSessionMailbox::encodeSessionSegment("会话 A");
        ws.writeTask("sessions/" + b + "/running/2.task", "2", std::nullopt);
        ws.writeTask("sessions/" + a + "/inbox/1.task", "1", QStringLiteral("w1"));
        ws.writeTask("inbox/3.task", "3", std::nullopt);
        // Only names ending in ".task" count: neither a half-written temporary file nor a stray
        // text file may be reported as a task.
        ws.write("inbox/3.task.tmp", "half");
        ws.write("inbox/notes.txt", "");
        // A session folder that points out of the workspace is passed over.
        test::NimboWorkspace elsewhere;
        elsewhere.writeTask("inbox/9.task", "9", std::nullopt);
        // The link leads to a real workspace with a waiting task 9. If it were followed, both the
        // mailbox count and the list of copies would change.
        QVERIFY(QFile::link(elsewhere.root(), ws.at("sessions/c3ltbGluaw")));

        const QList<NimboSessionMailbox> mailboxes = NimboWorkerService::listMailboxes(ws.path());
        QCOMPARE(mailboxes.size(), 3);
        QCOMPARE(mailboxes.at(0), NimboSessionMailbox::forWorkspace(ws.path()));
        QStringList sessions;
        for (const auto &mailbox : mailboxes.mid(1))
            sessions.append(mailbox.sessionId.value_or("<root>"));
        // Compared as sets because the order of the session mailboxes is not fixed; what is fixed
        // is that the root comes first.
        QCOMPARE(QSet<QString>(sessions.begin(), sessions.end()), QSet<QString>({"会话 A", "会话 B"}));

        QStringList found;
        // Each copy is written as its id plus "r" for running or "w" for waiting, so "2r" is task
        // 2 in a running folder.
        for (const NimboOutstandingExecution &e : test::await(m_service.readOutstandingExecutions(ws.path())))
            found.append(e.taskId + (e.running ? "r" : "w"));
        QCOMPARE(found.first(), QStringLiteral("3w"));
        QCOMPARE(QSet<QString>(found.begin(), found.end()), QSet<QString>({"3w", "1w", "2r"}));
    }

    void snapshotBelongsToTheWorker()
    {
        test::NimboWorkspace ws;
        ws.writeTask("running/1.task", "1", QStringLiteral("A"));
        ws.writeTask("running/2.task", "2", QStringLiteral("B"));
        ws.writeTask("inbox/3.task", "3", std::nullopt);
        // The owner is trimmed before it is compared, so this task belongs to B and must be
        // missing from the snapshot for A.
        ws.writeTask("inbox/4.task", "4", QStringLiteral(" B "));
        // A file that cannot be decoded names no owner. It is counted like an unowned task instead
        // of being dropped or raising an error.
        ws.write("inbox/5.task", "no codec at all");
        ws.writeHeartbeat("worker.A.heartbeat", secondsAgo(3));

        const NimboMailboxSnapshot forA = test::await(m_service.readMailboxSnapshot(ws.path(), QStringLiteral("A")));
        QCOMPARE(forA.runningTaskIds, QStringList({"1"}));
        // A waiting task without an owner is shown to A next to its own ones, here 3 and 5.
        QCOMPARE(forA.inboxTaskIds, QStringList({"3", "5"}));
        QCOMPARE(forA.heartbeatAt, std::optional<DateTime>(secondsAgo(3).toUtc()));
        const NimboWorkerStatusDescription status = m_service.describeWorkerStatus(forA);
        QCOMPARE(status.kind, NimboWorkerStatusKind::running);
        // The count is that of the running tasks: one is running for A while two are waiting.
        QCOMPARE(status.count, 1);

        // Without a worker id nothing is filtered by owner. The heartbeat stays empty, though,
        // because the file of A is not used to answer for the whole workspace.
        const NimboMailboxSnapshot all = test::await(m_service.readMailboxSnapshot(ws.path()));
        QCOMPARE(all.runningTaskIds, QStringList({"1", "2"}));
        QCOMPARE(all.inboxTaskIds, QStringList({"3", "4", "5"}));
        QCOMPARE(all.heartbeatAt, std::nullopt);
    }

    // The worker's own file wins. The legacy file is used if no worker has a file of its own, or
    // if the id cannot be part of a file name. So with a file of B present, "A" gets nothing while
    // "my worker" still gets the legacy time.
    void heartbeats_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<QString>("read");
        QTest::newRow("own heartbeat") << QStringList{"worker.A.heartbeat", "worker.heartbeat"} << "A"
                                       << "worker.A.heartbeat";
        QTest::newRow("another worker owns the workspace: the legacy file is not ours")
            << QStringList{"worker.B.heartbeat", "worker.heartbeat"} << "A"
            << "<none>";
        QTest::newRow("only the legacy file") << QStringList{"worker.heartbeat"} << "A"
                                              << "worker.heartbeat";
        QTest::newRow("id with a space uses the legacy file")
            << QStringList{"worker.B.heartbeat", "worker.heartbeat"} << "my worker"
            << "worker.heartbeat";
        QTest::newRow("nothing") << QStringList{} << "A"
                                 << "<none>";
    }
    void heartbeats()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, workerId);
        QFETCH(QString, read);
        test::NimboWorkspace ws;
        // Each file gets its own age, 10 seconds for the first and 20 for the second, so the time
        // returned tells which file was read.
        for (qsizetype i = 0; i < files.size(); ++i)
            ws.writeHeartbeat(files.at(i), secondsAgo(10 * (i + 1)));
        const std::optional<DateTime> heartbeat = test::await(m_service.readWorkerHeartbeat(ws.path(), workerId));
        const qsizetype index = files.indexOf(read);
        QCOMPARE(heartbeat, index < 0 ? std::nullopt : std::optional<DateTime>(secondsAgo(10 * (index + 1)).toUtc()));
    }

    void unreadableHeartbeats()
    {
        test::NimboWorkspace ws;
        ws.write("worker.A.heartbeat", "  \n");
        ws.write("worker.heartbeat", "soon");
        // Content that holds no time means "no heartbeat", not an error. The case below differs:
        // there the file itself cannot be read, and that is reported.
        QCOMPARE(test::await(m_service.readWorkerHeartbeat(ws.path(), QStringLiteral("A"))), std::nullopt);
        // A heartbeat name that is not a file cannot be read (a pipe would hang the reader).
        QVERIFY(QDir().mkpath(ws.at("worker.B.heartbeat")));
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 test::await(m_service.readWorkerHeartbeat(ws.path(), QStringLiteral("B"))));
    }

    void controlFlags()
    {
        test::NimboWorkspace ws;
        const QString segment = NimboSessionMailbox::encodeSessionSegment("s1");
        // The running copy decides where the flags of task 7 go, so they are expected in this
        // session mailbox and not in the root.
        ws.writeTask("sessions/" + segment + "/running/7.task", "7", std::nullopt);

        // A note of spaces adds nothing: after the next call the steer file holds just the second
        // note, trimmed.
        test::await(m_service.steerTask(ws.path(), " 7 ", "   "));
        test::await(m_service.steerTask(ws.path(), "7", "  先做图表\n"));
        test::await(m_service.requestInterrupt(ws.path(), "7"));
        // A task that waits and runs nowhere: its flag goes to the root mailbox.
        test::await(m_service.requestInterrupt(ws.path(), "8"));

        const QString control = "sessions/" + segment + "/control/";
        QCOMPARE(ws.read(control + "7.steer"), QByteArray("先做图表"));
        // The content of the flag is the time of the request in UTC, taken from the fake clock.
        QCOMPARE(ws.read(control + "7.interrupt"), QByteArray("2026-03-14T01:00:00.000Z"));
        QVERIFY(!ws.has("control/7.steer") && !ws.has("control/7.interrupt"));
        QVERIFY(ws.has("control/8.interrupt"));
        QCOMPARE(ws.temporaryFiles(), QStringList());
        // The ids are gathered from the root and from the session mailboxes: 8 comes from the
        // first, 7 from the second.
        QCOMPARE(test::await(m_service.readInterruptRequestedTaskIds(ws.path())), QSet<QString>({"7", "8"}));

        // Puts a second flag for task 7 in the root. Clearing has to search both mailboxes, since
        // a flag left in either would still be found by the read that follows, and it must spare
        // task 8.
        ws.write("control/7.interrupt", "left over");
        test::await(m_service.clearTaskControls(ws.path(), "7"));
        QVERIFY(!ws.has(control + "7.steer") && !ws.has(control + "7.interrupt") && !ws.has("control/7.interrupt"));
        QCOMPARE(test::await(m_service.readInterruptRequestedTaskIds(ws.path())), QSet<QString>({"8"}));
    }
};

// As Q_OBJECT is used in a .cpp file, the .moc include below has to stay, and its name has to
// match the name of this file.
VELLORA_TEST_MAIN_CORE(NimboWorkerServiceTest)
#include "nimbo_worker_service_test.moc"
