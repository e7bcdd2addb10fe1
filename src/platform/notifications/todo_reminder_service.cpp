/*
 * Turns a tapped notification's payload into a to-do id and calls the tap handler, if one is set.
 */
#include "platform/notifications/todo_reminder_service.h"

#include "platform/notifications/todo_reminder_policy.h"

namespace vellora {

void TodoReminderService::deliverTap(const std::optional<QString> &payload) const
{
    const std::optional<QString> todoId = todoIdFromNotificationPayload(payload);
    if (todoId && m_tapHandler)
        m_tapHandler(*todoId);
}

} // namespace vellora
