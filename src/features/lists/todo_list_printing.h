#pragma once

#include "domain/todo/todo.h"
#include "domain/todo/todo_list_group.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vellora {

// Hands a page to the system print (the root binds it to the print channel); throws
// SystemPrintException with the text to show.
using PrintHtml = std::function<QCoro::Task<void>(QString html, QString jobName)>;

// Prints the open to-dos of a list: under its groups when `groups` is given (the default group
// completed when missing), flat otherwise; the job is named `title`. Nothing to print, or a print
// failure, is said in a snack bar over `from` while it still exists; other failures pass on.
QCoro::Task<void> printTodoList(QWidget *from, PrintHtml print, std::optional<QList<TodoListGroup>> groups,
                                QString title, QList<Todo> todos, bool chinese);

} // namespace vellora
