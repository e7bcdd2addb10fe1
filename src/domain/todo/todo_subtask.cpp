/*
 * Converts a subtask to and from JSON and makes changed copies of it.
 */
#include "domain/todo/todo_subtask.h"

namespace vellora {

Json TodoSubtask::toJson() const
{
    Json json = Json::object();
    json["id"] = json::toStd(id);
    json["title"] = json::toStd(title);
    json["completed"] = completed;
    return json;
}

TodoSubtask TodoSubtask::fromJson(const Json &json)
{
    json::requireObject(json, "A subtask");
    return TodoSubtask{
        .id = json::requireString(json, "id"),
        .title = json::requireString(json, "title"),
        .completed = json::optionalBool(json, "completed").value_or(false),
    };
}

TodoSubtask TodoSubtask::copyWith(const TodoSubtaskPatch &patch) const
{
    // The id cannot be patched, so the copy remains the same subtask. A set but empty title
    // replaces the current one; only an absent one keeps it.
    return TodoSubtask{
        .id = id,
        .title = patch.title.value_or(title),
        .completed = patch.completed.value_or(completed),
    };
}

} // namespace vellora
