#pragma once

#include "domain/todo/todo_snapshot.h"

#include <QCoroTask>

#include <QString>

#include <functional>
#include <optional>

namespace vellora {

// The seven texts of the reminder and Nimbo result notifications, in the app's language.
struct ReminderNotificationTexts
{
    QString reminderChannelName{};
    QString reminderChannelDescription{};
    QString reminderNotificationTitle{};
    QString reminderTicker{};
    QString reminderLinuxDefaultAction{};
    QString nimboResultChannelName{};
    QString nimboResultChannelDescription{};

    friend bool operator==(const ReminderNotificationTexts &, const ReminderNotificationTexts &) = default;
};

// Local notifications for the to-dos' reminders. The root creates one, syncs it after every
// to-do change, hands it the texts on every language change and hands it on to whoever asks for
// the permission or shows a Nimbo result.
class TodoReminderService
{
public:
    virtual ~TodoReminderService() = default;

    // Brings the scheduled reminders in line with the to-dos. Never throws.
    virtual QCoro::Task<void> sync(TodoSnapshot todos) = 0;
    // The "Todo reminders" switch. While it is off, every pending reminder is withdrawn and a sync
    // schedules none (nor asks for the permission); the next sync after it is on again schedules
    // them anew. On until told otherwise.
    virtual void setRemindersEnabled(bool enabled) { m_remindersEnabled = enabled; }
    bool remindersEnabled() const { return m_remindersEnabled; }
    virtual void setNotificationTexts(const ReminderNotificationTexts &texts) = 0;
    // Makes sure reminders may be shown, asking the system where it has such a question: true
    // only when they may (no answer counts as no). Never throws.
    virtual QCoro::Task<bool> ensurePermissions() = 0;
    // A system notification that a Nimbo to-do finished; tapping it opens the to-do. Failures
    // reach the caller. The service without notifications shows nothing.
    virtual QCoro::Task<void> showNimboResult(QString title, QString body, QString todoId)
    {
        Q_UNUSED(title);
        Q_UNUSED(body);
        Q_UNUSED(todoId);
        co_return;
    }

    // Where a tapped reminder or notice sends its to-do id (the root opens the to-do); empty:
    // taps are dropped.
    void setTapHandler(std::function<void(const QString &todoId)> handler) { m_tapHandler = std::move(handler); }

protected:
    // Hands the to-do id that a tapped notification's payload names to the tap handler; a payload
    // that names none is dropped.
    void deliverTap(const std::optional<QString> &payload) const;

private:
    std::function<void(const QString &todoId)> m_tapHandler;
    bool m_remindersEnabled = true;
};

} // namespace vellora
