// One instance per data folder: the folder's lock, the wait of a start for a process that still
// holds it, and the real program started side by side on one folder and on two.
#include "app/data_folder_lock.h"
#include "app/single_instance.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

// The wait of a start, on a fake clock: each pause moves it on and may change the world first.
struct FakeWait
{
    test::FakeClock clock;
    int pauses = 0;
    std::function<void(int pause)> onPause;

    SingleInstance::Waiting waiting()
    {
        return {.clock = clock, .pause = [this](std::chrono::milliseconds pause) {
                    ++pauses;
                    if (onPause)
                        onPause(pauses);
                    clock.advanceMicroseconds(std::chrono::microseconds(pause).count());
                }};
    }
};

// The real program on a data folder, its log read as it comes; ended hard if a test leaves it.
class Program
{
public:
    Program(const QString &dataFolder, const QString &runtimeFolder, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELLORA_DATA_DIR"), dataFolder);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing leaves the machine: the backend is a closed port on loopback.
        env.insert(QStringLiteral("VELLORA_SERVER_URL"), QStringLiteral("http://127.0.0.1:9"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(env);
        m_process.start(test::buildPath(u"/runner/vellora"), arguments);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    const QByteArray &output()
    {
        m_said += m_process.readAll();
        return m_said;
    }
    bool started() { return output().contains("Application started"); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_said;
};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLockPerFolder()
    {
        QTemporaryDir data;
        QTemporaryDir other;
        auto first = std::make_unique<DataFolderLock>(data.path());
        QCOMPARE(first->tryLock(), DataFolderLock::Result::locked);
        QCOMPARE(first->tryLock(), DataFolderLock::Result::locked);
        DataFolderLock second(data.path());
        QCOMPARE(second.tryLock(), DataFolderLock::Result::heldElsewhere);
        DataFolderLock elsewhere(other.path());
        QCOMPARE(elsewhere.tryLock(), DataFolderLock::Result::locked);
        first.reset();
        QCOMPARE(second.tryLock(), DataFolderLock::Result::locked);

        QTemporaryDir gone;
        DataFolderLock unavailable(gone.path() + QStringLiteral("/missing"));
        QCOMPARE(unavailable.tryLock(), DataFolderLock::Result::unavailable);
        QVERIFY(!unavailable.errorText().isEmpty());
    }

    // Another process holds the folder and serves no socket (it is ending, or stuck): the start
    // waits and never takes the folder; past the limit it gives up in the system's language.
    void aStartGivesUpWhileTheFolderIsHeld()
    {
        QTemporaryDir data;
        QTemporaryDir runtime;
        DataFolderLock holder(data.path());
        QCOMPARE(holder.tryLock(), DataFolderLock::Result::locked);

        SingleInstance instance(data.path(), LocalAppLinks::serverName(runtime.path(), data.path()), std::nullopt);
        FakeWait wait;
        QCOMPARE(instance.claim(wait.waiting()), SingleInstance::Outcome::stillClosing);
        QCOMPARE(wait.pauses, int(SingleInstance::kWaitLimit / SingleInstance::kPollInterval));
        QVERIFY(!instance.holdsLock());
        QVERIFY(!instance.takeLinks());
        // The test runs under the C locale.
        QCOMPARE(instance.language(), AppLanguage::english);
        QVERIFY(SingleInstance::stillClosingText(instance.language()).startsWith(QStringLiteral("Plumo List")));
    }

    // The holder ends during the wait: the start takes the folder and serves its links.
    void aStartTakesTheFolderOnceTheHolderEnds()
    {
        QTemporaryDir data;
        QTemporaryDir runtime;
        auto holder = std::make_unique<DataFolderLock>(data.path());
        QCOMPARE(holder->tryLock(), DataFolderLock::Result::locked);
        const QString name = LocalAppLinks::serverName(runtime.path(), data.path());

        SingleInstance instance(data.path(), name, QUrl(QStringLiteral("vellora://list/x")));
        FakeWait wait;
        wait.onPause = [&holder](int pause) {
            if (pause == 3)
                holder.reset();
        };
        QCOMPARE(instance.claim(wait.waiting()), SingleInstance::Outcome::owner);
        QCOMPARE(wait.pauses, 3);
        QVERIFY(instance.holdsLock());
        DataFolderLock later(data.path());
        QCOMPARE(later.tryLock(), DataFolderLock::Result::heldElsewhere);

        std::unique_ptr<LocalAppLinks> links = instance.takeLinks();
        QVERIFY(links);
        QCOMPARE(test::await(links->initialLink()), std::optional<QUrl>(QUrl(QStringLiteral("vellora://list/x"))));
        LocalAppLinks::Answer answer;
        QThread *sender =
            QThread::create([&answer, &name] { answer = LocalAppLinks::forwardToRunningInstance(name, std::nullopt); });
        sender->start();
        QTRY_VERIFY(sender->isFinished());
        delete sender;
        QCOMPARE(answer.kind, LocalAppLinks::Answer::Kind::taken);
    }

    // Two data folders are two instances, side by side; a later start on one of them hands its
    // link to that one's instance.
    void twoDataFoldersRunSideBySide()
    {
        QTemporaryDir runtime;
        QTemporaryDir first;
        QTemporaryDir second;
        Program a(first.path(), runtime.path());
        QTRY_VERIFY2_WITH_TIMEOUT(a.started() || !a.running(), a.output().constData(), 60000);
        Program b(second.path(), runtime.path());
        QTRY_VERIFY2_WITH_TIMEOUT(b.started() || !b.running(), b.output().constData(), 60000);
        QVERIFY2(a.running() && b.running(), b.output().constData());

        Program later(first.path(), runtime.path(), {QStringLiteral("vellora://list/x")});
        QTRY_VERIFY_WITH_TIMEOUT(!later.running(), 20000);
        QCOMPARE(later.process().exitCode(), 0);
        QVERIFY(!later.started());

        for (Program *program : {&a, &b}) {
            program->signal(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!program->running(), 30000);
            QCOMPARE(program->process().exitCode(), 0);
        }
    }

    // A crash leaves the lock file and the socket file behind, but no lock: the next start runs.
    void aCrashLeavesNoLock()
    {
        QTemporaryDir runtime;
        QTemporaryDir data;
        {
            Program crashed(data.path(), runtime.path());
            QTRY_VERIFY2_WITH_TIMEOUT(crashed.started() || !crashed.running(), crashed.output().constData(), 60000);
            DataFolderLock meanwhile(data.path());
            QCOMPARE(meanwhile.tryLock(), DataFolderLock::Result::heldElsewhere);
            crashed.signal(SIGKILL);
            QTRY_VERIFY(!crashed.running());
        }
        QVERIFY(QFile::exists(QDir(data.path()).filePath(DataFolderLock::kFileName)));
        QVERIFY(QFile::exists(LocalAppLinks::serverName(runtime.path(), data.path())));

        Program next(data.path(), runtime.path());
        QTRY_VERIFY2_WITH_TIMEOUT(next.started() || !next.running(), next.output().constData(), 60000);
        QVERIFY2(!next.output().contains("waiting"), next.output().constData());
        next.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!next.running(), 30000);
        QCOMPARE(next.process().exitCode(), 0);
    }
};

VELLORA_TEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
