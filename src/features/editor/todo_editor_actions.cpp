// The editor's writes: save, subtask rows and their immediate writes, the list selector, copy,
// paste and archive.

#include "features/editor/todo_editor_sheet.h"

#include "application/state/nimbo_preferences.h"
#include "application/state/todo_controller.h"
#include "core/enum_names.h"
#include "core/text.h"
#include "core/while_alive.h"
#include "domain/nimbo/nimbo_agent_provider.h"
#include "domain/todo/todo_clipboard_text.h"
#include "features/editor/todo_editor_parts.h"
#include "features/editor/todo_editor_widgets.h"
#include "features/nimbo/nimbo_texts.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "l10n/error_texts.h"
#include "l10n/localization_scope.h"
#include "ui/clipboard.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/text_fields.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vellora {

namespace {

// The snack bars of the page under `route`, taken before the route closes.
QPointer<SnackBarHost> messengerBelow(Route *route)
{
    // Answers null when there is no page to speak on. A QPointer lets callers hold the result
    // across the close and test it before showing a message.
    if (!route || !route->navigator())
        return {};
    const QList<Route *> &routes = route->navigator()->routes();
    const qsizetype index = routes.indexOf(route);
    // One check covers two cases: -1 when the route is not in the navigator's list, and 0 when it
    // is the bottom one. With two routes open and this one on top, the index is 1 and the page's
    // snack bars come from routes[0].
    if (index <= 0)
        return {};
    return routes[index - 1]->snackBars();
}

} // namespace

// Lays the sheet's current fields over `base` and hands both to the controller. save, archive and
// persistParentSubtasks all write through here, so a new editable field has to be added here as
// well as to the draft in save.
bool TodoEditorSheet::writeExisting(const Todo &base, const std::pair<QString, QStringList> &lists)
{
    TodoEdit edit = TodoEdit::of(base);
    edit.title = m_title->text();
    edit.note = m_note->text();
    edit.categoryId = lists.first;
    edit.categoryIds = lists.second;
    edit.priority = m_priority;
    edit.isNimboTask = m_isNimboTask;
    // Carried over from `base`, as this write takes no value for it from the sheet.
    edit.estimatedPomodoros = base.estimatedPomodoros;
    // The whole list of rows goes along, so adding, removing and reordering rows need no writes of
    // their own before the next call.
    edit.subtasks = subtasksPayload();
    edit.backgroundColorId = m_backgroundColorId;
    edit.plannedDate = m_plannedDate;
    // The clear flag is set exactly when the date is empty, so a date removed in the sheet is
    // asked for as a removal and not just left out. The reminder below follows the same rule.
    edit.clearPlannedDate = !m_plannedDate;
    edit.reminderAt = m_reminderAt;
    edit.clearReminderAt = !m_reminderAt;
    return m_args.todoController->update(base, edit);
}

// Runs in a fixed order: resolve the list, write the to-do, retarget its Worker, queue it, then
// close and report. The write comes first because the later steps need a stored to-do with an id.
// A failure before the close leaves the sheet open with an error text.
QCoro::Task<void> TodoEditorSheet::save(SaveOptions options)
{
    // m_saving turns away a second save while the first is still waiting for a Worker or for the
    // queue.
    if (!titleValid() || m_saving)
        co_return;
    m_saving = true;
    setErrorText(std::nullopt);
    refresh();
    const AppLocalizations &l10n = m_args.localization->localizations();
    // Shared way out for failures that leave the sheet open: clearing m_saving is what lets the
    // user try again.
    auto fail = [this](const QString &text) {
        m_saving = false;
        setErrorText(text);
        refresh();
    };

    // Resolved before anything is written, so a failure here leaves the to-do untouched.
    const auto lists = resolvedCategories();
    if (!lists) {
        fail(tr2("无法创建清单，请稍后重试。", "Couldn't create the list. Please try again."));
        co_return;
    }
    TodoController &todos = *m_args.todoController;
    // A new to-do, also when an earlier save of this sheet already created it and then could not
    // hand it off: that save keeps its id, and this one updates it.
    const bool newTodo = !m_args.todo;
    // Stays empty only when the create or the update failed; both branches below report through
    // it.
    std::optional<Todo> saved;
    if (!isEditing()) {
        NewTodo draft;
        draft.title = m_title->text();
        draft.note = m_note->text();
        draft.categoryId = lists->first;
        draft.categoryIds = lists->second;
        draft.isNimboTask = m_isNimboTask;
        draft.priority = m_priority;
        draft.plannedDate = m_plannedDate;
        draft.reminderAt = m_reminderAt;
        draft.subtasks = subtasksPayload();
        draft.groupId = m_args.initialGroupId;
        draft.backgroundColorId = m_backgroundColorId;
        // Remembering the new id matters once a later step fails: the to-do exists by then, and a
        // retry without the id would create it a second time.
        saved = todos.create(draft);
        if (saved)
            m_createdId = saved->id;
    } else {
        const Todo base = writeBase();
        // Read back from the controller so that the steps below work with the stored state. `base`
        // stands in when the to-do can't be found by its id.
        if (writeExisting(base, *lists))
            saved = todos.todoById(base.id).value_or(base);
    }
    if (!saved) {
        fail(localizedAppError(l10n, todos.lastError().value_or(QString()),
                               tr2("保存失败，请检查输入。", "Save failed. Check your input.")));
        co_return;
    }

    if (m_args.nimbo.pickedWorker) {
        // Asked only now because the callback takes the saved to-do. It may answer with no Worker,
        // and then the stored target stays.
        const std::optional<NimboWorker> worker = m_args.nimbo.pickedWorker(*this, *saved);
        // Retargets only on a real change. The stored id is trimmed and a missing one counts as
        // empty, so a picked "w1" against a stored " w1 " does nothing, while "w1" against no
        // target does.
        if (worker && worker->id != trimText(saved->nimboTargetWorkerId.value_or(QString()))) {
            if (m_args.onReassignNimboWorker) {
                // The root's retarget also takes the copies waiting in other Workers' mailboxes
                // away; without it a queued to-do would run on both Workers.
                auto reassign = m_args.onReassignNimboWorker;
                try {
                    QCoro::Task<bool> reassigning = whileAlive(this, reassign(*saved, *worker));
                    co_await std::move(reassigning);
                } catch (const std::exception &error) {
                    // The save stands; the hand-off below then goes to the target as stored.
                    qWarning() << "Retargeting the to-do failed:" << error.what();
                }
            } else {
                todos.reassignNimboWorker(*saved,
                                          NimboWorkerAssignment{.workerId = worker->id,
                                                                .workerName = worker->name,
                                                                .deviceId = worker->homeDeviceId,
                                                                .agentProvider = enumName(worker->agentProvider)});
            }
            // The retarget may have changed the stored to-do, and the queue step below reads the
            // target id from `saved`, so the copy is refreshed first.
            saved = todos.todoById(saved->id).value_or(*saved);
        }
    }

    std::optional<QString> queueResult;
    // Only a Nimbo task that is being started reaches the queue. For other saves queueResult stays
    // empty, which the message below relies on.
    if (options.startingFocus && saved->isNimboTask) {
        bool failed = false;
        // This default also serves when there is no chooser, or when the chooser ends without a
        // value: the to-do is still handed to the queue, with the worker of this default choice.
        QueueWorkerChoice choice{.kind = QueueWorkerChoice::Kind::noneAvailable};
        if (m_args.nimbo.chooseWorkerForQueue) {
            // A copy: the sheet, and its arguments with it, may be gone before the choice ends.
            auto choose = m_args.nimbo.chooseWorkerForQueue;
            // outcomeOf turns the result into a value with a failed flag, which is read below
            // instead of catching an exception. The lines after the wait use members without a
            // check, so they count on whileAlive not to resume them once the sheet is gone.
            QCoro::Task<TaskOutcome<QueueWorkerChoice>> choosing =
                whileAlive(this, outcomeOf(choose(*this, trimText(saved->nimboTargetWorkerId.value_or(QString())))));
            const TaskOutcome<QueueWorkerChoice> chosen = co_await std::move(choosing);
            failed = chosen.failed();
            if (chosen.value)
                choice = *chosen.value;
        }
        // Cancelling the choice is not a failure: the queue step is skipped, the save stands and
        // the sheet closes as after a plain save.
        if (!failed && choice.kind != QueueWorkerChoice::Kind::cancelled) {
            // Without a queue callback the start can't be carried out, so it is reported as failed
            // and not passed over in silence.
            if (!m_args.onQueueNimboTask) {
                failed = true;
            } else {
                auto queue = m_args.onQueueNimboTask;
                QCoro::Task<TaskOutcome<QString>> queuing = whileAlive(this, outcomeOf(queue(*saved, choice.worker)));
                const TaskOutcome<QString> queued = co_await std::move(queuing);
                failed = queued.failed();
                queueResult = queued.value;
            }
        }
        // The to-do is already stored at this point; only the hand-off failed. The sheet stays
        // open, and another try updates the same to-do.
        if (failed) {
            fail(tr2("加入队列失败，请稍后重试。", "Failed to add to the queue. Please try again."));
            co_return;
        }
    }

    Route *route = this->route();
    if (!route)
        co_return;
    // Both are looked up while the route is still in the navigator's list. After closeWith the
    // page below could no longer be found from this route.
    const QPointer<SnackBarHost> below = messengerBelow(route);
    const QPointer<Navigator> navigator = route->navigator();
    const QString id = saved->id;
    // Armed before the sheet closes, so the gate is in place by the time the page can show the new
    // to-do. The timer below releases it with the same id.
    if (newTodo && m_args.armAppearGate)
        m_args.armAppearGate(id);
    // From here to closeWith, whatever is needed later is copied into locals, since the sheet may
    // be gone after it closes. The code below the close reads no members, which is also why it
    // uses zhEn with a stored language and not tr2.
    const auto release = m_args.releaseAppearGate;
    const bool chineseText = chinese();
    const QString displayName =
        nimboNameOf(chineseText, m_args.nimboPreferences ? m_args.nimboPreferences->nimboName() : QString());
    const auto onSeeProgress = m_args.onSeeNimboProgress;
    const auto openSettings = m_args.nimbo.openNimboSettings;
    closeWith(*saved);
    if (newTodo && release) {
        // The timer needs a context that outlives the sheet, because a single shot is dropped when
        // its context is destroyed. The navigator fills that role, or the application object if
        // the navigator is gone.
        QObject *context = navigator ? static_cast<QObject *>(navigator.data()) : QCoreApplication::instance();
        QTimer::singleShot(editor::kAppearReleaseMilliseconds, context, [release, id] { release(id); });
    }

    // A queue result takes precedence over the schedule-only text. A plain save has neither, so
    // the message stays empty and no snack bar appears.
    QString message;
    if (queueResult)
        message = nimboQueueResultText(chineseText, *queueResult, displayName);
    else if (options.scheduleOnly)
        message = zhEn(chineseText, u"已保存为待派发 · 还没开始排队", u"Saved as “to dispatch” · not queued yet");
    if (message.isEmpty() || !below)
        co_return;
    SnackBarOptions bar;
    bar.objectName = QStringLiteral("todo-editor-result");
    // Results that begin with two underscores are codes, not ordinary answers. This one leads to
    // the settings; other codes get a message with no button, and only a result without the prefix
    // offers to show the progress.
    if (queueResult && *queueResult == u"__NIMBO_NO_AVAILABLE_WORKER__") {
        bar.actionText = zhEn(chineseText, u"去设置", u"Go to Settings");
        // Captures the navigator and the callback by value, as the button may be pressed long
        // after the sheet has gone, and tests both at that moment.
        bar.onAction = [navigator, openSettings] {
            if (navigator && openSettings)
                openSettings(navigator);
        };
    } else if (queueResult && !queueResult->startsWith(QStringLiteral("__")) && onSeeProgress) {
        bar.actionText = zhEn(chineseText, u"去看进度", u"See progress");
        bar.onAction = onSeeProgress;
    }
    below->show(message, bar);
}

void TodoEditorSheet::closeAndTellPage(const Todo &todo, const QString &text)
{
    Route *route = this->route();
    if (!route)
        return;
    // Has to come before closeWith, which takes the route away that the lookup starts from.
    const QPointer<SnackBarHost> below = messengerBelow(route);
    closeWith(todo);
    if (below)
        below->show(text, {});
}

// --- Subtasks.

EditableSubtask *TodoEditorSheet::appendRow(const TodoSubtask &subtask)
{
    // The one place where rows are made, whether typed, pasted or loaded, so each row gets the
    // same connections. It changes only the sheet; nothing is stored here.
    auto *row = EditableSubtask::fromSubtask(subtask, m_formCard);
    row->retranslate(chinese());
    m_rows.append(row);
    m_rowsLayout->addWidget(row);
    connect(row, &EditableSubtask::toggleRequested, this, [this, row] { toggleSubtask(row); });
    connect(row, &EditableSubtask::actionChosen, this, [this, row](const QString &key) { onSubtaskAction(row, key); });
    // Submitting a row that has text moves on to the draft field for the next step. An empty row
    // keeps the focus so that it can be filled in.
    connect(row, &EditableSubtask::submitted, this, [this, row] {
        if (trimText(row->title()).isEmpty())
            return;
        // Delayed to the next turn of the event loop, so the focus moves after the current key
        // event has been dealt with. The draft field is the timer's context, so the call is
        // dropped if the field is destroyed first.
        QTimer::singleShot(0, m_subtaskDraft, [draft = m_subtaskDraft] { draft->setFocus(Qt::OtherFocusReason); });
    });
    // Adding a row also changes its neighbour, which is no longer the last one, so the positions
    // of all rows are set again.
    relayoutRows();
    return row;
}

void TodoEditorSheet::appendSubtaskRow(const TodoSubtask &subtask)
{
    appendRow(subtask);
}

// Makes the layout follow m_rows, which holds the true order. Say the layout shows A, B, C and
// m_rows is now A, C, B: at index 1, C is taken out and put back before B. A removed row that
// still waits for deletion is pushed behind the live ones.
void TodoEditorSheet::relayoutRows()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_rowsLayout->removeWidget(m_rows[i]);
        m_rowsLayout->insertWidget(int(i), m_rows[i]);
        // A single row is both first and last.
        m_rows[i]->setPosition(i == 0, i == m_rows.size() - 1);
    }
    refreshSubtaskProgress();
}

// Turns the draft text into a row. Blank text is ignored unless allowEmpty is set, which then adds
// an empty row to type into.
void TodoEditorSheet::addSubtaskFromDraft(bool allowEmpty, bool focusNewRow)
{
    const QString text = trimText(m_subtaskDraft->text());
    if (text.isEmpty() && !allowEmpty)
        return;
    // The id is the current time in microseconds as text. It has to differ from the other rows'
    // ids, because reloadSubtasksFromController matches rows by id.
    EditableSubtask *row = appendRow(
        TodoSubtask{.id = QString::number(now().microsecondsSinceEpoch()), .title = text, .completed = false});
    m_subtaskDraft->clear();
    // The focus goes to the new row for editing it there, or stays on the cleared draft so that
    // several steps can be typed in a row.
    QWidget *target = focusNewRow ? static_cast<QWidget *>(row->field()) : m_subtaskDraft;
    QTimer::singleShot(0, target, [target] { target->setFocus(Qt::OtherFocusReason); });
}

void TodoEditorSheet::onSubtaskAction(EditableSubtask *row, const QString &action)
{
    if (action == EditableSubtask::kMoveUp)
        moveSubtask(row, -1);
    else if (action == EditableSubtask::kMoveDown)
        moveSubtask(row, 1);
    else if (action == EditableSubtask::kPromote)
        promoteSubtask(row);
    else if (action == EditableSubtask::kDelete)
        removeSubtask(row);
}

// Swaps the row with a neighbour in the sheet only; the new order is stored with the next write.
void TodoEditorSheet::moveSubtask(EditableSubtask *row, int step)
{
    const qsizetype from = m_rows.indexOf(row);
    const qsizetype to = from + step;
    // An unknown row gives from = -1, and with step 1 that makes to = 0, so checking `to` alone
    // would let it through. Moving the first row up gives to = -1, and moving the last one down
    // gives to = size; both do nothing.
    if (from < 0 || to < 0 || to >= m_rows.size())
        return;
    m_rows.move(from, to);
    relayoutRows();
}

void TodoEditorSheet::removeSubtask(EditableSubtask *row)
{
    // A row that has already left the list is ignored, so a repeated call can't schedule it for
    // deletion twice.
    if (!m_rows.removeOne(row))
        return;
    row->hide();
    // Deletion is put off because this call can come from a signal of the row itself, which must
    // still exist when the handler returns. Hiding it first takes it off the screen at once.
    row->deleteLater();
    relayoutRows();
}

// Flips the row first and writes afterwards, so the tick shows without delay. If the write fails,
// the same flip is undone. For a to-do that isn't stored yet the change stays in the sheet until
// save.
void TodoEditorSheet::toggleSubtask(EditableSubtask *row)
{
    row->setCompleted(!row->completed());
    refreshSubtaskProgress();
    if (!isEditing())
        return;
    if (!persistParentSubtasks()) {
        row->setCompleted(!row->completed());
        refreshSubtaskProgress();
        showSheetSnackBar(localizedAppError(m_args.localization->localizations(),
                                            m_args.todoController->lastError().value_or(QString()),
                                            tr2("保存子步骤失败", "Failed to save subtask")));
    }
}

// Stores the rows by writing the whole sheet through writeExisting, so the other fields go along
// as they stand now. Without a stored to-do there is nothing to write, which counts as success.
bool TodoEditorSheet::persistParentSubtasks()
{
    if (!isEditing())
        return true;
    const auto lists = resolvedCategories();
    if (!lists)
        return false;
    return writeExisting(writeBase(), *lists);
}

// Makes a step into a to-do of its own. The checks come first, then the creation, and only then
// does the row leave the sheet, so a failed creation loses no text.
void TodoEditorSheet::promoteSubtask(EditableSubtask *row)
{
    const AppLocalizations &l10n = m_args.localization->localizations();
    TodoController &todos = *m_args.todoController;
    const QString text = trimText(row->title());
    if (text.isEmpty()) {
        showSheetSnackBar(tr2("请先填写步骤内容", "Enter the step content first"));
        return;
    }
    if (text.size() > editor::kTitleLimit) {
        showSheetSnackBar(tr2("步骤内容超过待办标题字数，请先缩短",
                              "Step content is longer than the todo title limit; shorten it first"));
        return;
    }
    // The current to-do is written again after the step has left it, so its title must be valid
    // before the new to-do is created.
    if (isEditing() && !titleValid()) {
        showSheetSnackBar(tr2("请先填写有效的待办内容", "Enter valid todo content first"));
        return;
    }
    const auto lists = resolvedCategories();
    if (!lists) {
        showSheetSnackBar(tr2("无法创建清单，请稍后重试", "Couldn't create the list. Please try again"));
        return;
    }
    // The new to-do takes over the list, priority, dates, colour and Nimbo flag that the sheet
    // shows now, stored or not. The note and the remaining steps stay with the current one.
    NewTodo draft;
    draft.title = text;
    draft.categoryId = lists->first;
    draft.categoryIds = lists->second;
    draft.isNimboTask = m_isNimboTask;
    draft.priority = m_priority;
    draft.plannedDate = m_plannedDate;
    draft.reminderAt = m_reminderAt;
    draft.backgroundColorId = m_backgroundColorId;
    const std::optional<Todo> created = todos.create(draft);
    if (!created) {
        showSheetSnackBar(localizedAppError(l10n, todos.lastError().value_or(QString()),
                                            tr2("转为待办失败", "Failed to convert to a todo")));
        return;
    }
    // The draft carries no completion state, so a ticked step is completed in a second call once
    // it exists.
    if (row->completed())
        todos.toggleCompleted(*created);
    removeSubtask(row);
    // The new to-do stands even if this write fails, so the message reports both halves.
    if (isEditing() && !persistParentSubtasks()) {
        showSheetSnackBar(localizedAppError(
            l10n, todos.lastError().value_or(QString()),
            tr2("已转为待办，但未能更新当前事项", "Converted to a todo, but the current item could not be updated")));
        return;
    }
    showSheetSnackBar(tr2("已转为待办", "Converted to a todo"));
}

// Brings in steps that were stored while the sheet was open. It only appends what is missing by
// id; rows already shown keep their text and tick, so typing in progress is not overwritten.
void TodoEditorSheet::reloadSubtasksFromController()
{
    if (!isEditing())
        return;
    const std::optional<Todo> stored = m_args.todoController->todoById(writeBase().id);
    if (!stored)
        return;
    QSet<QString> known;
    for (const EditableSubtask *row : std::as_const(m_rows))
        known.insert(row->id());
    for (const TodoSubtask &subtask : stored->subtasks) {
        if (!known.contains(subtask.id)) {
            appendRow(subtask);
            // Adding the id right away keeps a second stored step with the same id from getting
            // another row.
            known.insert(subtask.id);
        }
    }
}

// --- List, clipboard, archive.

void TodoEditorSheet::chooseCategory(int index)
{
    const QString id = m_categorySelector->itemData(index).toString();
    // Picking the current list again changes nothing, and so keeps any further lists in
    // m_categoryIds. A different pick replaces them all with the one chosen.
    if (id.isEmpty() || id == m_categoryId)
        return;
    m_categoryId = id;
    m_categoryIds = {id};
    refreshColors();
}

// Built from what the sheet shows, not from the stored to-do, so unsaved edits are part of the
// copied text.
QString TodoEditorSheet::clipboardText() const
{
    QStringList titles;
    for (const TodoSubtask &subtask : subtasksPayload())
        titles.append(subtask.title);
    // Stays empty when the chosen list is not among the known categories.
    std::optional<QString> listText;
    for (const TodoCategory &category : m_args.categories) {
        if (category.id == m_categoryId) {
            listText = category.note;
            break;
        }
    }
    return formatTodoClipboardText(m_title->text(), titles, m_note->text(), listText);
}

QCoro::Task<void> TodoEditorSheet::copyToClipboard()
{
    const QString text = clipboardText();
    if (text.isEmpty())
        co_return;
    QCoro::Task<void> writing = whileAlive(this, m_args.clipboard->writeText(text));
    co_await std::move(writing);
    showSheetSnackBar(tr2("内容已复制到剪贴板", "Copied to clipboard"));
}

// Replaces the title, note and steps with the clipboard's. Both refusals come before the first
// field is touched, so text that can't be used leaves the sheet as it was.
QCoro::Task<void> TodoEditorSheet::pasteFromClipboard()
{
    QCoro::Task<std::optional<QString>> reading = whileAlive(this, m_args.clipboard->readText());
    const std::optional<QString> text = co_await std::move(reading);
    if (!text || trimText(*text).isEmpty()) {
        showSheetSnackBar(tr2("剪贴板为空", "Clipboard is empty"));
        co_return;
    }
    // The parser is given the names of the existing lists to match against; blank names are left
    // out.
    QStringList known;
    for (const TodoCategory &category : m_args.categories) {
        if (!trimText(category.note).isEmpty())
            known.append(category.note);
    }
    const ParsedTodoClipboardText parsed = parseTodoClipboardText(*text, known);
    if (parsed.isEmpty()) {
        showSheetSnackBar(
            tr2("剪贴板内容无法识别为待办格式", "Clipboard content could not be recognized as todo format"));
        co_return;
    }
    setErrorText(std::nullopt);
    m_title->setText(parsed.title);
    m_note->setText(parsed.note.value_or(QString()));
    // removeSubtask is not used here because it takes the row out of m_rows, which this loop is
    // walking through. The list is cleared in one go afterwards.
    for (EditableSubtask *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_subtaskDraft->clear();
    // The ids are made together for the whole batch, one per title, so ids[i] belongs to
    // subtaskTitles[i].
    const QStringList ids = editor::pastedSubtaskIds(now(), parsed.subtaskTitles.size());
    for (qsizetype i = 0; i < parsed.subtaskTitles.size(); ++i)
        appendRow(TodoSubtask{.id = ids[i], .title = parsed.subtaskTitles[i], .completed = false});
    // The list changes only if the pasted name matches an existing one; otherwise the current
    // choice stays.
    if (const auto list = editor::categoryByNote(m_args.categories, parsed.listText.value_or(QString()))) {
        m_categoryId = list->id;
        m_categoryIds = {list->id};
        // Keeps the selector from signalling a change, since the ids have just been set by hand.
        const QSignalBlocker block(m_categorySelector);
        m_categorySelector->setCurrentIndex(m_categorySelector->findData(list->id));
    }
    refresh();
    refreshColors();
    showSheetSnackBar(tr2("已从剪贴板粘贴", "Pasted from clipboard"));
}

// Writes the sheet's edits, copies the text, archives and then closes. Applies only to a to-do
// that was completed when the sheet was opened.
QCoro::Task<void> TodoEditorSheet::archive()
{
    if (!m_args.todo || m_args.todo->status != TodoStatus::completed)
        co_return;
    const AppLocalizations &l10n = m_args.localization->localizations();
    if (!titleValid()) {
        setErrorText(tr2("请先填写有效的待办内容后再归档。", "Enter valid todo content before archiving."));
        co_return;
    }
    const auto lists = resolvedCategories();
    if (!lists) {
        setErrorText(tr2("无法创建清单，请稍后重试", "Couldn't create the list. Please try again"));
        co_return;
    }
    TodoController *todos = m_args.todoController;
    const Todo base = writeBase();
    // The edits are stored before archiving so that the archived to-do contains them.
    if (!writeExisting(base, *lists)) {
        setErrorText(localizedAppError(l10n, todos->lastError().value_or(QString()),
                                       tr2("保存失败，无法归档。", "Save failed and could not archive.")));
        co_return;
    }
    const Todo live = todos->todoById(base.id).value_or(base);
    // Composed before the wait, as it reads the sheet's fields and the sheet may not be there
    // afterwards.
    const QString text = clipboardText();
    QPointer<TodoEditorSheet> self(this);
    if (!text.isEmpty()) {
        auto writing = m_args.clipboard->writeText(text);
        co_await std::move(writing);
    }
    // The controller answers whether it archived: a to-do reopened or changed by a sync meanwhile
    // is refused, and the sheet must not claim otherwise.
    const std::optional<Todo> archived = todos->archive(live);
    // Below this point members are used again, so the coroutine ends here if the sheet went away
    // during the copy.
    if (!self)
        co_return;
    if (!archived) {
        setErrorText(localizedAppError(
            m_args.localization->localizations(), todos->lastError().value_or(QString()),
            tr2("无法归档：这条待办已不是完成状态。", "Couldn't archive: this todo is no longer completed.")));
        co_return;
    }
    // Found before dismiss, as the route leaves the navigator's list on closing.
    const QPointer<SnackBarHost> below = messengerBelow(route());
    const bool chineseText = chinese();
    dismiss();
    // With no text nothing was copied, so a message that claims a copy is not shown.
    if (!text.isEmpty() && below) {
        SnackBarOptions bar;
        bar.objectName = QStringLiteral("todo-editor-archived");
        below->show(zhEn(chineseText, u"已归档，内容已复制到剪贴板", u"Archived and copied to clipboard"), bar);
    }
}

} // namespace vellora
