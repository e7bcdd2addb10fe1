// A Worker's folder that its user cannot read, write or enter is refused, by the host before any
// pass over its mailbox and by the Worker itself at its start. Permission bits bind every user but
// root, so these run as the unprivileged user scripts/loopback-only.sh runs the Worker tests as.
#include "core/errors.h"
#include "core/json.h"
#include "data/nimbo/nimbo_workspace_access.h"
#include "runner/host_defaults.h"
#include "runner/nimbo_workspace_handler.h"
#include "support/coro.h"
#include "support/fixtures.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <unistd.h>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// Root reads and writes whatever the bits say: skipped there, and failed in CI, where the Worker
// tests must run unprivileged.
#define VELLORA_REQUIRE_UNPRIVILEGED()                                                                                 \
    do {                                                                                                               \
        if (::geteuid() == 0) {                                                                                        \
            const char *why = "permission bits do not bind root: run the Worker tests through "                        \
                              "scripts/loopback-only.sh, which runs them as an unprivileged user";                     \
            if (runningInCi())                                                                                         \
                QFAIL(why);                                                                                            \
            QSKIP(why);                                                                                                \
        }                                                                                                              \
    } while (false)

// The host's ACCESS_DENIED.
const QString kRefused = QStringLiteral("无法访问已授权的工作区，请重新选择该目录。");

// The folder's own bits, whatever the umask made of them; put back when the test ends so that the
// sandbox can be removed.
class FolderMode
{
public:
    FolderMode(QString path, QFileDevice::Permissions permissions)
        : m_path(std::move(path))
        , m_before(QFile::permissions(m_path))
    {
        QFile::setPermissions(m_path, permissions);
    }
    ~FolderMode() { QFile::setPermissions(m_path, m_before); }
    FolderMode(const FolderMode &) = delete;
    FolderMode &operator=(const FolderMode &) = delete;

private:
    QString m_path;
    QFileDevice::Permissions m_before;
};

} // namespace

class WorkerFolderAccessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theHostRefusesAFolderItsUserCannotUse_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("refusal");
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QTest::newRow("read, write and enter") << int(all) << QString();
        QTest::newRow("not readable") << int(all & ~QFileDevice::ReadOwner) << kRefused;
        QTest::newRow("not writable") << int(all & ~QFileDevice::WriteOwner) << kRefused;
        QTest::newRow("not enterable") << int(all & ~QFileDevice::ExeOwner) << kRefused;
    }

    // The host's own check, by this process's user, before it hands the folder to a mailbox pass.
    void theHostRefusesAFolderItsUserCannotUse()
    {
        VELLORA_REQUIRE_UNPRIVILEGED();
        QFETCH(int, permissions);
        QFETCH(QString, refusal);
        WorkerSandbox sandbox;
        QVERIFY(QDir().mkpath(sandbox.root() + u"/host"_s));
        const QString hostDefaults = sandbox.root() + u"/host/host_defaults.json"_s;
        writeFileBytes(hostDefaults, json::toFileBytes(Json{
                                         {"nimbo.workspace.bookmarks", {{"w1", json::toStd(sandbox.workspace())}}}}));
        QWidget window;
        auto host = std::make_shared<runner::NimboWorkspaceHost>(std::make_shared<runner::HostDefaults>(hostDefaults),
                                                                 &window, [](const QString &) { return std::nullopt; });
        MethodChannelRegistry registry;
        registry.setHandler(QString::fromLatin1(channels::nimboWorkspace), runner::NimboWorkspaceHost::handler(host));

        const FolderMode mode(sandbox.workspace(), QFileDevice::Permissions(permissions));
        bool worked = false;
        QString failure;
        try {
            await(NimboWorkspaceAccess(registry, u"w1"_s).run([&worked](QString) -> QCoro::Task<void> {
                worked = true;
                co_return;
            }));
        } catch (const StateError &error) {
            failure = error.text();
        }
        QCOMPARE(failure, refusal);
        QCOMPARE(worked, refusal.isEmpty());
        QCOMPARE(host->openAccessCount(u"w1"_s), 0);
    }

    // The Worker started on a folder it may read but not write stops before it takes any task.
    void aWorkerOnAFolderItCannotWriteDoesNotStart()
    {
        VELLORA_REQUIRE_UNPRIVILEGED();
        WorkerSandbox sandbox;
        sandbox.exportScripts(NimboAgentProvider::cursorAgent);
        sandbox.installFakeCursorAgent();
        const FolderMode mode(sandbox.mailbox(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto worker = sandbox.startWorker({});
        QVERIFY(worker->waitForExit(30000));
        QCOMPARE(worker->exitCode(), 1);
        QVERIFY2(
            worker->output().contains(u"错误：无法写入工作区 %1，请检查目录权限后重试。"_s.arg(sandbox.workspace())),
            qPrintable(worker->output()));
        QVERIFY(!QFileInfo::exists(sandbox.heartbeatPath()));
    }
};

VELLORA_TEST_MAIN(WorkerFolderAccessTest)
#include "folder_access_test.moc"
