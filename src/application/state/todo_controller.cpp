/*
 * Keeps the to-dos in memory as shared immutable values and applies a change by building a new
 * value from the stored one and swapping it in. Most changes follow one path: find the position by
 * id, validate, build the value with copyWith(), clear lastError, then call replaceAt(), which
 * marks the id dirty, informs the index and emits changed(). Bulk changes suppress the signal per
 * item and send one at the end. The owner later drains the dirty ids, pending server deletes and
 * archive queue through the take methods, and hands back what it could not process.
 */
#include "application/state/todo_controller.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_limits.h"
#include "domain/todo/todo_list_group.h"

namespace vellora {

namespace {

const QString &errorName(AppErrorCode code)
{
    // Names are looked up once per code; refusals are rare, but this keeps them allocation-free.
    static const QHash<AppErrorCode, QString> s_names = [] {
        QHash<AppErrorCode, QString> names;
        for (const AppErrorCode value : allAppErrorCodes())
            names.insert(value, appErrorCodeName(value));
        return names;
    }();
    // The result of the lookup is dereferenced directly, so a code passed in must be one that
    // allAppErrorCodes() lists.
    return *s_names.find(code);
}

// A named colour in its storage name ("lemon" becomes "peach"), an importance level or a parsable
// "#" colour as given; anything else means no colour.
std::optional<QString> normalizedBackgroundColorId(const std::optional<QString> &id)
{
    if (const TodoBackgroundColorId named = TodoBackgroundColorId::fromStorage(id);
        named != TodoBackgroundColorId::none)
        return named.storageName();
    if (TodoBackgroundColorId::variantIndexOf(id))
        return id;
    if (id && id->startsWith(u'#') && TodoBackgroundColorId::colorForId(id))
        return id;
    return std::nullopt;
}

// The membership of a to-do: categoryId is the first normalised id, categoryIds the whole list
// only when there is more than one.
std::pair<QString, QStringList> membership(const QString &primary, const QStringList &further)
{
    // With normalised ids a and b the result is a plus the list a, b; with a alone it is a plus an
    // empty list. The call to first() relies on the normalisation returning at least one id.
    const QStringList ids = Todo::normalizeCategoryIds(primary, further);
    return {ids.first(), ids.size() > 1 ? ids : QStringList()};
}

// The group a to-do is stored with: none for blank and for the default group.
std::optional<QString> storedGroupId(const std::optional<QString> &groupId)
{
    if (!groupId)
        return std::nullopt;
    // The trimmed form is what gets stored, which lets clearGroupId() find members by plain
    // comparison with its own trimmed argument.
    QString trimmed = trimText(*groupId);
    if (trimmed.isEmpty() || trimmed == kDefaultGroupId)
        return std::nullopt;
    return trimmed;
}

// Callers pass text that is already trimmed, so a note of blanks ends up as none.
std::optional<QString> nonEmpty(QString text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

TodoEdit TodoEdit::of(const Todo &todo)
{
    // Both clear flags stay false, so passing the result to update() unchanged keeps the dates.
    // Emptying plannedDate or reminderAt in the edit is not enough to remove a date; the flag must
    // be set as well.
    return {
        .title = todo.title,
        .note = todo.note.value_or(QString()),
        .categoryId = todo.categoryId,
        .categoryIds = todo.categoryIds,
        .priority = todo.priority,
        .isNimboTask = todo.isNimboTask,
        .estimatedPomodoros = todo.estimatedPomodoros,
        .subtasks = todo.subtasks,
        .backgroundColorId = todo.backgroundColorId,
        .plannedDate = todo.plannedDate,
        .reminderAt = todo.reminderAt,
    };
}

TodoController::TodoController(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{}

void TodoController::setOnNimboTaskCompleted(std::function<void(const Todo &)> callback)
{
    // An empty function switches the callback off, since setStatus() tests it before calling.
    m_onNimboTaskCompleted = std::move(callback);
}

void TodoController::append(Todo todo)
{
    // The id is read before the value is moved away, and the index is told only once the list has
    // grown.
    m_dirtyIds.insert(todo.id);
    m_todos.append(std::make_shared<const Todo>(std::move(todo)));
    m_index.appended();
}

void TodoController::replaceAt(qsizetype index, Todo value, bool notifyListeners)
{
    m_dirtyIds.insert(value.id);
    // The old value is held until the index has compared it and the listeners have run. It may be
    // the last owner, so a reference taken from at(index) before this call must not be used after
    // it.
    const TodoSnapshot::Item previous = std::exchange(m_todos[index], std::make_shared<const Todo>(std::move(value)));
    m_index.replaced(index, *previous);
    if (notifyListeners)
        notify();
}

void TodoController::dismissNewBadgeAt(const QString &id, const DateTime &moment)
{
    // The moment has to be the updatedAt that the same change writes, because isNewBadgeVisible()
    // compares the two for equality in milliseconds.
    m_newBadgeDismissedAt.insert(id, moment.millisecondsSinceEpoch());
}

std::optional<QList<TodoSubtask>> TodoController::normalizeSubtasks(const QList<TodoSubtask> &subtasks)
{
    QList<TodoSubtask> normalized;
    normalized.reserve(subtasks.size());
    for (const TodoSubtask &subtask : subtasks) {
        QString title = trimText(subtask.title);
        // A blank title drops the subtask without an error, even one that was ticked. An input of
        // blanks only therefore gives an empty list, which is a success and distinct from none.
        if (title.isEmpty())
            continue;
        if (title.size() > TodoLimits::kSubtaskTitle) {
            setError(errorName(AppErrorCode::todoSubtaskTitleTooLong));
            return std::nullopt;
        }
        normalized.append({subtask.id, std::move(title), subtask.completed});
    }
    clearError();
    return normalized;
}

std::optional<Todo> TodoController::create(const NewTodo &draft)
{
    const QString title = trimText(draft.title);
    const QString note = trimText(draft.note);
    // Runs before the checks below because a success clears lastError and would wipe a title or
    // note error set earlier. Running first also lets those errors replace one set for a subtask.
    const auto subtasks = normalizeSubtasks(draft.subtasks);
    // The first failure in the order title, note, subtasks names the refusal.
    bool refused = true;
    // An empty title is refused with the same code as one that is too long.
    if (title.isEmpty() || title.size() > TodoLimits::kTitle)
        setError(errorName(AppErrorCode::todoTitleTooLong));
    else if (note.size() > TodoLimits::kNote)
        setError(errorName(AppErrorCode::todoNoteTooLong));
    else
        refused = !subtasks; // the normalisation has set the code
    if (refused) {
        notify();
        return std::nullopt;
    }

    const DateTime moment = now();
    qint64 sortOrder = 0;
    if (!m_todos.isEmpty()) {
        // Starts from the first stored value rather than 0 so that negative orders work: with -5
        // and -3 the new to-do gets -2. Tombstones count too, and an empty collection gives 0.
        qint64 largest = at(0).sortOrder;
        for (const TodoSnapshot::Item &todo : std::as_const(m_todos))
            largest = std::max(largest, todo->sortOrder);
        sortOrder = largest + 1;
    }
    auto [categoryId, categoryIds] = membership(draft.categoryId, draft.categoryIds);
    // The id source never repeats a value, so two creates within one microsecond stay apart.
    Todo todo{
        .id = QString::number(IdSource::nextMicroseconds(m_clock)),
        .title = title,
        .note = nonEmpty(note),
        .estimatedPomodoros = 1,
        .status = TodoStatus::pending,
        .categoryId = std::move(categoryId),
        .categoryIds = std::move(categoryIds),
        .priority = draft.priority,
        .isNimboTask = draft.isNimboTask,
        .sortOrder = sortOrder,
        .createdAt = moment,
        .updatedAt = moment,
        .backgroundColorId = normalizedBackgroundColorId(draft.backgroundColorId),
        .plannedDate = draft.plannedDate,
        .reminderAt = draft.reminderAt,
        .showNewBadge = false,
        .groupId = storedGroupId(draft.groupId),
        .subtasks = *subtasks,
    };
    // Appends a copy, so the value returned below does not depend on the collection, which a
    // listener may change during notify().
    append(todo);
    clearError();
    notify();
    return todo;
}

bool TodoController::update(const Todo &todo, const TodoEdit &edit)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return false;
    // A deleted to-do stays only as a tombstone: an edit that reaches it (an editor left open
    // while a sync deleted it) is refused rather than written onto what no screen shows.
    if (at(index).deletedAt) {
        setError(errorName(AppErrorCode::todoNotFound));
        notify();
        return false;
    }
    const QString title = trimText(edit.title);
    const QString note = trimText(edit.note);
    // As in create(), this comes before the other checks because a success clears lastError.
    const auto subtasks = normalizeSubtasks(edit.subtasks);
    bool refused = true;
    if (title.isEmpty() || title.size() > TodoLimits::kTitle)
        setError(errorName(AppErrorCode::todoTitleTooLong));
    else if (note.size() > TodoLimits::kNote)
        setError(errorName(AppErrorCode::todoNoteTooLong));
    else if (edit.estimatedPomodoros < 1 || edit.estimatedPomodoros > 12)
        setError(errorName(AppErrorCode::estimatedPomodorosOutOfRange));
    else
        refused = !subtasks; // the normalisation has set the code
    if (refused) {
        notify();
        return false;
    }

    auto [categoryId, categoryIds] = membership(edit.categoryId, edit.categoryIds);
    const std::optional<QString> color = normalizedBackgroundColorId(edit.backgroundColorId);
    // An edited to-do shows its new badge again.
    m_newBadgeDismissedAt.remove(todo.id);
    const Todo &stored = at(index);
    // A field left unset in the patch keeps its stored value, so removing a note or colour needs
    // its clear flag. Both flags are derived from the normalised input: a note of blanks or an
    // unrecognised colour removes what was stored.
    Todo updated = stored.copyWith({
        .title = title,
        .note = nonEmpty(note),
        .estimatedPomodoros = edit.estimatedPomodoros,
        .categoryId = std::move(categoryId),
        .categoryIds = std::move(categoryIds),
        .priority = edit.priority,
        .isNimboTask = edit.isNimboTask,
        .updatedAt = now(),
        .backgroundColorId = color,
        .plannedDate = edit.plannedDate,
        .reminderAt = edit.reminderAt,
        .subtasks = *subtasks,
        .clearNote = note.isEmpty(),
        .clearBackgroundColorId = !color,
        .clearPlannedDate = edit.clearPlannedDate,
        .clearReminderAt = edit.clearReminderAt,
    });
    // Must precede replaceAt(), whose notification lets listeners read lastError at once.
    clearError();
    replaceAt(index, std::move(updated));
    return true;
}

void TodoController::toggleCompleted(const Todo &todo)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return;
    // Decided from the stored status, so a stale argument cannot flip the to-do the wrong way.
    setStatus(index, at(index).status != TodoStatus::completed);
}

void TodoController::complete(const Todo &todo)
{
    const qsizetype index = indexOf(todo.id);
    if (index >= 0)
        setStatus(index, true);
}

void TodoController::setStatus(qsizetype index, bool complete)
{
    const TodoStatus status = complete ? TodoStatus::completed : TodoStatus::pending;
    const Todo &stored = at(index);
    // A status that already matches ends here, with no new updatedAt, no notification and no
    // completion callback.
    if (stored.status == status)
        return;
    const DateTime moment = now();
    dismissNewBadgeAt(stored.id, moment);

    // An unset firstCompletedAt keeps the stored one, so the first completion survives later
    // changes: completed on Monday, reopened on Tuesday and completed again on Wednesday, it still
    // says Monday. The archive mark is removed in both directions.
    TodoPatch patch{
        .status = status,
        .updatedAt = moment,
        .firstCompletedAt = complete && !stored.firstCompletedAt ? std::optional(moment) : std::nullopt,
        .clearArchivedAt = true,
    };
    // Reopening leaves patch.subtasks unset, so subtasks ticked by a completion stay ticked.
    if (complete) {
        QList<TodoSubtask> subtasks = stored.subtasks;
        for (TodoSubtask &subtask : subtasks)
            subtask.completed = true;
        patch.subtasks = std::move(subtasks);
        if (stored.isNimboTask
            && nimboExecutionStatusFromRaw(stored.nimboExecutionStatus) == NimboExecutionStatus::queued) {
            // Done by hand before a Worker took it: the task is closed, never run.
            patch.nimboExecutionStatus = QStringLiteral("completed");
            patch.nimboExecutionSummary = QStringLiteral("未执行：待办在排队期间被直接标记完成。");
            patch.nimboPaused = false;
            patch.clearNimboInterrupt = true;
            patch.clearNimboSteer = true;
        }
    }
    // A separate copy is needed for the callback below: replaceAt() notifies, after which `stored`
    // may be gone and a listener may have moved or replaced the item at this index.
    const Todo changed = stored.copyWith(patch);
    clearError();
    replaceAt(index, changed);
    if (complete && changed.isNimboTask && m_onNimboTaskCompleted)
        m_onNimboTaskCompleted(changed);
}

bool TodoController::toggleSubtaskCompleted(const Todo &todo, const QString &subtaskId)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return false;
    // Works on a copy of the list, since the stored value is shared with snapshots and must not
    // change.
    QList<TodoSubtask> subtasks = at(index).subtasks;
    const auto subtask = std::find_if(subtasks.begin(), subtasks.end(),
                                      [&](const TodoSubtask &candidate) { return candidate.id == subtaskId; });
    if (subtask == subtasks.end())
        return false;
    // Ticking the last open subtask does not complete the to-do; its status is left alone here.
    subtask->completed = !subtask->completed;
    const DateTime moment = now();
    dismissNewBadgeAt(todo.id, moment);
    Todo changed = at(index).copyWith({.updatedAt = moment, .subtasks = std::move(subtasks)});
    clearError();
    replaceAt(index, std::move(changed));
    return true;
}

bool TodoController::appendSubtasks(const Todo &todo, const QStringList &titles)
{
    const qsizetype index = indexOf(todo.id);
    // A deleted to-do is kept only as a tombstone: steps added to it would be lost from sight
    // while the caller reported them saved.
    if (index < 0 || at(index).deletedAt) {
        // A stale code from an earlier refusal would describe the wrong failure.
        setError(errorName(AppErrorCode::todoNotFound));
        notify();
        return false;
    }
    // One id per batch from the id source: a second batch in the same microsecond gets a later
    // stamp, so subtask ids never repeat within the to-do.
    const QString batch = QString::number(IdSource::nextMicroseconds(m_clock));
    QList<TodoSubtask> subtasks = at(index).subtasks;
    subtasks.reserve(subtasks.size() + titles.size());
    // The number is the position in `titles`, and blanks are dropped only afterwards, so ids can
    // have gaps: in batch 50, the titles "a", " " and "b" leave 50_0 and 50_2.
    for (qsizetype i = 0; i < titles.size(); ++i)
        subtasks.append({batch + u'_' + QString::number(i), titles[i], false});
    // Checks stored and new subtasks together, so the batch is added whole or not at all. A stored
    // title over the limit refuses it as well.
    const auto normalized = normalizeSubtasks(subtasks);
    if (!normalized) {
        notify();
        return false;
    }
    // No dismissal is recorded for this updatedAt, so a new badge dismissed earlier can show
    // again, unlike after toggleSubtaskCompleted().
    Todo changed = at(index).copyWith({.updatedAt = now(), .subtasks = *normalized});
    clearError();
    replaceAt(index, std::move(changed));
    return true;
}

void TodoController::deleteTodo(const Todo &todo)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return;
    const DateTime moment = now();
    dismissNewBadgeAt(todo.id, moment);
    // The item keeps its place in the list and indexOf() still finds it, so methods that must not
    // touch a deleted to-do have to test deletedAt themselves.
    replaceAt(index, at(index).copyWith({.updatedAt = moment, .deletedAt = moment}));
}

void TodoController::restore(const QList<Todo> &todos)
{
    restore(TodoSnapshot::of(todos));
}

void TodoController::restore(TodoSnapshot todos)
{
    m_todos = todos.items();
    // The list was swapped without the per-item appended() and replaced() calls, so the index has
    // to start over. The pending ids and queue belong to the previous collection and go with it,
    // while dismissed badges and lastError are kept.
    m_index.reset();
    m_dirtyIds.clear();
    m_pendingRemoteDeleteIds.clear();
    m_coldArchiveQueue.clear();
    notify();
}

void TodoController::clearGroupId(const QString &groupId)
{
    const QString trimmed = trimText(groupId);
    if (trimmed.isEmpty() || trimmed == kDefaultGroupId)
        return;
    const DateTime moment = now();
    bool any = false;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        if (at(i).groupId != trimmed)
            continue;
        // Notifying is put off until the loop is done, because a listener could call back and
        // change the list while it is being walked. Tombstones in the group are rewritten too.
        replaceAt(i, at(i).copyWith({.updatedAt = moment, .clearGroupId = true}), false);
        any = true;
    }
    if (any)
        notify();
}

void TodoController::setCategoryId(const Todo &todo, const QString &categoryId)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0)
        return;
    QString target = trimText(categoryId);
    if (target.isEmpty())
        target = kDefaultTodoCategoryId.toString();
    const QStringList current = at(index).membershipCategoryIds();
    // Returns early only when the target is the sole membership. A to-do in lists a and b that is
    // moved to a still continues and loses b.
    if (current.size() == 1 && current.first() == target)
        return;
    const DateTime moment = now();
    dismissNewBadgeAt(todo.id, moment);
    // The empty list is given explicitly, because an unset categoryIds would keep the old further
    // memberships.
    replaceAt(index, at(index).copyWith({.categoryId = target, .categoryIds = QStringList(), .updatedAt = moment}));
}

bool TodoController::migrateCategoryReferenceNames(const QList<std::pair<QString, QString>> &idsAndNames)
{
    QSet<QString> known;
    QHash<QString, QString> idByName;
    for (const auto &[id, name] : idsAndNames) {
        known.insert(id);
        idByName.insert(name, id); // a later list of the same name wins
    }
    // A known id wins over a name. With list 7 named Work and list 9 named Home, the entry Work
    // becomes 7, while 7 stays even if some list is named 7. An entry that matches neither is left
    // as it is.
    const auto needsRewrite = [&](const QString &entry) { return !known.contains(entry) && idByName.contains(entry); };

    bool any = false;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const Todo &todo = at(i);
        // Runs on every settings notification over the whole collection: look before building lists.
        const QString primary = trimText(todo.categoryId);
        // A blank primary is judged as the default list's id, so it is tested as the list it
        // stands for.
        bool stale = needsRewrite(primary.isEmpty() ? kDefaultTodoCategoryId.toString() : primary);
        for (qsizetype k = 0; !stale && k < todo.categoryIds.size(); ++k)
            stale = needsRewrite(trimText(todo.categoryIds[k]));
        if (!stale)
            continue;
        QStringList ids = todo.membershipCategoryIds();
        for (QString &entry : ids) {
            if (needsRewrite(entry))
                entry = idByName.value(entry);
        }
        // Goes through membership() again because rewriting can make entries equal: Work and 7
        // both end up as 7.
        auto [categoryId, categoryIds] = membership(ids.first(), ids.mid(1));
        // updatedAt is deliberately absent from the patch, so the repair does not bring back a
        // dismissed badge. replaceAt() still marks the to-do dirty, so it is handed out by
        // takeDirtyIds().
        replaceAt(i, todo.copyWith({.categoryId = std::move(categoryId), .categoryIds = std::move(categoryIds)}),
                  false);
        any = true;
    }
    if (any)
        notify();
    return any;
}

void TodoController::clearNewBadge(const Todo &todo)
{
    // Takes updatedAt from the caller's copy, not the stored value, so the dismissal covers the
    // version that was seen. If the to-do has changed since, its badge stays visible.
    const qint64 moment = todo.updatedAt.millisecondsSinceEpoch();
    const auto it = m_newBadgeDismissedAt.constFind(todo.id);
    // Repeating a dismissal sends no signal, so a listener that calls this again does not start an
    // endless round.
    if (it != m_newBadgeDismissedAt.cend() && it.value() == moment)
        return;
    m_newBadgeDismissedAt.insert(todo.id, moment);
    notify();
}

bool TodoController::isNewBadgeVisible(const Todo &todo) const
{
    if (!todo.isWithinNewBadgeWindow(now()))
        return false;
    const auto it = m_newBadgeDismissedAt.constFind(todo.id);
    // A dismissal holds for one version: recorded at 5000, it hides the badge while updatedAt is
    // 5000 and stops applying once a change sets 6000.
    return it == m_newBadgeDismissedAt.cend() || it.value() != todo.updatedAt.millisecondsSinceEpoch();
}

QStringList TodoController::takeDirtyIds()
{
    return m_dirtyIds.take();
}

QStringList TodoController::takePendingRemoteDeleteIds()
{
    return m_pendingRemoteDeleteIds.take();
}

QList<Todo> TodoController::takeColdArchiveQueue()
{
    // Leaves an empty queue behind, so an archived to-do is handed out once; a failed write must
    // come back through returnFromFailedColdArchive().
    return std::exchange(m_coldArchiveQueue, {});
}

void TodoController::markDirty(const QStringList &ids)
{
    m_dirtyIds.insert(ids);
}

void TodoController::returnPendingRemoteDeletes(const QStringList &ids)
{
    m_pendingRemoteDeleteIds.insert(ids);
}

void TodoController::returnFromFailedColdArchive(const QList<Todo> &todos)
{
    bool returned = false;
    for (const Todo &todo : todos) {
        // Done before the presence check, so the server delete is withdrawn even for an id that is
        // skipped.
        m_pendingRemoteDeleteIds.remove(todo.id);
        if (indexOf(todo.id) >= 0)
            continue;
        // Bypasses append() because that would mark the id dirty, and the to-do returns unchanged.
        // The index must still be told, right after the list grows.
        m_todos.append(std::make_shared<const Todo>(todo));
        m_index.appended();
        returned = true;
    }
    if (returned)
        notify();
}

} // namespace vellora
