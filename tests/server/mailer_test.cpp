/*
 * Runs a server process against an SMTP peer living in the test itself, then compares what the
 * peer was told with the HTTP answers and the log. The peer is created first because its port goes
 * into the server's settings. Requests go in through the API, mails come out at the peer, and the
 * peer's counters tell the test when to go on. The peer works from socket signals, so it advances
 * only while the event loop runs, which the QTRY macros see to.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

using namespace vellora::test;

namespace {

// A scripted SMTP peer: answers each command the way a mail server does and keeps what it was told.
class FakeSmtpServer : public QObject
{
public:
    FakeSmtpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        // `this` is the context object of both lambdas, so the connections end with the peer.
        // Reading is hooked up even for a held socket, which is why release() needs only to send
        // the greeting.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            if (m_holding)
                m_held.append(socket);
            else
                socket->write("220 fake.example ESMTP\r\n");
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // While held, a connection is taken but never greeted: the sender waits on it.
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        // The exchange empties m_held before the loop, so held() drops to 0 and a second release()
        // greets nobody twice.
        for (QTcpSocket *socket : std::exchange(m_held, {}))
            socket->write("220 fake.example ESMTP\r\n");
    }
    // Connections taken and not yet greeted.
    qsizetype held() const { return m_held.size(); }
    QStringList commands;
    QByteArray message;
    bool delivered = false;
    // Grows with each mail, while `message` keeps just the latest one.
    int deliveries = 0;

private:
    // TCP may split or join lines, so each call appends to m_buffer and handles whatever is whole;
    // the rest waits for the next call. Buffer and m_inData belong to the peer, not to a socket,
    // so conversations have to come one at a time.
    void serve(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        while (true) {
            if (m_inData) {
                const auto end = m_buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                // The end marker is five bytes, of which the first two close the last text line
                // and stay in the message: for "Hi\r\n.\r\n" `end` is 2, four bytes are kept and
                // seven removed.
                message = m_buffer.left(end + 2);
                m_buffer.remove(0, end + 5);
                m_inData = false;
                delivered = true;
                ++deliveries;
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
                // Set before the next pass of the loop, so bytes already buffered behind DATA are
                // read as mail text, not as commands.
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
    bool m_holding = false;
    QList<QTcpSocket *> m_held;
};

QJsonObject smtpSettings(quint16 port)
{
    return {{"host", "127.0.0.1"}, {"port", port}, {"security", "none"}};
}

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
        // A 200 for the request does not show that the mail has gone out, so the checks below wait
        // for the whole message.
        QTRY_VERIFY_WITH_TIMEOUT(smtp.delivered, 10000);

        // The length is explicit because the text starts with a NUL: 1 + 6 + 1 + 11 = 19 bytes.
        QVERIFY(smtp.commands.contains(QStringLiteral("AUTH PLAIN ")
                                       + QString::fromLatin1(QByteArray("\0mailer\0smtp secret", 19).toBase64())));
        // The envelope carries the bare address, without the display name set in mailFrom.
        QVERIFY(smtp.commands.contains(QStringLiteral("MAIL FROM:<robot@vellora.test>")));
        QVERIFY(smtp.commands.contains(QStringLiteral("RCPT TO:<%1>").arg(email)));
        QVERIFY(QDir(server.dataDir() + QStringLiteral("/outbox")).isEmpty());
        // Cutting off the headers keeps a six-digit run in them from being taken for the code;
        // without a match the capture is empty and the size check fails.
        const QString body = QString::fromUtf8(smtp.message).section(QStringLiteral("\r\n\r\n"), 1);
        const QString code = QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(body).captured(1);
        QCOMPARE(code.size(), 6);

        // The mailed code signs in; and neither the code nor the SMTP password reaches the log.
        const HttpReply signedIn =
            api.post(QStringLiteral("/api/collections/users/auth-with-otp"),
                     {{"otpId", requested.object.value(QStringLiteral("otpId"))}, {"password", code}});
        QCOMPARE(signedIn.status, 200);
        // Stopped first, so the log read next also covers the shutdown.
        QCOMPARE(server.stop(), 0);
        const QString log = server.standardError();
        QVERIFY(!log.contains(code));
        QVERIFY(!log.contains(QStringLiteral("smtp secret")));
        QVERIFY(!log.contains(signedIn.object.value(QStringLiteral("token")).toString()));
    }

    // With the mail server silent, mails wait in a queue of `mailQueueLimit`; once it is full, code
    // requests are refused for every address alike (known or not, so the answer tells nobody which
    // addresses have accounts) until the queue drains.
    void aFullMailQueueRefusesCodeRequests()
    {
        FakeSmtpServer smtp;
        smtp.hold();
        ServerProcess server(
            QJsonObject{{"smtp", smtpSettings(smtp.port())}, {"mailQueueLimit", 2}, {"otpRequestLimit", 50}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const QString email = uniqueEmail();
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/records"),
                          {{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}})
                     .status,
                 200);
        const auto requestCode = [&api](const QString &address) {
            return api.post(QStringLiteral("/api/collections/users/request-otp"), {{"email", address}});
        };
        // The sender takes the first mail off the queue and waits with it; two more fill the queue.
        QCOMPARE(requestCode(email).status, 200);
        // Without this wait the first mail might still occupy a queue place, and the count below
        // could come out as 2.
        QTRY_COMPARE(smtp.held(), 1);
        int accepted = 1;
        HttpReply refused;
        // The bound of 5 ends the loop even if no request is refused; the comparison with 3 (one
        // held, two queued) then fails.
        while (accepted < 5) {
            const HttpReply reply = requestCode(email);
            if (reply.status != 200) {
                refused = reply;
                break;
            }
            ++accepted;
        }
        QCOMPARE(accepted, 3);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.message(), QStringLiteral("Too Many Requests."));
        QVERIFY(refused.object.value(QStringLiteral("data")).toObject().isEmpty());
        QCOMPARE(requestCode(uniqueEmail()).status, 429);
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/request-password-reset"), {{"email", email}}).status,
                 429);

        smtp.release();
        // Each accepted mail must arrive, including those queued while the peer was silent; one
        // more request then shows that the queue takes mail again.
        QTRY_COMPARE_WITH_TIMEOUT(smtp.deliveries, accepted, 20000);
        QCOMPARE(requestCode(email).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(smtp.deliveries, accepted + 1, 20000);
        QCOMPARE(server.stop(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerMailerTest)
#include "mailer_test.moc"
