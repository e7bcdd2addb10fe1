/*
 * Pins the editor's rules for planned dates, reminders, summaries, titles, subtask ids, lists and
 * colours by calling the rule functions directly, without a widget. Where a rule depends on the
 * time, the test builds its own `now` and passes it in, so results do not depend on when the suite
 * runs. Slots ending in _data supply rows that the slot of the same name fetches by column name.
 * Local instants depend on the time zone in force, so the clock-change test sets a zone before it
 * builds one.
 */
#include "features/editor/todo_editor_rules.h"
#include "support/scoped_time_zone.h"
#include "support/test_main.h"

#include <QTest>

using namespace vellora;
using namespace vellora::editor;

class TodoEditorRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextMondayCountsFromTheDayOfWeek_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("expected");
        // A Monday does not count as its own next Monday: 9 March gives 16 March, seven days on.
        QTest::newRow("Monday gives a week later") << QDate(2026, 3, 9) << QDate(2026, 3, 16);
        QTest::newRow("Sunday gives the next day") << QDate(2026, 3, 15) << QDate(2026, 3, 16);
        QTest::newRow("Saturday") << QDate(2026, 3, 14) << QDate(2026, 3, 16);
        // 29 December 2026 is a Tuesday, so the answer is six days on, in the next year.
        QTest::newRow("across a year") << QDate(2026, 12, 29) << QDate(2027, 1, 4);
    }
    void nextMondayCountsFromTheDayOfWeek()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, expected);
        // Fifteen hours into the day, so a result that kept the time of day would miss the
        // expected start of day.
        const DateTime now = DateTime::startOfLocalDay(today).addSeconds(15 * 3600);
        QCOMPARE(nextMonday(now), DateTime::startOfLocalDay(expected));
        // The dropdown choice has to give the same instant as the function, or the stored date
        // would not be recognised as next week.
        QCOMPARE(*plannedDateFor(PlannedChoice::nextWeek, now), DateTime::startOfLocalDay(expected));
    }

    // On the days the clocks change, a day is 23 or 25 hours: adding 24 hours would land at 23:00
    // or 01:00. The choices go through the calendar and stay on local midnight.
    void dayChoicesLandOnLocalMidnightAcrossClockChanges_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        // 29 March lasts 23 hours here: its start plus 24 hours is 01:00 on the 30th.
        QTest::newRow("Berlin forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29);
        // 25 October lasts 25 hours: its start plus 24 hours is still the 25th, at 23:00.
        QTest::newRow("Berlin back") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25);
        QTest::newRow("New York forward") << QByteArray("America/New_York") << QDate(2026, 3, 8);
        // The clocks skip midnight at the start of 6 September, so tomorrow has no 00:00 and its
        // first instant has to be used.
        QTest::newRow("Santiago midnight gap") << QByteArray("America/Santiago") << QDate(2026, 9, 5);
    }
    void dayChoicesLandOnLocalMidnightAcrossClockChanges()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        // Set before the first local DateTime, because both local() and startOfLocalDay() work in
        // the zone in force.
        const test::ScopedTimeZone tz(zone.constData());
        const DateTime now = DateTime::local(day.year(), day.month(), day.day(), 12, 0);
        const DateTime tomorrow = *plannedDateFor(PlannedChoice::tomorrow, now);
        QCOMPARE(tomorrow.date(), day.addDays(1));
        QCOMPARE(tomorrow, DateTime::startOfLocalDay(day.addDays(1)));
        // The Berlin and New York days are Sundays, when tomorrow is also next Monday. Both
        // choices then give the same instant, and these rows settle that tomorrow wins.
        QCOMPARE(classifyPlannedDate(tomorrow, now), PlannedChoice::tomorrow);
        // Reopened the next day it is today, and the day after it is a date of its own.
        const DateTime nextDay = DateTime::startOfLocalDay(day.addDays(1)).addSeconds(8 * 3600);
        QCOMPARE(classifyPlannedDate(tomorrow, nextDay), PlannedChoice::today);
        const DateTime dayAfter = DateTime::startOfLocalDay(day.addDays(2)).addSeconds(8 * 3600);
        QCOMPARE(classifyPlannedDate(tomorrow, dayAfter), PlannedChoice::specific);
    }

    // A stored date carries no record of the choice that made it, so the choice is worked out by
    // comparing it with the instants the choices would give now. One minute off midnight is enough
    // to make it specific.
    void classificationComparesExactInstants()
    {
        const DateTime now = DateTime::local(2026, 3, 14, 9, 30);
        QCOMPARE(classifyPlannedDate(std::nullopt, now), PlannedChoice::none);
        QCOMPARE(classifyPlannedDate(DateTime::local(2026, 3, 14), now), PlannedChoice::today);
        // The same day but not at midnight was not set by a choice.
        QCOMPARE(classifyPlannedDate(DateTime::local(2026, 3, 14, 0, 1), now), PlannedChoice::specific);
        // 14 March 2026 is a Saturday, so the 16th is the coming Monday and not tomorrow.
        QCOMPARE(classifyPlannedDate(DateTime::local(2026, 3, 16), now), PlannedChoice::nextWeek);
    }

    void remindersKeepOrDropSeconds()
    {
        // Close to the hour and with odd seconds, so the sums carry into the next hour and lost
        // seconds or milliseconds show up.
        const DateTime now = DateTime::local(2026, 3, 14, 9, 59, 30, 250);
        QCOMPARE(*reminderFor(ReminderChoice::in15m, now), DateTime::local(2026, 3, 14, 10, 14, 30, 250));
        QCOMPARE(*reminderFor(ReminderChoice::in30m, now), DateTime::local(2026, 3, 14, 10, 29, 30, 250));
        QCOMPARE(*reminderFor(ReminderChoice::in1h, now), DateTime::local(2026, 3, 14, 10, 59, 30, 250));
        // This choice computes no time; the default below supplies a starting value.
        QVERIFY(!reminderFor(ReminderChoice::specific, now));
        // One hour on and cut to the minute: 10:59:30.250 becomes 10:59:00.
        QCOMPARE(defaultSpecificReminderAt(now), DateTime::local(2026, 3, 14, 10, 59));
        QCOMPARE(formatReminderAt(DateTime::local(2026, 3, 4, 7, 5)), QStringLiteral("2026/03/04 07:05"));
    }

    // Without a reminder the wheel starts at the default time and reaches back one minute before
    // now, seconds kept. A reminder already in the past lowers the minimum to itself; otherwise
    // the wheel could not show the stored value.
    void reminderWheelKeepsAPastReminderReachable()
    {
        const DateTime now = DateTime::local(2026, 3, 14, 9, 59, 30);
        const ReminderWheelBounds fresh = reminderWheelBounds(std::nullopt, now);
        QCOMPARE(fresh.initial, DateTime::local(2026, 3, 14, 10, 59));
        QCOMPARE(fresh.minimum, DateTime::local(2026, 3, 14, 9, 58, 30));
        const DateTime past = DateTime::local(2026, 3, 1, 8, 0);
        QCOMPARE(reminderWheelBounds(past, now).minimum, past);
    }

    void pickerBounds_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("planned");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        // An invalid QDate stands for "no planned date". The range runs from today to the same day
        // five years later.
        QTest::newRow("no date") << QDate(2026, 3, 14) << QDate() << QDate(2026, 3, 14) << QDate(2031, 3, 14);
        // Only the start moves back to the stored date; the end is still counted from today.
        QTest::newRow("past date opens the range")
            << QDate(2026, 3, 14) << QDate(2025, 12, 1) << QDate(2025, 12, 1) << QDate(2031, 3, 14);
        QTest::newRow("future date") << QDate(2026, 3, 14) << QDate(2026, 5, 1) << QDate(2026, 3, 14)
                                     << QDate(2031, 3, 14);
        // 2033 has no 29 February, and the end rolls forward to 1 March. QDate::addYears would
        // give 28 February instead.
        QTest::newRow("29 February rolls over")
            << QDate(2028, 2, 29) << QDate() << QDate(2028, 2, 29) << QDate(2033, 3, 1);
    }
    void pickerBounds()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, planned);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const std::optional<DateTime> plannedDate =
            planned.isValid() ? std::optional(DateTime::startOfLocalDay(planned)) : std::nullopt;
        const PlannedDateBounds bounds =
            plannedDateBounds(plannedDate, DateTime::startOfLocalDay(today).addSeconds(60));
        QCOMPARE(bounds.first, first);
        QCOMPARE(bounds.last, last);
        // The picker opens on the stored date if there is one, which the widened start keeps
        // inside the range.
        QCOMPARE(bounds.initial, planned.isValid() ? planned : today);
    }

    void summaryJoinsWhatIsSet()
    {
        const DateTime now = DateTime::local(2026, 3, 14, 9, 30);
        const DateTime other = DateTime::local(2027, 1, 5);
        const DateTime alarm = DateTime::local(2026, 3, 14, 18, 0);
        // The year is written because it differs from that of `now`. The note adds a fixed label,
        // not its text.
        QCOMPARE(moreSummary(other, PlannedChoice::specific, alarm, QStringLiteral(" a "), now, false),
                 QStringLiteral("1/5/2027 · Alarm 2026/03/14 18:00 · Has note"));
        QCOMPARE(moreSummary(other, PlannedChoice::specific, std::nullopt, QString(), now, true),
                 QStringLiteral("2027年1月5日"));
        // A choice other than specific is shown by its name instead of its date, and a blank note
        // adds nothing.
        QCOMPARE(moreSummary(DateTime::local(2026, 3, 15), PlannedChoice::tomorrow, std::nullopt, QStringLiteral("  "),
                             now, true),
                 QStringLiteral("明日"));
        QCOMPARE(formatPlannedDate(DateTime::local(2026, 4, 3), now, false), QStringLiteral("4/3"));
        QCOMPARE(moreSummary(std::nullopt, PlannedChoice::none, std::nullopt, QString(), now, false), QString());
    }

    void titleLimitCountsTrimmedUtf16Units()
    {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two units
        QVERIFY(!titleValid(QStringLiteral("   ")));
        // 104 units as typed, but 100 after trimming, which is the longest title allowed.
        QVERIFY(titleValid(QStringLiteral("  ") + QString(100, u'a') + QStringLiteral("  ")));
        QVERIFY(!titleValid(QString(101, u'a')));
        QVERIFY(titleValid(QString(98, u'a') + emoji));
        // 99 letters and one emoji are 100 characters but 101 units, so the title is too long.
        QVERIFY(!titleValid(QString(99, u'a') + emoji));
    }

    // Rows pass through with id, text and tick unchanged. A draft line that is not blank follows
    // as an open subtask under the id given, and its outer blanks are kept.
    void payloadAndPasteIds()
    {
        const QList<TodoSubtask> payload = subtasksPayload({{QStringLiteral("a"), QStringLiteral(" one "), true}},
                                                           QStringLiteral(" draft "), QStringLiteral("99"));
        QCOMPARE(payload.size(), 2);
        QCOMPARE(payload[0], (TodoSubtask{QStringLiteral("a"), QStringLiteral(" one "), true}));
        QCOMPARE(payload[1], (TodoSubtask{QStringLiteral("99"), QStringLiteral(" draft "), false}));
        QCOMPARE(subtasksPayload({}, QStringLiteral("  "), QStringLiteral("1")).size(), 0);

        const DateTime now = DateTime::fromMicrosecondsSinceEpoch(1773480000123456);
        // One paste shares a single timestamp, so the index after it is what keeps the ids apart.
        QCOMPARE(pastedSubtaskIds(now, 3),
                 (QStringList{QStringLiteral("1773480000123456_0"), QStringLiteral("1773480000123456_1"),
                              QStringLiteral("1773480000123456_2")}));
    }

    void listsByNameAndNote()
    {
        const QList<TodoCategory> lists{
            {.id = QStringLiteral("a"), .name = QStringLiteral(" "), .note = QStringLiteral("n")},
            {.id = QStringLiteral("b"), .name = QStringLiteral("B"), .note = QStringLiteral(" n ")},
            {.id = QStringLiteral("c"), .name = QStringLiteral("C"), .note = QStringLiteral("n")}};
        // List "a" drops out because its name is blank.
        QCOMPARE(selectableCategories(lists).size(), 2);
        // The first match wins, and the search covers lists the selector leaves out: "a" is found
        // although its name is blank.
        QCOMPARE(categoryByNote(lists, QStringLiteral("n"))->id, QStringLiteral("a"));
        // A blank note matches nothing, so pasted text without a list paragraph cannot pick a list
        // by accident.
        QVERIFY(!categoryByNote(lists, QStringLiteral("  ")));
        QVERIFY(!categoryByNote(lists, QStringLiteral("other")));
    }

    void quietStrokeFollowsLuminance()
    {
        const Argb page = 0xFFF5F5F0;
        const Argb outline = 0xFFCCCCCC;
        QCOMPARE(quietStroke(page, outline, 0xFF7A9A80), page);    // a dark card: the page colour
        QCOMPARE(quietStroke(page, outline, 0xFFF0F0EB), outline); // near the page: the outline
    }
};

// The .moc include below is needed because a Q_OBJECT class is declared in this source file;
// without it the meta-object would be missing at link time.
VELLORA_TEST_MAIN(TodoEditorRulesTest)
#include "todo_editor_rules_test.moc"
