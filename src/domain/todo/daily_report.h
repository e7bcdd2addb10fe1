#pragma once

#include "core/date_time.h"
#include "domain/todo/todo.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vellora {

// The to-dos of one calendar day: first completed on it, and created on it.
struct DailyReportGroups
{
    // Newest first completion first.
    QList<Todo> completed{};
    // Newest first.
    QList<Todo> created{};

    bool isEmpty() const { return completed.isEmpty() && created.isEmpty(); }
};

// The day is the local calendar date of `day`; times are compared on their local dates. Deletion
// marks never count; a to-do counts on the day it was first completed, whatever its status now.
// With `categoryIds`, only to-dos with at least one of those lists count (an empty set: none).
DailyReportGroups dailyReportGroups(const DateTime &day, const QList<Todo> &todos,
                                    const std::optional<QSet<QString>> &categoryIds = std::nullopt);

// "1. Title" lines, with "  1.1 Subtask" lines under each when `includeSubtasks`; blank titles are
// skipped without using up a number. No trailing line feed; no to-dos give the empty text.
QString formatDailyReport(const QList<Todo> &todos, bool includeSubtasks);

} // namespace vellora
