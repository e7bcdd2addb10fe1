/*
 * Keeps lookup tables beside a to-do collection it only refers to, so the owner must report each
 * change through reset, appended or replaced. Two stale flags split the work: ensure rebuilds
 * positions, list numbers and rows, while the sort waits until standardOrder is asked for. The
 * incremental paths patch the tables only while they are current and otherwise leave the work to
 * the next query. Comparisons read the rows, so a row and the order must be updated in a fixed
 * sequence.
 */
#include "application/state/todo_view_index.h"

#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"

#include <algorithm>

namespace vellora {

const QString &defaultListIdText()
{
    static const QString s_id = kDefaultTodoCategoryId.toString();
    return s_id;
}

QString trimmedIdText(const QString &stored, QStringView trimmed)
{
    // Trimming only removes characters, so equal sizes mean equal texts, and returning the stored
    // string shares its data instead of allocating a copy.
    return trimmed.size() == stored.size() ? stored : trimmed.toString();
}

bool TodoViewRow::hasList(int number) const
{
    // Searches the filled slots only; when moreLists is set, a false result does not settle
    // membership.
    for (int i = 0; i < listCount; ++i) {
        if (lists[static_cast<std::size_t>(i)] == number)
            return true;
    }
    return false;
}

void TodoViewIndex::ensure()
{
    if (!m_stale)
        return;
    m_positions.clear();
    m_positions.reserve(m_todos.size());
    // Backwards, so that the first of two to-dos with the same id wins.
    for (qsizetype i = m_todos.size() - 1; i >= 0; --i)
        m_positions.insert(m_todos[i]->id, i);
    m_listNumbers.clear();
    m_rows.clear();
    m_rows.reserve(static_cast<std::size_t>(m_todos.size()));
    for (const TodoSnapshot::Item &todo : m_todos)
        m_rows.push_back(rowOf(*todo));
    // The rows are fresh but the order still describes the old collection; marking it stale here
    // lets indexOf, rows and listNumber avoid paying for a sort.
    m_stale = false;
    m_orderStale = true;
}

int TodoViewIndex::numberFor(const QString &listId)
{
    auto it = m_listNumbers.constFind(listId);
    // The size before the insertion becomes the number, so new ids get 0, 1, 2 and so on until the
    // next rebuild clears the table.
    if (it == m_listNumbers.cend())
        it = m_listNumbers.insert(listId, static_cast<int>(m_listNumbers.size()));
    return it.value();
}

TodoViewRow TodoViewIndex::rowOf(const Todo &todo)
{
    // Absent dates are stored as 0, which is also a real instant, so the has flags must be checked
    // before the values are used.
    TodoViewRow row{
        .sortOrder = todo.sortOrder,
        .createdAt = todo.createdAt.microsecondsSinceEpoch(),
        .updatedAt = todo.updatedAt.microsecondsSinceEpoch(),
        .firstCompletedAt = todo.firstCompletedAt ? todo.firstCompletedAt->microsecondsSinceEpoch() : 0,
        .plannedAt = todo.plannedDate ? todo.plannedDate->microsecondsSinceEpoch() : 0,
        .importance = static_cast<qint8>(importanceOf(todo.backgroundColorId)),
        .status = todo.status,
        .deleted = todo.deletedAt.has_value(),
        .nimboTask = todo.isNimboTask,
        .executionCompleted = nimboExecutionStatusFromRaw(todo.nimboExecutionStatus) == NimboExecutionStatus::completed,
        .hasPlannedDate = todo.plannedDate.has_value(),
        .plannedUtc = todo.plannedDate && todo.plannedDate->isUtc(),
        .hasFirstCompletedAt = todo.firstCompletedAt.has_value(),
    };
    anyListId(todo, [&](QStringView trimmed, const QString &stored) {
        const int number = numberFor(trimmedIdText(stored, trimmed));
        // Tested before the slot limit, so a repeated list neither takes a second slot nor sets
        // moreLists. With lists A, B, A, C, D the four slots hold A, B, C, D; a fifth distinct
        // list sets the flag and ends the walk.
        if (row.hasList(number))
            return false;
        if (row.listCount == TodoViewRow::kListSlots) {
            row.moreLists = true;
            return true;
        }
        row.lists[static_cast<std::size_t>(row.listCount++)] = number;
        return false;
    });
    return row;
}

bool TodoViewIndex::before(qsizetype a, qsizetype b) const
{
    const TodoViewRow &x = m_rows[static_cast<std::size_t>(a)];
    const TodoViewRow &y = m_rows[static_cast<std::size_t>(b)];
    if (x.importance != y.importance)
        return x.importance > y.importance;
    if (x.sortOrder != y.sortOrder)
        return x.sortOrder < y.sortOrder;
    if (x.createdAt != y.createdAt)
        return x.createdAt < y.createdAt;
    // The position breaks the last tie, so no two different to-dos compare equal. That makes the
    // sort result unique and lets replaced find an exact entry by binary search.
    return a < b;
}

void TodoViewIndex::appended()
{
    if (m_stale)
        return;
    const qsizetype position = m_todos.size() - 1;
    const Todo &todo = *m_todos.last();
    // An earlier to-do with the same id keeps its entry, matching the rebuild, where the first one
    // wins.
    if (!m_positions.contains(todo.id))
        m_positions.insert(todo.id, position);
    // The row must exist before the search below, because before reads it through the new
    // position.
    m_rows.push_back(rowOf(todo));
    if (!m_orderStale) {
        const auto at = std::upper_bound(m_order.begin(), m_order.end(), position,
                                         [this](qsizetype a, qsizetype b) { return before(a, b); });
        m_order.insert(at, position);
    }
}

void TodoViewIndex::replaced(qsizetype position, const Todo &previous)
{
    if (m_stale)
        return;
    const Todo &todo = *m_todos[position];
    // A changed id can uncover or hide a duplicate elsewhere, so the whole index is rebuilt at the
    // next query.
    if (todo.id != previous.id) {
        m_stale = true;
        return;
    }
    TodoViewRow &row = m_rows[static_cast<std::size_t>(position)];
    const TodoViewRow changed = rowOf(todo);
    const bool moves = changed.importance != row.importance || changed.sortOrder != row.sortOrder
                       || changed.createdAt != row.createdAt;
    if (!moves || m_orderStale) {
        row = changed;
        return;
    }
    // One to-do moving (an importance change, a drop) is taken out and put back in place; a batch
    // that moves many (a reordered list) sorts once at the next query instead.
    const auto before = [this](qsizetype a, qsizetype b) { return this->before(a, b); };
    const auto at = std::lower_bound(m_order.begin(), m_order.end(), position, before); // by the old key
    // The 65th move since the last sort gives up on single moves. Storing the new row without
    // moving its entry leaves the order unsorted, hence the stale flag.
    if (++m_moved > kMovesBeforeSort || at == m_order.end() || *at != position) {
        row = changed;
        m_orderStale = true;
        return;
    }
    // Erase first, while the row still holds the old key; the remaining entries are then sorted,
    // and the new key can be stored and its place searched for.
    m_order.erase(at);
    row = changed;
    m_order.insert(std::upper_bound(m_order.begin(), m_order.end(), position, before), position);
}

qsizetype TodoViewIndex::indexOf(const QString &id)
{
    ensure();
    const auto it = m_positions.constFind(id);
    return it == m_positions.cend() ? -1 : it.value();
}

const std::vector<TodoViewRow> &TodoViewIndex::rows()
{
    ensure();
    return m_rows;
}

const std::vector<qsizetype> &TodoViewIndex::standardOrder()
{
    ensure();
    if (m_orderStale) {
        // Starts from the positions 0 to n-1 and sorts those, leaving the rows in collection
        // order.
        m_order.resize(m_rows.size());
        for (std::size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = static_cast<qsizetype>(i);
        std::sort(m_order.begin(), m_order.end(), [this](qsizetype a, qsizetype b) { return before(a, b); });
        m_orderStale = false;
        m_moved = 0;
    }
    return m_order;
}

int TodoViewIndex::listNumber(QStringView listId)
{
    ensure();
    // Only looks the id up; unlike numberFor, a query never adds a number.
    return m_listNumbers.value(listId.toString(), -1);
}

} // namespace vellora
