#pragma once

#include "core/date_time.h"
#include "core/timers.h"
#include "platform/notification_permission.h"
#include "platform/notifications/notification_server.h"
#include "platform/notifications/todo_reminder_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <map>
#include <memory>

namespace vellora {

struct NoticeStyle;

// Reminders and Nimbo result notices through the desktop's notification server. The desktop
// schedules nothing, so the reminders wait here: a table of the pending ones and one timer to the
// earliest. They fire only while the app runs; one that came due while it was closed is withdrawn
// by the sync after the restore.
class DesktopReminderService final
    : public QObject
    , public TodoReminderService
{
    Q_OBJECT

public:
    // The longest wait of the timer. Every wake compares the wall clock, so a reminder beyond the
    // range of a timer, a suspend (timers stand still while the machine sleeps) and a change of the
    // clock are all caught within this.
    static constexpr std::chrono::milliseconds kLongestWait{60000};

    // A reminder waiting for its time.
    struct PendingReminder
    {
        int id = 0;
        QString todoId{};
        QString title{};
        QString body{};
        DateTime at{};
    };

    DesktopReminderService(std::unique_ptr<NotificationServer> server,
                           std::unique_ptr<NotificationPermission> permission, const Clock &clock, Timers &timers,
                           QObject *parent = nullptr);
    ~DesktopReminderService() override;

    QCoro::Task<void> sync(TodoSnapshot todos) override;
    // Turned off, it withdraws the pending reminders at once.
    void setRemindersEnabled(bool enabled) override;
    void setNotificationTexts(const ReminderNotificationTexts &texts) override { m_texts = texts; }
    QCoro::Task<bool> ensurePermissions() override;
    QCoro::Task<void> showNimboResult(QString title, QString body, QString todoId) override;

    // Completes once the server has answered; every caller shares one attempt, and a failed one
    // is tried again at the next use. Throws StateError when it fails.
    QCoro::Task<void> ensureInitialized();
    // Withdraws the pending reminder of one to-do; never throws.
    QCoro::Task<void> cancel(QString todoId);

    // The reminders waiting, earliest first.
    QList<PendingReminder> pendingReminders() const;
    // The zone reminder times are shown in: the system's, else UTC.
    const QTimeZone &timeZone() const { return m_zone; }

private:
    QCoro::Task<void> initialize(std::shared_ptr<QPromise<QString>> done);
    void configureLocalTimeZone();
    void schedule(const QString &todoId, const QString &title, const DateTime &at);
    void withdraw(const QString &todoId);
    void rearm();
    void onWake();
    QCoro::Task<void> deliver(PendingReminder reminder);
    QCoro::Task<void> show(QString key, QString title, QString body, QString todoId, const NoticeStyle &style);
    void onActionInvoked(quint32 serverId, const QString &actionKey);

    std::unique_ptr<NotificationServer> m_server;
    std::unique_ptr<NotificationPermission> m_permission;
    const Clock &m_clock;
    Timers &m_timers;
    ReminderNotificationTexts m_texts;
    QTimeZone m_zone;
    bool m_initialized = false;
    std::shared_ptr<QPromise<QString>> m_initializing;
    QStringList m_capabilities;
    // Keyed by the stable notification id.
    std::map<int, PendingReminder> m_pending;
    TimerHandle m_wake;
    // Each sync takes the next number; one that finds a newer number after a wait stops there.
    quint64 m_syncGeneration = 0;
    // The server picks its own ids: the one shown for each stable id (a newer notice replaces it),
    // and the payload of each id this process was given (others' ids are not ours to open).
    QHash<int, quint32> m_shownIds;
    QHash<quint32, QString> m_payloads;
};

} // namespace vellora
