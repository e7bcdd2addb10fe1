/*
 * Opens the calendar sheet over a ListsFixture with a set clock and records what the sheet asks
 * for instead of acting on it. A test stores its to-dos through lists, calls open() and then reads
 * or clicks widgets, which are found by object name and so exist only once the sheet is up. The
 * sheet's callbacks append to createdFor, opened and shared. They hold a pointer to the fixture,
 * so it must stay in place and outlive the sheet.
 */
#pragma once

#include "features/calendar/calendar_widgets.h"
#include "features/calendar/todo_calendar_sheet.h"
#include "features/lists_fixture.h"
#include "ui/keyed_list.h"

#include <QStackedWidget>

namespace vellora::test {

// The calendar over real controllers in a shown window, with what its actions were asked.
struct CalendarFixture
{
    explicit CalendarFixture(bool chinese = true, QSize size = {900, 860},
                             DateTime now = DateTime::local(2026, 3, 14, 9, 30))
        : lists(chinese, size)
    {
        // Set before open() passes the clock on, so by default the sheet starts with 14 March 2026
        // as its today.
        lists.clock.set(now);
    }

    TodoCalendarSheetArgs args()
    {
        return TodoCalendarSheetArgs{
            .categories = lists.settings->categories(),
            .onCreateForDay = [this](QWidget *, QDate day) { createdFor.append(day); },
            .onOpenTodo = [this](QWidget *, Todo todo) { opened.append(todo.id); },
            .sharePreview = [this](QWidget *, TodoSharePreviewRequest request) -> QCoro::Task<void> {
                // There is no co_await before the end, so the request is already recorded when the
                // call returns.
                shared.append(request);
                co_return;
            },
        };
    }

    // Starts the sheet and returns once it is on top. The result is done after the sheet has
    // closed, so callers keep it and wait for it after close().
    Started<bool> open()
    {
        auto opening = [](CalendarFixture *self) -> QCoro::Task<bool> {
            auto task =
                showTodoCalendarSheet(self->lists.window.firstPage, self->lists.todos, self->lists.clock, self->args());
            co_await std::move(task);
            co_return true;
        };
        Started<bool> started = test::start(opening(this));
        // QTRY_COMPARE leaves its function with a plain return on failure, which a function
        // returning a value cannot contain. The void lambda takes that return, and open() still
        // hands back the started task.
        [this] { QTRY_COMPARE(lists.topName(), QStringLiteral("todo-calendar-sheet")); }();
        return started;
    }

    TodoCalendarSheet *sheet() const { return lists.find<TodoCalendarSheet>(QStringLiteral("todo-calendar-sheet")); }

    // A to-do as stored: created, planned and completed when given.
    Todo todo(const QString &id, const QString &title, DateTime created, std::optional<QDate> planned = {},
              std::optional<DateTime> completed = {}, const QString &listId = QStringLiteral("default")) const
    {
        // Only builds the value; the caller has to store it before the calendar can show it.
        Todo t{.id = id, .title = title, .categoryId = listId, .createdAt = created, .updatedAt = created};
        if (planned)
            t.plannedDate = DateTime::startOfLocalDay(*planned);
        // Status, first completion and update time change together, so a completed to-do never
        // keeps its creation time as the last update.
        if (completed) {
            t.status = TodoStatus::completed;
            t.firstCompletedAt = completed;
            t.updatedAt = *completed;
        }
        return t;
    }

    // Month and day are not padded: 14 March 2026 gives "calendar-day-2026-3-14".
    static QString dayName(QDate day)
    {
        return QStringLiteral("calendar-day-%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
    }
    // Null when the day has no cell, when its cell is hidden, or when several cells carry its
    // name, so a non-null result also proves the day is shown once.
    CalendarDayCell *cell(QDate day) const
    {
        const QList<CalendarDayCell *> found = sheet()->findChildren<CalendarDayCell *>(dayName(day));
        return found.size() == 1 && found.first()->isVisible() ? found.first() : nullptr;
    }
    // The days the grid shows, in order.
    QList<QDate> shownDays() const
    {
        // The order is that in which findChildren walks the sheet's children; hidden cells are
        // skipped.
        QList<QDate> days;
        for (CalendarDayCell *cell : sheet()->findChildren<CalendarDayCell *>())
            if (cell->isVisible())
                days.append(cell->date());
        return days;
    }
    // The keys of a tab's list ("planned", "created", "completed"), in order; empty when it shows
    // its empty text.
    QStringList listed(const char *tab) const
    {
        const QString name = QStringLiteral("calendar-tab-%1-list").arg(QLatin1String(tab));
        QStringList keys;
        for (const KeyedItem &item : lists.find<KeyedList>(name)->items())
            keys.append(item.key);
        return keys;
    }
    QString emptyTextOf(const char *tab) const
    {
        return lists.find<QLabel>(QStringLiteral("calendar-tab-%1-empty").arg(QLatin1String(tab)))->text();
    }
    bool showsEmpty(const char *tab) const
    {
        // The stack's current page tells list from empty text by its name:
        // "calendar-tab-planned-empty" counts as empty, "calendar-tab-planned-list" does not.
        auto *page = lists.find<QStackedWidget>(QStringLiteral("calendar-tab-%1-page").arg(QLatin1String(tab)));
        return page->currentWidget()->objectName().endsWith(QLatin1String("-empty"));
    }
    QString textOf(const char *name) const { return lists.find<QLabel>(QString::fromLatin1(name))->text(); }
    bool enabled(const char *name) const { return lists.find<QWidget>(QString::fromLatin1(name))->isEnabled(); }
    void click(const char *name) const { lists.click(QString::fromLatin1(name)); }
    // Takes the first cell of that name without asking whether it is visible, unlike cell(). A
    // missing cell fails the test with the looked-for name as its message.
    void clickDay(QDate day) const
    {
        auto *found = sheet()->findChild<CalendarDayCell *>(dayName(day));
        QVERIFY2(found, qPrintable(dayName(day)));
        QTest::mouseClick(found, Qt::LeftButton);
    }
    void close() const { lists.window.navigator->maybePop(); }

    ListsFixture lists;
    QList<QDate> createdFor;
    QStringList opened;
    QList<TodoSharePreviewRequest> shared;
};

} // namespace vellora::test
