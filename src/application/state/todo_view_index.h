#pragma once

#include "core/text.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_snapshot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

namespace vellora {

// What the view queries read of a to-do, in one compact array beside the collection. A query over
// tens of thousands of to-dos walks this array instead of following each to-do's texts through the
// heap (the colour text for the importance, the list ids for membership), which is where the time
// went.
struct TodoViewRow
{
    static constexpr int kListSlots = 4;

    qint64 sortOrder = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    qint64 firstCompletedAt = 0; // when hasFirstCompletedAt
    qint64 plannedAt = 0;        // when hasPlannedDate
    // The numbers of the to-do's lists (see TodoViewIndex::listNumber), primary first, each once.
    std::array<int, kListSlots> lists{};
    qint8 listCount = 0;
    qint8 importance = -1;
    TodoStatus status = TodoStatus::pending;
    // More lists than the slots hold: membership must also read the texts.
    bool moreLists = false;
    bool deleted = false;
    bool nimboTask = false;
    // The agent finished (execution status read leniently).
    bool executionCompleted = false;
    bool hasPlannedDate = false;
    bool plannedUtc = false;
    bool hasFirstCompletedAt = false;

    bool hasList(int number) const;
};

// Derived from the controller's collection: the position of each id, one row per to-do, and every
// position in the standard order (higher importance, smaller sortOrder, earlier creation, then
// position), so that a view query filters in order and never sorts. Rebuilt on first use after the
// collection's shape changed; appends and in-place replacements keep it current.
class TodoViewIndex
{
public:
    // Past this many single moves a full sort is cheaper than moving one at a time.
    static constexpr int kMovesBeforeSort = 64;

    explicit TodoViewIndex(const QList<TodoSnapshot::Item> &todos)
        : m_todos(todos)
    {}

    // The collection was replaced, or to-dos were removed or moved.
    void reset() { m_stale = true; }
    // A to-do was appended to the collection.
    void appended();
    // The to-do at the position was replaced.
    void replaced(qsizetype position, const Todo &previous);

    // The position of the first to-do with the id, or -1.
    qsizetype indexOf(const QString &id);
    const std::vector<TodoViewRow> &rows();
    const std::vector<qsizetype> &standardOrder();
    // The number standing for a trimmed list id in the rows; -1 for an id no row holds.
    int listNumber(QStringView listId);

private:
    void ensure();
    TodoViewRow rowOf(const Todo &todo);
    int numberFor(const QString &listId);
    bool before(qsizetype a, qsizetype b) const;

    const QList<TodoSnapshot::Item> &m_todos;
    QHash<QString, qsizetype> m_positions;
    std::vector<TodoViewRow> m_rows;
    QHash<QString, int> m_listNumbers;
    std::vector<qsizetype> m_order;
    // To-dos moved within the order since it was last sorted.
    int m_moved = 0;
    bool m_stale = true;
    bool m_orderStale = true;
};

// "todo_cat_work", the list of a to-do whose primary list is blank.
const QString &defaultListIdText();
// The trimmed id as text: the stored text itself when it needs no trimming, as nearly always.
QString trimmedIdText(const QString &stored, QStringView trimmed);

// Calls test(trimmed id, its stored text) for each of the to-do's lists, primary first (the
// default list when blank), until it answers true; without building the membership list.
template<typename Test>
bool anyListId(const Todo &todo, Test test)
{
    const QStringView primary = trimmedView(todo.categoryId);
    if (primary.isEmpty() ? test(QStringView(defaultListIdText()), defaultListIdText())
                          : test(primary, todo.categoryId))
        return true;
    for (const QString &id : todo.categoryIds) {
        const QStringView trimmed = trimmedView(id);
        if (!trimmed.isEmpty() && test(trimmed, id))
            return true;
    }
    return false;
}

} // namespace vellora
