#include "postgres_database.h"

#include "schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace vellora::server {

namespace {

// A limited transaction's statement may run this much longer than the transaction's limit leaves it
// before the shorter limit is sent: most lists take a few milliseconds, and the trip costs more.
constexpr std::chrono::milliseconds kStatementLimitSlack{50};

// "?" placeholders become "$1", "$2", ...; quoted text is left alone.
std::string numberPlaceholders(const std::string &sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 1;
    bool quoted = false;
    for (const char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted) {
            out += '$';
            out += std::to_string(next++);
        } else {
            out += c;
        }
    }
    return out;
}

std::string realText(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

class Result
{
public:
    explicit Result(PGresult *result)
        : m_result(result)
    {}
    ~Result() { PQclear(m_result); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    PGresult *get() const { return m_result; }

private:
    PGresult *m_result;
};

class PostgresConnection : public DbConnection
{
public:
    explicit PostgresConnection(const std::string &url)
        : m_conn(PQconnectdb(url.c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DbError(DbError::Kind::Other, "cannot connect to PostgreSQL: " + message);
        }
        // "already exists, skipping" and similar notices are of no interest.
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
    }

    ~PostgresConnection() override { PQfinish(m_conn); }

    std::vector<DbRow> query(const std::string &sql, const DbParams &params) override
    {
        Result result(run(sql, params));
        std::vector<DbRow> rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            DbRow row;
            row.values.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c))
                    row.values.emplace_back(nullptr);
                else
                    row.values.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                        static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::int64_t execute(const std::string &sql, const DbParams &params) override
    {
        Result result(run(sql, params));
        const char *changed = PQcmdTuples(result.get());
        std::int64_t count = 0;
        std::from_chars(changed, changed + std::strlen(changed), count);
        return count;
    }

    // A reading transaction sees one snapshot throughout (a page and its total agree); writers
    // stay in READ COMMITTED and take turns on row locks.
    void begin(bool write) override
    {
        execute(write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {});
    }
    void lockKey(const std::string &key) override
    {
        query("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))", {key});
    }
    void beginRead(std::chrono::milliseconds limit) override
    {
        // One round trip for both; the limit is local to the transaction, so the pooled connection
        // goes back without it.
        const std::string sql = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SET LOCAL statement_timeout = "
                                + std::to_string(limit.count());
        Result result(PQexec(m_conn, sql.c_str()));
        check(result.get());
        m_deadline = Clock::now() + limit;
        m_statementLimit = limit;
    }
    void commit() override
    {
        m_deadline.reset();
        execute("COMMIT", {});
    }
    void rollback() override
    {
        m_deadline.reset();
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            Result(PQexec(m_conn, "ROLLBACK"));
    }
    bool broken() const override { return PQstatus(m_conn) != CONNECTION_OK; }

private:
    using Clock = std::chrono::steady_clock;

    // The limit of beginRead holds for the transaction in all: a statement after the first gets what
    // is left. Time spent so far is only sent (a round trip) once it is worth the trip.
    void shortenStatementLimit()
    {
        if (!m_deadline)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_deadline - Clock::now());
        if (m_statementLimit - left < kStatementLimitSlack)
            return;
        m_statementLimit = std::max(left, std::chrono::milliseconds(1));
        const std::string sql = "SET LOCAL statement_timeout = " + std::to_string(m_statementLimit.count());
        Result result(PQexec(m_conn, sql.c_str()));
        check(result.get());
    }

    PGresult *run(const std::string &sql, const DbParams &params)
    {
        refuseTextWithNul(params);
        shortenStatementLimit();
        std::vector<std::string> texts(params.size());
        std::vector<const char *> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto *text = std::get_if<std::string>(&params[i]))
                texts[i] = *text;
            else if (const auto *integer = std::get_if<std::int64_t>(&params[i]))
                texts[i] = std::to_string(*integer);
            else if (const auto *real = std::get_if<double>(&params[i]))
                texts[i] = realText(*real);
            else
                continue;
            values[i] = texts[i].c_str();
        }
        const int count = static_cast<int>(params.size());
        PGresult *result = nullptr;
        if (auto found = m_prepared.find(sql); found != m_prepared.end()) {
            result = PQexecPrepared(m_conn, found->second.c_str(), count, values.data(), nullptr, nullptr, 0);
        } else if (m_prepared.size() < 256) {
            const std::string name = "s" + std::to_string(m_prepared.size());
            Result prepared(PQprepare(m_conn, name.c_str(), numberPlaceholders(sql).c_str(), count, nullptr));
            check(prepared.get());
            m_prepared.emplace(sql, name);
            result = PQexecPrepared(m_conn, name.c_str(), count, values.data(), nullptr, nullptr, 0);
        } else {
            result = PQexecParams(m_conn, numberPlaceholders(sql).c_str(), count, nullptr, values.data(), nullptr,
                                  nullptr, 0);
        }
        try {
            check(result);
        } catch (...) {
            PQclear(result);
            throw;
        }
        return result;
    }

    void check(PGresult *result) const
    {
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const char *code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const std::string state = code ? code : "";
        // 23505 unique_violation; 40001 serialization_failure and 40P01 deadlock_detected end the
        // transaction, which can simply run again; 57014 query_canceled is the statement timeout;
        // 2201B invalid_regular_expression (one too complex, say) and class 54 program_limit_exceeded
        // are limits of the engine's own.
        const DbError::Kind kind = state == "23505"                                ? DbError::Kind::Unique
                                   : state == "40001" || state == "40P01"          ? DbError::Kind::Transient
                                   : state == "57014"                              ? DbError::Kind::Timeout
                                   : state == "2201B" || state.rfind("54", 0) == 0 ? DbError::Kind::TooComplex
                                                                                   : DbError::Kind::Other;
        const char *message = PQresultErrorMessage(result);
        throw DbError(kind, message && *message ? message : PQerrorMessage(m_conn));
    }

    PGconn *m_conn;
    std::unordered_map<std::string, std::string> m_prepared;
    // Set during a transaction of beginRead: when it must end, and the statement limit last sent.
    std::optional<Clock::time_point> m_deadline;
    std::chrono::milliseconds m_statementLimit{0};
};

// Rows written by the writes of one lane that share a transaction, at most.
constexpr std::size_t kMaxGroup = 128;

// The connection of the group this thread commits: a write started from inside one runs inline.
thread_local DbConnection *t_groupConnection = nullptr;

} // namespace

PostgresDatabase::PostgresDatabase(std::string url, std::size_t maxConnections)
    : Database(maxConnections)
    , m_url(std::move(url))
{
    // A lane's connection comes beside the pool's.
    const std::size_t lanes = std::clamp<std::size_t>(maxConnections / 4, 1, 8);
    for (std::size_t i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<Lane>(kMaxGroup);
        lane->commit = [this, raw = lane.get()](const std::vector<WriteQueue::Write *> &given) {
            std::vector<WriteQueue::Write *> group = given;
            std::stable_sort(group.begin(), group.end(),
                             [](const WriteQueue::Write *a, const WriteQueue::Write *b) { return a->key < b->key; });
            if (!raw->connection || raw->connection->broken())
                raw->connection = open();
            t_groupConnection = raw->connection.get();
            commitTogether(*raw->connection, group);
            t_groupConnection = nullptr;
        };
        m_lanes.push_back(std::move(lane));
    }
    // Several processes may start at once: one creates the tables while the others wait. Only
    // what is missing is created: CREATE INDEX locks its table against writes even when the index
    // exists, which would stall the requests of the processes already serving, or deadlock with them.
    transaction(true, [](DbConnection &connection) {
        connection.lockKey("vellora-schema");
        for (const SchemaObject &object : schemaObjects(Dialect::Postgres)) {
            const auto found =
                connection.query("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                 "WHERE c.relname = ? AND n.nspname = current_schema()",
                                 {object.name});
            if (found.empty())
                connection.execute(object.statement);
        }
    });
}

std::unique_ptr<DbConnection> PostgresDatabase::open()
{
    return std::make_unique<PostgresConnection>(m_url);
}

void PostgresDatabase::runKeyedWrite(const std::string &key, const std::function<void(DbConnection &)> &job,
                                     std::size_t rows)
{
    if (t_groupConnection) {
        job(*t_groupConnection);
        return;
    }
    Lane &lane = *m_lanes[std::hash<std::string>{}(key) % m_lanes.size()];
    runQueued(lane.writes, lane.commit, key, job, rows);
}

} // namespace vellora::server
