#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vellora {

// A set of ids that hands them out in the order they were first added. Removal is O(1), so a
// sweep that archives thousands of to-dos does not walk the set once per to-do.
class OrderedIdSet
{
public:
    // False when the id is already in the set (it keeps its place).
    bool insert(const QString &id);
    void insert(const QStringList &ids);
    bool remove(const QString &id) { return m_order.remove(id) > 0; }
    bool contains(const QString &id) const { return m_order.contains(id); }
    bool isEmpty() const { return m_order.isEmpty(); }
    qsizetype size() const { return m_order.size(); }
    void clear() { m_order.clear(); }

    // The ids in insertion order.
    QStringList toList() const;
    // toList, then empties the set.
    QStringList take();

private:
    QHash<QString, quint64> m_order;
    quint64 m_next = 0;
};

} // namespace vellora
