#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <array>
#include <csignal>
#include <memory>
#include <vector>

using namespace vellora::test;

namespace {

// Reads one HTTP response (headers and a Content-Length body) from a raw socket.
QByteArray readResponse(QTcpSocket &socket)
{
    QByteArray data;
    while (true) {
        const auto end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            const auto match =
                QRegularExpression(QStringLiteral("Content-Length: (\\d+)"), QRegularExpression::CaseInsensitiveOption)
                    .match(QString::fromLatin1(data.left(end)));
            const int length = match.hasMatch() ? match.captured(1).toInt() : 0;
            if (data.size() >= end + 4 + length)
                return data.left(end + 4 + length);
        }
        if (!socket.waitForReadyRead(10000))
            return data;
        data += socket.readAll();
    }
}

QByteArray healthRequest()
{
    return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
}

} // namespace

class ServerHealthTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersHealthOnAChosenPortAndStopsOnSigterm()
    {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const HttpReply health = api.get(QStringLiteral("/api/health"));
        QCOMPARE(health.object.value(QStringLiteral("code")).toInt(), 200);
        const HttpReply unknown = api.get(QStringLiteral("/api/nothing-here"));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.object.value(QStringLiteral("message")).toString(),
                 QStringLiteral("The requested resource wasn't found."));
        // A decoded path cannot break or forge a log line.
        QCOMPARE(api.get(QStringLiteral("/api/x%0A2026-01-01T00:00:00.000Z%20forged%5C%FF")).status, 404);
        QCOMPARE(server.stop(), 0);
        QVERIFY(server.standardError().contains(QStringLiteral("GET /api/health 200")));
        QVERIFY2(server.standardError().contains(
                     QStringLiteral("GET /api/x\\x0a2026-01-01T00:00:00.000Z forged\\x5c\\xff 404")),
                 qPrintable(server.standardError()));
    }

    // Requests that have begun to arrive when SIGTERM comes are answered, wherever their bytes
    // stopped (inside the request line, after the headers, halfway through the body), and their
    // connections then close; an idle keep-alive connection is closed at once instead of holding the
    // exit back for its (here 30-second) keep-alive wait.
    void stopFinishesRequestsInFlightAndDropsIdleConnections()
    {
        ServerProcess server(QJsonObject{{"keepAliveSeconds", 30}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = static_cast<quint16>(QUrl(server.baseUrl()).port());
        const auto connectKeptAlive = [port](QTcpSocket &socket) {
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!socket.waitForConnected())
                return false;
            socket.write(healthRequest());
            return readResponse(socket).startsWith("HTTP/1.1 200");
        };

        QTcpSocket idle;
        QVERIFY(connectKeptAlive(idle));

        struct Busy
        {
            QByteArray request;
            qsizetype sent = 0;
            std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        };
        std::vector<Busy> busy;
        for (int i = 0; i < 3; ++i) {
            const QByteArray body =
                QJsonDocument(QJsonObject{{"email", uniqueEmail()}, {"padding", QString(4000, u'p')}})
                    .toJson(QJsonDocument::Compact);
            const QByteArray head = "POST /api/collections/users/request-otp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(body.size()) + "\r\n\r\n";
            busy.push_back({head + body, std::array{qsizetype(10), head.size(), head.size() + body.size() / 2}[i]});
        }
        for (Busy &connection : busy) {
            QVERIFY(connectKeptAlive(*connection.socket));
            connection.socket->write(connection.request.left(connection.sent));
            QVERIFY(connection.socket->waitForBytesWritten());
        }

        ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
        // The stop is under way once the port refuses new connections.
        QTRY_VERIFY_WITH_TIMEOUT(
            [port] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), port);
                probe.waitForConnected();
                return probe.error() == QAbstractSocket::ConnectionRefusedError;
            }(),
            10000);
        QVERIFY(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(10000));

        for (Busy &connection : busy) {
            connection.socket->write(connection.request.mid(connection.sent));
            const QByteArray answer = readResponse(*connection.socket);
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
            QVERIFY(answer.contains("\"otpId\""));
            QVERIFY(connection.socket->state() == QAbstractSocket::UnconnectedState
                    || connection.socket->waitForDisconnected(10000));
        }

        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    // httplib reads no body for these methods: one that comes with a body is refused and the
    // connection ends, so a request hidden in the body is never served.
    void bodyOfAMethodWithoutOneIsNeverTakenForARequest()
    {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = static_cast<quint16>(QUrl(server.baseUrl()).port());
        for (const QByteArray method : {"GET", "HEAD", "OPTIONS"}) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(socket.waitForConnected());
            const QByteArray hidden = healthRequest();
            socket.write(method + " /api/collections/sync_records/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         + "Content-Length: " + QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden);
            const QByteArray answer = readResponse(socket);
            QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
            QVERIFY(answer.contains("Connection: close"));
            QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));
            QVERIFY2(!socket.readAll().contains("HTTP/1.1"), method.constData());
        }
        // Without a body the same methods are served on a kept-alive connection as before.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(socket.waitForConnected());
        for (int i = 0; i < 2; ++i) {
            socket.write(healthRequest());
            QVERIFY(readResponse(socket).startsWith("HTTP/1.1 200"));
        }
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerHealthTest)
#include "health_test.moc"
