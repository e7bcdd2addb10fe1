/*
 * Builds a list of to-dos in one pass, each varied only by its index, with no randomness or
 * current time involved, so runs work on like data.
 */
#pragma once

#include "domain/todo/todo.h"

#include <QList>
#include <QString>

namespace vellora::bench {

// Titles and notes of mixed Chinese and Latin text, two subtasks on every other to-do, and a
// Nimbo report of about 3 KB on every fifth.
inline QList<Todo> sampleTodos(int count, TodoStatus status)
{
    const DateTime base = DateTime::local(2026, 3, 14, 9, 30);
    // Built once before the loop: QString shares its buffer on copy, so the to-dos carrying it
    // don't each hold their own text.
    const QString report = QStringLiteral("检查接口并补充测试 run the suite and summarise the failures. ").repeated(50);
    QList<Todo> todos;
    todos.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Steps back 97 seconds per item, so the list runs newest first: i = 2 gives 09:26:46. The
        // cast widens before multiplying, so a large index can't overflow int.
        const DateTime created = base.addSeconds(-static_cast<qint64>(i) * 97);
        // Ids stay distinct despite the added i, since neighbours' times differ by far more than 1
        // microsecond.
        Todo todo{
            .id = QString::number(created.microsecondsSinceEpoch() + i),
            .title = QStringLiteral("整理第 %1 周的周报 weekly report").arg(i % 52),
            .note = i % 3 == 0 ? std::optional<QString>(QStringLiteral("带上上周的数字 and the chart")) : std::nullopt,
            .status = status,
            .categoryId = QStringLiteral("todo_cat_%1").arg(i % 6),
            .sortOrder = i,
            .createdAt = created,
            .updatedAt = created.addSeconds(3600),
            .archivedAt = status == TodoStatus::archived ? std::optional(created.addDays(8)) : std::nullopt,
            .backgroundColorId = QString::number(i % 6),
        };
        if (i % 2 == 0) {
            todo.subtasks = {{todo.id + QStringLiteral("_1"), QStringLiteral("准备数据"), true},
                             {todo.id + QStringLiteral("_2"), QStringLiteral("send it out"), false}};
        }
        // Overlaps with the subtasks above: of indexes 0 to 9, 0 gets both and 5 only the report.
        if (i % 5 == 0) {
            todo.isNimboTask = true;
            todo.nimboExecutionStatus = QStringLiteral("completed");
            todo.nimboExecutionReport = report;
        }
        todos.append(std::move(todo));
    }
    return todos;
}

} // namespace vellora::bench
