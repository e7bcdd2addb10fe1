/*
 * Carries notifications to the desktop's server over D-Bus and brings clicked actions back as a Qt
 * signal. The capability query and the notify call both go through one helper, which sends them
 * asynchronously and turns a missing bus, a timeout or an error reply into a StateError. The bus
 * is looked up at the first call, and that lookup also subscribes to the action signal, so no
 * action arrives before a call was made.
 */
#include "platform/notifications/notification_server.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace vellora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The server's answer to one call; a missing server or an error answer throws.
QCoro::Task<QDBusMessage> callServer(QDBusConnection bus, QDBusMessage call)
{
    if (!bus.isConnected())
        throw StateError(QStringLiteral("no session bus: ") + bus.lastError().message());
    // The watcher lives in the coroutine's frame, so it outlasts the wait and is freed on return
    // and on throw alike. Without an answer within kTimeout (3000 ms) it finishes with an error.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(
        bus.asyncCall(call, static_cast<int>(FreedesktopNotificationServer::kTimeout.count())));
    // The call may be finished already, for instance when it could not be sent; its result is then
    // read without waiting for the signal.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError())
        throw StateError(call.member() + QStringLiteral(": ") + watcher->error().message());
    co_return watcher->reply();
}

} // namespace

FreedesktopNotificationServer::FreedesktopNotificationServer(QObject *parent)
    : NotificationServer(parent)
{}

FreedesktopNotificationServer::FreedesktopNotificationServer(QDBusConnection bus, QObject *parent)
    : NotificationServer(parent)
    , m_bus(std::move(bus))
{}

QDBusConnection FreedesktopNotificationServer::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    // While the bus is disconnected or the subscription is refused, the flag stays false and the
    // next call tries again. Once it is true no second connection is made, so one click is not
    // reported twice.
    if (!m_listening && m_bus->isConnected()) {
        // QtDBus delivers bus signals only to a slot named by its signature. Bound to the server's
        // name, so another program's signals of the same name never arrive.
        m_listening = m_bus->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                     SLOT(onActionInvoked(uint, QString)));
    }
    return *m_bus;
}

QCoro::Task<QStringList> FreedesktopNotificationServer::capabilities()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto calling = callServer(bus(), std::move(call));
    const QDBusMessage reply = co_await std::move(calling);
    const QVariantList arguments = reply.arguments();
    // A reply without arguments counts as a server with no capabilities, not as a failure.
    co_return arguments.isEmpty() ? QStringList() : arguments.first().toStringList();
}

QCoro::Task<quint32> FreedesktopNotificationServer::notify(DesktopNotification notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Order and integer types follow the signature of Notify: the empty string stands for the
    // icon, and -1 leaves the expiry time to the server.
    call << QCoreApplication::applicationName() << notification.replacesId << QString() << notification.summary
         << notification.body << notification.actions << notification.hints << qint32(-1);
    auto calling = callServer(bus(), std::move(call));
    const QDBusMessage reply = co_await std::move(calling);
    const QVariantList arguments = reply.arguments();
    if (arguments.isEmpty())
        throw StateError(QStringLiteral("Notify: the server answered no id"));
    co_return arguments.first().toUInt();
}

void FreedesktopNotificationServer::onActionInvoked(uint id, const QString &actionKey)
{
    Q_EMIT actionInvoked(id, actionKey);
}

} // namespace vellora
