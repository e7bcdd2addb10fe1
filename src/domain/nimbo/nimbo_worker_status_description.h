#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "domain/nimbo/nimbo_mailbox_snapshot.h"

#include <QString>

#include <optional>

namespace vellora {

// A Worker's liveness as a device publishes it. Stored by name.
enum class NimboWorkerPresence {
    unknown,
    offline,
    stale,      // a heartbeat exists but is too old
    onlineIdle, // alive, no task running
    onlineRunning,
};

template<>
struct EnumNames<NimboWorkerPresence>
{
    static constexpr std::u16string_view type = u"NimboWorkerPresence";
    static constexpr std::array<std::u16string_view, 5> names{u"unknown", u"offline", u"stale", u"onlineIdle",
                                                              u"onlineRunning"};
};

// Exact names only; anything else is `offline`.
NimboWorkerPresence nimboWorkerPresenceFromName(QStringView name);

// What the screens say about one Worker, or (the summary kinds) about all of them together.
// Never stored.
enum class NimboWorkerStatusKind {
    noWorker,
    noHeartbeat,
    running,
    heartbeatExpired,
    recentHeartbeat,
    inboxWaiting,
    idle,
    unavailable,
    summaryRunning,
    summaryIdle,
    summaryStale,
    summaryOffline,
};

// A Worker's status, derived from its mailbox on this computer or from synced presence records.
struct NimboWorkerStatusDescription
{
    NimboWorkerPresence presence = NimboWorkerPresence::offline;
    NimboWorkerStatusKind kind = NimboWorkerStatusKind::noHeartbeat;
    // Running tasks for `running`, inbox tasks for `inboxWaiting`, Workers for the summary kinds.
    int count = 0;
    // The second number of `summaryRunning`.
    int runningCount = 0;
    // Local time.
    std::optional<DateTime> lastHeartbeatAt;
    // What a presence record's age was measured against; none for a mailbox description.
    std::optional<DateTime> referenceTime;

    static NimboWorkerStatusDescription noHeartbeat();
    static NimboWorkerStatusDescription unavailable();

    // From a look at the Worker's own mailbox: more than 300 s without a heartbeat is expired,
    // more than 15 s stale; a heartbeat in the future counts as fresh.
    static NimboWorkerStatusDescription fromMailboxSnapshot(const NimboMailboxSnapshot &snapshot, const DateTime &now);

    // Alive, with a heartbeat (when known) at most 60 s before the reference time, or before
    // `now` when there is none.
    bool isOnline(const DateTime &now) const;

    friend bool operator==(const NimboWorkerStatusDescription &, const NimboWorkerStatusDescription &) = default;
};

} // namespace vellora
