#pragma once

#include "core/date_time.h"
#include "domain/todo/nimbo_execution_status.h"

#include <QString>

#include <optional>

namespace vellora {

struct Todo;

// The claim-order view of one live, unfinished Nimbo to-do.
struct NimboQueueEntry
{
    QString todoId{};
    NimboExecutionStatus status = NimboExecutionStatus::waiting;
    std::optional<QString> targetWorkerId{};
    std::optional<DateTime> queuedAt{};
    // 0 (or less) means no explicit position; 1 puts a to-do first.
    qint64 queueOrder = 0;
    bool paused = false;
    bool interruptRequested = false;

    // The fields of a to-do; which to-dos get an entry is the caller's choice.
    static NimboQueueEntry fromTodo(const Todo &todo);
};

} // namespace vellora
