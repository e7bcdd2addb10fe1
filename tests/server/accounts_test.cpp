/*
 * Starts a real server process and tests its account endpoints over HTTP: sign-up, mailed codes,
 * tokens, password resets, address changes, provider links, system mails and deletion. The tests
 * share one server and one client, created in initTestCase, and keep apart by using fresh
 * addresses. Codes are read from the mails the server leaves in its data folder. Where no endpoint
 * can set up or show a state, DatabaseFile works on the same SQLite file while the server runs.
 * The test of tokens in use starts a second server, as it needs a short token lifetime.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace vellora::test;

namespace {

const QString kUsers = QStringLiteral("/api/collections/users");

// Reads the middle one of the token's three dot-separated parts, which is Base64url without
// padding. The signature is not checked. A token with another number of parts, or a middle part
// that is not a JSON object, gives an empty object.
QJsonObject tokenClaims(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding
                                                                                   | QByteArray::OmitTrailingEquals))
        .object();
}

// Direct access to the server's SQLite file, for what no endpoint can set up or show.
class DatabaseFile
{
public:
    // Qt keeps connections in a global table by name. The counter gives each object its own,
    // "inspect-1", "inspect-2" and so on, so two of them can be open together.
    explicit DatabaseFile(const QString &path)
        : m_name(QStringLiteral("inspect-%1").arg(++s_count))
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // A connection should be removed only when no handle or query uses it any more. This holds
    // because the constructor and both methods keep theirs in local variables.
    ~DatabaseFile() { QSqlDatabase::removeDatabase(m_name); }

    // Binds the values to the `?` marks in order. True means that the statement ran, not that it
    // changed a row: an UPDATE that matches nothing is also true.
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec();
    }

    // A failed query gives -1, so that it can't be taken for a count of 0.
    int count(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }

private:
    static inline int s_count = 0;
    QString m_name;
};

// Runs the server program's own `post-mail` command on a data folder that a running server is
// using. A crash gives -1, which a test expecting exit code 0 will notice.
int postMail(const QString &dataDir, const QStringList &arguments)
{
    QProcess command;
    command.start(serverBinary(),
                  QStringList{QStringLiteral("post-mail"), QStringLiteral("--data"), dataDir} + arguments);
    command.waitForFinished(30000);
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

} // namespace

class ServerAccountsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    // Declared after the server, so it is destroyed before it.
    std::unique_ptr<Api> m_api;

    QString data() const { return m_server->dataDir(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>();
        // For the count of password hashes.
        m_server->useTestHooks();
        QString error;
        // The hooks have to be switched on before this start. If it fails, Qt Test skips the test
        // functions, so they can count on a running server.
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // Created only now, as the client needs the address of the started server.
        m_api = std::make_unique<Api>(m_server->baseUrl());
    }

    // Runs after the last test. An exit code of 0 shows that the server still stopped in good
    // order after all of them.
    void cleanupTestCase() { QCOMPARE(m_server->stop(), 0); }

    // Follows one account from sign-up through the first code to a password sign-in. The steps
    // build on each other and can't be reordered.
    void signUpThenCodeThenPassword()
    {
        const QString email = uniqueEmail();
        const HttpReply created =
            m_api->post(kUsers + QStringLiteral("/records"), {{"email", email},
                                                              {"password", kPassword},
                                                              {"passwordConfirm", kPassword},
                                                              {"name", QStringLiteral("  小明 ")}});
        QCOMPARE(created.status, 200);
        // The default of true makes a missing field fail the check, where a plain toBool() would
        // read it as false and pass.
        QCOMPARE(created.object.value(QStringLiteral("verified")).toBool(true), false);
        // The name was sent with spaces around it and comes back trimmed.
        QCOMPARE(created.object.value(QStringLiteral("name")).toString(), QStringLiteral("小明"));
        QCOMPARE(created.object.value(QStringLiteral("id")).toString().size(), 15);
        // Signing up does not sign in: the reply has no token, and nothing about the password.
        QVERIFY(!created.body.contains("password") && !created.body.contains("token"));

        // Before the address is verified: the right password is told so, a wrong one learns nothing.
        const HttpReply early =
            m_api->post(kUsers + QStringLiteral("/auth-with-password"), {{"identity", email}, {"password", kPassword}});
        QVERIFY(early.status >= 400);
        QVERIFY2(early.message().contains(QStringLiteral("请先验证邮箱")), early.body.constData());
        const HttpReply wrong = m_api->post(kUsers + QStringLiteral("/auth-with-password"),
                                            {{"identity", email}, {"password", QStringLiteral("not the one")}});
        QCOMPARE(wrong.status, 400);
        QCOMPARE(wrong.message(), QStringLiteral("Failed to authenticate."));

        // The reply carries the id and the mail carries the code. Signing in needs both.
        const HttpReply requested = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", email}});
        QCOMPARE(requested.status, 200);
        const QString code = readCode(data(), email);
        QCOMPARE(code.size(), 6);
        // The mail is in two languages and both must give the lifetime. The 600 seconds checked at
        // the end of this test are the same 10 minutes.
        QVERIFY(lastMail(data(), email).contains(QStringLiteral("10 分钟内有效")));
        QVERIFY(lastMail(data(), email).contains(QStringLiteral("expires in 10 minutes")));
        // This endpoint takes the code in the field called `password`.
        const HttpReply signedIn =
            m_api->post(kUsers + QStringLiteral("/auth-with-otp"),
                        {{"otpId", requested.object.value(QStringLiteral("otpId"))}, {"password", code}});
        QCOMPARE(signedIn.status, 200);
        const QJsonObject record = signedIn.object.value(QStringLiteral("record")).toObject();
        QCOMPARE(record.value(QStringLiteral("verified")).toBool(), true);
        QCOMPARE(record.value(QStringLiteral("email")).toString(), email);
        const QString token = signedIn.object.value(QStringLiteral("token")).toString();
        // The claims are read without the server's help, to check what a client would find in the
        // token.
        const QJsonObject claims = tokenClaims(token);
        QCOMPARE(claims.value(QStringLiteral("id")).toString(), record.value(QStringLiteral("id")).toString());
        QCOMPARE(claims.value(QStringLiteral("type")).toString(), QStringLiteral("auth"));
        QCOMPARE(claims.value(QStringLiteral("collectionId")).toString(), QStringLiteral("_pb_users_auth_"));
        QCOMPARE(claims.value(QStringLiteral("refreshable")).toBool(), true);
        // `exp` counts seconds since the epoch, like the clock it is compared with.
        QVERIFY(claims.value(QStringLiteral("exp")).toDouble() > QDateTime::currentSecsSinceEpoch());

        // A used code is gone.
        const HttpReply again =
            m_api->post(kUsers + QStringLiteral("/auth-with-otp"),
                        {{"otpId", requested.object.value(QStringLiteral("otpId"))}, {"password", code}});
        QCOMPARE(again.status, 400);

        // Verifying the address by code replaced the sign-up's password: the owner of the address
        // sets one with a code.
        QCOMPARE(
            m_api->post(kUsers + QStringLiteral("/auth-with-password"), {{"identity", email}, {"password", kPassword}})
                .status,
            400);
        // The first code is spent, so a new one is needed. The reset endpoint takes it in `code`,
        // because `password` holds the new password there.
        const HttpReply resetCode = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", email}});
        QCOMPARE(m_api
                     ->post(QStringLiteral("/api/vellora/reset-password"),
                            {{"otpId", resetCode.object.value(QStringLiteral("otpId"))},
                             {"code", readCode(data(), email)},
                             {"password", kPassword},
                             {"passwordConfirm", kPassword}})
                     .status,
                 200);
        // The address is sent in capitals to show that sign-in ignores its case.
        const HttpReply password = m_api->post(kUsers + QStringLiteral("/auth-with-password"),
                                               {{"identity", email.toUpper()}, {"password", kPassword}});
        QCOMPARE(password.status, 200);
        QVERIFY(!password.object.value(QStringLiteral("token")).toString().isEmpty());

        const HttpReply methods = m_api->get(kUsers + QStringLiteral("/auth-methods"));
        QCOMPARE(methods.object.value(QStringLiteral("otp")).toObject().value(QStringLiteral("duration")).toInt(), 600);
    }

    // Someone who signs up with another person's address gets nothing from it: the owner's first
    // code sign-in voids their password, and an unverified sign-up soon stops holding the address.
    void preRegisteredAddressesAreNotTakenOver()
    {
        const QString intruderPassword = QStringLiteral("the intruder's own");
        const auto signUp = [this, &intruderPassword](const QString &email) {
            return m_api->post(
                kUsers + QStringLiteral("/records"),
                {{"email", email}, {"password", intruderPassword}, {"passwordConfirm", intruderPassword}});
        };
        const auto signInWith = [this](const QString &email, const QString &password) {
            return m_api->post(kUsers + QStringLiteral("/auth-with-password"),
                               {{"identity", email}, {"password", password}});
        };

        const QString owner = uniqueEmail(QStringLiteral("owner"));
        QCOMPARE(signUp(owner).status, 200);
        // Anyone may ask for a code, but it is mailed to the address, so only its owner can read
        // it.
        const HttpReply requested = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", owner}});
        const HttpReply signedIn = m_api->post(
            kUsers + QStringLiteral("/auth-with-otp"),
            {{"otpId", requested.object.value(QStringLiteral("otpId"))}, {"password", readCode(data(), owner)}});
        QCOMPARE(signedIn.status, 200);
        // The sign-in by code has voided the password chosen at sign-up, although it was the right
        // one until then.
        QCOMPARE(signInWith(owner, intruderPassword).status, 400);

        // Left unverified past its time, a sign-up makes way for the owner's own.
        const QString other = uniqueEmail(QStringLiteral("other"));
        const HttpReply squatted = signUp(other);
        QCOMPARE(squatted.status, 200);
        // While the unverified sign-up is fresh it still holds the address, even against the same
        // person trying again.
        QCOMPARE(signUp(other).status, 400);
        DatabaseFile db(m_server->databaseFile());
        // Moves the sign-up 3601 seconds into the past, an hour and one second, so that the test
        // need not wait for it to lapse.
        QVERIFY(db.exec(QStringLiteral("UPDATE users SET created_ms = created_ms - 3601000 WHERE id = ?"),
                        {squatted.object.value(QStringLiteral("id")).toString()}));
        const HttpReply own = m_api->post(kUsers + QStringLiteral("/records"),
                                          {{"email", other}, {"password", kPassword}, {"passwordConfirm", kPassword}});
        QCOMPARE(own.status, 200);
        // A new id shows that this is a new account and not the old one handed over with its data.
        QVERIFY(own.object.value(QStringLiteral("id")) != squatted.object.value(QStringLiteral("id")));
        // The lapsed sign-up is deleted, not merely stripped of its address.
        QCOMPARE(db.count(QStringLiteral("SELECT COUNT(*) FROM users WHERE id = ?"),
                          {squatted.object.value(QStringLiteral("id")).toString()}),
                 0);
        // A verified account never makes way.
        QVERIFY(db.exec(QStringLiteral("UPDATE users SET created_ms = created_ms - 3601000 WHERE email = ?"), {owner}));
        QCOMPARE(signUp(owner).status, 400);
    }

    void refreshAcceptsRawAndBearerTokens()
    {
        const Account account = createAccount(*m_api, data());
        // The header may hold the bare token or the usual "Bearer " form; both must lead to the
        // same account.
        for (const QString &header : {account.token, QStringLiteral("Bearer ") + account.token}) {
            const HttpReply refreshed = m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, header});
            QCOMPARE(refreshed.status, 200);
            QCOMPARE(refreshed.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("id")).toString(),
                     account.id);
            QVERIFY(!refreshed.object.value(QStringLiteral("token")).toString().isEmpty());
        }
        QString forged = account.token;
        // Changes the last character but one. In Base64 without padding the very last one can hold
        // bits that are not used, so a change there might decode to the same signature. The choice
        // between A and B makes sure the character really differs.
        forged[forged.size() - 2] = forged[forged.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        // The three cases are no token, text that is not a token, and a well-formed token whose
        // signature no longer fits.
        for (const QString &header : {QString(), QStringLiteral("garbage"), forged}) {
            const HttpReply refused = m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, header});
            QCOMPARE(refused.status, 401);
        }
    }

    // A token the server has just accepted is refused on the very next request once its user's
    // token key changes (as another server process on the same database would change it), once the
    // user is gone, and from the second its expiry passes.
    void aTokenInUseIsRefusedAtOnce()
    {
        // Five seconds is short enough to wait for a real expiry. The shared server keeps its
        // normal lifetime, or sessions in the other tests could run out midway.
        ServerProcess server(QJsonObject{{"tokenLifetimeSeconds", 5}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        DatabaseFile db(server.databaseFile());
        const QString records = QStringLiteral("/api/collections/sync_records/records");
        const auto status = [&](const QString &token) { return api.get(records, token).status; };

        // Record writes of a token used lately check its user in their own transaction: they are
        // refused at once too, and before any complaint about the body.
        int written = 0;
        // The counter gives each record its own id: r1, r2 and so on. With `valid` false the id is
        // emptied, which makes the body itself wrong; a 401 then shows that the token was judged
        // first.
        const auto create = [&](const QString &token, bool valid = true) {
            QJsonObject body{{"entity_type", "todo"}, {"record_id", QStringLiteral("r%1").arg(++written)}};
            if (!valid)
                body.insert(QStringLiteral("record_id"), QString());
            return api.post(records, body, token);
        };
        // Revision 2 is for updates that should pass. The ones that should be refused send 3, so a
        // single count at the end shows whether one slipped through.
        const auto update = [&](const QString &token, const QString &id, int revision = 2) {
            return api.patch(records + u'/' + id, QJsonObject{{"revision", revision}}, token).status;
        };
        // Maps an account's id to its first record, which the later updates aim at.
        QHash<QString, QString> recordOf;
        const auto accepted = [&] {
            // Makes an account whose token has just worked for reading, creating and updating. It
            // leaves two records per account, one created with each header form, and the check
            // further down counts on that. If a step fails it returns an empty Account, since
            // QVERIFY can't be used in a lambda that returns a value.
            const Account account = createAccount(api, server.dataDir());
            const HttpReply created = create(account.token);
            recordOf.insert(account.id, created.object.value(QStringLiteral("id")).toString());
            return status(account.token) == 200 && status(QStringLiteral("Bearer ") + account.token) == 200
                           && created.status == 200 && create(QStringLiteral("Bearer ") + account.token).status == 200
                           && update(account.token, recordOf.value(account.id)) == 200
                       ? account
                       : Account{};
        };
        // Each account is kept for a different first request after its change. One account would
        // not do, as the first refusal could influence how the server treats the next request.
        const Account rekeyed = accepted();
        const Account rekeyedThenUpdating = accepted();
        const Account rekeyedThenMalformed = accepted();
        const Account removed = accepted();
        const Account expiring = accepted();
        QVERIFY(!rekeyed.token.isEmpty() && !rekeyedThenUpdating.token.isEmpty()
                && !rekeyedThenMalformed.token.isEmpty() && !removed.token.isEmpty() && !expiring.token.isEmpty());

        // Changes the key behind the server's back. The server is not told, so it has to notice by
        // looking at the database.
        for (const Account &account : {rekeyed, rekeyedThenUpdating, rekeyedThenMalformed})
            QVERIFY(db.exec(QStringLiteral("UPDATE users SET token_key = 'another key' WHERE id = ?"), {account.id}));
        // The first requests after the change: a create, an update and a create with a faulty
        // body. The loop that follows repeats a create and adds a read for all three.
        QCOMPARE(create(rekeyed.token).status, 401);
        QCOMPARE(update(rekeyedThenUpdating.token, recordOf.value(rekeyedThenUpdating.id), 3), 401);
        QCOMPARE(create(rekeyedThenMalformed.token, false).status, 401);
        for (const Account &account : {rekeyed, rekeyedThenUpdating, rekeyedThenMalformed}) {
            QCOMPARE(create(account.token).status, 401);
            QCOMPARE(status(account.token), 401);
        }
        // Here the user's row is gone altogether. Deleting it directly in the database leaves the
        // records, so they can still be counted below.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM users WHERE id = ?"), {removed.id}));
        QCOMPARE(update(removed.token, recordOf.value(removed.id), 3), 401);
        QCOMPARE(create(removed.token).status, 401);
        QCOMPARE(status(removed.token), 401);
        // Nothing of theirs was written after all.
        for (const Account &account : {rekeyed, rekeyedThenUpdating, rekeyedThenMalformed, removed})
            QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM sync_records WHERE owner = ?"), {account.id}), 2);
        // The refused updates carried revision 3 and the accepted ones 2, so a count of 0 means
        // that no refused update was stored.
        QCOMPARE(db.count(QStringLiteral("SELECT count(*) FROM sync_records WHERE revision = 3"), {}), 0);

        const qint64 expires = tokenClaims(expiring.token).value(QStringLiteral("exp")).toInteger();
        // Without the claim `expires` would be 0, and the wait below would be over at once.
        QVERIFY(expires > 0);
        // The limit of 10 seconds is twice the token's lifetime, which leaves room on a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= expires, 10000);
        // The loop ends as soon as the clock reaches `exp`, so the token must already be refused
        // in that very second.
        QCOMPARE(status(expiring.token), 401);
        QCOMPARE(create(expiring.token).status, 401);
        QCOMPARE(server.stop(), 0);
    }

    // A token that is not one of ours in any way is a 401, never an internal error.
    void malformedTokensAre401_data()
    {
        QTest::addColumn<QString>("token");
        // Encodes a part as real tokens do, Base64url without padding. It takes raw bytes, so that
        // broken JSON and invalid UTF-8 can be packed as well.
        const auto part = [](const QByteArray &json) {
            return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        const QString header = part(R"({"alg":"HS256","typ":"JWT"})");
        // Well-formed claims with an expiry far in the future, so that a row can't be refused
        // merely for being out of date.
        const QString claims = part(R"({"collectionId":"_pb_users_auth_","exp":4102444800,"id":"abc","type":"auth"})");
        // These 32 bytes are as long as an HS256 signature but were not made with the server's
        // key. A row whose parts are otherwise in order is therefore still refused.
        const QString signature = part("0123456789abcdef0123456789abcdef");
        const auto token = [&](const QString &h, const QString &c) { return h + u'.' + c + u'.' + signature; };
        QTest::newRow("alg a number") << token(part(R"({"alg":5})"), claims);
        QTest::newRow("alg a list") << token(part(R"({"alg":["HS256"]})"), claims);
        QTest::newRow("alg none") << token(part(R"({"alg":"none"})"), claims);
        QTest::newRow("header a list") << token(part("[]"), claims);
        // 3000 nested lists would strain a parser that calls itself for each level. The answer
        // must be a plain 401 here too.
        QTest::newRow("header nested deeply") << token(part(QByteArray(3000, '[') + QByteArray(3000, ']')), claims);
        QTest::newRow("header malformed UTF-8") << token(part("{\"alg\":\"HS256\xff\"}"), claims);
        QTest::newRow("type a number") << token(header, part(R"({"collectionId":"_pb_users_auth_","exp":4102444800,)"
                                                             R"("id":"abc","type":1})"));
        QTest::newRow("collection an object")
            << token(header, part(R"({"collectionId":{},"exp":4102444800,"id":"abc","type":"auth"})"));
        QTest::newRow("id a number") << token(
            header, part(R"({"collectionId":"_pb_users_auth_","exp":4102444800,"id":7,"type":"auth"})"));
        // In a raw string the escape stays as written, so the zero character comes into being only
        // when the server parses the JSON.
        QTest::newRow("id with U+0000") << token(
            header, part(R"({"collectionId":"_pb_users_auth_","exp":4102444800,"id":"abc\u0000x","type":"auth"})"));
        QTest::newRow("exp as text") << token(
            header, part(R"({"collectionId":"_pb_users_auth_","exp":"never","id":"abc","type":"auth"})"));
        QTest::newRow("claims a number") << token(header, part("42"));
        // The last rows break the outer form: too few parts, too many, a part that is not Base64,
        // and three parts that are all empty.
        QTest::newRow("two parts") << header + u'.' + claims;
        QTest::newRow("four parts") << token(header, claims) + u'.' + signature;
        QTest::newRow("not base64") << token(QStringLiteral("!!!"), claims);
        QTest::newRow("empty parts") << QStringLiteral("..");
    }

    void malformedTokensAre401()
    {
        QFETCH(QString, token);
        // Tries a sign-in route and a record route, as each has to refuse the token itself, and
        // both with and without "Bearer ".
        for (const QString &path :
             {kUsers + QStringLiteral("/auth-refresh"), QStringLiteral("/api/collections/sync_records/records")}) {
            const QByteArray method = path.endsWith(QStringLiteral("refresh")) ? "POST" : "GET";
            for (const QString &header : {token, QStringLiteral("Bearer ") + token}) {
                const HttpReply reply = m_api->send({method, path, {}, header});
                QCOMPARE(reply.status, 401);
                // The error body repeats the HTTP status, and clients may read either.
                QCOMPARE(reply.object.value(QStringLiteral("status")).toInt(), 401);
            }
        }
        // The server's error output covers its whole run so far, so an internal error in an
        // earlier test also shows up here. The failure message quotes the last 2000 characters.
        QVERIFY2(!m_server->standardError().contains(QStringLiteral("internal error")),
                 qPrintable(m_server->standardError().right(2000)));
    }

    void signUpRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        // Each row breaks one rule and keeps the other fields valid, so the reported code can be
        // tied to that rule. The rows can share this address because none of them creates an
        // account.
        const QString email = uniqueEmail();
        const QString taken = uniqueEmail();
        // This sign-up runs while the rows are being built, so the address is taken by the time
        // the first row is tested.
        m_api->post(kUsers + QStringLiteral("/records"),
                    {{"email", taken}, {"password", kPassword}, {"passwordConfirm", kPassword}});
        // Sent in capitals: an address counts as taken whatever its case.
        QTest::newRow("taken address, other case")
            << QJsonObject{{"email", taken.toUpper()}, {"password", kPassword}, {"passwordConfirm", kPassword}}
            << "email"
            << "validation_not_unique";
        QTest::newRow("not an address") << QJsonObject{{"email", "nobody"},
                                                       {"password", kPassword},
                                                       {"passwordConfirm", kPassword}}
                                        << "email"
                                        << "validation_is_email";
        QTest::newRow("7 characters") << QJsonObject{{"email", email},
                                                     {"password", "1234567"},
                                                     {"passwordConfirm", "1234567"}}
                                      << "password"
                                      << "validation_min_text_constraint";
        QTest::newRow("confirmation differs")
            << QJsonObject{{"email", email}, {"password", kPassword}, {"passwordConfirm", "something else"}}
            << "passwordConfirm"
            << "validation_values_mismatch";
        QTest::newRow("33-character name") << QJsonObject{{"email", email},
                                                          {"password", kPassword},
                                                          {"passwordConfirm", kPassword},
                                                          {"name", QString(33, u'名')}}
                                           << "name"
                                           << "validation_max_text_constraint";
    }

    void signUpRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, field);
        QFETCH(QString, code);
        const HttpReply reply = m_api->post(kUsers + QStringLiteral("/records"), body);
        // The status is the same for all rows; the code listed under the faulty field tells them
        // apart.
        QCOMPARE(reply.status, 400);
        QCOMPARE(fieldCode(reply, field), code);
    }

    void codesAreLimited()
    {
        // An unknown address gets an id all the same, and no mail; the id then answers tries just
        // like a real code's: five wrong ones spend it, and after that even the right code is refused.
        const QString stranger = uniqueEmail(QStringLiteral("stranger"));
        // The reply looks the same as for a known address, down to the length of the id, so it
        // does not reveal whether an account exists. The missing mail is the one difference.
        const HttpReply unknown = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", stranger}});
        QCOMPARE(unknown.status, 200);
        QCOMPARE(unknown.object.value(QStringLiteral("otpId")).toString().size(), 15);
        QCOMPARE(mailCount(data(), stranger), 0);

        const Account account = createAccount(*m_api, data());
        const HttpReply requested = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", account.email}});
        const QString code = readCode(data(), account.email);
        // Has to differ from the real code, which could by chance be 000000.
        const QString wrongCode =
            code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        // Sends five wrong codes and then the right one, and returns status and message of each
        // try. The right code comes last to show that it no longer helps.
        const auto tries = [this, &code, &wrongCode](const HttpReply &request) {
            QList<std::pair<int, QString>> answers;
            for (const QString &attempt : {wrongCode, wrongCode, wrongCode, wrongCode, wrongCode, code}) {
                const HttpReply reply =
                    m_api->post(kUsers + QStringLiteral("/auth-with-otp"),
                                {{"otpId", request.object.value(QStringLiteral("otpId"))}, {"password", attempt}});
                answers.append({reply.status, reply.message()});
            }
            return answers;
        };
        const auto real = tries(requested);
        QCOMPARE(real.first().first, 400);
        QCOMPARE(real.last().first, 429);
        // Compares all six answers, texts included. A difference at one of the tries would tell a
        // caller which addresses have an account.
        QCOMPARE(tries(unknown), real);

        // Code mails per address are limited (five in the window by default), known address or not;
        // a forwarded-for header from an untrusted peer changes nothing.
        const QString known = uniqueEmail(QStringLiteral("flood"));
        // Only signs up and asks for no code, so the full allowance of five is still there when
        // the loop starts.
        m_api->post(kUsers + QStringLiteral("/records"),
                    {{"email", known}, {"password", kPassword}, {"passwordConfirm", kPassword}});
        for (const QString &email : {uniqueEmail(QStringLiteral("flood")), known}) {
            QList<int> statuses;
            HttpReply last;
            for (int i = 0; i < 6; ++i) {
                HttpCall call{"POST", kUsers + QStringLiteral("/request-otp"),
                              QJsonDocument(QJsonObject{{"email", email}}).toJson(QJsonDocument::Compact)};
                call.headers = {{"X-Forwarded-For", QByteArray("192.0.2.") + QByteArray::number(i)}};
                last = m_api->send(call);
                statuses.append(last.status);
            }
            QCOMPARE(statuses, (QList<int>{200, 200, 200, 200, 200, 429}));
            // The refusal also says how long to wait; a missing header would read as 0.
            QVERIFY(last.headers.value("retry-after").toInt() > 0);
        }
    }

    void renameOwnRecordOnly()
    {
        const Account account = createAccount(*m_api, data());
        const Account other = createAccount(*m_api, data());
        const QString path = kUsers + QStringLiteral("/records/") + account.id;
        // The new name is trimmed, as at sign-up.
        const HttpReply renamed = m_api->patch(path, {{"name", QStringLiteral(" 新名字 ")}}, account.token);
        QCOMPARE(renamed.status, 200);
        QCOMPARE(renamed.object.value(QStringLiteral("name")).toString(), QStringLiteral("新名字"));
        // Asks again through another endpoint, which shows that the name was stored and not just
        // echoed. The token from before the change still works.
        const HttpReply refreshed = m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, account.token});
        QCOMPARE(refreshed.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("新名字"));

        // Another user's record answers 404 and not 403, so the reply does not confirm that the id
        // exists.
        QCOMPARE(m_api->patch(path, {{"name", "taken over"}}, other.token).status, 404);
        QCOMPARE(m_api->get(path, other.token).status, 404);
        // The name limit from sign-up holds for renaming as well: 33 characters are too many.
        QCOMPARE(m_api->patch(path, {{"name", QString(33, u'x')}}, account.token).status, 400);
        // The address and the verified mark can't be edited through the record. An address moves
        // only through the bind-email endpoints, which ask for proof.
        const HttpReply email = m_api->patch(path, {{"email", uniqueEmail()}}, account.token);
        QCOMPARE(email.status, 400);
        QCOMPARE(m_api->patch(path, {{"verified", false}}, account.token).status, 400);

        // The user list shows the caller only.
        const HttpReply list = m_api->get(kUsers + QStringLiteral("/records"), account.token);
        // Other accounts exist on the shared server, at least the one made above, yet the total is
        // 1.
        QCOMPARE(list.object.value(QStringLiteral("totalItems")).toInt(), 1);
    }

    void passwordResetEndsOlderSessions()
    {
        const Account account = createAccount(*m_api, data());
        const QString newPassword = QStringLiteral("another secret 2");

        const HttpReply requested = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", account.email}});
        const QJsonObject reset{{"otpId", requested.object.value(QStringLiteral("otpId"))},
                                {"code", readCode(data(), account.email)},
                                {"password", newPassword},
                                {"passwordConfirm", newPassword}};
        // Both fields get the same short text, so the length is the only thing wrong with the
        // request.
        QJsonObject shortPassword = reset;
        shortPassword[QStringLiteral("password")] = shortPassword[QStringLiteral("passwordConfirm")] =
            QStringLiteral("short");
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/reset-password"), shortPassword).status, 400);
        // The refused password did not spend the code.
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/reset-password"), reset).status, 200);
        // The reset ended the session that was open before it, although its token had not expired.
        QCOMPARE(m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, account.token}).status, 401);
        // The old password stops working as well. The new one is tried right after, to show that
        // the account itself is still usable.
        QCOMPARE(m_api
                     ->post(kUsers + QStringLiteral("/auth-with-password"),
                            {{"identity", account.email}, {"password", kPassword}})
                     .status,
                 400);
        const HttpReply signedIn = m_api->post(kUsers + QStringLiteral("/auth-with-password"),
                                               {{"identity", account.email}, {"password", newPassword}});
        QCOMPARE(signedIn.status, 200);
        QVERIFY(!signedIn.object.value(QStringLiteral("token")).toString().isEmpty());
    }

    // Nobody has the server hash a new password (19 MiB and tens of milliseconds each) before
    // proving the right to set it: a wrong code or token is refused first, and the right one costs
    // one hash.
    void newPasswordsAreHashedOnlyOnceProved()
    {
        const Account account = createAccount(*m_api, data());
        // Swapping the domain turns a fresh address into an Apple relay one. The server does not
        // count that as the user's own address, so binding a new one asks for no proof from the
        // old.
        const Account relay =
            createAccount(*m_api, data(),
                          uniqueEmail(QStringLiteral("hidden"))
                              .replace(QStringLiteral("example.com"), QStringLiteral("privaterelay.appleid.com")));
        const QString bound = uniqueEmail(QStringLiteral("bound"));
        // Starts a binding, so that a real code exists for the wrong one below to differ from.
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/bind-email/request"), {{"email", bound}}, relay.token).status,
                 200);
        const QString otpId = m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", account.email}})
                                  .object.value(QStringLiteral("otpId"))
                                  .toString();
        const QString code = readCode(data(), account.email);
        const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        const QString wrongBindCode =
            readCode(data(), bound) == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        const QString password = QStringLiteral("another secret 7");
        const QJsonObject newPassword{{"password", password}, {"passwordConfirm", password}};
        // Adds the new password and its confirmation to a body. Each refused request thus carries
        // a password that would be accepted, and the missing proof is the only reason to refuse
        // it.
        const auto with = [&newPassword](QJsonObject body) {
            for (auto field = newPassword.begin(); field != newPassword.end(); ++field)
                body.insert(field.key(), field.value());
            return body;
        };
        const QString resetByCode = QStringLiteral("/api/vellora/reset-password");
        const QString resetByToken = kUsers + QStringLiteral("/confirm-password-reset");
        // Each entry holds a name for the failure message, the path, the body and the session
        // token, which is empty where no session is used. The session token in the fourth entry is
        // genuine, but it is of the wrong kind for a reset.
        const QList<std::tuple<const char *, QString, QJsonObject, QString>> refusals{
            {"reset: a wrong code", resetByCode, with({{"otpId", otpId}, {"code", wrong}}), QString()},
            {"reset: an unknown code id", resetByCode,
             with({{"otpId", QStringLiteral("nosuchcode12345")}, {"code", code}}), QString()},
            {"reset: a forged token", resetByToken, with({{"token", QStringLiteral("a.b.c")}}), QString()},
            {"reset: a session token", resetByToken, with({{"token", account.token}}), QString()},
            {"binding: a wrong code", QStringLiteral("/api/vellora/bind-email/confirm"),
             with({{"email", bound}, {"code", wrongBindCode}}), relay.token},
        };
        for (const auto &[name, path, body, token] : refusals) {
            // The counter belongs to the whole server, so it is read around a single request with
            // nothing else running. The check that follows rejects a negative count before it is
            // compared.
            const qint64 before = passwordHashes(*m_api);
            QVERIFY(before >= 0);
            QVERIFY2(m_api->post(path, body, token).status == 400, name);
            QVERIFY2(passwordHashes(*m_api) == before, name);
        }
        const qint64 before = passwordHashes(*m_api);
        // The same code as in the first refusal: one wrong try did not spend it. Exactly one hash
        // must be added, so hashing twice would fail just as hashing too early does.
        QCOMPARE(m_api->post(resetByCode, with({{"otpId", otpId}, {"code", code}})).status, 200);
        QCOMPARE(passwordHashes(*m_api), before + 1);
    }

    // An account without an own address (here an Apple relay one) binds one with its session alone.
    void bindingAnAddressWhereThereIsNone()
    {
        const Account relay =
            createAccount(*m_api, data(),
                          uniqueEmail(QStringLiteral("hidden"))
                              .replace(QStringLiteral("example.com"), QStringLiteral("privaterelay.appleid.com")));
        // Taken after the account is made, so that only mails sent from here on count against it.
        const int relayMails = mailCount(data(), relay.email);

        // An address that another account holds is refused with a "unique" code.
        const Account other = createAccount(*m_api, data());
        // Refused at the request already, before a code is sent to the other account's address.
        const HttpReply taken =
            m_api->post(QStringLiteral("/api/vellora/bind-email/request"), {{"email", other.email}}, relay.token);
        QCOMPARE(taken.status, 400);
        QVERIFY(fieldCode(taken, QStringLiteral("email")).contains(QStringLiteral("unique")));

        const QString bound = uniqueEmail(QStringLiteral("bound"));
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/bind-email/request"), {{"email", bound}}, relay.token).status,
                 200);
        // The code comes from the mail to the new address and so proves that the user can read it.
        // The account also gets a password in the same step.
        const QJsonObject confirm{{"email", bound},
                                  {"code", readCode(data(), bound)},
                                  {"password", kPassword},
                                  {"passwordConfirm", kPassword}};
        QJsonObject wrongCode = confirm;
        // Picks a code that differs from the real one even if that happens to be 999999.
        wrongCode[QStringLiteral("code")] =
            QStringLiteral("999999") == confirm[QStringLiteral("code")].toString() ? "888888" : "999999";
        // A single wrong code does not spend the right one, which is accepted in the next step.
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/bind-email/confirm"), wrongCode, relay.token).status, 400);
        const HttpReply confirmed =
            m_api->post(QStringLiteral("/api/vellora/bind-email/confirm"), confirm, relay.token);
        QCOMPARE(confirmed.status, 200);
        QCOMPARE(confirmed.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("email")).toString(),
                 bound);
        // Binding ends the existing session. The reply brings a new token, and a client has to
        // switch to it to stay signed in.
        QCOMPARE(m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, relay.token}).status, 401);
        QCOMPARE(m_api
                     ->send({"POST",
                             kUsers + QStringLiteral("/auth-refresh"),
                             {},
                             confirmed.object.value(QStringLiteral("token")).toString()})
                     .status,
                 200);
        // The bound address and the new password now work as an ordinary sign-in.
        QCOMPARE(
            m_api->post(kUsers + QStringLiteral("/auth-with-password"), {{"identity", bound}, {"password", kPassword}})
                .status,
            200);
        // The relay address was never the user's to sign in with: nothing goes there.
        QCOMPARE(mailCount(data(), relay.email), relayMails);
    }

    // An own address moves only with the current password or a code sent to it, and its holder
    // hears of the change: a stolen session alone cannot move the account away.
    void changingAnOwnAddressNeedsProof()
    {
        const Account account = createAccount(*m_api, data());
        const QString target = uniqueEmail(QStringLiteral("moved"));
        // The baseline for the two mails the current address is going to receive: one at the
        // request and one after the move.
        const int oldMails = mailCount(data(), account.email);
        QCOMPARE(
            m_api->post(QStringLiteral("/api/vellora/bind-email/request"), {{"email", target}}, account.token).status,
            200);
        QCOMPARE(mailCount(data(), account.email), oldMails + 1);
        // The mail names the new address, so the holder can see where the account is about to go.
        QVERIFY(lastMail(data(), account.email).contains(target));
        // Each address has received its own code. This one proves access to the current address,
        // and the one in `confirm` proves access to the new one.
        const QString oldCode = readCode(data(), account.email);
        const QString newPassword = QStringLiteral("moved along 4");
        // Complete except for the proof of the current address. The refusals below start from this
        // body.
        const QJsonObject confirm{{"email", target},
                                  {"code", readCode(data(), target)},
                                  {"password", newPassword},
                                  {"passwordConfirm", newPassword}};
        // Returns a copy with one field added, so the attempts don't affect each other.
        const auto with = [&confirm](const char *key, const QString &value) {
            QJsonObject body = confirm;
            body.insert(QLatin1String(key), value);
            return body;
        };
        const QString otherCode =
            oldCode == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        // The last column is the code expected under `oldPassword`. A wrong mailed code is not
        // reported under that field, hence the empty text.
        const QList<std::tuple<const char *, QJsonObject, QString>> refusals{
            {"no proof", confirm, QStringLiteral("validation_required")},
            {"wrong password", with("oldPassword", QStringLiteral("not it")),
             QStringLiteral("validation_invalid_old_password")},
            {"wrong code", with("oldCode", otherCode), QString()},
        };
        for (const auto &[name, body, expected] : refusals) {
            const HttpReply refused =
                m_api->post(QStringLiteral("/api/vellora/bind-email/confirm"), body, account.token);
            QVERIFY2(refused.status == 400, name);
            QVERIFY2(fieldCode(refused, QStringLiteral("oldPassword")) == expected, name);
        }
        // The refused attempts did not end the session, so an honest mistake does not sign the
        // user out.
        QCOMPARE(m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, account.token}).status, 200);

        // The code sent to the current address does it.
        const HttpReply moved =
            m_api->post(QStringLiteral("/api/vellora/bind-email/confirm"), with("oldCode", oldCode), account.token);
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.object.value(QStringLiteral("record")).toObject().value(QStringLiteral("email")).toString(),
                 target);
        // The second mail goes to the address the account has just left and tells its holder about
        // the change.
        QCOMPARE(mailCount(data(), account.email), oldMails + 2);
        QVERIFY(lastMail(data(), account.email).contains(QStringLiteral("was changed to ") + target));
        // As with a first binding, the old token ends with the move, and the reply's token is used
        // from here on.
        QCOMPARE(m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, account.token}).status, 401);

        // So does the current password, on the next move.
        const QString token = moved.object.value(QStringLiteral("token")).toString();
        const QString last = uniqueEmail(QStringLiteral("moved-again"));
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/bind-email/request"), {{"email", last}}, token).status, 200);
        // Uses the password set by the first move as the proof, in place of a code from the
        // current address.
        QJsonObject again{{"email", last},
                          {"code", readCode(data(), last)},
                          {"oldPassword", newPassword},
                          {"password", kPassword},
                          {"passwordConfirm", kPassword}};
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/bind-email/confirm"), again, token).status, 200);
        // The notice goes to the address used in between, which is the one being left this time.
        QVERIFY(lastMail(data(), target).contains(QStringLiteral("was changed to ") + last));
        QCOMPARE(
            m_api->post(kUsers + QStringLiteral("/auth-with-password"), {{"identity", last}, {"password", kPassword}})
                .status,
            200);
    }

    void unlinkKeepsAWayToSignIn()
    {
        const Account email = createAccount(*m_api, data());
        const HttpReply providers = m_api->get(QStringLiteral("/api/vellora/auth/providers"), email.token);
        QCOMPARE(providers.status, 200);
        QCOMPARE(providers.object.value(QStringLiteral("hasOwnEmail")).toBool(), true);
        // The default of true again makes a missing field fail.
        QCOMPARE(providers.object.value(QStringLiteral("apple")).toBool(true), false);
        QCOMPARE(m_api->get(QStringLiteral("/api/vellora/auth/providers")).status, 401);

        // Provider links arrive with provider sign-in; set them straight in the database here.
        const Account relay =
            createAccount(*m_api, data(),
                          uniqueEmail(QStringLiteral("hidden"))
                              .replace(QStringLiteral("example.com"), QStringLiteral("privaterelay.appleid.com")));
        DatabaseFile db(m_server->databaseFile());
        // Links an Apple id to an account whose address is a relay one, so that Apple is its
        // single way to sign in.
        QVERIFY(db.exec(QStringLiteral("UPDATE users SET apple_id = 'apple-1' WHERE id = ?"), {relay.id}));
        HttpReply state = m_api->get(QStringLiteral("/api/vellora/auth/providers"), relay.token);
        QCOMPARE(state.object.value(QStringLiteral("apple")).toBool(), true);
        QCOMPARE(state.object.value(QStringLiteral("hasOwnEmail")).toBool(true), false);
        // The state says that unlinking is not possible, and the endpoint refuses it as well, so
        // the rule does not depend on the client hiding a button.
        QCOMPARE(state.object.value(QStringLiteral("canUnlinkApple")).toBool(true), false);
        QCOMPARE(m_api->send({"POST", QStringLiteral("/api/vellora/auth/apple/unlink"), {}, relay.token}).status, 400);

        // With a Google id added there is a second way in, and the same request now succeeds.
        QVERIFY(db.exec(QStringLiteral("UPDATE users SET google_id = 'google-1' WHERE id = ?"), {relay.id}));
        state = m_api->send({"POST", QStringLiteral("/api/vellora/auth/apple/unlink"), {}, relay.token});
        QCOMPARE(state.status, 200);
        QCOMPARE(state.object.value(QStringLiteral("apple")).toBool(true), false);
        QCOMPARE(state.object.value(QStringLiteral("google")).toBool(), true);
        // Google has become the last way to sign in, so it can't be unlinked either.
        QCOMPARE(state.object.value(QStringLiteral("canUnlinkGoogle")).toBool(true), false);

        // Without provider settings, provider sign-in says so.
        for (const QString &provider : {QStringLiteral("apple"), QStringLiteral("google"), QStringLiteral("wechat")}) {
            // The body holds the fields of several providers at once, which lets one request serve
            // all three. The answer is 501 and not 400: the server lacks the settings, and the
            // request is not to blame.
            const HttpReply refused = m_api->post(QStringLiteral("/api/vellora/auth/") + provider,
                                                  {{"identityToken", "x"}, {"idToken", "x"}, {"code", "x"}});
            QCOMPARE(refused.status, 501);
            QVERIFY(refused.message().contains(QStringLiteral("not configured on this server")));
        }
    }

    void systemMails()
    {
        const Account reader = createAccount(*m_api, data());
        const Account other = createAccount(*m_api, data());
        QCOMPARE(postMail(data(), {QStringLiteral("--to"), reader.email, QStringLiteral("--title"),
                                   QStringLiteral("你好"), QStringLiteral("--body"), QStringLiteral("personal")}),
                 0);
        // Sent after the personal mail, which decides the order checked below.
        QCOMPARE(postMail(data(), {QStringLiteral("--all"), QStringLiteral("--title"), QStringLiteral("everyone"),
                                   QStringLiteral("--category"), QStringLiteral("account")}),
                 0);
        // An address without an account must make the command fail, so that a typing mistake does
        // not go unnoticed.
        QVERIFY(postMail(data(), {QStringLiteral("--to"), QStringLiteral("nobody@example.com"),
                                  QStringLiteral("--title"), QStringLiteral("x")})
                != 0);
        // Created after the mail to everyone, to show that such a mail reaches only the accounts
        // that exist when it is posted.
        const Account later = createAccount(*m_api, data());

        const HttpReply mails = m_api->get(QStringLiteral("/api/system-mails"), reader.token);
        QCOMPARE(mails.status, 200);
        const QJsonArray items = mails.object.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2);
        // Newest first: the mail to everyone comes before the personal one that was sent earlier.
        QCOMPARE(items[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("everyone"));
        QCOMPARE(items[0].toObject().value(QStringLiteral("category")).toString(), QStringLiteral("account"));
        QCOMPARE(items[1].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("personal"));
        QVERIFY(
            QDateTime::fromString(items[1].toObject().value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs)
                .isValid());
        QVERIFY(!items[1].toObject().value(QStringLiteral("id")).toString().isEmpty());

        // Another user sees the mail to everyone but not the personal one, and the late account
        // sees neither.
        QCOMPARE(m_api->get(QStringLiteral("/api/system-mails"), other.token)
                     .object.value(QStringLiteral("items"))
                     .toArray()
                     .size(),
                 1);
        QCOMPARE(m_api->get(QStringLiteral("/api/system-mails"), later.token)
                     .object.value(QStringLiteral("items"))
                     .toArray()
                     .size(),
                 0);
        QCOMPARE(m_api->get(QStringLiteral("/api/system-mails")).status, 401);
    }

    void accountDeletionRemovesEverything()
    {
        const Account doomed = createAccount(*m_api, data());
        const Account bystander = createAccount(*m_api, data());
        // Both accounts get the same rows, even the same task id t1. A deletion that went by task
        // and not by owner would therefore harm the bystander.
        for (const Account &account : {doomed, bystander}) {
            const QJsonObject task{
                {"id", "t1"}, {"isNimboTask", true}, {"nimboExecutionStatus", "queued"}, {"nimboPaused", false}};
            QCOMPARE(m_api
                         ->post(QStringLiteral("/api/collections/sync_records/records"),
                                todoRecord(QStringLiteral("t1"), task), account.token)
                         .status,
                     200);
            // Claiming the task adds a row to the claims table, which the deletion has to clear as
            // well.
            QCOMPARE(m_api
                         ->post(QStringLiteral("/api/vellora/claim-nimbo"),
                                {{"taskId", "t1"}, {"executionId", "exec_1"}, {"deviceId", "d1"}}, account.token)
                         .status,
                     200);
            // Addressed by account id here; the command accepts that as well as an email address.
            QCOMPARE(
                postMail(data(), {QStringLiteral("--to"), account.id, QStringLiteral("--title"), QStringLiteral("hi")}),
                0);
            // Leaves an unused code behind, so that the table of codes also has a row for each
            // account.
            m_api->post(kUsers + QStringLiteral("/request-otp"), {{"email", account.email}});
        }

        // Without the confirmation, or without a session, nothing may be deleted. The third call
        // succeeds, which shows that the account was still there.
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/account/delete"), {}, doomed.token).status, 400);
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/account/delete"), {{"confirm", true}}).status, 401);
        QCOMPARE(m_api->post(QStringLiteral("/api/vellora/account/delete"), {{"confirm", true}}, doomed.token).status,
                 200);

        DatabaseFile db(m_server->databaseFile());
        // One query per table, each with a single mark for the account's id, so the same loop can
        // run them for both accounts.
        const QStringList tables{QStringLiteral("SELECT COUNT(*) FROM users WHERE id = ?"),
                                 QStringLiteral("SELECT COUNT(*) FROM sync_records WHERE owner = ?"),
                                 QStringLiteral("SELECT COUNT(*) FROM nimbo_claims WHERE owner = ?"),
                                 QStringLiteral("SELECT COUNT(*) FROM system_mails WHERE user_id = ?"),
                                 QStringLiteral("SELECT COUNT(*) FROM otps WHERE user_id = ?")};
        for (const QString &sql : tables) {
            QCOMPARE(db.count(sql, {doomed.id}), 0);
            // The bystander's count of 1 shows that the query does find rows. Without it, a 0 for
            // the deleted account could come from looking in the wrong place.
            QCOMPARE(db.count(sql, {bystander.id}), 1);
        }
        // The token had not expired, but its user is gone, so it is refused. The password sign-in
        // fails too.
        QCOMPARE(m_api->send({"POST", kUsers + QStringLiteral("/auth-refresh"), {}, doomed.token}).status, 401);
        QCOMPARE(m_api
                     ->post(kUsers + QStringLiteral("/auth-with-password"),
                            {{"identity", doomed.email}, {"password", kPassword}})
                     .status,
                 400);
        // The address is free again, and a new account there starts empty.
        const Account reborn = createAccount(*m_api, data(), doomed.email);
        // Signing up with the freed address has to work, and the record list must not bring back
        // the task of the deleted account.
        QVERIFY(!reborn.token.isEmpty());
        QCOMPARE(m_api->get(QStringLiteral("/api/collections/sync_records/records"), reborn.token)
                     .object.value(QStringLiteral("totalItems"))
                     .toInt(),
                 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerAccountsTest)
#include "accounts_test.moc"
