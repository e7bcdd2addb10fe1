#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vellora {

// What a Nimbo result notice of a to-do is keyed by: this prefix and the to-do id, so that it never
// shares an id with the to-do's reminder, and a newer notice of one to-do replaces the older one.
inline constexpr QLatin1StringView kNimboNoticeKeyPrefix{"nimbo:"};

// The notification id of a key (a to-do id, or a Nimbo notice key): below 2^31, and the same in
// every run, so that a later run replaces or withdraws what an earlier one scheduled. The hash is
// written out here: qHash is seeded per process.
int notificationIdForTodo(QStringView key);

// "todo:" followed by the to-do id: what a reminder and a Nimbo notice carry to the tap.
QString reminderPayloadForTodo(QStringView todoId);

// The to-do id a tapped notification's payload names, trimmed; none for anything else.
std::optional<QString> todoIdFromNotificationPayload(const std::optional<QString> &payload);

} // namespace vellora
