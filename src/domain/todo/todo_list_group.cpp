/*
 * Turns stored group records into a consistent, ordered group list and decides which group a to-do
 * falls under. fromJson converts one record at a time, so duplicate ids and absent built-in groups
 * can only be settled afterwards by ensureDefaults, which sees the whole list. The built-in groups
 * are recognised by id alone, so renaming one does not change its role. Functions here leave their
 * input untouched and return new values, so a caller must keep the result.
 */
#include "domain/todo/todo_list_group.h"

#include "core/ids.h"
#include "core/text.h"

#include <algorithm>
#include <limits>

namespace vellora {

namespace {

// Saturates instead of wrapping: a stored 3000000000 becomes 2147483647, where a bare cast would
// give a negative number and move the group to the front.
int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

TodoListGroup TodoListGroup::builtInDefault()
{
    return TodoListGroup{.id = kDefaultGroupId.toString(), .name = QStringLiteral("默认分组"), .sortOrder = 0};
}

TodoListGroup TodoListGroup::builtInCompleted()
{
    return TodoListGroup{.id = kCompletedGroupId.toString(), .name = QStringLiteral("已完成"), .sortOrder = 1};
}

QString TodoListGroup::displayName(bool chinese) const
{
    if (chinese)
        return name;
    // Trimming serves the comparison only; a name that fails it is returned with its blanks. The
    // stored built-in name is the Chinese one whatever the screen's language, so that is what it
    // is compared with.
    const QString stored = trimText(name);
    if (isDefault() && stored == builtInDefault().name)
        return QStringLiteral("Default group");
    if (isCompleted() && stored == builtInCompleted().name)
        return QStringLiteral("Completed");
    return name;
}

Json TodoListGroup::toJson() const
{
    Json json = Json::object();
    json["id"] = json::toStd(id);
    json["name"] = json::toStd(name);
    json["sortOrder"] = sortOrder;
    json["collapsed"] = collapsed;
    json["sortMode"] = json::toStd(enumName(sortMode));
    return json;
}

TodoListGroup TodoListGroup::fromJson(const Json &json)
{
    json::requireObject(json, "A list group");
    const QString storedId = trimText(json::optionalString(json, "id").value_or(QString()));
    QString name = trimText(json::optionalString(json, "name").value_or(QString()));
    // Any id but the completed one takes the default group's name, custom ids included.
    // displayName does not translate it for a custom id, because isDefault is false there.
    if (name.isEmpty())
        name = storedId == kCompletedGroupId ? builtInCompleted().name : builtInDefault().name;
    // Compared while still optional, so a missing key and an unknown text both end as importance.
    const auto sortMode = json::optionalString(json, "sortMode");
    return TodoListGroup{
        .id = storedId.isEmpty() ? kDefaultGroupId.toString() : storedId,
        .name = name,
        .sortOrder = clampToInt(json::optionalInt(json, "sortOrder").value_or(0)),
        .collapsed = json::optionalBool(json, "collapsed").value_or(false),
        .sortMode = sortMode == u"updatedAt" ? TodoGroupSortMode::updatedAt : TodoGroupSortMode::importance,
    };
}

TodoListGroup TodoListGroup::copyWith(const TodoListGroupPatch &patch) const
{
    // The id has no patch field, so to-dos that refer to the group stay attached. A set name is
    // taken as it is, even an empty one; the limits of normalizeName are not applied here.
    return TodoListGroup{
        .id = id,
        .name = patch.name.value_or(name),
        .sortOrder = patch.sortOrder.value_or(sortOrder),
        .collapsed = patch.collapsed.value_or(collapsed),
        .sortMode = patch.sortMode.value_or(sortMode),
    };
}

std::optional<QString> TodoListGroup::normalizeName(const QString &name)
{
    QString trimmed = trimText(name);
    // Measured after trimming, so surrounding blanks do not count towards the limit.
    if (trimmed.isEmpty() || trimmed.size() > kNameMaxLength)
        return std::nullopt;
    return trimmed;
}

QString TodoListGroup::generateId(const Clock &clock)
{
    return IdSource::nextId(clock, u"group_");
}

QList<TodoListGroup> TodoListGroup::ensureDefaults(const QList<TodoListGroup> &groups)
{
    QList<TodoListGroup> unique;
    unique.reserve(groups.size() + 2);
    for (const TodoListGroup &group : groups) {
        const auto same = std::find_if(unique.begin(), unique.end(),
                                       [&group](const TodoListGroup &seen) { return seen.id == group.id; });
        if (same != unique.end())
            *same = group;
        else
            unique.append(group);
    }
    // Added at the end with sortOrder 0, the default group sorts behind stored groups that also
    // have 0. Stored A:0 and B:5 give A 0, default 1, B 2, completed 3.
    if (!groupById(unique, kDefaultGroupId))
        unique.append(builtInDefault());
    if (!groupById(unique, kCompletedGroupId))
        unique.append(builtInCompleted());

    // The completed group leaves before the sort, so its stored sortOrder, even a negative one,
    // cannot move it off the last place.
    QList<TodoListGroup> ordered = activeGroups(unique);
    // Stable, so groups with equal sortOrder keep their stored order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TodoListGroup &a, const TodoListGroup &b) { return a.sortOrder < b.sortOrder; });
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered[i].sortOrder = static_cast<int>(i);
    TodoListGroup completed = completedGroup(unique);
    completed.sortOrder = static_cast<int>(ordered.size());
    ordered.append(completed);
    return ordered;
}

std::optional<TodoListGroup> groupById(const QList<TodoListGroup> &groups, QStringView id)
{
    for (const TodoListGroup &group : groups) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

QList<TodoListGroup> activeGroups(const QList<TodoListGroup> &groups)
{
    QList<TodoListGroup> active;
    active.reserve(groups.size());
    for (const TodoListGroup &group : groups) {
        if (!group.isCompleted())
            active.append(group);
    }
    return active;
}

TodoListGroup completedGroup(const QList<TodoListGroup> &groups)
{
    return groupById(groups, kCompletedGroupId).value_or(TodoListGroup::builtInCompleted());
}

QString resolveActiveGroupId(const QList<TodoListGroup> &groups, const std::optional<QString> &groupId)
{
    const QString id = groupId ? trimText(*groupId) : QString();
    // The default id is returned without looking it up, so the answer is sure to name a member
    // only if the list has passed through ensureDefaults.
    if (id.isEmpty() || id == kCompletedGroupId)
        return kDefaultGroupId.toString();
    const auto found = groupById(groups, id);
    if (!found || found->isCompleted())
        return kDefaultGroupId.toString();
    return found->id;
}

} // namespace vellora
