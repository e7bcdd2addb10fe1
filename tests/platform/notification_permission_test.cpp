// The notification permission against a private session bus of a real dbus-daemon: permitted only
// while a notification server answers on it.
#include "app/idle_services.h"
#include "platform/notification_permission.h"
#include "support/coro.h"
#include "support/private_session_bus.h"
#include "support/stand_in_notification_server.h"
#include "support/test_main.h"

#include <QDBusConnection>

using namespace vellora;

namespace {

// Answers with the value given at construction, so the reminder service can be tested without a
// bus.
class FixedPermission final : public NotificationPermission
{
public:
    explicit FixedPermission(bool answer)
        : m_answer(answer)
    {}
    QCoro::Task<bool> request() override { co_return m_answer; }

private:
    bool m_answer;
};

} // namespace

class NotificationPermissionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One permission object is asked before the server is there, while it serves and after it
    // stops. An answer kept from an earlier request would fail the second or third check.
    void permittedWhileAServerAnswersOnTheBus()
    {
        test::PrivateSessionBus bus;
        if (!bus.start())
            QSKIP("dbus-daemon is not installed");
        QDBusConnection client = bus.connect(QStringLiteral("permission-client"));
        QVERIFY(client.isConnected());
        FreedesktopNotificationPermission permission(client);
        QVERIFY(!test::await(permission.request()));

        test::StandInNotificationServer notifications;
        // The server gets a connection under its own name, so client and server are separate peers
        // on the private bus.
        QVERIFY(notifications.serve(bus.connect(QStringLiteral("permission-server"))));
        QVERIFY(test::await(permission.request()));
        // The count is exact: the request made before the server existed cannot have reached it,
        // and the one that succeeded asks once.
        QCOMPARE(notifications.serverInformationCalls, 1);

        notifications.stop();
        QVERIFY(!test::await(permission.request()));
    }

    void withoutABusNothingIsPermitted()
    {
        // No socket exists at this path, so the connection is never established. The request must
        // still finish, with no.
        FreedesktopNotificationPermission permission(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
        QVERIFY(!test::await(permission.request()));
        // Qt keeps a named connection registered until it is disconnected by that name.
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    // The root's reminder service answers what the desktop says; without a way to ask, no.
    void theReminderServiceAnswersThePermission()
    {
        // The temporary service lives until the end of the full expression, so it outlasts the
        // awaited task.
        QVERIFY(test::await(IdleReminderService(std::make_unique<FixedPermission>(true)).ensurePermissions()));
        QVERIFY(!test::await(IdleReminderService(std::make_unique<FixedPermission>(false)).ensurePermissions()));
        QVERIFY(!test::await(IdleReminderService(nullptr).ensurePermissions()));
    }
};

VELLORA_TEST_MAIN(NotificationPermissionTest)
#include "notification_permission_test.moc"
