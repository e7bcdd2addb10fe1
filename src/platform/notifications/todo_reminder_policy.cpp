#include "platform/notifications/todo_reminder_policy.h"

#include "core/text.h"

#include <QByteArray>

namespace vellora {

namespace {

constexpr quint32 kFnvOffsetBasis = 2166136261U;
constexpr quint32 kFnvPrime = 16777619U;

quint32 fnv1a(quint32 hash, const QByteArray &bytes)
{
    for (const char byte : bytes) {
        hash ^= static_cast<quint8>(byte);
        hash *= kFnvPrime;
    }
    return hash;
}

} // namespace

int notificationIdForTodo(QStringView key)
{
    // 32-bit FNV-1a over the UTF-8 of the pair, a zero byte between its halves (neither half
    // holds one in practice, so no two pairs run together).
    quint32 hash = fnv1a(kFnvOffsetBasis, QByteArrayLiteral("todo_reminder"));
    hash = fnv1a(hash, QByteArray(1, '\0'));
    hash = fnv1a(hash, key.toUtf8());
    return static_cast<int>(hash & 0x7fffffffU);
}

QString reminderPayloadForTodo(QStringView todoId)
{
    return QStringLiteral("todo:") + todoId.toString();
}

std::optional<QString> todoIdFromNotificationPayload(const std::optional<QString> &payload)
{
    const QString text = trimText(payload.value_or(QString()));
    if (!text.startsWith(QLatin1StringView("todo:")))
        return std::nullopt;
    const QString id = trimText(text.mid(5));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace vellora
