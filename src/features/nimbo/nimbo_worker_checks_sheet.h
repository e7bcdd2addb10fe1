#pragma once

#include "domain/nimbo/nimbo_worker.h"
#include "domain/nimbo/nimbo_worker_status_description.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace vellora {

struct NimboWorkerChecksArgs
{
    NimboWorker worker{};
    // The status when the sheet opens: the sheet shows that moment and does not follow changes.
    NimboWorkerStatusDescription status{};
    // The fixes. Choose folder and the install steps are always there; Start only for a Worker
    // with a folder here, Check again only where the page may check this Worker. A fix that is
    // missing leaves its button to close the sheet only.
    std::function<void()> onChooseWorkspace{};
    std::function<void()> onLaunch{};
    std::function<void()> onOpenAgentGuide{};
    std::function<void()> onRefreshStatus{};
};

// The self-check of one Worker ("nimbo-worker-checks"): a row per item of buildNimboWorkerChecks
// with its state, what it means and its one fix. A fix first closes the sheet, then runs. Completes
// when the sheet has closed and the chosen fix has been started.
QCoro::Task<void> showNimboWorkerChecks(QWidget *from, NimboWorkerChecksArgs args);

} // namespace vellora
