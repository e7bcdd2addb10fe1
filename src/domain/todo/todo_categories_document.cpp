/*
 * Reads and writes the list catalogue as JSON and fills gaps in a pulled document from the local
 * lists. fromJson notes, per list id, which optional keys were present, and the merge steps
 * consult those sets to decide which lists take the local value. The icon step starts from the
 * document's own lists, and each later step is given an earlier result, changes one field and
 * keeps order and length. The matching check then compares a result with the document, position by
 * position.
 */
#include "domain/todo/todo_categories_document.h"

#include "core/text.h"

#include <algorithm>

namespace vellora {

namespace {

// One merge step: lists of `base` whose JSON lacked the field take the local twin's value, when
// the twin has one.
template<typename Take>
QList<TodoCategory> preserveLocal(const QList<TodoCategory> &base, const QList<TodoCategory> &local,
                                  const QSet<QString> &carried, qsizetype documentSize, Take take)
{
    // The ids in `carried` come from the document's own lists, so equal sizes mean that each list
    // had the field and nothing needs filling. Two lists with the same id make the set smaller
    // than the list count, and the loop below then decides list by list.
    if (carried.size() == documentSize)
        return base;
    QList<TodoCategory> result;
    result.reserve(base.size());
    for (const TodoCategory &category : base) {
        if (carried.contains(category.id)) {
            result.append(category);
            continue;
        }
        const auto twin = categoryById(local, category.id);
        result.append(twin ? take(category, *twin) : category);
    }
    return result;
}

// Pairs lists by index, not by id, so the answer is meaningful only while `merged` keeps the order
// of `remote`. preserveLocal does, as it appends one list for each one in `base`.
template<typename Differs>
bool differsAnywhere(const QList<TodoCategory> &merged, const QList<TodoCategory> &remote, Differs differs)
{
    if (merged.size() != remote.size())
        return false;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        if (differs(merged[i], remote[i]))
            return true;
    }
    return false;
}

} // namespace

// Leaves hasPinnedListId false and the id sets empty, so the merge steps treat lists passed in
// here as carrying none of the optional keys.
TodoCategoriesDocument::TodoCategoriesDocument(QList<TodoCategory> lists, std::optional<DateTime> updated,
                                               std::optional<QString> pinned)
    : categories(std::move(lists))
    , updatedAt(std::move(updated))
    , pinnedListId(std::move(pinned))
{}

Json TodoCategoriesDocument::toJson() const
{
    Json json = Json::object();
    Json lists = Json::array();
    for (const TodoCategory &category : categories)
        lists.push_back(category.toJson());
    json["categories"] = std::move(lists);
    // Written even without a pin, because fromJson takes a missing key as saying nothing about the
    // pin.
    json["pinnedListId"] = json::toStd(pinnedListId.value_or(QString()));
    if (updatedAt)
        json["updatedAt"] = json::toStd(updatedAt->toUtc().toIso8601());
    return json;
}

TodoCategoriesDocument TodoCategoriesDocument::fromJson(const Json &object)
{
    json::requireObject(object, "The lists document");
    const auto lists = object.find("categories");
    // This return skips the time and the pin as well, even if `object` has them, so
    // hasPinnedListId stays false.
    if (lists == object.end() || !lists->is_array())
        return {};

    TodoCategoriesDocument document;
    if (const auto time = json::lenientDateTime(object, "updatedAt"))
        document.updatedAt = time->toUtc();
    const auto pinned = object.find("pinnedListId");
    // Presence is recorded apart from the value: a blank or non-text value gives hasPinnedListId
    // true with no pinnedListId, which is how a cleared pin looks.
    document.hasPinnedListId = pinned != object.end();
    if (document.hasPinnedListId && json::isText(*pinned)) {
        const QString id = trimText(json::toQString(*pinned));
        if (!id.isEmpty())
            document.pinnedListId = id;
    }
    for (const Json &element : *lists) {
        if (!element.is_object())
            continue;
        // Parsing comes before the blank-name check, so a blank-named list can still make the
        // whole read throw.
        TodoCategory category = TodoCategory::fromJson(element);
        if (trimText(category.name).isEmpty())
            continue;
        // The sets record that a key is present, whatever its value: a "collapsed" that is not a
        // boolean reads as false and still counts as carried. They use the parsed id because
        // fromJson derives one from the name when the element has none.
        if (element.contains("icon") || element.contains("iconId"))
            document.idsWithIcon.insert(category.id);
        if (element.contains("backgroundColorId"))
            document.idsWithBackgroundColor.insert(category.id);
        if (element.contains("passwordHash"))
            document.idsWithPasswordHash.insert(category.id);
        if (element.contains("collapsed"))
            document.idsWithCollapsed.insert(category.id);
        if (element.contains("groups"))
            document.idsWithGroups.insert(category.id);
        // The move comes last because the inserts above still read category.id.
        document.categories.append(std::move(category));
    }
    return document;
}

QList<TodoCategory> TodoCategoriesDocument::categoriesPreservingLocalIcons(const QList<TodoCategory> &local) const
{
    return preserveLocal(
        categories, local, idsWithIcon, categories.size(),
        [](const TodoCategory &remote, const TodoCategory &twin) { return remote.copyWith({.iconId = twin.iconId}); });
}

QList<TodoCategory>
TodoCategoriesDocument::categoriesPreservingLocalBackgroundColors(const QList<TodoCategory> &merged,
                                                                  const QList<TodoCategory> &local) const
{
    return preserveLocal(merged, local, idsWithBackgroundColor, categories.size(),
                         [](const TodoCategory &remote, const TodoCategory &twin) {
                             // An absent local colour gives an empty patch field, which copyWith
                             // reads as keep, so the list stays as it was.
                             return remote.copyWith({.backgroundColorId = twin.backgroundColorId});
                         });
}

QList<TodoCategory> TodoCategoriesDocument::categoriesPreservingLocalPasswords(const QList<TodoCategory> &merged,
                                                                               const QList<TodoCategory> &local) const
{
    return preserveLocal(merged, local, idsWithPasswordHash, categories.size(),
                         [](const TodoCategory &remote, const TodoCategory &twin) {
                             return remote.copyWith({.passwordHash = twin.passwordHash});
                         });
}

QList<TodoCategory> TodoCategoriesDocument::categoriesPreservingLocalCollapsed(const QList<TodoCategory> &merged,
                                                                               const QList<TodoCategory> &local) const
{
    return preserveLocal(merged, local, idsWithCollapsed, categories.size(),
                         [](const TodoCategory &remote, const TodoCategory &twin) {
                             return remote.copyWith({.isCollapsed = twin.isCollapsed});
                         });
}

QList<TodoCategory> TodoCategoriesDocument::categoriesPreservingLocalGroups(const QList<TodoCategory> &merged,
                                                                            const QList<TodoCategory> &local) const
{
    return preserveLocal(
        merged, local, idsWithGroups, categories.size(),
        [](const TodoCategory &remote, const TodoCategory &twin) { return remote.copyWith({.groups = twin.groups}); });
}

bool TodoCategoriesDocument::didPreserveLocalIcons(const QList<TodoCategory> &merged) const
{
    return differsAnywhere(merged, categories,
                           [](const TodoCategory &a, const TodoCategory &b) { return a.iconId != b.iconId; });
}

bool TodoCategoriesDocument::didPreserveLocalBackgroundColors(const QList<TodoCategory> &merged) const
{
    return differsAnywhere(merged, categories, [](const TodoCategory &a, const TodoCategory &b) {
        return a.backgroundColorId != b.backgroundColorId;
    });
}

bool TodoCategoriesDocument::didPreserveLocalPasswords(const QList<TodoCategory> &merged) const
{
    return differsAnywhere(merged, categories, [](const TodoCategory &a, const TodoCategory &b) {
        return a.passwordHash != b.passwordHash;
    });
}

bool TodoCategoriesDocument::didPreserveLocalCollapsed(const QList<TodoCategory> &merged) const
{
    return differsAnywhere(merged, categories,
                           [](const TodoCategory &a, const TodoCategory &b) { return a.isCollapsed != b.isCollapsed; });
}

bool TodoCategoriesDocument::didPreserveLocalGroups(const QList<TodoCategory> &merged) const
{
    // A side that lacks the built-in groups is completed before comparing, so their mere absence
    // does not count as a difference.
    return differsAnywhere(merged, categories, [](const TodoCategory &a, const TodoCategory &b) {
        return !groupsEqual(a.groups, b.groups);
    });
}

bool TodoCategoriesDocument::shouldSeedFromLocal(const TodoCategoriesDocument &document)
{
    // all_of is true for an empty range. fromJson already drops blank names, so for a document it
    // read this means that no lists are left; the name test matters for documents built in other
    // ways.
    return std::all_of(document.categories.cbegin(), document.categories.cend(),
                       [](const TodoCategory &category) { return trimText(category.name).isEmpty(); });
}

} // namespace vellora
