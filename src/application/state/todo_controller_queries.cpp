// The to-do controller: what the views show. Views ask on every notification, over collections
// of tens of thousands of to-dos, so each query is one pass that copies only what it returns.
#include "application/state/todo_controller.h"

#include "core/text.h"
#include "domain/todo/todo_background_color_id.h"

#include <QDate>

#include <algorithm>
#include <vector>

namespace vellora {

namespace {

QStringView trimmedView(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmableSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmableSpace(text[end - 1].unicode()))
        --end;
    return QStringView(text).mid(begin, end - begin);
}

// Whether any of the to-do's lists satisfies test(stored text, trimmed id), without building its
// membership list.
template<typename Test>
bool anyListId(const Todo &todo, Test test)
{
    static const QString s_defaultId = kDefaultTodoCategoryId.toString();
    const QStringView primary = trimmedView(todo.categoryId);
    if (primary.isEmpty() ? test(s_defaultId, QStringView(s_defaultId)) : test(todo.categoryId, primary))
        return true;
    for (const QString &id : todo.categoryIds) {
        const QStringView trimmed = trimmedView(id);
        if (!trimmed.isEmpty() && test(id, trimmed))
            return true;
    }
    return false;
}

// Membership in a list whose id is already trimmed and not blank.
bool inList(const Todo &todo, QStringView listId)
{
    return anyListId(todo, [&](const QString &, QStringView id) { return id == listId; });
}

// The trimmed id as text; stored ids are nearly always trimmed already, and then no text is made.
QString idText(const QString &stored, QStringView trimmed)
{
    return trimmed.size() == stored.size() ? stored : trimmed.toString();
}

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

    bool contains(const DateTime &value) const
    {
        const qint64 at = value.microsecondsSinceEpoch();
        return value.isUtc() ? (at >= utcBegin && at < utcEnd) : (at >= localBegin && at < localEnd);
    }
};

// The view filter with everything read once.
class ViewFilter
{
public:
    ViewFilter(const TodoViewFilter &filter, const DateTime &now)
        : m_filter(filter)
    {
        if (filter.categoryId)
            m_listId = trimText(*filter.categoryId);
        if (filter.onlyToday)
            m_today.emplace(now);
    }

    // Steps after the deletion and status checks.
    bool admits(const Todo &todo) const
    {
        if (m_filter.isNimboTask && *m_filter.isNimboTask != todo.isNimboTask)
            return false;
        if (m_filter.orphanOutsideCategoryIds) {
            const QSet<QString> &existing = *m_filter.orphanOutsideCategoryIds;
            return !anyListId(
                todo, [&](const QString &stored, QStringView id) { return existing.contains(idText(stored, id)); });
        }
        // A blank list id names no list, so nothing belongs to it.
        if (m_filter.categoryId && (m_listId.isEmpty() || !inList(todo, m_listId)))
            return false;
        if (m_today && (!todo.plannedDate || !m_today->contains(*todo.plannedDate)))
            return false;
        if (m_filter.minImportance > 0 && importanceOf(todo.backgroundColorId) < m_filter.minImportance)
            return false;
        return true;
    }

private:
    const TodoViewFilter &m_filter;
    QString m_listId;
    std::optional<Today> m_today;
};

// The sort key of the standard order, read once per to-do rather than once per comparison.
struct Ranked
{
    int importance;
    qint64 sortOrder;
    qint64 createdAt;
    qsizetype position; // keeps ties in collection order
    const Todo *todo;
};

Ranked rank(const Todo &todo, qsizetype position)
{
    return {importanceOf(todo.backgroundColorId), todo.sortOrder, todo.createdAt.microsecondsSinceEpoch(), position,
            &todo};
}

QList<Todo> sortedCopies(std::vector<Ranked> &ranked)
{
    std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.importance != b.importance)
            return a.importance > b.importance;
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.position < b.position;
    });
    QList<Todo> todos;
    todos.reserve(static_cast<qsizetype>(ranked.size()));
    for (const Ranked &entry : ranked)
        todos.append(*entry.todo);
    return todos;
}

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
    return m_todos[index];
}

QList<Todo> TodoController::viewTodos(const TodoViewFilter &filter, bool completed) const
{
    const ViewFilter admitted(filter, now());
    std::vector<Ranked> ranked;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const Todo &todo = m_todos[i];
        if (todo.deletedAt || (completed ? todo.status != TodoStatus::completed : !isOpen(todo.status)))
            continue;
        if (admitted.admits(todo))
            ranked.push_back(rank(todo, i));
    }
    return sortedCopies(ranked);
}

QList<Todo> TodoController::activeTodos(const TodoViewFilter &filter) const
{
    return viewTodos(filter, false);
}

QList<Todo> TodoController::completedInList(const TodoViewFilter &filter) const
{
    return viewTodos(filter, true);
}

TodoListProgress TodoController::listProgress(const TodoViewFilter &filter) const
{
    const ViewFilter admitted(filter, now());
    const bool nimboList = filter.isNimboTask == true;
    qsizetype open = 0;
    qsizetype completed = 0;
    // Open to-dos whose agent finished and which wait for the user to confirm them.
    qsizetype awaiting = 0;
    for (const Todo &todo : m_todos) {
        const bool isCompleted = todo.status == TodoStatus::completed;
        if (todo.deletedAt || !(isCompleted || isOpen(todo.status)) || !admitted.admits(todo))
            continue;
        if (isCompleted) {
            ++completed;
            continue;
        }
        ++open;
        if (nimboList && nimboExecutionStatusFromRaw(todo.nimboExecutionStatus) == NimboExecutionStatus::completed)
            ++awaiting;
    }
    return {.done = awaiting + completed, .total = open + completed};
}

qsizetype TodoController::countInCategory(const QString &categoryId) const
{
    const QString listId = trimText(categoryId);
    if (listId.isEmpty())
        return 0;
    return std::count_if(m_todos.cbegin(), m_todos.cend(),
                         [&](const Todo &todo) { return !todo.deletedAt && inList(todo, listId); });
}

QStringList TodoController::categoryIds() const
{
    QSet<QString> seen;
    for (const Todo &todo : m_todos) {
        if (todo.deletedAt)
            continue;
        anyListId(todo, [&](const QString &stored, QStringView id) {
            seen.insert(idText(stored, id));
            return false;
        });
    }
    QStringList ids(seen.cbegin(), seen.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<Todo> TodoController::scheduledTodos() const
{
    std::vector<Ranked> ranked;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const Todo &todo = m_todos[i];
        if (!todo.deletedAt && todo.status != TodoStatus::archived && todo.plannedDate)
            ranked.push_back(rank(todo, i));
    }
    return sortedCopies(ranked);
}

RecentlyUpdatedGroups TodoController::recentlyUpdatedGroups(std::chrono::microseconds window) const
{
    const qint64 since = now().microsecondsSinceEpoch() - window.count();
    std::vector<Ranked> created;
    std::vector<Ranked> updated;
    std::vector<Ranked> completed;
    for (qsizetype i = 0; i < m_todos.size(); ++i) {
        const Todo &todo = m_todos[i];
        if (todo.deletedAt || todo.status == TodoStatus::archived)
            continue;
        // Each to-do in one list only: its completion tells more than its creation, which tells
        // more than an edit.
        if (todo.status == TodoStatus::completed && todo.firstCompletedAt
            && todo.firstCompletedAt->microsecondsSinceEpoch() >= since)
            completed.push_back(rank(todo, i));
        else if (todo.createdAt.microsecondsSinceEpoch() >= since)
            created.push_back(rank(todo, i));
        else if (todo.updatedAt.microsecondsSinceEpoch() >= since)
            updated.push_back(rank(todo, i));
    }
    return {
        .created = sortedCopies(created),
        .updated = sortedCopies(updated),
        .completed = sortedCopies(completed),
    };
}

} // namespace vellora
