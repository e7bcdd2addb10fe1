#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/todo/todo_subtask.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// Splits an item's note into tags at "、", "，", ",", ";", "；", "/", "｜" and "|": each trimmed,
// blanks dropped, cut to 20 units, each kept once at its first place (case-sensitive).
QStringList parseTodoLibraryTags(const QString &text);

// One ready-made to-do of the library.
struct TodoLibraryItem
{
    QString title{};
    // Only ever used as the item's tag text.
    QString note{};
    QStringList subtaskTitles{};

    QStringList tags() const { return parseTodoLibraryTags(note); }
    // One open subtask per title, ids "sub_<stamp>_<index>" sharing one fresh stamp.
    QList<TodoSubtask> toSubtasks(const Clock &clock) const;

    // "title" and "note" text or absent/null (trimmed, titles not cut); "subtaskTitles" a list of
    // texts or nulls. Another kind throws FormatError.
    static TodoLibraryItem fromJson(const Json &object);

    friend bool operator==(const TodoLibraryItem &, const TodoLibraryItem &) = default;
};

// A profession of the library with its items.
struct TodoLibraryProfession
{
    static constexpr QStringView kDefaultIconId = u"list_alt";

    QString id{};
    QString name{};
    // A list icon id; "list_alt" when absent, empty when present but blank.
    QString iconId = kDefaultIconId.toString();
    QList<TodoLibraryItem> items{};

    // "id", "name", "iconId" text or absent/null; "items" a list of objects or absent/null.
    // Another kind, or an element of "items" that is not an object, throws FormatError.
    static TodoLibraryProfession fromJson(const Json &object);

    friend bool operator==(const TodoLibraryProfession &, const TodoLibraryProfession &) = default;
};

// The read-only library of ready-made to-dos, published per language. There is no writer.
struct TodoLibraryDocument
{
    QList<TodoLibraryProfession> professions{};

    // "professions" a list of objects or absent/null; anything else throws FormatError.
    static TodoLibraryDocument fromJson(const Json &object);
};

// The professions with the first one of this (trimmed) id moved to the front, the others in their
// old order. A blank or unknown id gives the list unchanged.
QList<TodoLibraryProfession> pinTodoLibraryProfessionFirst(const QList<TodoLibraryProfession> &professions,
                                                           const std::optional<QString> &id);

} // namespace vellora
