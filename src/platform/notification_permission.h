#pragma once

#include <QCoroTask>
#include <QDBusConnection>

#include <chrono>
#include <optional>

namespace vellora {

// Whether the desktop will show this app's notifications. There is no permission prompt here:
// notifications can be shown exactly when a notification server is running.
class NotificationPermission
{
public:
    virtual ~NotificationPermission() = default;

    // True when notifications can be shown; never throws.
    virtual QCoro::Task<bool> request() = 0;
};

// The freedesktop notification server: permitted when "org.freedesktop.Notifications" answers
// GetServerInformation on the given bus (the session bus by default) within the timeout.
class FreedesktopNotificationPermission final : public NotificationPermission
{
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    // The session bus, reached only when asked.
    FreedesktopNotificationPermission() = default;
    explicit FreedesktopNotificationPermission(QDBusConnection bus);

    QCoro::Task<bool> request() override;

private:
    std::optional<QDBusConnection> m_bus;
};

} // namespace vellora
