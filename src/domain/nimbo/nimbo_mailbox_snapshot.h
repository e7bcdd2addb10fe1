#pragma once

#include "core/date_time.h"

#include <QStringList>

#include <optional>

namespace vellora {

// What one look at a Worker's mailbox found: its heartbeat and the task ids it holds.
struct NimboMailboxSnapshot
{
    std::optional<DateTime> heartbeatAt{};
    QStringList runningTaskIds{};
    QStringList inboxTaskIds{};
};

} // namespace vellora
