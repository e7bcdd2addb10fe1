#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vellora::server {

enum class Dialect { Sqlite, Postgres };

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using DbParams = std::vector<DbValue>;

// One result row. Values keep the type the engine gave them (PostgreSQL gives text); the readers
// convert.
struct DbRow
{
    std::vector<DbValue> values;

    bool isNull(std::size_t column) const;
    std::string text(std::size_t column) const;
    std::int64_t integer(std::size_t column) const;
};

class DbError : public std::runtime_error
{
public:
    // Transient: the engine gave up on the transaction (a deadlock or a serialization failure);
    // the same transaction run again can succeed. Timeout: a statement ran past the limit of beginRead.
    // TooComplex: the engine refused what a statement asked as beyond its own limits (a regular
    // expression too large, say).
    enum class Kind { Unique, Transient, Timeout, TooComplex, Other };
    DbError(Kind kind, const std::string &message)
        : std::runtime_error(message)
        , m_kind(kind)
    {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Throws a DbError when a text parameter holds U+0000. libpq passes text parameters as C strings,
// which would cut such a value short, while SQLite would keep it whole: neither engine is ever
// handed one, so the two can never store different bytes. (Requests are refused earlier, at the
// API's edge; this is the last line.)
void refuseTextWithNul(const DbParams &params);

// One connection. SQL uses "?" placeholders in both dialects.
class DbConnection
{
public:
    virtual ~DbConnection() = default;
    virtual std::vector<DbRow> query(const std::string &sql, const DbParams &params = {}) = 0;
    // Gives the number of rows changed.
    virtual std::int64_t execute(const std::string &sql, const DbParams &params = {}) = 0;
    // A write transaction is exclusive among this process's writers on SQLite.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Serialises transactions that name the same key, across processes too, until the end of
    // the transaction.
    virtual void lockKey(const std::string &key) = 0;
    // begin(false), where every statement of the transaction stops with a Timeout DbError once the
    // transaction has run for `limit`.
    virtual void beginRead(std::chrono::milliseconds limit) = 0;
    virtual bool broken() const { return false; }
};

// Group commit: a write joins the queue and returns once its group is committed. In a quiet moment
// the request that finds nothing being committed commits its own write (and any waiting) at once,
// with no hand-over. Writes arriving meanwhile are handed to the queue's own thread, which commits
// them group after group while any wait, so no commit waits for a sleeping thread to take the lead.
// A group takes the writes waiting when it starts; only the writes of a committed group are woken.
struct WriteWake
{
    using Group = std::vector<std::shared_ptr<WriteWake>>;

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    // The wakes of a committed group, as a tree: the committing thread wakes the first two, and
    // each woken write wakes its two below (2i+2, 2i+3), so the thread that commits pays for two
    // wake-ups per group, not one per write. Let go once its part is done.
    std::shared_ptr<const Group> group;
    std::size_t index = 0;

    void set();
    // Returns once set, after waking this write's part of the group.
    void wait();
    // Wakes the writes of `group` at `first` and the one after it.
    static void wakePair(const Group &group, std::size_t first);
};

class WriteQueue
{
public:
    struct Write
    {
        const std::function<void(DbConnection &)> *work = nullptr;
        std::string key;
        // The rows it writes, about: a group holds at most the queue's maximum of rows (and at
        // least one write), so a group of large writes stays as short as one of small ones.
        std::size_t rows = 1;
        std::exception_ptr error;
        // The engine gave up on this write alone (a deadlock): it was rolled back and runs again.
        bool again = false;
        // How the write's thread is woken, alone. Shared, so a waker may still touch it after the
        // write returned.
        std::shared_ptr<WriteWake> wake;
    };
    // Commits a group; every failure is left in the writes (error or again).
    using Committer = std::function<void(const std::vector<Write *> &)>;

    explicit WriteQueue(std::size_t maxRows);
    // Returns once the writes handed to the queue's thread are committed.
    ~WriteQueue();

    // Queues `write` and returns once its group has been committed (or has failed). Every call on
    // one queue passes the same `commit`.
    void submit(Write &write, const Committer &commit);

private:
    // The writes waiting, oldest first, up to the maximum of rows; called with m_mutex held.
    std::vector<Write *> takeGroup();
    // Commits `group` and wakes its writes but `own`.
    static void commitGroup(const std::vector<Write *> &group, const Committer &commit, const Write *own);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    std::deque<Write *> m_writes;
    // Set while a group is committed, from the first of a busy moment until the queue is empty.
    bool m_committing = false;
    // Set while the queue's thread has writes to commit.
    bool m_handed = false;
    const Committer *m_commit = nullptr;
    bool m_stopping = false;
    std::size_t m_maxRows;
    std::thread m_thread;
};

// Runs `writes` in one transaction on `connection`: a write that throws keeps its exception (or is
// marked to run again when the engine gave up on it) and none of its changes, while the others
// are committed (run a second time when one was refused); when the transaction itself fails,
// every write keeps that failure.
void commitTogether(DbConnection &connection, const std::vector<WriteQueue::Write *> &writes);

class Database
{
public:
    class Lease
    {
    public:
        Lease(Database &database, std::unique_ptr<DbConnection> connection)
            : m_database(&database)
            , m_connection(std::move(connection))
        {}
        Lease(Lease &&) = default;
        Lease &operator=(Lease &&) = default;
        ~Lease();
        DbConnection *operator->() const { return m_connection.get(); }
        DbConnection &operator*() const { return *m_connection; }

    private:
        Database *m_database;
        std::unique_ptr<DbConnection> m_connection;
    };

    explicit Database(std::size_t maxConnections);
    virtual ~Database() = default;

    virtual Dialect dialect() const = 0;
    // " FOR UPDATE" where the engine has row locks, else empty.
    std::string forUpdate() const { return dialect() == Dialect::Postgres ? " FOR UPDATE" : ""; }

    // Waits for a free connection, opening one while fewer than the maximum exist.
    Lease acquire();

    // Runs `work` inside a transaction: committed when it returns, rolled back when it throws. A
    // transaction the engine gave up on (a deadlock, a serialization failure) runs again from the
    // start, so `work` may run more than once: it leaves nothing behind outside the database (mail
    // goes out after the transaction) and sets what it hands out afresh on every run.
    template<typename Work>
    auto transaction(bool write, Work &&work)
    {
        using Result = decltype(work(std::declval<DbConnection &>()));
        if constexpr (std::is_void_v<Result>) {
            run(write, [&](DbConnection &connection) { work(connection); });
        } else {
            std::optional<Result> result;
            run(write, [&](DbConnection &connection) { result.emplace(work(connection)); });
            return std::move(*result);
        }
    }

    // A write transaction of the records of `key` (an owner), like transaction(true, work). Writes
    // arriving together may share one transaction and its commit (group commit); each returns only
    // once its own changes are committed, and a refused one leaves the others alone.
    // `rows`: about how many rows it writes.
    template<typename Work>
    auto writeFor(const std::string &key, Work &&work, std::size_t rows = 1)
    {
        std::optional<decltype(work(std::declval<DbConnection &>()))> result;
        runKeyedWrite(
            key, [&](DbConnection &connection) { result.emplace(work(connection)); }, rows);
        return std::move(*result);
    }

    // A reading transaction that may run for `limit` in all (see beginRead).
    template<typename Work>
    auto readWithin(std::chrono::milliseconds limit, Work &&work)
    {
        std::optional<decltype(work(std::declval<DbConnection &>()))> result;
        runWithRetries(
            false, [&](DbConnection &connection) { result.emplace(work(connection)); }, limit);
        return std::move(*result);
    }

protected:
    virtual std::unique_ptr<DbConnection> open() = 0;
    // Runs `job` in a write transaction of its own, or at least with that effect: committed only
    // when it returns, none of its changes kept when it throws (the exception is passed on).
    virtual void runWrite(const std::function<void(DbConnection &)> &job);
    // runWrite for writeFor: the same unless the engine groups writes by key.
    virtual void runKeyedWrite(const std::string &key, const std::function<void(DbConnection &)> &job,
                               std::size_t rows);
    // Runs `job` through `queue`; when the engine gave up on it there, in a transaction of its own.
    void runQueued(WriteQueue &queue, const WriteQueue::Committer &commit, const std::string &key,
                   const std::function<void(DbConnection &)> &job, std::size_t rows = 1);
    // Runs `job` in a transaction on a pooled connection, again when the engine gave up on it.
    void runWithRetries(bool write, const std::function<void(DbConnection &)> &job,
                        std::optional<std::chrono::milliseconds> readLimit = std::nullopt);

private:
    void run(bool write, const std::function<void(DbConnection &)> &job)
    {
        if (write)
            runWrite(job);
        else
            runWithRetries(false, job);
    }
    void release(std::unique_ptr<DbConnection> connection);

    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<DbConnection>> m_idle;
    std::size_t m_open = 0;
    std::size_t m_max;
};

// Opens the database a URL names: "postgres://..." or "postgresql://..." for PostgreSQL, anything
// else is a SQLite file path. Creates the tables on first use. `walLimitBytes`: SQLite's
// write-ahead log is cut back once it grows past it.
std::unique_ptr<Database> openDatabase(const std::string &url, std::size_t maxConnections,
                                       std::int64_t walLimitBytes = 64LL * 1024 * 1024);

} // namespace vellora::server
