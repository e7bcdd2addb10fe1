/*
 * Drives the daily report sheet for 14 March 2026 through its widgets and checks the functions
 * that build its filter options and list summary directly. A widget test creates a ReportFixture,
 * adds its lists before seedDay fills the to-do controller, then opens the sheet as a coroutine
 * and looks widgets up by object name. Clicks go through the real controllers, so texts,
 * clipboard, filter state and share request come from one shared set of to-dos. The coroutine ends
 * only once the sheet is closed, so these tests finish with close() and wait for done().
 */
#include "calendar_fixture.h"
#include "features/calendar/daily_report_model.h"
#include "features/calendar/daily_report_sheet.h"
#include "support/test_main.h"
#include "ui/icon_button.h"
#include "ui/readable_markdown.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

TodoCategory list(const char *id, const char *name)
{
    return TodoCategory{.id = QString::fromUtf8(id), .name = QString::fromUtf8(name)};
}

// The title repeats the id, and with no `more` the to-do belongs to its primary list alone;
// otherwise `more` carries the whole membership, which may name the primary again.
Todo inLists(const char *id, const QString &primary, const QStringList &more = {})
{
    return Todo{
        .id = QString::fromUtf8(id), .title = QString::fromUtf8(id), .categoryId = primary, .categoryIds = more};
}

// The report of 14 March 2026 over real controllers: the sheet is opened for that day.
struct ReportFixture
{
    explicit ReportFixture(bool chinese = true)
        : calendar(chinese)
    {}

    // Returns while the sheet is still open. The caller keeps the result, because done() turning
    // true after close() is the proof that the sheet's task ended.
    Started<bool> open(QDate day = QDate(2026, 3, 14))
    {
        // The lambda captures nothing and takes what it needs as parameters: those are copied into
        // the coroutine frame, while captures would live in the lambda object, which is gone once
        // open() returns.
        auto opening = [](ReportFixture *self, QDate shown) -> QCoro::Task<bool> {
            auto task =
                showTodoDailyReportSheet(self->calendar.lists.window.firstPage, shown, self->calendar.lists.todos,
                                         self->calendar.lists.settings->categories(), self->calendar.lists.clock,
                                         self->calendar.args().sharePreview);
            co_await std::move(task);
            co_return true;
        };
        Started<bool> started = test::start(opening(this, day));
        // QTRY_COMPARE leaves its function with a plain return on failure, which does not compile
        // in one that returns a value, hence the void lambda around it. A failure leaves only that
        // lambda, so open() still returns.
        [&] { QTRY_COMPARE(calendar.lists.topName(), QStringLiteral("daily-report-sheet")); }();
        return started;
    }

    // Searches the navigator afresh on each call and gives null when no sheet is there, so it is
    // called only while the sheet is open.
    TodoDailyReportSheet *sheet() const
    {
        return calendar.lists.window.navigator->findChild<TodoDailyReportSheet *>(QStringLiteral("daily-report-sheet"));
    }
    QString text(const QString &name) const { return calendar.lists.find<QLabel>(name)->text(); }
    // A section's text widget is named after the section: "daily-report-created" leads to
    // "daily-report-created-text".
    QString sectionText(const char *key) const
    {
        return calendar.lists.find<ReadableMarkdownText>(QString::fromLatin1(key) + QStringLiteral("-text"))->text();
    }
    IconButton *button(const char *name) const { return calendar.lists.find<IconButton>(QString::fromLatin1(name)); }

    // Opens the filter dialog and waits for it.
    void openFilter() const
    {
        QTest::mouseClick(button("daily-report-filter"), Qt::LeftButton);
        QTRY_COMPARE(calendar.lists.topName(), QStringLiteral("daily-report-filter-dialog"));
    }
    QCheckBox *box(const QString &name) const { return calendar.lists.find<QCheckBox>(name); }
    QPushButton *listField() const
    {
        return calendar.lists.find<QPushButton>(QStringLiteral("daily-report-filter-category-dropdown"));
    }
    // Opens the filter dialog and its list choices, ticks or unticks the box of each list id and
    // gives the list field's summary after that.
    QString chooseLists(const QStringList &ids, bool ticked) const
    {
        // The dialog stays open when this returns, so a test can inspect the boxes before it calls
        // confirm().
        openFilter();
        QTest::mouseClick(listField(), Qt::LeftButton);
        // setChecked sets a state where a click would flip it, so the result does not depend on
        // what was ticked before. An empty id list changes nothing and just reads the summary.
        for (const QString &id : ids)
            box(QStringLiteral("daily-report-filter-") + id)->setChecked(ticked);
        return listField()->text();
    }
    // Waits until the sheet is the top route again; a following click on the sheet would otherwise
    // meet the dialog still in front of it.
    void confirm() const
    {
        calendar.lists.click(QStringLiteral("daily-report-filter-confirm"));
        QTRY_COMPARE(calendar.lists.topName(), QStringLiteral("daily-report-sheet"));
    }

    CalendarFixture calendar;
};

// Work and home to-dos of the day: one completed with subtasks, one created and completed, one
// created in a list the catalogue no longer has.
void seedDay(ReportFixture &f, const TodoCategory &work, const TodoCategory &home)
{
    // The ids of work and home must come from lists already added, or these to-dos would count as
    // belonging to unknown lists too.
    const CalendarFixture &c = f.calendar;
    // Created on 1 March and completed on the 14th at 18:00, so it belongs to the completed
    // section only.
    Todo report = c.todo(QStringLiteral("report"), QStringLiteral("周报"), DateTime::local(2026, 3, 1), std::nullopt,
                         DateTime::local(2026, 3, 14, 18), work.id);
    report.subtasks = {TodoSubtask{.id = QStringLiteral("s1"), .title = QStringLiteral("数据")},
                       TodoSubtask{.id = QStringLiteral("s2"), .title = QStringLiteral("图表")}};
    // Created at 8:00 and completed at 9:00 the same day, so it appears in both sections: three
    // to-dos make 2 completed and 2 created.
    const Todo milk = c.todo(QStringLiteral("milk"), QStringLiteral("买牛奶"), DateTime::local(2026, 3, 14, 8),
                             std::nullopt, DateTime::local(2026, 3, 14, 9), home.id);
    // Still open, so it is in the created section only. No list has the id "gone-list", which
    // makes the filter offer it under the bare id.
    const Todo orphan =
        c.todo(QStringLiteral("orphan"), QStringLiteral("旧清单里的事"), DateTime::local(2026, 3, 14, 10), std::nullopt,
               std::nullopt, QStringLiteral("gone-list"));
    f.calendar.lists.todos.restore(QList<Todo>{report, milk, orphan});
}

} // namespace

// Q_OBJECT in a .cpp file needs the generated .moc included at the end of that file, after the
// class.
class DailyReportSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterOptionsAreCatalogueListsThenUnknownIds()
    {
        DailyReportGroups groups;
        // The first to-do names zeta twice and alpha once; each id must still be offered a single
        // time.
        groups.completed = {inLists("a", QStringLiteral("zeta"), {QStringLiteral("zeta"), QStringLiteral("alpha")}),
                            inLists("b", QStringLiteral("ghost"))};
        // These come after the completed ones in the search for unknown ids: ghost is met first,
        // then blank, then phantom, while alpha already has its place from the catalogue.
        groups.created = {inLists("c", QStringLiteral("blank")), inLists("d", QStringLiteral("alpha")),
                          inLists("e", QStringLiteral("phantom"))};
        // No to-do is in "unused", so it must not be offered. "blank" is in the catalogue, but a
        // name of spaces puts it among the unknown ids instead of at its catalogue place.
        const QList<TodoCategory> catalogue{list("alpha", "Alpha"), list("unused", "Unused"), list("zeta", "Zeta"),
                                            list("blank", "  ")};
        QStringList ids;
        QStringList names;
        for (const TodoCategory &option : daily_report::filterOptions(groups, catalogue)) {
            ids.append(option.id);
            names.append(option.name);
        }
        // Catalogue order first; then by first appearance: a blank-named list keeps its (blank) name.
        QCOMPARE(ids, (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta"), QStringLiteral("ghost"),
                                   QStringLiteral("blank"), QStringLiteral("phantom")}));
        QCOMPARE(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("ghost"),
                                     QStringLiteral("  "), QStringLiteral("phantom")}));
        // A day without to-dos offers no options, however many lists the catalogue has.
        QVERIFY(daily_report::filterOptions({}, catalogue).isEmpty());
    }

    void theListFieldSummary_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("none") << QStringList{} << "未选择清单"
                              << "No lists selected";
        QTest::newRow("one") << QStringList{"c"} << "C"
                             << "C";
        // Ticked as D then A, but shown in the order of the options.
        QTest::newRow("two, in option order") << QStringList{"d", "a"} << "A、D"
                                              << "A, D";
        // From three lists on, only the first two are named and the number is the total, not the
        // remainder: B, C and F give "B, C and 3 lists".
        QTest::newRow("three") << QStringList{"b", "c", "f"} << "B、C 等 3 项"
                               << "B, C and 3 lists";
        QTest::newRow("four of six") << QStringList{"f", "e", "b", "a"} << "A、B 等 4 项"
                                     << "A, B and 4 lists";
        // Ticking all six takes precedence over the counted form, which would have read "A, B and
        // 6 lists".
        QTest::newRow("all") << QStringList{"a", "b", "c", "d", "e", "f"} << "全部清单"
                             << "All lists";
    }

    void theListFieldSummary()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        const QList<TodoCategory> options{list("a", "A"), list("b", "B"), list("c", "C"),
                                          list("d", "D"), list("e", "E"), list("f", "F")};
        // A set has no order of its own, so the order of the names can come only from the options.
        const QSet<QString> set(ticked.cbegin(), ticked.cend());
        QCOMPARE(daily_report::categorySummary(true, options, set), chinese);
        QCOMPARE(daily_report::categorySummary(false, options, set), english);
    }

    void anEmptyDayHasNothingToShareOrFilter()
    {
        ReportFixture f(false);
        auto opened = f.open();
        // 14 March 2026 is a Saturday, and "Today" shows only while the fixture's clock stands on
        // that date.
        QCOMPARE(f.text(QStringLiteral("daily-report-day")), QStringLiteral("Today · Saturday"));
        QCOMPARE(f.text(QStringLiteral("daily-report-empty")),
                 QStringLiteral("Nothing was completed or created on this day"));
        QVERIFY(!f.button("daily-report-share")->isEnabled());
        QVERIFY(!f.button("daily-report-filter")->isEnabled());
        QCOMPARE(f.button("daily-report-share")->accessibleName(), QStringLiteral("Share daily report image"));
        QCOMPARE(f.button("daily-report-filter")->accessibleName(), QStringLiteral("Filter Lists"));
        // The coroutine works with a pointer to f, so it has to finish before f goes out of scope.
        f.calendar.close();
        QTRY_VERIFY(opened.done());
    }

    void sectionsShowCopyAndCollapseTheDaysReport()
    {
        ReportFixture f;
        const TodoCategory work = f.calendar.lists.addList(QStringLiteral("工作"));
        const TodoCategory home = f.calendar.lists.addList(QStringLiteral("家务"));
        seedDay(f, work, home);
        auto opened = f.open();
        // The to-do 买牛奶 is counted on both sides, which is why the numbers add up to four for
        // three to-dos.
        QCOMPARE(f.text(QStringLiteral("daily-report-count")), QStringLiteral("完成 2 件 · 新建 2 件"));
        QCOMPARE(f.text(QStringLiteral("daily-report-completed-title")), QStringLiteral("当天完成 · 2"));
        // Latest completion first, 18:00 before 9:00. Subtasks are numbered under their to-do as
        // 1.1 and 1.2 and do not add to the count.
        QCOMPARE(f.sectionText("daily-report-completed"), QStringLiteral("1. 周报\n  1.1 数据\n  1.2 图表\n2. 买牛奶"));
        // Latest creation first: 10:00 before 8:00.
        QCOMPARE(f.sectionText("daily-report-created"), QStringLiteral("1. 旧清单里的事\n2. 买牛奶"));

        // Emptied first, so that text left by an earlier copy cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(f.button("daily-report-created-copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), f.sectionText("daily-report-created"));

        // Collapsed: the text is hidden, the count and the copy stay.
        auto *text = f.calendar.lists.find<ReadableMarkdownText>(QStringLiteral("daily-report-completed-text"));
        IconButton *collapse = f.button("daily-report-completed-collapse");
        QCOMPARE(collapse->accessibleName(), QStringLiteral("折叠"));
        QTest::mouseClick(collapse, Qt::LeftButton);
        QTRY_VERIFY(!text->isVisible());
        QCOMPARE(collapse->accessibleName(), QStringLiteral("展开"));
        QCOMPARE(f.text(QStringLiteral("daily-report-completed-title")), QStringLiteral("当天完成 · 2"));
        // The clipboard still holds the created section here, so a match with the completed text
        // shows that this copy took place.
        QTest::mouseClick(f.button("daily-report-completed-copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1. 周报\n  1.1 数据\n  1.2 图表\n2. 买牛奶"));
        QTest::mouseClick(collapse, Qt::LeftButton);
        QTRY_VERIFY(text->isVisible());

        // A change elsewhere shows at once.
        f.calendar.lists.clock.set(DateTime::local(2026, 3, 14, 20));
        f.calendar.lists.todos.create(NewTodo{.title = QStringLiteral("晚上加的")});
        // A plain QCOMPARE without waiting: the sheet has to update within the create() call,
        // before events are processed.
        QCOMPARE(f.text(QStringLiteral("daily-report-count")), QStringLiteral("完成 2 件 · 新建 3 件"));
        QCOMPARE(f.sectionText("daily-report-created"), QStringLiteral("1. 晚上加的\n2. 旧清单里的事\n3. 买牛奶"));
        f.calendar.close();
        QTRY_VERIFY(opened.done());
    }

    void theFilterDialogNarrowsTheReport()
    {
        ReportFixture f;
        const TodoCategory work = f.calendar.lists.addList(QStringLiteral("工作"));
        const TodoCategory home = f.calendar.lists.addList(QStringLiteral("家务"));
        seedDay(f, work, home);
        auto opened = f.open();
        QCOMPARE(QString::fromLatin1(f.button("daily-report-filter")->glyph().name), QStringLiteral("filter_list"));

        // Every option ticked (as it opens) and confirmed: no list filter.
        QCOMPARE(f.chooseLists({}, true), QStringLiteral("全部清单"));
        // The unknown list is offered under its id, after the catalogue's.
        QCOMPARE(f.box(QStringLiteral("daily-report-filter-gone-list"))->text(), QStringLiteral("gone-list"));
        QVERIFY(f.box(QStringLiteral("daily-report-filter-") + work.id)->isChecked());
        f.confirm();
        // nullopt means no list filter, while an empty set means that no list is chosen. Ticking
        // all boxes must give the former and not a set of all ids.
        QCOMPARE(f.sheet()->selectedCategoryIds(), std::nullopt);
        QCOMPARE(QString::fromLatin1(f.button("daily-report-filter")->glyph().name), QStringLiteral("filter_list"));

        // Home only: the work report disappears from both sections.
        QCOMPARE(f.chooseLists({work.id, QStringLiteral("gone-list")}, false), QStringLiteral("家务"));
        f.confirm();
        QTRY_COMPARE(f.sectionText("daily-report-completed"), QStringLiteral("1. 买牛奶"));
        QCOMPARE(f.text(QStringLiteral("daily-report-count")), QStringLiteral("完成 1 件 · 新建 1 件"));
        QCOMPARE(QString::fromLatin1(f.button("daily-report-filter")->glyph().name), QStringLiteral("filter_alt"));

        // Ticking every list again clears the list filter.
        QCOMPARE(f.chooseLists({work.id, QStringLiteral("gone-list")}, true), QStringLiteral("全部清单"));
        f.confirm();
        QTRY_COMPARE(f.sheet()->selectedCategoryIds(), std::nullopt);
        QCOMPARE(f.text(QStringLiteral("daily-report-count")), QStringLiteral("完成 2 件 · 新建 2 件"));
        QCOMPARE(QString::fromLatin1(f.button("daily-report-filter")->glyph().name), QStringLiteral("filter_list"));

        // Nothing ticked: the filtered empty text, and the filter can still be changed back.
        QCOMPARE(f.chooseLists({work.id, home.id, QStringLiteral("gone-list")}, false), QStringLiteral("未选择清单"));
        f.confirm();
        QTRY_COMPARE(f.sheet()->selectedCategoryIds(), QSet<QString>{});
        QCOMPARE(f.text(QStringLiteral("daily-report-empty")), QStringLiteral("当前筛选下没有完成或新建的事项"));
        // Sharing needs something to show, but the filter button depends on the day's to-dos
        // before filtering; were it disabled here, the user could not undo the empty choice.
        QVERIFY(!f.button("daily-report-share")->isEnabled());
        QVERIFY(f.button("daily-report-filter")->isEnabled());

        // Cancel changes nothing.
        f.openFilter();
        f.calendar.lists.click(QStringLiteral("daily-report-filter-cancel"));
        QTRY_COMPARE(f.calendar.lists.topName(), QStringLiteral("daily-report-sheet"));
        QCOMPARE(f.sheet()->selectedCategoryIds(), QSet<QString>{});
        f.calendar.close();
        QTRY_VERIFY(opened.done());
    }

    void turningSubtasksOffChangesTheShownAndCopiedText()
    {
        ReportFixture f(false);
        const TodoCategory work = f.calendar.lists.addList(QStringLiteral("Work"));
        const TodoCategory home = f.calendar.lists.addList(QStringLiteral("Home"));
        seedDay(f, work, home);
        auto opened = f.open();
        f.openFilter();
        auto *subtasks = f.box(QStringLiteral("daily-report-filter-include-subtasks"));
        QVERIFY(subtasks->isChecked());
        QCOMPARE(subtasks->text(), QStringLiteral("Include subtasks"));
        subtasks->setChecked(false);
        f.confirm();
        QTRY_VERIFY(!f.sheet()->includesSubtasks());
        // The subtasks switch is kept apart from the list choice, so changing it must not create a
        // list filter.
        QCOMPARE(f.sheet()->selectedCategoryIds(), std::nullopt);
        QCOMPARE(f.sectionText("daily-report-completed"), QStringLiteral("1. 周报\n2. 买牛奶"));
        QTest::mouseClick(f.button("daily-report-completed-copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1. 周报\n2. 买牛奶"));
        // Excluding subtasks counts as a filter, but the empty text stays the unfiltered one.
        QCOMPARE(QString::fromLatin1(f.button("daily-report-filter")->glyph().name), QStringLiteral("filter_alt"));
        // Replaces the to-dos with none while the sheet is open, leaving the day itself empty.
        f.calendar.lists.todos.restore(QList<Todo>{});
        QCOMPARE(f.text(QStringLiteral("daily-report-empty")),
                 QStringLiteral("Nothing was completed or created on this day"));
        f.calendar.close();
        QTRY_VERIFY(opened.done());
    }

    void sharingHandsOverEachToDoOnce()
    {
        ReportFixture f(false);
        const TodoCategory work = f.calendar.lists.addList(QStringLiteral("Work"));
        const TodoCategory home = f.calendar.lists.addList(QStringLiteral("Home"));
        seedDay(f, work, home);
        auto opened = f.open();
        QTest::mouseClick(f.button("daily-report-share"), Qt::LeftButton);
        QTRY_COMPARE(f.calendar.shared.size(), 1);
        // A reference into the fixture's list of shared requests, valid as long as no further
        // share is appended.
        const TodoSharePreviewRequest &request = f.calendar.shared.first();
        QStringList ids;
        for (const Todo &todo : request.todos)
            ids.append(todo.id);
        // Completed first; "milk" was created and completed that day and comes once.
        QCOMPARE(ids, (QStringList{QStringLiteral("report"), QStringLiteral("milk"), QStringLiteral("orphan")}));
        QCOMPARE(request.kind, QStringLiteral("daily_report"));
        QVERIFY(!request.showsIncludeCompleted);
        QVERIFY(request.includeSubtasksDefault);
        QCOMPARE(request.title, QStringLiteral("Daily Report"));
        // The counts are those of the two sections, so they add up to four although three to-dos
        // are handed over.
        QCOMPARE(request.subtitle, QStringLiteral("2 completed · 2 created"));
        QCOMPARE(request.dateText, QStringLiteral("Today · Saturday"));
        f.calendar.close();
        QTRY_VERIFY(opened.done());
    }
};

VELLORA_TEST_MAIN(DailyReportSheetTest)
#include "daily_report_sheet_test.moc"
