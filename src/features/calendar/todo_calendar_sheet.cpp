/*
 * Lays out a month calendar once and afterwards only refills it. Picking a day, changing the month
 * or a change signal from the controller leads to refresh(), which groups the scheduled to-dos by
 * local day and then redraws header, grid and lists from the selected day and visible month. The
 * day lists keep copies of their to-dos, which the row delegates look up by id, so the copies must
 * be stored before the list items are set. Switching tabs merely turns a page, because the three
 * lists are filled together.
 */
#include "features/calendar/todo_calendar_sheet.h"

#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/text.h"
#include "domain/todo/daily_report.h"
#include "features/calendar/calendar_widgets.h"
#include "features/calendar/daily_report_sheet.h"
#include "features/calendar/sheet_parts.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/keyed_list.h"
#include "ui/navigator.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/theme_manager.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHashFunctions>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vellora {

namespace {

constexpr MaterialIcon s_book{"menu_book", 0xea19};
constexpr MaterialIcon s_chevronLeft{"chevron_left", 0xe5cb};
constexpr MaterialIcon s_add{"add", 0xe145};
// Six weeks of seven days. A 31-day month that starts on a Sunday has six leading cells in a
// Monday-first grid, so it needs 37 cells and reaches the sixth row.
constexpr int s_gridCells = 42;

// Folds what a row displays, plus the update time, into one number. The subtitle is included
// because it carries the status label, and the fixed seed 0 makes equal input give an equal
// revision within a run.
quint64 revisionOf(const Todo &todo, const QString &subtitle)
{
    return qHashMulti(0, todo.title, subtitle, todo.updatedAt.microsecondsSinceEpoch());
}

// Base object name of a tab's button; buildDayList() appends "-page", "-list" and "-empty" to it
// for the widgets behind that tab, for example "calendar-tab-created-list".
QString tabKey(TodoCalendarSheet::Tab tab)
{
    switch (tab) {
    case TodoCalendarSheet::Tab::planned:
        return QStringLiteral("calendar-tab-planned");
    case TodoCalendarSheet::Tab::created:
        return QStringLiteral("calendar-tab-created");
    case TodoCalendarSheet::Tab::completed:
        return QStringLiteral("calendar-tab-completed");
    }
    return {};
}

QString tabLabel(bool chinese, TodoCalendarSheet::Tab tab, bool today)
{
    switch (tab) {
    case TodoCalendarSheet::Tab::planned:
        return today ? zhEn(chinese, u"今日安排", u"Scheduled Today") : zhEn(chinese, u"当天安排", u"Scheduled");
    case TodoCalendarSheet::Tab::created:
        return today ? zhEn(chinese, u"今日新建", u"Created Today") : zhEn(chinese, u"当天新建", u"Created");
    case TodoCalendarSheet::Tab::completed:
        return today ? zhEn(chinese, u"今日完成", u"Completed Today") : zhEn(chinese, u"当天完成", u"Completed");
    }
    return {};
}

QString emptyText(bool chinese, TodoCalendarSheet::Tab tab)
{
    switch (tab) {
    case TodoCalendarSheet::Tab::planned:
        return zhEn(chinese, u"这一天还没有安排待办。\n可以从下方新建，处理日期会自动填好。",
                    u"Nothing is scheduled for this day.\nCreate one below and its due date will be filled "
                    u"automatically.");
    case TodoCalendarSheet::Tab::created:
        return zhEn(chinese, u"这一天没有新建的事项。", u"Nothing was created on this day.");
    case TodoCalendarSheet::Tab::completed:
        return zhEn(chinese, u"这一天还没有完成的事项。", u"Nothing was completed on this day.");
    }
    return {};
}

} // namespace

// The member order in the class matters: m_today is initialised first, and the range, selected day
// and visible month derive from it. The clock is kept by reference and must outlive the sheet,
// whereas the controller is held through a QPointer that turns null when it is destroyed. The
// constructor builds the whole widget tree and connects it before the first refresh() puts any
// data in.
TodoCalendarSheet::TodoCalendarSheet(bool chinese, TodoController &controller, const Clock &clock,
                                     TodoCalendarSheetArgs args, QWidget *parent)
    : QWidget(parent)
    , m_chinese(chinese)
    , m_controller(&controller)
    , m_clock(clock)
    , m_args(std::move(args))
    , m_today(clock.now().toLocal().date())
    , m_range(calendar::selectableRange(m_today))
    , m_selectedDay(m_today)
    , m_visibleMonth(calendar::firstOfMonth(m_today))
    , m_prev(new IconButton(s_chevronLeft, zhEn(chinese, u"上个月", u"Previous month"), this))
    , m_next(new IconButton(icons::chevronRight, zhEn(chinese, u"下个月", u"Next month"), this))
    , m_monthTitle(calendar_parts::plainLabel(QString(), 18, QFont::DemiBold, this))
    , m_todayButton(new QPushButton(zhEn(chinese, u"今天", u"Today"), this))
    , m_dayHeading(calendar_parts::plainLabel(QString(), 16, QFont::DemiBold, this))
    , m_lists(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("todo-calendar-sheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(fullscreenSheetContentPadding(this));
    column->setSpacing(0);

    // Header.
    auto *report = new QPushButton(zhEn(chinese, u"日报", u"Daily Report"), this);
    report->setObjectName(QStringLiteral("calendar-daily-report"));
    setStyleRole(report, StyleRole::textButton);
    report->setIcon(glyphIcon(s_book, 20, QColor::fromRgba(currentAppPalette().accent)));
    report->setAccessibleName(report->text());
    column->addWidget(calendar_parts::sheetHeader(chinese, zhEn(chinese, u"日历", u"Calendar"),
                                                  QStringLiteral("calendar-back"), {report}, this));
    column->addSpacing(12);

    // Month navigation.
    auto *navigation = new QHBoxLayout;
    navigation->setSpacing(4);
    m_prev->setObjectName(QStringLiteral("calendar-prev-month"));
    m_next->setObjectName(QStringLiteral("calendar-next-month"));
    m_monthTitle->setObjectName(QStringLiteral("calendar-month-title"));
    m_monthTitle->setAlignment(Qt::AlignCenter);
    m_todayButton->setObjectName(QStringLiteral("calendar-today"));
    setStyleRole(m_todayButton, StyleRole::textButton);
    m_todayButton->setAccessibleName(m_todayButton->text());
    navigation->addWidget(m_prev);
    navigation->addWidget(m_monthTitle, 1);
    navigation->addWidget(m_todayButton);
    navigation->addWidget(m_next);
    column->addLayout(navigation);
    column->addSpacing(8);

    // Weekdays, Monday first, and the grid in the same seven columns.
    auto *gridHost = new QWidget(this);
    gridHost->setObjectName(QStringLiteral("calendar-month-grid"));
    auto *grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    for (int weekday = 1; weekday <= 7; ++weekday) {
        QLabel *name =
            calendar_parts::plainLabel(calendar::weekdayShortName(chinese, weekday), 12, QFont::DemiBold, gridHost);
        name->setObjectName(QStringLiteral("calendar-weekday-%1").arg(weekday));
        name->setAlignment(Qt::AlignCenter);
        name->setContentsMargins(0, 0, 0, 4);
        grid->addWidget(name, 0, weekday - 1);
        grid->setColumnStretch(weekday - 1, 1);
    }
    // The cells are created once and reused for every month. Row 0 holds the weekday names, so
    // index 10 lands in row 2, column 3, a Thursday.
    for (int i = 0; i < s_gridCells; ++i) {
        auto *cell = new CalendarDayCell(gridHost);
        // The date is read at click time, since refreshGrid() gives the same cell another date
        // when the month changes.
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { selectDay(cell->date()); });
        grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells.append(cell);
    }
    column->addWidget(gridHost);
    column->addSpacing(12);

    // The picked day and its lists.
    m_dayHeading->setObjectName(QStringLiteral("calendar-day-heading"));
    column->addWidget(m_dayHeading);
    column->addSpacing(4);
    auto *tabBar = new QWidget(this);
    tabBar->setObjectName(QStringLiteral("calendar-list-tabs"));
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    // This order must match the enum values: setTab() uses the value as the page index in m_lists,
    // and m_tabs and m_dayLists are indexed by it too.
    for (const Tab tab : {Tab::planned, Tab::created, Tab::completed}) {
        auto *button = new CalendarTab(tabBar);
        button->setObjectName(tabKey(tab));
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        tabRow->addWidget(button, 1);
        m_tabs[static_cast<size_t>(tab)] = button;
        m_lists->addWidget(buildDayList(tab));
    }
    // Matches the initial m_tab and the stack, which shows the first page added to it.
    m_tabs[0]->setChecked(true);
    column->addWidget(tabBar);
    column->addSpacing(8);
    m_lists->setMinimumHeight(96);
    column->addWidget(m_lists, 1);
    column->addSpacing(10);

    auto *create = new QPushButton(zhEn(chinese, u"在这天新建待办", u"New Todo for This Day"), this);
    create->setObjectName(QStringLiteral("calendar-create-todo"));
    create->setIcon(glyphIcon(s_add, 20, QColor::fromRgba(currentAppPalette().onHighlight)));
    create->setAccessibleName(create->text());
    column->addWidget(create, 0, Qt::AlignRight);

    connect(m_prev, &QAbstractButton::clicked, this, [this] { shiftMonth(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { shiftMonth(1); });
    connect(m_todayButton, &QAbstractButton::clicked, this, &TodoCalendarSheet::goToday);
    // A click handler cannot await, so the coroutine is started detached, with a text that names
    // the action.
    connect(report, &QAbstractButton::clicked, this,
            [this] { startDetached(openDailyReport(), QStringLiteral("Opening the daily report")); });
    connect(create, &QAbstractButton::clicked, this, [this] {
        if (m_args.onCreateForDay)
            m_args.onCreateForDay(this, m_selectedDay);
    });
    // Connected after the widgets exist, because refresh() touches the tabs, cells and lists. The
    // call that follows fills the sheet for the first time.
    connect(&controller, &TodoController::changed, this, &TodoCalendarSheet::refresh);
    refresh();
}

// Creates one tab's page, a stack holding the list and the text for an empty day; refreshLists()
// chooses between them. The delegates capture the tab and look the to-dos up in m_dayLists on each
// call, so they work with the latest copies rather than those present at build time.
QWidget *TodoCalendarSheet::buildDayList(Tab tab)
{
    DayList &day = m_dayLists[static_cast<size_t>(tab)];
    day.stack = new QStackedWidget(this);
    day.stack->setObjectName(tabKey(tab) + QStringLiteral("-page"));
    KeyedListDelegate delegate;
    // The item carries only an id and a revision, so the to-do is found by a linear search.
    // Without a match the row is still returned, but nothing has been shown in it.
    delegate.create = [this, tab](const KeyedItem &item) -> QWidget * {
        auto *row = new CalendarTodoRow;
        const QList<Todo> &todos = m_dayLists[static_cast<size_t>(tab)].todos;
        for (const Todo &todo : todos) {
            if (todo.id == item.key) {
                row->show(todo, displayNameForId(m_args.categories, todo.categoryId) + QStringLiteral(" · ")
                                    + calendar::todoStatusLabel(m_chinese, todo.status));
                break;
            }
        }
        // Asks the row for its to-do when clicked, because an update may have given the row a
        // newer copy since it was created.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            if (m_args.onOpenTodo)
                m_args.onOpenTodo(this, row->todo());
        });
        return row;
    };
    // Refills an existing row in place, keeping its click connection. If the id is no longer among
    // the day's to-dos, the row stays as it was.
    delegate.update = [this, tab](QWidget *widget, const KeyedItem &item) {
        const QList<Todo> &todos = m_dayLists[static_cast<size_t>(tab)].todos;
        for (const Todo &todo : todos) {
            if (todo.id == item.key) {
                static_cast<CalendarTodoRow *>(widget)->show(
                    todo, displayNameForId(m_args.categories, todo.categoryId) + QStringLiteral(" · ")
                              + calendar::todoStatusLabel(m_chinese, todo.status));
                return;
            }
        }
    };
    delegate.estimateHeight = [](const KeyedItem &, int) { return 58; };
    day.list = new KeyedList(delegate, day.stack);
    day.list->setObjectName(tabKey(tab) + QStringLiteral("-list"));
    day.list->setSpacing(6);
    day.list->setFrameShape(QFrame::NoFrame);
    day.empty = new QLabel(emptyText(m_chinese, tab), day.stack);
    day.empty->setObjectName(tabKey(tab) + QStringLiteral("-empty"));
    day.empty->setTextFormat(Qt::PlainText);
    day.empty->setAlignment(Qt::AlignCenter);
    day.empty->setWordWrap(true);
    QFont font = fontOfSize(day.empty->font(), 14);
    day.empty->setFont(font);
    setStyleRole(day.empty, StyleRole::muted);
    // A style sheet font size takes precedence over the widget's font, so the text scale is
    // applied here as well: at a scale of 1.25, 14 becomes 17.5 and rounds to 18 pixels. The scale
    // is read once, when the page is built.
    day.empty->setStyleSheet(QStringLiteral("font-size: %1px;").arg(qRound(14 * currentTextScale())));
    day.stack->addWidget(day.list);
    day.stack->addWidget(day.empty);
    return day.stack;
}

// Clamps the day to the selectable range and moves the visible month along with it. Clicking 1
// April in the trailing cells of March therefore also turns the grid to April.
void TodoCalendarSheet::selectDay(QDate day)
{
    const QDate picked = calendar::clampDay(day, m_range);
    m_selectedDay = picked;
    m_visibleMonth = calendar::firstOfMonth(picked);
    refresh();
}

// Moves only the visible month; the selected day, its heading and its lists stay on the same day.
// The range is checked in the direction of travel from the month on screen, and at the limit the
// call does nothing.
void TodoCalendarSheet::shiftMonth(int delta)
{
    if (delta < 0 && !calendar::canGoPrev(m_visibleMonth, m_range))
        return;
    if (delta > 0 && !calendar::canGoNext(m_visibleMonth, m_range))
        return;
    m_visibleMonth = calendar::shiftedMonth(m_visibleMonth, delta);
    refresh();
}

void TodoCalendarSheet::goToday()
{
    selectDay(m_today);
}

// Needs no refresh, since refreshLists() fills all three pages whichever one is showing. The
// button is checked here too, so that button and page agree however the method is called.
void TodoCalendarSheet::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs[static_cast<size_t>(tab)]->setChecked(true);
    m_lists->setCurrentIndex(static_cast<int>(tab));
}

// The map is rebuilt first because both the grid's counts and the planned list read it. If the
// controller is gone, the map stays empty and the sheet is drawn without to-dos.
void TodoCalendarSheet::refresh()
{
    m_plannedByDay.clear();
    if (m_controller) {
        for (const Todo &todo : m_controller->scheduledTodos()) {
            // Days are keyed by local date: a planned time of 23:30 UTC on 9 May belongs to 10 May
            // in a zone eight hours ahead. To-dos without a planned date are left out.
            if (todo.plannedDate)
                m_plannedByDay[todo.plannedDate->toLocal().date()].append(todo);
        }
    }
    refreshHeader();
    refreshGrid();
    refreshLists();
}

void TodoCalendarSheet::refreshHeader()
{
    m_prev->setEnabled(calendar::canGoPrev(m_visibleMonth, m_range));
    m_next->setEnabled(calendar::canGoNext(m_visibleMonth, m_range));
    m_monthTitle->setText(calendar::monthTitle(m_chinese, m_visibleMonth));
    // Both conditions are needed: paging to another month leaves the selected day on today, yet
    // the button must still lead back.
    m_todayButton->setEnabled(m_selectedDay != m_today || m_visibleMonth != calendar::firstOfMonth(m_today));
    m_dayHeading->setText(calendar::dayHeadingText(m_chinese, m_selectedDay, m_today));
    const bool today = m_selectedDay == m_today;
    for (const Tab tab : {Tab::planned, Tab::created, Tab::completed})
        m_tabs[static_cast<size_t>(tab)]->setLabel(tabLabel(m_chinese, tab, today));
}

void TodoCalendarSheet::refreshGrid()
{
    const QList<QDate> cells = calendar::monthCells(m_visibleMonth);
    for (int i = 0; i < s_gridCells; ++i) {
        CalendarDayCell *cell = m_cells[i];
        // A month may come with fewer dates than there are cells; the surplus cells are hidden
        // rather than deleted, so a longer month can use them again.
        if (i >= cells.size()) {
            cell->hide();
            continue;
        }
        // The look is worked out afresh from the selection, today and the range. Looking up a day
        // without to-dos yields an empty list, hence a count of 0, and adds no entry to the map.
        const QDate date = cells[i];
        const CalendarDayLook look{
            .selected = date == m_selectedDay,
            .today = date == m_today,
            .outsideMonth = date.month() != m_visibleMonth.month() || date.year() != m_visibleMonth.year(),
            .selectable = m_range.contains(date),
            .planned = static_cast<int>(m_plannedByDay.value(date).size()),
        };
        cell->show(date, look, calendar::dayHeadingText(m_chinese, date, m_today));
        // Brings back a cell that an earlier, shorter month had hidden.
        cell->setVisible(true);
    }
}

void TodoCalendarSheet::refreshLists()
{
    // The groups stay empty when the controller is gone, which clears the created and completed
    // lists.
    DailyReportGroups groups;
    if (m_controller) {
        const QDate d = m_selectedDay;
        // Noon stands for the day, as it lies well inside it; local midnight does not exist on
        // some days in zones where the clocks go forward at that hour.
        groups = dailyReportGroups(DateTime::local(d.year(), d.month(), d.day(), 12), m_controller->todos().toList());
    }
    // Slots 0, 1 and 2 are the planned, created and completed tabs. The copies are stored before
    // setItems() below, because the row delegates search them by id.
    m_dayLists[0].todos = m_plannedByDay.value(m_selectedDay);
    m_dayLists[1].todos = groups.created;
    m_dayLists[2].todos = groups.completed;
    for (DayList &day : m_dayLists) {
        QList<KeyedItem> items;
        items.reserve(day.todos.size());
        for (const Todo &todo : std::as_const(day.todos)) {
            // Must be composed just as in the row delegates of buildDayList(). Otherwise the
            // revision could stay the same although the text in the row ought to change, or the
            // reverse.
            const QString subtitle = displayNameForId(m_args.categories, todo.categoryId) + QStringLiteral(" · ")
                                     + calendar::todoStatusLabel(m_chinese, todo.status);
            items.append({.key = todo.id, .revision = revisionOf(todo, subtitle)});
        }
        day.list->setItems(std::move(items));
        // The cast gives both branches of the conditional a common type, as QLabel and KeyedList
        // pointers do not convert to each other.
        day.stack->setCurrentWidget(day.todos.isEmpty() ? static_cast<QWidget *>(day.empty) : day.list);
    }
}

// Opens the report for the day selected at the time of the call, and finishes once the report's
// task does. The controller is checked first because the report takes it by reference.
QCoro::Task<void> TodoCalendarSheet::openDailyReport()
{
    if (!m_controller)
        co_return;
    auto showing =
        showTodoDailyReportSheet(this, m_selectedDay, *m_controller, m_args.categories, m_clock, m_args.sharePreview);
    co_await std::move(showing);
}

// The language is taken from the widget the calendar is opened from. The sheet is created without
// a parent and handed to the route helper, whose task is awaited, so callers resume only after
// that task completes.
QCoro::Task<void> showTodoCalendarSheet(QWidget *from, TodoController &controller, const Clock &clock,
                                        TodoCalendarSheetArgs args)
{
    auto *sheet = new TodoCalendarSheet(kitChinese(from), controller, clock, std::move(args));
    auto showing = showFullscreenBottomSheet(from, sheet, {.cardOnWideScreen = true});
    co_await std::move(showing);
}

} // namespace vellora
