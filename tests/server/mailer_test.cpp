#include "server_harness.h"
#include "support/test_main.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace vellora::test;

namespace {

// A scripted SMTP peer: answers each command the way a mail server does and keeps what it was told.
class FakeSmtpServer : public QObject
{
public:
    FakeSmtpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            socket->write("220 fake.example ESMTP\r\n");
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QStringList commands;
    QByteArray message;
    bool delivered = false;

private:
    void serve(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        while (true) {
            if (m_inData) {
                const auto end = m_buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                message = m_buffer.left(end + 2);
                m_buffer.remove(0, end + 5);
                m_inData = false;
                delivered = true;
                socket->write("250 queued\r\n");
                continue;
            }
            const auto end = m_buffer.indexOf("\r\n");
            if (end < 0)
                return;
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 2);
            commands.append(line);
            if (line.startsWith(QStringLiteral("EHLO")))
                socket->write("250-fake.example\r\n250-8BITMIME\r\n250 AUTH PLAIN\r\n");
            else if (line.startsWith(QStringLiteral("AUTH PLAIN")))
                socket->write("235 accepted\r\n");
            else if (line == QStringLiteral("DATA")) {
                m_inData = true;
                socket->write("354 go on\r\n");
            } else if (line == QStringLiteral("QUIT"))
                socket->write("221 bye\r\n");
            else
                socket->write("250 ok\r\n");
        }
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inData = false;
};

} // namespace

class ServerMailerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsCodesThroughSmtpWhenConfigured()
    {
        FakeSmtpServer smtp;
        ServerProcess server(QJsonObject{{"mailFrom", "Vellora <robot@vellora.test>"},
                                         {"smtp", QJsonObject{{"host", "127.0.0.1"},
                                                              {"port", smtp.port()},
                                                              {"security", "none"},
                                                              {"username", "mailer"},
                                                              {"password", "smtp secret"}}}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const QString email = uniqueEmail();
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/records"),
                          {{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}})
                     .status,
                 200);
        const HttpReply requested = api.post(QStringLiteral("/api/collections/users/request-otp"), {{"email", email}});
        QCOMPARE(requested.status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(smtp.delivered, 10000);

        QVERIFY(smtp.commands.contains(QStringLiteral("AUTH PLAIN ")
                                       + QString::fromLatin1(QByteArray("\0mailer\0smtp secret", 19).toBase64())));
        QVERIFY(smtp.commands.contains(QStringLiteral("MAIL FROM:<robot@vellora.test>")));
        QVERIFY(smtp.commands.contains(QStringLiteral("RCPT TO:<%1>").arg(email)));
        QVERIFY(QDir(server.dataDir() + QStringLiteral("/outbox")).isEmpty());
        const QString body = QString::fromUtf8(smtp.message).section(QStringLiteral("\r\n\r\n"), 1);
        const QString code = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(body).captured(1);
        QCOMPARE(code.size(), 6);

        // The mailed code signs in; and neither the code nor the SMTP password reaches the log.
        const HttpReply signedIn =
            api.post(QStringLiteral("/api/collections/users/auth-with-otp"),
                     {{"otpId", requested.object.value(QStringLiteral("otpId"))}, {"password", code}});
        QCOMPARE(signedIn.status, 200);
        QCOMPARE(server.stop(), 0);
        const QString log = server.standardError();
        QVERIFY(!log.contains(code));
        QVERIFY(!log.contains(QStringLiteral("smtp secret")));
        QVERIFY(!log.contains(signedIn.object.value(QStringLiteral("token")).toString()));
    }
};

VELLORA_TEST_MAIN_CORE(ServerMailerTest)
#include "mailer_test.moc"
