#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/todo/todo_category.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vellora {

// The whole list catalogue as one synced document (entity "todo_categories", record "default"),
// with the pinned list. A document written by an older client may lack keys the local lists
// have; the id sets record which keys each pulled list really carried, so the merge steps can
// keep the local value wherever the remote one is only a default.
struct TodoCategoriesDocument
{
    QList<TodoCategory> categories;
    std::optional<DateTime> updatedAt; // UTC
    std::optional<QString> pinnedListId;
    // The read document carried the "pinnedListId" key (an empty text clears the pin; no key
    // leaves the local pin alone).
    bool hasPinnedListId = false;
    QSet<QString> idsWithIcon;            // "icon" or "iconId"
    QSet<QString> idsWithBackgroundColor; // "backgroundColorId"
    QSet<QString> idsWithPasswordHash;    // "passwordHash"
    QSet<QString> idsWithCollapsed;       // "collapsed"
    QSet<QString> idsWithGroups;          // "groups"

    TodoCategoriesDocument() = default;
    explicit TodoCategoriesDocument(QList<TodoCategory> lists, std::optional<DateTime> updated = std::nullopt,
                                    std::optional<QString> pinned = std::nullopt);

    // "categories", "pinnedListId" (an empty text when there is none), "updatedAt" (UTC, left out
    // when there is none).
    Json toJson() const;
    // A "categories" value that is not an array gives the empty document. Lists with a blank name
    // are dropped; a list that cannot be read throws FormatError (the whole document is refused).
    // Throws FormatError when `object` is not an object.
    static TodoCategoriesDocument fromJson(const Json &object);

    // The five merge steps, applied in this order by the sync run, each over the previous result.
    QList<TodoCategory> categoriesPreservingLocalIcons(const QList<TodoCategory> &local) const;
    QList<TodoCategory> categoriesPreservingLocalBackgroundColors(const QList<TodoCategory> &merged,
                                                                  const QList<TodoCategory> &local) const;
    QList<TodoCategory> categoriesPreservingLocalPasswords(const QList<TodoCategory> &merged,
                                                           const QList<TodoCategory> &local) const;
    QList<TodoCategory> categoriesPreservingLocalCollapsed(const QList<TodoCategory> &merged,
                                                           const QList<TodoCategory> &local) const;
    QList<TodoCategory> categoriesPreservingLocalGroups(const QList<TodoCategory> &merged,
                                                        const QList<TodoCategory> &local) const;

    // Whether a merge step's result differs from the document's own lists in its field, so the
    // local catalogue should be uploaded again. False when the lengths differ.
    bool didPreserveLocalIcons(const QList<TodoCategory> &merged) const;
    bool didPreserveLocalBackgroundColors(const QList<TodoCategory> &merged) const;
    bool didPreserveLocalPasswords(const QList<TodoCategory> &merged) const;
    bool didPreserveLocalCollapsed(const QList<TodoCategory> &merged) const;
    bool didPreserveLocalGroups(const QList<TodoCategory> &merged) const;

    // True when every list has a blank name (no lists included): the local catalogue should seed
    // the account instead.
    static bool shouldSeedFromLocal(const TodoCategoriesDocument &document);
};

} // namespace vellora
