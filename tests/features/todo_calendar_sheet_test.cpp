/*
 * Tests the calendar from its date helpers up to the whole sheet in a window. The helper tests are
 * tables of dates and need no window. The sheet tests build a fixture with a set clock, fill the
 * list controller where needed, open the sheet, then click and read widgets by object name.
 * Selected day, visible month and tab belong to the sheet, while dots and day lists follow the
 * to-dos in the controller. Each opened sheet is closed and waited for before its fixture is
 * destroyed.
 */
#include "calendar_fixture.h"
#include "core/typography.h"
#include "features/calendar/calendar_dates.h"
#include "support/scoped_time_zone.h"
#include "support/test_main.h"

#include <QPushButton>
#include <QScopeGuard>

using namespace vellora;
using namespace vellora::test;

// Unless a test passes its own time, the fixture's clock stands on Saturday 14 March 2026 and its
// language is Chinese; the expected texts depend on both.
class TodoCalendarSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The number of rows follows from the days before the 1st, counted from Monday, plus the
    // length of the month, rounded up to whole weeks.
    void monthCellsAreWholeWeeksOfConsecutiveDays_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QDate>("firstCell");
        // 2027 is not a leap year and its February starts on a Monday.
        QTest::newRow("4-row February") << QDate(2027, 2, 1) << 4 << QDate(2027, 2, 1);
        // No leading days and 29 of its own: one day more than four weeks, which costs a fifth
        // row.
        QTest::newRow("leap February from a Monday") << QDate(2016, 2, 1) << 5 << QDate(2016, 2, 1);
        // A Sunday start puts six days in front: 6 + 31 = 37 cells, more than the 35 of five rows,
        // so there are six.
        QTest::newRow("31 days from a Sunday") << QDate(2026, 3, 1) << 6 << QDate(2026, 2, 23);
        // 6 + 30 = 36, the smallest total that still needs a sixth row.
        QTest::newRow("30 days from a Sunday") << QDate(2026, 11, 1) << 6 << QDate(2026, 10, 26);
        // Three leading days, 29 to 31 December, come from the year before: 3 + 31 = 34 fits in
        // five rows.
        QTest::newRow("a Thursday start") << QDate(2026, 1, 1) << 5 << QDate(2025, 12, 29);
        // Any day stands for its month, so 31 March must give the same cells as 1 March.
        QTest::newRow("the month given by a later day") << QDate(2026, 3, 31) << 6 << QDate(2026, 2, 23);
    }

    void monthCellsAreWholeWeeksOfConsecutiveDays()
    {
        QFETCH(QDate, month);
        QFETCH(int, rows);
        QFETCH(QDate, firstCell);
        const QList<QDate> cells = calendar::monthCells(month);
        QCOMPARE(cells.size(), rows * 7);
        QCOMPARE(cells.first(), firstCell);
        // Qt numbers the weekdays from 1 for Monday to 7 for Sunday.
        QCOMPARE(cells.first().dayOfWeek(), 1);
        // With the size and the first cell known, steps of exactly one day leave no room for a
        // missing or doubled date.
        for (qsizetype i = 1; i < cells.size(); ++i)
            QCOMPARE(cells[i - 1].daysTo(cells[i]), 1);
        QVERIFY(cells.contains(QDate(month.year(), month.month(), 1)));
        QVERIFY(cells.contains(QDate(month.year(), month.month(), month.daysInMonth())));
    }

    // The heading has three forms: a word for today, the date without a year in today's year, and
    // the date with its year otherwise. Chinese puts the year first, English puts it last.
    void dayTexts_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // Today is Saturday 14 March 2026.
        QTest::newRow("today") << QDate(2026, 3, 14) << "今天 · 星期六"
                               << "Today · Saturday";
        QTest::newRow("this year") << QDate(2026, 1, 5) << "1月5日 · 星期一"
                                   << "1/5 · Monday";
        QTest::newRow("another year") << QDate(2025, 12, 31) << "2025年12月31日 · 星期三"
                                      << "12/31/2025 · Wednesday";
        // Same day and month as today but a year later, so a comparison that ignored the year
        // would wrongly say today.
        QTest::newRow("a Sunday next year") << QDate(2027, 3, 14) << "2027年3月14日 · 星期日"
                                            << "3/14/2027 · Sunday";
    }

    void dayTexts()
    {
        QFETCH(QDate, day);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Today is passed in rather than read from the clock, so the rows hold on whatever day the
        // tests run.
        const QDate today(2026, 3, 14);
        QCOMPARE(calendar::dayHeadingText(true, day, today), chinese);
        QCOMPARE(calendar::dayHeadingText(false, day, today), english);
    }

    void theSheetShowsTheMonthAndTodayOnOpening()
    {
        CalendarFixture f(false);
        auto opened = f.open();
        QCOMPARE(f.textOf("calendar-month-title"), QStringLiteral("3/2026"));
        QCOMPARE(f.textOf("calendar-day-heading"), QStringLiteral("Today · Saturday"));
        QCOMPARE(f.lists.find<QWidget>(QStringLiteral("calendar-weekday-1"))->property("text").toString(),
                 QStringLiteral("Mon"));
        // March 2026 starts on a Sunday: six rows from 23 February.
        QCOMPARE(f.shownDays().size(), 42);
        // Six days of February, 31 of March and five of April make up the 42 cells.
        QCOMPARE(f.shownDays().first(), QDate(2026, 2, 23));
        QVERIFY(f.cell(QDate(2026, 3, 14))->look().selected);
        QVERIFY(f.cell(QDate(2026, 2, 28))->look().outsideMonth);
        // There is nothing to go back to while today is selected and its month is on show.
        QVERIFY(!f.enabled("calendar-today"));
        const QStringList tabs{f.lists.find<QAbstractButton>(QStringLiteral("calendar-tab-planned"))->text(),
                               f.lists.find<QAbstractButton>(QStringLiteral("calendar-tab-created"))->text(),
                               f.lists.find<QAbstractButton>(QStringLiteral("calendar-tab-completed"))->text()};
        QCOMPARE(tabs, (QStringList{QStringLiteral("Scheduled Today"), QStringLiteral("Created Today"),
                                    QStringLiteral("Completed Today")}));
        QVERIFY(f.showsEmpty("planned"));
        QCOMPARE(f.emptyTextOf("planned"),
                 QStringLiteral("Nothing is scheduled for this day.\nCreate one below and its due date will be "
                                "filled automatically."));
        f.close();
        QTRY_VERIFY(opened.done());
    }

    // The selected day and the visible month change separately: turning a page moves only the
    // month, while picking a day or pressing Today sets both.
    void pickingAnotherDayOrMonthEnablesTodayAndRenamesTheTabs()
    {
        CalendarFixture f;
        auto opened = f.open();
        f.clickDay(QDate(2026, 3, 20));
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 3, 20));
        QVERIFY(f.enabled("calendar-today"));
        QCOMPARE(f.textOf("calendar-day-heading"), QStringLiteral("3月20日 · 星期五"));
        // The tab labels say today only while today is selected; for another day they change to a
        // neutral wording.
        QCOMPARE(f.lists.find<QAbstractButton>(QStringLiteral("calendar-tab-planned"))->text(),
                 QStringLiteral("当天安排"));
        f.click("calendar-today");
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 3, 14));
        QVERIFY(!f.enabled("calendar-today"));

        // Turning the page keeps the selection but offers the way back.
        f.click("calendar-next-month");
        QCOMPARE(f.textOf("calendar-month-title"), QStringLiteral("2026年4月"));
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 3, 14));
        // 14 March is still selected, but April is on show, and that alone is enough to enable the
        // button.
        QVERIFY(f.enabled("calendar-today"));
        // A greyed day of the next month turns the page there.
        f.clickDay(QDate(2026, 5, 1));
        // April 2026 starts on a Wednesday: 2 + 30 days fill five rows that end on Sunday 3 May,
        // so 1 May could be clicked from the April page.
        QCOMPARE(f.sheet()->visibleMonth(), QDate(2026, 5, 1));
        QCOMPARE(f.textOf("calendar-day-heading"), QStringLiteral("5月1日 · 星期五"));
        f.click("calendar-today");
        QCOMPARE(f.sheet()->visibleMonth(), QDate(2026, 3, 1));
        f.close();
        QTRY_VERIFY(opened.done());
    }

    // The two ends are built differently: the range starts with the first of today's month five
    // years back, but runs to the end of the year five years ahead. With today on 14 April 2026
    // that is 1 April 2021 to 31 December 2031.
    void theMonthsStopFiveYearsEitherWay()
    {
        // 1 April 2021 is a Thursday: the first month shows three March days that are out of range.
        CalendarFixture f(true, {900, 860}, DateTime::local(2026, 4, 14, 9, 0));
        auto opened = f.open();
        QCOMPARE(f.sheet()->range().first, QDate(2021, 4, 1));
        QCOMPARE(f.sheet()->range().last, QDate(2031, 12, 31));
        // Five years of twelve months: 60 steps lead from April 2026 to the first page.
        for (int i = 0; i < 60; ++i)
            f.click("calendar-prev-month");
        QCOMPARE(f.sheet()->visibleMonth(), QDate(2021, 4, 1));
        QVERIFY(!f.enabled("calendar-prev-month"));
        // The button is disabled here, so shiftMonth is called directly to show that the sheet
        // itself keeps to the limit.
        f.sheet()->shiftMonth(-1);
        QCOMPARE(f.sheet()->visibleMonth(), QDate(2021, 4, 1));
        QVERIFY(!f.cell(QDate(2021, 3, 31))->isEnabled());
        f.clickDay(QDate(2021, 3, 31));
        // The click on the disabled cell changed nothing, so the selection is still the day the
        // sheet opened on.
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 4, 14));
        f.clickDay(QDate(2021, 4, 1));
        QCOMPARE(f.sheet()->selectedDay(), QDate(2021, 4, 1));
        QCOMPARE(f.textOf("calendar-day-heading"), QStringLiteral("2021年4月1日 · 星期四"));

        // Going back to April 2026 first fixes the count of the next loop: 60 months to April 2031
        // and 8 more to December make 68.
        f.click("calendar-today");
        for (int i = 0; i < 68; ++i)
            f.click("calendar-next-month");
        QCOMPARE(f.sheet()->visibleMonth(), QDate(2031, 12, 1));
        QVERIFY(!f.enabled("calendar-next-month"));
        QVERIFY(f.enabled("calendar-prev-month"));
        // 31 December 2031 is a Wednesday: 1 January 2032 is shown and does not react.
        QVERIFY(!f.cell(QDate(2032, 1, 1))->isEnabled());
        f.clickDay(QDate(2032, 1, 1));
        // Still today, as set by the button before the loop: neither the page turns nor the click
        // outside the range moved it.
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 4, 14));
        // Selecting past either end from code lands on the end.
        f.sheet()->selectDay(QDate(2040, 1, 1));
        QCOMPARE(f.sheet()->selectedDay(), QDate(2031, 12, 31));
        f.sheet()->selectDay(QDate(2000, 1, 1));
        QCOMPARE(f.sheet()->selectedDay(), QDate(2021, 4, 1));
        f.close();
        QTRY_VERIFY(opened.done());
    }

    // A day on which the clocks change doesn't last 24 hours, so cells must be stepped by calendar
    // date and not by a fixed span of time.
    void everyDateOnceAcrossAClockChange_data()
    {
        QTest::addColumn<QByteArray>("zone");
        // today lies in the same month as change, so the sheet opens on the month that holds the
        // odd day.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("change");
        // Clocks went forward at midnight there: 4 November 2018 had no midnight.
        QTest::newRow("Sao Paulo, no midnight")
            << QByteArray("America/Sao_Paulo") << QDate(2018, 11, 10) << QDate(2018, 11, 4);
        // 29 March has 23 hours there: midnight plus 24 hours is already 01:00 on the 30th.
        QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << QDate(2026, 3, 14) << QDate(2026, 3, 29);
        // 25 October has 25 hours there: midnight plus 24 hours is 23:00 on the same day, which
        // would show that date twice.
        QTest::newRow("Berlin, autumn") << QByteArray("Europe/Berlin") << QDate(2026, 10, 14) << QDate(2026, 10, 25);
    }

    void everyDateOnceAcrossAClockChange()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, today);
        QFETCH(QDate, change);
        // The zone has to be set before the fixture, so that its local times are built in it. As
        // locals are destroyed in reverse, it also stays in force until the fixture is gone.
        ScopedTimeZone scoped(zone.constData());
        CalendarFixture f(true, {900, 860}, DateTime::local(today.year(), today.month(), today.day(), 12));
        f.lists.todos.restore(
            QList<Todo>{f.todo(QStringLiteral("a"), QStringLiteral("换表"), DateTime::local(2018, 1, 1), change)});
        auto opened = f.open();
        const QList<QDate> days = f.shownDays();
        // Each date of the month must appear exactly once. The checks on whole weeks and one-day
        // steps extend this to the days of the neighbouring months.
        for (int day = 1; day <= today.daysInMonth(); ++day)
            QCOMPARE(days.count(QDate(today.year(), today.month(), day)), 1);
        QCOMPARE(days.size() % 7, 0);
        for (qsizetype i = 1; i < days.size(); ++i)
            QCOMPARE(days[i - 1].daysTo(days[i]), 1);
        // The to-do planned on the day of the change has its dot there and nowhere else.
        QCOMPARE(f.cell(change)->marker()->dots(), 1);
        QCOMPARE(f.cell(change.addDays(-1))->marker()->dots(), 0);
        QCOMPARE(f.cell(change.addDays(1))->marker()->dots(), 0);
        f.clickDay(change);
        QCOMPARE(f.listed("planned"), QStringList{QStringLiteral("a")});
        f.close();
        QTRY_VERIFY(opened.done());
    }

    void fivePlannedToDosShowThreeDotsAndAllFiveRows()
    {
        CalendarFixture f;
        const TodoCategory work = f.lists.addList(QStringLiteral("工作"));
        QList<Todo> todos;
        // i is also the minute of creation, 08:01 for p1 up to 08:05 for p5, which makes the
        // expected order definite.
        for (int i = 1; i <= 5; ++i)
            todos.append(f.todo(QStringLiteral("p%1").arg(i), QStringLiteral("计划 %1").arg(i),
                                DateTime::local(2026, 3, 1, 8, i), QDate(2026, 3, 18), std::nullopt, work.id));
        todos.append(
            f.todo(QStringLiteral("one"), QStringLiteral("只有一件"), DateTime::local(2026, 3, 1), QDate(2026, 3, 19)));
        // Planned for the same day as the single live to-do, so counting it by mistake would show
        // two dots there.
        Todo deleted =
            f.todo(QStringLiteral("gone"), QStringLiteral("删掉的"), DateTime::local(2026, 3, 1), QDate(2026, 3, 19));
        deleted.deletedAt = DateTime::local(2026, 3, 2);
        todos.append(deleted);
        f.lists.todos.restore(todos);
        auto opened = f.open();
        // The dots stop at three, so five to-dos show 3; the 19th shows 1 because the deleted one
        // is left out, and a day without plans shows 0.
        QCOMPARE(f.cell(QDate(2026, 3, 18))->marker()->dots(), 3);
        QCOMPARE(f.cell(QDate(2026, 3, 19))->marker()->dots(), 1);
        QCOMPARE(f.cell(QDate(2026, 3, 17))->marker()->dots(), 0);
        f.clickDay(QDate(2026, 3, 18));
        // The controller's order: equal importance and sort order, earlier creation first.
        QCOMPARE(f.listed("planned"), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"),
                                                   QStringLiteral("p4"), QStringLiteral("p5")}));
        // Waits for the row to be built, since the list of ids can be right before its widgets
        // exist.
        QTRY_VERIFY(f.sheet()->findChild<CalendarTodoRow *>(QStringLiteral("calendar-todo-p1")));
        auto *row = f.sheet()->findChild<CalendarTodoRow *>(QStringLiteral("calendar-todo-p1"));
        QCOMPARE(row->subtitle(), QStringLiteral("工作 · 待开始"));
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(f.opened, QStringList{QStringLiteral("p1")});
        f.click("calendar-create-todo");
        // The create action is given the selected day, 18 March, and not today.
        QCOMPARE(f.createdFor, QList<QDate>{QDate(2026, 3, 18)});
        // The calendar stays open under whatever the actions open.
        QCOMPARE(f.lists.topName(), QStringLiteral("todo-calendar-sheet"));
        f.close();
        QTRY_VERIFY(opened.done());
    }

    // The clock is moved while the sheet is open, from 14 March to the 10th, the 12th and back to
    // the 10th. New times come from it, but the sheet must keep its day, month, tab and its own
    // idea of today.
    void theDayListsFollowTheControllerAndKeepTheDayMonthAndTab()
    {
        CalendarFixture f(false);
        f.lists.todos.restore(QList<Todo>{
            f.todo(QStringLiteral("old"), QStringLiteral("Created on the 10th"), DateTime::local(2026, 3, 10, 9)),
        });
        auto opened = f.open();
        f.clickDay(QDate(2026, 3, 10));
        f.click("calendar-tab-created");
        QCOMPARE(f.listed("created"), QStringList{QStringLiteral("old")});
        QVERIFY(f.showsEmpty("completed"));
        QCOMPARE(f.emptyTextOf("completed"), QStringLiteral("Nothing was completed on this day."));

        // Completed on the 10th, reopened on the 12th: it still counts on the 10th.
        f.lists.clock.set(DateTime::local(2026, 3, 10, 17));
        f.lists.todos.toggleCompleted(*f.lists.todos.todoById(QStringLiteral("old")));
        f.lists.clock.set(DateTime::local(2026, 3, 12, 8));
        // The to-do is fetched again because the first toggle changed it; the copy from before
        // would still say it was not completed.
        f.lists.todos.toggleCompleted(*f.lists.todos.todoById(QStringLiteral("old")));
        QCOMPARE(f.lists.todos.todoById(QStringLiteral("old"))->status, TodoStatus::pending);
        QCOMPARE(f.listed("completed"), QStringList{QStringLiteral("old")});
        f.clickDay(QDate(2026, 3, 12));
        // Reopening on the 12th is not a completion, so that day's list has to stay empty.
        QVERIFY(f.showsEmpty("completed"));
        f.clickDay(QDate(2026, 3, 10));

        // A new to-do made elsewhere appears at once; the sheet stays where it was.
        f.lists.clock.set(DateTime::local(2026, 3, 10, 18));
        // The clock says 10 March, 18:00, so the new to-do falls on the selected day and joins the
        // one already listed.
        f.lists.todos.create(NewTodo{.title = QStringLiteral("Made while open")});
        QCOMPARE(f.listed("created").size(), 2);
        QCOMPARE(f.sheet()->selectedDay(), QDate(2026, 3, 10));
        QVERIFY(f.lists.find<QAbstractButton>(QStringLiteral("calendar-tab-created"))->isChecked());
        // "Today" stays the day the sheet opened on.
        QCOMPARE(f.sheet()->today(), QDate(2026, 3, 14));
        f.close();
        QTRY_VERIFY(opened.done());
    }

    void theDailyReportOpensForTheSelectedDayOverTheCalendar()
    {
        CalendarFixture f(false);
        auto opened = f.open();
        f.clickDay(QDate(2026, 3, 2));
        f.click("calendar-daily-report");
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("daily-report-sheet"));
        // The report uses the day picked in the calendar, 2 March, not the 14th.
        QCOMPARE(f.textOf("daily-report-day"), QStringLiteral("3/2 · Monday"));
        f.lists.click(QStringLiteral("daily-report-back"));
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("todo-calendar-sheet"));
        // Going back closed only the report, so the calendar's coroutine must still be waiting.
        QVERIFY(!opened.done());
        // The sheet's own back button is used here in place of close(), and it too must end the
        // coroutine.
        f.click("calendar-back");
        QTRY_VERIFY(opened.done());
    }

    void theTabsShowTheirWholeLabelsInANarrowWindow_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("zh") << true;
        QTest::newRow("en") << false;
    }

    // The English labels in the app's Latin face are wider than the window's third at 420 px.
    void theTabsShowTheirWholeLabelsInANarrowWindow()
    {
        QFETCH(bool, chinese);
        // Runs on every way out, also when a failed check returns early, so a font set here does
        // not reach later tests. Declared before the fixture, it acts after the fixture is
        // destroyed.
        const auto resetFont = qScopeGuard([] { QApplication::setFont(QFont()); });
        CalendarFixture f(chinese, QSize(420, 860));
        // Set before opening, because the width of the labels depends on the font.
        f.lists.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        auto opened = f.open();
        const QStringList keys{QStringLiteral("calendar-tab-planned"), QStringLiteral("calendar-tab-created"),
                               QStringLiteral("calendar-tab-completed")};
        // Selecting a tab can change how the labels are drawn, so all three are checked under each
        // selection: nine comparisons per language.
        for (const QString &selected : keys) {
            f.click(selected.toLatin1().constData());
            for (const QString &key : keys) {
                const auto *tab = f.lists.find<CalendarTab>(key);
                // A shortened label would make shownText() differ from the full text().
                QCOMPARE(tab->shownText(), tab->text());
            }
        }
        f.close();
        QTRY_VERIFY(opened.done());
    }

    void controlsAreNamedInTheLanguage()
    {
        CalendarFixture f(false);
        auto opened = f.open();
        QCOMPARE(f.lists.find<QWidget>(QStringLiteral("calendar-back"))->accessibleName(), QStringLiteral("Back"));
        QCOMPARE(f.lists.find<QWidget>(QStringLiteral("calendar-prev-month"))->accessibleName(),
                 QStringLiteral("Previous month"));
        QCOMPARE(f.lists.find<QWidget>(QStringLiteral("calendar-next-month"))->accessibleName(),
                 QStringLiteral("Next month"));
        QCOMPARE(f.lists.find<QWidget>(QStringLiteral("calendar-create-todo"))->accessibleName(),
                 QStringLiteral("New Todo for This Day"));
        // A day cell is announced with the same wording as the heading of the day, the word for
        // today included.
        QCOMPARE(f.cell(QDate(2026, 3, 14))->accessibleName(), QStringLiteral("Today · Saturday"));
        f.close();
        QTRY_VERIFY(opened.done());
    }
};

// The test class is defined in a .cpp file, so the code moc generates for Q_OBJECT is included
// below, after the class it needs to see.
VELLORA_TEST_MAIN(TodoCalendarSheetTest)
#include "todo_calendar_sheet_test.moc"
