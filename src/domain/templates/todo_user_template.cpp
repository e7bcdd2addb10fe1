/*
 * Turns to-dos into reusable templates, and reads and writes the document that holds them. Titles
 * are trimmed and cut both when taken from a to-do and when read from JSON, so the two paths obey
 * the same limits. The document reader calls the single-template reader for each element and then
 * applies its own rules on count and untitled entries.
 */
#include "domain/templates/todo_user_template.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "domain/todo/subtask_titles.h"
#include "domain/todo/todo_limits.h"

namespace vellora {

QString TodoUserTemplate::generateId(const Clock &clock)
{
    return IdSource::nextId(clock, u"tpl_");
}

TodoUserTemplate TodoUserTemplate::fromTodo(const Todo &todo, const DateTime &createdAt, const Clock &clock)
{
    QStringList titles;
    titles.reserve(todo.subtasks.size());
    for (const TodoSubtask &subtask : todo.subtasks)
        titles.append(subtask.title);
    return TodoUserTemplate{
        .id = generateId(clock),
        .title = cutUtf16(trimText(todo.title), TodoLimits::kTitle),
        .subtaskTitles = cleanSubtaskTitles(titles),
        .createdAt = createdAt,
    };
}

Json TodoUserTemplate::toJson() const
{
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["title"] = json::toStd(title);
    object["subtaskTitles"] = json::fromStringList(subtaskTitles);
    object["createdAt"] = json::toStd(createdAt.toIso8601());
    return object;
}

TodoUserTemplate TodoUserTemplate::fromJson(const Json &object, const Clock &clock)
{
    json::requireObject(object, "A template");
    TodoUserTemplate value;
    value.subtaskTitles = readSubtaskTitles(object, "subtaskTitles");
    value.title = cutUtf16(trimText(json::optionalString(object, "title").value_or(QString())), TodoLimits::kTitle);

    const QString id = trimText(json::optionalString(object, "id").value_or(QString()));
    // A blank id is replaced on each read, so it stays the same only once the template has been
    // written back.
    value.id = id.isEmpty() ? generateId(clock) : id;

    std::optional<DateTime> createdAt;
    // A value that is not text throws in optionalString, while unreadable text just leaves this
    // empty for the fallback below.
    if (const auto text = json::optionalString(object, "createdAt"))
        createdAt = DateTime::tryParse(*text);
    value.createdAt = createdAt.value_or(clock.now());
    return value;
}

TodoUserTemplatesDocument TodoUserTemplatesDocument::fromJson(const Json &object, const Clock &clock)
{
    json::requireObject(object, "The templates document");
    TodoUserTemplatesDocument document;
    if (const auto it = object.find("templates"); it != object.end() && it->is_array()) {
        for (const Json &element : *it) {
            // Counts the templates kept, not the elements seen, so skipped and untitled ones use
            // up no place. Once 100 are kept, later elements are not read and cannot throw.
            if (document.templates.size() >= TodoUserTemplate::kMaxCount)
                break;
            if (!element.is_object())
                continue;
            TodoUserTemplate value = TodoUserTemplate::fromJson(element, clock);
            // Dropped only after a full read, so an untitled template with a value of the wrong
            // kind still throws.
            if (!value.title.isEmpty())
                document.templates.append(std::move(value));
        }
    }
    document.updatedAt = json::lenientDateTime(object, "updatedAt");
    return document;
}

Json TodoUserTemplatesDocument::toJson() const
{
    Json list = Json::array();
    for (const TodoUserTemplate &value : templates)
        list.push_back(value.toJson());
    Json object = Json::object();
    object["templates"] = std::move(list);
    // Left out when unset, not written as null.
    if (updatedAt)
        object["updatedAt"] = json::toStd(updatedAt->toUtc().toIso8601());
    return object;
}

} // namespace vellora
