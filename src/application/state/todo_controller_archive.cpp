// The to-do controller: the cold archive and reordering.
#include "application/state/todo_controller.h"

#include "core/ids.h"
#include "core/text.h"
#include "domain/todo/cold_archive_policy.h"
#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_list_group.h"

#include <algorithm>

namespace vellora {

Todo TodoController::archiveOut(const Todo &stored, const DateTime &moment)
{
    dismissNewBadgeAt(stored.id, moment);
    Todo archived = stored.copyWith({
        .status = TodoStatus::archived,
        .updatedAt = moment,
        .archivedAt = stored.archivedAt.value_or(moment),
        .clearReminderAt = true,
    });
    m_dirtyIds.remove(stored.id);
    m_pendingRemoteDeleteIds.insert(stored.id);
    m_coldArchiveQueue.append(archived);
    return archived;
}

std::optional<Todo> TodoController::archive(const Todo &todo, bool notifyListeners, std::optional<DateTime> moment)
{
    const qsizetype index = indexOf(todo.id);
    if (index < 0 || !ColdArchivePolicy::canManualColdArchive(at(index)))
        return std::nullopt;
    const Todo stored = *m_todos.takeAt(index);
    m_index.reset();
    Todo archived = archiveOut(stored, moment.value_or(now()));
    clearError();
    if (notifyListeners)
        notify();
    return archived;
}

QList<Todo> TodoController::coldArchiveDue(bool autoArchiveEnabled, qsizetype archivedCount)
{
    const DateTime moment = now();
    const qsizetype room = std::max<qsizetype>(0, kColdArchiveCapacity - archivedCount);
    QList<Todo> archived;
    if (room == 0)
        return archived;

    // One pass that keeps the rest, rather than one removal per archived to-do: a sweep can move
    // thousands out of a collection of tens of thousands.
    QList<TodoSnapshot::Item> kept;
    kept.reserve(m_todos.size());
    for (const TodoSnapshot::Item &item : std::as_const(m_todos)) {
        const Todo &todo = *item;
        const bool due = !todo.deletedAt
                         && (todo.status == TodoStatus::archived
                             || (autoArchiveEnabled && ColdArchivePolicy::shouldAutoColdArchive(todo, moment)));
        if (due && archived.size() < room)
            archived.append(archiveOut(todo, moment));
        else
            kept.append(item);
    }
    if (archived.isEmpty())
        return archived;
    m_todos = std::move(kept);
    m_index.reset();
    clearError();
    notify();
    return archived;
}

void TodoController::restoreFromColdArchive(const Todo &todo)
{
    const DateTime moment = now();
    // A fresh id: archiving deleted the old record on the server, whose tombstone would win over
    // every later upload of the same id and take the restored to-do away again at the next pull.
    Todo restored = todo.copyWith({
        .status = todo.firstCompletedAt ? TodoStatus::completed : TodoStatus::pending,
        .updatedAt = moment,
        .clearArchivedAt = true,
        .clearDeletedAt = true,
        .clearReminderAt = true,
    });
    restored.id = QString::number(IdSource::nextMicroseconds(m_clock));
    dismissNewBadgeAt(restored.id, moment);

    const qsizetype index = indexOf(todo.id);
    if (index >= 0) {
        // The old id is still here (a pulled tombstone, or a copy from another device): the
        // restored to-do takes its place and the old record goes on the server.
        m_dirtyIds.remove(todo.id);
        m_pendingRemoteDeleteIds.insert(todo.id);
        clearError();
        replaceAt(index, std::move(restored));
        return;
    }
    append(std::move(restored));
    clearError();
    notify();
}

void TodoController::reorder(const TodoSnapshot &visible, qsizetype oldIndex, qsizetype newIndex)
{
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= visible.size() || newIndex >= visible.size()
        || oldIndex == newIndex)
        return;
    QList<TodoSnapshot::Item> order = visible.items();
    const TodoSnapshot::Item moved = order.takeAt(oldIndex);
    const std::optional<int> targetImportance = importanceForInsertIndex(TodoSnapshot(order).toList(), newIndex);
    order.insert(newIndex, moved);
    applyOrder(order, moved->id, targetImportance, {});
}

void TodoController::reorderIntoGroup(const Todo &moved, const TodoSnapshot &visible, const QString &groupId)
{
    const auto at = std::find_if(visible.begin(), visible.end(), [&](const Todo &t) { return t.id == moved.id; });
    if (at == visible.end())
        return;
    const qsizetype movedIndex = at - visible.begin();
    QList<TodoSnapshot::Item> others = visible.items();
    others.removeAt(movedIndex);
    const std::optional<int> targetImportance =
        importanceForInsertIndex(TodoSnapshot(others).toList(), std::clamp<qsizetype>(movedIndex, 0, others.size()));

    const QString group = trimText(groupId);
    TodoPatch groupPatch;
    if (group.isEmpty() || group == kDefaultGroupId)
        groupPatch.clearGroupId = true;
    else
        groupPatch.groupId = group;
    applyOrder(visible.items(), moved.id, targetImportance, std::move(groupPatch));
}

void TodoController::applyOrder(const QList<TodoSnapshot::Item> &order, const QString &movedId,
                                std::optional<int> targetImportance, TodoPatch movedPatch)
{
    const DateTime moment = now();
    dismissNewBadgeAt(movedId, moment);
    for (qsizetype position = 0; position < order.size(); ++position) {
        const qsizetype index = indexOf(order[position]->id);
        if (index < 0)
            continue;
        const Todo &stored = at(index);
        const bool isMoved = stored.id == movedId;
        TodoPatch patch = isMoved ? movedPatch : TodoPatch{};
        patch.sortOrder = position;
        patch.updatedAt = moment;
        // The moved to-do takes its new neighbour's importance. Dropped among unshaded to-dos it
        // loses its shade, but a named or custom colour is the user's choice and stays.
        if (isMoved && targetImportance && *targetImportance != importanceOf(stored.backgroundColorId)) {
            if (*targetImportance < 0)
                patch.clearBackgroundColorId = true;
            else
                patch.backgroundColorId = backgroundColorIdForImportance(*targetImportance);
        }
        replaceAt(index, stored.copyWith(patch), false);
    }
    notify();
}

} // namespace vellora
