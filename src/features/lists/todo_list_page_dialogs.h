#pragma once

#include <QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace vellora {

// The answer of the delete question: the "Don't ask again" box as it was when "Delete" was pressed.
struct TodoDeleteConfirmation
{
    bool skipNextTime = false;
};

// "删除待办" / "Delete Todo" with its "Don't ask again" box; none when not confirmed (also when
// dismissed).
QCoro::Task<std::optional<TodoDeleteConfirmation>> showTodoDeleteConfirmDialog(QWidget *from);

// The group name dialog: one field (at most 40 units, Enter submits), an inline error for a blank
// or too long name. The accepted name (trimmed), or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> showTodoGroupNameDialog(QWidget *from, QString title, QString initialName = {});

// "删除分组？" for a group holding `count` to-dos: true from "Delete".
QCoro::Task<bool> confirmDeleteTodoGroup(QWidget *from, QString name, qsizetype count);

} // namespace vellora
