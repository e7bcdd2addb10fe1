// The notification permission against a private session bus of a real dbus-daemon: permitted only
// while a notification server answers on it.
#include "app/idle_services.h"
#include "platform/notification_permission.h"
#include "support/coro.h"
#include "support/test_main.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

using namespace vellora;

namespace {

// A notification server that answers GetServerInformation and nothing else.
class FakeNotificationServer final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != u"GetServerInformation")
            return false;
        ++calls;
        connection.send(message.createReply(
            {QStringLiteral("test"), QStringLiteral("vellora"), QStringLiteral("1.0"), QStringLiteral("1.2")}));
        return true;
    }

    int calls = 0;
};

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
    void permittedWhileAServerAnswersOnTheBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("permission-client"));
        QVERIFY(client.isConnected());
        FreedesktopNotificationPermission permission(client);
        QVERIFY(!test::await(permission.request()));

        QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("permission-server"));
        FakeNotificationServer notifications;
        QVERIFY(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(test::await(permission.request()));
        QCOMPARE(notifications.calls, 1);

        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QVERIFY(!test::await(permission.request()));

        QDBusConnection::disconnectFromBus(QStringLiteral("permission-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("permission-client"));
        bus.kill();
        bus.waitForFinished();
    }

    void withoutABusNothingIsPermitted()
    {
        FreedesktopNotificationPermission permission(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")));
        QVERIFY(!test::await(permission.request()));
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    // The root's reminder service answers what the desktop says; without a way to ask, no.
    void theReminderServiceAnswersThePermission()
    {
        QVERIFY(test::await(IdleReminderService(std::make_unique<FixedPermission>(true)).ensurePermissions()));
        QVERIFY(!test::await(IdleReminderService(std::make_unique<FixedPermission>(false)).ensurePermissions()));
        QVERIFY(!test::await(IdleReminderService(nullptr).ensurePermissions()));
    }
};

VELLORA_TEST_MAIN(NotificationPermissionTest)
#include "notification_permission_test.moc"
