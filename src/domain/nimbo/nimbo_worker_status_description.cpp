/*
 * Derives a Worker's status from its mailbox snapshot and answers whether a status, from whichever
 * source, counts as online. fromMailboxSnapshot checks the heartbeat's age first and looks at the
 * task lists only if it is fresh. isOnline measures the age again at the time of asking, so a
 * description that is kept for a while can go offline without being rebuilt.
 */
#include "domain/nimbo/nimbo_worker_status_description.h"

namespace vellora {

namespace {

constexpr qint64 s_microsPerSecond = 1000000;
constexpr qint64 s_mailboxExpiredAfter = 300 * s_microsPerSecond;
constexpr qint64 s_mailboxStaleAfter = 15 * s_microsPerSecond;
constexpr qint64 s_onlineWithin = 60 * s_microsPerSecond;

NimboWorkerStatusDescription fromMailbox(NimboWorkerPresence presence, NimboWorkerStatusKind kind, qsizetype count,
                                         const DateTime &heartbeat)
{
    NimboWorkerStatusDescription description;
    description.presence = presence;
    description.kind = kind;
    description.count = static_cast<int>(count);
    description.lastHeartbeatAt = heartbeat.toLocal();
    return description;
}

} // namespace

NimboWorkerPresence nimboWorkerPresenceFromName(QStringView name)
{
    return enumFromName<NimboWorkerPresence>(name).value_or(NimboWorkerPresence::offline);
}

NimboWorkerStatusDescription NimboWorkerStatusDescription::noHeartbeat()
{
    // The struct's default values are this description, so changing a default there changes the
    // result here.
    return {};
}

NimboWorkerStatusDescription NimboWorkerStatusDescription::unavailable()
{
    NimboWorkerStatusDescription description;
    // Presence stays at its default, offline, so isOnline is false for this status.
    description.kind = NimboWorkerStatusKind::unavailable;
    return description;
}

NimboWorkerStatusDescription NimboWorkerStatusDescription::fromMailboxSnapshot(const NimboMailboxSnapshot &snapshot,
                                                                               const DateTime &now)
{
    if (!snapshot.heartbeatAt)
        return noHeartbeat();
    const DateTime &heartbeat = *snapshot.heartbeatAt;
    const qint64 age = heartbeat.microsecondsTo(now);
    // The larger limit is tested first, otherwise the 15 s check would catch expired heartbeats
    // too. An age of 20 s gives a recent heartbeat and 301 s an expired one, both with count 0
    // even if tasks are listed as running.
    if (age > s_mailboxExpiredAfter)
        return fromMailbox(NimboWorkerPresence::stale, NimboWorkerStatusKind::heartbeatExpired, 0, heartbeat);
    if (age > s_mailboxStaleAfter)
        return fromMailbox(NimboWorkerPresence::stale, NimboWorkerStatusKind::recentHeartbeat, 0, heartbeat);
    // Running outranks waiting: 2 running and 5 inbox tasks give running with count 2, and the 5
    // are not reported.
    if (!snapshot.runningTaskIds.isEmpty())
        return fromMailbox(NimboWorkerPresence::onlineRunning, NimboWorkerStatusKind::running,
                           snapshot.runningTaskIds.size(), heartbeat);
    if (!snapshot.inboxTaskIds.isEmpty())
        return fromMailbox(NimboWorkerPresence::onlineIdle, NimboWorkerStatusKind::inboxWaiting,
                           snapshot.inboxTaskIds.size(), heartbeat);
    return fromMailbox(NimboWorkerPresence::onlineIdle, NimboWorkerStatusKind::idle, 0, heartbeat);
}

bool NimboWorkerStatusDescription::isOnline(const DateTime &now) const
{
    if (presence != NimboWorkerPresence::onlineIdle && presence != NimboWorkerPresence::onlineRunning)
        return false;
    // With no heartbeat to measure, the presence alone decides.
    if (!lastHeartbeatAt)
        return true;
    // A description with a reference time keeps its answer however late it is asked. One from a
    // mailbox has none and ages with `now`: true at 60 s, false beyond that.
    return lastHeartbeatAt->microsecondsTo(referenceTime.value_or(now)) <= s_onlineWithin;
}

} // namespace vellora
