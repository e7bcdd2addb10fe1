// The server's SQLite write-ahead log stays bounded: while readers keep it from starting over it
// grows, and once past the limit it is made to start over and its file cut back, instead of
// keeping its size on disk until the server stops.
#include "database.h"

#include "support/test_main.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace vellora::server;

class SqliteLogTest : public QObject
{
    Q_OBJECT

private slots:
    void theLogIsCutBackPastItsLimit()
    {
        constexpr qint64 kLimit = 1024 * 1024;
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/vellora.db")).toStdString();
        const auto logSize = [&path] { return QFileInfo(QString::fromStdString(path + "-wal")).size(); };
        const auto database = openDatabase(path, 4, kLimit);
        const auto write = [&database](int first, int count) {
            for (int batch = first; batch < first + count; ++batch) {
                database->transaction(true, [batch](DbConnection &connection) {
                    for (int row = 0; row < 64; ++row)
                        connection.execute("INSERT INTO rate_events (key, at_ms) VALUES (?, ?)",
                                           {std::to_string(batch) + std::string(1000, 'k') + std::to_string(row),
                                            std::int64_t(batch)});
                });
            }
        };
        {
            // A reader in the log keeps it from starting over: every commit adds to it.
            auto reader = database->acquire();
            reader->begin(false);
            reader->query("SELECT COUNT(*) FROM rate_events");
            write(0, 40);
            QVERIFY2(logSize() > 2 * kLimit, std::to_string(logSize()).c_str());
            reader->rollback();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(logSize() <= kLimit, std::to_string(logSize()).c_str(), 20000);
        // Nothing was lost, and writing goes on.
        write(40, 1);
        const auto counted = database->transaction(
            false, [](DbConnection &connection) { return connection.query("SELECT COUNT(*) FROM rate_events"); });
        QCOMPARE(counted.front().integer(0), 41 * 64);
    }

    // Writes that never stop: the log starts over and its file is brought back within the limit
    // while they go on, not only once they end.
    void theLogStartsOverWhileWritesGoOn()
    {
        constexpr qint64 kLimit = 1024 * 1024;
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/vellora.db")).toStdString();
        const auto logSize = [&path] { return QFileInfo(QString::fromStdString(path + "-wal")).size(); };
        const auto database = openDatabase(path, 4, kLimit);
        int batch = 0;
        const auto writeOne = [&database, &batch] {
            database->transaction(true, [&batch](DbConnection &connection) {
                for (int row = 0; row < 64; ++row)
                    connection.execute(
                        "INSERT INTO rate_events (key, at_ms) VALUES (?, ?)",
                        {std::to_string(batch) + std::string(1000, 'k') + std::to_string(row), std::int64_t(batch)});
            });
            ++batch;
        };
        {
            auto reader = database->acquire();
            reader->begin(false);
            reader->query("SELECT COUNT(*) FROM rate_events");
            while (logSize() <= 2 * kLimit)
                writeOne();
            reader->rollback();
        }
        // Each look at the file comes after one more write, until one finds it within the limit.
        bool within = false;
        QTRY_VERIFY2_WITH_TIMEOUT(within || (writeOne(), within = logSize() <= kLimit),
                                  std::to_string(logSize()).c_str(), 20000);
        const auto counted = database->transaction(
            false, [](DbConnection &connection) { return connection.query("SELECT COUNT(*) FROM rate_events"); });
        QCOMPARE(counted.front().integer(0), batch * 64);
    }
};

VELLORA_TEST_MAIN_CORE(SqliteLogTest)

#include "sqlite_log_test.moc"
