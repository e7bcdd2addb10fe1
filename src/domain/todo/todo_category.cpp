/*
 * Holds the value logic of a to-do list: JSON reading and writing, patched copies, lookups over a
 * catalogue, comparison and passcode hashing. Stored groups may be incomplete; they stay so in
 * memory and are completed through ensureDefaults when written or compared. Ids are generated from
 * the clock, derived from the name for input without one, or marked as pending for lists that are
 * only proposed. The catalogue functions return new values and leave their inputs unchanged.
 */
#include "domain/todo/todo_category.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/list_icons.h"
#include "core/logging.h"
#include "core/text.h"
#include "domain/todo/todo.h"

#include <QCryptographicHash>

#include <algorithm>

namespace vellora {

bool TodoCategory::isPrivate() const
{
    return passwordHash && !passwordHash->isEmpty();
}

QList<TodoListGroup> TodoCategory::effectiveGroups() const
{
    return TodoListGroup::ensureDefaults(groups);
}

TodoCategory TodoCategory::copyWith(const TodoCategoryPatch &patch) const
{
    TodoCategory copy = *this;
    copy.id = patch.id.value_or(id);
    copy.name = patch.name.value_or(name);
    copy.note = patch.note.value_or(note);
    copy.iconId = patch.iconId.value_or(iconId);
    if (patch.backgroundColorId)
        copy.backgroundColorId = patch.backgroundColorId;
    if (patch.clearPasswordHash)
        copy.passwordHash.reset();
    else if (patch.passwordHash)
        copy.passwordHash = patch.passwordHash;
    copy.isCollapsed = patch.isCollapsed.value_or(isCollapsed);
    if (patch.groups)
        copy.groups = *patch.groups;
    return copy;
}

Json TodoCategory::toJson() const
{
    Json json = Json::object();
    json["id"] = json::toStd(id);
    json["name"] = json::toStd(name);
    json["note"] = json::toStd(note);
    json["icon"] = json::toStd(TodoListIcons::normalize(iconId));
    if (backgroundColorId)
        json["backgroundColorId"] = json::toStd(*backgroundColorId);
    if (passwordHash)
        json["passwordHash"] = json::toStd(*passwordHash);
    json["collapsed"] = isCollapsed;
    // Writes the completed groups, so a reader gets the built-in ones even if this list never
    // stored them; `groups` itself is not changed.
    Json groupsJson = Json::array();
    for (const TodoListGroup &group : effectiveGroups())
        groupsJson.push_back(group.toJson());
    json["groups"] = std::move(groupsJson);
    return json;
}

TodoCategory TodoCategory::fromJson(const Json &object)
{
    json::requireObject(object, "A list");
    TodoCategory category;
    category.name = json::requireString(object, "name");
    // Both keys are checked for their kind, but "icon" wins whenever it is present.
    const auto icon = json::optionalString(object, "icon");
    const auto legacyIcon = json::optionalString(object, "iconId");
    // The choice goes by the key and not by its value, so an "icon" that yields no text reaches
    // normalize as none, without falling back to "iconId".
    category.iconId = TodoListIcons::normalize(object.contains("icon") ? icon : legacyIcon);
    // Needs the name read above. Deriving the id from it makes repeated reads agree: a list named
    // " Work " without an id becomes "legacy_Work" on each read. Two such lists with the same name
    // share one id.
    category.id = json::optionalString(object, "id").value_or(legacyIdForName(category.name));
    category.note = json::optionalString(object, "note").value_or(QString());
    category.backgroundColorId = json::optionalString(object, "backgroundColorId");
    category.passwordHash = json::optionalString(object, "passwordHash");
    const auto collapsed = object.find("collapsed");
    category.isCollapsed = collapsed != object.end() && collapsed->is_boolean() && collapsed->get<bool>();
    const auto groups = object.find("groups");
    // Anything but an array leaves the groups empty, and effectiveGroups completes them later.
    if (groups != object.end() && groups->is_array()) {
        for (const Json &element : *groups) {
            if (!element.is_object())
                continue;
            // One bad group must not cost the user the whole list.
            try {
                category.groups.append(TodoListGroup::fromJson(element));
            } catch (const FormatError &error) {
                qCWarning(lcData).noquote()
                    << "Skipped a group of list" << category.id << "that cannot be read:" << error.text();
            }
        }
    }
    return category;
}

QString TodoCategory::generateId(const Clock &clock)
{
    return IdSource::nextId(clock);
}

QString TodoCategory::legacyIdForName(const QString &name)
{
    return kLegacyIdPrefix.toString() + trimText(name);
}

bool TodoCategory::isPendingId(QStringView id)
{
    return id.startsWith(kPendingIdPrefix);
}

std::optional<TodoCategory> categoryById(const QList<TodoCategory> &categories, QStringView id)
{
    // With duplicate ids the first list in order wins. The result is a copy, so changing it does
    // not touch the catalogue.
    for (const TodoCategory &category : categories) {
        if (category.id == id)
            return category;
    }
    return std::nullopt;
}

TodoCategory fallbackTodoCategory(bool chinese)
{
    TodoCategory list;
    list.id = kDefaultTodoCategoryId.toString();
    list.name = zhEn(chinese, u"任务", u"Tasks");
    list.iconId = QStringLiteral("list_alt");
    return list;
}

QSet<QString> categoryIds(const QList<TodoCategory> &categories)
{
    QSet<QString> ids;
    for (const TodoCategory &category : categories)
        ids.insert(category.id);
    return ids;
}

QString displayNameForId(const QList<TodoCategory> &categories, const QString &id)
{
    const auto category = categoryById(categories, id);
    return category ? category->name : id;
}

bool groupsEqual(const QList<TodoListGroup> &a, const QList<TodoListGroup> &b)
{
    const QList<TodoListGroup> left = TodoListGroup::ensureDefaults(a);
    const QList<TodoListGroup> right = TodoListGroup::ensureDefaults(b);
    // ensureDefaults yields complete values, and every field takes part in the comparison.
    return left == right;
}

// Order matters: the same lists in another order are not equal. Unlike the defaulted operator==,
// which compares groups as stored, this ignores differences that ensureDefaults evens out.
bool categoriesEqual(const QList<TodoCategory> &a, const QList<TodoCategory> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TodoCategory &left = a[i];
        const TodoCategory &right = b[i];
        if (left.id != right.id || left.name != right.name || left.note != right.note || left.iconId != right.iconId
            || left.backgroundColorId != right.backgroundColorId || left.passwordHash != right.passwordHash
            || left.isCollapsed != right.isCollapsed || !groupsEqual(left.groups, right.groups))
            return false;
    }
    return true;
}

QString hashCategoryPassword(const QString &passcode)
{
    // SHA-256 gives 32 bytes, hence 64 digits. An empty passcode also gives a full hash, so a list
    // that stored it would count as private.
    const QByteArray digest = QCryptographicHash::hash(passcode.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

ProposedTodoCategories mergeProposedTodoCategories(const QList<TodoCategory> &categories, const QString &iconId,
                                                   const QStringList &names)
{
    ProposedTodoCategories result{categories, {}};
    for (const QString &raw : names) {
        const QString name = trimText(raw);
        if (name.isEmpty())
            continue;
        // Searches the growing result, not the input, so a repeated name finds the pending list
        // added for it earlier. With no lists and the names "A", " A " and "", one list is added
        // and its id is returned twice. Only the proposed name is trimmed, and case counts.
        const auto found = std::find_if(result.categories.cbegin(), result.categories.cend(),
                                        [&name](const TodoCategory &category) { return category.name == name; });
        if (found != result.categories.cend()) {
            result.ids.append(found->id);
            continue;
        }
        TodoCategory pending;
        // The id depends on the name alone, so a later call that proposes the same name gives the
        // same id.
        pending.id = TodoCategory::kPendingIdPrefix.toString() + name;
        pending.name = name;
        pending.iconId = iconId;
        result.categories.append(pending);
        result.ids.append(pending.id);
    }
    return result;
}

} // namespace vellora
