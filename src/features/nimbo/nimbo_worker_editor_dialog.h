#pragma once

#include "domain/nimbo/nimbo_worker.h"

#include <QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace vellora {

class Clock;
class MethodChannelRegistry;
class NimboPreferences;
class NimboWorkerRegistry;

struct NimboWorkerEditorArgs
{
    NimboWorkerRegistry *workers = nullptr;
    // The supervisor's name in the texts.
    const NimboPreferences *nimbo = nullptr;
    // The host's workspace channel (the folder chooser and the grants).
    MethodChannelRegistry *channels = nullptr;
    // For the draft id of a picked folder.
    const Clock *clock = nullptr;
    // None adds a Worker.
    std::optional<NimboWorker> worker{};
};

// The Worker dialog ("nimbo-worker-editor"): name, agent, custom prompt, workspace folder and the
// enable switch. Answers the id of the saved Worker, or none when it was cancelled, dismissed, or a
// new Worker was saved without a folder (no start is then offered).
//
// A folder is always picked under a draft id, never under an existing Worker's own, so what the
// user abandons never reaches a Worker: a new Worker takes the draft id as its id; for an existing
// one the host moves the draft grant onto the Worker once the Worker is stored. Cancelling, or
// dismissing the dialog, forgets the draft grant. Clearing a Worker's folder forgets its grant
// only after the Worker was stored without it.
QCoro::Task<std::optional<QString>> showNimboWorkerEditor(QWidget *from, NimboWorkerEditorArgs args);

} // namespace vellora
