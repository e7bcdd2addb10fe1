/*
 * The tests pin three rules: how finished runs are grouped by session, which queue group a status
 * and a to-do's completion lead to, and which running to-dos count as stale. Small builders make
 * the inputs, and grouped results are flattened to strings so that one comparison covers both
 * content and order. Where a slot has a twin ending in _data, Qt Test calls the twin first to fill
 * a table, then runs the slot once per row, and QFETCH reads the columns by name.
 */
#include "domain/nimbo/nimbo_queue_group.h"
#include "domain/nimbo/nimbo_running_recovery.h"
#include "domain/nimbo/nimbo_session_report_group.h"
#include "support/test_main.h"

using namespace vellora;

// QTest::addColumn and QFETCH store values by meta-type, so both enums have to be declared here,
// outside any namespace and ahead of their first use as a column.
Q_DECLARE_METATYPE(vellora::NimboExecutionStatus)
Q_DECLARE_METATYPE(vellora::NimboQueueGroup)

namespace {

// The minute counts from 01:00 UTC on a fixed day, so a larger number means a newer run: minute 3
// finishes at 01:03. Tests vary just this number to control the order.
NimboExecutionRun run(const QString &conversation, const QString &session, int minute)
{
    NimboExecutionRun r;
    r.conversationId = conversation;
    r.sessionId = session;
    r.status = QStringLiteral("completed");
    r.finishedAt = DateTime::utc(2026, 3, 14, 1).addSeconds(minute * 60);
    return r;
}

// Each group as "session:conversation,conversation".
QStringList shape(const QList<NimboSessionReportGroup> &groups)
{
    QStringList list;
    for (const auto &group : groups) {
        QStringList conversations;
        for (const auto &r : group.runs)
            conversations.append(r.conversationId);
        // A group without a session has an empty id, so its entry starts with the colon, as in
        // ":c2".
        list.append(group.sessionId + u':' + conversations.join(u','));
    }
    return list;
}

// The status is plain text here, not the enum used by the queue group tests. Without a target the
// to-do is aimed at no particular Worker.
Todo runningTodo(const QString &id, const std::optional<QString> &target = std::nullopt)
{
    Todo todo;
    todo.id = id;
    todo.isNimboTask = true;
    todo.nimboExecutionStatus = QStringLiteral("running");
    todo.nimboTargetWorkerId = target;
    return todo;
}

} // namespace

class NimboExecutionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsBySession()
    {
        // No runs give no groups, rather than one empty group.
        QVERIFY(groupNimboRunsBySession({}).isEmpty());
        // Newest first, sessions S, blank, S.
        QCOMPARE(shape(groupNimboRunsBySession({run("c3", "S", 3), run("c2", "  ", 2), run("c1", "S", 1)})),
                 QStringList({"S:c3,c1", ":c2"}));
        // Unsorted input; a padded session id joins its group; the placeholder "_default" is the
        // group of runs without a session.
        QCOMPARE(shape(groupNimboRunsBySession({run("c1", "S1", 1), run("c3", "S2", 3), run("c2", "_default", 2),
                                                run("c4", " S1 ", 4), run("c0", "", 0)})),
                 QStringList({"S1:c4,c1", "S2:c3", ":c2,c0"}));
        // Equal times keep their input order.
        QCOMPARE(shape(groupNimboRunsBySession({run("x", "S", 5), run("y", "S", 5)})), QStringList({"S:x,y"}));
    }

    void queueGroup_data()
    {
        QTest::addColumn<NimboExecutionStatus>("status");
        QTest::addColumn<bool>("todoCompleted");
        QTest::addColumn<NimboQueueGroup>("group");
        QTest::newRow("waiting") << NimboExecutionStatus::waiting << false << NimboQueueGroup::pending;
        QTest::newRow("queued") << NimboExecutionStatus::queued << false << NimboQueueGroup::queued;
        QTest::newRow("running") << NimboExecutionStatus::running << false << NimboQueueGroup::running;
        QTest::newRow("failed") << NimboExecutionStatus::failed << false << NimboQueueGroup::needsAttention;
        QTest::newRow("requiresAttention")
            << NimboExecutionStatus::requiresAttention << false << NimboQueueGroup::needsAttention;
        // A completed run does not complete its to-do: while the to-do is open, the run is shown
        // for review.
        QTest::newRow("completed run waits for review")
            << NimboExecutionStatus::completed << false << NimboQueueGroup::review;
        // The to-do's own completion outweighs the run status, so running together with true lands
        // in completed and not in running.
        QTest::newRow("completed to-do, still running")
            << NimboExecutionStatus::running << true << NimboQueueGroup::completed;
    }

    void queueGroup()
    {
        QFETCH(NimboExecutionStatus, status);
        QFETCH(bool, todoCompleted);
        QFETCH(NimboQueueGroup, group);
        QCOMPARE(nimboQueueGroupFor(status, todoCompleted), group);
    }

    // One to-do ("t", aimed at `target`) against Worker "w1". Where its task file is: "inbox",
    // "live" (running, held by a live worker), "orphan" (running, held by none), "running" (in a
    // running folder, not reported orphaned) or "" (nowhere).
    void staleRunning_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("nimboTask");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("heartbeatStale");
        QTest::addColumn<bool>("stale");
        // A live holder outweighs a stale heartbeat, so the to-do is left alone.
        QTest::newRow("held by a live worker, stale heartbeat") << "running" << true << ""
                                                                << "live" << true << false;
        // This row and the next differ just in the heartbeat: a task waiting in an inbox is fine
        // while the heartbeat is fresh, and stale once it is not.
        QTest::newRow("waits in an inbox, fresh heartbeat") << "running" << true << ""
                                                            << "inbox" << false << false;
        QTest::newRow("waits in an inbox, stale heartbeat") << "running" << true << ""
                                                            << "inbox" << true << true;
        // An orphaned task is stale even though the heartbeat is fresh.
        QTest::newRow("orphaned") << "running" << true << ""
                                  << "orphan" << false << true;
        QTest::newRow("in a running folder, fresh") << "running" << true << ""
                                                    << "running" << false << false;
        // A running to-do with no task file in any of the sets is stale, whatever the heartbeat
        // says.
        QTest::newRow("found nowhere") << "running" << true << ""
                                       << "" << false << true;
        // Blanks around the target are ignored, so " w1 " matches the Worker "w1" and the to-do is
        // judged like one without a target.
        QTest::newRow("aimed at this Worker") << "running" << true << " w1 "
                                              << "" << false << true;
        // The file is nowhere and the heartbeat is stale, which would normally select the to-do,
        // but one Worker's findings say nothing about a to-do aimed at another.
        QTest::newRow("aimed at another Worker") << "running" << true << "w2"
                                                 << "" << true << false;
        QTest::newRow("queued, not running") << "queued" << true << ""
                                             << "" << true << false;
        // The comparison is case-sensitive: "Running" is not the stored status "running".
        QTest::newRow("status by exact name only") << "Running" << true << ""
                                                   << "" << true << false;
        QTest::newRow("not a Nimbo to-do") << "running" << false << ""
                                           << "" << true << false;
    }

    void staleRunning()
    {
        QFETCH(QString, status);
        QFETCH(bool, nimboTask);
        QFETCH(QString, target);
        QFETCH(QString, where);
        QFETCH(bool, heartbeatStale);
        QFETCH(bool, stale);

        // An empty column stands for no target at all, because a QString column cannot hold
        // nullopt.
        Todo todo = runningTodo(QStringLiteral("t"), target.isEmpty() ? std::nullopt : std::optional(target));
        todo.nimboExecutionStatus = status;
        todo.isNimboTask = nimboTask;
        // The id sets not named here start empty, and the lines below fill them to match the row.
        NimboRunningRecovery::MailboxFindings findings{.workerId = QStringLiteral("w1"),
                                                       .heartbeatStale = heartbeatStale};
        if (where == u"inbox")
            findings.inboxTaskIds.insert(todo.id);
        // Live and orphaned tasks also lie in a running folder, so their id goes into this set as
        // well as into the narrower one below. "live" therefore fills two sets, while "running"
        // fills just this one.
        if (where == u"live" || where == u"orphan" || where == u"running")
            findings.runningTaskIds.insert(todo.id);
        if (where == u"live")
            findings.liveHeldTaskIds.insert(todo.id);
        if (where == u"orphan")
            findings.orphanedRunningTaskIds.insert(todo.id);

        const auto selected = NimboRunningRecovery::staleRunningTodos({todo}, findings);
        // QCOMPARE leaves the slot when it fails, so first() below is not reached on an empty
        // list.
        QCOMPARE(selected.size(), stale ? 1 : 0);
        if (stale)
            QCOMPARE(selected.first(), todo);
    }

    void staleRunningKeepsOrder()
    {
        // The ids are deliberately out of alphabetical order: leaving out "a" must give c, b,
        // whereas a sorted result would give b, c.
        const QList<Todo> todos{runningTodo(QStringLiteral("c")), runningTodo(QStringLiteral("a")),
                                runningTodo(QStringLiteral("b"))};
        NimboRunningRecovery::MailboxFindings findings{.workerId = QStringLiteral("w1")};
        findings.liveHeldTaskIds.insert(QStringLiteral("a"));
        findings.runningTaskIds.insert(QStringLiteral("a"));
        const auto selected = NimboRunningRecovery::staleRunningTodos(todos, findings);
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected[0].id, QStringLiteral("c"));
        QCOMPARE(selected[1].id, QStringLiteral("b"));
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, or the build lacks
// its meta-object code.
VELLORA_TEST_MAIN_CORE(NimboExecutionTest)
#include "nimbo_execution_test.moc"
