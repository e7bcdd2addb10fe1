#pragma once

#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace vellora {

// The "Move to..." sheet of a to-do: a modal bottom sheet with one row per list of `options` (icon,
// name, a check mark on the to-do's own list, which cannot be chosen). Completes with the chosen
// list's id when a row is tapped, or none when the sheet is dismissed. Rows are keyed
// "todo-move-target-" + list id.
QCoro::Task<std::optional<QString>> showTodoMoveCategorySheet(QWidget *from, QList<TodoCategory> options,
                                                              const Todo &todo, bool chinese);

} // namespace vellora
