/*
 * Tests the store that keeps each owner's archived to-dos in one JSON file, with the real file
 * system underneath. Most tests take a fresh folder, plant bytes or save through the store, and
 * then check both the loaded list and the files left behind. The common rule is that data already
 * on disk is not lost: unreadable content is copied aside or blocks later saves, and a save goes
 * through a temporary file. A load decides whether an owner is refused, so the order of load and
 * save matters in several tests. The last test kills a separate writing process at random moments
 * to check the same rule under a crash.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/local/atomic_file.h"
#include "data/local/cold_archived_todo_store.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/seeded_random.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>

using namespace vellora;

namespace {

// All dates are fixed, so a to-do read back from the file can be compared with a newly built one.
Todo todo(const QString &id, const QString &title = QStringLiteral("归档"))
{
    return Todo{.id = id,
                .title = title,
                .status = TodoStatus::archived,
                .categoryIds = {kDefaultTodoCategoryId.toString()},
                .createdAt = DateTime::local(2026, 3, 1),
                .updatedAt = DateTime::local(2026, 3, 14),
                .archivedAt = DateTime::local(2026, 3, 14, 8)};
}

// Builds a file in the store's own layout without using the store, so that a test can damage it or
// put it where it likes.
QByteArray archiveBytes(const Json &todos)
{
    Json document = Json::object();
    document["version"] = 1;
    document["ownerId"] = "u1";
    document["updatedAt"] = "2026-03-14T01:00:00.000Z";
    document["todos"] = todos;
    return json::toFileBytes(document);
}

// Lists folders as well as files, so that no leftover goes unseen. Sorting by name lets tests use
// positions: "u1.json" comes before "u1.json.unreadable...".
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class ColdArchivedTodoStoreTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and deleted with the test object; tests stay apart by using numbered
    // subfolders.
    QTemporaryDir m_root;
    test::FakeClock m_clock;
    int m_next = 0;

    // A store over a fresh folder of its own.
    QString freshRoot() { return m_root.filePath(QString::number(++m_next)); }
    // Repeats the folder layout by hand, so a change of location in the store makes the tests
    // fail.
    static QString folderOf(const QString &root) { return root + QStringLiteral("/cold_archive/v1"); }

private Q_SLOTS:
    void ownerFileNames_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("name");
        QTest::newRow("guest") << "__guest__"
                               << "__guest__";
        QTest::newRow("account id") << "k2x9.ab_c-D"
                                    << "k2x9.ab_c-D";
        // Blanks are trimmed first and an empty rest becomes "guest", a different file from the
        // "__guest__" owner's.
        QTest::newRow("blanks only") << " \t "
                                     << "guest";
        QTest::newRow("trimmed") << "  u1\n"
                                 << "u1";
        // Colons and slashes each become an underscore while dots stay. With no slash left, ".."
        // cannot lead out of the folder.
        QTest::newRow("colon and slash") << "a:b/../c"
                                         << "a_b_.._c";
        // The emoji takes two UTF-16 units but gives one underscore, so replacement works by code
        // point: three characters, three underscores.
        QTest::newRow("non-ASCII, one per character") << "用户😀"
                                                      << "___";
    }

    void ownerFileNames()
    {
        QFETCH(QString, owner);
        QFETCH(QString, name);
        QCOMPARE(ColdArchivedTodoStore::sanitizeOwnerId(owner), name);
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        QCOMPARE(store.fileFor(owner), folderOf(root) + u'/' + name + QStringLiteral(".json"));
    }

    void loadWithoutFileCreatesOnlyTheFolder()
    {
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        QVERIFY(test::await(store.load(QStringLiteral("u1"))).isEmpty());
        QVERIFY(QDir(folderOf(root)).exists());
        QVERIFY(entries(folderOf(root)).isEmpty());
    }

    void saveWritesTheDocumentAndLoadReadsIt()
    {
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        // The ids are out of order on purpose: load has to return the saved order, not a sorted
        // one.
        const QList<Todo> todos{todo(QStringLiteral("2")), todo(QStringLiteral("1"), QStringLiteral("写周报"))};
        test::await(store.save(QStringLiteral("u:1"), todos));

        const QByteArray bytes = test::readFileBytes(folderOf(root) + QStringLiteral("/u_1.json"));
        // The file name is sanitised to u_1, but the document keeps the true owner id. The time is
        // that of the fake clock.
        QVERIFY(bytes.startsWith("{\n  \"version\": 1,\n  \"ownerId\": \"u:1\",\n"
                                 "  \"updatedAt\": \"2026-03-14T01:30:00.000Z\",\n  \"todos\": [\n    {\n"));
        QVERIFY(bytes.contains("写周报"));
        QCOMPARE(test::await(store.load(QStringLiteral("u:1"))), todos);
        // A finished save leaves no temporary file behind.
        QCOMPARE(entries(folderOf(root)), QStringList({"u_1.json"}));

        // Saving no to-dos writes an empty list; it does not delete the file.
        test::await(store.save(QStringLiteral("u:1"), {}));
        QVERIFY(test::readFileBytes(folderOf(root) + QStringLiteral("/u_1.json")).contains("\"todos\": []"));
        QVERIFY(test::await(store.load(QStringLiteral("u:1"))).isEmpty());
    }

    void removeRewritesOnlyWhenSomethingGoes()
    {
        const QString root = freshRoot();
        // A clock of its own, because moving the shared one forward would change the times other
        // tests expect.
        test::FakeClock clock;
        ColdArchivedTodoStore store(root, clock);
        // Id 1 appears twice, and removing it has to take out both.
        test::await(store.save(QStringLiteral("u1"),
                               {todo(QStringLiteral("1")), todo(QStringLiteral("2")), todo(QStringLiteral("1"))}));
        const QString path = store.fileFor(QStringLiteral("u1"));
        const QByteArray before = test::readFileBytes(path);
        // After this minute any rewrite would carry a new updatedAt, so equal bytes prove that the
        // file was left alone.
        clock.advanceSeconds(60);
        test::await(store.remove(QStringLiteral("u1"), QStringLiteral("9")));
        QCOMPARE(test::readFileBytes(path), before);
        test::await(store.remove(QStringLiteral("u1"), QStringLiteral("1")));
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"2"}));
        // 01:30 plus the 60 seconds shows that this removal did write the file.
        QVERIFY(test::readFileBytes(path).contains("01:31:00.000Z"));
    }

    void emptyShapesReadAsNoToDos_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("no todos key") << QByteArray(R"({"version":1})");
        QTest::newRow("todos null") << QByteArray(R"({"todos":null})");
    }

    void emptyShapesReadAsNoToDos()
    {
        QFETCH(QByteArray, content);
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        test::writeFileBytes(store.fileFor(QStringLiteral("u1")), content);
        QVERIFY(test::await(store.load(QStringLiteral("u1"))).isEmpty());
        // An empty shape holds nothing that could be lost, so later saves stay allowed.
        QVERIFY(!store.isRefused(QStringLiteral("u1")));
    }

    void unreadableToDosAreSkippedAndTheFileIsKeptBeside()
    {
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        // Four entries, two of them bad: a bare number and, through the next statement, a to-do
        // with month 13. Ids 1 and 3 remain.
        Json todos = Json::array({todo(QStringLiteral("1")).toJson(), 5, todo(QStringLiteral("2")).toJson(),
                                  todo(QStringLiteral("3")).toJson()});
        todos[2]["archivedAt"] = "2026-13-45";
        const QByteArray original = archiveBytes(todos);
        const QString path = store.fileFor(QStringLiteral("u1"));
        test::writeFileBytes(path, original);

        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"1", "3"}));
        // Loading again does not pile up copies.
        test::await(store.load(QStringLiteral("u1")));
        const QStringList names = entries(folderOf(root));
        // The archive and a single copy, even after two loads.
        QCOMPARE(names.size(), 2);
        QVERIFY(names[1].startsWith(QStringLiteral("u1.json.unreadable.2026-03-14T")));
        QCOMPARE(test::readFileBytes(folderOf(root) + u'/' + names[1]), original);

        // The next save drops the unreadable to-do from the file, not from the disk.
        test::await(store.save(QStringLiteral("u1"), {todo(QStringLiteral("1"))}));
        QCOMPARE(test::readFileBytes(folderOf(root) + u'/' + names[1]), original);
    }

    void unreadableArchiveIsNeverSavedOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut short") << archiveBytes(Json::array({todo(QStringLiteral("1")).toJson()})).left(120);
        // An object with content where a list belongs. Unlike null or a missing key, it may hold
        // to-dos, so it is not read as empty.
        QTest::newRow("todos not a list") << QByteArray(R"({"todos":{"1":{"id":"1"}}})");
        // An empty bare list is accepted as no to-dos, but one with entries would lose them at the
        // next save.
        QTest::newRow("a bare list of to-dos") << QByteArray(R"([{"id":"1","title":"归档"}])");
        // The byte FF cannot occur anywhere in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("{\"todos\":[{\"id\":\"\xff\"}]}");
    }

    void unreadableArchiveIsNeverSavedOver()
    {
        QFETCH(QByteArray, content);
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        const QString path = store.fileFor(QStringLiteral("u1"));
        test::writeFileBytes(path, content);

        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(store.load(QStringLiteral("u1"))));
        // The failed load marks this owner as refused, and that mark is what makes the save below
        // throw.
        QVERIFY(store.isRefused(QStringLiteral("u1")));
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 test::await(store.save(QStringLiteral("u1"), {todo(QStringLiteral("9"))})));
        // Removing has to read the archive first, so it meets the format error itself and never
        // gets as far as writing.
        QVERIFY_THROWS_EXCEPTION(FormatError, test::await(store.remove(QStringLiteral("u1"), QStringLiteral("1"))));
        QCOMPARE(test::readFileBytes(path), content);
        // Other owners are not affected.
        test::await(store.save(QStringLiteral("u2"), {todo(QStringLiteral("9"))}));

        // Once the file reads again, saving is allowed again.
        test::writeFileBytes(path, archiveBytes(Json::array({todo(QStringLiteral("1")).toJson()})));
        // This load is what lifts the refusal; the save after it depends on it having succeeded.
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"1"}));
        test::await(store.save(QStringLiteral("u1"), {todo(QStringLiteral("9"))}));
    }

    void fileThatCannotBeReadFromDiskIsNeverSavedOver()
    {
        // The owner's file is a folder: opening it for reading fails as a device error would.
        ColdArchivedTodoStore store(freshRoot(), m_clock);
        const QString path = store.fileFor(QStringLiteral("u1"));
        // The inner folder gives the last check something that would vanish if a save replaced the
        // path.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.load(QStringLiteral("u1"))));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.save(QStringLiteral("u1"), {})));
        QVERIFY(QDir(path + QStringLiteral("/inside")).exists());
    }

    void leftoverTemporaryFileIsRecovered()
    {
        // An earlier save wrote its temporary file and stopped before moving it into place.
        const QString root = freshRoot();
        ColdArchivedTodoStore store(root, m_clock);
        const QString path = store.fileFor(QStringLiteral("u1"));
        const QByteArray complete = archiveBytes(Json::array({todo(QStringLiteral("1")).toJson()}));
        // The temporary file holds a whole document and there is no archive yet, so load can put
        // it into place.
        test::writeFileBytes(temporaryPathFor(path), complete);
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"1"}));
        // The recovered file has the same bytes, so it was taken over as it stood and not written
        // anew.
        QCOMPARE(test::readFileBytes(path), complete);
        QCOMPARE(entries(folderOf(root)), QStringList({"u1.json"}));

        // Beside an intact file, a temporary file cut short is a save that never finished.
        test::writeFileBytes(temporaryPathFor(path), complete.left(30));
        QCOMPARE(test::idsOf(test::await(store.load(QStringLiteral("u1")))), QStringList({"1"}));

        // Cut short with no file at all: set aside, never deleted; the archive starts empty.
        const QString lonely = store.fileFor(QStringLiteral("u2"));
        test::writeFileBytes(temporaryPathFor(lonely), complete.left(30));
        QVERIFY(test::await(store.load(QStringLiteral("u2"))).isEmpty());
        const QStringList names = entries(folderOf(root));
        // One entry is u1.json, one belongs to its short temporary file, and the last is u2's
        // copy. No u2.json was created by loading.
        QCOMPARE(names.size(), 3);
        QVERIFY(names[2].startsWith(QStringLiteral("u2.json.tmp.unreadable.")));
        QCOMPARE(test::readFileBytes(folderOf(root) + u'/' + names[2]), complete.left(30));
    }

    // Each round starts the child on the same folder, waits for some saves, kills it and loads
    // what is left. The child counts from 1 again in every round. At least two saves are awaited,
    // so the file found always comes from the current round.
    void killedWriterLeavesTheOldOrTheNewFile()
    {
        const QString root = freshRoot();
        const QString child = test::testProgramPath(u"/data_archive_writer_child");
        QVERIFY(QFile::exists(child));
        QRandomGenerator random = test::seededRandom();
        for (int round = 0; round < 8; ++round) {
            QProcess process;
            process.start(child, {root});
            QVERIFY(process.waitForStarted());
            // Let it finish a random number of saves, then kill it without warning at a random
            // moment of the next one.
            const int target = 2 + static_cast<int>(random.bounded(6));
            // From 0 to 59 ms, so that the kill falls at different stages of a save.
            const int delayMs = static_cast<int>(random.bounded(60));
            // Logged so that a failing round can be matched to its timing.
            qInfo("round %d: kill %d ms after save %d", round, delayMs, target);
            qint64 lastSaved = 0;
            QByteArray output;
            // Output can arrive in pieces, so everything is kept and split again on each call. If
            // "saved 12" first arrives as "saved 1", the value goes from 1 to 12, and the maximum
            // never falls back.
            const auto scan = [&] {
                output += process.readAllStandardOutput();
                for (const QByteArray &line : output.split('\n')) {
                    if (line.startsWith("saved "))
                        lastSaved = std::max(lastSaved, line.mid(6).toLongLong());
                }
            };
            // However slow the machine, each save is reported in the end: only a child that
            // reports nothing for a minute is stuck.
            QElapsedTimer sinceReport;
            sinceReport.start();
            // Ends when the target is reached, the child exits or a minute passes without a new
            // report. The check after the loop tells the first case from the other two.
            while (lastSaved < target && process.state() == QProcess::Running && sinceReport.elapsed() < 60000) {
                process.waitForReadyRead(1000);
                // Only a higher save number restarts the timer; other output does not count as
                // progress.
                const qint64 before = lastSaved;
                scan();
                if (lastSaved > before)
                    sinceReport.restart();
            }
            QVERIFY(lastSaved >= target);
            // Used as a delay: the child never ends by itself, so this normally waits the full
            // time.
            process.waitForFinished(delayMs);
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            // The process has to be gone before the folder is examined, or it could still be
            // writing.
            process.waitForFinished();
            // Picks up saves reported during the delay. Without this, lastSaved would be too low
            // and a correct file would be rejected.
            scan();

            // Exactly one whole version: the last one reported or the one being written.
            ColdArchivedTodoStore store(root, m_clock);
            const QList<Todo> todos = test::await(store.load(QStringLiteral("crash-owner")));
            QVERIFY(!todos.isEmpty());
            // The title "v7 归档 0" is cut at the first blank to "v7", and without its first letter
            // gives 7.
            const qint64 version = todos.first().title.section(u' ', 0, 0).mid(1).toLongLong();
            // The child reports only after a save has finished. A kill between the two leaves
            // version lastSaved + 1 in place without a report.
            QVERIFY2(version == lastSaved || version == lastSaved + 1,
                     qPrintable(QStringLiteral("found %1 after %2").arg(version).arg(lastSaved)));
            // The length depends on the version, 2500 for odd and 1500 for even, so a mixture of
            // two versions would show here.
            QCOMPARE(todos.size(), qsizetype(1500 + (version % 2) * 1000));
            // The blank after the number belongs to the prefix; otherwise "v1" would also match
            // "v12".
            for (const Todo &value : todos)
                QVERIFY(value.title.startsWith(QStringLiteral("v%1 ").arg(version)));
        }
    }
};

VELLORA_TEST_MAIN_CORE(ColdArchivedTodoStoreTest)
#include "cold_archived_todo_store_test.moc"
