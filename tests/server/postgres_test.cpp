#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QUuid>

#include <libpq-fe.h>

#include <vector>

using namespace vellora::test;

namespace {

const QString kRecords = QStringLiteral("/api/collections/sync_records/records");

// A PostgreSQL session of the test's own, beside the server's: it holds the locks another writer
// on the same database would hold.
class Session
{
public:
    explicit Session(const QString &url)
        : m_connection(PQconnectdb(url.toUtf8().constData()))
    {
        // "drop cascades to ..." and similar notices are of no interest.
        PQsetNoticeProcessor(
            m_connection, [](void *, const char *) {}, nullptr);
    }
    ~Session() { PQfinish(m_connection); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool isOpen() const { return PQstatus(m_connection) == CONNECTION_OK; }

    // Runs one statement and gives the first column of its rows; on failure `error` gets the
    // SQLSTATE and message.
    QStringList run(const QString &sql, const QStringList &params = {}, QString *error = nullptr)
    {
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        for (const QString &param : params)
            texts.push_back(param.toUtf8());
        for (const QByteArray &text : texts)
            values.push_back(text.constData());
        PGresult *result = PQexecParams(m_connection, sql.toUtf8().constData(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
        QStringList rows;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(result); ++row)
                rows.append(QString::fromUtf8(PQgetvalue(result, row, 0)));
        } else if (status != PGRES_COMMAND_OK) {
            const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            const QString message = QString::fromUtf8(state ? state : "") + QLatin1Char(' ')
                                    + QString::fromUtf8(PQresultErrorMessage(result));
            if (error)
                *error = message;
            else
                qWarning("%s", qPrintable(message));
        }
        PQclear(result);
        return rows;
    }

private:
    PGconn *m_connection;
};

} // namespace

// The server processes on one PostgreSQL database live beside other writers: the server's tables
// sit in a schema of this test's own, so the locks taken here touch nothing else on the database.
class ServerPostgresTest : public QObject
{
    Q_OBJECT

    QString m_schema;
    QString m_url;
    std::unique_ptr<Session> m_admin;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<Api> m_api;

private Q_SLOTS:
    void initTestCase()
    {
        if (postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL tests are skipped");
        m_admin = std::make_unique<Session>(postgresUrl());
        QVERIFY(m_admin->isOpen());
        m_schema = QStringLiteral("locks_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QString error;
        m_admin->run(QStringLiteral("CREATE SCHEMA ") + m_schema, {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_url = postgresUrl() + (postgresUrl().contains(QLatin1Char('?')) ? u'&' : u'?')
                + QStringLiteral("options=-csearch_path%3D") + m_schema;
        m_server = std::make_unique<ServerProcess>(QJsonObject{}, m_url);
        QVERIFY2(m_server->start(&error), qPrintable(error));
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    void cleanupTestCase()
    {
        if (m_server)
            QCOMPARE(m_server->stop(), 0);
        if (m_admin && !m_schema.isEmpty())
            m_admin->run(QStringLiteral("DROP SCHEMA ") + m_schema + QStringLiteral(" CASCADE"));
    }

    // A process starting on the database (a second server, a post-mail command) finds its tables
    // there and leaves them alone: it neither waits for the writers at work nor stops them.
    void startingBesideOpenWritesTakesNoTableLocks()
    {
        Session writer(m_url);
        QVERIFY(writer.isOpen());
        writer.run(QStringLiteral("BEGIN"));
        for (const QString &table : {QStringLiteral("users"), QStringLiteral("sync_records"), QStringLiteral("otps")})
            writer.run(QStringLiteral("DELETE FROM %1 WHERE id = ''").arg(table));

        ServerProcess second(QJsonObject{}, m_url);
        QString error;
        QVERIFY2(second.start(&error), qPrintable(error));
        Api api(second.baseUrl());
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/request-otp"), {{"email", uniqueEmail()}}).status,
                 200);
        writer.run(QStringLiteral("COMMIT"));
        QCOMPARE(second.stop(), 0);
    }

    // A write the database picks as the victim of a deadlock runs again and succeeds, instead of
    // failing the request.
    void deadlockVictimRunsAgain()
    {
        const Account account = createAccount(*m_api, m_server->dataDir());
        Session other(m_url);
        QVERIFY(other.isOpen());
        // The server's session, not this one, is to find the deadlock and be its victim.
        QString error;
        other.run(QStringLiteral("SET deadlock_timeout = '1h'"), {}, &error);
        if (!error.isEmpty())
            QSKIP("the test role may not set deadlock_timeout");
        other.run(QStringLiteral("BEGIN"));
        other.run(QStringLiteral("LOCK TABLE sync_records IN SHARE MODE"));

        // The server locks the owner's row, then waits for the table to insert the record...
        std::unique_ptr<QNetworkReply> reply(m_api->start(
            {"POST", kRecords, QJsonDocument(todoRecord(QStringLiteral("d1"), {})).toJson(), account.token}));
        Session probe(m_url);
        QTRY_VERIFY_WITH_TIMEOUT(!probe
                                      .run(QStringLiteral("SELECT 1 FROM pg_locks WHERE NOT granted "
                                                          "AND relation = to_regclass($1)"),
                                           {m_schema + QStringLiteral(".sync_records")})
                                      .isEmpty(),
                                 20000);
        // ...while this session, holding the table, waits for that row: a deadlock the database
        // breaks by aborting the server's transaction (the row is free only then).
        QCOMPARE(other.run(QStringLiteral("SELECT id FROM users WHERE id = $1 FOR UPDATE"), {account.id}, &error),
                 QStringList{account.id});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        other.run(QStringLiteral("COMMIT"));

        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(m_api->get(kRecords, account.token).object.value(QStringLiteral("totalItems")).toInt(), 1);
    }
};

VELLORA_TEST_MAIN_CORE(ServerPostgresTest)
#include "postgres_test.moc"
