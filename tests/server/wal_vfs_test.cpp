// The server's SQLite file layer that sends a transaction's log pages together: what it holds back
// must reach the log before any other connection, or a restart after a kill, could miss a commit.
#include "sqlite_wal_vfs.h"

#include "support/test_main.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace vellora::server;

namespace {

sqlite3 *openDb(const QString &path, bool coalescing, const QString &options = {})
{
    sqlite3 *db = nullptr;
    const QString uri = QStringLiteral("file:") + path + (options.isEmpty() ? QString() : u'?' + options);
    sqlite3_open_v2(uri.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                    coalescing ? walCoalescingVfs() : nullptr);
    return db;
}

bool run(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        qWarning("%s: %s", sql.c_str(), message ? message : "?");
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

std::string text(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::string value = "<none>";
    if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

// Rows, and a sum over every byte of their contents, as a connection sees them now.
std::string contents(sqlite3 *db)
{
    return text(db, "SELECT count(*) || '/' || coalesce(sum(length(body) + unicode(body)), 0) FROM notes");
}

void prepare(sqlite3 *db)
{
    run(db, "PRAGMA journal_mode=WAL");
    run(db, "PRAGMA synchronous=NORMAL");
    run(db, "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    run(db, "CREATE INDEX IF NOT EXISTS notes_body ON notes (body)");
}

std::string insertRows(int first, int count, int bytes)
{
    return "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < "
           + std::to_string(first + count - 1)
           + ") INSERT INTO notes (id, body) SELECT i, printf('%d', i) || hex(randomblob(" + std::to_string(bytes / 2)
           + ")) FROM n";
}

} // namespace

class WalVfsTest : public QObject
{
    Q_OBJECT

private slots:
    // Commits of every size, from one page to more than the layer holds at once or writes in one
    // piece, are seen whole by a connection of the stock layer right after they return.
    void everyCommitIsSeenAtOnceByOtherConnections()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        sqlite3 *writer = openDb(path, true);
        prepare(writer);
        sqlite3 *reader = openDb(path, false);
        struct Step
        {
            int rows;
            int bytes;
        };
        const Step steps[] = {{1, 10}, {1, 3000}, {40, 200}, {400, 900}, {1, 10}, {2500, 1500}, {3, 50}};
        int next = 1;
        for (const Step &step : steps) {
            QVERIFY(run(writer, "BEGIN IMMEDIATE"));
            QVERIFY(run(writer, insertRows(next, step.rows, step.bytes)));
            QVERIFY(run(writer, "UPDATE notes SET body = body || 'x' WHERE id % 7 = 0"));
            QVERIFY(run(writer, "COMMIT"));
            next += step.rows;
            QCOMPARE(contents(reader), contents(writer));
        }
        QCOMPARE(text(reader, "SELECT count(*) FROM notes"), std::to_string(next - 1));
        sqlite3_close(reader);
        sqlite3_close(writer);
        sqlite3 *reopened = openDb(path, false);
        QCOMPARE(text(reopened, "PRAGMA integrity_check"), std::string("ok"));
        sqlite3_close(reopened);
    }

    // A small page cache spills a transaction's pages to the log before its commit: they are read
    // back through the layer, and a rolled-back transaction leaves nothing behind.
    void spilledPagesReadBackAndRollbacksLeaveNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        sqlite3 *writer = openDb(path, true);
        prepare(writer);
        run(writer, "PRAGMA cache_size=20");
        sqlite3 *reader = openDb(path, false);
        QVERIFY(run(writer, "BEGIN IMMEDIATE"));
        QVERIFY(run(writer, insertRows(1, 3000, 600)));
        QCOMPARE(text(writer, "SELECT count(*) FROM notes INDEXED BY notes_body WHERE body > ''"), std::string("3000"));
        QVERIFY(run(writer, "ROLLBACK"));
        QCOMPARE(contents(reader), std::string("0/0"));
        QVERIFY(run(writer, "BEGIN IMMEDIATE"));
        QVERIFY(run(writer, insertRows(1, 3000, 600)));
        QVERIFY(run(writer, "DELETE FROM notes WHERE id % 3 = 0"));
        QVERIFY(run(writer, "COMMIT"));
        QCOMPARE(contents(reader), contents(writer));
        QVERIFY(run(reader, "PRAGMA wal_checkpoint(TRUNCATE)"));
        QVERIFY(run(writer, insertRows(5000, 10, 100)));
        QCOMPARE(contents(reader), contents(writer));
        sqlite3_close(reader);
        sqlite3_close(writer);
    }

    // Frames a rolled-back transaction spilled to the log are not kept back past its end: written
    // later, they would land on what another connection has committed there since.
    void aRolledBackSpillNeverOverwritesALaterCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        sqlite3 *writer = openDb(path, true);
        run(writer, "PRAGMA journal_mode=WAL");
        run(writer, "PRAGMA synchronous=NORMAL");
        QVERIFY(run(writer, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"));
        QVERIFY(run(writer, insertRows(1, 1, 10)));
        sqlite3 *other = openDb(path, false);
        run(other, "PRAGMA synchronous=NORMAL");
        run(writer, "PRAGMA cache_size=10");
        QVERIFY(run(writer, "BEGIN IMMEDIATE"));
        QVERIFY(run(writer, insertRows(2, 400, 1000)));
        QVERIFY(run(writer, "ROLLBACK"));
        QCOMPARE(contents(writer), contents(other));
        QVERIFY(run(other, insertRows(1000, 41, 20)));
        QCOMPARE(contents(writer), contents(other));
        QVERIFY(run(writer, insertRows(2000, 1, 20)));
        QCOMPARE(contents(other), contents(writer));
        QCOMPARE(text(other, "SELECT count(*) FROM notes"), std::string("43"));
        QVERIFY(run(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
        sqlite3_close(other);
        sqlite3_close(writer);
        sqlite3 *reopened = openDb(path, false);
        QCOMPARE(text(reopened, "SELECT count(*) FROM notes"), std::string("43"));
        QCOMPARE(text(reopened, "PRAGMA integrity_check"), std::string("ok"));
        sqlite3_close(reopened);
    }

    // With full syncs on a disk that may tear a sector, SQLite cuts a page where a sync must fall
    // and pads the log after the commit: every commit is still whole in the file when it returns.
    void commitsPaddedForSyncsAreSeenAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        sqlite3 *writer = openDb(path, true, QStringLiteral("psow=0"));
        prepare(writer);
        QVERIFY(run(writer, "PRAGMA synchronous=FULL"));
        sqlite3 *reader = openDb(path, false);
        for (int i = 0; i < 60; ++i) {
            QVERIFY(run(writer, insertRows(i * 3 + 1, 3, 40 + i * 37)));
            QCOMPARE(contents(reader), contents(writer));
        }
        sqlite3_close(reader);
        sqlite3_close(writer);
    }

    // A writer killed at any moment: every commit it had returned from is in the file afterwards.
    void aKilledWriterKeepsEveryReturnedCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        {
            sqlite3 *db = openDb(path, true);
            prepare(db);
            sqlite3_close(db);
        }
        int report[2];
        QCOMPARE(::pipe(report), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            sqlite3 *db = openDb(path, true);
            run(db, "PRAGMA synchronous=NORMAL");
            for (int i = 0;; ++i) {
                if (!run(db, insertRows(i * 20 + 1, 20, 400)))
                    ::_exit(1);
                // Told only after the commit returned.
                const int done = (i + 1) * 20;
                if (::write(report[1], &done, sizeof done) != sizeof done)
                    ::_exit(1);
            }
        }
        ::close(report[1]);
        int acknowledged = 0;
        int done = 0;
        while (acknowledged < 4000 && ::read(report[0], &done, sizeof done) == sizeof done)
            acknowledged = done;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        while (::read(report[0], &done, sizeof done) == sizeof done)
            acknowledged = done;
        ::close(report[0]);
        sqlite3 *db = openDb(path, false);
        QCOMPARE(text(db, "PRAGMA integrity_check"), std::string("ok"));
        const int rows = std::stoi(text(db, "SELECT count(*) FROM notes"));
        QVERIFY2(rows >= acknowledged, (std::to_string(rows) + " < " + std::to_string(acknowledged)).c_str());
        QCOMPARE(rows % 20, 0);
        sqlite3_close(db);
    }

    // A write transaction begins and ends on one thread; a debug build stops one ended on another
    // thread at once, in a child process here, rather than leave its frames held past its end.
    void aTransactionEndedOnAnotherThreadStopsADebugBuild_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("committed on the thread that began it") << false;
        QTest::newRow("committed on another thread") << true;
    }

    void aTransactionEndedOnAnotherThreadStopsADebugBuild()
    {
#ifdef NDEBUG
        QSKIP("the rule is asserted in debug builds only");
#else
        QFETCH(bool, otherThread);
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.db");
        {
            sqlite3 *db = openDb(path, true);
            prepare(db);
            sqlite3_close(db);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            // The assertion's own message is expected here.
            ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
            sqlite3 *db = openDb(path, true);
            if (!run(db, "BEGIN IMMEDIATE") || !run(db, insertRows(1, 20, 400)))
                ::_exit(1);
            bool committed = false;
            if (otherThread)
                std::thread([db, &committed] { committed = run(db, "COMMIT"); }).join();
            else
                committed = run(db, "COMMIT");
            ::_exit(committed ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        if (otherThread) {
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), SIGABRT);
        } else {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
#endif
    }
};

VELLORA_TEST_MAIN_CORE(WalVfsTest)

#include "wal_vfs_test.moc"
