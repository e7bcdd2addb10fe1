/*
 * Checks what a preferences store keeps in its SQLite file across closing, failed batches and a
 * killed process. Most cases write through one store, destroy it by leaving a scope or by reset(),
 * and open the same path again, since only the second store shows what reached the file. Raw SQL
 * plants a failing trigger, and a child program supplies a writer that can be killed. The cases
 * share one temporary folder but use separate file names, so none depends on another.
 */
#include "core/errors.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/seeded_random.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <csignal>

using namespace vellora;

namespace {

// Must match the function of the same name in the writer child, as the crash test recomputes the
// stored text from its number. For 27 the letter is 'b' (27 % 26 = 1), so the text is 4096 times
// 'b' followed by "27"; the number tells it from the text for 1, which has the same letter.
QString payload(qint64 i)
{
    return QString(4096, QChar(u'a' + static_cast<char16_t>(i % 26))) + QString::number(i);
}

// Works on its own connection, and is called while no store has the file open. A failed comparison
// leaves only this helper: the calling test is marked as failed but runs on.
void runSql(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

class SqlitePreferencesStoreTest : public QObject
{
    Q_OBJECT

private:
    // Removed with its content when the test object is destroyed.
    QTemporaryDir m_dir;
    QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void valuesSurviveReopening()
    {
        const QString path = file("reopen.sqlite");
        // Each character takes three bytes in UTF-8, so this value fills 6 MiB in that encoding.
        const QString big = QString(2 * 1024 * 1024, u'字');
        {
            auto store = SqlitePreferencesStore::open(path);
            // The text has a null character in the middle; treating it as a C string would cut it
            // to three characters.
            test::await(store->set(QStringLiteral("text"), QStringLiteral("写周报\u0000x")));
            test::await(store->set(QStringLiteral("empty"), QString()));
            // This is -(2^53 + 1), which a double cannot hold: a detour through one would give
            // back ...992 instead of ...993.
            test::await(store->set(QStringLiteral("int"), qint64(-9007199254740993)));
            test::await(store->set(QStringLiteral("real"), 0.1));
            test::await(store->set(QStringLiteral("flag"), true));
            // The quote and the empty entry check that the list is encoded without losing or
            // merging items.
            test::await(store->set(QStringLiteral("list"), QStringList{QStringLiteral("a\"b"), QString()}));
            test::await(store->set(QStringLiteral("big"), big));
            test::await(store->set(QStringLiteral("gone"), qint64(1)));
            test::await(store->remove(QStringLiteral("gone")));
        }
        auto store = SqlitePreferencesStore::open(path);
        QCOMPARE(test::await(store->getString(QStringLiteral("text"))), std::optional(QStringLiteral("写周报\u0000x")));
        QCOMPARE(test::await(store->getString(QStringLiteral("empty"))), std::optional(QString()));
        QCOMPARE(test::await(store->getInt(QStringLiteral("int"))), std::optional(qint64(-9007199254740993)));
        QCOMPARE(test::await(store->getDouble(QStringLiteral("real"))), std::optional(0.1));
        QCOMPARE(test::await(store->getBool(QStringLiteral("flag"))), std::optional(true));
        QCOMPARE(test::await(store->getStringList(QStringLiteral("list"))),
                 std::optional(QStringList{QStringLiteral("a\"b"), QString()}));
        QCOMPARE(test::await(store->getString(QStringLiteral("big"))), std::optional(big));
        QVERIFY(!test::await(store->get(QStringLiteral("gone"))).has_value());
        // A value of another kind reads as none through the typed getters; reals accept integers.
        QVERIFY(!test::await(store->getString(QStringLiteral("int"))).has_value());
        // The literal rounds to -9007199254740992.0 just as the stored integer does when
        // converted, so both sides agree.
        QCOMPARE(test::await(store->getDouble(QStringLiteral("int"))), std::optional(-9007199254740993.0));
    }

    // A long text is kept as the bytes it was read as: a reader of UTF-8 gets them as they are,
    // every other reader the text, and a write or removal replaces them.
    void longTextsAreKeptAsRead()
    {
        const QString path = file("long.sqlite");
        // One repetition is 27 bytes in UTF-8, which makes 540,000 bytes in all.
        const QString big = QStringLiteral("整理周报 weekly report ").repeated(20000);
        {
            auto store = SqlitePreferencesStore::open(path);
            test::await(store->set(QStringLiteral("long"), big));
            test::await(store->set(QStringLiteral("short"), QStringLiteral("写")));
            test::await(store->set(QStringLiteral("number"), qint64(7)));
        }
        // The reopening matters: a store that wrote the text itself would not have read it from
        // the file.
        auto store = SqlitePreferencesStore::open(path);
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("long"))), std::optional(PrefUtf8Value(big.toUtf8())));
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("short"))),
                 std::optional(PrefUtf8Value(QStringLiteral("写").toUtf8())));
        // The kind is kept: a number comes back as a number, not as its digits in UTF-8.
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("number"))), std::optional(PrefUtf8Value(qint64(7))));
        QVERIFY(!test::await(store->getUtf8(QStringLiteral("none"))).has_value());
        QCOMPARE(test::await(store->getString(QStringLiteral("long"))), std::optional(big));
        const QMap<QString, PrefValue> all = test::await(store->getAll(QString()));
        // QMap sorts its keys, so the order here is alphabetical and not the order of writing.
        QCOMPARE(all.keys(), QStringList({QStringLiteral("long"), QStringLiteral("number"), QStringLiteral("short")}));
        QCOMPARE(all.value(QStringLiteral("long")), PrefValue(big));

        // Both getters are asked after the change, because bytes kept from loading would otherwise
        // still be served by one of them.
        test::await(store->set(QStringLiteral("long"), QStringLiteral("短")));
        QCOMPARE(test::await(store->getString(QStringLiteral("long"))), std::optional(QStringLiteral("短")));
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("long"))),
                 std::optional(PrefUtf8Value(QStringLiteral("短").toUtf8())));
        // The same text as at first, but now it comes from a write and not from loading; the bytes
        // must be equal.
        test::await(store->set(QStringLiteral("long"), big));
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("long"))), std::optional(PrefUtf8Value(big.toUtf8())));
        test::await(store->remove(QStringLiteral("long")));
        QVERIFY(!test::await(store->get(QStringLiteral("long"))).has_value());
        QVERIFY(!test::await(store->getUtf8(QStringLiteral("long"))).has_value());
        QCOMPARE(test::await(store->getAll(QString())).size(), 2);
        // Closes the first store, so the next line sees only what the file holds.
        store.reset();
        QVERIFY(!test::await(SqlitePreferencesStore::open(path)->get(QStringLiteral("long"))).has_value());
    }

    // Deferred keys are read from the file when asked for, by key and by prefix, until written.
    void deferredValuesAreReadWhenAskedFor()
    {
        const QString path = file("deferred.sqlite");
        const QString big = QStringLiteral("另一个账号 other account ").repeated(20000);
        {
            auto store = SqlitePreferencesStore::open(path);
            test::await(store->set(QStringLiteral("later.long"), big));
            test::await(store->set(QStringLiteral("later.list"), QStringList{QStringLiteral("a")}));
            test::await(store->set(QStringLiteral("later.gone"), qint64(3)));
            test::await(store->set(QStringLiteral("now"), QStringLiteral("写")));
        }
        // The second argument lists the prefixes whose keys are deferred; "now" matches none of
        // them.
        auto store = SqlitePreferencesStore::open(path, {QStringLiteral("later.")});
        QCOMPARE(test::await(store->getString(QStringLiteral("later.long"))), std::optional(big));
        QCOMPARE(test::await(store->getUtf8(QStringLiteral("later.long"))), std::optional(PrefUtf8Value(big.toUtf8())));
        QCOMPARE(test::await(store->getStringList(QStringLiteral("later.list"))),
                 std::optional(QStringList{QStringLiteral("a")}));
        QCOMPARE(test::await(store->getString(QStringLiteral("now"))), std::optional(QStringLiteral("写")));
        QVERIFY(!test::await(store->get(QStringLiteral("later.none"))).has_value());
        const QMap<QString, PrefValue> later = test::await(store->getAll(QStringLiteral("later.")));
        QCOMPARE(later.keys(), QStringList({QStringLiteral("later.gone"), QStringLiteral("later.list"),
                                            QStringLiteral("later.long")}));
        QCOMPARE(later.value(QStringLiteral("later.long")), PrefValue(big));
        // Three deferred keys and "now": a read of everything must not leave out what has not been
        // loaded yet.
        QCOMPARE(test::await(store->getAll(QString())).size(), 4);

        // Written or removed, the key is served like any other; a removal reaches the file.
        test::await(store->set(QStringLiteral("later.long"), QStringLiteral("短")));
        test::await(store->remove(QStringLiteral("later.gone")));
        QCOMPARE(test::await(store->getString(QStringLiteral("later.long"))), std::optional(QStringLiteral("短")));
        QVERIFY(!test::await(store->get(QStringLiteral("later.gone"))).has_value());
        // Of three keys one was removed. The deferred entries in the file and the later changes
        // must be merged without bringing "later.gone" back.
        QCOMPARE(test::await(store->getAll(QStringLiteral("later."))).size(), 2);
        store.reset();
        // Deferred again, so these answers come from the file and prove that both changes were
        // stored there.
        auto reopened = SqlitePreferencesStore::open(path, {QStringLiteral("later.")});
        QCOMPARE(test::await(reopened->getString(QStringLiteral("later.long"))), std::optional(QStringLiteral("短")));
        QVERIFY(!test::await(reopened->get(QStringLiteral("later.gone"))).has_value());
    }

    void readsByPrefix()
    {
        auto store = SqlitePreferencesStore::open(file("prefix.sqlite"));
        test::await(store->set(QStringLiteral("settings.a"), qint64(1)));
        test::await(store->set(QStringLiteral("settings.b"), qint64(2)));
        // Shares the letters but not the dot, so it must stay out of the result for "settings.".
        test::await(store->set(QStringLiteral("settingsX"), qint64(3)));
        const auto all = test::await(store->getAll(QStringLiteral("settings.")));
        QCOMPARE(all.keys(), QStringList({QStringLiteral("settings.a"), QStringLiteral("settings.b")}));
        QCOMPARE(test::await(store->getAll(QString())).size(), 3);
    }

    void sameKeyWritesLandInIssueOrder()
    {
        const QString path = file("order.sqlite");
        {
            auto store = SqlitePreferencesStore::open(path);
            // Issued without waiting: a read right after sees the newest value, and the file ends
            // with the last one although every write is committed separately on the writer thread.
            for (qint64 i = 0; i < 300; ++i) {
                // The returned task is dropped on purpose: the order of the calls alone has to fix
                // the order of the writes.
                store->set(QStringLiteral("k"), i);
                // Adds 43 removals, for 0, 7 and so on up to 294, so removals and writes of the
                // same key must keep their order too.
                if (i % 7 == 0)
                    store->remove(QStringLiteral("k"));
            }
            store->set(QStringLiteral("k"), qint64(1000));
            QCOMPARE(test::await(store->getInt(QStringLiteral("k"))), std::optional(qint64(1000)));
            // The earlier tasks were not awaited; this waits for their writes before the store is
            // closed.
            test::await(store->flush());
        }
        auto store = SqlitePreferencesStore::open(path);
        QCOMPARE(test::await(store->getInt(QStringLiteral("k"))), std::optional(qint64(1000)));
    }

    void batchIsAllOrNothing()
    {
        const QString path = file("batch.sqlite");
        {
            auto store = SqlitePreferencesStore::open(path);
            QList<PrefWrite> first{PrefWrite::set(QStringLiteral("a"), qint64(1)),
                                   PrefWrite::set(QStringLiteral("b"), qint64(1))};
            test::await(store->writeBatch(first));
        }
        // A trigger makes the last write of the next batch fail inside the transaction.
        runSql(path, "CREATE TRIGGER poison BEFORE INSERT ON prefs WHEN NEW.key = 'poison' "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        {
            // Opened after the trigger was created and closed before the check, so the values
            // below are read from the file.
            auto store = SqlitePreferencesStore::open(path);
            // The refused write comes last, so the change of "a" and the removal of "b" have
            // already been made in the transaction and must be undone.
            QList<PrefWrite> second{PrefWrite::set(QStringLiteral("a"), qint64(2)),
                                    PrefWrite::remove(QStringLiteral("b")),
                                    PrefWrite::set(QStringLiteral("poison"), qint64(2))};
            bool failed = false;
            // A coroutine, so that the co_await can stand inside the try. It captures by reference
            // and is a named variable, which keeps the captures alive until the await is over.
            auto attempt = [&]() -> QCoro::Task<bool> {
                try {
                    co_await store->writeBatch(second);
                } catch (const StateError &) {
                    co_return true;
                }
                co_return false;
            };
            failed = test::await(attempt());
            QVERIFY(failed);
        }
        auto store = SqlitePreferencesStore::open(path);
        // Both keys still hold 1 from the first batch.
        QCOMPARE(test::await(store->getInt(QStringLiteral("a"))), std::optional(qint64(1)));
        QCOMPARE(test::await(store->getInt(QStringLiteral("b"))), std::optional(qint64(1)));
        QVERIFY(!test::await(store->get(QStringLiteral("poison"))).has_value());
    }

    void committedValuesSurviveAKilledWriter()
    {
        // All three rounds use this file, so later rounds also open a database left by a killed
        // process.
        const QString path = file("crash.sqlite");
        const QString child = test::testProgramPath(u"/data_prefs_writer_child");
        QVERIFY(QFile::exists(child));
        QRandomGenerator random = test::seededRandom();
        for (int round = 0; round < 3; ++round) {
            QProcess process;
            process.start(child, {path});
            QVERIFY(process.waitForStarted());
            // Let it commit a random number of rounds, then kill it without warning.
            const int target = 20 + static_cast<int>(random.bounded(60));
            qInfo("round %d: kill after commit %d", round, target);
            qint64 lastCommitted = 0;
            // Keeps all output, so a line split between two reads is complete on the next pass. A
            // number cut short, such as 12 of 123, is smaller than the real one and cannot raise
            // the maximum too far.
            QByteArray buffer;
            // However slow the machine, each commit is reported in the end: only a child that
            // reports nothing for a minute is stuck.
            QElapsedTimer sinceReport;
            sinceReport.start();
            // Ends when the target is reached, when the child exits, or after a minute without a
            // new commit; the check after the loop tells the first from the others.
            while (lastCommitted < target && process.state() == QProcess::Running && sinceReport.elapsed() < 60000) {
                process.waitForReadyRead(1000);
                buffer += process.readAllStandardOutput();
                const qint64 before = lastCommitted;
                const auto lines = buffer.split('\n');
                for (const QByteArray &line : lines) {
                    if (line.startsWith("committed "))
                        lastCommitted = std::max(lastCommitted, line.mid(10).toLongLong());
                }
                if (lastCommitted > before)
                    sinceReport.restart();
            }
            QVERIFY(lastCommitted >= target);
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            process.waitForFinished();
            // Picks up commits reported between the last read and the kill; they too must be found
            // in the file.
            buffer += process.readAllStandardOutput();
            for (const QByteArray &line : buffer.split('\n')) {
                if (line.startsWith("committed "))
                    lastCommitted = std::max(lastCommitted, line.mid(10).toLongLong());
            }

            auto store = SqlitePreferencesStore::open(path);
            const auto a = test::await(store->getInt(QStringLiteral("pair.a")));
            const auto b = test::await(store->getInt(QStringLiteral("pair.b")));
            const auto seq = test::await(store->getInt(QStringLiteral("seq")));
            // Checked before the values are dereferenced.
            QVERIFY(a && b && seq);
            // Both are written in one batch, so a difference would mean that half a batch
            // survived.
            QCOMPARE(*a, *b);
            // The child prints a number only after its write of "seq" is done, so the file may be
            // ahead of the last report but not behind it.
            QVERIFY2(*seq >= lastCommitted, "a write reported as committed was lost");
            // Each round of the child commits the batch before "seq", so the pair is equal to it
            // or one ahead.
            QVERIFY(*a >= *seq);
            // Recomputed from pair.a and not from seq, because the payload belongs to the same
            // batch as the pair.
            QCOMPARE(test::await(store->getString(QStringLiteral("payload"))), std::optional(payload(*a)));
        }
    }

    void unreadableFileIsRefusedAndLeftAlone()
    {
        const QString path = file("garbage.sqlite");
        QByteArray garbage;
        // Makes 3328 bytes. An empty file would not do, because SQLite accepts that as a new
        // database.
        for (int i = 0; i < 64; ++i)
            garbage += "this is not a database file, it is the user's data; ";
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(garbage);
        }
        QVERIFY_THROWS_EXCEPTION(StateError, SqlitePreferencesStore::open(path));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), garbage);
        // A write-ahead log beside the file would show that the refused opening had started to use
        // it as a database.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    void folderThatCannotBeCreatedIsAStateError()
    {
        // A plain file stands where a folder is needed, so creating "sub" below it fails whatever
        // rights the user has.
        const QString blocker = file("blocker");
        QFile out(blocker);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 SqlitePreferencesStore::open(blocker + QStringLiteral("/sub/prefs.sqlite")));
    }
};

VELLORA_TEST_MAIN_CORE(SqlitePreferencesStoreTest)
#include "sqlite_preferences_store_test.moc"
