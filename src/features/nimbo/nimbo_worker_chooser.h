#pragma once

#include "domain/nimbo/nimbo_worker.h"

#include <QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace vellora {

class Clock;
class NimboWorkerRegistry;

// The answer of the Worker chooser of a hand-off: a Worker, the user closed the choice, or no
// Worker is available at all (the hand-off then goes to the root without one).
struct QueueWorkerChoice
{
    enum class Kind { selected, cancelled, noneAvailable };
    Kind kind = Kind::cancelled;
    // Set for `selected`.
    std::optional<NimboWorker> worker{};
};

// Which Worker a hand-off goes to, asking only when the choice is really open. The statuses of
// the Workers on this computer are read again first. Then: the available Worker whose id is the
// trimmed `preferredWorkerId`, else the only available one, else none available, else the one the
// user picks in a dialog over `from` (the available Workers in their order, and how many enabled
// ones are offline); closing the dialog, or `from` going away, cancels. Status texts take their
// "now" from `clock`.
QCoro::Task<QueueWorkerChoice> chooseNimboWorkerForQueue(QWidget *from, NimboWorkerRegistry &workers,
                                                         const Clock &clock, QString preferredWorkerId = {});

// The snack bar of a hand-off's answer: the two codes of the root's queue operation in words
// ("__NIMBO_NO_AVAILABLE_WORKER__" names `displayName`), any other answer as it is.
QString nimboQueueResultText(bool chinese, const QString &result, const QString &displayName);

} // namespace vellora
