/*
 * Checks the daily report in two stages: picking the to-dos created or first completed on one
 * local day, optionally limited to some lists, and turning to-dos into numbered text. The grouping
 * cases sit close to midnight and mix UTC and local times, so their results depend on the time
 * zone the tests run in.
 */
#include "domain/todo/daily_report.h"
#include "support/test_main.h"
#include "support/texts_of.h"

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// The title repeats the id, and updatedAt equals createdAt unless a test changes it.
Todo todo(const QString &id, const DateTime &createdAt, std::optional<DateTime> firstCompletedAt = std::nullopt)
{
    return Todo{
        .id = id, .title = id, .createdAt = createdAt, .updatedAt = createdAt, .firstCompletedAt = firstCompletedAt};
}

} // namespace

// The tests run in Asia/Shanghai (UTC+8), so a UTC evening is the next local day.
class DailyReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsOneLocalDay()
    {
        const DateTime day = DateTime::local(2026, 3, 14, 15, 0);
        const DateTime yesterday = DateTime::local(2026, 3, 13, 10, 0);
        Todo reopened = todo(u"reopened"_s, yesterday, DateTime::local(2026, 3, 13, 11, 0));
        // Completed again today, but first completed yesterday; open now.
        reopened.updatedAt = DateTime::local(2026, 3, 14, 9, 0);
        // Created and first completed on the day, it would be in both groups; only the deletion
        // keeps it out.
        Todo deleted = todo(u"deleted"_s, DateTime::local(2026, 3, 14, 8, 0), DateTime::local(2026, 3, 14, 9, 0));
        deleted.deletedAt = DateTime::local(2026, 3, 14, 10, 0);
        const QList<Todo> todos{
            todo(u"both"_s, DateTime::local(2026, 3, 14, 8, 0), DateTime::local(2026, 3, 14, 12, 0)),
            reopened,
            deleted,
            // 17:30 UTC on the 13th is 01:30 on the 14th here.
            todo(u"utc-evening"_s, DateTime::utc(2026, 3, 13, 17, 30), DateTime::utc(2026, 3, 14, 1, 0)),
            // 15:59 UTC on the 14th is still the 14th here; 16:00 UTC is the 15th.
            todo(u"utc-late"_s, DateTime::utc(2026, 3, 14, 15, 59), DateTime::utc(2026, 3, 14, 16, 0)),
            todo(u"yesterday"_s, DateTime::local(2026, 3, 13, 23, 59, 59)),
        };

        const DailyReportGroups groups = dailyReportGroups(day, todos);
        // "utc-late" is missing because its completion falls on the 15th. Order is newest first by
        // completion: "both" at 12:00, then "utc-evening" at 09:00 local time.
        QCOMPARE(test::textsOf(groups.completed, &Todo::id), QStringList({u"both"_s, u"utc-evening"_s}));
        // Also newest first, by creation: 23:59, 08:00 and 01:30 local time. A to-do completed on
        // its day of creation appears in both groups.
        QCOMPARE(test::textsOf(groups.created, &Todo::id), QStringList({u"utc-late"_s, u"both"_s, u"utc-evening"_s}));
        QVERIFY(!groups.isEmpty());

        // The day is taken from any moment of it, also a UTC one.
        QCOMPARE(test::textsOf(dailyReportGroups(DateTime::utc(2026, 3, 13, 16, 0), todos).created, &Todo::id),
                 test::textsOf(groups.created, &Todo::id));
        // Only the first completion counts, so the reopened to-do belongs to the 13th even though
        // it is open now and was changed on the 14th.
        QCOMPARE(test::textsOf(dailyReportGroups(yesterday, todos).completed, &Todo::id), QStringList{u"reopened"_s});

        const DailyReportGroups nothing = dailyReportGroups(DateTime::local(2026, 1, 1), todos);
        QVERIFY(nothing.isEmpty());
    }

    void filtersByList()
    {
        const DateTime day = DateTime::local(2026, 3, 14, 12, 0);
        // Its main list is B, but it also belongs to A through categoryIds, which is what the
        // first check below relies on.
        Todo inAAndB = todo(u"ab"_s, day);
        inAAndB.categoryId = u"B"_s;
        inAAndB.categoryIds = {u"B"_s, u"A"_s};
        Todo onlyB = todo(u"b"_s, day);
        onlyB.categoryId = u"B"_s;
        // A blank list id counts as the default list.
        Todo blankList = todo(u"default"_s, day);
        blankList.categoryId = u"  "_s;
        const QList<Todo> todos{inAAndB, onlyB, blankList};

        QCOMPARE(test::textsOf(dailyReportGroups(day, todos, QSet<QString>{u"A"_s}).created, &Todo::id),
                 QStringList{u"ab"_s});
        QCOMPARE(test::textsOf(dailyReportGroups(day, todos, QSet<QString>{u"todo_cat_work"_s}).created, &Todo::id),
                 QStringList{u"default"_s});
        // An empty set selects no list and so no to-do, while leaving the filter out selects all
        // three.
        QVERIFY(dailyReportGroups(day, todos, QSet<QString>{}).isEmpty());
        QCOMPARE(dailyReportGroups(day, todos).created.size(), 3);
    }

    // Titles are trimmed, and blank ones are skipped without using up a number: "y" becomes 1.2
    // although it is the third subtask.
    void numbersWrittenLines()
    {
        Todo first{.title = u" First "_s,
                   .subtasks = {{.id = u"1"_s, .title = u"x"_s},
                                {.id = u"2"_s, .title = u"  "_s},
                                {.id = u"3"_s, .title = u" y "_s, .completed = true}}};
        // The blank title drops the whole to-do, including its named subtask, so "Third" is
        // numbered 2.
        const Todo blank{.title = u"   "_s, .subtasks = {{.id = u"1"_s, .title = u"lost"_s}}};
        const Todo third{.title = u"Third"_s, .subtasks = {{.id = u"1"_s, .title = u"z"_s}}};
        const QList<Todo> todos{first, blank, third};

        QCOMPARE(formatDailyReport(todos, false), u"1. First\n2. Third"_s);
        QCOMPARE(formatDailyReport(todos, true), u"1. First\n  1.1 x\n  1.2 y\n2. Third\n  2.1 z"_s);
        // With nothing to write the result is empty, both for no to-dos and for only blank ones.
        QCOMPARE(formatDailyReport({}, true), QString());
        QCOMPARE(formatDailyReport({blank}, true), QString());
        // A title holding placeholder-like text is written as it is.
        QCOMPARE(formatDailyReport({Todo{.title = u"50% %1 %2"_s}}, false), u"1. 50% %1 %2"_s);
    }
};

VELLORA_TEST_MAIN_CORE(DailyReportTest)
#include "daily_report_test.moc"
