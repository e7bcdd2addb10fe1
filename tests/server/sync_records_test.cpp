/*
 * Runs server processes and checks over HTTP how they keep sync records: ownership, unique keys,
 * paging, filters, stamps, limits, batches and survival of a kill. Most tests get one row per
 * storage engine from their _data function and fetch that engine's running server, so both engines
 * must meet the same expectations. The servers and their clients are started once and shared, and
 * tests keep apart by signing up accounts of their own. The quota and kill tests start private
 * servers instead, because they need other settings or end the process. Helpers build encoded list
 * paths and quoted filter values, so a test body can state plain text.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <QSet>
#include <QUrlQuery>
#include <array>
#include <csignal>
#include <functional>
#include <signal.h>

using namespace vellora::test;

namespace {

// Both URL shapes grow from this path: tests append a slash and the server's id for one record,
// and listPath appends a question mark and the query for a list.
const QString kRecords = QStringLiteral("/api/collections/sync_records/records");

// The filter value as the usual client-side parameter binding writes it: a JSON string.
QString quoted(const QString &value)
{
    // QJsonDocument takes an array or an object at its top, so the value goes into a one-element
    // array and the two brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b", quotes
    // included. The Compact form matters, since the indented one puts line breaks inside the
    // brackets and cutting one character at each end would not be enough.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Takes plain, unencoded values in the order they are to appear. Encoding a value beforehand would
// encode it twice, which is why the hostile request cases write their paths by hand.
QString listPath(const QList<QPair<QString, QString>> &params)
{
    // QUrlQuery reads a percent sign in its input as the start of an escape and leaves a plus sign
    // alone, so each value is percent-encoded before it is added. A filter with 100%_ travels as
    // 100%25_ and reaches the server as written. Keys are added as they are, so they have to be
    // plain names.
    QUrlQuery query;
    for (const auto &[key, value] : params)
        query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return kRecords + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

// Keeps the order of the reply, so it can check sorting as well as content. A reply without an
// items array gives an empty list, the same as a page without records, so a test that expects no
// records should look at the status too.
QStringList recordIds(const HttpReply &reply)
{
    QStringList ids;
    for (const QJsonValue &item : reply.object.value(QStringLiteral("items")).toArray())
        ids.append(item.toObject().value(QStringLiteral("record_id")).toString());
    return ids;
}

} // namespace

// Qt Test calls each test once per row of its _data function, on this one object. Rows and tests
// therefore share the servers and whatever is stored in them; exact counts hold because a test
// counts only the records of accounts it created itself.
class ServerSyncRecordsTest : public QObject
{
    Q_OBJECT

    // One server per storage engine, with a small body limit.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    // Uses the same keys as m_servers, and an entry is added only once its server has started,
    // because the base URL is read from the running server. It is declared after m_servers, so the
    // clients are destroyed before the servers they talk to.
    std::map<QString, std::unique_ptr<Api>> m_apis;
    // Handed to the shared servers as bodyLimitBytes, so it holds for every test that uses them:
    // 256 * 1024 is 262144 bytes. Bodies in the other tests have to stay below it, or they would
    // be refused for their size instead of the reason under test.
    static constexpr int kBodyLimit = 256 * 1024;

    // Has to be called from a _data function, as columns and rows belong to the test being
    // prepared. Both rows are added even without PostgreSQL, so that its row shows up as skipped
    // and does not silently disappear.
    void addBackendRows()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // The server of the current row; skips the row when PostgreSQL is not set up.
    bool select(ServerProcess *&server, Api *&api)
    {
        // QFETCH looks the column up by name in the current row, so it works in this helper too,
        // but only for tests whose data has a QString column called backend. On a false return
        // both pointers are left as they were.
        QFETCH(QString, backend);
        if (!m_servers.count(backend))
            return false;
        // The maps keep ownership; the test borrows plain pointers that stay valid for the whole
        // run, since no entry is removed after initTestCase.
        server = m_servers.at(backend).get();
        api = m_apis.at(backend).get();
        return true;
    }

// This is a macro because QSKIP leaves the function it is written in: inside select it would end
// only the helper, and the test would go on with null pointers. It declares both variables in the
// test's own scope, so it can stand only once there and must come before their first use.
#define SELECT_BACKEND(server, api)                                                                                    \
    ServerProcess *server = nullptr;                                                                                   \
    Api *api = nullptr;                                                                                                \
    if (!select(server, api))                                                                                          \
        QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");

private Q_SLOTS:
    // Qt Test runs this once before the first test. A failed check here ends the function early,
    // and Qt Test then runs none of the tests, so they need not handle a server that did not
    // start.
    void initTestCase()
    {
        const QJsonObject settings{{"bodyLimitBytes", kBodyLimit}};
        m_servers[QStringLiteral("sqlite")] = std::make_unique<ServerProcess>(settings);
        if (!postgresUrl().isEmpty())
            m_servers[QStringLiteral("postgres")] = std::make_unique<ServerProcess>(settings, postgresUrl());
        else
            qInfo("VELLORA_TEST_POSTGRES_URL is not set: PostgreSQL variants will be skipped");
        // The client is made after start has succeeded, in the same pass, which keeps the two maps
        // in step: select can use at() on both after looking into m_servers alone.
        for (auto &[name, server] : m_servers) {
            QString error;
            QVERIFY2(server->start(&error), qPrintable(error));
            m_apis[name] = std::make_unique<Api>(server->baseUrl());
        }
    }

    // Runs once after the last test. Checking the result of stop makes an unclean end of a shared
    // server fail the run even when each request before it was answered as expected.
    void cleanupTestCase()
    {
        for (auto &[name, server] : m_servers)
            QCOMPARE(server->stop(), 0);
    }

    void ownerIsolation_data()
    {
        addBackendRows();
    }
    void ownerIsolation()
    {
        SELECT_BACKEND(server, api);
        const Account alice = createAccount(*api, server->dataDir());
        const Account bob = createAccount(*api, server->dataDir());
        // The body names no owner; the reply must show Alice's id, so the owner comes from the
        // token of the request.
        const HttpReply created =
            api->post(kRecords, todoRecord(QStringLiteral("a1"), {{"title", "alice's"}}), alice.token);
        QCOMPARE(created.status, 200);
        QCOMPARE(created.object.value(QStringLiteral("owner")).toString(), alice.id);
        const QString id = created.object.value(QStringLiteral("id")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9]{15}$")).match(id).hasMatch());

        // Bob sees and changes nothing of Alice's, whatever he names.
        QCOMPARE(api->get(kRecords, bob.token).object.value(QStringLiteral("totalItems")).toInt(), 0);
        // Naming Alice's id in the filter gives Bob an empty result, not an error: the filter can
        // narrow what he may see but not widen it.
        QCOMPARE(api->get(listPath({{"filter", QStringLiteral("owner = %1").arg(quoted(alice.id))}}), bob.token)
                     .object.value(QStringLiteral("totalItems"))
                     .toInt(),
                 0);
        // Reading, changing and removing each answer 404, the same status Alice gets below for a
        // record she has deleted. The answer thus does not tell Bob that the id exists.
        QCOMPARE(api->get(kRecords + QLatin1Char('/') + id, bob.token).status, 404);
        QCOMPARE(api->patch(kRecords + QLatin1Char('/') + id, {{"payload", QJsonObject{{"title", "bob's"}}}}, bob.token)
                     .status,
                 404);
        QCOMPARE(api->remove(kRecords + QLatin1Char('/') + id, bob.token).status, 404);
        QCOMPARE(api->get(kRecords).status, 401);

        // A body naming another owner is refused; naming oneself is fine.
        QJsonObject foreign = todoRecord(QStringLiteral("b1"), {{"title", "planted"}});
        foreign[QStringLiteral("owner")] = alice.id;
        const HttpReply planted = api->post(kRecords, foreign, bob.token);
        QCOMPARE(planted.status, 400);
        QVERIFY(!fieldCode(planted, QStringLiteral("owner")).isEmpty());
        // The same body is sent again with only the owner changed, which shows that the owner
        // field alone caused the refusal. This leaves Bob with one record, and the total of 1 near
        // the end counts on it.
        foreign[QStringLiteral("owner")] = bob.id;
        QCOMPARE(api->post(kRecords, foreign, bob.token).status, 200);

        // An update never moves a record to another owner.
        QCOMPARE(api->patch(kRecords + QLatin1Char('/') + id, {{"owner", bob.id}}, alice.token).status, 400);
        // Only the revision is sent. The view that follows must still show the title alice's,
        // which proves two things at once: a partial update keeps the fields it does not name, and
        // Bob's earlier PATCH changed nothing.
        const HttpReply updated = api->patch(kRecords + QLatin1Char('/') + id, {{"revision", 2}}, alice.token);
        QCOMPARE(updated.status, 200);
        QCOMPARE(updated.object.value(QStringLiteral("owner")).toString(), alice.id);
        const HttpReply view = api->get(kRecords + QLatin1Char('/') + id, alice.token);
        QCOMPARE(view.object.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                 QStringLiteral("alice's"));
        QCOMPARE(api->get(kRecords, bob.token).object.value(QStringLiteral("totalItems")).toInt(), 1);
        QCOMPARE(api->remove(kRecords + QLatin1Char('/') + id, alice.token).status, 204);
        QCOMPARE(api->get(kRecords + QLatin1Char('/') + id, alice.token).status, 404);
    }

    void uniqueConflict_data()
    {
        addBackendRows();
    }
    void uniqueConflict()
    {
        SELECT_BACKEND(server, api);
        const Account alice = createAccount(*api, server->dataDir());
        const Account bob = createAccount(*api, server->dataDir());
        QCOMPARE(api->post(kRecords, todoRecord(QStringLiteral("same"), {}), alice.token).status, 200);
        const HttpReply second = api->post(kRecords, todoRecord(QStringLiteral("same"), {}), alice.token);
        QCOMPARE(second.status, 400);
        QVERIFY2(fieldCode(second, QStringLiteral("record_id")).contains(QStringLiteral("unique")),
                 second.body.constData());

        // The key is per owner and entity type.
        QCOMPARE(api->post(kRecords, todoRecord(QStringLiteral("same"), {}), bob.token).status, 200);
        // Same owner and same record id, but another entity type, so this create must go through.
        // Together with Bob's create above it varies one part of the key at a time.
        QJsonObject lists = todoRecord(QStringLiteral("same"), {});
        lists[QStringLiteral("entity_type")] = QStringLiteral("todo_categories");
        QCOMPARE(api->post(kRecords, lists, alice.token).status, 200);

        // An update can run into the key as well: a second record is created under a free id and
        // then renamed to the taken one, which must give the same unique code as a create.
        const HttpReply other = api->post(kRecords, todoRecord(QStringLiteral("other"), {}), alice.token);
        const HttpReply renamed =
            api->patch(kRecords + QLatin1Char('/') + other.object.value(QStringLiteral("id")).toString(),
                       {{"record_id", "same"}}, alice.token);
        QCOMPARE(renamed.status, 400);
        QVERIFY(fieldCode(renamed, QStringLiteral("record_id")).contains(QStringLiteral("unique")));

        // Two devices creating the same record at once: one wins, the other gets the conflict. The
        // writes arriving beside them (committed together with them) keep their own outcomes:
        // new records are stored once each, a too-long title is refused alone.
        QList<HttpCall> racing;
        // These exact bytes also serve as a label: the loop over the replies compares each call's
        // body with them to tell which outcome to expect. They must therefore be built once and
        // reused, not serialized anew for each call.
        const QByteArray body = QJsonDocument(todoRecord(QStringLiteral("raced"), {})).toJson(QJsonDocument::Compact);
        const QByteArray tooLong =
            QJsonDocument(todoRecord(QStringLiteral("long"), {{"title", QString(101, u't')}})).toJson();
        // Gives 32 creates of the same record, 32 creates of distinct records and, for i = 0, 4,
        // up to 28, 8 creates with a title of 101 characters: 72 calls in all.
        constexpr int kRacing = 32;
        for (int i = 0; i < kRacing; ++i) {
            racing.append({"POST", kRecords, body, alice.token});
            racing.append({"POST", kRecords, QJsonDocument(todoRecord(QStringLiteral("beside-%1").arg(i), {})).toJson(),
                           alice.token});
            if (i % 4 == 0)
                racing.append({"POST", kRecords, tooLong, alice.token});
        }
        int created = 0;
        const QList<HttpReply> replies = api->sendAll(racing);
        // Reply i is judged by call i, so this relies on sendAll returning the replies in the
        // order of the calls and not in the order they arrived.
        for (qsizetype i = 0; i < replies.size(); ++i) {
            const HttpReply &reply = replies[i];
            if (racing[i].body == body) {
                // Which of the racing creates wins is left open. Each may succeed or report the
                // unique conflict, and the count after the loop demands exactly one success, so
                // neither two winners nor none can pass.
                created += reply.status == 200 ? 1 : 0;
                QVERIFY(reply.status == 200
                        || fieldCode(reply, QStringLiteral("record_id")).contains(QStringLiteral("unique")));
            } else if (racing[i].body == tooLong) {
                QCOMPARE(reply.status, 400);
                QVERIFY2(reply.message().contains(QStringLiteral("CONTENT_TOO_LONG")), reply.body.constData());
            } else {
                QCOMPARE(reply.status, 200);
            }
        }
        QCOMPARE(created, 1);
        // Looks at what is stored and not only at what was answered. The filter covers all three
        // groups, and the total must be 1 + 32 = 33: the raced record once, each neighbour once,
        // and nothing for the long title.
        const HttpReply stored = api->get(listPath({{"perPage", "100"},
                                                    {"filter", "record_id = \"raced\" || record_id ~ \"beside-\" || "
                                                               "record_id = \"long\""}}),
                                          alice.token);
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.object.value(QStringLiteral("totalItems")).toInt(), 1 + kRacing);
    }

    void pagingTotalsAndPerPage_data()
    {
        addBackendRows();
    }
    void pagingTotalsAndPerPage()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        QList<HttpCall> calls;
        // The numbers are padded to two digits, p00 to p24, so that sorting the ids as text gives
        // the numeric order the page check below expects.
        for (int i = 0; i < 25; ++i) {
            calls.append({"POST", kRecords,
                          QJsonDocument(todoRecord(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), {})).toJson(),
                          account.token});
        }
        for (const HttpReply &reply : api->sendAll(calls))
            QCOMPARE(reply.status, 200);

        // Sorted downwards, page 1 holds p24 to p15, page 2 holds p14 to p05 and page 3 the five
        // left over, p04 to p00. 25 records at 10 per page make 3 pages, so this also checks that
        // the page count is rounded up.
        const HttpReply third =
            api->get(listPath({{"page", "3"}, {"perPage", "10"}, {"sort", "-record_id"}}), account.token);
        QCOMPARE(third.status, 200);
        QCOMPARE(third.object.value(QStringLiteral("page")).toInt(), 3);
        QCOMPARE(third.object.value(QStringLiteral("perPage")).toInt(), 10);
        QCOMPARE(third.object.value(QStringLiteral("totalItems")).toInt(), 25);
        QCOMPARE(third.object.value(QStringLiteral("totalPages")).toInt(), 3);
        QCOMPARE(recordIds(third), (QStringList{"p04", "p03", "p02", "p01", "p00"}));

        // A number out of range is adjusted, not refused: 5000 comes back as 1000 and 0 as 30. The
        // reply states the size actually used, so a client must read it from there. Values that
        // cannot be read as a whole number or a flag get 400 at the end of this test.
        const HttpReply clamped = api->get(listPath({{"perPage", "5000"}}), account.token);
        QCOMPARE(clamped.object.value(QStringLiteral("perPage")).toInt(), 1000);
        QCOMPARE(recordIds(clamped).size(), 25);
        QCOMPARE(api->get(listPath({{"perPage", "0"}}), account.token).object.value(QStringLiteral("perPage")).toInt(),
                 30);
        // Without the count both totals are -1, so a client can tell an unknown total from an
        // empty list. The 25 stored records are more than the single one returned, so a total
        // guessed from the page would show.
        const HttpReply skipped = api->get(listPath({{"perPage", "1"}, {"skipTotal", "1"}}), account.token);
        QCOMPARE(skipped.object.value(QStringLiteral("totalItems")).toInt(), -1);
        QCOMPARE(skipped.object.value(QStringLiteral("totalPages")).toInt(), -1);
        QCOMPARE(recordIds(skipped).size(), 1);
        // A page past the end is a normal reply with no items, and its total still counts all 25
        // records.
        const HttpReply past = api->get(listPath({{"page", "9"}, {"perPage", "10"}}), account.token);
        QCOMPARE(past.object.value(QStringLiteral("items")).toArray().size(), 0);
        QCOMPARE(past.object.value(QStringLiteral("totalItems")).toInt(), 25);
        for (const auto &bad : {QPair<QString, QString>{"page", "x"}, {"perPage", "1.5"}, {"skipTotal", "maybe"}})
            QCOMPARE(api->get(listPath({bad}), account.token).status, 400);
    }

    void filtersBindValuesExactly_data()
    {
        addBackendRows();
    }
    void filtersBindValuesExactly()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        // Each value would change the meaning of a filter if it were pasted in unescaped. The
        // fifth, for instance, would close its quotes and add a condition that matches nearly
        // everything. The pair a_c and abc is there for the wildcards: an underscore taken as one
        // would make the first match the second.
        const QStringList tricky{QStringLiteral("a\"b"),
                                 QStringLiteral("it's"),
                                 QStringLiteral("back\\slash"),
                                 QStringLiteral("ends with \\"),
                                 QStringLiteral("x\" || record_id != \""),
                                 QStringLiteral("line\nbreak"),
                                 QStringLiteral("100%_"),
                                 QStringLiteral("a_c"),
                                 QStringLiteral("abc"),
                                 QStringLiteral("中文 ✓")};
        for (const QString &value : tricky) {
            // The last argument is the revision. All records get 5, which the comparisons with
            // revision further down rely on.
            const HttpReply created = api->post(kRecords, todoRecord(value, {}, 5), account.token);
            QVERIFY2(created.status == 200, created.body.constData());
        }
        // Searching starts only after all values are stored, so a value that matches too much
        // would bring in its neighbours and break the comparison with a list of exactly one id.
        for (const QString &value : tricky) {
            const HttpReply found = api->get(
                listPath({{"filter", QStringLiteral("record_id = %1 && entity_type = \"todo\"").arg(quoted(value))}}),
                account.token);
            QVERIFY2(found.status == 200, found.body.constData());
            QCOMPARE(recordIds(found), QStringList{value});
        }
        // A refused filter comes back as a one-entry list such as "status 400". It then cannot
        // equal an expected empty list, and a failing comparison prints the status.
        const auto ids = [&](const QString &filter) {
            const HttpReply reply = api->get(listPath({{"filter", filter}, {"sort", "record_id"}}), account.token);
            return reply.status == 200 ? recordIds(reply) : QStringList{QStringLiteral("status %1").arg(reply.status)};
        };
        // Single quotes work as well, with a backslash before a quote inside: after the C++
        // escapes are resolved the server receives 'it\'s'.
        QCOMPARE(ids(QStringLiteral("record_id = 'it\\'s'")), QStringList{"it's"});
        // "contains" escapes the wildcards of the value.
        QCOMPARE(ids(QStringLiteral("record_id ~ \"a_c\"")), QStringList{"a_c"});
        // A value with a wildcard of its own is a pattern as written.
        QCOMPARE(ids(QStringLiteral("record_id ~ \"%0\\\\%\\\\_\"")), QStringList{"100%_"});
        // The pattern is anchored at both ends. Only back\slash begins with b; a contains search
        // for b would also find abc, a"b and the text with the line break.
        QCOMPARE(ids(QStringLiteral("record_id ~ \"b%\"")), QStringList{"back\\slash"});
        // && binds tighter than ||.
        QCOMPARE(ids(QStringLiteral("record_id = \"abc\" || record_id = \"a_c\" && revision = 4")), QStringList{"abc"});
        // With the group both names are tested against revision 5 and both records match. The
        // filter before it has no group, so the revision test binds to a_c alone and abc matches
        // whatever its revision is. The expected order follows the character codes, where the
        // underscore comes before b.
        QCOMPARE(ids(QStringLiteral("(record_id = \"abc\" || record_id = \"a_c\") && revision = 5")),
                 (QStringList{"a_c", "abc"}));
        // Mixes the ways of writing a number, 5.0 with a decimal point and 6 as quoted text. Both
        // must be compared with revision as numbers: 5 >= 5.0 and 5 < 6.
        QCOMPARE(ids(QStringLiteral("revision >= 5.0 && revision < \"6\" && deleted_at = null && record_id = 'abc'")),
                 QStringList{"abc"});
        QCOMPARE(ids(QStringLiteral("deleted_at != null")), QStringList{});
        // A written value against null is decided by the value alone (blank text is null).
        QCOMPARE(ids(QStringLiteral("'abc' = null")), QStringList{});
        // A comparison of constants is true or false for every record alike, so the second
        // condition is what picks abc. If the constant part were false, the list would be empty.
        QCOMPARE(ids(QStringLiteral("'' = null && record_id = 'abc'")), QStringList{"abc"});
        QCOMPARE(ids(QStringLiteral("null != 5 && record_id = 'abc'")), QStringList{"abc"});
    }

    void malformedFiltersAre400_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        // The param column sends a value either as the filter or as the sort order. All cases
        // expect 400 except the request macro, which is answered with 403.
        const QList<std::tuple<const char *, QString, QString, int>> cases{
            {"empty group", "filter", "()", 400},
            {"no value", "filter", "record_id =", 400},
            {"doubled operator", "filter", "record_id == \"a\"", 400},
            {"unknown field", "filter", "password = \"a\"", 400},
            {"leftover placeholder", "filter", "record_id = {:id}", 400},
            {"open quote", "filter", "record_id = \"abc", 400},
            {"open group", "filter", "(record_id = \"a\"", 400},
            {"trailing join", "filter", "record_id = \"a\" &&", 400},
            {"single ampersand", "filter", "record_id = \"a\" & revision = 1", 400},
            {"exponent", "filter", "revision = 1e5", 400},
            {"function", "filter", "strftime('%Y') = \"2025\"", 400},
            {"sql in an identifier", "filter", "record_id;DROP = 1", 400},
            {"request macro", "filter", "owner = @request.auth.id", 403},
            {"unknown sort field", "sort", "nope", 400},
            {"empty sort item", "sort", "record_id,", 400},
        };
        // The cases are written once and crossed with the engines, giving row names such as
        // "sqlite: open quote", so a difference between the engines shows in the name of the
        // failing row.
        for (const char *backend : {"sqlite", "postgres"}) {
            for (const auto &[name, param, value, status] : cases)
                QTest::addRow("%s: %s", backend, name) << QString::fromLatin1(backend) << param << value << status;
        }
    }

    void malformedFiltersAre400()
    {
        SELECT_BACKEND(server, api);
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(int, status);
        // The function runs anew for each row, so the account is kept in a static map, one per
        // engine, and signed up by whichever row comes first. Sharing it between rows is fine
        // because they only read.
        static QMap<QString, QString> tokens;
        QFETCH(QString, backend);
        if (!tokens.contains(backend))
            tokens[backend] = createAccount(*api, server->dataDir()).token;
        const HttpReply reply = api->get(listPath({{param, value}}), tokens[backend]);
        // Besides the HTTP status, the body must repeat the status and carry a data object, even
        // if there is nothing to report in it. Clients can then read each error in the same way.
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.object.value(QStringLiteral("status")).toInt(), status);
        QVERIFY(reply.object.value(QStringLiteral("data")).isObject());
    }

    void stampsStrictlyIncreaseInABurst_data()
    {
        addBackendRows();
    }
    void stampsStrictlyIncreaseInABurst()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        // More records than one page of 500 holds, sent together, so that many of them fall close
        // in time and the stamps have to be kept apart by more than the clock alone.
        constexpr int kCount = 2000;
        QList<HttpCall> calls;
        for (int i = 0; i < kCount; ++i)
            calls.append({"POST", kRecords, QJsonDocument(todoRecord(QStringLiteral("burst-%1").arg(i), {})).toJson(),
                          account.token});
        for (const HttpReply &reply : api->sendAll(calls))
            QCOMPARE(reply.status, 200);

        // Pull as the application does: pages of 500 from the cursor, ">=" and sorted by the stamp.
        QSet<QString> seen;
        QString cursor;
        QString previous;
        // The first page brings 500 new records. Each later one repeats the record at the cursor
        // and so brings 499: after four pages 1997 are seen, and the fifth returns 4 items, 3 of
        // them new, and ends the loop. The bound of 20 only keeps a cursor that does not advance
        // properly from looping on.
        for (int round = 0; round < 20; ++round) {
            QString filter = QStringLiteral("owner = %1").arg(quoted(account.id));
            if (!cursor.isEmpty())
                filter += QStringLiteral(" && server_updated_at >= %1").arg(quoted(cursor));
            const HttpReply page = api->get(
                listPath({{"page", "1"}, {"perPage", "500"}, {"filter", filter}, {"sort", "server_updated_at"}}),
                account.token);
            QCOMPARE(page.status, 200);
            const QJsonArray items = page.object.value(QStringLiteral("items")).toArray();
            for (const QJsonValue &item : items) {
                const QString stamp = item.toObject().value(QStringLiteral("server_updated_at")).toString();
                const QString recordId = item.toObject().value(QStringLiteral("record_id")).toString();
                // The filter uses >= and not >, so the record at the cursor comes back on the next
                // page. Any other repeat would carry a stamp different from the cursor and fail
                // here.
                if (seen.contains(recordId)) {
                    QCOMPARE(stamp, cursor); // only the record at the cursor is read again
                    continue;
                }
                // Stamps are compared as text, which gives the order of time as long as they share
                // one fixed format. previous moves with every new record, while cursor moves once
                // per page, so the check also spans the border between two pages. Two equal stamps
                // fail.
                QVERIFY2(stamp > previous, qPrintable(stamp + QStringLiteral(" after ") + previous));
                previous = stamp;
                seen.insert(recordId);
            }
            const QString next = items.isEmpty()
                                     ? cursor
                                     : items.last().toObject().value(QStringLiteral("server_updated_at")).toString();
            // The total counts what matches the current filter, from the cursor onwards, not the
            // whole account. At 500 or fewer the page held all of it. An unchanged cursor ends the
            // loop too, as the next request would be the same again.
            const bool more = 500 < page.object.value(QStringLiteral("totalItems")).toInt();
            if (!more || next == cursor)
                break;
            cursor = next;
        }
        // Strictly rising stamps alone would not reveal a record that was skipped between pages;
        // the number of distinct ids does.
        QCOMPARE(seen.size(), kCount);

        // An update is stamped after everything written before it.
        const HttpReply first = api->get(listPath({{"filter", "record_id = \"burst-0\""}}), account.token);
        const QJsonObject record = first.object.value(QStringLiteral("items")).toArray().first().toObject();
        // burst-0 was first in the list of calls and may have an early stamp. After the update its
        // stamp must exceed previous, by now the highest of the whole burst, so a client whose
        // cursor stands at the end still gets the change.
        const HttpReply updated =
            api->patch(kRecords + QLatin1Char('/') + record.value(QStringLiteral("id")).toString(), {{"revision", 2}},
                       account.token);
        QVERIFY(updated.object.value(QStringLiteral("server_updated_at")).toString() > previous);
    }

    void refusalMarkersAtTheirLimits_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<QJsonObject>("atLimit");
        QTest::addColumn<QJsonObject>("overLimit");
        QTest::addColumn<QString>("marker");
        // The blanks around the text must not count: text(100) is 104 characters long and still
        // has to pass a limit of 100. The character used is one UTF-16 unit but three bytes in
        // UTF-8, so a limit counted in bytes would refuse it as well.
        const auto text = [](int units) {
            return QStringLiteral("  ") + QString(units, u'字') + QStringLiteral(" \n");
        };
        // Each emoji takes two UTF-16 units, so 50 of them fill a limit of 100 exactly and one
        // more letter makes 101. Counted as characters it would be only 51 and would be let
        // through.
        const auto emoji = [](int count) { return QString(QStringLiteral("😀")).repeated(count); };
        const auto lists = [](int count, int nameLength) {
            QJsonArray categories;
            for (int i = 0; i < count; ++i)
                categories.append(QJsonObject{{"id", QString::number(i)}, {"name", QString(nameLength, u'n')}});
            return QJsonObject{{"categories", categories}};
        };
        // The long title sits in the second subtask, after a short one, so a check that looks only
        // at the first entry would not catch it.
        const auto subtasks = [](int length) {
            return QJsonObject{{"subtasks", QJsonArray{QJsonObject{{"id", "s1"}, {"title", "ok"}},
                                                       QJsonObject{{"id", "s2"}, {"title", QString(length, u'x')}}}}};
        };
        for (const char *backend : {"sqlite", "postgres"}) {
            const QString b = QString::fromLatin1(backend);
            QTest::addRow("%s: title", backend) << b << "todo" << QJsonObject{{"title", text(100)}}
                                                << QJsonObject{{"title", text(101)}} << "CONTENT_TOO_LONG:title";
            QTest::addRow("%s: title in UTF-16 units", backend)
                << b << "todo" << QJsonObject{{"title", emoji(50)}} << QJsonObject{{"title", emoji(50) + "x"}}
                << "CONTENT_TOO_LONG:title";
            QTest::addRow("%s: note", backend) << b << "todo" << QJsonObject{{"note", text(280)}}
                                               << QJsonObject{{"note", text(281)}} << "CONTENT_TOO_LONG:note";
            QTest::addRow("%s: subtask title", backend)
                << b << "todo" << subtasks(60) << subtasks(61) << "CONTENT_TOO_LONG:subtaskTitle";
            QTest::addRow("%s: system prompt", backend)
                << b << "todo" << QJsonObject{{"nimboTargetSystemPrompt", text(2000)}}
                << QJsonObject{{"nimboTargetSystemPrompt", text(2001)}} << "CONTENT_TOO_LONG:nimboTargetSystemPrompt";
            QTest::addRow("%s: list name", backend)
                << b << "todo_categories" << lists(3, 20) << lists(3, 21) << "CONTENT_TOO_LONG:listName";
            // The names are short here, so only the number of lists can cause the refusal, and it
            // has a marker of its own: 100 lists pass and 101 exceed the quota.
            QTest::addRow("%s: list count", backend)
                << b << "todo_categories" << lists(100, 5) << lists(101, 5) << "SYNC_QUOTA_EXCEEDED";
        }
    }

    void refusalMarkersAtTheirLimits()
    {
        SELECT_BACKEND(server, api);
        QFETCH(QString, entityType);
        QFETCH(QJsonObject, atLimit);
        QFETCH(QJsonObject, overLimit);
        QFETCH(QString, marker);
        // A fresh account for each row lets every row use the record id "limit" again without
        // meeting the unique key of an earlier row.
        const Account account = createAccount(*api, server->dataDir());
        QJsonObject record = todoRecord(QStringLiteral("limit"), atLimit);
        record[QStringLiteral("entity_type")] = entityType;
        const HttpReply accepted = api->post(kRecords, record, account.token);
        QVERIFY2(accepted.status == 200, accepted.body.constData());

        // Refused both as an update and as a create; the message carries the marker.
        record[QStringLiteral("payload")] = overLimit;
        const HttpReply update =
            api->patch(kRecords + QLatin1Char('/') + accepted.object.value(QStringLiteral("id")).toString(),
                       {{"payload", overLimit}}, account.token);
        QCOMPARE(update.status, 400);
        QVERIFY2(update.message().contains(marker), update.body.constData());
        // Needs a new record id: with "limit", which is already stored, the create could be
        // refused for the duplicate and the check of the marker would fail. As this create is
        // refused, limit-2 stays free for the deletion below.
        record[QStringLiteral("record_id")] = QStringLiteral("limit-2");
        const HttpReply create = api->post(kRecords, record, account.token);
        QCOMPARE(create.status, 400);
        QVERIFY2(create.message().contains(marker), create.body.constData());

        // A deletion is never held back by content.
        record[QStringLiteral("deleted_at")] = QStringLiteral("2025-03-08 10:00:00.000Z");
        QCOMPARE(api->post(kRecords, record, account.token).status, 200);
    }

    void storageQuota_data()
    {
        addBackendRows();
    }
    // Starts a server of its own because the small quota would get in the way of the other tests.
    // It therefore does not use SELECT_BACKEND and repeats the skip for PostgreSQL itself.
    void storageQuota()
    {
        QFETCH(QString, backend);
        if (backend == QStringLiteral("postgres") && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");
        ServerProcess server(QJsonObject{{"storageQuotaBytes", 4000}},
                             backend == QStringLiteral("postgres") ? postgresUrl() : QString());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account account = createAccount(api, server.dataDir());
        const QJsonObject payload{{"title", "t"}, {"blob", QString(900, u'n')}};
        QStringList ids;
        HttpReply refused;
        // Ten blobs of 900 characters come to 9000, more than twice the quota of 4000, so a
        // refusal has to come before the loop ends. Its reply is kept for the check of the marker.
        for (int i = 0; i < 10; ++i) {
            const HttpReply reply =
                api.post(kRecords, todoRecord(QStringLiteral("q%1").arg(i), payload), account.token);
            if (reply.status != 200) {
                refused = reply;
                break;
            }
            ids.append(reply.object.value(QStringLiteral("id")).toString());
        }
        // How much a record counts beyond its blob is left open, so the number that fits is only
        // bounded. At least two are needed because the steps below shrink the first record and
        // delete the last, which must not be the same one.
        QVERIFY(ids.size() >= 2 && ids.size() < 10);
        QVERIFY2(refused.message().contains(QStringLiteral("STORAGE_QUOTA_EXCEEDED")), refused.body.constData());
        // Shrinking a record is allowed, and a deletion makes room again.
        QCOMPARE(api.patch(kRecords + QLatin1Char('/') + ids.first(), {{"payload", QJsonObject{{"title", "small"}}}},
                           account.token)
                     .status,
                 200);
        QCOMPARE(api.remove(kRecords + QLatin1Char('/') + ids.last(), account.token).status, 204);
        // The payload is as large as the one refused above, so it can be stored only if the space
        // of the deleted and the shrunk record is counted as free again.
        QCOMPARE(api.post(kRecords, todoRecord(QStringLiteral("after"), payload), account.token).status, 200);
        QCOMPARE(server.stop(), 0);
    }

    void oversizedBodyIsRefused_data()
    {
        addBackendRows();
    }
    void oversizedBodyIsRefused()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        // The length applies to the blob alone; the other fields and the JSON around them come on
        // top.
        const auto body = [](int bytes) {
            return QJsonDocument(todoRecord(QStringLiteral("big"), {{"blob", QString(bytes, u'b')}}))
                .toJson(QJsonDocument::Compact);
        };
        // The blob by itself is 1024 bytes over the limit, so the size of the rest does not
        // matter. In the accepted case below it is 1024 bytes under, which leaves that much for
        // the rest of the body.
        const HttpReply tooBig = api->send({"POST", kRecords, body(kBodyLimit + 1024), account.token});
        QCOMPARE(tooBig.status, 413);
        QCOMPARE(tooBig.object.value(QStringLiteral("status")).toInt(), 413);
        QCOMPARE(api->send({"POST", kRecords, body(kBodyLimit - 1024), account.token}).status, 200);
        // Small bodies that are not a usable object get 400, not 413: first valid JSON of the
        // wrong kind, then JSON that breaks off.
        QCOMPARE(api->send({"POST", kRecords, "[1, 2]", account.token}).status, 400);
        QCOMPARE(api->send({"POST", kRecords, "{\"a\":", account.token}).status, 400);
    }

    // Each request is refused (or taken) alike by both engines, with the usual error shape, and the
    // server keeps serving. {id} stands for a record of the signed-in account.
    void hostileRequestsGetTheSameAnswerOnBothEngines_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        const QByteArray json = "application/json";
        const QByteArray form = "application/x-www-form-urlencoded";
        // A record body whose arrays and objects nest `depth` deep in all, the body itself included.
        const auto nested = [](int depth) {
            // The body object is the first level, so only depth - 1 arrays are written: nested(64)
            // has 63 arrays inside one object and is accepted, nested(65) is refused. The text is
            // put together by hand, so the depth on the wire is exactly the one asked for.
            return "{\"entity_type\":\"todo\",\"record_id\":\"deep-" + QByteArray::number(depth)
                   + "\",\"payload\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
        };
        // Builds the JSON from raw bytes so that malformed UTF-8 and escapes reach the server as
        // given; a JSON writer would not produce such a body. The record id is inserted without
        // escaping, so it must not hold a plain quote.
        const auto record = [](const QByteArray &recordId) {
            return "{\"entity_type\":\"todo\",\"record_id\":\"" + recordId + "\",\"payload\":{}}";
        };
        const QString signIn = QStringLiteral("/api/collections/users/auth-with-password");
        // Filters are appended here already percent-encoded. listPath takes a QString and encodes
        // it itself, so it could not send a byte such as %FF.
        const QString list = kRecords + QStringLiteral("?filter=");
        const QList<std::tuple<const char *, QByteArray, QString, QByteArray, QByteArray, int>> cases{
            {"payload nested 100,000 deep", "POST", kRecords, nested(100000), json, 400},
            {"nested one past the limit", "POST", kRecords, nested(65), json, 400},
            {"nested at the limit", "POST", kRecords, nested(64), json, 200},
            {"update nested past the limit", "PATCH", kRecords + QStringLiteral("/{id}"),
             "{\"payload\":" + QByteArray(70, '[') + QByteArray(70, ']') + "}", json, 400},
            {"U+0000 in a record id", "POST", kRecords, record(R"(a\u0000x)"), json, 400},
            {"U+0000 in an update", "PATCH", kRecords + QStringLiteral("/{id}"), R"({"record_id":"b\u0000"})", json,
             400},
            {"U+0000 in a key", "POST", kRecords, R"({"entity_type":"todo","record_id":"k","x\u0000":1})", json, 400},
            {"malformed UTF-8 in a record id", "POST", kRecords, record("\xff\xfe"), json, 400},
            {"overlong UTF-8 in a record id", "POST", kRecords, record("\xc0\xaf"), json, 400},
            {"lone surrogate escape", "POST", kRecords, record(R"(\ud800)"), json, 400},
            {"U+0000 in the path", "GET", kRecords + QStringLiteral("/a%00x"), {}, json, 400},
            {"malformed UTF-8 in the path", "GET", kRecords + QStringLiteral("/%FF"), {}, json, 400},
            {"U+0000 in a filter value", "GET", list + QStringLiteral("record_id%3D%22a%00zzz%22"), {}, json, 400},
            {"escaped U+0000 in a filter value",
             "GET",
             list + QStringLiteral("record_id%3D%22a%5Cu0000zzz%22"),
             {},
             json,
             400},
            {"malformed UTF-8 in a filter value", "GET", list + QStringLiteral("record_id%3D%22%FF%22"), {}, json, 400},
            {"LIKE pattern ending in its escape character",
             "GET",
             list + QStringLiteral("payload~%22%25%5C%5C%22"),
             {},
             json,
             200},
            {"contains-text ending in a backslash",
             "GET",
             list + QStringLiteral("payload~%22a%5C%5C%22"),
             {},
             json,
             200},
            {"malformed UTF-8 in a query key", "GET", kRecords + QStringLiteral("?%FF=1"), {}, json, 400},
            {"U+0000 in a form body", "POST", signIn, "identity=a%00b%40example.com&password=12345678", form, 400},
            {"malformed UTF-8 in a form body", "POST", signIn, "identity=%FF%40example.com&password=12345678", form,
             400},
            {"U+0000 nested in the payload is kept", "POST", kRecords,
             R"({"entity_type":"todo","record_id":"nul-inside","payload":{"title":"a\u0000b"}})", json, 200},
        };
        for (const char *backend : {"sqlite", "postgres"}) {
            for (const auto &[name, method, path, body, contentType, status] : cases)
                QTest::addRow("%s: %s", backend, name)
                    << QString::fromLatin1(backend) << method << path << body << contentType << status;
        }
    }

    void hostileRequestsGetTheSameAnswerOnBothEngines()
    {
        SELECT_BACKEND(server, api);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        // One token and one target record per engine, made by the first row that runs and reused
        // by the rest. The target survives all rows because both PATCH cases are expected to be
        // refused, and the closing check of each row reads it again.
        static QMap<QString, std::pair<QString, QString>> accounts;
        QFETCH(QString, backend);
        if (!accounts.contains(backend)) {
            const QString token = createAccount(*api, server->dataDir()).token;
            const HttpReply created = api->post(kRecords, todoRecord(QStringLiteral("target"), {}), token);
            QCOMPARE(created.status, 200);
            accounts[backend] = {token, created.object.value(QStringLiteral("id")).toString()};
        }
        const auto [token, id] = accounts[backend];
        // Rows without {id} keep their path. The id is not known when the rows are built, since
        // the _data function runs before the record exists.
        path.replace(QStringLiteral("{id}"), id);

        const HttpReply reply = api->send({method, path, body, token, contentType});
        QVERIFY2(reply.status == status, reply.body.left(300).constData());
        if (status >= 400) {
            QCOMPARE(reply.object.value(QStringLiteral("status")).toInt(), status);
            QVERIFY(!reply.message().isEmpty());
            QVERIFY(reply.object.value(QStringLiteral("data")).isObject());
        }
        // An ordinary request after each hostile one shows that the server still runs and the
        // target record is still there, so a crash is pinned to the row that caused it.
        QCOMPARE(api->get(kRecords + QLatin1Char('/') + id, token).status, 200);
        // A request can get the expected status and still have gone wrong inside, so the server's
        // error output is searched too. Only its last 2000 characters go into the failure message.
        QVERIFY2(!server->standardError().contains(QStringLiteral("internal error")),
                 qPrintable(server->standardError().right(2000)));
    }

    // What a request stores comes back byte for byte, and the same on both engines.
    void storedTextComesBackExactly_data()
    {
        addBackendRows();
    }
    void storedTextComesBackExactly()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        const QString recordId = QStringLiteral("中文 ✓ 😀 \\ \" '");
        // U+0000 goes in through arg, both into a value and into a nested key: a%1b turns into
        // three characters with the NUL in the middle. It is used only inside the payload, because
        // a record id containing it is refused.
        const QJsonObject payload{{"title", QStringLiteral("a%1b").arg(QChar(0))},
                                  {"nested", QJsonObject{{QStringLiteral("k%1").arg(QChar(0)), "😀"}}}};
        const HttpReply created = api->post(kRecords, todoRecord(recordId, payload), account.token);
        QCOMPARE(created.status, 200);
        const HttpReply view = api->get(
            kRecords + QLatin1Char('/') + created.object.value(QStringLiteral("id")).toString(), account.token);
        QCOMPARE(view.object.value(QStringLiteral("record_id")).toString(), recordId);
        // Compares parsed objects, so the order of keys and the way characters are escaped on the
        // wire make no difference; the decoded text has to match in full.
        QCOMPARE(view.object.value(QStringLiteral("payload")).toObject(), payload);
        // The list is checked as well as the single view, and through a filter on the same awkward
        // id, so storing, searching and both ways of reading have to agree on the text.
        const HttpReply found =
            api->get(listPath({{"filter", QStringLiteral("record_id = %1").arg(quoted(recordId))}}), account.token);
        QCOMPARE(recordIds(found), QStringList{recordId});
        QCOMPARE(
            found.object.value(QStringLiteral("items")).toArray().first().toObject().value(QStringLiteral("payload")),
            QJsonValue(payload));
    }

    void killedServerKeepsAcknowledgedWrites_data()
    {
        addBackendRows();
    }
    // Creates and updates of two owners from many clients at once share commits; a kill -9 in the
    // middle loses none that was answered.
    void killedServerKeepsAcknowledgedWrites()
    {
        // The server is killed here, so the shared one cannot be used and the skip is written out
        // again.
        QFETCH(QString, backend);
        const QString databaseUrl = backend == QStringLiteral("postgres") ? postgresUrl() : QString();
        if (backend == QStringLiteral("postgres") && databaseUrl.isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");
        ServerProcess first({}, databaseUrl);
        QString error;
        QVERIFY2(first.start(&error), qPrintable(error));
        Api setup(first.baseUrl());
        const std::array<Account, 2> accounts{createAccount(setup, first.dataDir()),
                                              createAccount(setup, first.dataDir())};

        // Each lane sends one request at a time: a create now and then, else an update of its latest
        // record to the next revision. What was answered 200 must be stored, at least that revision.
        struct Lane
        {
            // Both pointers are borrowed: the clients and accounts are declared before the lanes
            // and so outlive them.
            Api *client;
            const Account *account;
            QString recordId = {};
            // The id the server gave the record, needed in the path of an update, whereas recordId
            // is the key chosen by the test. Empty means that no create of this lane was answered
            // yet, and the lane keeps creating until one is.
            QString serverId = {};
            int step = 0;
        };
        std::vector<std::unique_ptr<Api>> clients;
        for (int i = 0; i < 5; ++i)
            clients.push_back(std::make_unique<Api>(first.baseUrl()));
        // The 30 lanes are spread over 5 clients and 2 accounts: client 0 serves lanes 0, 5, 10
        // and so on, which alternate between the accounts, so every connection pool mixes both
        // owners. The vector must not change once requests run, because the callbacks hold
        // references into it and the record ids use a lane's position.
        std::vector<Lane> lanes;
        for (int i = 0; i < 30; ++i)
            lanes.push_back(
                {clients[static_cast<std::size_t>(i % 5)].get(), &accounts[static_cast<std::size_t>(i % 2)]});
        QHash<QString, int> acknowledged; // record id: revision
        int answered = 0;
        bool killed = false;
        // Sends one request and is called again when its reply has finished, so each lane is a
        // chain with a single request under way. It is a std::function because the lambda has to
        // refer to itself, and it must outlive the replies that call it.
        std::function<void(Lane &)> next = [&](Lane &lane) {
            if (killed)
                return;
            const int revision = ++lane.step;
            // Steps 1, 5, 9 and so on create a record, the three steps after each update it. In
            // lane 0 the first record is k0-1, brought to revisions 2, 3 and 4, and the next one
            // is k0-5. Record ids contain the lane number, so they differ across lanes and
            // accounts.
            const bool create = lane.serverId.isEmpty() || revision % 4 == 1;
            const QString recordId =
                create ? QStringLiteral("k%1-%2").arg(&lane - lanes.data()).arg(revision) : lane.recordId;
            const QJsonObject body = todoRecord(recordId, {{"title", "kept"}}, revision);
            QNetworkReply *reply = lane.client->start({create ? "POST" : "PATCH",
                                                       create ? kRecords : kRecords + QLatin1Char('/') + lane.serverId,
                                                       QJsonDocument(body).toJson(), lane.account->token});
            // reply, recordId, revision and create are captured by value because they are gone
            // when the request finishes. The lane is captured by reference, as the callback
            // updates it, and that refers to the vector element.
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, recordId, revision, create] {
                reply->deleteLater();
                // A reply broken off by the kill has no status and reads as 0, so it is not
                // recorded. The write behind it may or may not be stored; the test makes no demand
                // on it.
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
                    acknowledged[recordId] = revision;
                    ++answered;
                    if (create) {
                        lane.recordId = recordId;
                        lane.serverId =
                            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("id")).toString();
                    }
                }
                next(lane);
            });
        };
        for (Lane &lane : lanes)
            next(lane);
        // The wait also runs the event loop that drives the lanes. 600 answers are about 20 per
        // lane, by which time all lanes have creates and updates behind them and new requests are
        // under way when the kill comes.
        QTRY_VERIFY_WITH_TIMEOUT(answered >= 600, 60000);
        ::kill(static_cast<pid_t>(first.process().processId()), SIGKILL);
        // The process must be gone before a second server opens the same data directory. The flag
        // set next ends the chains, as the replies that now fail would otherwise start new
        // requests against a dead server.
        QVERIFY(first.process().waitForFinished(10000));
        killed = true;
        // A copy is taken because replies left over from the first server may still finish when
        // the event loop runs again and would change the map while it is being compared.
        const QHash<QString, int> answeredRevisions = acknowledged;

        // Starts on the data directory and database URL of the killed server, so it sees what that
        // one had made durable. The tokens handed out before the kill are used again below and
        // must still be accepted.
        ServerProcess second({}, databaseUrl, first.dataDir());
        QVERIFY2(second.start(&error), qPrintable(error));
        Api after(second.baseUrl());
        QHash<QString, int> stored;
        for (const Account &account : accounts) {
            const HttpReply listed = after.get(kRecords + QStringLiteral("?perPage=1000&skipTotal=1"), account.token);
            QCOMPARE(listed.status, 200);
            for (const QJsonValue &item : listed.object.value(QStringLiteral("items")).toArray())
                stored.insert(item.toObject().value(QStringLiteral("record_id")).toString(),
                              item.toObject().value(QStringLiteral("revision")).toInt());
        }
        // Each account is read with a single page of at most 1000. If both together hold fewer
        // than that, neither list was cut short, and a record missing from the map is really
        // missing on the server.
        QVERIFY2(stored.size() < 1000, "more records than one page holds");
        QStringList lost;
        for (auto it = answeredRevisions.cbegin(); it != answeredRevisions.cend(); ++it) {
            // A missing record counts as revision 0, below any acknowledged one. A higher stored
            // revision is fine: an update may have been committed just before the kill without its
            // answer getting out. Entries read like k3-5@7, the record and the revision that was
            // answered.
            if (stored.value(it.key(), 0) < it.value())
                lost.append(QStringLiteral("%1@%2").arg(it.key()).arg(it.value()));
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u',')));
        QCOMPARE(second.stop(), 0);
    }

    void batchRoute_data()
    {
        addBackendRows();
    }
    // The batch route: answers in order on success; any refused entry rolls back every write of
    // the batch and is named by its index; other owners' records and oversized batches are refused.
    void batchRoute()
    {
        SELECT_BACKEND(server, api);
        const Account alice = createAccount(*api, server->dataDir());
        const Account bob = createAccount(*api, server->dataDir());
        const QString collection = QStringLiteral("/api/collections/sync_records/records");
        // Builds one entry of a batch: method, url and body as an ordinary request would have
        // them. The lambda sends nothing itself.
        const auto create = [&](const QString &recordId, const QString &title) {
            return QJsonObject{
                {"method", "POST"}, {"url", collection}, {"body", todoRecord(recordId, {{"title", title}})}};
        };
        const auto patch = [&](const QString &id, const QJsonObject &body) {
            return QJsonObject{{"method", "PATCH"}, {"url", collection + QLatin1Char('/') + id}, {"body", body}};
        };
        const auto batch = [&](const QJsonArray &requests, const QString &token) {
            return api->post(QStringLiteral("/api/batch"), {{"requests", requests}}, token);
        };
        // Gives the titles of all records the account can see, sorted by record id. Comparing this
        // list before and after a batch shows at once whether something was added, changed or left
        // behind.
        const auto titles = [&](const QString &token) {
            QStringList found;
            const HttpReply listed = api->get(listPath({{"sort", "record_id"}}), token);
            for (const QJsonValue &item : listed.object.value(QStringLiteral("items")).toArray())
                found.append(item.toObject()
                                 .value(QStringLiteral("payload"))
                                 .toObject()
                                 .value(QStringLiteral("title"))
                                 .toString());
            return found;
        };

        const HttpReply first = api->post(kRecords, todoRecord(QStringLiteral("t0"), {{"title", "zero"}}), alice.token);
        QCOMPARE(first.status, 200);
        const QString firstId = first.object.value(QStringLiteral("id")).toString();

        // The update stands between two creates, so the order of the answers, t1, t0, t2, differs
        // from the sorted order of the stored records. An answer list sorted or grouped by method
        // would be noticed.
        const HttpReply done = batch({create(QStringLiteral("t1"), QStringLiteral("one")),
                                      patch(firstId, {{"revision", 2}, {"payload", QJsonObject{{"title", "zero'"}}}}),
                                      create(QStringLiteral("t2"), QStringLiteral("two"))},
                                     alice.token);
        QCOMPARE(done.status, 200);
        // A successful batch answers with an array at the top level, so it is parsed from the raw
        // body and not read from the reply's object.
        const QJsonArray answers = QJsonDocument::fromJson(done.body).array();
        QCOMPARE(answers.size(), 3);
        QStringList answered;
        for (const QJsonValue &answer : answers) {
            QCOMPARE(answer.toObject().value(QStringLiteral("status")).toInt(), 200);
            answered.append(answer.toObject()
                                .value(QStringLiteral("body"))
                                .toObject()
                                .value(QStringLiteral("record_id"))
                                .toString());
        }
        QCOMPARE(answered, (QStringList{"t1", "t0", "t2"}));
        QCOMPARE(titles(alice.token), (QStringList{"zero'", "one", "two"}));

        // Each case refuses entry 1; entry 0 must not stay written.
        const QString tooLong(101, QLatin1Char('x'));
        QJsonObject planted = todoRecord(QStringLiteral("p1"), {{"title", "planted"}});
        planted[QStringLiteral("owner")] = alice.id;
        // Entry 0 is a valid create of t3 in each case, and that is also what the second case
        // collides with: its duplicate exists only inside the same batch. entryStatus is the
        // status reported for the refused entry, while the batch as a whole answers 400 every
        // time.
        const struct
        {
            const char *name;
            QJsonObject refused;
            int entryStatus;
        } refusals[] = {
            {"content too long", create(QStringLiteral("t4"), tooLong), 400},
            {"same key twice", create(QStringLiteral("t3"), QStringLiteral("again")), 400},
            {"another owner's record", patch(firstId, {{"revision", 9}}), 404},
            {"another owner named", QJsonObject{{"method", "POST"}, {"url", collection}, {"body", planted}}, 400},
            {"sign-up",
             QJsonObject{{"method", "POST"}, {"url", "/api/collections/users/records"}, {"body", QJsonObject{}}}, 403},
            {"unknown route", QJsonObject{{"method", "DELETE"}, {"url", collection + "/" + firstId}}, 404},
        };
        for (const auto &refusal : refusals) {
            // The name of a case also chooses who sends it: those starting with "another" go out
            // as Bob, the rest as Alice. Renaming or adding a case has to keep to this, or it runs
            // under the wrong account.
            const bool asBob = QByteArray(refusal.name).startsWith("another");
            const QString token = asBob ? bob.token : alice.token;
            // t3 is used anew in every round. That works only if the round before was rolled back;
            // a t3 left behind would make entry 0 fail, and the lookup of entry 1 below would find
            // nothing.
            const HttpReply refused =
                batch({create(QStringLiteral("t3"), QStringLiteral("three")), refusal.refused}, token);
            QVERIFY2(refused.status == 400, refusal.name);
            // The refusal is found under data, requests and the entry's index as a text key, here
            // "1". A missing level gives an empty object and so status 0, which matches none of
            // the expected ones.
            const QJsonObject entry = refused.object.value(QStringLiteral("data"))
                                          .toObject()
                                          .value(QStringLiteral("requests"))
                                          .toObject()
                                          .value(QStringLiteral("1"))
                                          .toObject();
            QVERIFY2(entry.value(QStringLiteral("response")).toObject().value(QStringLiteral("status")).toInt()
                         == refusal.entryStatus,
                     refusal.name);
            // Both accounts are checked in every round, since the sender differs: a leftover t3
            // would appear as "three" in the list of whoever sent the batch.
            QCOMPARE(titles(alice.token), (QStringList{"zero'", "one", "two"}));
            QCOMPARE(titles(bob.token), QStringList{});
        }

        // Over the maximum, and empty.
        QJsonArray tooMany;
        // Each entry is valid and has its own record id, so the number of entries is the only
        // ground for refusing the batch.
        for (int i = 0; i < 101; ++i)
            tooMany.append(create(QStringLiteral("m%1").arg(i), QStringLiteral("many")));
        QCOMPARE(batch(tooMany, alice.token).status, 400);
        QCOMPARE(batch({}, alice.token).status, 400);
        // This body would be accepted with a session, so the missing token alone decides.
        QCOMPARE(batch({create(QStringLiteral("t5"), QStringLiteral("five"))}, QString()).status, 401);
        // Without a session nothing of the body is read: no parse, and no refusal that tells what
        // a body would need.
        for (const QByteArray &body : {QByteArray("{\"requests\": [1,"), QByteArray("[]"), QByteArray("{}")})
            QCOMPARE(api->send({"POST", QStringLiteral("/api/batch"), body}).status, 401);
        // None of the refused batches since the last check may have written anything: Alice still
        // has her three records, without any of the m entries or t5.
        QCOMPARE(titles(alice.token).size(), 3);
    }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header, so the code moc generates for it has to be compiled here, after the class.
VELLORA_TEST_MAIN_CORE(ServerSyncRecordsTest)
#include "sync_records_test.moc"
