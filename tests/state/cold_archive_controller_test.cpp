/*
 * Runs the cold archive controller against a real file store in a temporary folder and checks that
 * the list in memory, the current owner and the saved file agree. Nothing works before
 * switchOwner(), which loads the file of one owner; after that upsertAll(), takeForRestore() and
 * deleteLocal() change the list and save it. The tests read the file back through the same store
 * to compare it with memory. Some damage the file or block its temporary path to see what a failed
 * load or save leaves behind.
 */
#include "application/state/cold_archive_controller.h"
#include "core/errors.h"
#include "core/json.h"
#include "data/local/atomic_file.h"
#include "data/local/cold_archived_todo_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vellora;

namespace {

// Archived at the given hour of 14 March; without an hour, only updated at 12:00.
Todo todo(const char *id, std::optional<int> archivedHour = std::nullopt, const char *title = "归档")
{
    // The status is archived even when no hour is given, so such a to-do has to be sorted by its
    // update time: it ranks as 12:00, ahead of one archived at 11.
    Todo value{.id = QString::fromLatin1(id),
               .title = QString::fromUtf8(title),
               .status = TodoStatus::archived,
               .categoryIds = {kDefaultTodoCategoryId.toString()},
               .createdAt = DateTime::local(2026, 3, 1),
               .updatedAt = DateTime::local(2026, 3, 14, 12)};
    if (archivedHour)
        value.archivedAt = DateTime::local(2026, 3, 14, *archivedHour);
    return value;
}

} // namespace

class ColdArchiveControllerTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole class and is removed with it, so each test takes a subfolder
    // from freshRoot() to keep its files apart.
    QTemporaryDir m_root;
    test::FakeClock m_clock;
    int m_next = 0;

    // Gives the path "1", then "2" and so on under the shared folder. It does not create the
    // folder, which the first test relies on.
    QString freshRoot() { return m_root.filePath(QString::number(++m_next)); }

private Q_SLOTS:
    // Without an owner there is no file to change, so each call ends quietly: no list, no signal
    // and no exception.
    void nothingHappensBeforeTheFirstSwitch()
    {
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        ColdArchiveController controller(store);
        QSignalSpy changed(&controller, &ColdArchiveController::changed);
        test::await(controller.upsertAll({todo("1")}));
        QVERIFY(!test::await(controller.takeForRestore(QStringLiteral("1"))));
        test::await(controller.deleteLocal(QStringLiteral("1")));
        QVERIFY(controller.archivedTodos().isEmpty());
        QVERIFY(!controller.ownerId());
        QCOMPARE(changed.count(), 0);
        // Not even the store's folder may appear on disk.
        QVERIFY(!QDir(root).exists());
    }

    void switchingLoadsOnceAndBlankIsGuest()
    {
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        // Saved under "guest" before the controller exists, so a switch to a blank owner has to
        // find this very file.
        test::await(store.save(QStringLiteral("guest"), {todo("1", 8)}));
        ColdArchiveController controller(store);
        QSignalSpy changed(&controller, &ColdArchiveController::changed);

        test::await(controller.switchOwner(QStringLiteral("  ")));
        QCOMPARE(controller.ownerId(), std::optional(QStringLiteral("guest")));
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"1"}));
        // One switch that loads gives two signals; the repeated switch below adds none.
        QCOMPARE(changed.count(), 2);
        QVERIFY(!controller.isLoading());

        // The same owner again reads nothing.
        test::await(store.save(QStringLiteral("guest"), {}));
        test::await(controller.switchOwner(QStringLiteral("guest")));
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"1"}));
        QCOMPARE(changed.count(), 2);
    }

    void upsertReplacesByIdKeepsNewestFirstAndSaves()
    {
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        ColdArchiveController controller(store);
        test::await(controller.switchOwner(QStringLiteral("u1")));
        // Passed in as a, b, c, they are ordered by time with the newest first: c at 12, b at 10,
        // a at 8.
        test::await(controller.upsertAll({todo("a", 8), todo("b", 10), todo("c")}));
        // "c" has no archive time: its update time (12:00) counts.
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"c", "b", "a"}));

        QSignalSpy changed(&controller, &ColdArchiveController::changed);
        // A QCoro task starts running when it is called, so the change in memory is already made
        // here, although nothing has awaited the task yet.
        QCoro::Task<void> upsert = controller.upsertAll({todo("a", 11, "again"), todo("d", 9)});
        // Memory first: the list changed before the file was written.
        QCOMPARE(changed.count(), 1);
        // "a" moves from 8 to 11 and "d" comes in at 9, giving c 12, a 11, b 10, d 9. The old "a"
        // is replaced, not kept beside the new one.
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"c", "a", "b", "d"}));
        test::await(std::move(upsert));
        QCOMPARE(controller.archivedTodos()[1].title, QStringLiteral("again"));
        QCOMPARE(controller.archivedIds(), QSet<QString>({"a", "b", "c", "d"}));
        // Compares whole to-dos, not just ids, so every field compared has to survive the trip
        // through the file.
        QCOMPARE(test::await(store.load(QStringLiteral("u1"))), controller.archivedTodos());
    }

    void takeForRestoreRemovesFromMemoryAndFile()
    {
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        ColdArchiveController controller(store);
        test::await(controller.switchOwner(QStringLiteral("u1")));
        test::await(controller.upsertAll({todo("a", 8), todo("b", 9)}));

        // Returns the to-do and removes it in one step. The file is checked as well, or the to-do
        // would be archived again at the next load.
        const auto restored = test::await(controller.takeForRestore(QStringLiteral("a")));
        QVERIFY(restored);
        QCOMPARE(restored->id, QStringLiteral("a"));
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"b"}));
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"b"}));
        // A second take of the same id finds nothing and answers empty instead of throwing.
        QVERIFY(!test::await(controller.takeForRestore(QStringLiteral("a"))));

        test::await(controller.deleteLocal(QStringLiteral("b")));
        QVERIFY(controller.archivedTodos().isEmpty());
        // Deleting the last to-do saves an empty list, which loads as empty.
        QVERIFY(test::await(store.load(QStringLiteral("u1"))).isEmpty());
    }

    void overlappingSwitchesEndWithTheLastOwner()
    {
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        test::await(store.save(QStringLiteral("a"), {todo("a1", 8)}));
        test::await(store.save(QStringLiteral("b"), {todo("b1", 8), todo("b2", 9)}));
        ColdArchiveController controller(store);

        // None of these calls is awaited before the next is made, so they overlap and have to take
        // effect in the order they were called: a, b, the upsert, then a again.
        QCoro::Task<void> first = controller.switchOwner(QStringLiteral("a"));
        QCoro::Task<void> second = controller.switchOwner(QStringLiteral("b"));
        // Archived while the switches run: it belongs to the owner current when it runs.
        QCoro::Task<void> upsert = controller.upsertAll({todo("late", 10)});
        QCoro::Task<void> third = controller.switchOwner(QStringLiteral("a"));
        // Awaited in another order than they were started, because the result must not depend on
        // who waits first.
        test::await(std::move(third));
        test::await(std::move(upsert));
        test::await(std::move(second));
        test::await(std::move(first));

        QCOMPARE(controller.ownerId(), std::optional(QStringLiteral("a")));
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"a1"}));
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("a")))), QStringList({"a1"}));
        // The upsert ran while "b" was current, so "late" is in that file: late at 10, b2 at 9, b1
        // at 8. The list of "a" stays untouched.
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("b")))), QStringList({"late", "b2", "b1"}));
    }

    void failedLoadKeepsNeitherTheOldOwnersListNorOverwritesTheFile()
    {
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        test::await(store.save(QStringLiteral("u1"), {todo("mine", 8)}));
        const QString path = store.fileFor(QStringLiteral("u2"));
        // The JSON stops in the middle of a value, so it cannot be parsed.
        const QByteArray unreadable = R"({"todos":[{"id":"theirs","title":)";
        test::writeFileBytes(path, unreadable);
        ColdArchiveController controller(store);
        test::await(controller.switchOwner(QStringLiteral("u1")));

        // The switch throws, yet the owner has changed to "u2" with an empty list. Keeping "mine"
        // on show would present the to-dos of "u1" as those of "u2".
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(controller.switchOwner(QStringLiteral("u2"))));
        QCOMPARE(controller.ownerId(), std::optional(QStringLiteral("u2")));
        QVERIFY(controller.archivedTodos().isEmpty());
        QVERIFY(controller.loadFailed());
        QVERIFY(!controller.isLoading());

        // Archiving now must not replace the file it could not read.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller.upsertAll({todo("new", 9)})));
        // Memory keeps the new to-do although the save was refused; the reload below depends on
        // that.
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"new"}));
        QCOMPARE(test::readFileBytes(path), unreadable);

        // Once the file reads again, the next switch loads it and adds what waited in memory.
        test::writeFileBytes(path,
                             json::toFileBytes(Json::object({{"todos", Json::array({todo("theirs", 7).toJson()})}})));
        // "u2" is already the owner, but after a failed load the same id is loaded again, unlike
        // the repeated switch after a good load. "new" at 9 then sorts ahead of "theirs" at 7, and
        // the merged list is saved.
        test::await(controller.switchOwner(QStringLiteral("u2")));
        QVERIFY(!controller.loadFailed());
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"new", "theirs"}));
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u2")))), QStringList({"new", "theirs"}));
    }

    // A to-do must not leave the archive unless the file says so too. Otherwise it would be back
    // in the archive after the next load while also being restored.
    void restoreThatCannotBeWrittenKeepsTheToDoArchived()
    {
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        ColdArchiveController controller(store);
        test::await(controller.switchOwner(QStringLiteral("u1")));
        test::await(controller.upsertAll({todo("a", 8), todo("b", 9)}));
        // A folder where the temporary file should go makes every save fail.
        const QString blocker = temporaryPathFor(store.fileFor(QStringLiteral("u1")));
        QVERIFY(QDir().mkpath(blocker));

        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller.takeForRestore(QStringLiteral("a"))));
        // The failed take leaves the list as it was, in the same order: b at 9, then a at 8.
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"b", "a"}));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller.deleteLocal(QStringLiteral("b"))));
        QCOMPARE(test::idsOf(controller.archivedTodos()), QStringList({"b", "a"}));
        // The blocked path is only the temporary one, so the file saved earlier is still whole.
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"b", "a"}));

        // With the folder gone the same call succeeds, so a failed save leaves nothing behind that
        // blocks the next.
        QVERIFY(QDir(blocker).removeRecursively());
        QCOMPARE(test::await(controller.takeForRestore(QStringLiteral("a")))->id, QStringLiteral("a"));
    }
};

VELLORA_TEST_MAIN_CORE(ColdArchiveControllerTest)
#include "cold_archive_controller_test.moc"
