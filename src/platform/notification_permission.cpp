/*
 * Calls the notification server over D-Bus and takes any reply without an error as a yes. No bus
 * connection, an error reply or no reply within kTimeout gives false.
 */
#include "platform/notification_permission.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace vellora {

FreedesktopNotificationPermission::FreedesktopNotificationPermission(QDBusConnection bus)
    : m_bus(std::move(bus))
{}

QCoro::Task<bool> FreedesktopNotificationPermission::request()
{
    // A bus given to the constructor wins; otherwise the session bus is looked up at each request.
    const QDBusConnection bus = m_bus ? *m_bus : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation"));
    // Asynchronous: a server that is slow to start (bus activation) never blocks a screen.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, static_cast<int>(kTimeout.count())));
    // A call that has already finished is not awaited, as its signal may not come again.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return !watcher->isError();
}

} // namespace vellora
