/*
 * Plays the desktop notification service on a bus for tests. Messages to its object path arrive in
 * one handler, which sends the reply itself and keeps the calls for the test to look at
 * afterwards. serve has to come first: it stores the connection that click sends on and stop takes
 * down, and without one both do nothing. Destruction stops it too, so the name does not outlive
 * the object.
 */
#include "support/stand_in_notification_server.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace vellora::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

template<typename T>
T argumentAs(const QVariant &value)
{
    // A map such as the hints arrives still marshalled in a QDBusArgument and has to be unpacked;
    // a value that Qt has already turned into its plain type is read from the variant directly.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

} // namespace

StandInNotificationServer::~StandInNotificationServer()
{
    stop();
}

bool StandInNotificationServer::serve(QDBusConnection connection)
{
    m_connection = connection;
    // The object goes up before the name, so a client that sees the name appear can already reach
    // the handler.
    return connection.registerVirtualObject(kPath, this) && connection.registerService(kService);
}

void StandInNotificationServer::stop()
{
    if (!m_connection)
        return;
    m_connection->unregisterService(kService);
    m_connection->unregisterObject(kPath);
    m_connection.reset();
}

void StandInNotificationServer::click(quint32 id, const QString &actionKey)
{
    if (!m_connection)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    m_connection->send(signal);
}

QString StandInNotificationServer::introspect(const QString &) const
{
    return {};
}

bool StandInNotificationServer::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    // False leaves the message to Qt DBus, which answers the caller with an error.
    if (message.interface() != kInterface)
        return false;
    if (message.member() == u"GetServerInformation") {
        ++serverInformationCalls;
        connection.send(message.createReply(
            {QStringLiteral("stand-in"), QStringLiteral("vellora"), QStringLiteral("1.0"), QStringLiteral("1.2")}));
        return true;
    }
    if (message.member() == u"GetCapabilities") {
        connection.send(message.createReply(QVariant(capabilities)));
        return true;
    }
    if (message.member() != u"Notify")
        return false;
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 8) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Notify takes 8 arguments")));
        return true;
    }
    Call call;
    call.appName = arguments[0].toString();
    call.replacesId = arguments[1].toUInt();
    call.appIcon = arguments[2].toString();
    call.summary = arguments[3].toString();
    call.body = arguments[4].toString();
    call.actions = argumentAs<QStringList>(arguments[5]);
    call.hints = argumentAs<QVariantMap>(arguments[6]);
    call.expireTimeout = arguments[7].toInt();
    // A replacing call keeps the id it names. With the counter at 100, a new call gets 100, a call
    // replacing 100 gets 100 again, and the next new one gets 101.
    call.id = call.replacesId != 0 ? call.replacesId : m_nextId++;
    calls.append(call);
    connection.send(message.createReply(QVariant(call.id)));
    return true;
}

} // namespace vellora::test
