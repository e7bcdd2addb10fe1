#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace vellora::test {

// A dbus-daemon of the test's own, so nothing reaches the desktop the tests run on. Stopped with
// the object.
class PrivateSessionBus
{
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // False when dbus-daemon is not installed or did not start.
    bool start();
    const QString &address() const { return m_address; }
    // A new connection of its own to the bus; disconnected when the bus stops.
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace vellora::test
