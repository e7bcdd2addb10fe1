#pragma once

#include "domain/nimbo/nimbo_worker.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace vellora {

// A Worker the reassign sheet offers, with whether it is online now.
struct NimboReassignCandidate
{
    NimboWorker worker{};
    bool online = false;
};

// Asks over `from` which Worker a to-do goes to: a heading and one row per candidate
// ("nimbo-reassign-" + id: the name and whether it is online), the current target's row checked.
// The chosen Worker's id; none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showNimboReassignSheet(QWidget *from, QList<NimboReassignCandidate> candidates,
                                                           QString currentWorkerId, bool chinese);

} // namespace vellora
