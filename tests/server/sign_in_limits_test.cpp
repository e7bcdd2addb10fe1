// The limits around signing in, against the real server on both engines: the back-off after wrong
// passwords, the failures per client address, code requests per address and e-mail and per
// address, sign-ups per address, the ways in an owner keeps whatever strangers spend, and the
// sweep that keeps the counts from growing. Client addresses other than loopback come through
// "X-Forwarded-For" from a trusted proxy (the test itself on 127.0.0.1). The servers run with their
// test hooks: back-offs and windows pass by moving the server's clock, never by waiting.
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <libpq-fe.h>

using namespace vellora::test;

namespace {

const QString kUsers = QStringLiteral("/api/collections/users");

// A client address of its own for each caller.
QByteArray freshAddress()
{
    const quint32 bits = QRandomGenerator::global()->generate();
    return QStringLiteral("10.%1.%2.%3").arg(bits >> 16 & 0xFF).arg(bits >> 8 & 0xFF).arg(bits & 0xFF).toLatin1();
}

HttpReply sendFrom(Api &api, const QByteArray &address, const QByteArray &method, const QString &path,
                   const QJsonObject &body, const QString &token = {})
{
    HttpCall call{method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), token};
    call.headers = {{"X-Forwarded-For", address}};
    return api.send(call);
}

HttpReply postFrom(Api &api, const QByteArray &address, const QString &path, const QJsonObject &body,
                   const QString &token = {})
{
    return sendFrom(api, address, "POST", path, body, token);
}

HttpReply signIn(Api &api, const QByteArray &address, const QString &identity, const QString &password)
{
    return postFrom(api, address, kUsers + QStringLiteral("/auth-with-password"),
                    {{"identity", identity}, {"password", password}});
}

HttpReply requestCode(Api &api, const QByteArray &address, const QString &email)
{
    return postFrom(api, address, kUsers + QStringLiteral("/request-otp"), {{"email", email}});
}

int retryAfter(const HttpReply &reply)
{
    return reply.headers.value("retry-after").toInt();
}

// Runs one statement on a PostgreSQL database and gives the first value it answers: 0 when it
// answers none, -1 when it fails.
int runPostgres(const QString &url, const QString &sql)
{
    PGconn *connection = PQconnectdb(url.toUtf8().constData());
    PGresult *result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    const int value = status == PGRES_COMMAND_OK ? 0
                      : status == PGRES_TUPLES_OK && PQntuples(result) > 0
                          ? QByteArray(PQgetvalue(result, 0, 0)).toInt()
                          : -1;
    if (value < 0)
        qWarning() << sql << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    return value;
}

} // namespace

class ServerSignInLimitsTest : public QObject
{
    Q_OBJECT

    // A PostgreSQL database of this test program's own: a server whose clock was moved an hour on
    // sweeps away what it takes for expired, which must never be another test's live codes.
    QString m_postgresUrl;
    QString m_postgresName;

    // A started server with test hooks on the engine of the current data row; none when the row is
    // PostgreSQL without a test cluster.
    std::unique_ptr<ServerProcess> startServer(QJsonObject settings)
    {
        QFETCH(QString, engine);
        const bool postgres = engine == QLatin1String("postgres");
        if (postgres && m_postgresUrl.isEmpty())
            return nullptr;
        settings.insert(QStringLiteral("trustedProxies"), QJsonArray{QStringLiteral("127.0.0.1")});
        auto server = std::make_unique<ServerProcess>(settings, postgres ? m_postgresUrl : QString());
        server->useTestHooks();
        QString error;
        if (!server->start(&error)) {
            qWarning().noquote() << "vellora-server did not start:" << error;
            return nullptr;
        }
        return server;
    }

#define START_SERVER(server, settings)                                                                                 \
    const auto server = startServer(settings);                                                                         \
    if (!server) {                                                                                                     \
        QFETCH(QString, engine);                                                                                       \
        if (engine == QLatin1String("postgres") && m_postgresUrl.isEmpty())                                            \
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");                          \
        QFAIL("the server did not start");                                                                             \
    }

    static void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // Runs a statement on the server's own database and gives the first value it answers: 0 when it
    // answers none, -1 when it fails.
    int runSql(ServerProcess &server, const QString &sql)
    {
        if (server.process().arguments().contains(QStringLiteral("--database")))
            return runPostgres(m_postgresUrl, sql);
        const QString name = QStringLiteral("limits-inspect");
        int value = -1;
        {
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(server.databaseFile());
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql))
                    value = query.next() ? query.value(0).toInt() : 0;
            }
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (postgresUrl().isEmpty())
            return;
        m_postgresName =
            QStringLiteral("vellora_limits_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QCOMPARE(runPostgres(postgresUrl(), QStringLiteral("CREATE DATABASE ") + m_postgresName), 0);
        QUrl url(postgresUrl());
        url.setPath(QLatin1Char('/') + m_postgresName);
        m_postgresUrl = url.toString();
    }

    void cleanupTestCase()
    {
        if (!m_postgresName.isEmpty())
            runPostgres(postgresUrl(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_postgresName));
    }

    void wrongPasswordsBackOff_data()
    {
        engines();
    }

    // Five failures start a back-off that doubles with each further failure up to its maximum;
    // during it even the right password is refused, from any address; a success clears the count.
    void wrongPasswordsBackOff()
    {
        START_SERVER(server, QJsonObject());
        Api api(server->baseUrl());
        const Account account = createAccount(api, server->dataDir());
        const QByteArray from = freshAddress();
        const QString wrong = QStringLiteral("not the password");

        for (int i = 0; i < 5; ++i) {
            // The identity counts in any letter case.
            const HttpReply reply = signIn(api, from, i % 2 ? account.email.toUpper() : account.email, wrong);
            QCOMPARE(reply.status, 400);
            QCOMPARE(reply.message(), QStringLiteral("Failed to authenticate."));
        }
        HttpReply refused = signIn(api, from, account.email, kPassword);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.object.value(QStringLiteral("status")).toInt(), 429);
        QCOMPARE(refused.object.value(QStringLiteral("data")).toObject(), QJsonObject());
        QVERIFY2(refused.message().contains(QStringLiteral("验证码")), refused.body.constData());
        // Another address does not escape the identity's back-off.
        QCOMPARE(signIn(api, freshAddress(), account.email, kPassword).status, 429);

        // Each failure once a back-off is over doubles the next, up to passwordBackoffMaxSeconds.
        // (The seconds left, so a slow answer may show a few fewer.)
        for (const int expected : {30, 60, 120, 240, 480, 900, 900}) {
            QVERIFY2(retryAfter(refused) > expected - 10 && retryAfter(refused) <= expected,
                     qPrintable(QStringLiteral("%1 for %2").arg(retryAfter(refused)).arg(expected)));
            QVERIFY(advanceClock(api, retryAfter(refused)));
            if (expected < 900) {
                QCOMPARE(signIn(api, from, account.email, wrong).status, 400);
                refused = signIn(api, from, account.email, kPassword);
                QCOMPARE(refused.status, 429);
            }
        }

        QCOMPARE(signIn(api, from, account.email, kPassword).status, 200);
        // Counting starts again after the success.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(signIn(api, from, account.email, wrong).status, 400);
        QCOMPARE(signIn(api, from, account.email, wrong).status, 429);
    }

    void ownerKeepsAWayIn_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("spendCodes");
        QTest::addColumn<QString>("way");
        for (const char *engine : {"sqlite", "postgres"}) {
            for (const bool spendCodes : {true, false}) {
                for (const char *way : {"code sign-in", "reset by code", "reset by token", "password change"})
                    QTest::addRow("%s: %s, %s", engine, spendCodes ? "codes spent" : "guesses only", way)
                        << QString::fromLatin1(engine) << spendCodes << QString::fromLatin1(way);
            }
        }
    }

    // Strangers from several addresses keep the password back-off going and, in some rows, spend
    // their shares of the owner's code mails too. The owner, from their own address, still gets in
    // each way, and then signs in with their password: getting in another way ends the back-off.
    void ownerKeepsAWayIn()
    {
        QFETCH(bool, spendCodes);
        QFETCH(QString, way);
        START_SERVER(server, QJsonObject());
        Api api(server->baseUrl());
        const Account account = createAccount(api, server->dataDir());
        for (int stranger = 0; stranger < 3; ++stranger) {
            const QByteArray from = freshAddress();
            if (spendCodes) {
                int status = 0;
                for (int i = 0; i < 6; ++i)
                    status = requestCode(api, from, account.email).status;
                QCOMPARE(status, 429);
            }
            for (int i = 0; i < 2; ++i)
                signIn(api, from, account.email, QStringLiteral("a guess"));
        }
        QCOMPARE(signIn(api, freshAddress(), account.email, kPassword).status, 429);
        const int mailsBefore = mailCount(server->dataDir(), account.email);

        const QByteArray owner = freshAddress();
        QString password = kPassword;
        const QString newPassword = QStringLiteral("a new password 5");
        if (way == QLatin1String("code sign-in") || way == QLatin1String("reset by code")) {
            const HttpReply requested = requestCode(api, owner, account.email);
            QCOMPARE(requested.status, 200);
            QCOMPARE(mailCount(server->dataDir(), account.email), mailsBefore + 1);
            const QJsonValue otpId = requested.object.value(QStringLiteral("otpId"));
            const QString code = readCode(server->dataDir(), account.email);
            if (way == QLatin1String("code sign-in")) {
                QCOMPARE(postFrom(api, owner, kUsers + QStringLiteral("/auth-with-otp"),
                                  {{"otpId", otpId}, {"password", code}})
                             .status,
                         200);
            } else {
                QCOMPARE(
                    postFrom(
                        api, owner, QStringLiteral("/api/vellora/reset-password"),
                        {{"otpId", otpId}, {"code", code}, {"password", newPassword}, {"passwordConfirm", newPassword}})
                        .status,
                    200);
                password = newPassword;
            }
        } else if (way == QLatin1String("reset by token")) {
            QCOMPARE(
                postFrom(api, owner, kUsers + QStringLiteral("/request-password-reset"), {{"email", account.email}})
                    .status,
                204);
            QCOMPARE(mailCount(server->dataDir(), account.email), mailsBefore + 1);
            const QString token =
                QRegularExpression(QStringLiteral("\\b[\\w-]+\\.[\\w-]+\\.[\\w-]+\\b"))
                    .match(lastMail(server->dataDir(), account.email).section(QStringLiteral("\r\n\r\n"), 1))
                    .captured();
            QCOMPARE(postFrom(api, owner, kUsers + QStringLiteral("/confirm-password-reset"),
                              {{"token", token}, {"password", newPassword}, {"passwordConfirm", newPassword}})
                         .status,
                     204);
            password = newPassword;
        } else {
            // Strangers' wrong sign-ins do not refuse the session's right current password.
            QCOMPARE(sendFrom(api, owner, "PATCH", kUsers + QStringLiteral("/records/") + account.id,
                              {{"oldPassword", kPassword}, {"password", newPassword}, {"passwordConfirm", newPassword}},
                              account.token)
                         .status,
                     200);
            password = newPassword;
        }
        QCOMPARE(signIn(api, owner, account.email, password).status, 200);
    }

    void sessionChecksBackOffOnTheirOwn_data()
    {
        engines();
    }

    // An unknown identity backs off like a real one. A session's checks of its own password count
    // on the account: a thief holding a session backs off like a guesser at sign-in, while the
    // sign-in back-off never refuses them.
    void sessionChecksBackOffOnTheirOwn()
    {
        START_SERVER(server, QJsonObject());
        Api api(server->baseUrl());
        const QByteArray from = freshAddress();
        const QString nobody = uniqueEmail(QStringLiteral("nobody"));
        QList<int> statuses;
        for (int i = 0; i < 6; ++i)
            statuses.append(signIn(api, from, nobody, QStringLiteral("guess %1").arg(i)).status);
        QCOMPARE(statuses, (QList<int>{400, 400, 400, 400, 400, 429}));

        const Account account = createAccount(api, server->dataDir());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(signIn(api, freshAddress(), account.email, QStringLiteral("a guess")).status, 400);
        QCOMPARE(signIn(api, from, account.email, kPassword).status, 429);

        const QString newPassword = QStringLiteral("a new password 3");
        const auto changePassword = [&](const QString &oldPassword) {
            return sendFrom(api, from, "PATCH", kUsers + QStringLiteral("/records/") + account.id,
                            {{"oldPassword", oldPassword}, {"password", newPassword}, {"passwordConfirm", newPassword}},
                            account.token);
        };
        for (int i = 0; i < 5; ++i) {
            const HttpReply reply = changePassword(QStringLiteral("wrong %1").arg(i));
            QCOMPARE(reply.status, 400);
            QCOMPARE(fieldCode(reply, QStringLiteral("oldPassword")),
                     QStringLiteral("validation_invalid_old_password"));
        }
        const HttpReply refused = changePassword(kPassword);
        QCOMPARE(refused.status, 429);
        QVERIFY(advanceClock(api, retryAfter(refused)));
        QCOMPARE(changePassword(kPassword).status, 200);
        QCOMPARE(signIn(api, from, account.email, newPassword).status, 200);
    }

    void simultaneousGuessesGetFiveTries_data()
    {
        engines();
    }

    // The count and the check are one locked step: guesses sent at once get five tries between them.
    void simultaneousGuessesGetFiveTries()
    {
        START_SERVER(server, QJsonObject());
        Api api(server->baseUrl());
        const Account account = createAccount(api, server->dataDir());
        const QByteArray body =
            QJsonDocument(QJsonObject{{"identity", account.email}, {"password", QStringLiteral("guess")}})
                .toJson(QJsonDocument::Compact);
        HttpCall guess{"POST", kUsers + QStringLiteral("/auth-with-password"), body};
        guess.headers = {{"X-Forwarded-For", freshAddress()}};
        QList<HttpCall> calls;
        for (int i = 0; i < 16; ++i)
            calls.append(guess);
        QMap<int, int> byStatus;
        for (const HttpReply &reply : api.sendAll(calls))
            ++byStatus[reply.status];
        QCOMPARE(byStatus, (QMap<int, int>{{400, 5}, {429, 11}}));
    }

    void failuresPerAddress_data()
    {
        engines();
    }

    // One address gets a number of failures over all identities; other addresses are not held up.
    void failuresPerAddress()
    {
        START_SERVER(server, (QJsonObject{{"passwordAddressFailureLimit", 6}}));
        Api api(server->baseUrl());
        const QByteArray from = freshAddress();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(signIn(api, from, uniqueEmail(QStringLiteral("spray")), QStringLiteral("guess")).status, 400);
        const HttpReply refused = signIn(api, from, uniqueEmail(QStringLiteral("spray")), QStringLiteral("guess"));
        QCOMPARE(refused.status, 429);
        QVERIFY(retryAfter(refused) > 800 && retryAfter(refused) <= 900);
        QCOMPARE(signIn(api, freshAddress(), uniqueEmail(QStringLiteral("spray")), QStringLiteral("guess")).status,
                 400);
        // A hop that is not an address ends the reading: the proxy's own address counts then.
        HttpCall spoofed{"POST", kUsers + QStringLiteral("/auth-with-password"),
                         QJsonDocument(QJsonObject{{"identity", uniqueEmail()}, {"password", QStringLiteral("x")}})
                             .toJson(QJsonDocument::Compact)};
        spoofed.headers = {{"X-Forwarded-For", from + ", not-an-address"}};
        QCOMPARE(api.send(spoofed).status, 400);
    }

    void codeRequestsPerAddress_data()
    {
        engines();
    }

    // One client gets a share of each address's codes and a bound on all the codes it asks for:
    // the codes and counts it leaves behind stay few however many addresses it names. Other
    // clients are not held up.
    void codeRequestsPerAddress()
    {
        START_SERVER(server, (QJsonObject{{"otpRequestLimit", 3}, {"otpAddressRequestLimit", 5}}));
        Api api(server->baseUrl());
        const QString known = uniqueEmail(QStringLiteral("owner"));
        QCOMPARE(api.post(kUsers + QStringLiteral("/records"),
                          {{"email", known}, {"password", kPassword}, {"passwordConfirm", kPassword}})
                     .status,
                 200);
        const QByteArray from = freshAddress();
        QList<int> statuses;
        for (int i = 0; i < 4; ++i)
            statuses.append(requestCode(api, from, known).status);
        QCOMPARE(statuses, (QList<int>{200, 200, 200, 429}));
        QVERIFY(retryAfter(requestCode(api, from, known)) > 500);

        statuses.clear();
        for (int i = 0; i < 10; ++i)
            statuses.append(requestCode(api, from, uniqueEmail(QStringLiteral("flood"))).status);
        QCOMPARE(statuses, (QList<int>{200, 200, 429, 429, 429, 429, 429, 429, 429, 429}));
        QCOMPARE(runSql(*server, QStringLiteral("SELECT COUNT(*) FROM otps WHERE email LIKE 'flood.%'")), 2);
        QCOMPARE(runSql(*server, QStringLiteral("SELECT COUNT(*) FROM rate_events WHERE key LIKE '%%1%'")
                                     .arg(QString::fromLatin1(from))),
                 2 * 5);
        QCOMPARE(mailCount(server->dataDir(), known), 3);

        QCOMPARE(requestCode(api, freshAddress(), uniqueEmail(QStringLiteral("flood"))).status, 200);
    }

    void signUpsPerAddress_data()
    {
        engines();
    }

    void signUpsPerAddress()
    {
        START_SERVER(server, (QJsonObject{{"signUpLimit", 2}}));
        Api api(server->baseUrl());
        const auto signUp = [&](const QByteArray &from) {
            const QString email = uniqueEmail(QStringLiteral("new"));
            return postFrom(api, from, kUsers + QStringLiteral("/records"),
                            {{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}});
        };
        const QByteArray from = freshAddress();
        QCOMPARE(signUp(from).status, 200);
        QCOMPARE(signUp(from).status, 200);
        const HttpReply refused = signUp(from);
        QCOMPARE(refused.status, 429);
        QVERIFY(retryAfter(refused) > 3000);
        QVERIFY2(refused.message().contains(QStringLiteral("注册次数过多")), refused.body.constData());
        QCOMPARE(signUp(freshAddress()).status, 200);
    }

    void expiredCountsAreSwept_data()
    {
        engines();
    }

    // Each count goes once its own window is over, and so do expired codes, whether or not its key
    // is asked about again: the tables stop growing.
    void expiredCountsAreSwept()
    {
        START_SERVER(server, QJsonObject());
        Api api(server->baseUrl());
        const QByteArray from = freshAddress();
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(requestCode(api, from, uniqueEmail(QStringLiteral("swept"))).status, 200);
            QCOMPARE(signIn(api, from, uniqueEmail(QStringLiteral("swept")), QStringLiteral("guess")).status, 400);
        }
        QCOMPARE(postFrom(api, from, kUsers + QStringLiteral("/records"),
                          {{"email", uniqueEmail(QStringLiteral("swept"))},
                           {"password", kPassword},
                           {"passwordConfirm", kPassword}})
                     .status,
                 200);
        const auto counted = [&](const QString &table, const QString &prefix) {
            return runSql(*server, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE key LIKE '%2%%3%'")
                                       .arg(table, prefix, QString::fromLatin1(from)));
        };
        const auto codes = [&] {
            return runSql(*server, QStringLiteral("SELECT COUNT(*) FROM otps WHERE email LIKE 'swept.%'"));
        };
        QVERIFY(counted(QStringLiteral("rate_events"), QStringLiteral("code")) > 0);
        QCOMPARE(counted(QStringLiteral("rate_events"), QStringLiteral("sign-up")), 1);
        QCOMPARE(counted(QStringLiteral("auth_failures"), QString()), 1);
        // The codes asked for unknown addresses are stored all the same.
        QCOMPARE(codes(), 4);

        // Past the codes' window and life: their counts and the codes go at the next request of
        // anyone, while sign-ups and wrong passwords, counted longer, stay.
        QVERIFY(advanceClock(api, 601));
        QCOMPARE(requestCode(api, freshAddress(), uniqueEmail()).status, 200);
        QCOMPARE(counted(QStringLiteral("rate_events"), QStringLiteral("code")), 0);
        QCOMPARE(codes(), 0);
        QCOMPARE(counted(QStringLiteral("rate_events"), QStringLiteral("sign-up")), 1);
        QCOMPARE(counted(QStringLiteral("auth_failures"), QString()), 1);

        QVERIFY(advanceClock(api, 3000));
        QCOMPARE(requestCode(api, freshAddress(), uniqueEmail()).status, 200);
        QCOMPARE(counted(QStringLiteral("rate_events"), QString()), 0);
        QCOMPARE(counted(QStringLiteral("auth_failures"), QString()), 0);
        QVERIFY2(!server->standardError().contains(QStringLiteral("removing expired")),
                 qPrintable(server->standardError().right(2000)));
    }
};

VELLORA_TEST_MAIN_CORE(ServerSignInLimitsTest)
#include "sign_in_limits_test.moc"
