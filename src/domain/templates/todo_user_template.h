#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/todo/todo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// A reusable to-do outline saved from a to-do: a title and its subtask titles.
struct TodoUserTemplate
{
    static constexpr qsizetype kMaxCount = 100;

    QString id{};
    // Trimmed, at most 100 UTF-16 units.
    QString title{};
    // Each trimmed, not blank, at most 60 units.
    QStringList subtaskTitles{};
    DateTime createdAt{};

    // A fresh id: "tpl_" and a microsecond stamp no other id of this process has.
    static QString generateId(const Clock &clock);

    // The to-do's trimmed and cut title (empty stays empty) and its non-blank subtask titles, done
    // or not, with a fresh id.
    static TodoUserTemplate fromTodo(const Todo &todo, const DateTime &createdAt, const Clock &clock);

    // "id", "title", "subtaskTitles", "createdAt" (with "Z" only for a UTC value).
    Json toJson() const;
    // Lenient about missing values, strict about kinds: a present "id", "title" or "createdAt" that
    // is not text, or "subtaskTitles" that is not a list of texts, throws FormatError. A missing or
    // blank id gets a fresh one; a missing or unreadable "createdAt" becomes the clock's now.
    static TodoUserTemplate fromJson(const Json &object, const Clock &clock);

    // Same id, title and subtask titles, and the same createdAt instant with the same UTC flag: a
    // template whose time only changed zone is a different template, so it is saved again.
    friend bool operator==(const TodoUserTemplate &, const TodoUserTemplate &) = default;
};

// Every template of the user as one synced document (entity "todo_user_templates", record
// "default").
struct TodoUserTemplatesDocument
{
    QList<TodoUserTemplate> templates{};
    std::optional<DateTime> updatedAt{};

    // "templates" counts only as a list: its object elements are read (others skipped), untitled
    // templates are dropped and reading stops at 100. "updatedAt" counts only as parsable text. A
    // template element with a value of the wrong kind throws FormatError.
    static TodoUserTemplatesDocument fromJson(const Json &object, const Clock &clock);
    // "templates", then "updatedAt" in UTC when set.
    Json toJson() const;
};

} // namespace vellora
