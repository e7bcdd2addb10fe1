#pragma once

#include "domain/todo/todo.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace vellora {

// What a screen asks of the share preview: the to-dos turned into a share image, with the title,
// an optional subtitle and date text, and the include-subtasks default.
struct TodoSharePreviewRequest
{
    bool includeSubtasksDefault = true;
    // "todo_list" for a list, "daily_report" for a daily report.
    QString kind{};
    bool showsIncludeCompleted = true;
    QString title{};
    QList<Todo> todos{};
    QString dateText{};
    bool initialIncludeCompleted = true;
    QString subtitle{};
};

// Opens the share preview over `from` and completes when it closes. Screens are handed one; the
// entry point fills it with the real preview, tests with a recording fake.
using ShowTodoSharePreview = std::function<QCoro::Task<void>(QWidget *from, TodoSharePreviewRequest request)>;

} // namespace vellora
