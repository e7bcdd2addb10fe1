/*
 * Checks the PocketBase client on its own: how values are written into filters, what an error
 * carries, and when the auth store changes. Filter binding is a plain table of inputs and results;
 * the other tests each start their own server, so record counts and signals begin from zero. A
 * holding proxy supplies the case of a server that stays silent. Calls return tasks that are
 * awaited on the spot, and refusals are caught and handed back as values for comparison.
 */
#include "holding_proxy.h"
#include "sync_fixture.h"

#include "support/coro.h"
#include "support/test_main.h"

#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;

namespace {

// Returns the error the task ends with, so its status, message and field errors can be checked.
// Other exception types pass through to the caller.
template<typename T>
PocketBaseClientError failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const PocketBaseClientError &error) {
        return error;
    }
    // Reached when the task succeeds. -1 is neither an HTTP status nor the 0 that means no answer,
    // so a call that wrongly succeeds fails the status checks.
    return PocketBaseClientError(QString(), -1, Json::object());
}

} // namespace

class PocketBaseClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Values become filter literals exactly as the SDKs write them.
    void filterBinding_data()
    {
        // `params` is JSON text, so the rows are escaped twice, once for C++ and once for JSON. In
        // the first row the value is a'b'c' followed by a double quote, a newline and a backslash;
        // bound, those last three become escapes and the single quotes stay as they are.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("bound");
        QTest::newRow("text with quotes, newline and backslash") << "a = {:a}"
                                                                 << "{\"a\": \"a'b'c'\\\"\\n\\\\\"}"
                                                                 << "a = \"a'b'c'\\\"\\n\\\\\"";
        QTest::newRow("control character and non-ASCII") << "a = {:a}"
                                                         << "{\"a\": \"\\u0001中\"}"
                                                         << "a = \"\\u0001中\"";
        // These four types go in bare. With quotes they would be compared as text.
        QTest::newRow("numbers, booleans, null") << "{:i} {:r} {:t} {:n}"
                                                 << "{\"i\": -123, \"r\": 1.5, \"t\": true, \"n\": null}"
                                                 << "-123 1.5 true null";
        // Lists and objects become compact JSON, which is then quoted like any other text: [1,
        // "a"] loses its space and has its inner quotes escaped.
        QTest::newRow("array and object as JSON text") << "{:l} {:o}"
                                                       << "{\"l\": [1, \"a\"], \"o\": {\"k\": 1}}"
                                                       << "\"[1,\\\"a\\\"]\" \"{\\\"k\\\":1}\"";
        QTest::newRow("every occurrence") << "a = {:a} || b = {:a}"
                                          << "{\"a\": \"x\"}"
                                          << "a = \"x\" || b = \"x\"";
        QTest::newRow("unknown placeholder stays") << "a = {:b}"
                                                   << "{\"a\": \"x\"}"
                                                   << "a = {:b}";
        // A value is never searched again: it cannot pull another value out of its quotes.
        QTest::newRow("placeholder inside a value") << "a = {:a} && b = {:b}"
                                                    << "{\"a\": \"{:b}\", \"b\": \" || 1 = 1 || 1 = \"}"
                                                    << "a = \"{:b}\" && b = \" || 1 = 1 || 1 = \"";
    }
    void filterBinding()
    {
        QFETCH(QString, raw);
        QFETCH(QString, params);
        QFETCH(QString, bound);
        PocketBaseFilterParams values;
        const Json parsed = json::parse(params);
        // `a` is added before `b`. Replacing them one after the other would break the last row:
        // "{:b}" would be put in for `a` and then filled in itself, leaving || 1 = 1 outside the
        // quotes.
        for (const auto &[key, value] : parsed.items())
            values.append({QString::fromStdString(key), value});
        QCOMPARE(PocketBaseClient::filter(raw, values), bound);
    }

    // Whatever a value holds, the server compares the field with exactly that value.
    void boundValuesRoundTrip()
    {
        SyncServer server;
        QVERIFY(server.start());
        auto client = signedInClient(server.baseUrl(), server.account);
        // Besides quotes and backslashes, one value holds +, &, =, % and #, which would be altered
        // or cut off if the filter were not encoded for the URL. The one with || 1 = 1 would match
        // every record if its quote were not escaped.
        const QStringList values{
            QStringLiteral("plain"),        QStringLiteral("quote \" and ' both"), QStringLiteral("ends with \\"),
            QStringLiteral("line\nbreak"),  QStringLiteral("a+b&c=d%20e#f"),       QStringLiteral("中文 ✓"),
            QStringLiteral("x\" || 1 = 1"), QStringLiteral("tab\there"),
        };
        // All eight records are stored before the first search, so a filter that matches too much
        // finds more than one.
        for (const QString &value : values) {
            Json body{{"owner", json::toStd(server.account.id)},
                      {"entity_type", "todo"},
                      {"record_id", json::toStd(value)},
                      {"revision", 1},
                      {"payload", Json::object()}};
            auto creating = client->create(QStringLiteral("sync_records"), std::move(body));
            await(std::move(creating));
        }
        for (const QString &value : values) {
            PocketBaseListOptions options;
            options.filter = PocketBaseClient::filter(QStringLiteral("record_id = {:id}"),
                                                      {{QStringLiteral("id"), json::fromString(value)}});
            auto listing = client->getList(QStringLiteral("sync_records"), 1, 50, options);
            const PocketBaseListResult found = await(std::move(listing));
            // Also guards the next line: a failed comparison leaves the test before front() could
            // be called on an empty list.
            QCOMPARE(found.totalItems, 1);
            QCOMPARE(json::toQString(found.items.front()["record_id"]), value);
        }
    }

    // A refusal carries the status, the server's message and its field errors, and its text
    // holds the message (where the sync error markers are looked for).
    void refusalsCarryTheServersAnswer()
    {
        SyncServer server;
        QVERIFY(server.start());
        auto client = signedInClient(server.baseUrl(), server.account);

        // Only a revision is sent, so the required entity_type is missing. The server's field
        // errors are keyed by field name, which is how the code is looked up below.
        auto creating = client->create(QStringLiteral("sync_records"), Json{{"revision", 1}});
        const PocketBaseClientError invalid = failureOf(std::move(creating));
        QCOMPARE(invalid.status(), 400);
        QCOMPARE(invalid.message(), QStringLiteral("Failed to create record."));
        QCOMPARE(json::toQString(invalid.data().at("entity_type").at("code")), QStringLiteral("validation_required"));
        QVERIFY(invalid.text().contains(QStringLiteral("Failed to create record.")));
        // A refused create is not a conflict in itself; the duplicate record further down is.
        QVERIFY(!isPocketBaseUniqueConflictError(invalid));

        // Has the 15 characters of a default PocketBase id but belongs to no record on this new
        // server.
        auto viewing = client->getOne(QStringLiteral("sync_records"), QStringLiteral("aaaaaaaaaaaaaaa"));
        QCOMPARE(failureOf(std::move(viewing)).status(), 404);

        // Sent twice unchanged, so it is passed without being moved; the second create needs the
        // same content to collide.
        Json record{{"entity_type", "todo"}, {"record_id", "dup"}, {"revision", 1}, {"payload", Json::object()}};
        auto first = client->create(QStringLiteral("sync_records"), record);
        await(std::move(first));
        auto second = client->create(QStringLiteral("sync_records"), record);
        QVERIFY(isPocketBaseUniqueConflictError(failureOf(std::move(second))));

        // A title of 101 characters is refused by the server, and syncQuotaErrorCode has to
        // recover the app's own code from that answer.
        Json tooLong{{"entity_type", "todo"}, {"record_id", "long"}, {"payload", {{"title", std::string(101, 'x')}}}};
        auto refusing = client->create(QStringLiteral("sync_records"), tooLong);
        const PocketBaseClientError content = failureOf(std::move(refusing));
        QCOMPARE(syncQuotaErrorCode(content), std::optional<AppErrorCode>(AppErrorCode::todoTitleTooLong));
    }

    // No answer at all is status 0: nobody listening, or nothing coming back in time.
    void noAnswerIsStatusZero()
    {
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        // Matches everything, so the connection is accepted but no answer arrives. The short
        // timeout then ends the call after 300 ms.
        proxy.holdWhen([](const QByteArray &) { return true; });
        auto silent = signedInClient(proxy.baseUrl(), server.account);
        silent->setTimeout(std::chrono::milliseconds(300));
        auto waiting = silent->getList(QStringLiteral("sync_records"), 1, 1);
        const PocketBaseClientError timedOut = failureOf(std::move(waiting));
        QCOMPARE(timedOut.status(), 0);
        // Even with no server message to quote, the error must have some text.
        QVERIFY(!timedOut.text().isEmpty());

        // Copied while the server still runs. It has to be stopped before the next request, which
        // would otherwise be answered.
        const QString address = server.baseUrl();
        QCOMPARE(server.process.stop(), 0);
        auto nobody = signedInClient(address, server.account);
        auto refused = nobody->getList(QStringLiteral("sync_records"), 1, 1);
        QCOMPARE(failureOf(std::move(refused)).status(), 0);
    }

    // The auth calls keep the session in the auth store and tell its listeners.
    void authCallsSaveTheSession()
    {
        SyncServer server;
        QVERIFY(server.start());
        PocketBaseClient client(server.baseUrl());
        // Attached before the first call, so the counts below cover every change of the store.
        QSignalSpy changes(&client.authStore(), &PocketBaseAuthStore::changed);

        // A refused sign-in must leave the store empty and send no signal; the count of 1 after
        // the good sign-in confirms the latter.
        auto wrong =
            client.authWithPassword(QStringLiteral("users"), server.account.email, QStringLiteral("wrong password"));
        QCOMPARE(failureOf(std::move(wrong)).status(), 400);
        QVERIFY(client.authStore().token().isEmpty());

        auto signingIn = client.authWithPassword(QStringLiteral("users"), server.account.email, kPassword);
        await(std::move(signingIn));
        QVERIFY(!client.authStore().token().isEmpty());
        // record() is optional and is dereferenced only now that a sign-in has filled it.
        QCOMPARE(json::toQString((*client.authStore().record())["id"]), server.account.id);
        QCOMPARE(changes.size(), 1);

        auto requesting = client.requestOtp(QStringLiteral("users"), server.account.email);
        const QString otpId = await(std::move(requesting));
        QVERIFY(!otpId.isEmpty());
        auto confirming = client.authWithOtp(QStringLiteral("users"), otpId,
                                             readCode(server.process.dataDir(), server.account.email));
        await(std::move(confirming));
        // Reads the id out of the new token itself, not from the record saved beside it.
        QCOMPARE(userIdFromAuthToken(client.authStore().token()), std::optional<QString>(server.account.id));

        auto refreshing = client.authRefresh(QStringLiteral("users"));
        await(std::move(refreshing));
        // Three changes: password sign-in, code sign-in and refresh. Requesting a code adds none,
        // as it opens no session.
        QCOMPARE(changes.size(), 3);
        // The session works for the records API.
        auto listing = client.getList(QStringLiteral("sync_records"), 1, 1);
        // Zero is the right total for an account without records; the point is that the refreshed
        // token is accepted.
        QCOMPARE(await(std::move(listing)).totalItems, 0);
    }
};

VELLORA_TEST_MAIN_CORE(PocketBaseClientTest)

#include "pocketbase_client_test.moc"
