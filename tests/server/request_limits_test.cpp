// What one request may take from the server before it is answered: bodies only of a stated,
// bounded length, a bounded head, a deadline for the whole request, and a turn among the requests
// being handled only once it has arrived. Raw sockets on loopback, so each byte is the test's own.
#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QThread>

#include <memory>
#include <vector>

using namespace vellora::test;

namespace {

quint16 portOf(const ServerProcess &server)
{
    return static_cast<quint16>(QUrl(server.baseUrl()).port());
}

std::unique_ptr<QTcpSocket> connectTo(const ServerProcess &server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), portOf(server));
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

bool closesAfterwards(QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000);
}

QJsonObject jsonOf(const QByteArray &response)
{
    return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
}

// The PocketBase error shape with `status`, and the connection ends after it.
void checkRefusal(QTcpSocket &socket, const QByteArray &response, int status)
{
    QVERIFY2(rawStatus(response) == status, response.left(300).constData());
    const QJsonObject body = jsonOf(response);
    QCOMPARE(body.value(QStringLiteral("status")).toInt(), status);
    QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
    QVERIFY(body.value(QStringLiteral("data")).isObject());
    QVERIFY(response.contains("Connection: close"));
    QVERIFY(closesAfterwards(socket));
}

const QByteArray kHealth = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A request with a body, answered 401 once it has arrived (there is no session).
QByteArray recordPost()
{
    const QByteArray body = R"({"entity_type":"todo","record_id":"slow","payload":{"title":"a slow one"}})";
    return "POST /api/collections/sync_records/records HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

qsizetype headEnd(const QByteArray &request)
{
    return request.indexOf("\r\n\r\n") + 4;
}

} // namespace

class ServerRequestLimitsTest : public QObject
{
    Q_OBJECT

    ServerProcess m_server;
    ServerProcess m_impatient{QJsonObject{{"requestReadSeconds", 2}}};

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY2(m_impatient.start(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        QCOMPARE(m_server.stop(), 0);
        QCOMPARE(m_impatient.stop(), 0);
    }

    // Each head is sent without any body: the answer must come from the head alone.
    void bodiesOfUnboundedSizeAreRefusedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << 411;
        QTest::newRow("chunked beside a length")
            << QByteArray("Transfer-Encoding: chunked\r\nContent-Length: 20\r\n") << 411;
        QTest::newRow("gzip") << QByteArray("Content-Encoding: gzip\r\nContent-Length: 20\r\n") << 415;
        QTest::newRow("200 MiB") << QByteArray("Content-Length: 209715200\r\n") << 413;
        QTest::newRow("200 MiB, asking first")
            << QByteArray("Content-Length: 209715200\r\nExpect: 100-continue\r\n") << 413;
        QTest::newRow("two lengths") << QByteArray("Content-Length: 5\r\nContent-Length: 6\r\n") << 400;
        QTest::newRow("signed length") << QByteArray("Content-Length: +5\r\n") << 400;
    }

    void bodiesOfUnboundedSizeAreRefusedBeforeTheyAreRead()
    {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        const auto socket = connectTo(m_server);
        QVERIFY(socket);
        socket->write("POST /api/collections/users/request-otp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/json\r\n"
                      + headers + "\r\n");
        const QByteArray answer = readRawResponse(*socket);
        QVERIFY2(!answer.contains("100 Continue"), answer.constData());
        checkRefusal(*socket, answer, status);
    }

    // An uncompressed body may say so; and a body ends where its length says, so a request sent
    // right behind it (or a body-less POST before another request) is served on its own.
    void bodiesAreFramedByTheirLength()
    {
        const auto socket = connectTo(m_server);
        QVERIFY(socket);
        QByteArray identity = recordPost();
        identity.insert(headEnd(identity) - 2, "Content-Encoding: identity\r\n");
        socket->write(identity + kHealth);
        QByteArray both;
        while (!both.contains("API is healthy.") && socket->waitForReadyRead(10000))
            both += socket->readAll();
        QCOMPARE(rawStatus(both), 401);
        QCOMPARE(both.count("HTTP/1.1 "), 2);
        QVERIFY(both.contains("HTTP/1.1 200"));

        socket->write("POST /api/collections/users/auth-refresh HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(rawStatus(readRawResponse(*socket)), 401);
        socket->write(kHealth);
        QCOMPARE(rawStatus(readRawResponse(*socket)), 200);
    }

    void theHeadIsBounded()
    {
        ServerProcess server(QJsonObject{{"headerLimitBytes", 16384}, {"headerCountLimit", 50}});
        QVERIFY(server.start());
        const QByteArray line(1000, 'a');

        // Header lines that never end: the server answers without waiting for the head's end. The
        // test stops at 256 KiB, well past the limit: a peer that goes on past the server's drain
        // gets its connection reset, and a reset throws away an answer not yet read.
        auto flood = connectTo(server);
        QVERIFY(flood);
        flood->write("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        qint64 sent = 0;
        for (int i = 0; sent < 256 * 1024 && flood->state() == QAbstractSocket::ConnectedState; ++i) {
            sent += flood->write("X-Fill-" + QByteArray::number(i) + ": " + line + "\r\n");
            flood->waitForBytesWritten(1000);
            if (flood->bytesAvailable() > 0 || flood->waitForReadyRead(0))
                break;
        }
        checkRefusal(*flood, readRawResponse(*flood), 431);

        const auto withHeaders = [&](int count, const QByteArray &target = "/api/health") {
            auto socket = connectTo(server);
            QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            for (int i = 1; i < count; ++i)
                head += "X-" + QByteArray::number(i) + ": 1\r\n";
            socket->write(head + "\r\n");
            return std::pair{std::move(socket), readRawResponse(*socket)};
        };
        const auto [many, manyAnswer] = withHeaders(51);
        checkRefusal(*many, manyAnswer, 431);
        // A request line past the limit is answered too, though no request could be read.
        const auto [longLine, longLineAnswer] = withHeaders(1, "/api/health?x=" + QByteArray(20000, 'x'));
        checkRefusal(*longLine, longLineAnswer, 431);
        const auto [atLimit, atLimitAnswer] = withHeaders(50);
        QCOMPARE(rawStatus(atLimitAnswer), 200);
        QCOMPARE(server.stop(), 0);
    }

    // Peers sending a byte every two seconds, in their heads or their bodies, are more than the
    // requests the server handles at once; it keeps answering others all the while, and answers
    // them too once their requests are complete.
    void slowPeersDoNotStarveOthers()
    {
        ServerProcess server(QJsonObject{{"threads", 4}});
        QVERIFY(server.start());
        Api api(server.baseUrl());
        struct Slow
        {
            std::unique_ptr<QTcpSocket> socket;
            QByteArray request;
            qsizetype sent = 0;
        };
        std::vector<Slow> slow;
        for (int i = 0; i < 70; ++i) {
            Slow peer{connectTo(server), i % 2 ? recordPost() : kHealth};
            QVERIFY(peer.socket);
            // Heads are cut short after a few bytes; bodies after their heads.
            peer.sent = i % 2 ? headEnd(peer.request) : 5;
            peer.socket->write(peer.request.left(peer.sent));
            QVERIFY(peer.socket->waitForBytesWritten(1000));
            slow.push_back(std::move(peer));
        }
        for (int round = 0; round < 3; ++round) {
            for (Slow &peer : slow) {
                peer.socket->write(peer.request.mid(peer.sent++, 1));
                peer.socket->waitForBytesWritten(1000);
            }
            QCOMPARE(api.get(QStringLiteral("/api/health")).status, 200);
            QThread::msleep(2000);
        }
        for (Slow &peer : slow) {
            QVERIFY2(peer.socket->state() == QAbstractSocket::ConnectedState, peer.request.left(peer.sent).constData());
            QVERIFY(peer.sent < peer.request.size());
            peer.socket->write(peer.request.mid(peer.sent));
        }
        for (Slow &peer : slow)
            QCOMPARE(rawStatus(readRawResponse(*peer.socket)), peer.request == kHealth ? 200 : 401);
        QCOMPARE(server.stop(), 0);
    }

    // From its first byte a request has `requestReadSeconds` to arrive, however steadily its bytes
    // come.
    void aRequestMustArriveInTime_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("complete");
        QTest::newRow("request line") << kHealth << 3;
        QTest::newRow("headers") << kHealth << int(kHealth.indexOf("\r\n") + 2);
        QTest::newRow("body") << recordPost() << int(headEnd(recordPost()));
    }

    void aRequestMustArriveInTime()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, complete);
        const auto socket = connectTo(m_impatient);
        QVERIFY(socket);
        socket->write(request.left(complete));
        QByteArray answer;
        // A byte every 300 ms, and never the last one.
        for (qsizetype at = complete; at < request.size() - 1 && answer.isEmpty(); ++at) {
            socket->write(request.mid(at, 1));
            socket->waitForBytesWritten(1000);
            if (socket->waitForReadyRead(300))
                answer = readRawResponse(*socket);
        }
        checkRefusal(*socket, answer, 408);
    }

    // Connections past the limit are turned away at once; the ones within it are served.
    void connectionsAreBounded()
    {
        // The idle first connection must still hold its place when the third arrives, however slow
        // the machine: its keep-alive wait outlasts the test.
        ServerProcess server(QJsonObject{{"connectionLimit", 2}, {"keepAliveSeconds", 600}});
        QVERIFY(server.start());
        auto first = connectTo(server);
        auto second = connectTo(server);
        QVERIFY(first && second);
        first->write(kHealth);
        QCOMPARE(rawStatus(readRawResponse(*first)), 200);
        second->write("GET /api/he");
        QVERIFY(second->waitForBytesWritten(1000));

        const auto third = connectTo(server);
        QVERIFY(third);
        const QByteArray answer = readRawResponse(*third);
        QCOMPARE(rawStatus(answer), 503);
        QVERIFY(closesAfterwards(*third));

        second->write(kHealth.mid(11));
        QCOMPARE(rawStatus(readRawResponse(*second)), 200);
        first.reset();
        second.reset();
        // The server frees a place once it has seen the close, a moment later: new connections are
        // tried until one is served. The condition is evaluated again after it first holds, so it
        // keeps the success instead of opening more connections, which could meet places not yet
        // freed by the tries before.
        bool served = false;
        const auto serveOne = [&] {
            const auto again = connectTo(server);
            if (!again)
                return false;
            again->write(kHealth);
            return rawStatus(readRawResponse(*again, 2000)) == 200;
        };
        QTRY_VERIFY_WITH_TIMEOUT(served || (served = serveOne()), 10000);
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerRequestLimitsTest)
#include "request_limits_test.moc"
