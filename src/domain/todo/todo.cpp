/*
 * Holds the to-do's JSON conversions, its patching and its list membership rules. Local JSON and
 * sync payloads share one writer and one reader; the payload leaves out the new badge, which is
 * settled when an incoming version is merged with the local one. Reading is strict about the core
 * fields but passes over unreadable runs and list ids. Membership tests and the written list ids
 * both go through normalizeCategoryIds, so there the primary list comes first and no id repeats.
 */
#include "domain/todo/todo.h"

#include "core/errors.h"
#include "core/logging.h"
#include "core/text.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vellora {

namespace {

// 60 seconds, in the unit that microsecondsTo returns.
constexpr qint64 kNewBadgeWindowMicros = 60LL * 1000 * 1000;

Json runsToJson(const QList<NimboExecutionRun> &runs)
{
    Json array = Json::array();
    for (const NimboExecutionRun &run : runs)
        array.push_back(run.toJson());
    return array;
}

Json subtasksToJson(const QList<TodoSubtask> &subtasks)
{
    Json array = Json::array();
    for (const TodoSubtask &subtask : subtasks)
        array.push_back(subtask.toJson());
    return array;
}

// The one writer behind toJson and toSyncPayload, so the two differ only in the badge. Unset
// optional values are written as null, not left out. fromSyncPayload depends on this: for the
// fields it checks, a null clears the value on the receiving side, while an absent key keeps it.
Json writeTodo(const Todo &todo, bool withBadge)
{
    Json json = Json::object();
    json["id"] = json::toStd(todo.id);
    json["title"] = json::toStd(todo.title);
    json["note"] = json::fromOptionalString(todo.note);
    json["estimatedPomodoros"] = todo.estimatedPomodoros;
    json["status"] = json::toStd(enumName(todo.status));
    json["categoryId"] = json::toStd(todo.categoryId);
    // The normalised membership, not the raw field, so the primary id is in this list too:
    // categoryId "a" with further ids "b" and "a" is written as "a", "b". After reading, the
    // primary is also in categoryIds, and normalising removes that repeat.
    json["categoryIds"] = json::fromStringList(todo.membershipCategoryIds());
    json["priority"] = json::toStd(enumName(todo.priority));
    json["isNimboTask"] = todo.isNimboTask;
    json["sortOrder"] = todo.sortOrder;
    json["createdAt"] = json::toStd(todo.createdAt.toIso8601());
    json["updatedAt"] = json::toStd(todo.updatedAt.toIso8601());
    json["firstCompletedAt"] = json::fromOptionalDateTime(todo.firstCompletedAt);
    json["archivedAt"] = json::fromOptionalDateTime(todo.archivedAt);
    json["deletedAt"] = json::fromOptionalDateTime(todo.deletedAt);
    json["backgroundColorId"] = json::fromOptionalString(todo.backgroundColorId);
    json["plannedDate"] = json::fromOptionalDateTime(todo.plannedDate);
    json["reminderAt"] = json::fromOptionalDateTime(todo.reminderAt);
    json["nimboExecutionStatus"] = json::fromOptionalString(todo.nimboExecutionStatus);
    json["nimboExecutionSummary"] = json::fromOptionalString(todo.nimboExecutionSummary);
    json["nimboExecutionReport"] = json::fromOptionalString(todo.nimboExecutionReport);
    json["nimboExecutionStartedAt"] = json::fromOptionalDateTime(todo.nimboExecutionStartedAt);
    json["nimboExecutionEndedAt"] = json::fromOptionalDateTime(todo.nimboExecutionEndedAt);
    json["nimboExecutionRuns"] = runsToJson(todo.nimboExecutionRuns);
    json["nimboTargetWorkerId"] = json::fromOptionalString(todo.nimboTargetWorkerId);
    json["nimboTargetWorkerName"] = json::fromOptionalString(todo.nimboTargetWorkerName);
    json["nimboTargetDeviceId"] = json::fromOptionalString(todo.nimboTargetDeviceId);
    json["nimboTargetAgentProvider"] = json::fromOptionalString(todo.nimboTargetAgentProvider);
    json["nimboTargetSystemPrompt"] = json::fromOptionalString(todo.nimboTargetSystemPrompt);
    json["nimboQueuedAt"] = json::fromOptionalDateTime(todo.nimboQueuedAt);
    json["nimboQueueOrder"] = todo.nimboQueueOrder;
    json["nimboPaused"] = todo.nimboPaused;
    json["nimboInterruptRequestedAt"] = json::fromOptionalDateTime(todo.nimboInterruptRequestedAt);
    json["nimboInterruptStage"] = json::fromOptionalString(todo.nimboInterruptStage);
    json["nimboInterruptResult"] = json::fromOptionalString(todo.nimboInterruptResult);
    json["nimboResumeAvailable"] = todo.nimboResumeAvailable;
    json["nimboSteerRequestedAt"] = json::fromOptionalDateTime(todo.nimboSteerRequestedAt);
    json["nimboSteerNote"] = json::fromOptionalString(todo.nimboSteerNote);
    json["subtasks"] = subtasksToJson(todo.subtasks);
    // For local storage only. fromSyncPayload sets the badge itself, whatever a payload says.
    if (withBadge)
        json["showNewBadge"] = todo.showNewBadge;
    // Written as null when there is no group, so moving a to-do back to the default group
    // reaches other devices (a payload without the key keeps their group).
    json["groupId"] = json::fromOptionalString(todo.groupId);
    return json;
}

// An unknown name fails the read of the whole to-do; there is no fallback value as there is for
// the Nimbo status text.
template<typename E>
E requireEnum(const Json &json, std::string_view key)
{
    const QString name = json::requireString(json, key);
    if (const auto value = enumFromName<E>(name))
        return *value;
    throw FormatError(QStringLiteral("\"%1\" has an unknown value \"%2\"").arg(QLatin1StringView(key), name));
}

// Read as 64 bits and checked before narrowing, because a bare cast would change the number
// without notice: 4294967297 would become 1.
int requireSmallInt(const Json &json, std::string_view key)
{
    const qint64 value = json::requireInt(json, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("\"%1\" is out of range").arg(QLatin1StringView(key)));
    return static_cast<int>(value);
}

// Tries "categoryId", then the legacy "category", then the default list. The text found is
// returned without trimming or a blank check; normalizeCategoryIds does both when membership is
// worked out.
QString readCategoryId(const Json &json)
{
    if (auto id = json::optionalString(json, "categoryId"))
        return *id;
    if (auto legacy = json::optionalString(json, "category"))
        return *legacy;
    return kDefaultTodoCategoryId.toString();
}

// Lenient: text elements trimmed and kept when not blank (repeats stay); anything else is skipped.
QStringList readCategoryIds(const Json &json)
{
    QStringList ids;
    const auto it = json.find("categoryIds");
    // An absent key and an empty list look the same in the result, so fromSyncPayload checks the
    // payload itself to tell them apart.
    if (it == json.end() || !it->is_array())
        return ids;
    for (const Json &element : *it) {
        if (!element.is_string())
            continue;
        QString id = trimText(json::toQString(element));
        if (!id.isEmpty())
            ids.append(std::move(id));
    }
    return ids;
}

// A run that throws FormatError is logged and left out, so one damaged run does not cost the whole
// to-do. Any other exception passes through. The to-do's id is needed only for the log.
QList<NimboExecutionRun> readRuns(const Json &json, const QString &todoId)
{
    QList<NimboExecutionRun> runs;
    const auto it = json.find("nimboExecutionRuns");
    if (it == json.end() || !it->is_array())
        return runs;
    runs.reserve(static_cast<qsizetype>(it->size()));
    for (const Json &element : *it) {
        try {
            runs.append(NimboExecutionRun::fromJson(element));
        } catch (const FormatError &error) {
            qCWarning(lcData) << "Skipped an unreadable Nimbo run of to-do" << todoId << ":" << error.text();
        }
    }
    return runs;
}

// A missing or non-list value gives no subtasks. Unlike with runs, an exception from an element is
// not caught here, so it ends the reading of the whole to-do.
QList<TodoSubtask> readSubtasks(const Json &json)
{
    QList<TodoSubtask> subtasks;
    const auto it = json.find("subtasks");
    if (it == json.end() || !it->is_array())
        return subtasks;
    subtasks.reserve(static_cast<qsizetype>(it->size()));
    for (const Json &element : *it)
        subtasks.append(TodoSubtask::fromJson(element));
    return subtasks;
}

// The rule for clearable fields: the clear flag beats a given value, and a given value beats the
// current one. The flag is needed because an empty `given` means "no change" and so cannot ask for
// removal. With "a" stored and "b" given the result is "b", or none when `clear` is set.
template<typename T>
std::optional<T> patched(const std::optional<T> &current, const std::optional<T> &given, bool clear)
{
    if (clear)
        return std::nullopt;
    return given ? given : current;
}

} // namespace

Json Todo::toJson() const
{
    return writeTodo(*this, true);
}

Json Todo::toSyncPayload() const
{
    return writeTodo(*this, false);
}

Todo Todo::fromJson(const Json &json)
{
    json::requireObject(json, "A to-do");
    Todo todo{
        .id = json::requireString(json, "id"),
        .title = json::requireString(json, "title"),
        .note = json::optionalString(json, "note"),
        .estimatedPomodoros = requireSmallInt(json, "estimatedPomodoros"),
        .status = requireEnum<TodoStatus>(json, "status"),
        .categoryId = readCategoryId(json),
        .categoryIds = readCategoryIds(json),
        .priority = requireEnum<TodoPriority>(json, "priority"),
        .isNimboTask = json::requireBool(json, "isNimboTask"),
        .sortOrder = json::requireInt(json, "sortOrder"),
        .createdAt = json::requireDateTime(json, "createdAt"),
        .updatedAt = json::requireDateTime(json, "updatedAt"),
        .firstCompletedAt = json::optionalDateTime(json, "firstCompletedAt"),
        .archivedAt = json::optionalDateTime(json, "archivedAt"),
        .deletedAt = json::optionalDateTime(json, "deletedAt"),
        .backgroundColorId = json::optionalString(json, "backgroundColorId"),
        .plannedDate = json::optionalDateTime(json, "plannedDate"),
        .reminderAt = json::optionalDateTime(json, "reminderAt"),
        .showNewBadge = json::optionalBool(json, "showNewBadge").value_or(true),
        .groupId = json::optionalTrimmedString(json, "groupId"),
        .nimboExecutionStatus = json::optionalString(json, "nimboExecutionStatus"),
        .nimboExecutionSummary = json::optionalString(json, "nimboExecutionSummary"),
        .nimboExecutionReport = json::optionalString(json, "nimboExecutionReport"),
        .nimboExecutionStartedAt = json::optionalDateTime(json, "nimboExecutionStartedAt"),
        .nimboExecutionEndedAt = json::optionalDateTime(json, "nimboExecutionEndedAt"),
        .nimboExecutionRuns = {},
        .nimboTargetWorkerId = json::optionalString(json, "nimboTargetWorkerId"),
        .nimboTargetWorkerName = json::optionalString(json, "nimboTargetWorkerName"),
        .nimboTargetDeviceId = json::optionalString(json, "nimboTargetDeviceId"),
        .nimboTargetAgentProvider = json::optionalString(json, "nimboTargetAgentProvider"),
        .nimboTargetSystemPrompt = json::optionalString(json, "nimboTargetSystemPrompt"),
        .nimboQueuedAt = json::optionalDateTime(json, "nimboQueuedAt"),
        .nimboQueueOrder = json::optionalInt(json, "nimboQueueOrder").value_or(0),
        .nimboPaused = json::optionalBool(json, "nimboPaused").value_or(false),
        .nimboInterruptRequestedAt = json::optionalDateTime(json, "nimboInterruptRequestedAt"),
        .nimboInterruptStage = json::optionalString(json, "nimboInterruptStage"),
        .nimboInterruptResult = json::optionalString(json, "nimboInterruptResult"),
        .nimboResumeAvailable = json::optionalBool(json, "nimboResumeAvailable").value_or(false),
        .nimboSteerRequestedAt = json::optionalDateTime(json, "nimboSteerRequestedAt"),
        .nimboSteerNote = json::optionalString(json, "nimboSteerNote"),
        .subtasks = readSubtasks(json),
    };
    // After the rest, so a run is skipped only from a to-do that is otherwise readable.
    todo.nimboExecutionRuns = readRuns(json, todo.id);
    return todo;
}

// Merges an incoming payload with this device's version. The payload wins except for the badge and
// for five fields that keep their local value when their key is absent. A strictly later updatedAt
// turns the badge on again; an equal or earlier one keeps the local badge state. Without a local
// version the badge is on.
Todo Todo::fromSyncPayload(const Json &payload, const Todo *local)
{
    Todo todo = fromJson(payload);
    if (!local) {
        todo.showNewBadge = true;
        return todo;
    }
    // DateTime orders by instant, so a local and a UTC stamp compare as UTC moments.
    todo.showNewBadge = todo.updatedAt > local->updatedAt ? true : local->showNewBadge;
    // Tells an absent key from an explicit null, which look the same once fromJson has read them.
    // A null means the value was cleared and must stay so; an absent key says nothing about the
    // value, so the local one is kept.
    const auto lacks = [&payload](const char *key) { return !payload.contains(key); };
    if (lacks("backgroundColorId") && local->backgroundColorId)
        todo.backgroundColorId = local->backgroundColorId;
    if (lacks("plannedDate") && local->plannedDate)
        todo.plannedDate = local->plannedDate;
    if (lacks("reminderAt") && local->reminderAt)
        todo.reminderAt = local->reminderAt;
    // Only the further ids are restored; categoryId still comes from the payload. With "b"
    // received as primary and "a", "c" stored here, membership becomes "b", "a", "c".
    if (lacks("categoryIds") && !local->categoryIds.isEmpty())
        todo.categoryIds = local->categoryIds;
    if (lacks("groupId") && local->groupId)
        todo.groupId = local->groupId;
    return todo;
}

// The pointer refers into the caller's optional and is used only during this call.
Todo Todo::fromSyncPayload(const Json &payload, const std::optional<Todo> &local)
{
    return fromSyncPayload(payload, local ? &*local : nullptr);
}

// Builds a new to-do and leaves this one unchanged. id and createdAt carry over whatever the patch
// holds. updatedAt is not stamped here: it moves only when the patch gives a value, so a caller
// whose change should count as newer must set it. Fields passed a literal `false` below, such as
// firstCompletedAt, can be replaced but not cleared.
Todo Todo::copyWith(const TodoPatch &p) const
{
    // One flag clears all five target fields together, even those the same patch gives a value
    // for, so no part of an old target is left behind.
    const bool target = p.clearNimboTarget;
    // Clears the three interrupt fields and also resets nimboPaused and nimboResumeAvailable. For
    // those two a value in the patch wins over the reset: clearing with nimboPaused given as true
    // leaves it true, and without it the result is false.
    const bool interrupt = p.clearNimboInterrupt;
    return Todo{
        .id = id,
        .title = p.title.value_or(title),
        .note = patched(note, p.note, p.clearNote),
        .estimatedPomodoros = p.estimatedPomodoros.value_or(estimatedPomodoros),
        .status = p.status.value_or(status),
        .categoryId = p.categoryId.value_or(categoryId),
        .categoryIds = p.categoryIds.value_or(categoryIds),
        .priority = p.priority.value_or(priority),
        .isNimboTask = p.isNimboTask.value_or(isNimboTask),
        .sortOrder = p.sortOrder.value_or(sortOrder),
        .createdAt = createdAt,
        .updatedAt = p.updatedAt.value_or(updatedAt),
        .firstCompletedAt = patched(firstCompletedAt, p.firstCompletedAt, false),
        .archivedAt = patched(archivedAt, p.archivedAt, p.clearArchivedAt),
        .deletedAt = patched(deletedAt, p.deletedAt, p.clearDeletedAt),
        .backgroundColorId = patched(backgroundColorId, p.backgroundColorId, p.clearBackgroundColorId),
        .plannedDate = patched(plannedDate, p.plannedDate, p.clearPlannedDate),
        .reminderAt = patched(reminderAt, p.reminderAt, p.clearReminderAt),
        .showNewBadge = p.showNewBadge.value_or(showNewBadge),
        .groupId = patched(groupId, p.groupId, p.clearGroupId),
        .nimboExecutionStatus = patched(nimboExecutionStatus, p.nimboExecutionStatus, false),
        .nimboExecutionSummary = patched(nimboExecutionSummary, p.nimboExecutionSummary, false),
        .nimboExecutionReport = patched(nimboExecutionReport, p.nimboExecutionReport, false),
        .nimboExecutionStartedAt = patched(nimboExecutionStartedAt, p.nimboExecutionStartedAt, false),
        .nimboExecutionEndedAt = patched(nimboExecutionEndedAt, p.nimboExecutionEndedAt, p.clearNimboExecutionEndedAt),
        .nimboExecutionRuns = p.nimboExecutionRuns.value_or(nimboExecutionRuns),
        .nimboTargetWorkerId = patched(nimboTargetWorkerId, p.nimboTargetWorkerId, target),
        .nimboTargetWorkerName = patched(nimboTargetWorkerName, p.nimboTargetWorkerName, target),
        .nimboTargetDeviceId = patched(nimboTargetDeviceId, p.nimboTargetDeviceId, target),
        .nimboTargetAgentProvider = patched(nimboTargetAgentProvider, p.nimboTargetAgentProvider, target),
        .nimboTargetSystemPrompt = patched(nimboTargetSystemPrompt, p.nimboTargetSystemPrompt, target),
        .nimboQueuedAt = patched(nimboQueuedAt, p.nimboQueuedAt, false),
        .nimboQueueOrder = p.nimboQueueOrder.value_or(nimboQueueOrder),
        .nimboPaused = p.nimboPaused.value_or(interrupt ? false : nimboPaused),
        .nimboInterruptRequestedAt = patched(nimboInterruptRequestedAt, p.nimboInterruptRequestedAt, interrupt),
        .nimboInterruptStage = patched(nimboInterruptStage, p.nimboInterruptStage, interrupt),
        .nimboInterruptResult = patched(nimboInterruptResult, p.nimboInterruptResult, interrupt),
        .nimboResumeAvailable = p.nimboResumeAvailable.value_or(interrupt ? false : nimboResumeAvailable),
        .nimboSteerRequestedAt = patched(nimboSteerRequestedAt, p.nimboSteerRequestedAt, p.clearNimboSteer),
        .nimboSteerNote = patched(nimboSteerNote, p.nimboSteerNote, p.clearNimboSteer),
        .subtasks = p.subtasks.value_or(subtasks),
    };
}

// The result is never empty: the primary id, then the further ids in order of first appearance,
// trimmed, without blanks or repeats. Primary " a " with "b", "", "a", "b" gives "a", "b". A blank
// primary becomes the default list.
QStringList Todo::normalizeCategoryIds(const QString &primaryId, const QStringList &furtherIds)
{
    QString primary = trimText(primaryId);
    if (primary.isEmpty())
        primary = kDefaultTodoCategoryId.toString();
    QStringList ids{primary};
    // Starts with the primary, so a further id equal to it is dropped.
    QSet<QString> seen{primary};
    for (const QString &raw : furtherIds) {
        QString id = trimText(raw);
        if (id.isEmpty() || seen.contains(id))
            continue;
        // Must come before the append, which moves the text out of `id`.
        seen.insert(id);
        ids.append(std::move(id));
    }
    return ids;
}

// Worked out on each call, so it follows a change to either field, at the cost of building a new
// list every time.
QStringList Todo::membershipCategoryIds() const
{
    return normalizeCategoryIds(categoryId, categoryIds);
}

// A blank id matches no list, whereas a blank primary id in the to-do itself stands for the
// default list.
bool Todo::belongsToCategory(const QString &listId) const
{
    const QString trimmed = trimText(listId);
    return !trimmed.isEmpty() && membershipCategoryIds().contains(trimmed);
}

// Neither value is converted to local time first, unlike in the daily report, so both should be in
// the same zone for the answer to mean one calendar.
bool Todo::sameCalendarDay(const DateTime &a, const DateTime &b)
{
    return a.date() == b.date();
}

// Takes the date as the value states it, with no conversion to local time first, and returns the
// start of that date as a local day.
DateTime Todo::calendarDay(const DateTime &value)
{
    return DateTime::startOfLocalDay(value.date());
}

// Measures the distance in both directions, so an updatedAt slightly ahead of `now` still counts.
// Exactly 60 seconds apart is inside the window. showNewBadge is not looked at, so a caller has to
// check it separately.
bool Todo::isWithinNewBadgeWindow(const DateTime &now) const
{
    return std::llabs(now.microsecondsTo(updatedAt)) <= kNewBadgeWindowMicros;
}

qsizetype Todo::completedSubtaskCount() const
{
    return std::count_if(subtasks.cbegin(), subtasks.cend(), [](const TodoSubtask &s) { return s.completed; });
}

} // namespace vellora
