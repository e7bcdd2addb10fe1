#pragma once

#include "domain/todo/todo.h"
#include "domain/todo/todo_list_group.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// A list as a printable HTML page and how many rows (to-dos and subtasks) it holds.
struct TodoPrintPage
{
    QString html{};
    int rowCount = 0;
};

// "&", "<", ">" and the double quote as entities ("&" first); nothing else.
QString escapeHtml(const QString &text);

// The open to-dos of a list (not deleted, completed or archived; titled) with their open, titled
// subtasks, under the headings of the active groups that hold any (flat without groups). The page
// title is `title` trimmed, "清单" / "List" when blank; the page is marked in the app's language.
// Print only when the row count is above 0.
TodoPrintPage buildTodoListPrintHtml(const std::optional<QList<TodoListGroup>> &groups, const QString &title,
                                     const QList<Todo> &todos, bool chinese);

} // namespace vellora
