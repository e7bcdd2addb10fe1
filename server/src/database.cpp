/*
 * Runs database work on pooled connections, repeats transactions the engine gave up on, and lets
 * concurrent writes share a commit. runWithRetries leases a connection, runs the job between begin
 * and commit, and the lease's destructor returns the connection to the pool. runQueued instead
 * hands the job to a WriteQueue, where either the submitting thread or the queue's own thread
 * commits it with its group, then turns the outcome left in the write into a return, an exception
 * or another run. The pool and the queue each guard their state with their own mutex, and neither
 * holds it while a job runs.
 */
#include "database.h"

#include "postgres_database.h"
#include "sqlite_database.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace vellora::server {

bool DbRow::isNull(std::size_t column) const
{
    return std::holds_alternative<std::nullptr_t>(values.at(column));
}

// NULL reads as an empty string, so only isNull tells the two apart. A column out of range throws
// std::out_of_range, as in the other readers.
std::string DbRow::text(std::size_t column) const
{
    const DbValue &value = values.at(column);
    if (const auto *s = std::get_if<std::string>(&value))
        return *s;
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    if (const auto *d = std::get_if<double>(&value))
        return std::to_string(*d);
    return {};
}

std::int64_t DbRow::integer(std::size_t column) const
{
    const DbValue &value = values.at(column);
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return *i;
    if (const auto *d = std::get_if<double>(&value))
        return static_cast<std::int64_t>(*d);
    if (const auto *s = std::get_if<std::string>(&value)) {
        std::int64_t parsed = 0;
        // Reads the leading number and ignores what follows: "12abc" gives 12. Text without a
        // leading number, or a number out of range, leaves 0.
        std::from_chars(s->data(), s->data() + s->size(), parsed);
        return parsed;
    }
    return 0;
}

void refuseTextWithNul(const DbParams &params)
{
    for (const DbValue &value : params) {
        const auto *text = std::get_if<std::string>(&value);
        if (text && text->find('\0') != std::string::npos)
            throw DbError(DbError::Kind::Other, "a text parameter holds U+0000");
    }
}

Database::Lease::~Lease()
{
    // A lease that was moved from holds no connection and gives nothing back, so each connection
    // is released once.
    if (m_connection)
        m_database->release(std::move(m_connection));
}

// A maximum of zero becomes one, since acquire would otherwise wait forever.
Database::Database(std::size_t maxConnections)
    : m_max(maxConnections == 0 ? 1 : maxConnections)
{}

Database::Lease Database::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_idle.empty() || m_open < m_max; });
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    // m_open counts idle and leased connections alike. The place is taken before the lock is let
    // go, so others cannot pass the maximum while the slow open runs.
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, open());
    } catch (...) {
        lock.lock();
        // The place goes back and one waiter is woken, which may now try to open a connection
        // itself.
        --m_open;
        m_available.notify_one();
        throw;
    }
}

void Database::runWrite(const std::function<void(DbConnection &)> &job)
{
    runWithRetries(true, job);
}

// By default the key and the row count are ignored and the write gets its own transaction.
void Database::runKeyedWrite(const std::string &, const std::function<void(DbConnection &)> &job, std::size_t)
{
    runWrite(job);
}

void Database::runQueued(WriteQueue &queue, const WriteQueue::Committer &commit, const std::string &key,
                         const std::function<void(DbConnection &)> &job, std::size_t rows)
{
    // The write lives on this stack and points at the caller's job; that holds because submit
    // returns only when its group is finished with it.
    WriteQueue::Write write;
    write.work = &job;
    write.key = key;
    write.rows = rows;
    queue.submit(write, commit);
    if (write.again)
        runWithRetries(true, job);
    else if (write.error)
        std::rethrow_exception(write.error);
}

void Database::runWithRetries(bool write, const std::function<void(DbConnection &)> &job,
                              std::optional<std::chrono::milliseconds> readLimit)
{
    // The random pause grows from at most 2 ms after the first failure to at most 32 ms from the
    // fifth on. The eighth failure is passed on.
    constexpr int kAttempts = 8;
    thread_local std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        try {
            // Leased inside the outer try, so the connection is back in the pool before the pause
            // and others can use it meanwhile.
            Lease lease = acquire();
            if (readLimit)
                lease->beginRead(*readLimit);
            else
                lease->begin(write);
            try {
                job(*lease);
                lease->commit();
                return;
            } catch (...) {
                // A failing rollback is swallowed so that the job's or commit's own exception is
                // the one that decides about a retry.
                try {
                    lease->rollback();
                } catch (...) {
                }
                throw;
            }
        } catch (const DbError &error) {
            if (error.kind() != DbError::Kind::Transient || attempt == kAttempts)
                throw;
        }
        // The transaction that won goes on meanwhile; a random pause keeps two losers from
        // meeting again at once.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000 << std::min(attempt, 5))(jitter)));
    }
}

void Database::release(std::unique_ptr<DbConnection> connection)
{
    std::lock_guard lock(m_mutex);
    // A broken connection is dropped and its place freed. Either way one waiter can go on, by
    // taking the idle connection or opening a new one.
    if (connection->broken())
        --m_open;
    else
        m_idle.push_back(std::move(connection));
    m_available.notify_one();
}

void WriteWake::set()
{
    {
        std::lock_guard lock(mutex);
        // The flag stays set, so a wake that comes before the wait is not lost.
        done = true;
    }
    changed.notify_one();
}

void WriteWake::wait()
{
    std::shared_ptr<const Group> woken;
    std::size_t at = 0;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done; });
        // Taking the group out breaks a cycle: the group holds every wake and each wake holds the
        // group, so neither would ever be freed.
        woken = std::move(group);
        at = index;
    }
    if (woken)
        wakePair(*woken, 2 * at + 2);
}

// With seven wakes the committer wakes 0 and 1, then 0 wakes 2 and 3, 1 wakes 4 and 5, and 2 wakes
// 6. The bound makes an empty group or a missing child a no-op.
void WriteWake::wakePair(const Group &group, std::size_t first)
{
    for (std::size_t i = first; i < std::min(first + 2, group.size()); ++i)
        group[i]->set();
}

// m_thread is declared last, so the members run() uses are built before the thread starts.
WriteQueue::WriteQueue(std::size_t maxRows)
    : m_maxRows(maxRows)
    , m_thread([this] { run(); })
{}

WriteQueue::~WriteQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_handedOver.notify_one();
    m_thread.join();
}

std::vector<WriteQueue::Write *> WriteQueue::takeGroup()
{
    std::vector<Write *> group;
    std::size_t rows = 0;
    // With a maximum of 100 rows and writes of 60, 30 and 20 waiting, the first two go and the
    // third waits. A first write of 500 goes alone. Taking stops at the first that does not fit,
    // which keeps the order.
    while (!m_writes.empty() && (group.empty() || rows + m_writes.front()->rows <= m_maxRows)) {
        rows += m_writes.front()->rows;
        group.push_back(m_writes.front());
        m_writes.pop_front();
    }
    return group;
}

void WriteQueue::commitGroup(const std::vector<Write *> &group, const Committer &commit, const Write *own)
{
    try {
        commit(group);
    } catch (...) {
        // A failure that escaped the committer reaches the writes that have no error of their own,
        // so no one returns as if committed.
        for (Write *each : group) {
            if (!each->error)
                each->error = std::current_exception();
        }
    }
    // A write may return as soon as it is woken: the group keeps the wakes alive until notified.
    auto wakes = std::make_shared<WriteWake::Group>();
    wakes->reserve(group.size());
    // The committing thread's own write is left out: nobody waits on its wake, so the wakes below
    // it in the tree would never be set.
    for (Write *each : group) {
        if (each != own)
            wakes->push_back(each->wake);
    }
    // Every wake learns its group and place before the first is set, because woken threads read
    // theirs to wake others.
    for (std::size_t i = 0; i < wakes->size(); ++i) {
        (*wakes)[i]->group = wakes;
        (*wakes)[i]->index = i;
    }
    WriteWake::wakePair(*wakes, 0);
}

void WriteQueue::submit(Write &write, const Committer &commit)
{
    // Made before the write is queued, since another thread may take it as soon as the lock is
    // free.
    write.wake = std::make_shared<WriteWake>();
    std::unique_lock lock(m_mutex);
    m_writes.push_back(&write);
    if (m_committing) {
        lock.unlock();
        write.wake->wait();
        return;
    }
    m_committing = true;
    // m_committing turns false only when the queue is empty, so this group holds `write` itself,
    // whatever its size.
    const std::vector<Write *> group = takeGroup();
    lock.unlock();
    commitGroup(group, commit, &write);
    lock.lock();
    // Checked and cleared under one lock: a write arriving later finds m_committing false and
    // commits itself, so none is left waiting.
    if (m_writes.empty()) {
        m_committing = false;
        return;
    }
    // Busy: the queue's thread goes on with the writes that came meanwhile (m_committing stays set).
    m_handed = true;
    // The thread uses this pointer after submit has returned, so the committer must outlive the
    // queue's work.
    m_commit = &commit;
    lock.unlock();
    m_handedOver.notify_one();
}

void WriteQueue::run()
{
    pthread_setname_np(pthread_self(), "write-queue");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_handedOver.wait(lock, [this] { return m_handed || m_stopping; });
        // Stopping counts only when nothing is handed over, so the destructor's join waits for the
        // remaining writes.
        if (!m_handed)
            return;
        while (!m_writes.empty()) {
            const std::vector<Write *> group = takeGroup();
            // Unlocked during the commit so that new writes can queue up and form the next group.
            lock.unlock();
            commitGroup(group, *m_commit, nullptr);
            lock.lock();
        }
        m_handed = false;
        m_committing = false;
    }
}

namespace {

// Keeps what `write` threw: marked to run again when the engine gave up on it, else its error.
void keepFailure(WriteQueue::Write &write)
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block.
    try {
        throw;
    } catch (const DbError &error) {
        if (error.kind() == DbError::Kind::Transient)
            write.again = true;
        else
            write.error = std::current_exception();
    } catch (...) {
        write.error = std::current_exception();
    }
}

// Every write inside a savepoint of its own: a refused one is rolled back alone.
void commitEachInSavepoint(DbConnection &connection, const std::vector<WriteQueue::Write *> &writes)
{
    connection.begin(true);
    for (WriteQueue::Write *write : writes) {
        // One name serves all writes because each savepoint is released before the next. If a
        // savepoint statement itself throws, commitTogether treats the whole transaction as
        // failed.
        connection.execute("SAVEPOINT write_job");
        try {
            (*write->work)(connection);
        } catch (...) {
            keepFailure(*write);
        }
        // Rolling back to a savepoint undoes the changes but keeps the savepoint, so the release
        // below is needed in both cases.
        if (write->error || write->again)
            connection.execute("ROLLBACK TO write_job");
        connection.execute("RELEASE write_job");
    }
    connection.commit();
}

} // namespace

void commitTogether(DbConnection &connection, const std::vector<WriteQueue::Write *> &writes)
{
    try {
        // Most groups have no refused write: they run without savepoints. The first refusal rolls
        // the group back; the others then run again, each in a savepoint (a write may run more than
        // once, as in any transaction).
        connection.begin(true);
        bool refused = false;
        for (WriteQueue::Write *write : writes) {
            try {
                (*write->work)(connection);
            } catch (...) {
                keepFailure(*write);
                refused = true;
                break;
            }
        }
        if (!refused) {
            connection.commit();
            return;
        }
        // With writes A, B and C and B refused, A's changes are undone too and C has not run yet;
        // A and C then form `rest`.
        connection.rollback();
        std::vector<WriteQueue::Write *> rest;
        for (WriteQueue::Write *write : writes) {
            if (!write->error && !write->again)
                rest.push_back(write);
        }
        if (!rest.empty())
            commitEachInSavepoint(connection, rest);
    } catch (...) {
        // Nothing of the transaction is kept: every write in it failed, or runs again when the
        // engine gave up on the whole transaction.
        connection.rollback();
        bool transient = false;
        try {
            throw;
        } catch (const DbError &error) {
            transient = error.kind() == DbError::Kind::Transient;
        } catch (...) {
        }
        // Writes with an outcome of their own keep it. The others, even those whose work had
        // succeeded, lost their changes and take the transaction's failure.
        for (WriteQueue::Write *write : writes) {
            if (write->error || write->again)
                continue;
            if (transient)
                write->again = true;
            else
                write->error = std::current_exception();
        }
    }
}

std::unique_ptr<Database> openDatabase(const std::string &url, std::size_t maxConnections, std::int64_t walLimitBytes)
{
    // rfind from position 0 tests for a prefix only, so the scheme elsewhere in a file path does
    // not count.
    if (url.rfind("postgres://", 0) == 0 || url.rfind("postgresql://", 0) == 0)
        return std::make_unique<PostgresDatabase>(url, maxConnections);
    return std::make_unique<SqliteDatabase>(url, maxConnections, walLimitBytes);
}

} // namespace vellora::server
