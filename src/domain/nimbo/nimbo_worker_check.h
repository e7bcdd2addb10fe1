#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace vellora {

// The self-check of one Worker: what stands between it and doing work, each with the one fix
// the user can start from it. Computed afresh whenever a Worker card or the self-check is drawn.
enum class NimboWorkerCheckId {
    workspace,
    running,
    heartbeat,
    agent,
};

enum class NimboWorkerCheckState {
    ok,
    attention,
    blocked,
};

enum class NimboWorkerCheckAction {
    chooseWorkspace,
    launch,
    refreshStatus,
    openAgentGuide,
};

struct NimboWorkerCheckItem
{
    NimboWorkerCheckId id = NimboWorkerCheckId::workspace;
    NimboWorkerCheckState state = NimboWorkerCheckState::ok;
    // The fix offered, if any.
    std::optional<NimboWorkerCheckAction> action{};
    // Only on the heartbeat item: the status's last heartbeat.
    std::optional<DateTime> heartbeatAt{};

    friend bool operator==(const NimboWorkerCheckItem &, const NimboWorkerCheckItem &) = default;
};

// The items in the order workspace, running, heartbeat and (only while the Worker is not online)
// agent. Online here is the presence alone, without the heartbeat age test. Never fails.
QList<NimboWorkerCheckItem> buildNimboWorkerChecks(const NimboWorkerStatusDescription &status,
                                                   const NimboWorker &worker);

// How many items still need a fix (state other than ok).
qsizetype nimboWorkerChecksToFix(const QList<NimboWorkerCheckItem> &items);

// The screen texts of the items, Chinese or English.
QString nimboWorkerCheckTitle(NimboWorkerCheckId id, bool chinese);
QString nimboWorkerCheckActionLabel(NimboWorkerCheckAction action, bool chinese);
// The detail line of `item` for `worker`; the heartbeat time is written as a local time of day in
// the short format of `timeLocale` (the system's locale on screen, so 12- or 24-hour as it prefers).
QString nimboWorkerCheckDetail(const NimboWorkerCheckItem &item, const NimboWorker &worker, bool chinese,
                               const QLocale &timeLocale = QLocale::system());

} // namespace vellora
