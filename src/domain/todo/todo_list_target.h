#pragma once

#include "domain/todo/todo_category.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// What a list view shows. The order is the stored index order.
enum class TodoListTargetKind {
    category,        // one user list, named by its id
    nimbo,           // the to-dos handed to Nimbo
    orphan,          // to-dos none of whose lists still exists ("Other")
    today,           // the Today smart list
    important,       // the Important smart list
    recentlyUpdated, // the Recently updated smart list
};

// Names what a list view shows: the split view's selection (stored under
// "settings.splitSelectedListId"), the list a pushed page shows, the page's key and its title.
// An immutable value; the five targets without a list are shared constants.
class TodoListTarget
{
public:
    // A user list; the id is kept as given (no trimming).
    static TodoListTarget category(std::optional<QString> categoryId);
    static const TodoListTarget &nimbo();
    static const TodoListTarget &orphan();
    static const TodoListTarget &today();
    static const TodoListTarget &important();
    static const TodoListTarget &recentlyUpdated();

    // The target of a storage id: "cat:" + a non-empty id, or exactly (case and blanks count) one
    // of "nimbo", "orphan", "today", "important", "recentlyUpdated". Anything else is none.
    static std::optional<TodoListTarget> fromStorage(const std::optional<QString> &text);
    // The target of a pinned-list id: the three "smart_list:" ids give their smart lists, any
    // other non-empty id is a list id; empty or absent is none.
    static std::optional<TodoListTarget> fromPinnedListId(const std::optional<QString> &pinnedId);

    TodoListTargetKind kind() const { return m_kind; }
    // Set only for `category`.
    const std::optional<QString> &categoryId() const { return m_categoryId; }

    // "cat:" + the id ("cat:" alone without one), else the kind's name.
    QString storageId() const;
    // Every kind but `category`; a list target while the catalogue has its list (nameless ones
    // count).
    bool isResolvable(const QList<TodoCategory> &categories) const;
    // The view's title in the UI language. A list's title is its name, or its id once the list is
    // gone; `nimboName` is the supervisor's display name, `recentlyUpdatedWindowMinutes` the
    // window of the Recently updated list.
    QString title(bool chinese, const QList<TodoCategory> &categories, const QString &nimboName,
                  int recentlyUpdatedWindowMinutes) const;
    // "TodoListTarget(" + storageId + ")".
    QString toString() const;

    friend bool operator==(const TodoListTarget &, const TodoListTarget &) = default;

private:
    TodoListTarget(TodoListTargetKind kind, std::optional<QString> categoryId);

    TodoListTargetKind m_kind;
    std::optional<QString> m_categoryId;
};

size_t qHash(const TodoListTarget &target, size_t seed = 0) noexcept;

} // namespace vellora
