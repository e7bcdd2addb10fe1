// Reminders and Nimbo notices over a private session bus of a real dbus-daemon, shown by a stand-in
// notification server: the arguments of Notify, replacing a shown notice, clicks, and a server that
// goes away and comes back.
#include "l10n/app_localizations.h"
#include "platform/notifications/desktop_reminder_service.h"
#include "support/coro.h"
#include "support/fake_timers.h"
#include "support/private_session_bus.h"
#include "support/stand_in_notification_server.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

// Takes the reminder title and the action label from one catalogue. The service is handed these
// texts and not the catalogue, so another language needs another setNotificationTexts().
ReminderNotificationTexts textsOf(const AppLocalizations &l10n)
{
    return {.reminderNotificationTitle = l10n.reminderNotificationTitle(),
            .reminderLinuxDefaultAction = l10n.reminderLinuxDefaultAction()};
}

// The status keeps its default, which has to count as open or sync() would schedule nothing for
// these to-dos.
Todo todoAt(const QString &id, const QString &title, DateTime at)
{
    Todo made;
    made.id = id;
    made.title = title;
    made.reminderAt = at;
    return made;
}

// The service the root makes, over its own bus connection, on a fake clock.
struct Rig
{
    explicit Rig(test::PrivateSessionBus &bus)
    {
        // The counter is shared by all Rigs, so each client connection gets a name of its own:
        // client-1, client-2 and so on. Qt looks connections up by name within the process.
        const QDBusConnection client = bus.connect(QStringLiteral("client-%1").arg(++s_clients));
        service = std::make_unique<DesktopReminderService>(std::make_unique<FreedesktopNotificationServer>(client),
                                                           std::make_unique<FreedesktopNotificationPermission>(client),
                                                           clock, timers);
        // The handler captures this Rig's address, so a Rig must stay where it was built.
        service->setTapHandler([this](const QString &todoId) { taps.append(todoId); });
    }

    // Declaration order matters: the timers are built on the clock and the service on both, and
    // destruction runs the other way, so the service goes first.
    test::FakeClock clock;
    test::FakeTimers timers{clock};
    std::unique_ptr<DesktopReminderService> service;
    QStringList taps;

    static inline int s_clients = 0;
};

} // namespace

// Each test gets a fresh bus and server from init() and adds a Rig as the client on a separate
// connection. Messages cross the bus in real time, while reminders follow the fake clock, so a
// wait of ten minutes costs none. Results of an awaited call can be compared at once; whatever
// arrives by itself, such as a due reminder or a click, needs a QTRY_ check that keeps the event
// loop running.
class FreedesktopNotificationsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The failures checked here go to the debug log.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("vellora.platform.debug=true")); }

    // Runs before each test and again for each data row, so calls recorded for one row never count
    // in the next. Without a dbus-daemon the tests are skipped, not failed.
    void init()
    {
        m_bus = std::make_unique<test::PrivateSessionBus>();
        if (!m_bus->start())
            QSKIP("dbus-daemon is not installed");
        m_server = std::make_unique<test::StandInNotificationServer>();
        QVERIFY(m_server->serve(m_bus->connect(QStringLiteral("server"))));
    }
    void cleanup()
    {
        // The server goes before the bus that carries its connection. The members are declared in
        // the order that gives the same sequence on destruction.
        m_server.reset();
        m_bus.reset();
    }

    void whatReachesTheServer_data()
    {
        // The reminder column holds summary, body and action label; the other two hold summary and
        // body. The name inside their titles must match nimboDefaultName() of that language,
        // because the test builds the titles from it.
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("reminder");
        QTest::addColumn<QStringList>("done");
        QTest::addColumn<QStringList>("failed");
        QTest::newRow("english") << true << QStringList{"Todo reminder", "Water the plants", "Open"}
                                 << QStringList{"Vode RO Rerevadira is done",
                                                "\"Water the plants\" finished — take a look at the result."}
                                 << QStringList{"Vode RO Rerevadira hit a problem",
                                                "\"Water the plants\" did not finish — check the report."};
        QTest::newRow("chinese") << false << QStringList{"待办提醒", "Water the plants", "打开"}
                                 << QStringList{"DOdiz做完了", "「Water the plants」跑完了，回去看一眼结果。"}
                                 << QStringList{"DOdiz这边出了点问题", "「Water the plants」没跑成，回去看看简报。"};
    }
    // A reminder at its time and both Nimbo outcomes, as the server receives them.
    void whatReachesTheServer()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, reminder);
        QFETCH(QStringList, done);
        QFETCH(QStringList, failed);
        const AppLocalizations &l10n = english ? AppLocalizations::english() : AppLocalizations::chinese();
        Rig rig(*m_bus);
        // Set before the sync so that the reminder is made with these texts. The action label is
        // used for the Nimbo notices too, which the loop below checks.
        rig.service->setNotificationTexts(textsOf(l10n));
        const QString title = QStringLiteral("Water the plants");
        test::await(
            rig.service->sync(TodoSnapshot::of({todoAt(QStringLiteral("7"), title, rig.clock.now().addSeconds(60))})));
        rig.timers.advance(60s);
        // Nothing awaits the Notify call of a due reminder, so the test waits for it here. Doing
        // so before the notices are sent also makes calls[0] the reminder.
        QTRY_COMPARE(m_server->calls.size(), 1);
        const QString name = l10n.nimboDefaultName();
        test::await(rig.service->showNimboResult(l10n.nimboResultNotificationDoneTitle(name),
                                                 l10n.nimboResultNotificationDoneBody(title), QStringLiteral("7")));
        // Another to-do than the notice before, 8 instead of 7, so this one does not replace it.
        test::await(rig.service->showNimboResult(l10n.nimboResultNotificationFailedTitle(name),
                                                 l10n.nimboResultNotificationFailedBody(title), QStringLiteral("8")));
        QCOMPARE(m_server->calls.size(), 3);

        const auto &ringing = m_server->calls[0];
        QCOMPARE(ringing.appName, QCoreApplication::applicationName());
        // In the notification protocol 0 asks for a new notification instead of replacing a shown
        // one.
        QCOMPARE(ringing.replacesId, 0U);
        // Actions are a flat list of key and label in turn, such as "default", "Open", so index 1
        // is the label shown to the user.
        QCOMPARE(QStringList({ringing.summary, ringing.body, ringing.actions.value(1)}), reminder);
        QCOMPARE(ringing.actions.value(0), QStringLiteral("default"));
        // Notification servers read the urgency as a byte.
        QCOMPARE(ringing.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        // Urgency 2 is critical and the notices' 1 is normal. toInt() would accept other integer
        // types as well, hence the separate check of the type.
        QCOMPARE(ringing.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(ringing.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("alarm-clock-elapsed"));
        // -1 leaves it to the server how long the notification stays.
        QCOMPARE(ringing.expireTimeout, -1);
        for (const auto &[call, texts] : {std::pair{m_server->calls[1], done}, std::pair{m_server->calls[2], failed}}) {
            QCOMPARE(QStringList({call.summary, call.body}), texts);
            QCOMPARE(call.actions, QStringList({QStringLiteral("default"), reminder.last()}));
            QCOMPARE(call.hints.value(QStringLiteral("urgency")).toInt(), 1);
            QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
            QVERIFY(!call.hints.contains(QStringLiteral("sound-name")));
        }
    }

    // A second notice of one to-do replaces the first; a click on it opens the to-do, a click on
    // another program's notification (the server tells every client) opens nothing.
    void aNoticeIsReplacedAndOpensItsToDo()
    {
        Rig rig(*m_bus);
        // Added before the first notice because the service asks for the capabilities when it
        // starts. A server with body-markup would read <i> as formatting, so the text has to
        // arrive escaped.
        m_server->capabilities.append(QStringLiteral("body-markup"));
        test::await(
            rig.service->showNimboResult(QStringLiteral("done"), QStringLiteral("<i>first</i>"), QStringLiteral("42")));
        test::await(
            rig.service->showNimboResult(QStringLiteral("done"), QStringLiteral("second"), QStringLiteral("42")));
        QCOMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls[0].body, QStringLiteral("&lt;i&gt;first&lt;/i&gt;"));
        // The id the server gave the first notice comes back as the one to replace, which works
        // only if the service remembers it per to-do.
        QCOMPARE(m_server->calls[1].replacesId, m_server->calls[0].id);

        // D-Bus keeps the order of one sender's messages, so the two clicks that must open nothing
        // reach the client before the one that counts. The second is on our own notice, but its
        // action is not "default".
        m_server->click(999);
        m_server->click(m_server->calls[1].id, QStringLiteral("dismiss"));
        m_server->click(m_server->calls[1].id);
        QTRY_COMPARE(rig.taps, QStringList{QStringLiteral("42")});
    }

    // With no server on the bus nothing is permitted and the sync fails quietly; once a server
    // is back, the next sync schedules and the reminder shows.
    void aServerThatWentAwayAndCameBack()
    {
        // The bus itself keeps running, so the client still connects and only the notification
        // service is absent.
        m_server->stop();
        Rig rig(*m_bus);
        rig.service->setNotificationTexts(textsOf(AppLocalizations::english()));
        QVERIFY(!test::await(rig.service->ensurePermissions()));
        // The fake clock stands still until the advance below, so the same snapshot is still 600 s
        // ahead at the second sync.
        const TodoSnapshot todos =
            TodoSnapshot::of({todoAt(QStringLiteral("1"), QStringLiteral("Stretch"), rig.clock.now().addSeconds(600))});
        // Has to come before the sync that logs; an expected message that never appears fails the
        // test.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^同步待办闹钟失败：")));
        test::await(rig.service->sync(todos));
        QVERIFY(rig.service->pendingReminders().isEmpty());

        // The Rig and its connection stay the same, so the service has to recover without being
        // rebuilt.
        QVERIFY(m_server->serve(m_bus->connect(QStringLiteral("server-again"))));
        QVERIFY(test::await(rig.service->ensurePermissions()));
        test::await(rig.service->sync(todos));
        // Ten minutes are exactly the 600 s of the to-do. One call shows that the failed sync left
        // no second reminder behind.
        rig.timers.advance(10min);
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls[0].body, QStringLiteral("Stretch"));
    }

private:
    std::unique_ptr<test::PrivateSessionBus> m_bus;
    std::unique_ptr<test::StandInNotificationServer> m_server;
};

VELLORA_TEST_MAIN(FreedesktopNotificationsTest)
#include "freedesktop_notifications_test.moc"
