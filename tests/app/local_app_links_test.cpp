// Links from outside: what a link text may be, and the hand-over from a second start of the real
// program to the running instance over the local socket of the user and the data folder.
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

// Makes the optional usable as a column of test data. The macro specializes a Qt template and so
// has to stand outside every namespace.
Q_DECLARE_METATYPE(std::optional<AppLanguage>)

namespace {

// A later start handing its link over: it blocks, so it runs on another thread while this one
// serves.
LocalAppLinks::Answer forwardFromAnotherThread(const QString &name, const QUrl &link)
{
    // The thread writes into this local and reads name and link by reference, so the function must
    // not return before the thread has ended.
    LocalAppLinks::Answer answered;
    QThread *sender =
        QThread::create([&answered, &name, &link] { answered = LocalAppLinks::forwardToRunningInstance(name, link); });
    sender->start();
    // The wait runs this thread's event loop, which is what lets the server answer; a blocking
    // QThread::wait would leave both sides waiting for each other. On a timeout the program is
    // aborted, because returning would leave the sender writing into a dead stack frame.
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
        // Scheme names have no case, so this mixed spelling counts as the app's second scheme.
        QTest::newRow("other scheme, any case") << "RaRaRoDaZu://home" << true;
        QTest::newRow("callback") << "vellora://wechat?code=1&state=2" << true;
        QTest::newRow("web") << "https://example.com/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("blank") << "   " << false;
        // Two faults in one text: a space in the host and a percent sign without hex digits after
        // it.
        QTest::newRow("not a url") << "vellora://ho st/%zz" << false;
        // The 15 characters of the prefix and 5000 more give 5015; apart from its length the link
        // has the form of the first row.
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
        // The first argument is the program's own name, so a link standing there is not taken.
        QCOMPARE(LocalAppLinks::linkFromArguments({QStringLiteral("vellora://home")}), std::nullopt);
    }

    void aSecondStartHandsItsLinkToTheFirstAndExits()
    {
        QTemporaryDir runtime;
        QTemporaryDir data;
        // The name comes from the two folders, and the started process gets the same two through
        // its environment, so both sides arrive at the same socket.
        LocalAppLinks links(LocalAppLinks::serverName(runtime.path(), data.path()), std::nullopt);
        QVERIFY(links.serve());
        int activations = 0;
        connect(&links, &LocalAppLinks::activationRequested, this, [&activations] { ++activations; });

        // Links that come before anyone listens wait for the listener.
        QList<QUrl> received;
        // The process becomes a child of the test object, which frees it. It gets a copy of this
        // environment with the folders replaced, and the offscreen platform so that it needs no
        // display.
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
        // The waiting macro keeps the event loop running, so this instance can answer while the
        // second one is still alive.
        QTRY_COMPARE_WITH_TIMEOUT(early->state(), QProcess::NotRunning, 20000);
        QCOMPARE(early->exitStatus(), QProcess::NormalExit);
        QCOMPARE(early->exitCode(), 0);
        QVERIFY(received.isEmpty());

        links.listen([&received](const QUrl &url) { received.append(url); });
        // Listening hands over the waiting link before it returns, which is why this comparison
        // needs no waiting.
        QCOMPARE(received, QList<QUrl>{QUrl(QStringLiteral("vellora://list/early"))});

        QProcess *later = startSecond(QStringLiteral("VELLORA://list/later"));
        QTRY_COMPARE_WITH_TIMEOUT(later->state(), QProcess::NotRunning, 20000);
        QCOMPARE(later->exitCode(), 0);
        QTRY_COMPARE(received.size(), 2);
        // In a link of this form "list" is the host, so the path holds just the part after it. The
        // upper-case scheme did not keep the link from being accepted.
        QCOMPARE(received.last().path(), QStringLiteral("/later"));
        // Both starts asked for activation, the first one even before there was a listener for
        // links.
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
        // The sender hears "taken" although the link goes nowhere: the answer says that an
        // instance is there and the second start may end, not that the link was used.
        QCOMPARE(forwardFromAnotherThread(name, QUrl(QStringLiteral("https://example.com/"))).kind,
                 LocalAppLinks::Answer::Kind::taken);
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
            // The inner block destroys the second instance before the next link is sent, so its
            // destructor is tested too: it must leave the first one's socket in place.
            LocalAppLinks second(name, std::nullopt);
            QVERIFY(!second.serve());
        }
        QCOMPARE(forwardFromAnotherThread(name, QUrl(QStringLiteral("vellora://list/x"))).kind,
                 LocalAppLinks::Answer::Kind::taken);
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
        // Closing the server may already have removed its file. An ordinary file at the same path
        // then blocks the name in the same way, with nobody answering behind it.
        if (!stale.exists()) {
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.close();
        }
        // Nobody serves here, so the blocking call can run on this thread. It carries no link,
        // since just the kind of the answer matters.
        QCOMPARE(LocalAppLinks::forwardToRunningInstance(name, std::nullopt, 500).kind,
                 LocalAppLinks::Answer::Kind::nobody);
        LocalAppLinks links(name, std::nullopt);
        // Serving has to succeed although the path is still occupied by the leftover file.
        QVERIFY(links.serve());
    }

    // Quitting, the instance keeps its socket until it goes: a later start hears that it is
    // closing (in its language) instead of finding nobody, and its link is not taken.
    void aClosingInstanceSaysSo_data()
    {
        QTest::addColumn<std::optional<AppLanguage>>("language");
        QTest::newRow("english") << std::optional(AppLanguage::english);
        QTest::newRow("chinese") << std::optional(AppLanguage::simplifiedChinese);
        // An empty optional is an instance that gives no language; the answer then has to come
        // back without one, not with a default.
        QTest::newRow("not said") << std::optional<AppLanguage>();
    }

    void aClosingInstanceSaysSo()
    {
        QFETCH(std::optional<AppLanguage>, language);
        QTemporaryDir runtime;
        const QString name = QDir(runtime.path()).filePath(QStringLiteral("vellora-links"));
        // Held by pointer so that the test can end the instance halfway and look at the socket
        // afterwards.
        auto links = std::make_unique<LocalAppLinks>(name, std::nullopt);
        QVERIFY(links->serve());
        links->setLanguageSource([language] { return language; });
        QList<QUrl> received;
        links->listen([&received](const QUrl &url) { received.append(url); });
        int activations = 0;
        connect(links.get(), &LocalAppLinks::activationRequested, this, [&activations] { ++activations; });
        // After stop the object still exists and still answers on its socket, but it takes no
        // links and asks for no activation.
        links->stop();

        const LocalAppLinks::Answer answer = forwardFromAnotherThread(name, QUrl(QStringLiteral("vellora://list/x")));
        QCOMPARE(answer.kind, LocalAppLinks::Answer::Kind::closing);
        QCOMPARE(answer.language, language);
        QVERIFY(received.isEmpty());
        QCOMPARE(activations, 0);
        {
            // A closing instance still counts as a live one, so a newcomer cannot serve under its
            // name yet.
            LocalAppLinks later(name, std::nullopt);
            QVERIFY(!later.serve());
        }

        // Gone, it leaves the socket to the next instance.
        links.reset();
        LocalAppLinks next(name, std::nullopt);
        QVERIFY(next.serve());
    }

    // Each data folder has its own socket; one folder has one, however it is spelled.
    void theSocketIsTheDataFolders()
    {
        QTemporaryDir runtime;
        QTemporaryDir data;
        QTemporaryDir other;
        const QString name = LocalAppLinks::serverName(runtime.path(), data.path());
        QVERIFY(name.startsWith(runtime.path() + QStringLiteral("/vellora-links-")));
        QVERIFY(name != LocalAppLinks::serverName(runtime.path(), other.path()));
        // A trailing slash and a symbolic link spell the same folder, so the name has to come from
        // the resolved path and not from the text given. Otherwise two starts on one folder would
        // miss each other.
        QCOMPARE(LocalAppLinks::serverName(runtime.path(), data.path() + QStringLiteral("/")), name);
        const QString linked = other.path() + QStringLiteral("/link");
        QVERIFY(QFile::link(data.path(), linked));
        QCOMPARE(LocalAppLinks::serverName(runtime.path(), linked), name);
    }
};

VELLORA_TEST_MAIN(LocalAppLinksTest)
#include "local_app_links_test.moc"
