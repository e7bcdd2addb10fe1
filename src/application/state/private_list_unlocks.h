#pragma once

#include "domain/todo/todo_category.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace vellora {

// The private lists unlocked with "no passcode for the rest of this session" ticked. Kept in
// memory only, for the life of the root that owns it, and never written anywhere.
//
// An unlock is remembered as (owner, list id, passcode hash) and holds only while all three still
// match: a list deleted and recreated under the same id with another passcode, another account's
// list with the same id after a switch, or a passcode changed on another device asks again.
class PrivateListUnlocks final : public QObject
{
    Q_OBJECT

public:
    // `currentOwner` answers whose lists the catalogue holds now (the root's local data owner).
    explicit PrivateListUnlocks(std::function<QString()> currentOwner, QObject *parent = nullptr);

    // The list was remembered with its current hash under the current owner. False for a list
    // that is not private (there is nothing to unlock).
    bool isUnlocked(const TodoCategory &list) const;
    // Remembers the list with its current hash under the current owner; nothing for a list that
    // is not private.
    void remember(const TodoCategory &list);

    QString currentOwner() const;

private:
    struct Unlock
    {
        QString owner;
        QString listId;
        QString passwordHash;
        friend bool operator==(const Unlock &, const Unlock &) = default;
        friend size_t qHash(const Unlock &unlock, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, unlock.owner, unlock.listId, unlock.passwordHash);
        }
    };

    Unlock keyOf(const TodoCategory &list) const;

    std::function<QString()> m_currentOwner;
    QSet<Unlock> m_unlocked;
};

} // namespace vellora
