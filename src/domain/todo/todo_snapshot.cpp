/*
 * Takes snapshots of to-do lists, copies them back out and compares them.
 */
#include "domain/todo/todo_snapshot.h"

#include <algorithm>

namespace vellora {

TodoSnapshot TodoSnapshot::of(const QList<Todo> &todos)
{
    QList<Item> items;
    items.reserve(todos.size());
    for (const Todo &todo : todos)
        items.append(std::make_shared<const Todo>(todo));
    return TodoSnapshot(std::move(items));
}

QList<Todo> TodoSnapshot::toList() const
{
    return QList<Todo>(begin(), end());
}

bool operator==(const TodoSnapshot &a, const TodoSnapshot &b)
{
    // Sizes come first because this form of std::equal reads as many items from b as a has. Shared
    // items match by pointer, sparing the deep comparison.
    return a.m_items.size() == b.m_items.size()
           && std::equal(a.m_items.cbegin(), a.m_items.cend(), b.m_items.cbegin(),
                         [](const TodoSnapshot::Item &x, const TodoSnapshot::Item &y) { return x == y || *x == *y; });
}

} // namespace vellora
