#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/todo/todo_list_group.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// What TodoCategory::copyWith may change. A field left empty keeps the current value;
// clearPasswordHash removes the hash and wins over a given passwordHash.
struct TodoCategoryPatch
{
    std::optional<QString> id{};
    std::optional<QString> name{};
    std::optional<QString> note{};
    std::optional<QString> iconId{};
    std::optional<QString> backgroundColorId{};
    std::optional<QString> passwordHash{};
    bool clearPasswordHash = false;
    std::optional<bool> isCollapsed{};
    std::optional<QList<TodoListGroup>> groups{};
};

// One of the user's lists. Immutable by convention: changes build a new value with copyWith.
struct TodoCategory
{
    // Id prefix of a list the to-do library proposes before it exists.
    static constexpr QStringView kPendingIdPrefix = u"pending_todo_cat:";
    static constexpr QStringView kLegacyIdPrefix = u"legacy_";

    QString id{};
    QString name{};
    QString note{};
    QString iconId = QStringLiteral("list_alt");
    std::optional<QString> backgroundColorId{};
    // Lower-case hexadecimal SHA-256 of the passcode of a private list.
    std::optional<QString> passwordHash{};
    bool isCollapsed = false;
    // As stored; may lack the built-in groups (see effectiveGroups).
    QList<TodoListGroup> groups{};

    // A hash is present and not empty.
    bool isPrivate() const;
    // The stored groups with both built-in groups, ordered and renumbered.
    QList<TodoListGroup> effectiveGroups() const;

    TodoCategory copyWith(const TodoCategoryPatch &patch) const;

    // "id", "name", "note", "icon" (normalised), "backgroundColorId" and "passwordHash" (each left
    // out when there is none), "collapsed", "groups" (the effective groups).
    Json toJson() const;
    // "name" is required text. The icon comes from "icon" when that key is present, else from the
    // older "iconId". A value of the wrong kind under a text key throws FormatError; "collapsed"
    // counts only when it is the boolean true; a group that cannot be read is skipped and logged.
    static TodoCategory fromJson(const Json &object);

    // The current time in microseconds, in decimal.
    static QString generateId(const Clock &clock);
    // "legacy_" followed by the trimmed name: the id of a list made from its name.
    static QString legacyIdForName(const QString &name);
    static bool isPendingId(QStringView id);

    friend bool operator==(const TodoCategory &, const TodoCategory &) = default;
};

// The list the editors offer while the catalogue is empty ("todo_cat_work", the list of a to-do
// without one), named in the screen's language: "任务" / "Tasks".
TodoCategory fallbackTodoCategory(bool chinese);

// Queries on a list of lists.
std::optional<TodoCategory> categoryById(const QList<TodoCategory> &categories, QStringView id);
QSet<QString> categoryIds(const QList<TodoCategory> &categories);
// The name of the list with this id, else the id itself.
QString displayNameForId(const QList<TodoCategory> &categories, const QString &id);

// Field by field, with the groups compared through groupsEqual.
bool categoriesEqual(const QList<TodoCategory> &a, const QList<TodoCategory> &b);
// Both sides through ensureDefaults, then id, name, order, collapsed flag and sort mode.
bool groupsEqual(const QList<TodoListGroup> &a, const QList<TodoListGroup> &b);

// SHA-256 of the passcode's UTF-8 bytes exactly as typed (no trimming, no salt), as 64 lower-case
// hexadecimal digits. Other devices compare against this form, so it must not change. It only
// gates opening the list on screen: the list's to-dos are stored and synced unencrypted.
QString hashCategoryPassword(const QString &passcode);

struct ProposedTodoCategories
{
    QList<TodoCategory> categories;
    // One id per non-blank name, in the order of the names (repeats included).
    QStringList ids;
};

// Lists for names without creating them: a name that matches no list exactly (after trimming)
// adds a pending list "pending_todo_cat:" + name with the given icon. The input is not changed.
ProposedTodoCategories mergeProposedTodoCategories(const QList<TodoCategory> &categories, const QString &iconId,
                                                   const QStringList &names);

} // namespace vellora
