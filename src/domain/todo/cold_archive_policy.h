#pragma once

#include "core/date_time.h"

namespace vellora {

struct Todo;

// Which to-dos may go to the cold archive by hand, and which move there by themselves.
struct ColdArchivePolicy
{
    // How long a completed to-do stays in the working set after its first completion.
    static constexpr qint64 kAutoArchiveAfterSeconds = 7 * 24 * 60 * 60;

    // Not deleted, and completed or archived.
    static bool canManualColdArchive(const Todo &todo);
    // Not deleted, completed, not busy with Nimbo, and at least seven days (as a span of time,
    // not calendar days) since its first completion.
    static bool shouldAutoColdArchive(const Todo &todo, const DateTime &now);
    // Its Nimbo task, read leniently, is queued or running.
    static bool isNimboBusy(const Todo &todo);
};

} // namespace vellora
