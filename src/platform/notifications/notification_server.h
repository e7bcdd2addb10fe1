#pragma once

#include <QCoroTask>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace vellora {

// One notification as the desktop's notification server takes it.
struct DesktopNotification
{
    // The server's id of the notification this one replaces; 0 for a new one.
    quint32 replacesId = 0;
    QString summary{};
    QString body{};
    // Action keys and their labels, in pairs ("default" is a click on the notification itself).
    QStringList actions{};
    QVariantMap hints{};
};

// The desktop's notification server, small enough for a fake: what it can do, show a
// notification, and the actions the user takes on one.
class NotificationServer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Its capabilities ("body-markup", "actions", ...). Throws StateError when no server answers.
    virtual QCoro::Task<QStringList> capabilities() = 0;
    // Shows the notification now; answers the id the server gave it. Throws StateError when no
    // server answers.
    virtual QCoro::Task<quint32> notify(DesktopNotification notification) = 0;

Q_SIGNALS:
    // The user took an action on a notification; the id may be another program's.
    void actionInvoked(quint32 id, const QString &actionKey);
};

// "org.freedesktop.Notifications" on the session bus (or the bus handed in), over QtDBus.
class FreedesktopNotificationServer final : public NotificationServer
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    // The session bus, reached only when asked.
    explicit FreedesktopNotificationServer(QObject *parent = nullptr);
    explicit FreedesktopNotificationServer(QDBusConnection bus, QObject *parent = nullptr);

    QCoro::Task<QStringList> capabilities() override;
    QCoro::Task<quint32> notify(DesktopNotification notification) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);

private:
    // The bus, listening for the server's actions from the first call on.
    QDBusConnection bus();

    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
};

} // namespace vellora
