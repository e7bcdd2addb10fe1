#pragma once

#include "core/date_time.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"

#include <QCoroTask>

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace vellora {

class ColdArchiveController;
class KeyedList;
class TodoController;

// What the archive sheet's buttons do with an archived to-do; the caller wires them (the root's
// restore, and its delete after the caller's own confirmation, see confirmDeleteArchivedTodo).
struct TodoArchiveActions
{
    std::function<QCoro::Task<void>(Todo)> onRestore = {};
    std::function<QCoro::Task<void>(Todo)> onDelete = {};
};

// "3月7日 09:05" / "3/7 09:05" in local time: month and day without a leading zero, hour and
// minute always two digits.
QString formatArchiveDate(bool chinese, const DateTime &time);

// The cold archive of the current owner: a header with the count, one card per archived to-do
// (newest first) with its list name, archive time, Restore and a menu with Delete, or the empty
// state. Follows the archive and the to-dos as they change; holds no state of its own.
class TodoArchiveSheet final : public QWidget
{
    Q_OBJECT

public:
    TodoArchiveSheet(bool chinese, ColdArchiveController &archive, TodoController &todos,
                     QList<TodoCategory> categories, TodoArchiveActions actions, QWidget *parent = nullptr);

    // As tall as the window: the modal sheet holding it cuts it to its share of the height.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    QWidget *createItem(const QString &id);
    void updateItem(QWidget *widget, const QString &id);

    const bool m_chinese;
    QPointer<ColdArchiveController> m_archive;
    const QList<TodoCategory> m_categories;
    const TodoArchiveActions m_actions;
    QList<Todo> m_todos;
    // Holds the layout, so the sheet's height is its own hint and never the items' height.
    QWidget *m_body;
    QLabel *m_count;
    KeyedList *m_list;
    QWidget *m_empty;
};

// Opens the archive sheet as a modal bottom sheet (drag handle, 72 % of the window's height) and
// completes when it is closed. Restore and delete leave it open.
QCoro::Task<void> showTodoArchiveSheet(QWidget *from, ColdArchiveController &archive, TodoController &todos,
                                       QList<TodoCategory> categories, TodoArchiveActions actions);

// The question before deleting an archived to-do for good: true only from "Delete".
QCoro::Task<bool> confirmDeleteArchivedTodo(QWidget *from);

} // namespace vellora
