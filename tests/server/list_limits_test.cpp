// What one list may cost the server, alike on both engines: the bytes of a page, the time of its
// queries, and the lists a user may have running at once.
#include "server_harness.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <cmath>

using namespace vellora::test;

namespace {

const QString kRecords = QStringLiteral("/api/collections/sync_records/records");
constexpr int kPageLimit = 64 * 1024;

QString listPath(const QList<QPair<QString, QString>> &params)
{
    QUrlQuery query;
    for (const auto &[key, value] : params)
        query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return kRecords + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

QStringList recordIds(const HttpReply &reply)
{
    QStringList ids;
    for (const QJsonValue &item : reply.object.value(QStringLiteral("items")).toArray())
        ids.append(item.toObject().value(QStringLiteral("record_id")).toString());
    return ids;
}

int number(const HttpReply &reply, const char *key)
{
    return reply.object.value(QLatin1String(key)).toInt();
}

// Creates the records `ids`, each with `payload`.
bool createRecords(Api &api, const Account &account, const QStringList &ids, const QJsonObject &payload)
{
    QList<HttpCall> calls;
    for (const QString &id : ids)
        calls.append({"POST", kRecords, QJsonDocument(todoRecord(id, payload)).toJson(), account.token});
    for (const HttpReply &reply : api.sendAll(calls)) {
        if (reply.status != 200)
            return false;
    }
    return true;
}

QStringList numbered(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return ids;
}

// 200 comparisons (the most a filter may hold), each a LIKE that starts a match at every "a" of the
// long payloads of slowAccount and fails at the next character: over a billion starts, seconds of
// work on either engine.
QString slowFilter()
{
    QStringList parts;
    for (int i = 0; i < 200; ++i)
        parts.append(QStringLiteral("payload~'a%1'").arg(i, 3, 10, QLatin1Char('0')));
    return parts.join(QStringLiteral("||"));
}

// A "/proc/<pid>/status" figure of the process in kB ("VmRSS", "VmHWM"), or -1.
qint64 memoryKb(const ServerProcess &server, const char *figure)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(const_cast<ServerProcess &>(server).process().processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(figure) + ':'))
            return line.mid(qstrlen(figure) + 1).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// Starts the server's peak memory (VmHWM) again from what it holds now; false where the system
// does not allow it.
bool resetPeakMemory(ServerProcess &server)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(server.process().processId()));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

class ServerListLimitsTest : public QObject
{
    Q_OBJECT

    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    std::map<QString, std::unique_ptr<Api>> m_apis;

    // The server of the current row; false when PostgreSQL is not set up.
    bool select(ServerProcess *&server, Api *&api)
    {
        QFETCH(QString, backend);
        if (!m_servers.count(backend))
            return false;
        server = m_servers.at(backend).get();
        api = m_apis.at(backend).get();
        return true;
    }

    void addBackendRows()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

#define SELECT_BACKEND(server, api)                                                                                    \
    ServerProcess *server = nullptr;                                                                                   \
    Api *api = nullptr;                                                                                                \
    if (!select(server, api))                                                                                          \
        QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");

    // An account whose records make slowFilter() slow, one per engine.
    Account slowAccount(Api &api, ServerProcess &server)
    {
        QFETCH(QString, backend);
        if (m_slowAccounts.count(backend))
            return m_slowAccounts.at(backend);
        const Account account = createAccount(api, server.dataDir());
        for (int batch = 0; batch < 6; ++batch) {
            if (!createRecords(api, account, numbered(QStringLiteral("long%1-").arg(batch), 100),
                               {{"text", QString(10000, u'a')}}))
                qWarning("seeding the long records failed");
        }
        m_slowAccounts[backend] = account;
        return account;
    }
    std::map<QString, Account> m_slowAccounts;
    // An account with one record of a 6 MB payload, one per engine.
    std::map<QString, Account> m_largeAccounts;

private Q_SLOTS:
    void initTestCase()
    {
        const QJsonObject settings{{"pageLimitBytes", kPageLimit}, {"listTimeoutMs", 500}, {"listsPerUser", 1}};
        m_servers[QStringLiteral("sqlite")] = std::make_unique<ServerProcess>(settings);
        if (!postgresUrl().isEmpty())
            m_servers[QStringLiteral("postgres")] = std::make_unique<ServerProcess>(settings, postgresUrl());
        for (auto &[name, server] : m_servers) {
            QString error;
            QVERIFY2(server->start(&error), qPrintable(error));
            m_apis[name] = std::make_unique<Api>(server->baseUrl());
        }
    }

    void cleanupTestCase()
    {
        for (auto &[name, server] : m_servers)
            QCOMPARE(server->stop(), 0);
    }

    // Where perPage large records would not fit a page, perPage is lowered for the whole list and
    // said so: numbered pages, totals and a "next page while full" walk all still meet every record
    // exactly once.
    void largeRecordsMakeSmallerPages_data()
    {
        addBackendRows();
    }
    void largeRecordsMakeSmallerPages()
    {
        SELECT_BACKEND(server, api);
        const Account account = createAccount(*api, server->dataDir());
        const QStringList large = numbered(QStringLiteral("large"), 30);
        const QStringList small = numbered(QStringLiteral("small"), 10);
        QVERIFY(createRecords(*api, account, large, {{"text", QString(5000, u'x')}}));
        QVERIFY(createRecords(*api, account, small, {}));

        const HttpReply first = api->get(listPath({{"perPage", "50"}, {"sort", "record_id"}}), account.token);
        QCOMPARE(first.status, 200);
        const int perPage = number(first, "perPage");
        QVERIFY2(perPage >= 1 && perPage < 40, qPrintable(QString::number(perPage)));
        QCOMPARE(number(first, "totalItems"), 40);
        QCOMPARE(number(first, "totalPages"), int(std::ceil(40.0 / perPage)));

        QStringList walked;
        for (int page = 1; page <= number(first, "totalPages"); ++page) {
            const HttpReply reply = api->get(
                listPath({{"perPage", "50"}, {"sort", "record_id"}, {"page", QString::number(page)}}), account.token);
            QVERIFY(reply.body.size() <= kPageLimit);
            QCOMPARE(number(reply, "perPage"), perPage);
            walked += recordIds(reply);
        }
        QCOMPARE(walked, large + small);

        QStringList fetched;
        for (int page = 1;; ++page) {
            const HttpReply reply = api->get(
                listPath(
                    {{"perPage", "1000"}, {"skipTotal", "1"}, {"sort", "record_id"}, {"page", QString::number(page)}}),
                account.token);
            fetched += recordIds(reply);
            if (recordIds(reply).size() < number(reply, "perPage") || page > 40)
                break;
        }
        QCOMPARE(fetched, large + small);

        // Where the owner's records together fit a page, perPage stays as asked.
        const Account other = createAccount(*api, server->dataDir());
        QVERIFY(createRecords(*api, other, small, {}));
        QCOMPARE(number(api->get(listPath({{"perPage", "100"}}), other.token), "perPage"), 100);
    }

    // A list whose queries run past the time limit is refused; the server goes on serving.
    void aSlowFilterRunsOutOfTime_data()
    {
        addBackendRows();
    }
    void aSlowFilterRunsOutOfTime()
    {
        SELECT_BACKEND(server, api);
        const Account account = slowAccount(*api, *server);
        const HttpReply slow = api->get(listPath({{"filter", slowFilter()}}), account.token);
        QCOMPARE(slow.status, 400);
        QCOMPARE(number(slow, "status"), 400);
        QVERIFY2(slow.message().contains(QStringLiteral("too long")), slow.body.constData());
        QVERIFY(slow.object.value(QStringLiteral("data")).isObject());
        QCOMPARE(recordIds(api->get(listPath({{"perPage", "1"}}), account.token)).size(), 1);
        QVERIFY(!server->standardError().contains(QStringLiteral("internal error")));
    }

    // Whatever a filter asks of large values, the list answers within its time (here 500 ms, given ten
    // seconds: these took from 20 s to minutes) or is refused with a 400, never a 5xx. A pattern
    // taken from a field never meets the payload (its cost grows with both), and a pattern of its
    // own is matched in a way the time limit can stop inside one long value.
    void aFilterOverLargeValuesAnswersInTimeOrIsRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("filter");
        // Refused whatever the time; otherwise a 400 for running out of time, or these records.
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("matches");
        const auto repeated = [](const QString &comparison, int times) {
            return QStringList(times, comparison).join(QStringLiteral(" || "));
        };
        const QStringList none;
        const QStringList large{QStringLiteral("large")};
        const QList<std::tuple<const char *, QString, bool, QStringList>> cases{
            {"a long pattern", QStringLiteral("payload~'%1b'").arg(QString(3400, u'a')), false, none},
            {"a long pattern, negated", QStringLiteral("payload!~'%1b'").arg(QString(3400, u'a')), false, large},
            {"many one-character wildcards", QStringLiteral("payload~'%1b'").arg(QString(3000, u'_')), false, none},
            {"many wildcards", QStringLiteral("payload~'%%1b'").arg(QString(1600, u'a').replace(u'a', "a%")), false,
             none},
            {"a pattern from a short field, many times", repeated(QStringLiteral("payload~record_id"), 184), true,
             none},
            {"payload as its own pattern", QStringLiteral("payload~payload"), true, none},
            {"payload as its own pattern, negated", QStringLiteral("payload!~payload"), true, none},
            {"payload as the pattern of a short field", QStringLiteral("record_id~payload"), true, none},
        };
        for (const char *backend : {"sqlite", "postgres"}) {
            for (const auto &[name, filter, refused, matches] : cases)
                QTest::addRow("%s: %s", backend, name) << QString::fromLatin1(backend) << filter << refused << matches;
        }
    }
    void aFilterOverLargeValuesAnswersInTimeOrIsRefused()
    {
        SELECT_BACKEND(server, api);
        QFETCH(QString, backend);
        QFETCH(QString, filter);
        QFETCH(bool, refused);
        QFETCH(QStringList, matches);
        if (!m_largeAccounts.count(backend)) {
            const Account account = createAccount(*api, server->dataDir());
            QVERIFY(createRecords(*api, account, {QStringLiteral("large")}, {{"text", QString(6'000'000, u'a')}}));
            m_largeAccounts[backend] = account;
        }
        const Account account = m_largeAccounts.at(backend);
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply = api->get(listPath({{"filter", filter}}), account.token);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(reply.status == 400 || (!refused && reply.status == 200), reply.body.left(300).constData());
        if (reply.status == 200)
            QCOMPARE(recordIds(reply), matches);
        QVERIFY2(elapsed < 10'000, qPrintable(QString::number(elapsed)));
        QVERIFY(!server->standardError().contains(QStringLiteral("internal error")));
    }

    // Eight lists at once of an account whose records fill many pages: none reads more than its
    // page, so the server's peak memory grows by a few page limits per list, not by the account's
    // records each time (which took it past 1 GB here).
    void eightListsOfLargeRecordsStayWithinTheirPages_data()
    {
        addBackendRows();
    }
    void eightListsOfLargeRecordsStayWithinTheirPages()
    {
        QFETCH(QString, backend);
        if (backend == QStringLiteral("postgres") && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set: the PostgreSQL variant is skipped");
        constexpr qint64 kLargePage = 4 * 1024 * 1024;
        ServerProcess server(QJsonObject{{"pageLimitBytes", kLargePage}, {"listsPerUser", 8}, {"listTimeoutMs", 60000}},
                             backend == QStringLiteral("postgres") ? postgresUrl() : QString());
        // A sanitized server sets what it frees aside for a while: here it gives it back at once, as a
        // plain one does.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), (sanitizer.isEmpty() ? QString() : sanitizer + u':')
                                                               + QStringLiteral("quarantine_size_mb=0"));
        server.process().setProcessEnvironment(environment);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account account = createAccount(api, server.dataDir());
        for (int i = 0; i < 16; ++i)
            QVERIFY(
                createRecords(api, account, {QStringLiteral("big%1").arg(i)}, {{"text", QString(3'000'000, u'x')}}));

        std::vector<std::unique_ptr<Api>> clients;
        QList<std::pair<Api *, HttpCall>> calls;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(std::make_unique<Api>(server.baseUrl()));
            calls.append({clients.back().get(), {"GET", listPath({{"perPage", "1000"}}), {}, account.token}});
        }
        const qint64 before = memoryKb(server, "VmRSS");
        if (!resetPeakMemory(server))
            qWarning("the peak memory cannot be reset here: it counts from the server's start");
        for (const HttpReply &reply : sendConcurrently(calls)) {
            QCOMPARE(reply.status, 200);
            QCOMPARE(number(reply, "perPage"), 1);
            QCOMPARE(number(reply, "totalItems"), 16);
        }
        const qint64 grown = (memoryKb(server, "VmHWM") - before) * 1024;
        QVERIFY2(before > 0 && grown < 8 * 4 * kLargePage,
                 qPrintable(QStringLiteral("%1 MiB more").arg(grown / (1024 * 1024))));
        QCOMPARE(server.stop(), 0);
    }

    // One user's lists beyond the limit are refused while the others run; another user's are not.
    void aUserRunsFewListsAtOnce_data()
    {
        addBackendRows();
    }
    void aUserRunsFewListsAtOnce()
    {
        SELECT_BACKEND(server, api);
        const Account busy = slowAccount(*api, *server);
        const Account other = createAccount(*api, server->dataDir());
        Api second(server->baseUrl());
        QList<std::pair<Api *, HttpCall>> calls;
        for (int i = 0; i < 3; ++i)
            calls.append({api, {"GET", listPath({{"filter", slowFilter()}}), {}, busy.token}});
        calls.append({&second, {"GET", listPath({}), {}, other.token}});
        const QList<HttpReply> replies = sendConcurrently(calls);
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses.append(replies[i].status);
        QVERIFY2(statuses.contains(429), qPrintable(QString::number(statuses.count(429))));
        for (const HttpReply &reply : replies.mid(0, 3)) {
            if (reply.status == 429)
                QCOMPARE(reply.message(), QStringLiteral("Too Many Requests."));
        }
        QCOMPARE(replies.last().status, 200);
        // Once they are done, the user lists again.
        QCOMPARE(api->get(listPath({{"perPage", "1"}}), busy.token).status, 200);
    }
};

VELLORA_TEST_MAIN_CORE(ServerListLimitsTest)
#include "list_limits_test.moc"
