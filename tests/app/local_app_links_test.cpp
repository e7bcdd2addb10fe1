// Links from outside: what a link text may be, and the hand-over from a second start of the real
// program to the running instance over the per-user local socket.
#include "app/local_app_links.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vellora;

namespace {

// A later start handing its link over: it blocks, so it runs on another thread while this one
// serves.
bool forwardFromAnotherThread(const QString &name, const QUrl &link)
{
    bool answered = false;
    QThread *sender =
        QThread::create([&answered, &name, &link] { answered = LocalAppLinks::forwardToRunningInstance(name, link); });
    sender->start();
    if (!QTest::qWaitFor([sender] { return sender->isFinished(); }, 10000))
        qFatal("the sender did not finish");
    delete sender;
    return answered;
}

} // namespace

class LocalAppLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyLinksOfTheAppsSchemesAreTaken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("list") << "vellora://list/abc" << true;
        QTest::newRow("other scheme, any case") << "RaRaRoDaZu://home" << true;
        QTest::newRow("callback") << "vellora://wechat?code=1&state=2" << true;
        QTest::newRow("web") << "https://example.com/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("not a url") << "vellora://ho st/%zz" << false;
        QTest::newRow("too long") << "vellora://list/" + QString(5000, u'a') << false;
    }

    void onlyLinksOfTheAppsSchemesAreTaken()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QCOMPARE(LocalAppLinks::acceptLink(text).has_value(), taken);
    }

    void theLinkIsFoundAmongTheArguments()
    {
        const QStringList arguments{QStringLiteral("vellora"), QStringLiteral("--flag"),
                                    QStringLiteral("vellora://list/x")};
        QCOMPARE(LocalAppLinks::linkFromArguments(arguments),
                 std::optional<QUrl>(QUrl(QStringLiteral("vellora://list/x"))));
        QCOMPARE(LocalAppLinks::linkFromArguments({QStringLiteral("vellora://home")}), std::nullopt);
    }

    void aSecondStartHandsItsLinkToTheFirstAndExits()
    {
        QTemporaryDir runtime;
        QTemporaryDir data;
        LocalAppLinks links(QDir(runtime.path()).filePath(QStringLiteral("vellora-links")), std::nullopt);
        QVERIFY(links.serve());
        int activations = 0;
        connect(&links, &LocalAppLinks::activationRequested, this, [&activations] { ++activations; });

        // Links that come before anyone listens wait for the listener.
        QList<QUrl> received;
        const auto startSecond = [&](const QString &link) {
            auto *process = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("VELLORA_DATA_DIR"), data.path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process->setProcessEnvironment(env);
            process->start(test::buildPath(u"/runner/vellora"), {link});
            return process;
        };
        QProcess *early = startSecond(QStringLiteral("vellora://list/early"));
        QTRY_COMPARE_WITH_TIMEOUT(early->state(), QProcess::NotRunning, 20000);
        QCOMPARE(early->exitStatus(), QProcess::NormalExit);
        QCOMPARE(early->exitCode(), 0);
        QVERIFY(received.isEmpty());

        links.listen([&received](const QUrl &url) { received.append(url); });
        QCOMPARE(received, QList<QUrl>{QUrl(QStringLiteral("vellora://list/early"))});

        QProcess *later = startSecond(QStringLiteral("VELLORA://list/later"));
        QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 20000);
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last().path(), QStringLiteral("/later"));
        QCOMPARE(activations, 2);
    }

    void aForeignLinkIsDroppedButTheSecondStillEnds()
    {
        QTemporaryDir runtime;
        const QString name = QDir(runtime.path()).filePath(QStringLiteral("vellora-links"));
        LocalAppLinks links(name, std::nullopt);
        QVERIFY(links.serve());
        QList<QUrl> received;
        links.listen([&received](const QUrl &url) { received.append(url); });
        QVERIFY(forwardFromAnotherThread(name, QUrl(QStringLiteral("https://example.com/"))));
        QVERIFY(received.isEmpty());
    }

    // Two starts at once: the one that comes to serve second finds the first answering, leaves
    // its socket alone and hands its link over; the first keeps taking links after it went.
    void aLiveSocketIsNeverTakenOver()
    {
        QTemporaryDir runtime;
        const QString name = QDir(runtime.path()).filePath(QStringLiteral("vellora-links"));
        LocalAppLinks first(name, std::nullopt);
        QVERIFY(first.serve());
        QList<QUrl> received;
        first.listen([&received](const QUrl &url) { received.append(url); });
        {
            LocalAppLinks second(name, std::nullopt);
            QVERIFY(!second.serve());
        }
        QVERIFY(forwardFromAnotherThread(name, QUrl(QStringLiteral("vellora://list/x"))));
        QTRY_COMPARE(received, QList<QUrl>{QUrl(QStringLiteral("vellora://list/x"))});
    }

    void aStaleSocketIsReplaced()
    {
        QTemporaryDir runtime;
        const QString name = QDir(runtime.path()).filePath(QStringLiteral("vellora-links"));
        {
            // An instance that ended without removing its socket file.
            QLocalServer crashed;
            QVERIFY(crashed.listen(name));
            crashed.setSocketOptions(QLocalServer::UserAccessOption);
        }
        QFile stale(name);
        if (!stale.exists()) {
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        QVERIFY(!LocalAppLinks::forwardToRunningInstance(name, std::nullopt, 500));
        LocalAppLinks links(name, std::nullopt);
        QVERIFY(links.serve());
    }
};

VELLORA_TEST_MAIN(LocalAppLinksTest)
#include "local_app_links_test.moc"
