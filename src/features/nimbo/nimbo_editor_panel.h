#pragma once

#include "core/enum_names.h"
#include "domain/todo/nimbo_execution_status.h"
#include "features/editor/todo_editor_sheet.h"

#include <QCoroTask>

#include <QString>

#include <optional>

namespace vellora {

// The editor's queue actions, in their order.
enum class NimboQueueActionKind {
    scheduleOnly,
    queue,
    confirmQueue,
    accept,
    requeue,
    requeuePaused,
    stopQueue,
    runNow,
    interrupt,
    steer,
    resume,
};

template<>
struct EnumNames<NimboQueueActionKind>
{
    static constexpr std::u16string_view type = u"NimboQueueActionKind";
    static constexpr std::array<std::u16string_view, 11> names{
        u"scheduleOnly", u"queue",  u"confirmQueue", u"accept", u"requeue", u"requeuePaused",
        u"stopQueue",    u"runNow", u"interrupt",    u"steer",  u"resume"};
};

// What the hand-off panel reads of an open editor: the switch, the to-do it was opened with and
// the live (stored) version of it. Taken afresh on every refresh of the sheet.
struct NimboEditorState
{
    bool isNimboTask = false;
    // The editor was opened with a to-do that already was a Nimbo task.
    bool openedAsNimboTask = false;
    // None while creating.
    std::optional<Todo> live{};
    NimboExecutionStatus status = NimboExecutionStatus::waiting;
    bool paused = false;
    // The live to-do's trimmed target Worker id.
    QString assignedWorkerId{};

    static NimboEditorState of(const TodoEditorSheet &sheet);

    bool liveCompleted() const;
    // A Worker may still be chosen: creating, or a live to-do that is not done nor running.
    bool canPickWorker() const;
    bool showsWorkerInfo() const;
    bool showsConfirmQueueAction() const;
    bool showsQueueAction() const;
    bool showsAcceptAction() const;
};

NimboQueueActionKind primaryQueueActionKind(const NimboEditorState &state);
NimboQueueActionKind alternativeQueueActionKind(NimboQueueActionKind primary);
// "nimbo-queue-button" for the primary action; for the alternative one "nimbo-queue-schedule-only",
// "nimbo-queue-execution" or "nimbo-queue-" and the kind's name.
QString nimboQueueActionKey(NimboQueueActionKind kind, bool primary);
QString nimboQueueActionLabel(NimboQueueActionKind kind, bool chinese, const QString &nimboName);

// The hand-off panel as the editor's hooks: the Worker picker or line under the switch, the brief
// card, the split button with its actions, the first-dispatch guide, the Worker a save assigns and
// the Worker chooser of a hand-off. The root's settings page and report sheet are filled in by the
// opener (openNimboSettings, showReport).
TodoEditorNimboHooks nimboEditorPanelHooks();

// The handlers, each over the live to-do (else the one the editor was opened with); texts go to the
// sheet's snack bar while the sheet is open.
QCoro::Task<void> runNimboQueueAction(TodoEditorSheet &sheet, NimboQueueActionKind kind);
QCoro::Task<void> acceptNimboResult(TodoEditorSheet &sheet);
QCoro::Task<void> keepWorkingNimboTask(TodoEditorSheet &sheet);
// Shows the first-dispatch guide once ever (the flag is set before it shows).
QCoro::Task<void> maybeShowNimboDispatchGuide(TodoEditorSheet &sheet);

} // namespace vellora
