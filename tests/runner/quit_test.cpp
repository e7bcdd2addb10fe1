// Quitting the real program: SIGTERM and SIGINT from the session, and closing its window the way a
// window manager does, while a sync waits on the server. Each must await the shutdown (the sync
// stores what the server answered) and then end normally; a second request stops the wait for the
// server, and a start meanwhile waits for the quitting one to end instead of opening its data.
#include "support/build_paths.h"
#include "sync/app_root_fixture.h"

#include "data/local/account_local_workspace_store.h"
#include "data/local/shared_preferences_sync_store.h"
#include "domain/sync/account_local_workspace.h"
#include "support/test_main.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

using namespace vellora;
using namespace vellora::test;

namespace {

// A virtual X display of its own, and an X client on it that finds the program's window and asks
// it to close (WM_DELETE_WINDOW, as a window manager's close button does).
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // The server picks a free display and writes its number to standard output.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    }
    ~VirtualDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.terminate();
        m_server.waitForFinished();
    }
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N" once the server runs and this client is connected to it.
    bool ready()
    {
        if (m_connection)
            return true;
        m_said += m_server.readAllStandardOutput();
        if (!m_said.contains('\n'))
            return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(m_said.trimmed());
        xcb_connection_t *connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        m_connection = connection;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        return true;
    }
    bool failed() const { return m_server.state() == QProcess::NotRunning && !m_connection; }
    const QString &name() const { return m_name; }

    // The shown top-level window of the process (Qt marks its windows with _NET_WM_PID).
    std::optional<xcb_window_t> shownWindowOf(qint64 pid)
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool shown =
                attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect;
            free(attributes);
            if (!shown)
                continue;
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (property && xcb_get_property_value_length(property) == 4) {
                quint32 value = 0;
                std::memcpy(&value, xcb_get_property_value(property), sizeof value);
                if (value == pid)
                    found = children[i];
            }
            free(property);
        }
        free(tree);
        return found;
    }

    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    QProcess m_server;
    QByteArray m_said;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

// The program, ended hard if a failing test leaves it running.
struct Program
{
    void start(const QProcessEnvironment &env, const QStringList &arguments = {})
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(env);
        process.start(test::buildPath(u"/runner/vellora"), arguments);
        QVERIFY(process.waitForStarted());
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    const QByteArray &output()
    {
        said += process.readAll();
        return said;
    }

    QProcess process;
    QByteArray said;
};

} // namespace

class QuitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quittingAwaitsTheSyncUnderWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT") << QStringLiteral("SIGINT");
        QTest::newRow("closing the window") << QStringLiteral("close");
    }

    void quittingAwaitsTheSyncUnderWay()
    {
        QFETCH(QString, how);
        Backend backend(false, Backend::patient());
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        QTemporaryDir data;
        prepareSignedIn(backend, proxy, data.path());
        if (QTest::currentTestFailed())
            return;

        std::optional<VirtualDisplay> display;
        QProcessEnvironment env = environment(data.path(), proxy);
        if (how == u"close") {
            display.emplace();
            QTRY_VERIFY_WITH_TIMEOUT(display->ready() || display->failed(), 20000);
            QVERIFY2(display->ready(), "Xvfb did not start");
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display->name());
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }

        // That sync's pull waits on the wire.
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/collections/sync_records"); });
        Program program;
        program.start(env);
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.heldCount() > 0, program.output().constData(), 60000);

        const auto pid = static_cast<pid_t>(program.process.processId());
        if (how == u"close") {
            std::optional<xcb_window_t> window;
            QTRY_VERIFY_WITH_TIMEOUT((window = display->shownWindowOf(pid)).has_value(), 20000);
            display->askToClose(*window);
        } else {
            ::kill(pid, how == u"SIGTERM" ? SIGTERM : SIGINT);
        }
        QTRY_VERIFY_WITH_TIMEOUT(program.output().contains("Quitting ("), 20000);
        // The shutdown waits for the sync.
        QCOMPARE(program.process.state(), QProcess::Running);
        proxy.releaseAll();
        QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 60000);
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        const QByteArray output = program.output();
        QVERIFY2(output.contains("Shut down; quitting"), output.constData());
        QVERIFY2(!output.contains("destroyed without a shutdown"), output.constData());

        // What the server answered is stored.
        QVERIFY(storedRecords(data.path()).contains(QStringLiteral("from elsewhere")));
    }

    // A second request while the server keeps the sync waiting: the program stops waiting for it
    // and ends at once; what the pull did not bring is not stored.
    void aSecondQuitRequestStopsWaitingForTheServer()
    {
        Backend backend(false, Backend::patient());
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        QTemporaryDir data;
        prepareSignedIn(backend, proxy, data.path());
        if (QTest::currentTestFailed())
            return;
        QProcessEnvironment env = environment(data.path(), proxy);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/collections/sync_records"); });
        Program program;
        program.start(env);
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.heldCount() > 0, program.output().constData(), 60000);

        program.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(program.output().contains("Quitting ("), 20000);
        QCOMPARE(program.process.state(), QProcess::Running);
        program.signal(SIGINT);
        QTRY_COMPARE_WITH_TIMEOUT(program.process.state(), QProcess::NotRunning, 60000);
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        const QByteArray output = program.output();
        QVERIFY2(output.contains("Quitting again (SIGINT)"), output.constData());
        QVERIFY2(output.contains("The shutdown is cut short"), output.constData());
        QVERIFY2(output.contains("Shut down; quitting"), output.constData());
        QVERIFY(!storedRecords(data.path()).contains(QStringLiteral("from elsewhere")));
    }

    // A start while the program is quitting neither hands its link to it nor opens the data: it
    // waits until the quitting one has ended, then starts on what that one stored.
    void aStartWaitsForTheQuittingInstance()
    {
        Backend backend(false, Backend::patient());
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        QTemporaryDir data;
        prepareSignedIn(backend, proxy, data.path());
        if (QTest::currentTestFailed())
            return;
        QProcessEnvironment env = environment(data.path(), proxy);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/collections/sync_records"); });
        Program first;
        first.start(env);
        QTRY_VERIFY2_WITH_TIMEOUT(proxy.heldCount() > 0, first.output().constData(), 60000);
        first.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(first.output().contains("Quitting ("), 20000);

        Program second;
        second.start(env, {QStringLiteral("vellora://list/x")});
        QTRY_VERIFY_WITH_TIMEOUT(second.output().contains("closing: waiting")
                                     || second.output().contains("Application started")
                                     || second.process.state() == QProcess::NotRunning,
                                 20000);
        QVERIFY2(second.output().contains("is closing: waiting for it to end"), second.output().constData());
        QVERIFY2(!second.output().contains("Application started"), second.output().constData());
        QCOMPARE(first.process.state(), QProcess::Running);

        proxy.releaseAll();
        QTRY_COMPARE_WITH_TIMEOUT(first.process.state(), QProcess::NotRunning, 60000);
        QCOMPARE(first.process.exitCode(), 0);
        // Only now does the second open the data, and it finds what the first stored at its quit.
        QTRY_VERIFY2_WITH_TIMEOUT(second.output().contains("Application started"), second.output().constData(), 60000);
        QVERIFY(second.output().contains("The other instance has ended: starting"));
        second.signal(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(second.process.state(), QProcess::NotRunning, 60000);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(storedRecords(data.path()).contains(QStringLiteral("from elsewhere")));
    }

private:
    // This computer signed in (through the proxy, the address the program will use), and quit
    // before its data moved from the guest to the account: the program starts with that switch,
    // whose first sync pulls the account's records, among them a to-do another device put there.
    void prepareSignedIn(Backend &backend, HoldingProxy &proxy, const QString &folder)
    {
        {
            Installation before(proxy.baseUrl(), folder);
            before.start();
            before.signIn(backend.account);
        }
        {
            auto stored = SqlitePreferencesStore::open(folder + QStringLiteral("/preferences.sqlite"));
            await(stored->set(QString(kAccountWorkspaceOwnerKey), kGuestOwnerId.toString()));
        }
        Installation other(backend.url());
        other.start();
        other.signIn(backend.account);
        other.create(QStringLiteral("from elsewhere"));
        other.debouncedSync();
    }

    static QProcessEnvironment environment(const QString &folder, const HoldingProxy &proxy)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELLORA_DATA_DIR"), folder);
        env.insert(QStringLiteral("VELLORA_SERVER_URL"), proxy.baseUrl());
        // Outside test mode, as a user runs it: only then does it take up the stored sign-in.
        env.remove(QStringLiteral("VELLORA_TEST_MODE"));
        return env;
    }

    static QString storedRecords(const QString &folder)
    {
        auto stored = SqlitePreferencesStore::open(folder + QStringLiteral("/preferences.sqlite"));
        QString records;
        for (const PrefValue &value : await(stored->getAll(QString(kSyncRecordPrefix))))
            records += std::get<QString>(value);
        return records;
    }
};

VELLORA_TEST_MAIN(QuitTest)
#include "quit_test.moc"
