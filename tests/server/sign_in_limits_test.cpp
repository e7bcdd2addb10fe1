// The limits around signing in, against the real server on both engines: the back-off after wrong
// passwords, the failures per client address, code requests per address and e-mail, sign-ups per
// address, and the sweep that keeps the counts from growing. Client addresses other than loopback
// come through "X-Forwarded-For" from a trusted proxy (the test itself on 127.0.0.1).
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <libpq-fe.h>

using namespace vellora::test;

namespace {

const QString kUsers = QStringLiteral("/api/collections/users");

// A client address of its own for each caller, so counts never meet across tests that share a
// PostgreSQL database.
QByteArray freshAddress()
{
    const quint32 bits = QRandomGenerator::global()->generate();
    return QStringLiteral("10.%1.%2.%3").arg(bits >> 16 & 0xFF).arg(bits >> 8 & 0xFF).arg(bits & 0xFF).toLatin1();
}

HttpReply postFrom(Api &api, const QByteArray &address, const QString &path, const QJsonObject &body,
                   const QString &token = {})
{
    HttpCall call{"POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), token};
    call.headers = {{"X-Forwarded-For", address}};
    return api.send(call);
}

HttpReply signIn(Api &api, const QByteArray &address, const QString &identity, const QString &password)
{
    return postFrom(api, address, kUsers + QStringLiteral("/auth-with-password"),
                    {{"identity", identity}, {"password", password}});
}

int retryAfter(const HttpReply &reply)
{
    return reply.headers.value("retry-after").toInt();
}

// Runs a statement on the server's own database (its SQLite file, or the PostgreSQL database)
// and gives the first value it answers: 0 when it answers none, -1 when it fails.
int runSql(ServerProcess &server, const QString &sql)
{
    if (server.process().arguments().contains(QStringLiteral("--database"))) {
        PGconn *connection = PQconnectdb(postgresUrl().toUtf8().constData());
        PGresult *result = PQexec(connection, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        const int count = status == PGRES_COMMAND_OK ? 0
                          : status == PGRES_TUPLES_OK && PQntuples(result) > 0
                              ? QByteArray(PQgetvalue(result, 0, 0)).toInt()
                              : -1;
        PQclear(result);
        PQfinish(connection);
        return count;
    }
    const QString name = QStringLiteral("limits-inspect");
    int count = -1;
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(server.databaseFile());
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql))
                count = query.next() ? query.value(0).toInt() : 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

class ServerSignInLimitsTest : public QObject
{
    Q_OBJECT

    // A started server on the engine of the current data row; skips the row without PostgreSQL.
    std::unique_ptr<ServerProcess> startServer(QJsonObject settings)
    {
        QFETCH(QString, engine);
        if (engine == QLatin1String("postgres") && postgresUrl().isEmpty())
            return nullptr;
        settings.insert(QStringLiteral("trustedProxies"), QJsonArray{QStringLiteral("127.0.0.1")});
        auto server =
            std::make_unique<ServerProcess>(settings, engine == QLatin1String("postgres") ? postgresUrl() : QString());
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
        if (engine == QLatin1String("postgres") && postgresUrl().isEmpty())                                            \
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");                          \
        QFAIL("the server did not start");                                                                             \
    }

    static void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

private Q_SLOTS:
    void wrongPasswordsBackOff_data()
    {
        engines();
    }

    // Five failures start a back-off that doubles with each further failure; during it even the
    // right password is refused, a success clears the count, and code sign-in stays open.
    void wrongPasswordsBackOff()
    {
        // Back-offs long enough that a slow (sanitized, loaded) server still answers inside them.
        START_SERVER(server, (QJsonObject{{"passwordBackoffSeconds", 4}, {"passwordBackoffMaxSeconds", 8}}));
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
        // The seconds left, so a slow answer may show fewer.
        QVERIFY2(retryAfter(refused) >= 1 && retryAfter(refused) <= 4,
                 qPrintable(QString::number(retryAfter(refused))));
        QCOMPARE(refused.object.value(QStringLiteral("status")).toInt(), 429);
        QCOMPARE(refused.object.value(QStringLiteral("data")).toObject(), QJsonObject());
        QVERIFY2(refused.message().contains(QStringLiteral("验证码")), refused.body.constData());
        // Another address does not escape the identity's back-off.
        QCOMPARE(signIn(api, freshAddress(), account.email, kPassword).status, 429);

        // The owner still signs in by code meanwhile.
        const HttpReply requested =
            postFrom(api, from, kUsers + QStringLiteral("/request-otp"), {{"email", account.email}});
        QCOMPARE(postFrom(api, from, kUsers + QStringLiteral("/auth-with-otp"),
                          {{"otpId", requested.object.value(QStringLiteral("otpId"))},
                           {"password", readCode(server->dataDir(), account.email)}})
                     .status,
                 200);

        QTest::qWait(retryAfter(refused) * 1000 + 100);
        QCOMPARE(signIn(api, from, account.email, wrong).status, 400);
        refused = signIn(api, from, account.email, kPassword);
        QCOMPARE(refused.status, 429);
        // Doubled: more than the first back-off could ever show.
        QVERIFY2(retryAfter(refused) > 4 && retryAfter(refused) <= 8, qPrintable(QString::number(retryAfter(refused))));

        QTest::qWait(retryAfter(refused) * 1000 + 100);
        QCOMPARE(signIn(api, from, account.email, kPassword).status, 200);
        // Counting starts again after the success.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(signIn(api, from, account.email, wrong).status, 400);
        QCOMPARE(signIn(api, from, account.email, wrong).status, 429);
    }

    void guessesCountAlikeWhereverTheyCome_data()
    {
        engines();
    }

    // An unknown identity backs off like a real one, and a password change's old-password check
    // counts on the same key as sign-in.
    void guessesCountAlikeWhereverTheyCome()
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
        const QString path = kUsers + QStringLiteral("/records/") + account.id;
        const auto changePassword = [&](const QString &oldPassword) {
            HttpCall call{"PATCH", path,
                          QJsonDocument(QJsonObject{{"oldPassword", oldPassword},
                                                    {"password", QStringLiteral("a new password 3")},
                                                    {"passwordConfirm", QStringLiteral("a new password 3")}})
                              .toJson(QJsonDocument::Compact),
                          account.token};
            call.headers = {{"X-Forwarded-For", from}};
            return api.send(call);
        };
        for (int i = 0; i < 5; ++i) {
            const HttpReply reply = changePassword(QStringLiteral("wrong %1").arg(i));
            QCOMPARE(reply.status, 400);
            QCOMPARE(fieldCode(reply, QStringLiteral("oldPassword")),
                     QStringLiteral("validation_invalid_old_password"));
        }
        QCOMPARE(changePassword(kPassword).status, 429);
        QCOMPARE(signIn(api, from, account.email, kPassword).status, 429);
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
        // A hop that is not an address ends the reading: the proxy's own address counts then. That
        // address is 127.0.0.1, whose failures from the other server tests sharing the PostgreSQL
        // cluster also count there, so only a fresh SQLite database shows its count alone.
        if (QByteArray(QTest::currentDataTag()) != "sqlite")
            return;
        HttpCall spoofed{"POST", kUsers + QStringLiteral("/auth-with-password"),
                         QJsonDocument(QJsonObject{{"identity", uniqueEmail()}, {"password", QStringLiteral("x")}})
                             .toJson(QJsonDocument::Compact)};
        spoofed.headers = {{"X-Forwarded-For", from + ", not-an-address"}};
        QCOMPARE(api.send(spoofed).status, 400);
    }

    void codeRequestsPerAddressAndEmail_data()
    {
        engines();
    }

    // A stranger's requests for someone's codes use up the stranger's share, not the owner's.
    void codeRequestsPerAddressAndEmail()
    {
        START_SERVER(server, (QJsonObject{{"otpRequestLimit", 3}, {"otpEmailRequestLimit", 5}}));
        Api api(server->baseUrl());
        const QString email = uniqueEmail(QStringLiteral("owner"));
        QCOMPARE(api.post(kUsers + QStringLiteral("/records"),
                          {{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}})
                     .status,
                 200);
        const auto request = [&](const QByteArray &from) {
            return postFrom(api, from, kUsers + QStringLiteral("/request-otp"), {{"email", email}});
        };
        const QByteArray stranger = freshAddress();
        QList<int> statuses;
        for (int i = 0; i < 5; ++i)
            statuses.append(request(stranger).status);
        QCOMPARE(statuses, (QList<int>{200, 200, 200, 429, 429}));
        QVERIFY(retryAfter(request(stranger)) > 500);

        const QByteArray owner = freshAddress();
        const HttpReply mine = request(owner);
        QCOMPARE(mine.status, 200);
        QCOMPARE(postFrom(api, owner, kUsers + QStringLiteral("/auth-with-otp"),
                          {{"otpId", mine.object.value(QStringLiteral("otpId"))},
                           {"password", readCode(server->dataDir(), email)}})
                     .status,
                 200);
        // The address itself gets a bounded number of mails, whoever asks.
        QCOMPARE(request(freshAddress()).status, 200);
        QCOMPARE(request(freshAddress()).status, 429);
        QCOMPARE(mailCount(server->dataDir(), email), 5);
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

    // Expired counts of every key go, not only of keys asked about again: the tables stop growing.
    void expiredCountsAreSwept()
    {
        START_SERVER(server, (QJsonObject{{"otpRequestWindowSeconds", 2},
                                          {"signUpWindowSeconds", 2},
                                          {"passwordFailureWindowSeconds", 2}}));
        Api api(server->baseUrl());
        const QByteArray from = freshAddress();
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(postFrom(api, from, kUsers + QStringLiteral("/request-otp"),
                              {{"email", uniqueEmail(QStringLiteral("swept"))}})
                         .status,
                     200);
            QCOMPARE(signIn(api, from, uniqueEmail(QStringLiteral("swept")), QStringLiteral("guess")).status, 400);
        }
        const auto counted = [&](const QString &table) {
            return runSql(
                *server,
                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE key LIKE '%%2%'").arg(table, QString::fromLatin1(from)));
        };
        // (A slow run may already have swept the first of them.)
        QVERIFY(counted(QStringLiteral("rate_events")) > 0);
        QCOMPARE(counted(QStringLiteral("auth_failures")), 1);
        // The codes asked for unknown addresses are stored all the same; here they have expired.
        const QString codes = QStringLiteral("otps WHERE email LIKE 'swept.%'");
        QCOMPARE(runSql(*server, QStringLiteral("SELECT COUNT(*) FROM ") + codes), 4);
        QCOMPARE(runSql(*server, QStringLiteral("UPDATE otps SET expires_ms = 0 WHERE email LIKE 'swept.%'")), 0);

        // Later requests of other keys (from another address) sweep them away once they expire.
        const QByteArray later = freshAddress();
        QTRY_VERIFY_WITH_TIMEOUT(
            (postFrom(api, later, kUsers + QStringLiteral("/request-otp"), {{"email", uniqueEmail()}}).status == 200
             && counted(QStringLiteral("rate_events")) == 0 && counted(QStringLiteral("auth_failures")) == 0
             && runSql(*server, QStringLiteral("SELECT COUNT(*) FROM ") + codes) == 0),
            10000);
        QVERIFY2(!server->standardError().contains(QStringLiteral("removing expired")),
                 qPrintable(server->standardError().right(2000)));
    }
};

VELLORA_TEST_MAIN_CORE(ServerSignInLimitsTest)
#include "sign_in_limits_test.moc"
