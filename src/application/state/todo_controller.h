#pragma once

#include "application/state/ordered_id_set.h"
#include "application/state/todo_view_index.h"
#include "core/date_time.h"
#include "domain/nimbo/nimbo_execution_run.h"
#include "domain/nimbo/nimbo_queue_entry.h"
#include "domain/nimbo/nimbo_queue_group.h"
#include "domain/todo/recently_updated_groups.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vellora {

// What `TodoController::create` makes a to-do from.
struct NewTodo
{
    QString title{};
    QString note{};
    QString categoryId{};
    QStringList categoryIds{};
    TodoPriority priority = TodoPriority::medium;
    bool isNimboTask = false;
    // A colour name, an importance level "0" to "5" or a "#" colour; none (or "none") for no colour.
    std::optional<QString> backgroundColorId{};
    std::optional<DateTime> plannedDate{};
    std::optional<DateTime> reminderAt{};
    QList<TodoSubtask> subtasks{};
    // Blank or "group_default" means the list's default group.
    std::optional<QString> groupId{};
};

// The editable fields `TodoController::update` writes, all of them at once. Start from of(todo) so
// that a field the editor does not touch keeps its value instead of falling back to a default.
struct TodoEdit
{
    QString title{};
    QString note{};
    QString categoryId{};
    QStringList categoryIds{};
    TodoPriority priority = TodoPriority::medium;
    bool isNimboTask = false;
    int estimatedPomodoros = 1;
    QList<TodoSubtask> subtasks{};
    // None (or "none") clears the colour.
    std::optional<QString> backgroundColorId{};
    // A given date replaces the stored one, the clear flag removes it, neither keeps it.
    std::optional<DateTime> plannedDate{};
    bool clearPlannedDate = false;
    std::optional<DateTime> reminderAt{};
    bool clearReminderAt = false;

    static TodoEdit of(const Todo &todo);
};

// The named filters of a view; each left at its default admits everything.
struct TodoViewFilter
{
    // Only to-dos in this list (by membership).
    std::optional<QString> categoryId{};
    std::optional<bool> isNimboTask{};
    // Above 0: only to-dos of at least this importance.
    int minImportance = 0;
    // Only to-dos planned for today (local calendar day).
    bool onlyToday = false;
    // The orphan view: only to-dos in none of these lists. categoryId, onlyToday and
    // minImportance are then ignored.
    std::optional<QSet<QString>> orphanOutsideCategoryIds{};
};

// Done and total of a view.
struct TodoListProgress
{
    qsizetype done = 0;
    qsizetype total = 0;

    friend bool operator==(const TodoListProgress &, const TodoListProgress &) = default;
};

// A report on a Nimbo task's execution. The engine and the screens name the fields instead of
// passing them by position, so every caller reads the same way.
struct NimboExecutionStateChange
{
    QString todoId{};
    // A NimboExecutionStatus name; "succeeded" is stored as "completed", and "interrupted" as
    // "queued" with the task paused.
    QString status{};
    QString summary{};
    // None keeps the stored report.
    std::optional<QString> report{};
    std::optional<DateTime> endedAt{};
    std::optional<QString> interruptStage{};
    std::optional<bool> resumeAvailable{};
    // Replaces a recorded run of the same conversation id and goes to the end.
    std::optional<NimboExecutionRun> appendRun{};
    // Drops all five target fields, whatever else is given.
    bool clearTarget = false;
    // Drops an earlier interrupt request with its stage and result (a new hand-off).
    bool clearInterrupt = false;
    std::optional<QString> targetWorkerId{};
    std::optional<QString> targetWorkerName{};
    std::optional<QString> targetDeviceId{};
    std::optional<QString> targetAgentProvider{};
    std::optional<QString> targetSystemPrompt{};
};

// The Worker a Nimbo task is handed to. A blank id takes the task away from every Worker.
struct NimboWorkerAssignment
{
    QString workerId{};
    std::optional<QString> workerName{};
    std::optional<QString> deviceId{};
    std::optional<QString> agentProvider{};
};

// The one holder of the owner's to-dos: every change is validated and applied here, every view
// asks its queries here, and the hand-off state of Nimbo tasks changes only here. Emits changed()
// synchronously after each change; listeners may call back into the controller from their slot
// (the root drains the dirty ids and the archive queue from inside the notification), so no
// operation touches its state after notifying. Does no I/O and starts no timers. What it hands out
// never changes afterwards: single to-dos are copies, lists are snapshots of immutable values.
class TodoController : public QObject
{
    Q_OBJECT

public:
    // The most to-dos the cold archive holds.
    static constexpr qsizetype kColdArchiveCapacity = 20000;

    explicit TodoController(const Clock &clock, QObject *parent = nullptr);

    // The AppErrorCode name of the last refused change; cleared by the next successful one.
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Called after a Nimbo task was marked completed, with the stored value.
    void setOnNimboTaskCompleted(std::function<void(const Todo &)> callback);

    // --- Changes. A to-do argument is looked up by id; the change is built from the stored value,
    // so a stale copy held by a screen never undoes what happened since it was taken.

    // The new to-do, or none when refused (lastError set). Notifies either way.
    std::optional<Todo> create(const NewTodo &draft);
    // False without notification when the to-do is gone; false with lastError when refused, and
    // with "todoNotFound" when only its deletion tombstone is left.
    bool update(const Todo &todo, const TodoEdit &edit);
    // Reopens a completed to-do, completes any other (with its subtasks).
    void toggleCompleted(const Todo &todo);
    // Completes the to-do (with its subtasks) unless it is completed already.
    void complete(const Todo &todo);
    bool toggleSubtaskCompleted(const Todo &todo, const QString &subtaskId);
    // Adds unchecked subtasks after the stored ones. Refused with lastError when a title is too
    // long or the to-do is gone.
    bool appendSubtasks(const Todo &todo, const QStringList &titles);
    // Takes a completed or archived to-do out of the collection into the cold-archive queue and
    // queues its server delete. The archived copy, or none.
    std::optional<Todo> archive(const Todo &todo, bool notifyListeners = true,
                                std::optional<DateTime> moment = std::nullopt);
    // Archives the to-dos marked archived and, when automatic archiving is on, those completed a
    // week ago or more, as many as the cold archive has room for. Notifies once.
    QList<Todo> coldArchiveDue(bool autoArchiveEnabled, qsizetype archivedCount);
    // Brings an archived to-do back under a new id: its old record was deleted on the server, and a
    // deleted record is never revived, so it must sync as a new one.
    void restoreFromColdArchive(const Todo &todo);
    // Soft delete: the tombstone stays so that the delete can travel.
    void deleteTodo(const Todo &todo);
    // Replaces the whole collection (load, sync merge, workspace switch, import) and empties the
    // dirty ids, the pending server deletes and the cold-archive queue. The snapshot form adopts
    // the shared values as they are (a load builds them off the UI thread).
    void restore(const QList<Todo> &todos);
    void restore(TodoSnapshot todos);
    // Moves a to-do within a visible list; it takes the importance of its new neighbour.
    void reorder(const TodoSnapshot &visible, qsizetype oldIndex, qsizetype newIndex);
    // `visible` is the list in its new order, the moved to-do already in place.
    void reorderIntoGroup(const Todo &moved, const TodoSnapshot &visible, const QString &groupId);
    void clearGroupId(const QString &groupId);
    // Moves a to-do into exactly one list (blank: the default list).
    void setCategoryId(const Todo &todo, const QString &categoryId);
    // Rewrites list references that hold a list's name instead of its id. `categories` is the list
    // catalogue: values with `id` and `name`. True when any to-do changed.
    template<typename Category>
    bool migrateCategoryReferences(const QList<Category> &categories)
    {
        QList<std::pair<QString, QString>> idsAndNames;
        idsAndNames.reserve(categories.size());
        for (const Category &category : categories)
            idsAndNames.append({category.id, category.name});
        return migrateCategoryReferenceNames(idsAndNames);
    }
    void clearNewBadge(const Todo &todo);
    bool isNewBadgeVisible(const Todo &todo) const;

    // The drains of the root, each in insertion order; each empties what it hands out.
    QStringList takeDirtyIds();
    QStringList takePendingRemoteDeleteIds();
    QList<Todo> takeColdArchiveQueue();
    // What the drains would hand out now, left in place.
    QStringList dirtyIds() const { return m_dirtyIds.toList(); }
    QStringList pendingRemoteDeleteIds() const { return m_pendingRemoteDeleteIds.toList(); }
    // Hands ids back for upload; no notification.
    void markDirty(const QStringList &ids);
    // Hands server deletes back that were taken but could not be queued; no notification.
    void returnPendingRemoteDeletes(const QStringList &ids);
    // Takes back archived to-dos whose archive write failed, as they were handed out (the next
    // sweep tries again), and drops their server deletes: nothing may leave the server that is
    // not kept here. Ids present again meanwhile are skipped. Notifies when any came back.
    void returnFromFailedColdArchive(const QList<Todo> &todos);

    // --- Queries. Linear in the collection; nothing changes, nothing notifies.

    // Everything, tombstones included, in collection order.
    TodoSnapshot todos() const { return TodoSnapshot(m_todos); }
    qsizetype size() const { return m_todos.size(); }
    std::optional<Todo> todoById(const QString &id) const;
    // Open to-dos (pending, in progress) of a view, in the standard order: higher importance
    // first, then smaller sortOrder, then earlier creation.
    TodoSnapshot activeTodos(const TodoViewFilter &filter = {}) const;
    TodoSnapshot completedInList(const TodoViewFilter &filter = {}) const;
    // On the Nimbo list an open to-do whose agent has finished counts as done.
    TodoListProgress listProgress(const TodoViewFilter &filter = {}) const;
    // Every status, tombstones excluded; 0 for a blank id.
    qsizetype countInCategory(const QString &categoryId) const;
    // Every list id used by a live to-do, once each, sorted.
    QStringList categoryIds() const;
    // Live, not archived, with a planned date; in the standard order.
    TodoSnapshot scheduledTodos() const;
    RecentlyUpdatedGroups recentlyUpdatedGroups(std::chrono::microseconds window) const;

    // --- Nimbo execution state. None of these sets lastError; a refusal is a false result.

    void setExecutionState(const NimboExecutionStateChange &change);
    void setNimboTask(const Todo &todo, bool isNimboTask);
    bool requestNimboSteer(const Todo &todo, const QString &note);
    bool clearNimboSteerRequest(const Todo &todo);
    bool requestNimboInterrupt(const Todo &todo);
    bool markNimboInterruptUnresponsive(const Todo &todo);
    bool stopNimboQueue(const Todo &todo);
    bool requeueNimboTodo(const Todo &todo, bool continueSession);
    bool reassignNimboWorker(const Todo &todo, const NimboWorkerAssignment &worker);
    bool releaseNimboWorkerAssignment(const Todo &todo);
    // Releases a paused task (the first half of "run now").
    bool setNimboPaused(const Todo &todo);
    // Puts a task at the front of its queue (the second half of "run now").
    bool setNimboQueueOrder(const Todo &todo);
    // Every live Nimbo to-do that is not completed, in collection order.
    QList<NimboQueueEntry> nimboQueueEntries() const;
    // What the Worker may claim now, in claim order.
    TodoSnapshot nimboClaimableFor(const QString &workerId) const;
    NimboQueueGroup nimboGroupOf(const Todo &todo) const;

Q_SIGNALS:
    void changed();

private:
    DateTime now() const { return m_clock.now(); }
    const Todo &at(qsizetype index) const { return *m_todos[index]; }
    // Position of the first to-do with the id, or -1.
    qsizetype indexOf(const QString &id) const { return m_index.indexOf(id); }
    void append(Todo todo);
    // Puts the value at the position, marks it dirty and, when asked, notifies (last).
    void replaceAt(qsizetype index, Todo value, bool notifyListeners = true);
    void notify() { Q_EMIT changed(); }
    void setError(const QString &code) { m_lastError = code; }
    void clearError() { m_lastError.reset(); }
    void dismissNewBadgeAt(const QString &id, const DateTime &moment);

    // Trimmed titles, blanks dropped. None (and lastError set) when a title is too long; a
    // success clears lastError.
    std::optional<QList<TodoSubtask>> normalizeSubtasks(const QList<TodoSubtask> &subtasks);
    void setStatus(qsizetype index, bool complete);
    // The bookkeeping of one archived to-do (it is already out of the collection): badge, drains.
    Todo archiveOut(const Todo &stored, const DateTime &moment);
    // Writes the order of a reordered view: sortOrder = position, updatedAt now; the moved to-do
    // also takes the target importance and `movedPatch`.
    void applyOrder(const QList<TodoSnapshot::Item> &order, const QString &movedId, std::optional<int> targetImportance,
                    TodoPatch movedPatch);
    bool migrateCategoryReferenceNames(const QList<std::pair<QString, QString>> &idsAndNames);
    TodoSnapshot viewTodos(const TodoViewFilter &filter, bool completed) const;
    // Applies a Nimbo change to the stored to-do: `build` gives the new value or none (refused).
    template<typename Build>
    bool changeNimbo(const Todo &todo, Build build);

    const Clock &m_clock;
    // Shared immutable values: a query or todos() hands out the pointers, and a change puts a new
    // value in place of the old one, which stays valid for whoever still holds it.
    QList<TodoSnapshot::Item> m_todos;
    OrderedIdSet m_dirtyIds;
    OrderedIdSet m_pendingRemoteDeleteIds;
    QList<Todo> m_coldArchiveQueue;
    // Per to-do id, the updatedAt (milliseconds) whose new badge is dismissed.
    QHash<QString, qint64> m_newBadgeDismissedAt;
    std::optional<QString> m_lastError;
    std::function<void(const Todo &)> m_onNimboTaskCompleted;

    // Positions, view rows and the standard order; queries bring it up to date on use.
    mutable TodoViewIndex m_index{m_todos};
};

} // namespace vellora
