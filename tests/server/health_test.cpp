#include "server_harness.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <csignal>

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
        QCOMPARE(server.stop(), 0);
        QVERIFY(server.standardError().contains(QStringLiteral("GET /api/health 200")));
    }

    // A request whose body is still arriving when SIGTERM comes is answered; an idle keep-alive
    // connection does not hold the exit back for its (here 30-second) keep-alive wait.
    void stopFinishesRequestsInFlightAndDropsIdleConnections()
    {
        ServerProcess server(QJsonObject{{"keepAliveSeconds", 30}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = static_cast<quint16>(QUrl(server.baseUrl()).port());

        QTcpSocket idle;
        idle.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(idle.waitForConnected());
        idle.write(healthRequest());
        QVERIFY(readResponse(idle).startsWith("HTTP/1.1 200"));

        QTcpSocket busy;
        busy.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(busy.waitForConnected());
        busy.write(healthRequest());
        QVERIFY(readResponse(busy).startsWith("HTTP/1.1 200"));
        const QByteArray body = QJsonDocument(QJsonObject{{"email", uniqueEmail()}, {"padding", QString(4000, u'p')}})
                                    .toJson(QJsonDocument::Compact);
        busy.write(
            "POST /api/collections/users/request-otp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(body.size() / 2));
        QVERIFY(busy.waitForBytesWritten());

        ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(server.standardError().contains(QStringLiteral("stopping")), 10000);
        busy.write(body.mid(body.size() / 2));
        const QByteArray answer = readResponse(busy);
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        QVERIFY(answer.contains("\"otpId\""));

        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerHealthTest)
#include "health_test.moc"
