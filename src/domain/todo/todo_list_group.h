#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"
#include "domain/todo/todo_limits.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// How a group section orders its to-dos: by importance (the default; the user may drag within
// the section) or most recently changed first (no dragging). Stored by name.
enum class TodoGroupSortMode { importance, updatedAt };

template<>
struct EnumNames<TodoGroupSortMode>
{
    static constexpr std::u16string_view type = u"TodoGroupSortMode";
    static constexpr std::array<std::u16string_view, 2> names{u"importance", u"updatedAt"};
};

inline constexpr QStringView kDefaultGroupId = u"group_default";
inline constexpr QStringView kCompletedGroupId = u"group_completed";

struct TodoListGroupPatch
{
    std::optional<QString> name{};
    std::optional<int> sortOrder{};
    std::optional<bool> collapsed{};
    std::optional<TodoGroupSortMode> sortMode{};
};

// A group within a list. Every list has the built-in default group, which holds every to-do
// without a group of its own, and the completed group, which always comes last.
struct TodoListGroup
{
    QString id{};
    QString name{};
    int sortOrder = 0;
    bool collapsed = false;
    TodoGroupSortMode sortMode = TodoGroupSortMode::importance;

    static constexpr qsizetype kNameMaxLength = TodoLimits::kGroupName;

    // The built-in groups as they are created when missing.
    static TodoListGroup builtInDefault();
    static TodoListGroup builtInCompleted();

    // "id", "name", "sortOrder", "collapsed", "sortMode", in this order.
    Json toJson() const;
    // Every key optional, but a value of the wrong kind throws FormatError. A missing id reads as
    // the default group; a missing name as the built-in name (the completed group's for its id).
    static TodoListGroup fromJson(const Json &json);
    TodoListGroup copyWith(const TodoListGroupPatch &patch) const;

    bool isDefault() const { return id == kDefaultGroupId; }
    bool isCompleted() const { return id == kCompletedGroupId; }
    bool isSystem() const { return isDefault() || isCompleted(); }
    bool isCustom() const { return !isSystem(); }

    // The name a screen shows: a built-in group that still carries its built-in name is named in
    // the screen's language ("Default group", "Completed" in English); every other name as stored.
    QString displayName(bool chinese) const;

    // The name trimmed when that has 1 to 40 UTF-16 units, else none.
    static std::optional<QString> normalizeName(const QString &name);
    // "group_" and the current time in microseconds.
    static QString generateId(const Clock &clock);

    // Both built-in groups exactly once, ids unique (a later duplicate replaces the earlier one in
    // its place), every group but the completed one ordered by sortOrder, then renumbered 0, 1, 2
    // ..., and the completed group last.
    static QList<TodoListGroup> ensureDefaults(const QList<TodoListGroup> &groups);

    friend bool operator==(const TodoListGroup &, const TodoListGroup &) = default;
};

// Queries on a list's groups.
// The first group with exactly this id.
std::optional<TodoListGroup> groupById(const QList<TodoListGroup> &groups, QStringView id);
// Every group except the completed one, in list order.
QList<TodoListGroup> activeGroups(const QList<TodoListGroup> &groups);
// The completed group, or the built-in one when the list has none.
TodoListGroup completedGroup(const QList<TodoListGroup> &groups);
// The active group a to-do with this group id shows in: the trimmed id when it names an active
// group, else the default group (absent, blank, the completed group or a deleted group).
QString resolveActiveGroupId(const QList<TodoListGroup> &groups, const std::optional<QString> &groupId);

} // namespace vellora
