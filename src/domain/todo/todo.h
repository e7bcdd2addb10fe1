#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_execution_run.h"
#include "domain/todo/nimbo_execution_status.h"
#include "domain/todo/todo_status.h"
#include "domain/todo/todo_subtask.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// The list a to-do belongs to when none is named.
inline constexpr QStringView kDefaultTodoCategoryId = u"todo_cat_work";

// What Todo::copyWith may change. A field left empty keeps the current value; optional fields are
// cleared only through the clear flags, and a set flag wins over a value given for the same field
// (clearNimboInterrupt leaves a given nimboPaused or nimboResumeAvailable standing). Fields follow
// the to-do's own order, flags come last; every member has a default initializer (so leaving one
// out of a designated initializer draws no warning), which reads:
//     todo.copyWith({.title = title, .updatedAt = now, .clearGroupId = true})
struct TodoPatch
{
    std::optional<QString> title{};
    std::optional<QString> note{};
    std::optional<int> estimatedPomodoros{};
    std::optional<TodoStatus> status{};
    std::optional<QString> categoryId{};
    std::optional<QStringList> categoryIds{};
    std::optional<TodoPriority> priority{};
    std::optional<bool> isNimboTask{};
    std::optional<qint64> sortOrder{};
    std::optional<DateTime> updatedAt{};
    std::optional<DateTime> firstCompletedAt{};
    std::optional<DateTime> archivedAt{};
    std::optional<DateTime> deletedAt{};
    std::optional<QString> backgroundColorId{};
    std::optional<DateTime> plannedDate{};
    std::optional<DateTime> reminderAt{};
    std::optional<bool> showNewBadge{};
    std::optional<QString> groupId{};
    std::optional<QString> nimboExecutionStatus{};
    std::optional<QString> nimboExecutionSummary{};
    std::optional<QString> nimboExecutionReport{};
    std::optional<DateTime> nimboExecutionStartedAt{};
    std::optional<DateTime> nimboExecutionEndedAt{};
    std::optional<QList<NimboExecutionRun>> nimboExecutionRuns{};
    std::optional<QString> nimboTargetWorkerId{};
    std::optional<QString> nimboTargetWorkerName{};
    std::optional<QString> nimboTargetDeviceId{};
    std::optional<QString> nimboTargetAgentProvider{};
    std::optional<QString> nimboTargetSystemPrompt{};
    std::optional<DateTime> nimboQueuedAt{};
    std::optional<qint64> nimboQueueOrder{};
    std::optional<bool> nimboPaused{};
    std::optional<DateTime> nimboInterruptRequestedAt{};
    std::optional<QString> nimboInterruptStage{};
    std::optional<QString> nimboInterruptResult{};
    std::optional<bool> nimboResumeAvailable{};
    std::optional<DateTime> nimboSteerRequestedAt{};
    std::optional<QString> nimboSteerNote{};
    std::optional<QList<TodoSubtask>> subtasks{};

    bool clearNote = false;
    bool clearArchivedAt = false;
    bool clearDeletedAt = false;
    bool clearBackgroundColorId = false;
    bool clearPlannedDate = false;
    bool clearReminderAt = false;
    bool clearNimboExecutionEndedAt = false;
    bool clearGroupId = false;
    // The five target fields.
    bool clearNimboTarget = false;
    // Request time, stage and result; nimboPaused and nimboResumeAvailable become false unless given.
    bool clearNimboInterrupt = false;
    // Request time and note.
    bool clearNimboSteer = false;
};

// One to-do: its text, lists, group, status, dates, importance colour, subtasks and the whole
// hand-off state of a Nimbo task. A plain value: holders replace it by a changed copy (copyWith)
// rather than changing it in place. One JSON form serves storage, backups, archives and
// workspace snapshots; the sync payload is the same form without "showNewBadge". Every member has
// a default initializer, so `Todo{.id = id, .title = title}` may leave the rest out.
struct Todo
{
    QString id{};
    QString title{};
    std::optional<QString> note{};
    int estimatedPomodoros = 1;
    TodoStatus status = TodoStatus::pending;
    // The primary list, as stored (see membershipCategoryIds for the normalised lists).
    QString categoryId = kDefaultTodoCategoryId.toString();
    // Every list of a to-do in more than one, primary first; empty for a to-do in one list.
    QStringList categoryIds{};
    TodoPriority priority = TodoPriority::medium;
    bool isNimboTask = false;
    qint64 sortOrder = 0;
    DateTime createdAt{};
    // Set by whoever makes a change; copyWith never sets it by itself.
    DateTime updatedAt{};
    std::optional<DateTime> firstCompletedAt{};
    std::optional<DateTime> archivedAt{};
    // A deleted to-do stays as a tombstone with this set.
    std::optional<DateTime> deletedAt{};
    // A colour name, an importance level "0" to "5", or "#" and hexadecimal digits.
    std::optional<QString> backgroundColorId{};
    std::optional<DateTime> plannedDate{};
    std::optional<DateTime> reminderAt{};
    // Arrived from another device newer than the local copy; device-local, never synced.
    bool showNewBadge = false;
    // The group within the primary list; none means the list's default group.
    std::optional<QString> groupId{};
    // Raw name text; read it with nimboExecutionStatusFromRaw.
    std::optional<QString> nimboExecutionStatus{};
    std::optional<QString> nimboExecutionSummary{};
    std::optional<QString> nimboExecutionReport{};
    std::optional<DateTime> nimboExecutionStartedAt{};
    std::optional<DateTime> nimboExecutionEndedAt{};
    // In the order recorded, at most one per conversation id.
    QList<NimboExecutionRun> nimboExecutionRuns{};
    std::optional<QString> nimboTargetWorkerId{};
    std::optional<QString> nimboTargetWorkerName{};
    std::optional<QString> nimboTargetDeviceId{};
    std::optional<QString> nimboTargetAgentProvider{};
    std::optional<QString> nimboTargetSystemPrompt{};
    std::optional<DateTime> nimboQueuedAt{};
    // 0 when the task has no explicit queue position.
    qint64 nimboQueueOrder = 0;
    bool nimboPaused = false;
    std::optional<DateTime> nimboInterruptRequestedAt{};
    std::optional<QString> nimboInterruptStage{};
    // "requested", "interrupted" or "workerUnresponsive".
    std::optional<QString> nimboInterruptResult{};
    bool nimboResumeAvailable = false;
    std::optional<DateTime> nimboSteerRequestedAt{};
    std::optional<QString> nimboSteerNote{};
    QList<TodoSubtask> subtasks{};

    // Handed to Nimbo and not deleted: the only to-dos Nimbo's work may change.
    bool isLiveNimboTask() const { return isNimboTask && !deletedAt; }

    // Every key in its documented order; an absent value is written as null with its key present.
    Json toJson() const;
    // toJson without "showNewBadge", which never travels.
    Json toSyncPayload() const;

    // Throws FormatError for a missing or mistyped required key, a status or priority outside
    // its enumeration, a bad date-time, a present optional value of the wrong kind, or a subtask
    // that is not a readable map. Unreadable Nimbo runs are skipped one by one (and logged): they
    // are history, and dropping the whole to-do for one of them would lose far more.
    static Todo fromJson(const Json &json);

    // The to-do of a pulled payload merged with the local copy of the same id (none: nullptr).
    // The badge is set without a local copy or when the payload is newer; the local colour,
    // planned date, reminder, non-empty list ids and group survive where the payload lacks the
    // key entirely (a key present with null clears the value).
    static Todo fromSyncPayload(const Json &payload, const Todo *local);
    static Todo fromSyncPayload(const Json &payload, const std::optional<Todo> &local);

    Todo copyWith(const TodoPatch &patch) const;

    // The primary id trimmed ("todo_cat_work" when blank), then the further ids; each trimmed,
    // blanks and repeats dropped. Never empty.
    static QStringList normalizeCategoryIds(const QString &primaryId, const QStringList &furtherIds);
    QStringList membershipCategoryIds() const;
    // False for a blank id; otherwise whether the normalised lists hold the trimmed id.
    bool belongsToCategory(const QString &listId) const;

    // Same year, month and day, each read in its own zone (no conversion).
    static bool sameCalendarDay(const DateTime &a, const DateTime &b);
    // Local midnight of the value's year, month and day.
    static DateTime calendarDay(const DateTime &value);

    // updatedAt at most 60 seconds from now, in either direction.
    bool isWithinNewBadgeWindow(const DateTime &now) const;

    bool hasSubtasks() const { return !subtasks.isEmpty(); }
    qsizetype subtaskCount() const { return subtasks.size(); }
    qsizetype completedSubtaskCount() const;

    friend bool operator==(const Todo &, const Todo &) = default;
};

} // namespace vellora
