#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vellora::test {

// A notification server on a test's bus: answers GetServerInformation, GetCapabilities and
// Notify (recording each call), and clicks a notification by sending ActionInvoked.
class StandInNotificationServer final : public QDBusVirtualObject
{
public:
    // One Notify call as it arrived.
    struct Call
    {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 expireTimeout = 0;
        // The id it answered.
        quint32 id = 0;
    };

    ~StandInNotificationServer() override;

    // Takes "org.freedesktop.Notifications" on the connection.
    bool serve(QDBusConnection connection);
    // Gives the name up again: no server answers on the bus.
    void stop();

    // Sends ActionInvoked for a notification id, as a click on it does.
    void click(quint32 id, const QString &actionKey = QStringLiteral("default"));

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int serverInformationCalls = 0;
    QList<Call> calls;

private:
    std::optional<QDBusConnection> m_connection;
    quint32 m_nextId = 100;
};

} // namespace vellora::test
