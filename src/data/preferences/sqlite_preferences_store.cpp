/*
 * Keeps preferences in a SQLite table and serves reads from memory where it can. open() reads the
 * table once and sorts its keys three ways: decoded values in a cache, long texts as UTF-8 bytes,
 * and deferred keys by name alone. From then on the connection belongs to a Writer, whose thread
 * takes write batches and deferred reads from one queue in the order they were issued. A write
 * changes memory at once, and its task finishes when the batch has been through the queue.
 * Destroying the store lets queued work finish first.
 */
#include "data/preferences/sqlite_preferences_store.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/parallel.h"
#include "core/paths.h"

#include <QCoroFuture>

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSet>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vellora {

namespace {

// Stored kinds; the numbers are part of the file format.
enum StoredKind : int { KindText = 0, KindInteger = 1, KindReal = 2, KindBool = 3, KindStringList = 4 };

// SQLite keeps only the message of the latest failure on the connection, so this has to be read
// before another call is made on it.
QString sqliteMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Owns one prepared statement. A constructor that throws is not followed by the destructor, but
// SQLite leaves the pointer null when preparing fails, so nothing leaks. Copying is off because
// two owners would finalize the same statement twice.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw StateError(QStringLiteral("Preferences: %1").arg(sqliteMessage(db)));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text belongs to SQLite, so it is copied into a QString before it is freed; freeing
        // null does nothing.
        const QString message = error ? QString::fromUtf8(error) : sqliteMessage(db);
        sqlite3_free(error);
        throw StateError(QStringLiteral("Preferences: %1").arg(message));
    }
}

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy. The bytes here die when this function
    // returns, before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// From this length on, a text is kept as the UTF-8 it was read as, and converted only for a reader
// that asks for UTF-16: the to-do list (tens of megabytes, read while the window waits for it) is
// parsed from its bytes, and the copies kept for other accounts are not read at all at start-up.
constexpr qsizetype kKeptAsUtf8From = 256 * 1024;

QByteArrayView columnBytes(sqlite3_stmt *stmt, int column)
{
    // The text is asked for before its length: the first call may convert the value, and the
    // length then counts the converted bytes. The view is valid until the statement is stepped,
    // reset or finalized, so callers that keep the bytes must copy them.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(stmt, column));
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const QByteArrayView bytes = columnBytes(stmt, column);
    return bytes.size() >= kParallelUtf8From ? fromUtf8InParallel(bytes) : QString::fromUtf8(bytes);
}

// Expects the kind in column 1 and the value in column 2, as both SELECTs in this file place them.
// A row that cannot be read gives none and a warning; the row itself stays in the table.
std::optional<PrefValue> readValue(sqlite3_stmt *stmt, const QString &key)
{
    const int kind = sqlite3_column_int(stmt, 1);
    switch (kind) {
    case KindText:
        return PrefValue(columnText(stmt, 2));
    case KindInteger:
        return PrefValue(static_cast<qint64>(sqlite3_column_int64(stmt, 2)));
    case KindReal:
        return PrefValue(sqlite3_column_double(stmt, 2));
    case KindBool:
        return PrefValue(sqlite3_column_int(stmt, 2) != 0);
    case KindStringList: {
        try {
            const Json list = json::parse(columnText(stmt, 2));
            QStringList texts;
            for (const Json &element : json::requireArray(list, "list of texts")) {
                // One element that is not a text rejects the whole list: ["a", 3] gives none, not
                // ["a"].
                if (!element.is_string())
                    throw FormatError(QStringLiteral("not a text"));
                texts.append(json::toQString(element));
            }
            return PrefValue(texts);
        } catch (const FormatError &error) {
            qCWarning(lcPrefs).noquote() << "Skipping unreadable list under" << key << ":" << error.text();
            return std::nullopt;
        }
    }
    default:
        qCWarning(lcPrefs).noquote() << "Skipping preference" << key << "of unknown kind" << kind;
        return std::nullopt;
    }
}

// Fills parameters 2 and 3 of the upsert in apply(), which binds the key as 1 itself. The kind
// number is stored beside the value because SQLite has no type for a bool or a list: true is kept
// as kind 3 with the integer 1.
void bindValue(sqlite3_stmt *stmt, const PrefValue &value)
{
    std::visit(
        [stmt](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                sqlite3_bind_int(stmt, 2, KindText);
                bindText(stmt, 3, v);
            } else if constexpr (std::is_same_v<T, qint64>) {
                sqlite3_bind_int(stmt, 2, KindInteger);
                sqlite3_bind_int64(stmt, 3, v);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_int(stmt, 2, KindReal);
                sqlite3_bind_double(stmt, 3, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int(stmt, 2, KindBool);
                sqlite3_bind_int(stmt, 3, v ? 1 : 0);
            } else {
                // This last branch takes whatever type is left, which has to be the list of texts.
                // A type added to PrefValue would end up here and needs a branch and a stored kind
                // of its own.
                sqlite3_bind_int(stmt, 2, KindStringList);
                bindText(stmt, 3, json::toCompactText(json::fromStringList(v)));
            }
        },
        value);
}

} // namespace

// Owns the connection after open and applies queued write batches in order on its own thread.
class SqlitePreferencesStore::Writer
{
public:
    explicit Writer(sqlite3 *db)
        : m_db(db)
        , m_thread([this] { run(); })
    {}

    ~Writer()
    {
        {
            // The flag is set under the lock, so the thread cannot miss it between testing its
            // condition and going to sleep. run() empties the queue before it returns, so join()
            // waits for the work already queued and the connection is closed after its last use.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        sqlite3_close_v2(m_db);
    }

    QFuture<void> enqueue(QList<PrefWrite> writes)
    {
        auto promise = std::make_shared<QPromise<void>>();
        // The future is taken and the promise started before the job is queued; from then on the
        // thread may finish it at any moment.
        QFuture<void> future = promise->future();
        promise->start();
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(Job{std::move(writes), std::move(promise)});
        }
        m_wake.notify_one();
        return future;
    }

    // Runs `read` on the connection after every write issued before it.
    QFuture<void> enqueueRead(std::function<void(sqlite3 *)> read)
    {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        {
            std::lock_guard lock(m_mutex);
            // An empty list of writes with `read` set marks a read job. It shares the queue with
            // the writes, which is what puts it behind those issued earlier.
            m_queue.push_back(Job{{}, std::move(promise), std::move(read)});
        }
        m_wake.notify_one();
        return future;
    }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough: a job leaves the queue before it runs, and m_busy covers
        // that time.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    struct Job
    {
        QList<PrefWrite> writes;
        std::shared_ptr<QPromise<void>> promise;
        std::function<void(sqlite3 *)> read{};
    };

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // The wait ends for a job or for stopping, so an empty queue here means stopping.
                // With three jobs left when the flag is set, all three still run before the thread
                // returns.
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                // Set under the same lock that takes the job out, so waitIdle() cannot find the
                // queue empty and the thread apparently idle in between.
                m_busy = true;
            }
            try {
                if (job.read)
                    job.read(m_db);
                else
                    apply(job.writes);
            } catch (const StateError &error) {
                qCWarning(lcPrefs).noquote() << "Write failed:" << error.text();
                // The failure goes to whoever awaits this job, and the loop goes on with the next
                // one.
                job.promise->setException(std::make_exception_ptr(error));
            }
            job.promise->finish();
            {
                // Cleared after the promise is finished, so when waitIdle() returns, the futures
                // of the jobs it waited for are finished too.
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    // Applies a batch as one transaction: either all of its entries are stored or none. Entries
    // run in list order, so of two for the same key the later one wins.
    void apply(const QList<PrefWrite> &writes)
    {
        // The empty batch of flush() ends here without opening a transaction.
        if (writes.isEmpty())
            return;
        // IMMEDIATE takes the write lock now, so a lock held by another connection shows before
        // any entry is applied. It stands outside the try because a BEGIN that failed leaves
        // nothing to roll back.
        exec(m_db, "BEGIN IMMEDIATE");
        try {
            Statement upsert(m_db, "INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3) "
                                   "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
            Statement erase(m_db, "DELETE FROM prefs WHERE key = ?1");
            for (const PrefWrite &write : writes) {
                sqlite3_stmt *stmt = write.value ? upsert.get() : erase.get();
                // A statement that has been stepped must be reset before it can be bound again.
                // Clearing the bindings keeps values of the previous entry out of this one.
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
                bindText(stmt, 1, write.key);
                if (write.value)
                    bindValue(stmt, *write.value);
                if (sqlite3_step(stmt) != SQLITE_DONE)
                    throw StateError(QStringLiteral("Preferences: %1").arg(sqliteMessage(m_db)));
            }
            exec(m_db, "COMMIT");
        } catch (...) {
            // Calls SQLite directly and ignores the result: exec() could throw here and replace
            // the error that is being passed on.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    sqlite3 *m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    // Declared last on purpose: members are built in this order, and run() uses the mutex, the
    // conditions, the queue and the flags as soon as the thread starts.
    std::thread m_thread;
};

// Opens or creates the file, sets up the table and loads it on the calling thread. Keys that start
// with one of `deferredPrefixes` are noted by name, and their values are read when asked for. Any
// failure closes the connection and throws StateError.
std::unique_ptr<SqlitePreferencesStore> SqlitePreferencesStore::open(const QString &filePath,
                                                                     const QStringList &deferredPrefixes)
{
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath()))
        throw StateError(QStringLiteral("Preferences: cannot create the folder %1").arg(info.absolutePath()));

    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(filePath);
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use the connection at the
    // same time. This function uses it alone at first and then hands it to the Writer.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails; it carries the message and
        // still has to be closed. It is null only when there was no memory for it, and closing
        // null does nothing.
        const QString message = db ? sqliteMessage(db) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw StateError(QStringLiteral("Preferences: cannot open %1: %2").arg(filePath, message));
    }

    QHash<QString, PrefValue> cache;
    QHash<QString, QByteArray> utf8Texts;
    QSet<QString> deferred;
    try {
        // Waits up to 5000 ms for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db, 5000);
        // Reading the schema first: a file that is not a database fails here, before anything
        // could be written to it.
        exec(db, "SELECT count(*) FROM sqlite_master");
        exec(db, "PRAGMA journal_mode=WAL");
        // FULL: a committed value survives a power cut, not only a crash of the process.
        exec(db, "PRAGMA synchronous=FULL");
        // The value column has no declared type, so SQLite keeps integers, reals and texts as they
        // were bound.
        exec(db, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
                 "WITHOUT ROWID");
        // The value of a deferred key is not read here at all.
        QStringList prefixes = deferredPrefixes;
        // Every key starts with an empty prefix, so one such entry would defer the whole table.
        prefixes.removeAll(QString());
        QStringList tests;
        // instr() compares the prefix literally, while LIKE would read % and _ in it as wildcards.
        // Two prefixes give (instr(key, ?1) = 1 OR instr(key, ?2) = 1); without any, the test
        // below is the constant 0 and nothing is deferred.
        for (qsizetype i = 1; i <= prefixes.size(); ++i)
            tests.append(QStringLiteral("instr(key, ?%1) = 1").arg(i));
        const QString deferredTest =
            tests.isEmpty() ? QStringLiteral("0") : u'(' + tests.join(QStringLiteral(" OR ")) + u')';
        // arg() fills both places of %1: the first turns a deferred value into NULL, the second
        // returns the test as column 3. The numbered parameters appear twice in the text but are
        // bound once.
        const QByteArray sql = QStringLiteral("SELECT key, kind, CASE WHEN %1 THEN NULL ELSE value END, %1 FROM prefs")
                                   .arg(deferredTest)
                                   .toUtf8();
        Statement select(db, sql.constData());
        for (qsizetype i = 0; i < prefixes.size(); ++i)
            bindText(select.get(), static_cast<int>(i + 1), prefixes[i]);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
            const QString key = columnText(select.get(), 0);
            // Tested before the value is looked at: column 2 is NULL for a deferred key, and
            // readValue() would take that for a stored value.
            if (sqlite3_column_int(select.get(), 3) != 0) {
                deferred.insert(key);
                continue;
            }
            // 256 * 1024 is 262144: a text of that many bytes stays UTF-8, one of 262143 is
            // decoded into the cache. The bytes are copied because the next step invalidates the
            // view.
            if (sqlite3_column_int(select.get(), 1) == KindText
                && sqlite3_column_bytes(select.get(), 2) >= kKeptAsUtf8From) {
                utf8Texts.insert(key, columnBytes(select.get(), 2).toByteArray());
                continue;
            }
            if (auto value = readValue(select.get(), key))
                cache.insert(key, std::move(*value));
        }
        // The loop ends on an error as well as at the last row. Without this test a read that
        // broke off would pass for a complete one, with the remaining keys missing.
        if (step != SQLITE_DONE)
            throw StateError(QStringLiteral("Preferences: %1").arg(sqliteMessage(db)));
    } catch (const StateError &error) {
        // The SELECT was finalized when the exception left the try block, so no statement is open
        // on the connection any more.
        sqlite3_close_v2(db);
        throw StateError(QStringLiteral("%1 (%2)").arg(error.text(), filePath));
    }

    // Making the Writer starts its thread, so this comes after the last use of `db` here.
    return std::unique_ptr<SqlitePreferencesStore>(new SqlitePreferencesStore(
        filePath, std::make_unique<Writer>(db), std::move(cache), std::move(utf8Texts), std::move(deferred)));
}

QString SqlitePreferencesStore::defaultFilePath()
{
    return QDir(dataDirectory()).filePath(QStringLiteral("preferences.sqlite"));
}

SqlitePreferencesStore::SqlitePreferencesStore(QString filePath, std::unique_ptr<Writer> writer,
                                               QHash<QString, PrefValue> cache, QHash<QString, QByteArray> utf8Texts,
                                               QSet<QString> deferred)
    : m_filePath(std::move(filePath))
    , m_writer(std::move(writer))
    , m_cache(std::move(cache))
    , m_utf8Texts(std::move(utf8Texts))
    , m_deferred(std::move(deferred))
{}

// Defined here because destroying the unique_ptr needs the complete Writer class. Its destructor
// blocks until the queued jobs are done.
SqlitePreferencesStore::~SqlitePreferencesStore() = default;

// Reads the keys from the file through the Writer's queue, so the result includes writes issued
// before the call. Keys without a row or with an unreadable value are missing from the result.
// Nothing is cached: the keys stay deferred and the next call reads them again.
QCoro::Task<QHash<QString, PrefUtf8Value>> SqlitePreferencesStore::readDeferred(QStringList keys)
{
    // Filled on the Writer's thread and read here only after the future has finished, so it needs
    // no lock. Sharing it keeps it alive for the job even if this coroutine is gone by then.
    auto values = std::make_shared<QHash<QString, PrefUtf8Value>>();
    // Made before co_await: g++ 12 miscompiles a lambda's captures inside the awaited expression.
    std::function<void(sqlite3 *)> read = [keys = std::move(keys), values](sqlite3 *db) {
        Statement select(db, "SELECT key, kind, value FROM prefs WHERE key = ?1");
        for (const QString &key : keys) {
            sqlite3_reset(select.get());
            bindText(select.get(), 1, key);
            if (sqlite3_step(select.get()) != SQLITE_ROW)
                continue;
            // A text is taken over as its stored bytes; going through readValue() would decode it
            // to UTF-16 and encode it again.
            if (sqlite3_column_int(select.get(), 1) == KindText) {
                values->insert(key, columnBytes(select.get(), 2).toByteArray());
            } else if (auto value = readValue(select.get(), key)) {
                values->insert(key, toUtf8Value(*value));
            }
        }
    };
    QFuture<void> reading = m_writer->enqueueRead(std::move(read));
    co_await reading;
    co_return *values;
}

// A key is in at most one of the three places: open() puts each row into one of them, and
// enqueue() takes a written key out of the other two. Long texts are converted in the background
// so that the calling thread does not wait for the decoding.
QCoro::Task<std::optional<PrefValue>> SqlitePreferencesStore::get(QString key)
{
    if (m_deferred.contains(key)) {
        QCoro::Task<QHash<QString, PrefUtf8Value>> reading = readDeferred(QStringList(key));
        const QHash<QString, PrefUtf8Value> read = co_await std::move(reading);
        if (!read.contains(key))
            co_return std::nullopt;
        QFuture<PrefValue> converting = inBackground([value = read.value(key)] { return fromUtf8Value(value); });
        co_return co_await converting;
    }
    if (const auto kept = m_utf8Texts.constFind(key); kept != m_utf8Texts.constEnd()) {
        // The lambda holds its own reference to the bytes, so a write that drops the entry during
        // the conversion does not affect it.
        QFuture<PrefValue> converting = inBackground([utf8 = kept.value()] { return fromUtf8Value(utf8); });
        co_return co_await converting;
    }
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<std::optional<PrefUtf8Value>> SqlitePreferencesStore::getUtf8(QString key)
{
    if (m_deferred.contains(key)) {
        QCoro::Task<QHash<QString, PrefUtf8Value>> reading = readDeferred(QStringList(key));
        const QHash<QString, PrefUtf8Value> read = co_await std::move(reading);
        const auto it = read.constFind(key);
        if (it == read.constEnd())
            co_return std::nullopt;
        co_return it.value();
    }
    if (const auto kept = m_utf8Texts.constFind(key); kept != m_utf8Texts.constEnd())
        co_return kept.value();
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        co_return std::nullopt;
    const QString *text = std::get_if<QString>(&it.value());
    // size() counts UTF-16 units, not bytes: a Chinese text of 100000 characters takes about
    // 300000 bytes in UTF-8 but is below 262144 here and is converted at once.
    if (!text || text->size() < kKeptAsUtf8From)
        co_return toUtf8Value(it.value());
    // A long text written since the open.
    QFuture<PrefUtf8Value> converting = inBackground([text = *text] { return PrefUtf8Value(text.toUtf8()); });
    co_return co_await converting;
}

// Gathers the matching keys of all three places as they are at the call. The two maps are copied
// from, and the deferred read is queued, before the first wait, so a write issued during that wait
// does not show in the result.
QCoro::Task<QMap<QString, PrefValue>> SqlitePreferencesStore::getAll(QString prefix)
{
    QMap<QString, PrefValue> result;
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            result.insert(it.key(), it.value());
    }
    QList<std::pair<QString, PrefUtf8Value>> kept;
    for (auto it = m_utf8Texts.constBegin(); it != m_utf8Texts.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            kept.append({it.key(), it.value()});
    }
    QStringList deferred;
    for (const QString &key : std::as_const(m_deferred)) {
        if (key.startsWith(prefix))
            deferred.append(key);
    }
    if (!deferred.isEmpty()) {
        QCoro::Task<QHash<QString, PrefUtf8Value>> reading = readDeferred(std::move(deferred));
        const QHash<QString, PrefUtf8Value> read = co_await std::move(reading);
        for (auto it = read.constBegin(); it != read.constEnd(); ++it)
            kept.append({it.key(), it.value()});
    }
    // With no long or deferred value there is nothing to decode, and the result is returned
    // without a turn in the background.
    if (kept.isEmpty())
        co_return result;
    QFuture<QMap<QString, PrefValue>> converting = inBackground([kept = std::move(kept), result = std::move(result)] {
        // Captures are const in this lambda, so the map is copied before the decoded values are
        // added.
        QMap<QString, PrefValue> all = result;
        for (const auto &[key, utf8] : kept)
            all.insert(key, fromUtf8Value(utf8));
        return all;
    });
    co_return co_await converting;
}

// Changes memory first and queues the batch second, so a read right after a write already sees the
// new value. The containers have no lock, so calls that use them must not overlap on different
// threads.
QFuture<void> SqlitePreferencesStore::enqueue(QList<PrefWrite> writes)
{
    for (const PrefWrite &write : writes) {
        // Old bytes or a deferred mark would win over the cache in get() and hide the new value,
        // or bring a removed key back.
        m_utf8Texts.remove(write.key);
        m_deferred.remove(write.key);
        if (write.value)
            m_cache.insert(write.key, *write.value);
        else
            m_cache.remove(write.key);
    }
    return m_writer->enqueue(std::move(writes));
}

QCoro::Task<void> SqlitePreferencesStore::set(QString key, PrefValue value)
{
    // Built before co_await: g++ 12 miscompiles a braced list inside the awaited expression.
    QList<PrefWrite> writes{PrefWrite::set(std::move(key), std::move(value))};
    // Finishes once the batch is committed; a failure to store it is thrown to the caller here.
    co_await enqueue(std::move(writes));
}

QCoro::Task<void> SqlitePreferencesStore::remove(QString key)
{
    QList<PrefWrite> writes{PrefWrite::remove(std::move(key))};
    // Removing a key that has no row deletes nothing and still succeeds.
    co_await enqueue(std::move(writes));
}

QCoro::Task<void> SqlitePreferencesStore::writeBatch(QList<PrefWrite> writes)
{
    co_await enqueue(std::move(writes));
}

// Waits for earlier batches but does not report their failures: each of those went to the task of
// its own write.
QCoro::Task<void> SqlitePreferencesStore::flush()
{
    // An empty batch goes through the queue like any other, so it finishes after all before it.
    co_await m_writer->enqueue(QList<PrefWrite>());
}

// Blocks the calling thread, unlike flush(), until the queue is empty and the last job is done.
// Deferred reads count as jobs too.
void SqlitePreferencesStore::waitForWrites()
{
    m_writer->waitIdle();
}

} // namespace vellora
