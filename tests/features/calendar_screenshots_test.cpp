// The calendar and the daily report as a user sees them: a busy and an empty month on each tab,
// the report with its filter dialog open; light and night, Chinese and English, narrow and wide.
#include "calendar_fixture.h"
#include "features/calendar/daily_report_sheet.h"
#include "support/build_paths.h"
#include "support/focus_pictures.h"
#include "support/layout_check.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"

#include <QDir>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

// Walks one calendar through a fixed tour and saves a picture at each stop into this folder. The
// data rows supply scheme, language and size, and their tag ends the file names. To-dos are seeded
// first, then come the busy month, an empty month, and the daily report with its filter dialog.
// The stops build on each other: tab, day and month stay as the previous step left them, so moving
// a step changes the pictures after it.
const QString s_folder = test::buildPath(u"/screenshots/calendar");

// A busy March: planned days with one to five to-dos, to-dos created and completed on the 14th.
void seedBusyMonth(CalendarFixture &f, bool chinese)
{
    // Picks the text by language; fromUtf8 is needed because the Chinese literals are UTF-8 bytes.
    const auto name = [chinese](const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); };
    // The lists come first because the to-dos below refer to them by id.
    const TodoCategory work = f.lists.addList(name("工作", "Work"));
    const TodoCategory home = f.lists.addList(name("家务", "Home"));
    QList<Todo> todos;
    // Pairs of day in March and number of to-dos, 15 in total.
    const QList<std::pair<int, int>> plannedDays{{3, 1}, {9, 2}, {14, 3}, {18, 5}, {23, 1}, {27, 2}, {31, 1}};
    int n = 0;
    for (const auto &[day, count] : plannedDays) {
        // n runs on across the days, which keeps the ids unique from p0 to p14 and puts the
        // creation times a minute apart, 8:00 to 8:14 on 1 March. Odd numbers go to home and even
        // ones to work: the 9th gets p1 at home and p2 at work.
        for (int i = 0; i < count; ++i, ++n)
            todos.append(f.todo(
                QStringLiteral("p%1").arg(n),
                name("准备季度汇报材料", "Prepare the quarterly review") + QStringLiteral(" %1").arg(n + 1),
                DateTime::local(2026, 3, 1, 8, n), QDate(2026, 3, day), std::nullopt, n % 2 ? home.id : work.id));
    }
    // Created on the 10th and completed on the 14th, so the 14th is its day of completion but not
    // of creation.
    Todo report = f.todo(QStringLiteral("report"), name("整理周报", "Write the weekly report"),
                         DateTime::local(2026, 3, 10, 9), std::nullopt, DateTime::local(2026, 3, 14, 17), work.id);
    report.subtasks = {TodoSubtask{.id = QStringLiteral("s1"), .title = name("准备数据", "Gather the figures")},
                       TodoSubtask{.id = QStringLiteral("s2"), .title = name("画图表", "Draw the charts")}};
    todos.append(report);
    // Created and completed on the 14th, so that day counts for both.
    todos.append(f.todo(QStringLiteral("milk"), name("买牛奶", "Buy milk"), DateTime::local(2026, 3, 14, 8),
                        std::nullopt, DateTime::local(2026, 3, 14, 9, 30), home.id));
    todos.append(f.todo(QStringLiteral("call"), name("给妈妈打电话", "Call mum"), DateTime::local(2026, 3, 14, 11),
                        std::nullopt, std::nullopt, home.id));
    // Created and planned on the 14th, which makes four planned that day with p3, p4 and p5. Its
    // id "long" is part of the row name that save() allows to be elided.
    todos.append(f.todo(QStringLiteral("long"),
                        name("一个非常非常长的标题用来检查省略号是否正确地出现在行的末尾",
                             "A very long title that checks the ellipsis lands at the end of the row"),
                        DateTime::local(2026, 3, 14, 12), QDate(2026, 3, 14), std::nullopt, work.id));
    f.lists.todos.restore(todos);
}

void save(CalendarFixture &f, const QString &name)
{
    // Handling an event can post further ones, such as layout and repaint requests, so several
    // rounds run before the window is grabbed.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(f.lists.window.grab().save(s_folder + u'/' + name + QStringLiteral(".png")));
    // The long title is there to show the row's ellipsis.
    VELLORA_VERIFY_NOTHING_CUT(f.lists.window, name, {.mayElide = {QStringLiteral("calendar-todo-long")}});
}

} // namespace

class CalendarScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first row; save() writes into this folder and does not create it.
    void initTestCase() { QVERIFY(QDir().mkpath(s_folder)); }
    // The application font outlives a row's fixture, so it is put back to the default after each
    // row and cannot carry over into the next.
    void cleanup() { QApplication::setFont(QFont()); }

    void sheets_data() { addScreenshotLookRows({{QSize(420, 860), "narrow"}, {QSize(1100, 860), "wide"}}); }

    void sheets()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        QFETCH(QSize, size);
        const QString suffix = QString::fromLatin1(QTest::currentDataTag());
        CalendarFixture f(chinese, size);
        // Palette, font and to-dos are in place before open(), so the sheet is built with them
        // from the start.
        f.lists.theme.setPalette(AppPalette::forId(scheme), false);
        f.lists.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        seedBusyMonth(f, chinese);
        auto opened = f.open();
        save(f, QStringLiteral("busy-planned-") + suffix);
        saveFocusTour(f.lists.window, QStringLiteral("calendar"), QStringLiteral("busy-planned-") + suffix);
        f.click("calendar-tab-created");
        save(f, QStringLiteral("busy-created-") + suffix);
        f.click("calendar-tab-completed");
        save(f, QStringLiteral("busy-completed-") + suffix);
        f.click("calendar-tab-planned");
        // The 18th is the fullest day, with five planned to-dos.
        f.clickDay(QDate(2026, 3, 18));
        save(f, QStringLiteral("busy-five-planned-") + suffix);

        // An empty month, on another day.
        f.click("calendar-next-month");
        // The second step leads from April to May, where no seeded to-do has a date, so the 12th
        // has nothing to list on the three tabs.
        f.click("calendar-next-month");
        f.clickDay(QDate(2026, 5, 12));
        save(f, QStringLiteral("empty-planned-") + suffix);
        f.click("calendar-tab-created");
        save(f, QStringLiteral("empty-created-") + suffix);
        f.click("calendar-tab-completed");
        save(f, QStringLiteral("empty-completed-") + suffix);

        // The report of the 14th, then its filter dialog with the lists folded out.
        f.click("calendar-today");
        // The fixture's clock stands at 14 March, so going to today first leaves May and makes the
        // report cover the day with created, planned and completed to-dos.
        f.click("calendar-daily-report");
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("daily-report-sheet"));
        save(f, QStringLiteral("report-") + suffix);
        saveFocusTour(f.lists.window, QStringLiteral("calendar"), QStringLiteral("report-") + suffix);
        QTest::mouseClick(f.lists.find<QAbstractButton>(QStringLiteral("daily-report-filter")), Qt::LeftButton);
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("daily-report-filter-dialog"));
        f.lists.click(QStringLiteral("daily-report-filter-category-dropdown"));
        save(f, QStringLiteral("report-filter-") + suffix);
        // The layers are closed one at a time, each wait confirming which one is on top before the
        // next is told to close.
        f.lists.click(QStringLiteral("daily-report-filter-cancel"));
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("daily-report-sheet"));
        f.lists.click(QStringLiteral("daily-report-back"));
        QTRY_COMPARE(f.lists.topName(), QStringLiteral("todo-calendar-sheet"));
        f.close();
        // Ends the coroutine started by open() while f, which it points to, is still alive.
        QTRY_VERIFY(opened.done());
    }
};

VELLORA_TEST_MAIN(CalendarScreenshotsTest)
#include "calendar_screenshots_test.moc"
