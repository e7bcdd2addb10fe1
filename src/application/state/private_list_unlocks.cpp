/*
 * Storing and looking up build their key through the same function, which asks for the owner
 * afresh on each call, so a change of account or passcode needs no clearing of the set: the old
 * entry stops matching.
 */
#include "application/state/private_list_unlocks.h"

#include <utility>

namespace vellora {

PrivateListUnlocks::PrivateListUnlocks(std::function<QString()> currentOwner, QObject *parent)
    : QObject(parent)
    , m_currentOwner(std::move(currentOwner))
{}

QString PrivateListUnlocks::currentOwner() const
{
    // Without a callback, lists are all filed under one empty owner.
    return m_currentOwner ? m_currentOwner() : QString();
}

PrivateListUnlocks::Unlock PrivateListUnlocks::keyOf(const TodoCategory &list) const
{
    return Unlock{currentOwner(), list.id, list.passwordHash.value_or(QString())};
}

bool PrivateListUnlocks::isUnlocked(const TodoCategory &list) const
{
    return list.isPrivate() && m_unlocked.contains(keyOf(list));
}

void PrivateListUnlocks::remember(const TodoCategory &list)
{
    if (list.isPrivate())
        m_unlocked.insert(keyOf(list));
}

} // namespace vellora
