/*
 * Turns the decoded JSON of the to-do library into values, and derives tags, subtasks and a pinned
 * order from them. Reading goes from the document through professions to items: each level hands
 * the next one's fromJson to readObjectList, so a FormatError at any depth ends the whole read.
 * Absent texts and lists become defaults instead.
 */
#include "domain/library/todo_library_document.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "domain/todo/subtask_titles.h"

namespace vellora {

namespace {

constexpr qsizetype kMaxTagLength = 20;

QString trimmedOr(const Json &object, std::string_view key, const QString &fallback)
{
    // The fallback stands in only for absent text and is returned untrimmed; blank text is present
    // and trims to an empty string.
    const auto text = json::optionalString(object, key);
    return text ? trimText(*text) : fallback;
}

// Every element of the list under `key` read with `read`; absent or null gives none. A value that
// is not a list, or an element that is not an object, throws.
template<typename T, typename Read>
QList<T> readObjectList(const Json &object, std::string_view key, Read read)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // Built from pointer and length, because a string_view need not end in a null character.
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (!it->is_array())
        throw FormatError(QStringLiteral("\"%1\" must be a list").arg(name));
    QList<T> values;
    values.reserve(static_cast<qsizetype>(it->size()));
    for (const Json &element : *it) {
        if (!element.is_object())
            throw FormatError(QStringLiteral("\"%1\" holds an element that is not an object").arg(name));
        values.append(read(element));
    }
    return values;
}

} // namespace

QStringList parseTodoLibraryTags(const QString &text)
{
    if (trimText(text).isEmpty())
        return {};
    static const QString separators = QStringLiteral("、，,;；/｜|");
    QStringList tags;
    QString part;
    // Trims before cutting, so leading blanks use up none of the 20 units. Repeats are looked for
    // after the cut, so two long parts with the same first 20 units give one tag. The text "a,
    // b,,a" gives "a" and "b".
    const auto finishPart = [&] {
        const QString tag = cutUtf16(trimText(part), kMaxTagLength);
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
        part.clear();
    };
    for (const QChar c : text) {
        if (separators.contains(c))
            finishPart();
        else
            part.append(c);
    }
    // No separator follows the last part, so without this call "a/b" would lose "b".
    finishPart();
    return tags;
}

QList<TodoSubtask> TodoLibraryItem::toSubtasks(const Clock &clock) const
{
    // Taken once before the loop; the index alone tells the ids apart. A stamp of 1700 with two
    // titles gives "sub_1700_0" and "sub_1700_1". Being digits only, the stamp cannot bring in a
    // place marker that the second arg would fill.
    const QString stamp = QString::number(IdSource::nextMicroseconds(clock));
    QList<TodoSubtask> subtasks;
    subtasks.reserve(subtaskTitles.size());
    for (qsizetype i = 0; i < subtaskTitles.size(); ++i) {
        subtasks.append(TodoSubtask{
            .id = QStringLiteral("sub_%1_%2").arg(stamp).arg(i),
            .title = subtaskTitles[i],
            .completed = false,
        });
    }
    return subtasks;
}

TodoLibraryItem TodoLibraryItem::fromJson(const Json &object)
{
    json::requireObject(object, "A library item");
    TodoLibraryItem item;
    item.subtaskTitles = readSubtaskTitles(object, "subtaskTitles");
    item.title = trimmedOr(object, "title", QString());
    item.note = trimmedOr(object, "note", QString());
    return item;
}

TodoLibraryProfession TodoLibraryProfession::fromJson(const Json &object)
{
    json::requireObject(object, "A library profession");
    TodoLibraryProfession profession;
    profession.id = trimmedOr(object, "id", QString());
    profession.name = trimmedOr(object, "name", QString());
    profession.iconId = trimmedOr(object, "iconId", kDefaultIconId.toString());
    profession.items = readObjectList<TodoLibraryItem>(object, "items", &TodoLibraryItem::fromJson);
    return profession;
}

TodoLibraryDocument TodoLibraryDocument::fromJson(const Json &object)
{
    json::requireObject(object, "The library document");
    return TodoLibraryDocument{
        .professions = readObjectList<TodoLibraryProfession>(object, "professions", &TodoLibraryProfession::fromJson),
    };
}

QList<TodoLibraryProfession> pinTodoLibraryProfessionFirst(const QList<TodoLibraryProfession> &professions,
                                                           const std::optional<QString> &id)
{
    const QString wanted = trimText(id.value_or(QString()));
    if (wanted.isEmpty() || professions.size() <= 1)
        return professions;
    qsizetype found = -1;
    for (qsizetype i = 0; i < professions.size(); ++i) {
        if (professions[i].id == wanted) {
            found = i;
            break;
        }
    }
    // Covers both -1, an unknown id, and 0, a profession that is already first.
    if (found <= 0)
        return professions;
    QList<TodoLibraryProfession> pinned;
    pinned.reserve(professions.size());
    pinned.append(professions[found]);
    for (qsizetype i = 0; i < professions.size(); ++i) {
        // Skips by position and not by id, so a later profession with the same id stays in the
        // list.
        if (i != found)
            pinned.append(professions[i]);
    }
    return pinned;
}

} // namespace vellora
