/*
 * Runs the built server binary as a separate process and judges it from outside, by its exit
 * codes, output, HTTP answers and the files it writes. Tests of the running service begin with a
 * ServerProcess on its own settings or data directory, then talk to it through Api, or through a
 * raw QTcpSocket where the exact bytes and the life of the connection matter. No state passes
 * between test functions, so they can run in any order. Within a test the order counts: start the
 * server, take the port from its base URL, send requests, stop it, then look at the exit code and
 * files.
 */
#include "server_harness.h"
#include "support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

#include <array>
#include <csignal>
#include <memory>
#include <vector>

using namespace vellora::test;

namespace {

// One complete request, ending in the blank line that closes the headers. It serves both as an
// ordinary kept-alive request and as the body hidden behind another request.
QByteArray healthRequest()
{
    return "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
}

} // namespace

class ServerHealthTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpPrintsTheUsage()
    {
        // The second list puts -h after a data directory that does not exist, so help has to win
        // before the server tries to use that directory.
        for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"--data", "/nonexistent", "-h"}}) {
            QProcess server;
            server.start(serverBinary(), arguments);
            QVERIFY(server.waitForFinished(10000));
            QCOMPARE(server.exitCode(), 0);
            QVERIFY(server.readAllStandardOutput().startsWith("usage: vellora-server"));
        }
        QProcess wrong;
        // A usage error exits with 2, which keeps it apart from the 1 that refused settings and a
        // refused secret file give.
        wrong.start(serverBinary(), {"--no-such-option"});
        QVERIFY(wrong.waitForFinished(10000));
        QCOMPARE(wrong.exitCode(), 2);
    }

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
        // Written while the server runs, not only when it stops.
        QTRY_VERIFY(server.standardError().contains(QStringLiteral("GET /api/health 200")));
        QCOMPARE(server.stop(), 0);
        QVERIFY(server.standardError().contains(QStringLiteral("GET /api/health 200")));
        // The percent codes are decoded before logging, then the risky bytes are written as text:
        // %0A becomes \x0a, %5C becomes \x5c and %FF becomes \xff, while %20 shows as a plain
        // space. Escaping the backslash too keeps a typed "\x0a" distinct from a real line feed.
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
        // The 30 seconds must stay longer than the 10-second waits below; otherwise an idle
        // connection that simply timed out would pass for one closed by the stop.
        ServerProcess server(QJsonObject{{"keepAliveSeconds", 30}});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const quint16 port = static_cast<quint16>(QUrl(server.baseUrl()).port());
        // Returns a bool because QVERIFY leaves the enclosing function with a plain return, which
        // a lambda with a result cannot do. The full round trip proves the server has accepted the
        // connection and answered on it before the signal is sent.
        const auto connectKeptAlive = [port](QTcpSocket &socket) {
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!socket.waitForConnected())
                return false;
            socket.write(healthRequest());
            return readRawResponse(socket).startsWith("HTTP/1.1 200");
        };

        QTcpSocket idle;
        QVERIFY(connectKeptAlive(idle));

        struct Busy
        {
            // The whole request is kept with the count of bytes sent before the signal, so the
            // rest can be sent from that offset later.
            QByteArray request;
            qsizetype sent = 0;
            // Held by pointer because a QTcpSocket can be neither copied nor moved, while the
            // vector moves its elements as it grows.
            std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        };
        std::vector<Busy> busy;
        for (int i = 0; i < 3; ++i) {
            // The padding makes the body over 4000 bytes long, so cutting it in half leaves more
            // than 2000 bytes outstanding on each side.
            const QByteArray body =
                QJsonDocument(QJsonObject{{"email", uniqueEmail()}, {"padding", QString(4000, u'p')}})
                    .toJson(QJsonDocument::Compact);
            const QByteArray head = "POST /api/collections/users/request-otp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/json\r\nContent-Length: "
                                    + QByteArray::number(body.size()) + "\r\n\r\n";
            // The index picks the cut: 10 bytes stops after "POST /api/", head.size() stops after
            // the blank line with no body sent, and the last value stops in the middle of the
            // body.
            busy.push_back({head + body, std::array{qsizetype(10), head.size(), head.size() + body.size() / 2}[i]});
        }
        for (Busy &connection : busy) {
            QVERIFY(connectKeptAlive(*connection.socket));
            connection.socket->write(connection.request.left(connection.sent));
            // Writing only fills Qt's buffer. Without this wait the signal could go out before the
            // partial request had left the process.
            QVERIFY(connection.socket->waitForBytesWritten());
        }

        ::kill(static_cast<pid_t>(server.process().processId()), SIGTERM);
        // The stop is under way once the port refuses new connections.
        QTRY_VERIFY_WITH_TIMEOUT(
            [port] {
                // The lambda is called again on each retry with a fresh socket. A probe that still
                // connects carries no refusal error, so the wait goes on until the listening port
                // is really closed.
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), port);
                probe.waitForConnected();
                return probe.error() == QAbstractSocket::ConnectionRefusedError;
            }(),
            10000);
        // The state is tested first because waitForDisconnected returns false on a socket that is
        // already unconnected, and the retries above may have let the disconnect be processed.
        QVERIFY(idle.state() == QAbstractSocket::UnconnectedState || idle.waitForDisconnected(10000));

        for (Busy &connection : busy) {
            // For the first connection this starts at "collections/users/request-otp", so the
            // server has to join it to the ten bytes it received before the signal.
            connection.socket->write(connection.request.mid(connection.sent));
            const QByteArray answer = readRawResponse(*connection.socket);
            QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
            QVERIFY(answer.contains("\"otpId\""));
            QVERIFY(connection.socket->state() == QAbstractSocket::UnconnectedState
                    || connection.socket->waitForDisconnected(10000));
        }

        QVERIFY(server.process().waitForFinished(10000));
        // NormalExit shows the process handled SIGTERM and ended by itself; an exit code means
        // nothing for a process killed by a signal.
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
            // The body is a valid request of 69 bytes, and Content-Length says so. Were those
            // bytes left in the stream, the server would read them as the next request and answer
            // it.
            const QByteArray hidden = healthRequest();
            socket.write(method + " /api/collections/sync_records/records HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         + "Content-Length: " + QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden);
            const QByteArray answer = readRawResponse(socket);
            QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
            QVERIFY(answer.contains("Connection: close"));
            QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));
            // An answer to the hidden request would begin with its own status line, so none may
            // turn up once the connection has ended.
            QVERIFY2(!socket.readAll().contains("HTTP/1.1"), method.constData());
        }
        // Without a body the same methods are served on a kept-alive connection as before.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(socket.waitForConnected());
        // The second round is the one that counts: it fails if the server closed the connection
        // after the first answer.
        for (int i = 0; i < 2; ++i) {
            socket.write(healthRequest());
            QVERIFY(readRawResponse(socket).startsWith("HTTP/1.1 200"));
        }
        QCOMPARE(server.stop(), 0);
    }

    // Settings that would leave the server open are refused at start, with the key named.
    void unsafeSettingsStopTheStart_data()
    {
        // Qt Test runs the _data function first and then the test once per row. An empty refusal
        // means the server must start; otherwise it is the text the start error must contain.
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<QString>("refusal");
        const auto google = [](const QString &jwksUrl) {
            return QJsonObject{{"google", QJsonObject{{"jwksUrl", jwksUrl}}}};
        };
        // This row and the next sit on either side of the limit: 31 bytes are refused, 32 are
        // accepted.
        QTest::newRow("31-byte secret") << QJsonObject{{"jwtSecret", QString(31, u's')}} << "jwtSecret";
        QTest::newRow("32-byte secret") << QJsonObject{{"jwtSecret", QString(32, u's')}} << QString();
        QTest::newRow("key set over plain http") << google("http://keys.example.com/jwks") << "google.jwksUrl";
        QTest::newRow("key set on loopback") << google("http://127.0.0.1:9/jwks") << QString();
        QTest::newRow("key set on localhost") << google("http://localhost:9/jwks") << QString();
        QTest::newRow("key set behind a loopback-looking name")
            << google("http://127.0.0.1.example.com/jwks") << "google.jwksUrl";
        QTest::newRow("key set over https") << google("https://keys.example.com/jwks") << QString();
        QTest::newRow("no body limit") << QJsonObject{{"bodyLimitBytes", 0}} << "bodyLimitBytes";
    }

    void unsafeSettingsStopTheStart()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(QString, refusal);
        ServerProcess server(settings);
        QString error;
        const bool started = server.start(&error);
        QCOMPARE(started, refusal.isEmpty());
        if (started) {
            QCOMPARE(server.stop(), 0);
            return;
        }
        // start() can report failure before the process has gone, and waitForFinished returns
        // false for one that is no longer running, so both cases are accepted before the exit code
        // is read.
        QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitCode(), 1);
        QVERIFY2(error.contains(refusal), qPrintable(error));
    }

    // The token secret made on first start is written whole or not at all. An empty file (what an
    // older server left when it stopped between creating the file and writing it) signed nothing
    // and is replaced; any other file is kept, or, too short to be a secret, stops the start
    // untouched: sessions may depend on it.
    void tokenSecretFile_data()
    {
        // "exists" and "content" describe the file before the start, "starts" is the expected
        // outcome, and "kept" says whether the file must still hold exactly the same bytes
        // afterwards.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none") << false << QByteArray() << true << false;
        QTest::newRow("empty") << true << QByteArray() << true << false;
        // The file is 41 bytes with its line feed, and the later comparison covers that line feed
        // too, so the server may not tidy it away.
        QTest::newRow("a secret") << true << QByteArray(40, 'k') + '\n' << true << true;
        QTest::newRow("cut short") << true << QByteArray("0123456789abcdef") << false << true;
        // One byte is not an empty file: it counts as a secret that is too short, so it is refused
        // and kept, not replaced.
        QTest::newRow("a line feed only") << true << QByteArray("\n") << false << true;
    }

    void tokenSecretFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, starts);
        QFETCH(bool, kept);
        // Declared before the server so that it is destroyed after it; the directory outlives the
        // ServerProcess that uses it.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/jwt_secret");
        if (exists) {
            // The inner scope closes the file, which flushes its content to disk before the server
            // looks for it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        ServerProcess server({}, {}, dir.path());
        QString error;
        QCOMPARE(server.start(&error), starts);
        if (starts) {
            Api api(server.baseUrl());
            const Account account = createAccount(api, dir.path());
            // Refreshing the session makes the server check a token it issued itself, which shows
            // that the secret in use both signs and verifies.
            QCOMPARE(
                api.send({"POST", QStringLiteral("/api/collections/users/auth-refresh"), {}, account.token}).status,
                200);
            QCOMPARE(server.stop(), 0);
        } else {
            QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(10000));
            QCOMPARE(server.process().exitCode(), 1);
            QVERIFY2(error.contains(QStringLiteral("jwt_secret holds fewer than 32 bytes")), qPrintable(error));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray secret = file.readAll();
        // The "none" and "empty" rows take the second branch, where a new secret is 64 lowercase
        // hex digits, well above the 32-byte minimum.
        if (kept)
            QCOMPARE(secret, content);
        else
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(secret)).hasMatch(),
                     secret.constData());
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("jwt_secret*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("jwt_secret")});
    }

    // The database, the outbox (codes and reset tokens) and the token secret are the server's alone.
    void filesAreForTheServersUserOnly()
    {
        ServerProcess server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        Api api(server.baseUrl());
        const QString email = uniqueEmail();
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/records"),
                          {{"email", email}, {"password", kPassword}, {"passwordConfirm", kPassword}})
                     .status,
                 200);
        // Asking for a code puts a mail in the outbox; without it there would be no mail file
        // whose permissions could be checked.
        QCOMPARE(api.post(QStringLiteral("/api/collections/users/request-otp"), {{"email", email}}).status, 200);
        QCOMPARE(mailCount(server.dataDir(), email), 1);
        QStringList files{QStringLiteral("vellora.db"), QStringLiteral("jwt_secret"), QStringLiteral("outbox")};
        for (const QString &mail : QDir(server.dataDir() + QStringLiteral("/outbox")).entryList(QDir::Files))
            files.append(QStringLiteral("outbox/") + mail);
        // Any one of these bits fails the check: a file with mode 0600 passes, one with 0640 does
        // not. The outbox directory is held to the same mask, so 0700 passes there.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &name : files) {
            const QFileInfo file(server.dataDir() + QLatin1Char('/') + name);
            QVERIFY2(file.exists(), qPrintable(name));
            QVERIFY2(!(file.permissions() & others), qPrintable(name));
        }
        QCOMPARE(server.stop(), 0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the definition, for the test to link.
VELLORA_TEST_MAIN_CORE(ServerHealthTest)
#include "health_test.moc"
