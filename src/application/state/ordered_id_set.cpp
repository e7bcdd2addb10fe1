/*
 * Keeps a hash from id to a rising number: an insert numbers a new id once, and listing sorts by
 * number to recover the order a hash does not have.
 */
#include "application/state/ordered_id_set.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vellora {

bool OrderedIdSet::insert(const QString &id)
{
    if (m_order.contains(id))
        return false;
    // After adding a, b and c and removing b, adding b again numbers it 3, so the list reads a, c,
    // b.
    m_order.insert(id, m_next++);
    return true;
}

void OrderedIdSet::insert(const QStringList &ids)
{
    for (const QString &id : ids)
        insert(id);
}

QStringList OrderedIdSet::toList() const
{
    std::vector<std::pair<quint64, QString>> entries;
    entries.reserve(static_cast<std::size_t>(m_order.size()));
    for (auto it = m_order.cbegin(); it != m_order.cend(); ++it)
        entries.emplace_back(it.value(), it.key());
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(entries.size()));
    for (auto &entry : entries)
        ids.append(std::move(entry.second));
    return ids;
}

QStringList OrderedIdSet::take()
{
    QStringList ids = toList();
    m_order.clear();
    // Numbering can restart because no entry is left to clash with.
    m_next = 0;
    return ids;
}

} // namespace vellora
