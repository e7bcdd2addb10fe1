#include "domain/nimbo/nimbo_claim_order.h"
#include "domain/nimbo/nimbo_claim_policy.h"
#include "domain/todo/todo.h"
#include "support/test_main.h"

using namespace vellora;

// Lets the enum travel through the QTest data table as a QVariant. The macro specialises a global
// template, so it has to stand outside any namespace and use the qualified name.
Q_DECLARE_METATYPE(vellora::NimboClaimArbitration)

namespace {

// Queue times as minutes after 08:00 local; -1 for none.
NimboQueueEntry entry(const QString &id, const QString &target = {}, qint64 order = 0, int queuedMinute = -1,
                      NimboExecutionStatus status = NimboExecutionStatus::queued)
{
    NimboQueueEntry e;
    e.todoId = id;
    e.status = status;
    // Tests for null, not for empty: the default {} leaves the target unset, while a blank target
    // such as "  " is still stored.
    if (!target.isNull())
        e.targetWorkerId = target;
    e.queueOrder = order;
    // Minute 0 is a real time, 08:00, so only negative values leave queuedAt unset.
    if (queuedMinute >= 0)
        e.queuedAt = DateTime::local(2026, 3, 14, 8).addSeconds(queuedMinute * 60);
    return e;
}

// The entries stand in a different order from every expected result, so merely keeping the input
// order would fail.
QList<NimboQueueEntry> queue()
{
    // With order 1 and minute 0 this entry and the interrupted one would sort ahead of u_first
    // (order 1, minute 59). They are missing from the expected lists purely because of their
    // flags.
    NimboQueueEntry paused = entry(QStringLiteral("paused"), {}, 1, 0);
    paused.paused = true;
    NimboQueueEntry interrupted = entry(QStringLiteral("interrupted"), {}, 1, 0);
    interrupted.interruptRequested = true;
    return {
        entry(QStringLiteral("u_none_b"), QStringLiteral("")),
        entry(QStringLiteral("t2"), QStringLiteral("a"), 2, 0),
        entry(QStringLiteral("u_new"), {}, 0, 30),
        entry(QStringLiteral("u_same2"), {}, 0, 10),
        entry(QStringLiteral("t1"), QStringLiteral(" a "), 1, 50),
        entry(QStringLiteral("u_old"), {}, 0, 0),
        entry(QStringLiteral("b1"), QStringLiteral("b"), 0, 0),
        entry(QStringLiteral("u_first"), {}, 1, 59),
        entry(QStringLiteral("u_none_a"), QStringLiteral("  ")),
        entry(QStringLiteral("u_same1"), {}, 0, 10),
        paused,
        interrupted,
        entry(QStringLiteral("running"), {}, 0, 0, NimboExecutionStatus::running),
        entry(QStringLiteral("waiting"), QStringLiteral("a"), 0, 0, NimboExecutionStatus::waiting),
    };
}

// u_first leads because it alone has a positive order, though it was queued last, at minute 59.
// The rest go by time: 0, 10, 10, 30. The ids settle the tie at 10, and the two entries without a
// time come last, again by id.
const QStringList s_untargeted{"u_first", "u_old", "u_same1", "u_same2", "u_new", "u_none_a", "u_none_b"};

} // namespace

class NimboClaimTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void claimOrder_data()
    {
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<QStringList>("expected");
        // Aimed at a with orders 2 and 1: 1 first, even though it was queued later.
        QTest::newRow("worker a") << "a" << QStringList({"t1", "t2"}) + s_untargeted;
        QTest::newRow("worker id is trimmed") << " a " << QStringList({"t1", "t2"}) + s_untargeted;
        QTest::newRow("worker b never gets a's tasks") << "b" << QStringList({"b1"}) + s_untargeted;
        QTest::newRow("unknown worker") << "c" << s_untargeted;
        // A blank Worker id does not match the blank targets: u_none_a and u_none_b keep their
        // places at the end instead of moving to the front as aimed entries.
        QTest::newRow("blank worker") << "  " << s_untargeted;
    }

    void claimOrder()
    {
        QFETCH(QString, workerId);
        QFETCH(QStringList, expected);
        QCOMPARE(NimboClaimOrder::claimableTodoIds(queue(), workerId), expected);
    }

    // Orders, queue minutes (-1: none) and ids of two entries; the sign of comparing them.
    void queuePosition_data()
    {
        QTest::addColumn<QList<qint64>>("orders");
        QTest::addColumn<QList<int>>("minutes");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("sign");
        // Sign 1 means the first entry comes later in the queue. Here 2 is compared with 1, so a
        // goes after b although it was queued five minutes earlier.
        QTest::newRow("smaller order first") << QList<qint64>{2, 1} << QList<int>{0, 5} << QStringList{"a", "b"} << 1;
        QTest::newRow("an order beats an older time")
            << QList<qint64>{0, 1} << QList<int>{0, 50} << QStringList{"a", "b"} << 1;
        QTest::newRow("equal orders fall back on time")
            << QList<qint64>{3, 3} << QList<int>{10, 20} << QStringList{"b", "a"} << -1;
        // Compared as plain numbers, -4 would come before 0 and give -1. Both count as unordered,
        // so the times 20 and 10 decide and give 1.
        QTest::newRow("a negative order is no order")
            << QList<qint64>{-4, 0} << QList<int>{20, 10} << QStringList{"a", "b"} << 1;
        QTest::newRow("a time beats none") << QList<qint64>{0, 0} << QList<int>{-1, 40} << QStringList{"a", "b"} << 1;
        // The character 1 sorts before 9, so "10" precedes "9"; comparing the ids as numbers would
        // reverse the sign.
        QTest::newRow("ids in code-unit order")
            << QList<qint64>{0, 0} << QList<int>{-1, -1} << QStringList{"10", "9"} << -1;
        QTest::newRow("capitals before small letters")
            << QList<qint64>{0, 0} << QList<int>{5, 5} << QStringList{"b", "C"} << 1;
        QTest::newRow("same everything") << QList<qint64>{1, 1} << QList<int>{5, 5} << QStringList{"x", "x"} << 0;
    }

    void queuePosition()
    {
        QFETCH(QList<qint64>, orders);
        QFETCH(QList<int>, minutes);
        QFETCH(QStringList, ids);
        QFETCH(int, sign);
        const NimboQueueEntry a = entry(ids[0], {}, orders[0], minutes[0]);
        const NimboQueueEntry b = entry(ids[1], {}, orders[1], minutes[1]);
        // The result must be exactly -1, 0 or 1, and swapping the arguments must flip it; a sort
        // depends on that symmetry.
        QCOMPARE(NimboClaimOrder::compareQueuePosition(a, b), sign);
        QCOMPARE(NimboClaimOrder::compareQueuePosition(b, a), -sign);
    }

    void entryFromTodo()
    {
        Todo todo;
        todo.id = QStringLiteral("1718000000000001");
        // The stored word differs from the enum name: "succeeded" has to be read as completed.
        todo.nimboExecutionStatus = QStringLiteral("succeeded");
        todo.nimboTargetWorkerId = QStringLiteral("w1");
        todo.nimboQueuedAt = DateTime::utc(2026, 3, 14, 1);
        todo.nimboQueueOrder = 3;
        todo.nimboPaused = true;
        todo.nimboInterruptRequestedAt = DateTime::utc(2026, 3, 14, 2);
        NimboQueueEntry e = NimboQueueEntry::fromTodo(todo);
        QCOMPARE(e.todoId, todo.id);
        QCOMPARE(e.status, NimboExecutionStatus::completed);
        QCOMPARE(e.targetWorkerId, todo.nimboTargetWorkerId);
        QCOMPARE(e.queuedAt, todo.nimboQueuedAt);
        QCOMPARE(e.queueOrder, 3);
        QVERIFY(e.paused && e.interruptRequested);

        todo.nimboExecutionStatus.reset();
        todo.nimboInterruptRequestedAt.reset();
        e = NimboQueueEntry::fromTodo(todo);
        QCOMPARE(e.status, NimboExecutionStatus::waiting);
        QVERIFY(!e.interruptRequested);
    }

    // Worker "a" asks; the registry holds a, b, c and d; a and c are online here. Each copy is
    // written as the Worker id inside its task file, "-" for a file that names none.
    void arbitration_data()
    {
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<NimboClaimArbitration>("answer");
        QTest::newRow("no copy") << QStringList() << NimboClaimArbitration::claim;
        QTest::newRow("waits for this Worker already") << QStringList({"a"}) << NimboClaimArbitration::skip;
        QTest::newRow("names no Worker") << QStringList({"-"}) << NimboClaimArbitration::skip;
        QTest::newRow("blank Worker") << QStringList({"  "}) << NimboClaimArbitration::skip;
        QTest::newRow("Worker unknown to the registry") << QStringList({"x"}) << NimboClaimArbitration::skip;
        QTest::newRow("another Worker online here") << QStringList({"c"}) << NimboClaimArbitration::skip;
        // The padded " b " must be trimmed to match the registry. Superseding needs every copy to
        // belong to a configured Worker that is not online here; one copy that fails this turns
        // the answer into skip.
        QTest::newRow("configured Worker offline here") << QStringList({" b "}) << NimboClaimArbitration::supersede;
        QTest::newRow("all copies offline") << QStringList({"b", "d"}) << NimboClaimArbitration::supersede;
        QTest::newRow("one copy still alive") << QStringList({"b", "c"}) << NimboClaimArbitration::skip;
        QTest::newRow("one copy unowned") << QStringList({"d", "-"}) << NimboClaimArbitration::skip;
    }

    void arbitration()
    {
        QFETCH(QStringList, copies);
        QFETCH(NimboClaimArbitration, answer);
        QList<NimboOutstandingExecution> files;
        for (const QString &owner : copies) {
            NimboOutstandingExecution file;
            file.taskId = QStringLiteral("1718000000000001");
            file.path = QStringLiteral("/w/.nimbo/inbox/") + file.taskId + QStringLiteral(".task");
            // "-" leaves workerId unset, whereas the blank row sets it to spaces, so both forms of
            // a missing owner are covered.
            if (owner != u"-")
                file.workerId = owner;
            files.append(file);
        }
        const auto result = NimboClaimPolicy::arbitrate({.workerId = QStringLiteral("a"),
                                                         .configuredWorkerIds = {"a", "b", "c", "d"},
                                                         .onlineLocalWorkerIds = {"a", "c"},
                                                         .copies = files});
        QCOMPARE(result, answer);
    }
};

VELLORA_TEST_MAIN_CORE(NimboClaimTest)
#include "nimbo_claim_test.moc"
