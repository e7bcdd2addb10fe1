/*
 * Checks writing, reading, calendar arithmetic and comparison of DateTime, a count of microseconds
 * that also remembers whether it is in UTC or local form. Local expectations rest on the process
 * running in Asia/Shanghai, eight hours ahead of UTC; tests that need daylight saving switch the
 * zone for a scope through ScopedTimeZone. The memo test reads the same texts first without and
 * then with a LocalDayMemo and demands equal results.
 */
#include "core/date_time.h"
#include "core/errors.h"
#include "core/local_day_memo.h"
#include "support/scoped_time_zone.h"
#include "support/test_main.h"

using namespace vellora;

class DateTimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fraction has three digits, even when they are zeros, and grows to six when there are
    // microseconds below the millisecond: 10 ms plus 7 gives ".010007". UTC text ends in Z.
    void writesIso8601_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("expected");

        // 2024-05-06T07:08:09.010Z
        const qint64 base = 1714979289010000;
        QTest::newRow("utc, whole milliseconds") << base << true << "2024-05-06T07:08:09.010Z";
        QTest::newRow("utc, microseconds") << base + 7 << true << "2024-05-06T07:08:09.010007Z";
        QTest::newRow("utc, zero milliseconds") << qint64(1714979289000000) << true << "2024-05-06T07:08:09.000Z";
        // Asia/Shanghai is UTC+8 and the local form has no offset.
        QTest::newRow("local") << base << false << "2024-05-06T15:08:09.010";
        QTest::newRow("local, microseconds") << base + 999 << false << "2024-05-06T15:08:09.010999";
        // One microsecond before the epoch belongs to the last second of 1969. The split into
        // seconds and fraction has to round down; rounding toward zero would land in 1970 with a
        // negative fraction.
        QTest::newRow("before the epoch") << qint64(-1) << true << "1969-12-31T23:59:59.999999Z";
        QTest::newRow("epoch") << qint64(0) << true << "1970-01-01T00:00:00.000Z";
    }

    void writesIso8601()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        QFETCH(QString, expected);
        QCOMPARE(DateTime::fromMicrosecondsSinceEpoch(micros, utc).toIso8601(), expected);
    }

    // Text with Z or an offset gives a UTC value, and text without either gives a local one. The
    // offset is used up in the conversion and not remembered.
    void readsLeniently_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedUtc");
        QTest::addColumn<bool>("isUtc");

        QTest::newRow("full utc") << "2024-05-06T07:08:09.010Z"
                                  << "2024-05-06T07:08:09.010Z" << true;
        QTest::newRow("microseconds") << "2024-05-06T07:08:09.010007Z"
                                      << "2024-05-06T07:08:09.010007Z" << true;
        QTest::newRow("local, no zone") << "2024-05-06T15:08:09.010"
                                        << "2024-05-06T07:08:09.010Z" << false;
        // Midnight in Shanghai is 16:00 UTC of the day before, hence the earlier date.
        QTest::newRow("date alone is local midnight") << "2024-05-06"
                                                      << "2024-05-05T16:00:00.000Z" << false;
        QTest::newRow("blank instead of T") << "2024-05-06 07:08:09Z"
                                            << "2024-05-06T07:08:09.000Z" << true;
        QTest::newRow("server form") << "2024-05-06 07:08:09.123Z"
                                     << "2024-05-06T07:08:09.123Z" << true;
        QTest::newRow("offset read as utc") << "2024-05-06T09:08:09+02:00"
                                            << "2024-05-06T07:08:09.000Z" << true;
        // The offset is subtracted to reach UTC, so -0500 adds five hours: 02:08:09 becomes
        // 07:08:09.
        QTest::newRow("negative offset, no colon") << "2024-05-06T02:08:09-0500"
                                                   << "2024-05-06T07:08:09.000Z" << true;
        QTest::newRow("hour only offset") << "2024-05-06T09:08:09+02"
                                          << "2024-05-06T07:08:09.000Z" << true;
        // A seventh digit is rounded into the microseconds, not cut off: .1234565 is 123456.5
        // microseconds and becomes 123457.
        QTest::newRow("nanoseconds rounded") << "2024-05-06T07:08:09.1234565Z"
                                             << "2024-05-06T07:08:09.123457Z" << true;
        QTest::newRow("one fraction digit") << "2024-05-06T07:08:09.5Z"
                                            << "2024-05-06T07:08:09.500Z" << true;
        QTest::newRow("no seconds") << "2024-05-06T07:08Z"
                                    << "2024-05-06T07:08:00.000Z" << true;
        QTest::newRow("compact") << "20240506T070809Z"
                                 << "2024-05-06T07:08:09.000Z" << true;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                                  << "2024-02-29T00:00:00.000Z" << true;
        // The range ends 100,000,000 days either side of the epoch.
        QTest::newRow("last instant") << "+275760-09-13T00:00:00Z"
                                      << "+275760-09-13T00:00:00.000Z" << true;
        // Years beyond four digits carry a sign and six digits, both when read and when written.
        // The limit is 8.64e18 microseconds from the epoch, which still fits a qint64 with its
        // maximum of about 9.22e18.
        QTest::newRow("first instant") << "-271821-04-20T00:00:00Z"
                                       << "-271821-04-20T00:00:00.000Z" << true;
        // Year 0 is valid in UTC form only; the same date without a zone is among the rejected
        // texts.
        QTest::newRow("utc year 0") << "0000-01-01T00:00:00Z"
                                    << "0000-01-01T00:00:00.000Z" << true;
    }

    void readsLeniently()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedUtc);
        QFETCH(bool, isUtc);
        const DateTime value = DateTime::parse(text);
        // The form is checked on the value itself, because the toUtc() in the next comparison
        // would hide a wrong flag.
        QCOMPARE(value.isUtc(), isUtc);
        QCOMPARE(value.toUtc().toIso8601(), expectedUtc);
    }

    // Fields out of range are refused and not carried over: February 30 does not become March 1,
    // and hour 24 does not become the next midnight. The whole text has to match, so "Zulu" fails
    // on what follows its Z.
    void rejectsBadText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("month 13") << "2024-13-01";
        QTest::newRow("february 30") << "2024-02-30";
        QTest::newRow("no leap day") << "2023-02-29";
        QTest::newRow("hour 24") << "2024-05-06T24:00:00";
        QTest::newRow("minute 60") << "2024-05-06T10:60:00";
        QTest::newRow("trailing text") << "2024-05-06T10:00:00Zulu";
        QTest::newRow("dot without digits") << "2024-05-06T10:00:00.Z";
        QTest::newRow("two-digit year") << "24-05-06";
        // The dashes of a date are either both there or both left out, as in the compact form.
        QTest::newRow("half separator") << "2024-0506";
        QTest::newRow("bad offset") << "2024-05-06T10:00:00+2";
        QTest::newRow("year 999999") << "+999999-12-31T23:59:59Z";
        QTest::newRow("year -999999") << "-999999-01-01T00:00:00Z";
        // One millisecond past the limit is already refused, so the end of the range is exact.
        QTest::newRow("past the last instant") << "+275760-09-13T00:00:00.001Z";
        QTest::newRow("before the first instant") << "-271821-04-19T23:59:59Z";
        QTest::newRow("local year 0") << "0000-01-01";
        QTest::newRow("local negative year") << "-0001-06-01T12:00:00";
        // The range is checked on the instant, not on the written date. This local midnight is
        // 2024-style wall time eight hours ahead, that is 16:00 UTC on September 13, still past
        // the last instant.
        QTest::newRow("local far future") << "+275760-09-14T00:00:00";
    }

    void rejectsBadText()
    {
        QFETCH(QString, text);
        // Both entry points have to refuse the same texts: parse() throws, tryParse() returns
        // none.
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parse(text));
        QVERIFY(!DateTime::tryParse(text).has_value());
    }

    // QDate's calendar has no year 0: the local form starts at year 1 instead of becoming 1970.
    void localFormStartsAtYearOne()
    {
        const auto first = DateTime::tryParse(u"0001-01-01T08:00:00");
        QVERIFY(first && !first->isUtc());
        QCOMPARE(first->date(), QDate(1, 1, 1));
        QCOMPARE(first->hour(), 8);
        QVERIFY(!DateTime::tryParse(u"0000-12-31T08:00:00"));
    }

    void roundTripsMicroseconds_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        for (const bool utc : {true, false}) {
            const char *zone = utc ? "utc" : "local";
            QTest::addRow("%s 1", zone) << qint64(1718000000123456) << utc;
            QTest::addRow("%s 2", zone) << qint64(1718000000000001) << utc;
            // This is 365 days before the epoch plus 5 microseconds, in UTC
            // 1969-01-01T00:00:00.000005, so a negative count with a small positive fraction makes
            // the trip too.
            QTest::addRow("%s 3", zone) << qint64(-86400000000LL * 365 + 5) << utc;
        }
    }

    void roundTripsMicroseconds()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        const DateTime value = DateTime::fromMicrosecondsSinceEpoch(micros, utc);
        // Equality includes the UTC flag, so this also proves that the text carries the form and
        // not just the instant.
        QCOMPARE(DateTime::parse(value.toIso8601()), value);
    }

    // addDays() moves the calendar date and keeps the wall time. The night in question lacks one
    // hour, so 22:15 to 22:15 is 23 hours; adding 24 hours instead would end at 23:15.
    void addsCalendarDaysAcrossDaylightSaving()
    {
        {
            // Europe/Berlin moves to summer time on 2024-03-31.
            const test::ScopedTimeZone berlin("Europe/Berlin");
            const DateTime evening = DateTime::local(2024, 3, 30, 22, 15);
            const DateTime next = evening.addDays(1);
            QCOMPARE(next.toIso8601(), QStringLiteral("2024-03-31T22:15:00.000"));
            QCOMPARE(evening.microsecondsTo(next), qint64(23) * 3600 * 1000000);
        }
        // The zone object is gone after the inner block, so local time is Shanghai again: 22:15
        // less eight hours is hour 14. In Berlin it would be 21.
        QCOMPARE(DateTime::local(2024, 3, 30, 22, 15).toUtc().hour(), 14);
    }

    // Times read through a memo of local days are exactly the times read one by one, also on days
    // whose offset changes: a gap at 02:00 and a repeated hour, a gap at midnight and a repeated
    // hour before it, half-hour changes; and years the memo leaves alone.
    void localDayMemoReadsAsEachAlone_data()
    {
        // Besides the texts, each row names a day whose start the memo must be able to give and
        // one, with an offset change, for which it must give none.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QDate>("steadyDay");
        QTest::addColumn<QDate>("changingDay");
        // 02:30 on March 31 falls into the gap and reads as none, while 02:30 on October 27
        // happens twice. The 1850 text stands for the years that bypass the memo.
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin")
                                << QStringList{"2024-03-31T01:59:59",    "2024-03-31T02:30:00",
                                               "2024-03-31T03:00:00.25", "2024-10-27T02:30:00.123456",
                                               "2024-10-27T23:59:59",    "2024-06-01",
                                               "2024-06-01T12:00:00.5",  "2024-01-01T00:00:00",
                                               "1850-06-01T12:00:00"}
                                << QDate(2024, 6, 1) << QDate(2024, 3, 31);
        // On 2018-11-04 the clocks jump from midnight to 01:00, so 00:00 and 00:30 do not exist
        // and the day has no midnight to count from.
        QTest::newRow("Sao Paulo") << QByteArray("America/Sao_Paulo")
                                   << QStringList{"2018-11-03T23:59:59", "2018-11-04T00:00:00", "2018-11-04T00:30:00",
                                                  "2018-11-04T01:00:00", "2019-02-16T23:30:00", "2019-02-17T00:00:00",
                                                  "2019-02-17T00:00:01"}
                                   << QDate(2018, 11, 5) << QDate(2018, 11, 4);
        // The change here is half an hour: on October 6, 02:15 is inside the gap and 02:45 is
        // already valid, which a check assuming whole hours would miss.
        QTest::newRow("Lord Howe") << QByteArray("Australia/Lord_Howe")
                                   << QStringList{"2024-04-07T01:45:00", "2024-04-07T02:15:00", "2024-10-06T02:15:00",
                                                  "2024-10-06T02:45:00", "2024-10-07T08:00:00"}
                                   << QDate(2024, 10, 7) << QDate(2024, 10, 6);
    }

    void localDayMemoReadsAsEachAlone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, texts);
        QFETCH(QDate, steadyDay);
        QFETCH(QDate, changingDay);
        const test::ScopedTimeZone scoped(zone.constData());
        // A time in a gap reads as none.
        QList<std::optional<DateTime>> alone;
        // These reference readings have to be taken before the memo is put to use below; otherwise
        // the test would compare the memo with itself.
        for (const QString &text : std::as_const(texts))
            alone.append(DateTime::tryParse(text));
        LocalDayMemo memo;
        // tryParse() takes no memo argument, so this object is what brings the memo into play, for
        // as long as the scope lasts.
        const LocalDayMemo::Use use(memo);
        // Twice: the first read fills the memo, the second reads from it.
        for (int round = 0; round < 2; ++round) {
            for (qsizetype i = 0; i < texts.size(); ++i) {
                // A repeated hour's time may read as either of its instants, with or without the
                // memo (the C library's choice depends on its earlier calls): the wall time decides.
                const std::optional<DateTime> read = DateTime::tryParse(texts[i]);
                // Presence is compared first because the next check dereferences alone[i], which
                // is allowed only when both readings have a value.
                QVERIFY2(read.has_value() == alone[i].has_value(), qPrintable(texts[i]));
                if (read)
                    QCOMPARE(read->toIso8601(), alone[i]->toIso8601());
            }
        }
        // The steady day need not occur in the texts: 2018-11-05 does not in the Sao Paulo row, so
        // the memo has to work out a day it has not met before.
        QVERIFY(memo.startOfDay(steadyDay).has_value());
        QVERIFY(!memo.startOfDay(changingDay).has_value());
    }

    // Order looks at the instant alone, while equality also looks at the UTC flag. Two forms of
    // one moment are thus neither less nor greater and yet unequal, so sorted containers treat
    // them as one key where a search by == keeps them apart.
    void ordersByInstantAndComparesByValue()
    {
        const DateTime utc = DateTime::utc(2024, 1, 1, 0, 0);
        const DateTime local = utc.toLocal();
        QVERIFY(utc.isAtSameMomentAs(local));
        QVERIFY(utc != local);
        QVERIFY(!(utc < local) && !(local < utc));
        QVERIFY(utc < utc.addMicroseconds(1));
        QCOMPARE(local.date(), QDate(2024, 1, 1));
        QCOMPARE(local.hour(), 8);
        // Going from microseconds to milliseconds rounds down, so -1 gives -1 and not 0.
        QCOMPARE(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), qint64(-1));
    }
};

VELLORA_TEST_MAIN_CORE(DateTimeTest)
#include "date_time_test.moc"
