/*
 * Works out what dragging a to-do on the list page would lead to, without changing any stored
 * list. The flat and grouped previews turn the held position into an insertion slot, leave the
 * dragged to-do out of its neighbours and ask importanceForInsertIndex for the result. Grouped
 * previews and grouped drops share movedRows and groupAround, so both choose the target group by
 * the same rule. Indices are checked before any row is read, and an unusable one gives no result.
 */
#include "features/lists/todo_drag_preview.h"

#include "domain/todo/todo_background_color_id.h"
#include "domain/todo/todo_list_group.h"
#include "features/todos/todo_card_model.h"

#include <algorithm>
#include <cmath>

namespace vellora {

namespace {

constexpr double s_headerExtent = 48;
constexpr double s_rowExtent = 72;

// Rows with the row at `from` moved to `to` (clamped).
QList<GroupDragRow> movedRows(QList<GroupDragRow> rows, qsizetype from, qsizetype to)
{
    // `to` is an index in the list after the removal, so callers moving a row down pass one less
    // than the slot they found. The clamp sees the shortened list, where its size means the end.
    const GroupDragRow row = rows.takeAt(from);
    rows.insert(std::clamp<qsizetype>(to, 0, rows.size()), row);
    return rows;
}

// The group a row at `at` falls into (the nearest header at or above it) and that group's to-dos
// in row order.
std::pair<QString, QList<TodoSnapshot::Item>> groupAround(const QList<GroupDragRow> &rows, qsizetype at)
{
    QString target = kDefaultGroupId.toString();
    for (qsizetype i = at; i >= 0; --i) {
        if (rows[i].isHeader()) {
            target = rows[i].groupId;
            break;
        }
    }
    // Rows above the first header belong to the default group.
    bool inside = target == kDefaultGroupId;
    QList<TodoSnapshot::Item> ordered;
    for (const GroupDragRow &row : rows) {
        if (row.isHeader())
            inside = row.groupId == target;
        else if (inside)
            ordered.append(row.todo);
    }
    return {target, ordered};
}

QList<Todo> valuesOf(const QList<TodoSnapshot::Item> &items)
{
    QList<Todo> values;
    values.reserve(items.size());
    for (const TodoSnapshot::Item &item : items)
        values.append(*item);
    return values;
}

} // namespace

int todoCardExtent(const Todo &todo, bool expandSubtasks)
{
    return todo_card::height(todo, expandSubtasks);
}

int groupHeaderExtent(bool embedded)
{
    return embedded ? 36 : 48;
}

Todo todoWithPreviewImportance(const Todo &todo, int importance)
{
    if (importance >= 0)
        return todo.copyWith({.backgroundColorId = backgroundColorIdForImportance(importance)});
    if (TodoBackgroundColorId::variantIndexOf(todo.backgroundColorId))
        return todo.copyWith({.clearBackgroundColorId = true});
    return todo;
}

std::optional<int> flatPreviewImportance(const TodoSnapshot &todos, qsizetype index, double position, double rowExtent)
{
    if (index < 0 || index >= todos.size() || rowExtent <= 0)
        return std::nullopt;
    // With rows 72 high, a centre at 250 gives 250 / 72 = 3.47 and so slot 3. A to-do from index 1
    // then lands at 2 among the others, because taking it out shifts the later rows up by one.
    const qsizetype slot = std::clamp<qsizetype>(qsizetype(std::round(position / rowExtent)), 0, todos.size());
    QList<TodoSnapshot::Item> others = todos.items();
    others.removeAt(index);
    const qsizetype at = std::clamp<qsizetype>(index < slot ? slot - 1 : slot, 0, others.size());
    return importanceForInsertIndex(valuesOf(others), at);
}

std::optional<GroupedDrop> groupedDrop(const QList<GroupDragRow> &rows, qsizetype oldIndex, qsizetype newIndex)
{
    if (oldIndex < 0 || oldIndex >= rows.size() || rows[oldIndex].isHeader())
        return std::nullopt;
    // For rows [header A, a, header B, b], the drop (1, 4) gives `to` = 3 and the order [header A,
    // header B, b, a], so `a` joins B after `b`.
    const qsizetype to = oldIndex < newIndex ? newIndex - 1 : newIndex;
    if (to < 0 || to > rows.size() - 1)
        return std::nullopt;
    const QList<GroupDragRow> moved = movedRows(rows, oldIndex, to);
    const qsizetype at = std::clamp<qsizetype>(to, 0, moved.size() - 1);
    auto [groupId, ordered] = groupAround(moved, at);
    if (ordered.isEmpty())
        return std::nullopt;
    return GroupedDrop{*rows[oldIndex].todo, groupId, TodoSnapshot(ordered)};
}

std::optional<int> groupedPreviewImportance(const QList<GroupDragRow> &rows, qsizetype index, double position)
{
    if (index < 0 || index >= rows.size() || rows[index].isHeader())
        return std::nullopt;
    qsizetype slot = rows.size();
    double left = position;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const double extent = rows[k].isHeader() ? s_headerExtent : s_rowExtent;
        // A row's upper half means the slot before it, its lower half the slot after it. With a
        // header and then a to-do, position 100 leaves 52 below the header, past the to-do's
        // middle at 36, so the slot is 2. Positions beyond the last row keep rows.size().
        if (left < extent / 2) {
            slot = k;
            break;
        }
        left -= extent;
        if (left < 0) {
            slot = k + 1;
            break;
        }
    }
    const QList<GroupDragRow> moved = movedRows(rows, index, index < slot ? slot - 1 : slot);
    const QString draggedId = rows[index].todo->id;
    qsizetype movedAt = 0;
    for (qsizetype i = 0; i < moved.size(); ++i) {
        if (!moved[i].isHeader() && moved[i].todo->id == draggedId) {
            movedAt = i;
            break;
        }
    }
    auto [groupId, ordered] = groupAround(moved, movedAt);
    qsizetype draggedAt = -1;
    QList<TodoSnapshot::Item> others;
    // The number of group members met before the dragged one is its insertion index once it is
    // left out.
    for (const TodoSnapshot::Item &todo : ordered) {
        if (todo->id == draggedId)
            draggedAt = others.size();
        else
            others.append(todo);
    }
    if (draggedAt < 0)
        return std::nullopt;
    return importanceForInsertIndex(valuesOf(others), std::clamp<qsizetype>(draggedAt, 0, others.size()));
}

} // namespace vellora
