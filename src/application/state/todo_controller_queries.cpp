// The to-do controller: what the views show. Views ask on every notification (the home page once
// a second), over collections of tens of thousands of to-dos: each query is one pass over the
// compact view rows in the standard order kept by the index, and shares the to-dos it returns
// instead of copying them.
#include "application/state/todo_controller.h"

#include "core/text.h"

#include <QDate>

#include <algorithm>
#include <vector>

namespace vellora {

namespace {

// Membership in one list. Rows hold list numbers, so only a to-do in more lists than a row holds
// is read. A blank id matches nothing: no list id of a to-do is blank.
class ListMembership
{
public:
    ListMembership(QString listId, int number)
        : m_listId(std::move(listId))
        , m_number(number)
    {}

    bool contains(const TodoViewRow &row, const Todo &todo) const
    {
        if (m_number >= 0 && row.hasList(m_number))
            return true;
        return row.moreLists && anyListId(todo, [&](QStringView id, const QString &) { return id == m_listId; });
    }

private:
    QString m_listId;
    int m_number;
};

// Today as two instant ranges: a local planned date must fall in today's local day, a UTC one on
// the UTC day of the same date (each value is read in its own zone).
struct Today
{
    qint64 localBegin = 0;
    qint64 localEnd = 0;
    qint64 utcBegin = 0;
    qint64 utcEnd = 0;

    explicit Today(const DateTime &now)
    {
        const QDate date = now.toLocal().date();
        localBegin = DateTime::startOfLocalDay(date).microsecondsSinceEpoch();
        localEnd = DateTime::startOfLocalDay(date.addDays(1)).microsecondsSinceEpoch();
        utcBegin = DateTime::utc(date.year(), date.month(), date.day()).microsecondsSinceEpoch();
        utcEnd = utcBegin + 24LL * 60 * 60 * 1000 * 1000;
    }

    bool contains(const TodoViewRow &row) const
    {
        if (!row.hasPlannedDate)
            return false;
        const qint64 at = row.plannedAt;
        return row.plannedUtc ? (at >= utcBegin && at < utcEnd) : (at >= localBegin && at < localEnd);
    }
};

// The view filter with everything read once.
class ViewFilter
{
public:
    ViewFilter(const TodoViewFilter &filter, const DateTime &now, TodoViewIndex &index)
        : m_filter(filter)
    {
        if (filter.categoryId) {
            QString listId = trimText(*filter.categoryId);
            const int number = index.listNumber(listId);
            m_list.emplace(std::move(listId), number);
        }
        if (filter.onlyToday)
            m_today.emplace(now);
        if (filter.orphanOutsideCategoryIds) {
            for (const QString &id : *filter.orphanOutsideCategoryIds) {
                const int number = index.listNumber(id);
                if (number < 0)
                    continue;
                if (static_cast<std::size_t>(number) >= m_existing.size())
                    m_existing.resize(static_cast<std::size_t>(number) + 1, false);
                m_existing[static_cast<std::size_t>(number)] = true;
            }
        }
    }

    // Steps after the deletion and status checks.
    bool admits(const TodoViewRow &row, const Todo &todo) const
    {
        if (m_filter.isNimboTask && *m_filter.isNimboTask != row.nimboTask)
            return false;
        if (m_filter.orphanOutsideCategoryIds)
            return isOrphan(row, todo);
        if (m_list && !m_list->contains(row, todo))
            return false;
        if (m_today && !m_today->contains(row))
            return false;
        if (m_filter.minImportance > 0 && row.importance < m_filter.minImportance)
            return false;
        return true;
    }

private:
    bool isOrphan(const TodoViewRow &row, const Todo &todo) const
    {
        for (int i = 0; i < row.listCount; ++i) {
            const auto number = static_cast<std::size_t>(row.lists[static_cast<std::size_t>(i)]);
            if (number < m_existing.size() && m_existing[number])
                return false;
        }
        if (!row.moreLists)
            return true;
        const QSet<QString> &existing = *m_filter.orphanOutsideCategoryIds;
        return !anyListId(
            todo, [&](QStringView id, const QString &stored) { return existing.contains(trimmedIdText(stored, id)); });
    }

    const TodoViewFilter &m_filter;
    std::optional<ListMembership> m_list;
    std::optional<Today> m_today;
    // By list number: the lists of the orphan set that some row holds.
    std::vector<bool> m_existing;
};

bool isOpen(TodoStatus status)
{
    return status == TodoStatus::pending || status == TodoStatus::inProgress;
}

} // namespace

std::optional<Todo> TodoController::todoById(const QString &id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return at(index);
}

TodoSnapshot TodoController::viewTodos(const TodoViewFilter &filter, bool completed) const
{
    const ViewFilter admitted(filter, now(), m_index);
    const std::vector<TodoViewRow> &rows = m_index.rows();
    QList<TodoSnapshot::Item> todos;
    for (const qsizetype i : m_index.standardOrder()) {
        const TodoViewRow &row = rows[static_cast<std::size_t>(i)];
        if (row.deleted || (completed ? row.status != TodoStatus::completed : !isOpen(row.status)))
            continue;
        if (admitted.admits(row, at(i)))
            todos.append(m_todos[i]);
    }
    return TodoSnapshot(std::move(todos));
}

TodoSnapshot TodoController::activeTodos(const TodoViewFilter &filter) const
{
    return viewTodos(filter, false);
}

TodoSnapshot TodoController::completedInList(const TodoViewFilter &filter) const
{
    return viewTodos(filter, true);
}

TodoListProgress TodoController::listProgress(const TodoViewFilter &filter) const
{
    const ViewFilter admitted(filter, now(), m_index);
    const std::vector<TodoViewRow> &rows = m_index.rows();
    const bool nimboList = filter.isNimboTask == true;
    qsizetype open = 0;
    qsizetype completed = 0;
    // Open to-dos whose agent finished and which wait for the user to confirm them.
    qsizetype awaiting = 0;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const TodoViewRow &row = rows[static_cast<std::size_t>(i)];
        const bool isCompleted = row.status == TodoStatus::completed;
        if (row.deleted || !(isCompleted || isOpen(row.status)) || !admitted.admits(row, at(i)))
            continue;
        if (isCompleted) {
            ++completed;
            continue;
        }
        ++open;
        if (nimboList && row.executionCompleted)
            ++awaiting;
    }
    return {.done = awaiting + completed, .total = open + completed};
}

qsizetype TodoController::countInCategory(const QString &categoryId) const
{
    QString listId = trimText(categoryId);
    if (listId.isEmpty())
        return 0;
    const int number = m_index.listNumber(listId);
    const ListMembership list(std::move(listId), number);
    const std::vector<TodoViewRow> &rows = m_index.rows();
    qsizetype count = 0;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const TodoViewRow &row = rows[static_cast<std::size_t>(i)];
        if (!row.deleted && list.contains(row, at(i)))
            ++count;
    }
    return count;
}

QStringList TodoController::categoryIds() const
{
    QSet<QString> seen;
    for (const Todo &todo : todos()) {
        if (todo.deletedAt)
            continue;
        anyListId(todo, [&](QStringView id, const QString &stored) {
            seen.insert(trimmedIdText(stored, id));
            return false;
        });
    }
    QStringList ids(seen.cbegin(), seen.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

TodoSnapshot TodoController::scheduledTodos() const
{
    const std::vector<TodoViewRow> &rows = m_index.rows();
    QList<TodoSnapshot::Item> todos;
    for (const qsizetype i : m_index.standardOrder()) {
        const TodoViewRow &row = rows[static_cast<std::size_t>(i)];
        if (!row.deleted && row.status != TodoStatus::archived && row.hasPlannedDate)
            todos.append(m_todos[i]);
    }
    return TodoSnapshot(std::move(todos));
}

RecentlyUpdatedGroups TodoController::recentlyUpdatedGroups(std::chrono::microseconds window) const
{
    const qint64 since = now().microsecondsSinceEpoch() - window.count();
    const std::vector<TodoViewRow> &rows = m_index.rows();
    QList<TodoSnapshot::Item> created;
    QList<TodoSnapshot::Item> updated;
    QList<TodoSnapshot::Item> completed;
    for (const qsizetype i : m_index.standardOrder()) {
        const TodoViewRow &row = rows[static_cast<std::size_t>(i)];
        if (row.deleted || row.status == TodoStatus::archived)
            continue;
        // Each to-do in one list only: its completion tells more than its creation, which tells
        // more than an edit.
        if (row.status == TodoStatus::completed && row.hasFirstCompletedAt && row.firstCompletedAt >= since)
            completed.append(m_todos[i]);
        else if (row.createdAt >= since)
            created.append(m_todos[i]);
        else if (row.updatedAt >= since)
            updated.append(m_todos[i]);
    }
    return {
        .created = TodoSnapshot(std::move(created)),
        .updated = TodoSnapshot(std::move(updated)),
        .completed = TodoSnapshot(std::move(completed)),
    };
}

} // namespace vellora
