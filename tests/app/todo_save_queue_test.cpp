/*
 * Runs a save queue over a to-do store whose in-memory preferences can hold writes back or fail
 * them. The queue asks a callback for the state to save, so a case can change that state between
 * saves and count how often it was asked for. What ended up stored is then read back through a
 * separate store or straight from the preferences.
 */
#include "app/todo_save_queue.h"
#include "data/local/todo_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/test_main.h"

using namespace vellora;

namespace {

TodoSnapshot snapshotOf(const QStringList &ids)
{
    QList<Todo> todos;
    for (const QString &id : ids)
        todos.append(Todo{.id = id, .title = id});
    return TodoSnapshot::of(todos);
}

QStringList storedIds(const MemoryPreferencesStore &prefs)
{
    const test::FakeClock clock;
    TodoLocalStore reader(const_cast<MemoryPreferencesStore &>(prefs), clock);
    return test::idsOf(test::await(reader.load()).todos);
}

} // namespace

class TodoSaveQueueTest : public QObject
{
    Q_OBJECT

private:
    test::FakeClock m_clock;

private Q_SLOTS:
    void editsDuringASaveShareTheNextOneAndTheLastStateWins()
    {
        MemoryPreferencesStore prefs;
        TodoLocalStore store(prefs, m_clock);
        test::await(store.load());
        TodoSnapshot current = snapshotOf({"a"});
        int taken = 0;
        TodoSaveQueue queue(store, [&] {
            ++taken;
            return current;
        });
        // Switched only after load(), so from here writes stay pending until completeAllWrites()
        // and the first save can be kept open.
        prefs.setCompletion(MemoryPreferencesStore::Completion::Manual);

        QCoro::Task<bool> first = queue.save();
        // A pending write means the snapshot {a} has already been taken, so the edits below come
        // too late for it.
        QTRY_COMPARE(prefs.pendingWriteCount(), 1);
        current = snapshotOf({"a", "b"});
        QCoro::Task<bool> second = queue.save();
        current = snapshotOf({"a", "b", "c"});
        QCoro::Task<bool> third = queue.save();
        QVERIFY(!queue.isIdle());

        prefs.completeAllWrites();
        QVERIFY(test::await(std::move(first)));
        // One write again, not two: the second and third save share it.
        QTRY_COMPARE(prefs.pendingWriteCount(), 1);
        prefs.completeAllWrites();
        QVERIFY(test::await(std::move(second)));
        QVERIFY(test::await(std::move(third)));
        test::await(queue.flush());
        QVERIFY(queue.isIdle());
        // Three saves, two snapshots: {a}, then {a, b, c}. The state {a, b} is never asked for.
        QCOMPARE(taken, 2);
        QCOMPARE(queue.committedCount(), 2);
        prefs.setCompletion(MemoryPreferencesStore::Completion::Immediate);
        QCOMPARE(storedIds(prefs), QStringList({"a", "b", "c"}));
    }

    void aRefusedSaveAnswersFalseAndWritesNothing()
    {
        const QString unreadable = QStringLiteral("[{\"id\":");
        MemoryPreferencesStore prefs({{QString(kTodosKey), unreadable}});
        TodoLocalStore store(prefs, m_clock);
        // Armed before load(), so it is spent on the copy of the unreadable text, not on a later
        // save.
        prefs.failNextWrite();
        QVERIFY(!test::await(store.load()).safeToOverwrite());
        TodoSaveQueue queue(store, [] { return snapshotOf({"new"}); });
        QVERIFY(!test::await(queue.save()));
        // The refusal is not used up by the first attempt.
        QVERIFY(!test::await(queue.save()));
        QCOMPARE(queue.committedCount(), 0);
        QVERIFY(*prefs.value(QString(kTodosKey)) == PrefValue(unreadable));
    }
};

VELLORA_TEST_MAIN_CORE(TodoSaveQueueTest)
#include "todo_save_queue_test.moc"
