#pragma once

#include "core/date_time.h"
#include "domain/todo/todo.h"
#include "domain/todo/todo_category.h"
#include "features/calendar/calendar_dates.h"
#include "features/share/todo_share_preview.h"

#include <QCoroTask>

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vellora {

class CalendarDayCell;
class CalendarTab;
class IconButton;
class KeyedList;
class TodoController;

// What the calendar is handed besides the to-dos. The callbacks get the sheet as the widget to
// open from (the editor opens over the calendar) and are not awaited.
struct TodoCalendarSheetArgs
{
    // All lists: list names in the rows, the daily report's catalogue.
    QList<TodoCategory> categories{};
    // A new to-do planned on the given day.
    std::function<void(QWidget *from, QDate day)> onCreateForDay{};
    std::function<void(QWidget *from, Todo todo)> onOpenTodo{};
    // The daily report's share.
    ShowTodoSharePreview sharePreview{};
};

// A month calendar: months within five years either way, a Monday-first grid with up to three
// dots per day for its planned to-dos, and for the picked day three lists (planned, created, first
// completed) to open a to-do from, a new to-do for the day and the day's report. Holds no data:
// it redraws from the controller on every change, keeping the day, month and tab. "Today" is
// fixed when the sheet opens.
class TodoCalendarSheet final : public QWidget
{
    Q_OBJECT

public:
    enum class Tab { planned, created, completed };

    TodoCalendarSheet(bool chinese, TodoController &controller, const Clock &clock, TodoCalendarSheetArgs args,
                      QWidget *parent = nullptr);

    QDate today() const { return m_today; }
    QDate selectedDay() const { return m_selectedDay; }
    QDate visibleMonth() const { return m_visibleMonth; }
    const calendar::DayRange &range() const { return m_range; }

    void selectDay(QDate day);
    void shiftMonth(int delta);
    void goToday();

private:
    void refresh();
    void refreshHeader();
    void refreshGrid();
    void refreshLists();
    void setTab(Tab tab);
    QWidget *buildDayList(Tab tab);
    QCoro::Task<void> openDailyReport();

    struct DayList
    {
        QStackedWidget *stack = nullptr;
        KeyedList *list = nullptr;
        QLabel *empty = nullptr;
        QList<Todo> todos{};
    };

    const bool m_chinese;
    QPointer<TodoController> m_controller;
    const Clock &m_clock;
    const TodoCalendarSheetArgs m_args;
    const QDate m_today;
    const calendar::DayRange m_range;
    QDate m_selectedDay;
    QDate m_visibleMonth;
    Tab m_tab = Tab::planned;
    // Planned to-dos per day, in the controller's order; rebuilt on every redraw.
    QHash<QDate, QList<Todo>> m_plannedByDay;

    IconButton *m_prev;
    IconButton *m_next;
    QLabel *m_monthTitle;
    QPushButton *m_todayButton;
    QList<CalendarDayCell *> m_cells;
    QLabel *m_dayHeading;
    std::array<CalendarTab *, 3> m_tabs{};
    QStackedWidget *m_lists;
    std::array<DayList, 3> m_dayLists{};
};

// Opens the calendar as a full-screen sheet (a centred card on wide windows) and completes when it
// closes.
QCoro::Task<void> showTodoCalendarSheet(QWidget *from, TodoController &controller, const Clock &clock,
                                        TodoCalendarSheetArgs args);

} // namespace vellora
