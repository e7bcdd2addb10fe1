#pragma once

#include <QString>

#include <optional>

namespace vellora {

// One task file found in a mailbox's inbox or running folder.
struct NimboOutstandingExecution
{
    QString taskId{};
    QString path{};
    // The Worker named inside the file, trimmed; none when missing, blank or unreadable.
    std::optional<QString> workerId{};
    bool running = false;
};

} // namespace vellora
