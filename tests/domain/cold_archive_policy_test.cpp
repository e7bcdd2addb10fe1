/*
 * Checks the two ways a to-do may enter the cold archive. The automatic way depends on status,
 * deletion, Nimbo state and the time since the first completion; the manual way is tested on
 * status and deletion alone. The automatic rows store an elapsed time, which the slot adds to a
 * fixed completion moment to get "now".
 */
#include "domain/todo/cold_archive_policy.h"
#include "domain/todo/todo.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

const DateTime s_firstCompleted = DateTime::utc(2026, 3, 1, 4, 0);

// Unchanged, this to-do qualifies after 7 days, so in a row that refuses at that age the changed
// field is the cause.
Todo completedTodo()
{
    return Todo{.id = QStringLiteral("1"), .status = TodoStatus::completed, .firstCompletedAt = s_firstCompleted};
}

} // namespace

class ColdArchivePolicyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoArchive_data()
    {
        QTest::addColumn<Todo>("todo");
        QTest::addColumn<qint64>("elapsedMicros"); // now minus first completion
        QTest::addColumn<bool>("expected");

        // Microseconds, 604,800,000,000 in all, allow a row just one unit short. The LL on the
        // first factor keeps the product out of 32-bit arithmetic.
        constexpr qint64 sevenDays = 7LL * 24 * 3600 * 1000000;
        const Todo done = completedTodo();
        QTest::newRow("6 d 23 h 59 min") << done << sevenDays - 60LL * 1000000 << false;
        QTest::newRow("one microsecond short") << done << sevenDays - 1 << false;
        QTest::newRow("exactly 7 days") << done << sevenDays << true;
        QTest::newRow("later") << done << sevenDays * 3 << true;
        QTest::newRow("deleted") << done.copyWith({.deletedAt = DateTime::utc(2026, 3, 2)}) << sevenDays << false;
        // Already archived to-dos are refused here, although the manual rule accepts them.
        QTest::newRow("archived") << done.copyWith({.status = TodoStatus::archived}) << sevenDays << false;
        QTest::newRow("pending") << done.copyWith({.status = TodoStatus::pending}) << sevenDays << false;
        QTest::newRow("in progress") << done.copyWith({.status = TodoStatus::inProgress}) << sevenDays << false;
        // Without a first completion there is no starting point for the wait, so even 700 days do
        // not qualify.
        QTest::newRow("never completed") << Todo{.status = TodoStatus::completed} << sevenDays * 100 << false;
        // Queued and running work holds the to-do back; a finished run, as in the "succeeded" row,
        // does not.
        QTest::newRow("queued for Nimbo")
            << done.copyWith({.nimboExecutionStatus = QStringLiteral("queued")}) << sevenDays << false;
        QTest::newRow("running for Nimbo")
            << done.copyWith({.nimboExecutionStatus = QStringLiteral("running")}) << sevenDays << false;
        QTest::newRow("Nimbo finished") << done.copyWith({.nimboExecutionStatus = QStringLiteral("succeeded")})
                                        << sevenDays << true;
        // State names are matched with their case: "Running" is not "running", so it does not hold
        // the archiving back.
        QTest::newRow("unknown Nimbo state reads as waiting")
            << done.copyWith({.nimboExecutionStatus = QStringLiteral("Running")}) << sevenDays << true;
    }

    void autoArchive()
    {
        QFETCH(Todo, todo);
        QFETCH(qint64, elapsedMicros);
        // "now" is a local value, the completion a UTC one: compared as moments.
        const DateTime now = s_firstCompleted.toLocal().addMicroseconds(elapsedMicros);
        // QTEST fetches the "expected" column by itself, which is why it has no QFETCH above.
        QTEST(ColdArchivePolicy::shouldAutoColdArchive(todo, now), "expected");
    }

    // No row sets a completion time, so a completed to-do can be archived by hand without any
    // waiting.
    void manualArchive_data()
    {
        QTest::addColumn<TodoStatus>("status");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("expected");

        QTest::newRow("completed") << TodoStatus::completed << false << true;
        QTest::newRow("archived") << TodoStatus::archived << false << true;
        QTest::newRow("pending") << TodoStatus::pending << false << false;
        QTest::newRow("in progress") << TodoStatus::inProgress << false << false;
        QTest::newRow("completed but deleted") << TodoStatus::completed << true << false;
    }

    void manualArchive()
    {
        QFETCH(TodoStatus, status);
        QFETCH(bool, deleted);
        Todo todo{.status = status};
        // Deletion outweighs the status: the same completed to-do is refused once it has a
        // deletion time.
        if (deleted)
            todo.deletedAt = DateTime::utc(2026, 3, 2);
        QTEST(ColdArchivePolicy::canManualColdArchive(todo), "expected");
    }
};

VELLORA_TEST_MAIN_CORE(ColdArchivePolicyTest)
#include "cold_archive_policy_test.moc"
