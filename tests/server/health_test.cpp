#include "support/coro.h"
#include "support/test_main.h"

#include <QCoroNetworkReply>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class ServerHealthTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersHealthOnAChosenPortAndStopsOnSigterm()
    {
        QTemporaryDir data;
        QProcess server;
        server.start(
            QStringLiteral(VELLORA_SERVER_BINARY),
            {QStringLiteral("--data"), data.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QVERIFY(server.waitForStarted());
        QString banner;
        QTRY_VERIFY_WITH_TIMEOUT((banner += QString::fromUtf8(server.readAllStandardOutput())).contains(u'\n'), 10000);
        const auto match = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(banner);
        QVERIFY2(match.hasMatch(), qPrintable(banner));
        const int port = match.captured(1).toInt();
        QVERIFY(port > 0);

        QNetworkAccessManager network;
        auto fetch = [&]() -> QCoro::Task<QByteArray> {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/health").arg(port)));
            std::unique_ptr<QNetworkReply> reply(co_await network.get(request));
            co_return reply->readAll();
        };
        const QJsonObject body = QJsonDocument::fromJson(vellora::test::await(fetch())).object();
        QCOMPARE(body.value(QStringLiteral("code")).toInt(), 200);

        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

VELLORA_TEST_MAIN_CORE(ServerHealthTest)
#include "health_test.moc"
