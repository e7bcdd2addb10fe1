// What slow or greedy clients can take from the server. A request holds one of the server's turns
// (the requests handled at once) only while it is handled: never while its client sends it, reads
// its answer or waits on another service for it. And one client address holds only its share of the
// connections. Each test checks that /api/health is answered while the greedy ones still wait.
#include "server_harness.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using namespace vellora::test;

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

quint16 portOf(const ServerProcess &server)
{
    return static_cast<quint16>(QUrl(server.baseUrl()).port());
}

// A connection to the server from `from`, one of the loopback addresses.
std::unique_ptr<QTcpSocket> connectFrom(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(10000) ? std::move(socket) : nullptr;
}

// Sends `bytes` on a new connection and leaves it open.
std::unique_ptr<QTcpSocket> sendOpen(quint16 port, const QByteArray &bytes)
{
    auto socket = connectFrom(port);
    if (socket) {
        socket->write(bytes);
        socket->waitForBytesWritten(10000);
    }
    return socket;
}

// The status of /api/health asked from `from` on a connection of its own, waited for with the event
// loop running (so the test's own slow clients go on meanwhile); 0 when nothing came in 20 s (the
// slow clients of these tests hold the server for 30 s).
int healthFrom(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
{
    const auto socket = connectFrom(port, from);
    if (!socket)
        return 0;
    socket->write("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    const bool answered = QTest::qWaitFor(
        [&] {
            answer += socket->readAll();
            return answer.contains("\r\n\r\n");
        },
        20000);
    if (!answered)
        return 0;
    return rawStatus(answer);
}

// Whether the server has kept `socket` open without a word.
bool stillWaiting(QTcpSocket &socket)
{
    socket.waitForReadyRead(0);
    return socket.state() == QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0;
}

// The server's side of an open connection to it, as the system holds it: the bytes the server has
// not sent yet, and those it has not read yet.
struct ServerSide
{
    qint64 unsent = 0;
    qint64 unread = 0;
    quint16 clientPort = 0;
};

// The sockets `pid` holds open, by inode.
QSet<QByteArray> socketInodesOf(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(u'/', -1);
        if (target.startsWith(QStringLiteral("socket:[")))
            inodes.insert(target.mid(8).chopped(1).toLatin1());
    }
    return inodes;
}

// The server's sides of its established connections (Linux's /proc/net/tcp): how far the server has
// come with each, seen from outside. Told apart by the server's own sockets: a client of another
// test may be given the server's port number as its own.
QList<ServerSide> serverSides(ServerProcess &server)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    QList<ServerSide> sides;
    if (!table.open(QIODevice::ReadOnly))
        return sides;
    const QSet<QByteArray> own = socketInodesOf(server.process().processId());
    const QByteArray local = "0100007F:" + QByteArray::number(portOf(server), 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "sl local rem st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ...", an established
        // connection ("01") on the server's address.
        if (fields.size() < 10 || fields[1] != local || fields[3] != "01" || !own.contains(fields[9]))
            continue;
        const QList<QByteArray> queues = fields[4].split(':');
        sides.append({queues.value(0).toLongLong(nullptr, 16), queues.value(1).toLongLong(nullptr, 16),
                      static_cast<quint16>(fields[2].split(':').value(1).toUInt(nullptr, 16))});
    }
    return sides;
}

// Whether the server has read everything its `count` (or more) connections on `port` sent so far.
bool allRead(ServerProcess &server, int count)
{
    const QList<ServerSide> sides = serverSides(server);
    return sides.size() >= count
           && std::all_of(sides.begin(), sides.end(), [](const ServerSide &side) { return side.unread == 0; });
}

// How long a condition about the server may take to come true on a busy machine.
constexpr int kPatienceMs = 30000;

// The bytes the server has not read yet of the connection from `socket`.
qint64 unreadFrom(ServerProcess &server, const QTcpSocket &socket)
{
    for (const ServerSide &side : serverSides(server)) {
        if (side.clientPort == socket.localPort())
            return side.unread;
    }
    return -1;
}

// The connections to `port` whose answers wait for their clients.
qsizetype sending(ServerProcess &server)
{
    const QList<ServerSide> sides = serverSides(server);
    return std::count_if(sides.begin(), sides.end(), [](const ServerSide &side) { return side.unsent > 0; });
}

bool allStillWaiting(const Sockets &sockets)
{
    for (const auto &socket : sockets) {
        if (!socket || !stillWaiting(*socket))
            return false;
    }
    return true;
}

QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

class ServerSlowClientsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 64 clients (as many as the server's turns) send the heads of 100 kB bodies and then a byte now
    // and then: the bodies arrive before any of them takes a turn.
    void healthIsAnsweredWhileClientsTrickleBodies()
    {
        ServerProcess server(QJsonObject{{"requestReadSeconds", 30}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = portOf(server);
        Sockets trickling;
        const QByteArray head = "POST /api/collections/sync_records/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
        for (int i = 0; i < 64; ++i)
            trickling.push_back(sendOpen(port, head));
        // A byte a second each, well inside the server's wait for the next one.
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, &trickle, [&trickling] {
            for (const auto &socket : trickling)
                socket->write(" ");
        });
        trickle.start(1000);
        // Every head has been taken in (and the server has decided what to do with it).
        QTRY_VERIFY_WITH_TIMEOUT(allRead(server, 64), kPatienceMs);
        QCOMPARE(healthFrom(port), 200);
        QVERIFY(allStillWaiting(trickling));
        QCOMPARE(server.stop(), 0);
    }

    // Clients that read nothing of their large answers: the answers wait for them outside the turns,
    // and each is whole when its client reads it at last.
    void healthIsAnsweredWhileClientsReadNothing()
    {
        ServerProcess server(QJsonObject{{"threads", 2}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const Account account = createAccount(api, server.dataDir());
        for (int i = 0; i < 4; ++i) {
            const HttpReply created = api.post(
                QStringLiteral("/api/collections/sync_records/records"),
                todoRecord(QStringLiteral("big%1").arg(i), {{"text", QString(3'000'000, u'x')}}), account.token);
            QCOMPARE(created.status, 200);
        }
        // Far more than the connection's buffers take while nobody reads.
        const QByteArray list = "GET /api/collections/sync_records/records?perPage=10 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Accept-Encoding: identity\r\nAuthorization: "
                                + account.token.toUtf8() + "\r\n\r\n";
        Sockets reading;
        for (int i = 0; i < 4; ++i) {
            reading.push_back(connectFrom(portOf(server)));
            QVERIFY(reading.back());
            reading.back()->setReadBufferSize(1);
            reading.back()->write(list);
            QVERIFY(reading.back()->waitForBytesWritten(10000));
        }
        // The answers are on their way, as far as the connections take them.
        QTRY_VERIFY_WITH_TIMEOUT(sending(server) >= 2, kPatienceMs);
        QCOMPARE(healthFrom(portOf(server)), 200);
        for (const auto &socket : reading) {
            socket->setReadBufferSize(0);
            const QByteArray answer = readRawResponse(*socket);
            QCOMPARE(rawStatus(answer), 200);
            QVERIFY2(answer.endsWith("\"totalPages\":1}"), answer.right(100).constData());
        }
        QCOMPARE(server.stop(), 0);
    }

    // One address cannot take every connection: beyond its share it is turned away at once, while
    // the others are served. A trusted proxy, carrying many clients, counts in the total only.
    void oneAddressHoldsOnlyItsShareOfConnections()
    {
        ServerProcess server(QJsonObject{{"connectionLimit", 40},
                                         {"connectionLimitPerAddress", 16},
                                         {"requestReadSeconds", 30},
                                         {"trustedProxies", QJsonArray{"127.0.0.3"}}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = portOf(server);
        Sockets greedy;
        for (int i = 0; i < 40; ++i)
            greedy.push_back(sendOpen(port, "GET /api/health HTTP/1.1\r\n"));
        const auto turnedAway = [&greedy] {
            int count = 0;
            for (const auto &socket : greedy) {
                socket->waitForReadyRead(0);
                const QByteArray answer = socket->peek(4096);
                if (rawStatus(answer) == 503 && answer.contains("Too many connections from this address."))
                    ++count;
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(turnedAway(), 24, kPatienceMs);
        QCOMPARE(std::count_if(greedy.begin(), greedy.end(), [](const auto &socket) { return stillWaiting(*socket); }),
                 16);
        QCOMPARE(healthFrom(port, QStringLiteral("127.0.0.2")), 200);
        QCOMPARE(healthFrom(port), 503);
        Sockets proxied;
        for (int i = 0; i < 20; ++i) {
            proxied.push_back(connectFrom(port, QStringLiteral("127.0.0.3")));
            QVERIFY(proxied.back());
            proxied.back()->write("GET /api/health HTTP/1.1\r\n");
        }
        QTRY_COMPARE_WITH_TIMEOUT(serverSides(server).size(), 36, kPatienceMs);
        QVERIFY(allStillWaiting(proxied));
        proxied.clear();
        greedy.clear();
        QTRY_COMPARE_WITH_TIMEOUT(healthFrom(port), 200, kPatienceMs);
        QCOMPARE(server.stop(), 0);
    }

    // Large bodies are read ahead only while they fit the memory set aside for them, a quarter of
    // it per client address: one address's large bodies wait for its own to end, while another
    // address's are read at once.
    void oneAddressHoldsOnlyItsShareOfBodyMemory()
    {
        // 4 turns of 1 MiB bodies: 4 MiB set aside, 1 MiB of it per address.
        ServerProcess server(QJsonObject{{"threads", 4}, {"bodyLimitBytes", 1024 * 1024}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = portOf(server);
        const QByteArray body = "{\"pad\":\"" + QByteArray(1024 * 1024 - 10, 'x') + "\"}";
        const QByteArray request = post("/api/collections/sync_records/records", body);
        const auto sendFrom = [port](const QString &from, const QByteArray &bytes) {
            auto socket = connectFrom(port, from);
            if (socket) {
                socket->write(bytes);
                socket->waitForBytesWritten(10000);
            }
            return socket;
        };
        // All but the last byte: the body holds its address's share until it is complete.
        const auto holding = sendFrom(QStringLiteral("127.0.0.1"), request.chopped(1));
        QTRY_VERIFY_WITH_TIMEOUT(allRead(server, 1), kPatienceMs);
        const auto waiting = sendFrom(QStringLiteral("127.0.0.1"), request);
        const auto other = sendFrom(QStringLiteral("127.0.0.2"), request);
        QCOMPARE(rawStatus(readRawResponse(*other)), 401);
        // The second body from the first address is left where it is, unread.
        QVERIFY(stillWaiting(*waiting));
        QVERIFY(unreadFrom(server, *waiting) > 0);
        holding->write(request.right(1));
        QCOMPARE(rawStatus(readRawResponse(*holding)), 401);
        QCOMPARE(rawStatus(readRawResponse(*waiting)), 401);
        QCOMPARE(server.stop(), 0);
    }

    // Sign-ins that wait on a provider which does not answer (its key set, or WeChat's code
    // exchange) hold no turn meanwhile.
    void healthIsAnsweredWhileSignInsWaitOnAProvider_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // The provider's connections while every sign-in waits: the key set is fetched once for all.
        QTest::addColumn<int>("fetches");
        const QByteArray token = base64Url(R"({"alg":"RS256","kid":"unknown"})") + '.'
                                 + base64Url(R"({"sub":"someone"})") + '.' + base64Url("signature");
        QTest::newRow("Google's key set")
            << QByteArray("/api/vellora/auth/google") << QByteArray(R"({"idToken":")" + token + R"("})") << 1;
        QTest::newRow("WeChat's code exchange")
            << QByteArray("/api/vellora/auth/wechat") << QByteArray(R"({"code":"a-code","app":"web"})") << 8;
    }
    void healthIsAnsweredWhileSignInsWaitOnAProvider()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, fetches);
        // A provider that takes every connection and never answers.
        QTcpServer provider;
        QVERIFY(provider.listen(QHostAddress::LocalHost, 0));
        Sockets held;
        connect(&provider, &QTcpServer::newConnection, &provider, [&provider, &held] {
            while (provider.hasPendingConnections())
                held.emplace_back(provider.nextPendingConnection());
        });
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(provider.serverPort());
        ServerProcess server(QJsonObject{
            {"threads", 4},
            {"google", QJsonObject{{"clientIds", QJsonArray{"client"}}, {"jwksUrl", address + "/jwks"}}},
            {"wechat", QJsonObject{{"appId", "wx-app"}, {"appSecret", "secret"}, {"apiBaseUrl", address}}}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = portOf(server);
        Sockets signingIn;
        for (int i = 0; i < 8; ++i)
            signingIn.push_back(sendOpen(port, post(path, body)));
        QTRY_COMPARE_WITH_TIMEOUT(int(held.size()), fetches, kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(allRead(server, 8), kPatienceMs);
        QCOMPARE(healthFrom(port), 200);
        QVERIFY(allStillWaiting(signingIn));
        // The provider hangs up: every sign-in hears that it cannot be checked now.
        held.clear();
        for (const auto &socket : signingIn)
            QCOMPARE(rawStatus(readRawResponse(*socket)), 503);
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerSlowClientsTest)
#include "slow_clients_test.moc"
