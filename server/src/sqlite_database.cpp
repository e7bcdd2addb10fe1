#include "sqlite_database.h"

#include "like_match.h"
#include "schema.h"
#include "sqlite_wal_vfs.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vellora::server {

namespace {

class SqliteConnection : public DbConnection
{
public:
    SqliteConnection(const std::string &path, std::mutex &writeMutex)
        : m_writeMutex(writeMutex)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            walCoalescingVfs())
            != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw DbError(DbError::Kind::Other, "cannot open " + path + ": " + message);
        }
        sqlite3_busy_timeout(m_db, 10000);
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=NORMAL");
        // LIKE of our own, which a list's time limit can stop inside one long comparison.
        for (const int arguments : {2, 3})
            sqlite3_create_function_v2(m_db, "like", arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC, this, &like,
                                       nullptr, nullptr, nullptr);
    }

    ~SqliteConnection() override
    {
        for (auto &[sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    std::vector<DbRow> query(const std::string &sql, const DbParams &params) override
    {
        sqlite3_stmt *statement = prepare(sql, params);
        std::vector<DbRow> rows;
        const int columns = sqlite3_column_count(statement);
        int status = 0;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
            DbRow row;
            row.values.reserve(columns);
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_INTEGER:
                    row.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, i)));
                    break;
                case SQLITE_FLOAT:
                    row.values.emplace_back(sqlite3_column_double(statement, i));
                    break;
                case SQLITE_NULL:
                    row.values.emplace_back(nullptr);
                    break;
                default:
                    row.values.emplace_back(
                        std::string(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, i))));
                }
            }
            rows.push_back(std::move(row));
        }
        finish(statement, status);
        return rows;
    }

    std::int64_t execute(const std::string &sql, const DbParams &params) override
    {
        sqlite3_stmt *statement = prepare(sql, params);
        int status = 0;
        while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        finish(statement, status);
        return sqlite3_changes(m_db);
    }

    void begin(bool write) override
    {
        if (write) {
            m_writeLock = std::unique_lock(m_writeMutex);
            run("BEGIN IMMEDIATE");
        } else {
            run("BEGIN");
        }
    }

    void commit() override
    {
        clearTimeLimit();
        run("COMMIT");
        if (m_writeLock.owns_lock())
            m_writeLock.unlock();
    }

    void rollback() override
    {
        clearTimeLimit();
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (m_writeLock.owns_lock())
            m_writeLock.unlock();
    }

    // A write transaction already excludes every other writer.
    void lockKey(const std::string &) override {}

    void beginRead(std::chrono::milliseconds limit) override
    {
        begin(false);
        m_timeLimit = limit;
        m_deadline = std::chrono::steady_clock::now() + limit;
        // Asked every few thousand virtual machine steps; a non-zero answer interrupts the statement.
        sqlite3_progress_handler(
            m_db, 4000, [](void *self) { return static_cast<const SqliteConnection *>(self)->outOfTime() ? 1 : 0; },
            this);
    }

private:
    bool outOfTime() const { return m_timeLimit && std::chrono::steady_clock::now() > m_deadline; }

    // like(pattern, subject[, escape]), as the LIKE operator calls it.
    static void like(sqlite3_context *context, int count, sqlite3_value **values)
    {
        for (int i = 0; i < count; ++i) {
            if (sqlite3_value_type(values[i]) == SQLITE_NULL) {
                sqlite3_result_null(context);
                return;
            }
        }
        const auto text = [values](int i) {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(values[i]));
            return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(values[i])));
        };
        const auto *connection = static_cast<const SqliteConnection *>(sqlite3_user_data(context));
        const auto matched = likeMatches(text(0), text(1), count > 2 ? text(2) : std::string_view(),
                                         [connection](std::size_t) { return !connection->outOfTime(); });
        if (!matched) {
            sqlite3_result_error(context, "interrupted", -1);
            sqlite3_result_error_code(context, SQLITE_INTERRUPT);
            return;
        }
        sqlite3_result_int(context, *matched ? 1 : 0);
    }

    void run(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw error();
    }

    void clearTimeLimit()
    {
        if (!m_timeLimit)
            return;
        m_timeLimit.reset();
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }

    sqlite3_stmt *prepare(const std::string &sql, const DbParams &params)
    {
        refuseTextWithNul(params);
        sqlite3_stmt *statement = nullptr;
        if (auto found = m_statements.find(sql); found != m_statements.end()) {
            statement = found->second;
        } else {
            if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
                throw error();
            // Filters make many shapes of query; keep the cache bounded.
            if (m_statements.size() >= 256) {
                for (auto &[cachedSql, cached] : m_statements)
                    sqlite3_finalize(cached);
                m_statements.clear();
            }
            m_statements.emplace(sql, statement);
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        // Texts are bound in place (SQLITE_STATIC): `params` outlives every step of the statement,
        // and the bindings are replaced before its next use.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const DbValue &value = params[i];
            if (const auto *text = std::get_if<std::string>(&value))
                sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
            else if (const auto *integer = std::get_if<std::int64_t>(&value))
                sqlite3_bind_int64(statement, index, *integer);
            else if (const auto *real = std::get_if<double>(&value))
                sqlite3_bind_double(statement, index, *real);
            else
                sqlite3_bind_null(statement, index);
        }
        return statement;
    }

    void finish(sqlite3_stmt *statement, int status)
    {
        sqlite3_reset(statement);
        if (status != SQLITE_DONE)
            throw error();
    }

    DbError error() const
    {
        const int code = sqlite3_extended_errcode(m_db);
        const bool unique = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
        return DbError(unique                     ? DbError::Kind::Unique
                       : code == SQLITE_INTERRUPT ? DbError::Kind::Timeout
                                                  : DbError::Kind::Other,
                       sqlite3_errmsg(m_db));
    }

    sqlite3 *m_db = nullptr;
    std::mutex &m_writeMutex;
    std::unique_lock<std::mutex> m_writeLock;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::optional<std::chrono::milliseconds> m_timeLimit;
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace

namespace {

// Set while this thread commits a group: a write started from inside a write runs inline.
thread_local bool t_onWriter = false;

// Rows written by the writes that share a transaction, at most: several batch requests fit in one.
constexpr std::size_t kMaxBatch = 1024;

// What each page adds to the write-ahead log besides itself.
constexpr std::int64_t kFrameHeaderBytes = 24;
// Before the log is made to start over, checkpoints catch up this many times at most, or until one
// finds fewer new pages than this.
constexpr int kCatchUpRounds = 3;
constexpr std::int64_t kFewFrames = 256;

} // namespace

SqliteDatabase::SqliteDatabase(std::string path, std::size_t maxConnections, std::int64_t walLimitBytes)
    : Database(maxConnections)
    , m_path(std::move(path))
    , m_walLimitBytes(walLimitBytes)
    , m_writes(kMaxBatch)
{
    m_writer = open();
    m_writer->execute("PRAGMA wal_autocheckpoint=0");
    // Room for every page a group changes: a smaller cache writes pages out to the log in the
    // middle of a group, and again at its commit.
    m_writer->execute("PRAGMA cache_size=-16384");
    m_commit = [this](const std::vector<WriteQueue::Write *> &group) {
        t_onWriter = true;
        commitTogether(*m_writer, group);
        t_onWriter = false;
    };
    m_checkpointer = open();
    // Cutting the log back waits this long for readers still in it, with the writers held back; a
    // reader that takes longer makes it try again on a later round instead.
    m_checkpointer->query("PRAGMA busy_timeout = 100");
    m_frameBytes = m_checkpointer->query("PRAGMA page_size").at(0).integer(0) + kFrameHeaderBytes;
    m_checkpointThread = std::thread([this] { checkpointLoop(); });
    transaction(true, [](DbConnection &connection) {
        for (const SchemaObject &object : schemaObjects(Dialect::Sqlite))
            connection.execute(object.statement);
    });
}

SqliteDatabase::~SqliteDatabase()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_stopping = true;
    }
    m_checkpointWake.notify_all();
    m_checkpointThread.join();
}

void SqliteDatabase::checkpointLoop()
{
    std::unique_lock lock(m_checkpointMutex);
    while (!m_stopping) {
        m_checkpointWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopping; });
        lock.unlock();
        try {
            const DbRow state = m_checkpointer->query("PRAGMA wal_checkpoint(PASSIVE)").at(0);
            cutBackLog(state.integer(1), state.integer(2));
        } catch (const DbError &) {
            // Busy with another process's checkpoint: the next round catches up.
        }
        lock.lock();
    }
    lock.unlock();
    try {
        m_checkpointer->query("PRAGMA busy_timeout = 10000");
        m_checkpointer->query("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const DbError &) {
    }
}

void SqliteDatabase::cutBackLog(std::int64_t frames, std::int64_t copied)
{
    // A passive checkpoint copies the log back but leaves it as it is, and the log starts over only
    // when a writer finds it all copied and no reader in it: under steady reads and writes it never
    // does. So past half the limit the log is made to start over at the next commit, which then
    // writes it again from its start and cuts a file grown past the limit back to it
    // (journal_size_limit). Freeing the file's blocks is slow (tens of milliseconds per 100 MB), and
    // would hold up every writer: the file is cut to nothing only once the writers have gone quiet.
    // Quiet: nothing was written since the last round, and all of it is copied back.
    const bool quiet = frames == m_lastFrames && frames == copied;
    m_lastFrames = frames;
    std::error_code error;
    const auto fileBytes = std::filesystem::file_size(m_path + "-wal", error);
    if (error || frames < 0)
        return;
    const bool longLog = frames * m_frameBytes > m_walLimitBytes / 2;
    if (!(quiet ? static_cast<std::int64_t>(fileBytes) > m_walLimitBytes : longLog))
        return;
    // What came in while the last checkpoint ran is copied before the writers wait, and again what
    // came in meanwhile, so that while they do only the last few commits are.
    for (int round = 0; !quiet && round < kCatchUpRounds; ++round) {
        const std::int64_t seen = m_checkpointer->query("PRAGMA wal_checkpoint(PASSIVE)").at(0).integer(1);
        const bool little = seen - frames < kFewFrames;
        frames = seen;
        if (little)
            break;
    }
    // Writers of this process wait here, not in SQLite's busy loop.
    std::lock_guard writers(m_writeMutex);
    m_checkpointer->query(quiet ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(RESTART)");
}

std::unique_ptr<DbConnection> SqliteDatabase::open()
{
    auto connection = std::make_unique<SqliteConnection>(m_path, m_writeMutex);
    // The first commit after the log starts over cuts a file grown past the limit back to it.
    connection->query("PRAGMA journal_size_limit = " + std::to_string(m_walLimitBytes), {});
    return connection;
}

void SqliteDatabase::runWrite(const std::function<void(DbConnection &)> &job)
{
    runKeyedWrite({}, job, 1);
}

void SqliteDatabase::runKeyedWrite(const std::string &key, const std::function<void(DbConnection &)> &job,
                                   std::size_t rows)
{
    if (t_onWriter) {
        job(*m_writer);
        return;
    }
    runQueued(m_writes, m_commit, key, job, rows);
}

} // namespace vellora::server
