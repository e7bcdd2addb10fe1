/*
 * Decides which Nimbo actions an editor sheet offers for its to-do and carries them out.
 * NimboEditorState::of() takes a snapshot of the sheet, primaryQueueActionKind() turns it into the
 * main action, and alternativeQueueActionKind() derives the one behind the arrow.
 * runNimboQueueAction() then starts the matching handler, which saves through the sheet, calls a
 * callback from the sheet's arguments or changes the to-do through the controller. Handlers that
 * wait for an answer look at the sheet's route again before they save or send.
 * nimboEditorPanelHooks() hands the widgets and these flows to the editor.
 */
#include "features/nimbo/nimbo_editor_panel.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/nimbo_worker_registry.h"
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "features/nimbo/nimbo_brief_card.h"
#include "features/nimbo/nimbo_dispatch_guide.h"
#include "features/nimbo/nimbo_editor_panel_support.h"
#include "features/nimbo/nimbo_note_dialog.h"
#include "features/nimbo/nimbo_queue_split_button.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "features/nimbo/nimbo_worker_panel.h"
#include "l10n/localization_scope.h"
#include "ui/dialogs.h"

#include <QDebug>

namespace vellora {

using namespace nimbo_panel;

namespace {

// "已移到「label」" / "Moved to "label"".
QString movedTo(bool chinese, const QString &label)
{
    return chinese ? QStringLiteral("已移到「") + label + QStringLiteral("」")
                   : QStringLiteral("Moved to \"") + label + QStringLiteral("\"");
}

// --- Handlers ---------------------------------------------------------------------------------

// Runs the root's callback when there is one, else the controller's fallback; a failure of the
// callback counts as a refusal.
QCoro::Task<bool> rootOrFallback(std::function<QCoro::Task<bool>(Todo)> root, Todo todo,
                                 std::function<bool(const Todo &)> fallback)
{
    // The fallback runs outside the try block: its exceptions reach the caller, while those of the
    // callback become false.
    if (!root)
        co_return fallback(todo);
    try {
        // The call itself is inside the try as well, so a callback that throws before returning
        // its task is handled like one that fails while awaited.
        auto running = root(std::move(todo));
        co_return co_await std::move(running);
    } catch (const std::exception &error) {
        qWarning() << "A Nimbo action of the editor failed:" << error.what();
    }
    co_return false;
}

// Asks first, because this counts as another dispatch; the dispatch itself is the sheet's ordinary
// save with startingFocus set.
QCoro::Task<void> redispatch(TodoEditorSheet &sheet)
{
    const bool chinese = chineseOf(sheet);
    YesNoQuestion question{
        .message = zhEn(chinese, u"这会作为新一次派发，确认重新执行？", u"This counts as a new dispatch. Run again?"),
        .yesText = zhEn(chinese, u"重新派发", u"Re-dispatch"),
        .noText = zhEn(chinese, u"取消", u"Cancel"),
        .yesKey = QStringLiteral("nimbo-requeue-confirm"),
        .noKey = QStringLiteral("nimbo-requeue-cancel"),
        .filled = true,
        .dialogKey = QStringLiteral("nimbo-requeue-dialog")};
    QCoro::Task<bool> asking = whileAlive(&sheet, askYesNo(&sheet, std::move(question)));
    const bool yes = co_await std::move(asking);
    // The sheet may have been closed while the question was open; without a route there is nothing
    // left to save from.
    if (!yes || !sheet.route())
        co_return;
    QCoro::Task<void> saving = sheet.save({.startingFocus = true});
    co_await std::move(saving);
}

// Serves two kinds: resume passes true to continue the session, requeuePaused passes false. The
// same flag picks the label, so a paused running task ends with "Moved to "Continue"". When the
// controller refuses, no message is shown.
QCoro::Task<void> resume(TodoEditorSheet &sheet, bool continueSession)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    if (sheet.args().todoController->requeueNimboTodo(*target, continueSession)) {
        const bool chinese = chineseOf(sheet);
        sheet.showSheetSnackBar(movedTo(chinese, continueSession ? zhEn(chinese, u"继续执行", u"Continue")
                                                                 : zhEn(chinese, u"重新排队", u"Requeue")));
    }
}

// The root's operation on the target (the controller's without it), then what came of it on the
// sheet while it is open.
QCoro::Task<void> rootActionOnTarget(TodoEditorSheet &sheet, std::function<QCoro::Task<bool>(Todo)> root,
                                     std::function<bool(TodoController &, const Todo &)> fallback,
                                     std::function<QString(bool chinese, bool done)> outcome)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    // The controller is fetched before the wait and captured by pointer, so the fallback does not
    // need the sheet.
    TodoController *todos = sheet.args().todoController;
    QCoro::Task<bool> acting =
        whileAlive(&sheet, rootOrFallback(std::move(root), *target,
                                          [todos, fallback](const Todo &todo) { return fallback(*todos, todo); }));
    const bool done = co_await std::move(acting);
    // The language is read after the wait, so the message follows a switch made in the meantime.
    sheet.showSheetSnackBar(outcome(chineseOf(sheet), done));
}

QCoro::Task<void> stopQueue(TodoEditorSheet &sheet)
{
    // This function is not a coroutine itself: it hands its lambdas to one that takes them by
    // value, so they live on in that coroutine's frame after this call has returned.
    return rootActionOnTarget(
        sheet, sheet.args().onStopNimboQueue,
        [](TodoController &todos, const Todo &todo) { return todos.stopNimboQueue(todo); },
        [](bool chinese, bool done) {
            return done ? movedTo(chinese, zhEn(chinese, u"待派发", u"To dispatch"))
                        : zhEn(chinese, u"停止排队失败，请稍后重试", u"Could not stop queueing. Please retry.");
        });
}

QCoro::Task<void> runNow(TodoEditorSheet &sheet)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    TodoController &todos = *sheet.args().todoController;
    todos.setNimboPaused(*target);
    // The to-do is read again by id because the call before may have stored a changed version;
    // passing the old copy would work from outdated fields. The copy serves only when the id is no
    // longer found.
    todos.setNimboQueueOrder(todos.todoById(target->id).value_or(*target));
    // "Moved" only when the stored to-do still waits in a queue or runs: one deleted or taken out of
    // the queue meanwhile was not moved anywhere.
    const std::optional<Todo> after = todos.todoById(target->id);
    // A to-do that is gone gets the waiting status as a filler; moved is false for it anyway,
    // since it tests after first.
    const NimboExecutionStatus status =
        after ? nimboExecutionStatusFromRaw(after->nimboExecutionStatus) : NimboExecutionStatus::waiting;
    const bool moved = after && after->isLiveNimboTask()
                       && (status == NimboExecutionStatus::queued || status == NimboExecutionStatus::running);
    const bool chinese = chineseOf(sheet);
    sheet.showSheetSnackBar(moved ? movedTo(chinese, zhEn(chinese, u"立即执行", u"Run now"))
                                  : zhEn(chinese, u"立即执行失败，请稍后重试", u"Could not run it now. Please retry."));
    co_return;
}

// Success here means that the request was sent, not that the run has stopped, and the message says
// so.
QCoro::Task<void> interrupt(TodoEditorSheet &sheet)
{
    return rootActionOnTarget(
        sheet, sheet.args().onRequestNimboInterrupt,
        [](TodoController &todos, const Todo &todo) { return todos.requestNimboInterrupt(todo); },
        [](bool chinese, bool done) {
            return done ? zhEn(chinese, u"已请求中断本次执行，等待 Worker 响应",
                               u"Interrupt requested; waiting for the Worker to respond")
                        : zhEn(chinese, u"中断请求发送失败，请稍后重试",
                               u"Could not send the interrupt request. Please retry.");
        });
}

// Unlike stopping and interrupting, a note has no fallback in the controller: without the callback
// the action ends before the dialog is shown.
QCoro::Task<void> steer(TodoEditorSheet &sheet)
{
    const auto send = sheet.args().onSteerNimboTask;
    const std::optional<Todo> target = targetOf(sheet);
    if (!send || !target)
        co_return;
    QCoro::Task<std::optional<QString>> asking =
        whileAlive(&sheet, showNimboNoteDialog(&sheet, zhEn(chineseOf(sheet), u"给正在执行的任务补一句",
                                                            u"Add a note to the running task")));
    const std::optional<QString> answer = co_await std::move(asking);
    // Cancelling gives no value and becomes an empty string, so it ends the same way as a note
    // made of blanks.
    const QString note = trimText(answer.value_or(QString()));
    if (note.isEmpty() || !sheet.route())
        co_return;
    // Stays false when sending throws, so a refusal and an exception lead to the same message
    // below.
    bool sent = false;
    try {
        QCoro::Task<bool> sending = whileAlive(&sheet, send(*target, note));
        sent = co_await std::move(sending);
    } catch (const std::exception &error) {
        qWarning() << "Sending a note failed:" << error.what();
    }
    sheet.showSheetSnackBar(
        sent ? zhEn(chineseOf(sheet), u"已发送补充说明", u"Note sent")
             : zhEn(chineseOf(sheet), u"补充说明发送失败，请稍后重试", u"Could not send the note. Please retry."));
}

} // namespace

// --- State ------------------------------------------------------------------------------------

NimboEditorState NimboEditorState::of(const TodoEditorSheet &sheet)
{
    // The snapshot does not update itself; take a new one after anything that may have changed the
    // sheet or the stored to-do. Without a live to-do, the status, pause and Worker fields keep
    // their defaults.
    NimboEditorState state;
    state.isNimboTask = sheet.isNimboTask();
    // isNimboTask is the sheet's present answer, this is the one it was opened with. They differ
    // once the switch is flipped, and for a new to-do this one is false.
    state.openedAsNimboTask = sheet.args().todo && sheet.args().todo->isNimboTask;
    state.live = sheet.liveTodo();
    if (state.live) {
        state.status = nimboExecutionStatusFromRaw(state.live->nimboExecutionStatus);
        state.paused = state.live->nimboPaused;
        // Trimmed, so a stored id of blanks counts as unassigned in the checks below.
        state.assignedWorkerId = trimText(state.live->nimboTargetWorkerId.value_or(QString()));
    }
    return state;
}

// This is the to-do's own completion, not the run's. A run can be completed while the to-do is
// still open, which is exactly the state showsAcceptAction() looks for.
bool NimboEditorState::liveCompleted() const
{
    return live && live->status == TodoStatus::completed;
}

// A to-do not stored yet can take any Worker. A stored one can change it while waiting, queued,
// failed or needing attention, but not during a run or once its result is in.
bool NimboEditorState::canPickWorker() const
{
    if (!live)
        return true;
    return !liveCompleted() && status != NimboExecutionStatus::running && status != NimboExecutionStatus::completed;
}

bool NimboEditorState::showsWorkerInfo() const
{
    return isNimboTask && !assignedWorkerId.isEmpty();
}

// This and showsQueueAction() exclude each other through the assigned Worker: a waiting task that
// has one needs confirming, one without it needs queueing.
bool NimboEditorState::showsConfirmQueueAction() const
{
    return isNimboTask && !assignedWorkerId.isEmpty() && !liveCompleted() && status == NimboExecutionStatus::waiting;
}

bool NimboEditorState::showsQueueAction() const
{
    // openedAsNimboTask keeps a to-do that was only now switched to Nimbo out of this case; its
    // main action stays scheduleOnly, with queueing behind the arrow.
    return isNimboTask && openedAsNimboTask && assignedWorkerId.isEmpty() && !liveCompleted()
           && status == NimboExecutionStatus::waiting;
}

bool NimboEditorState::showsAcceptAction() const
{
    return isNimboTask && !liveCompleted() && status == NimboExecutionStatus::completed;
}

// The to-do's own state outranks the run's: once it is completed, even a failed run yields
// scheduleOnly. The pause flag matters just for running and queued tasks, so queued and paused
// gives resume, while failed and paused still gives requeuePaused.
NimboQueueActionKind primaryQueueActionKind(const NimboEditorState &state)
{
    if (!state.isNimboTask || state.liveCompleted())
        return NimboQueueActionKind::scheduleOnly;
    switch (state.status) {
    case NimboExecutionStatus::completed:
        return NimboQueueActionKind::accept;
    case NimboExecutionStatus::failed:
    case NimboExecutionStatus::requiresAttention:
        return NimboQueueActionKind::requeuePaused;
    case NimboExecutionStatus::running:
        return state.paused ? NimboQueueActionKind::resume : NimboQueueActionKind::interrupt;
    case NimboExecutionStatus::queued:
        return state.paused ? NimboQueueActionKind::resume : NimboQueueActionKind::stopQueue;
    case NimboExecutionStatus::waiting:
        break;
    }
    if (state.showsConfirmQueueAction())
        return NimboQueueActionKind::confirmQueue;
    if (state.showsQueueAction())
        return NimboQueueActionKind::queue;
    return NimboQueueActionKind::scheduleOnly;
}

// Works from the primary kind alone, so the two halves of the button cannot disagree about the
// state. For a task running without a pause the primary is interrupt and this gives steer; once
// paused they become resume and requeuePaused, that is, continue the session or queue without
// continuing it.
NimboQueueActionKind alternativeQueueActionKind(NimboQueueActionKind primary)
{
    switch (primary) {
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return NimboQueueActionKind::scheduleOnly;
    case NimboQueueActionKind::scheduleOnly:
        return NimboQueueActionKind::queue;
    case NimboQueueActionKind::accept:
    case NimboQueueActionKind::requeuePaused:
        return NimboQueueActionKind::requeue;
    case NimboQueueActionKind::stopQueue:
        return NimboQueueActionKind::runNow;
    case NimboQueueActionKind::interrupt:
        return NimboQueueActionKind::steer;
    case NimboQueueActionKind::resume:
        return NimboQueueActionKind::requeuePaused;
    case NimboQueueActionKind::requeue:
    case NimboQueueActionKind::runNow:
    case NimboQueueActionKind::steer:
        break;
    }
    // Never primary; the arrow then offers saving as it is.
    return NimboQueueActionKind::scheduleOnly;
}

// The primary button keeps one key whatever it currently does, so it can be found in any state;
// the other keys depend on the kind.
QString nimboQueueActionKey(NimboQueueActionKind kind, bool primary)
{
    if (primary)
        return QStringLiteral("nimbo-queue-button");
    if (kind == NimboQueueActionKind::scheduleOnly)
        return QStringLiteral("nimbo-queue-schedule-only");
    if (kind == NimboQueueActionKind::queue)
        return QStringLiteral("nimbo-queue-execution");
    return QStringLiteral("nimbo-queue-") + enumName(kind);
}

// requeue and requeuePaused need distinct labels because they act differently: the first asks and
// then saves the sheet, the second goes straight to the controller.
QString nimboQueueActionLabel(NimboQueueActionKind kind, bool chinese, const QString &nimboName)
{
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        return chinese ? nimboName + QStringLiteral("待确认") : QStringLiteral("Awaiting ") + nimboName;
    case NimboQueueActionKind::queue:
        return zhEn(chinese, u"加入队列", u"Add to queue");
    case NimboQueueActionKind::confirmQueue:
        return zhEn(chinese, u"确认派发", u"Confirm");
    case NimboQueueActionKind::accept:
        return zhEn(chinese, u"确认完成", u"Mark done");
    case NimboQueueActionKind::requeue:
        return zhEn(chinese, u"重新派发", u"Re-dispatch");
    case NimboQueueActionKind::requeuePaused:
        return zhEn(chinese, u"重新排队", u"Requeue");
    case NimboQueueActionKind::stopQueue:
        return zhEn(chinese, u"停止排队", u"Stop queue");
    case NimboQueueActionKind::runNow:
        return zhEn(chinese, u"立即执行", u"Run now");
    case NimboQueueActionKind::interrupt:
        return zhEn(chinese, u"中断执行", u"Interrupt");
    case NimboQueueActionKind::steer:
        return zhEn(chinese, u"补一句", u"Add a note");
    case NimboQueueActionKind::resume:
        return zhEn(chinese, u"继续执行", u"Continue");
    }
    return {};
}

// --- Handlers ---------------------------------------------------------------------------------

namespace {

// The handler of a kind, started.
QCoro::Task<void> startQueueAction(TodoEditorSheet &sheet, NimboQueueActionKind kind)
{
    // Not a coroutine: it returns the chosen handler's own task. scheduleOnly leaves the switch
    // and reaches the save at the end, which also catches a value outside the enum.
    switch (kind) {
    case NimboQueueActionKind::scheduleOnly:
        break;
    // These two differ in label and in when they are offered, not in what they do.
    case NimboQueueActionKind::queue:
    case NimboQueueActionKind::confirmQueue:
        return sheet.save({.startingFocus = true});
    case NimboQueueActionKind::accept:
        return acceptNimboResult(sheet);
    case NimboQueueActionKind::requeue:
        return redispatch(sheet);
    case NimboQueueActionKind::requeuePaused:
    case NimboQueueActionKind::resume:
        return resume(sheet, kind == NimboQueueActionKind::resume);
    case NimboQueueActionKind::stopQueue:
        return stopQueue(sheet);
    case NimboQueueActionKind::runNow:
        return runNow(sheet);
    case NimboQueueActionKind::interrupt:
        return interrupt(sheet);
    case NimboQueueActionKind::steer:
        return steer(sheet);
    }
    return sheet.save({.scheduleOnly = true});
}

} // namespace

// The kind is taken as given and not compared with the present state, so derive it from a fresh
// NimboEditorState.
QCoro::Task<void> runNimboQueueAction(TodoEditorSheet &sheet, NimboQueueActionKind kind)
{
    QCoro::Task<void> running = startQueueAction(sheet, kind);
    co_await std::move(running);
}

QCoro::Task<void> acceptNimboResult(TodoEditorSheet &sheet)
{
    const std::optional<Todo> target = targetOf(sheet);
    if (!target)
        co_return;
    TodoController &todos = *sheet.args().todoController;
    // Completed, never reopened: a sync may have completed it since the card was drawn.
    todos.complete(*target);
    const bool chinese = chineseOf(sheet);
    // The page gets the to-do as stored after completing, or the earlier copy if it is no longer
    // found. The message goes to the page because the sheet that would show it is closing.
    sheet.closeAndTellPage(todos.todoById(target->id).value_or(*target),
                           zhEn(chinese, u"已收下 · 这件事告一段落了。", u"Accepted · this one is done."));
    co_return;
}

QCoro::Task<void> keepWorkingNimboTask(TodoEditorSheet &sheet)
{
    // Checked before the dialog, so nobody is asked for text that has no task to go to.
    if (!targetOf(sheet))
        co_return;
    const bool chinese = chineseOf(sheet);
    QCoro::Task<std::optional<QString>> asking = whileAlive(
        &sheet, showNimboNoteDialog(&sheet, zhEn(chinese, u"让它继续改", u"Keep working"),
                                    zhEn(chinese, u"写下的要求会记成一条子步骤，确定后重新加入执行队列。",
                                         u"What you write becomes a new subtask; confirming puts the task back "
                                         u"into the queue.")));
    const std::optional<QString> answer = co_await std::move(asking);
    const QString text = trimText(answer.value_or(QString()));
    // Cancelling, blank text and a sheet closed meanwhile end here, before the sheet has been
    // touched.
    if (text.isEmpty() || !sheet.route())
        co_return;
    // The row must be added before the save, which then stores it and queues the task in one go.
    // Entering "  shorter title " adds an open subtask "shorter title".
    sheet.appendSubtaskRow({.id = IdSource::nextId(*sheet.args().clock), .title = text, .completed = false});
    QCoro::Task<void> saving = sheet.save({.startingFocus = true});
    co_await std::move(saving);
}

QCoro::Task<void> maybeShowNimboDispatchGuide(TodoEditorSheet &sheet)
{
    NimboPreferences *preferences = sheet.args().nimboPreferences;
    // Without preferences the guide could not be remembered as shown, so it is left out
    // altogether.
    if (!preferences || preferences->nimboDispatchGuideAnswered() || !sheet.isNimboTask() || !sheet.route())
        co_return;
    // Marked first: closing it at once still counts as shown.
    preferences->setNimboDispatchGuideAnswered();
    QCoro::Task<std::optional<std::monostate>> showing =
        showDialog<std::monostate>(&sheet, nimboDispatchGuide(chineseOf(sheet), nimboNameFor(sheet)));
    co_await std::move(showing);
}

// The lambdas capture nothing and take what they need from the sheet they are given, so one set of
// hooks can serve several sheets.
TodoEditorNimboHooks nimboEditorPanelHooks()
{
    TodoEditorNimboHooks hooks;
    hooks.pickedWorker = [](TodoEditorSheet &sheet, const Todo &saved) -> std::optional<NimboWorker> {
        // Once the Worker can no longer be changed, as during a run, no pick is reported even if
        // the panel still has an effective id.
        if (!saved.isNimboTask || !NimboEditorState::of(sheet).canPickWorker() || !sheet.args().workers)
            return std::nullopt;
        const QString id = NimboWorkerPanel::effectiveWorkerId(sheet);
        if (id.isEmpty())
            return std::nullopt;
        return sheet.args().workers->nimboWorkerById(id);
    };
    // The preferred id is taken by value because the coroutine may still need it after the caller
    // has moved on. A missing registry is answered as having no Worker available, without opening
    // the chooser.
    hooks.chooseWorkerForQueue = [](TodoEditorSheet &sheet, QString preferred) -> QCoro::Task<QueueWorkerChoice> {
        NimboWorkerRegistry *workers = sheet.args().workers;
        if (!workers)
            co_return QueueWorkerChoice{.kind = QueueWorkerChoice::Kind::noneAvailable};
        QCoro::Task<QueueWorkerChoice> choosing =
            chooseNimboWorkerForQueue(&sheet, *workers, *sheet.args().clock, std::move(preferred));
        co_return co_await std::move(choosing);
    };
    // This and the two widget hooks below pass the parent on, and Qt's parent then owns the new
    // widget.
    hooks.underSwitch = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * {
        return new NimboWorkerPanel(sheet, parent);
    };
    hooks.briefCard = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * {
        return new NimboBriefCard(sheet, parent);
    };
    hooks.queueButton = [](TodoEditorSheet &sheet, QWidget *parent) -> QWidget * {
        return new NimboQueueSplitButton(sheet, parent);
    };
    // May run on each switch to Nimbo; the answered mark in the preferences is what limits the
    // guide to one showing.
    hooks.switchedOn = [](TodoEditorSheet &sheet) {
        startDetached(maybeShowNimboDispatchGuide(sheet), QStringLiteral("The first-dispatch guide"));
    };
    return hooks;
}

} // namespace vellora
