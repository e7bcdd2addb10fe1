/*
 * Pins the time limits and the choice rules of the greeting: a salutation and a list of phrases,
 * both picked by local hour, and one phrase taken from that list. The choice depends on the
 * language, the supervisor name, a nonce and the moment, and it holds within a four-hour block as
 * long as the phrase band stays the same. A shuffle computes a nonce from the phrase on show, and
 * passing that nonce back in gives a different phrase. Fixed dates stand in for the current time,
 * so results don't depend on when the tests run.
 */
#include "core/greetings.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

namespace {

// Builds a local time in March 2026. The callers use days 1 to 28, so each one is a real date in
// that month.
DateTime at(int day, int hour, int minute = 0)
{
    return DateTime::local(2026, 3, day, hour, minute);
}

} // namespace

class GreetingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void salutationByHour_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // Rows sit on both sides of a limit where the wording changes: 04:59 is still night and
        // 05:00 is morning. The late-night wording runs over midnight, from 23:00 to 04:59, so a
        // plain from-to comparison of hours would not cover it.
        QTest::newRow("04:59") << 4 << 59 << "夜深了~ "
                               << "Still awake, ";
        QTest::newRow("05:00") << 5 << 0 << "早~ "
                               << "Good morning, ";
        QTest::newRow("10:59") << 10 << 59 << "早~ "
                               << "Good morning, ";
        QTest::newRow("11:00") << 11 << 0 << "午安~ "
                               << "Good afternoon, ";
        QTest::newRow("13:59") << 13 << 59 << "午安~ "
                               << "Good afternoon, ";
        // The two languages don't split the day alike: Chinese changes its wording at 14:00, while
        // English keeps "Good afternoon" from 11:00 on.
        QTest::newRow("14:00") << 14 << 0 << "下午好~ "
                               << "Good afternoon, ";
        QTest::newRow("18:00") << 18 << 0 << "晚上好~ "
                               << "Good evening, ";
        QTest::newRow("22:59") << 22 << 59 << "晚上好~ "
                               << "Good evening, ";
        QTest::newRow("23:00") << 23 << 0 << "夜深了~ "
                               << "Still awake, ";
        QTest::newRow("00:30") << 0 << 30 << "夜深了~ "
                               << "Still awake, ";
    }

    void salutationByHour()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(greetingSalutation(true, at(14, hour, minute)), zh);
        QCOMPARE(greetingSalutation(false, at(14, hour, minute)), en);
    }

    // The first phrase of each band marks where the bands start and end.
    void phraseBands_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstEn");
        QTest::addColumn<QString>("firstZh");
        // Phrase bands are not the salutation bands. Hours 22 and 23 share one list here, although
        // the salutation changes at 23:00, and the list changes at midnight, where the salutation
        // stays. Hour 13 is a band of its own, with 9 phrases.
        QTest::newRow("4") << 4 << 12 << "Time to rest — see you tomorrow"
                           << "该休息了，明天见";
        QTest::newRow("5") << 5 << 14 << "A fresh new day"
                           << "又是新的一天";
        QTest::newRow("10") << 10 << 14 << "A fresh new day"
                            << "又是新的一天";
        QTest::newRow("11") << 11 << 10 << "Remember to eat lunch"
                            << "记得吃午饭哦";
        QTest::newRow("12") << 12 << 10 << "Remember to eat lunch"
                            << "记得吃午饭哦";
        QTest::newRow("13") << 13 << 9 << "Rest a little and recharge"
                            << "午休一下，充充电吧";
        QTest::newRow("14") << 14 << 14 << "Take it easy"
                            << "慢慢来，别太累";
        QTest::newRow("16") << 16 << 14 << "Take it easy"
                            << "慢慢来，别太累";
        QTest::newRow("17") << 17 << 10 << "Time for dinner"
                            << "该吃晚饭啦";
        QTest::newRow("18") << 18 << 10 << "Time for dinner"
                            << "该吃晚饭啦";
        QTest::newRow("19") << 19 << 14 << "Relax — today was enough"
                            << "放松一下，今天也辛苦了";
        QTest::newRow("21") << 21 << 14 << "Relax — today was enough"
                            << "放松一下，今天也辛苦了";
        QTest::newRow("22") << 22 << 10 << "Rest soon"
                            << "早点休息吧";
        QTest::newRow("23") << 23 << 10 << "Rest soon"
                            << "早点休息吧";
        QTest::newRow("0") << 0 << 12 << "Time to rest — see you tomorrow"
                           << "该休息了，明天见";
    }

    void phraseBands()
    {
        QFETCH(int, hour);
        QFETCH(int, count);
        QFETCH(QString, firstEn);
        QFETCH(QString, firstZh);
        const QStringList en = greetingPhrases(false, hour, QStringLiteral("Nim"));
        const QStringList zh = greetingPhrases(true, hour, QStringLiteral("Nim"));
        // The lists of both languages must be equally long in a band, so that an index valid in
        // one is valid in the other.
        QCOMPARE(en.size(), count);
        QCOMPARE(zh.size(), count);
        QCOMPARE(en.first(), firstEn);
        QCOMPARE(zh.first(), firstZh);
    }

    void eveningPhraseNamesTheSupervisor()
    {
        // Hour 20 lies in the 19 to 21 band, whose sixth entry, at index 5, contains the name.
        // Moving phrases within that band breaks these checks.
        QCOMPARE(greetingPhrases(true, 20, QStringLiteral("小星")).at(5), QStringLiteral("小星也在陪你慢慢收尾"));
        QCOMPARE(greetingPhrases(false, 20, QStringLiteral("Vode RO Rerevadira")).at(5),
                 QStringLiteral("Vode RO Rerevadira is here as you wind down"));
        // A renamed supervisor shows up at the next build; a blank name leaves a trimmed phrase.
        QCOMPARE(greetingPhrases(false, 20, QStringLiteral("Pip")).at(5),
                 QStringLiteral("Pip is here as you wind down"));
        // With no name the phrase would start with the space that followed it; the expected text
        // has that space removed.
        QCOMPARE(greetingPhrases(false, 20, QString()).at(5), QStringLiteral("is here as you wind down"));
    }

    // Within a four-hour block of one day the phrase stays, and it follows its band: 08:00 and
    // 10:59 share block 8-11 and the morning band, 11:00 is in the lunch band.
    void phraseIsStableWithinABlockAndFollowsTheBand()
    {
        // Built with the same blank name as the messages below, so that contains() compares equal
        // texts even for phrases that include the name.
        const QStringList morning = greetingPhrases(false, 8, QString());
        const QStringList lunch = greetingPhrases(false, 11, QString());
        QSet<QString> morningPicks;
        // 28 different days give the rotation many chances to pick a wrong entry, and supply the
        // distinct picks counted at the end.
        for (int day = 1; day <= 28; ++day) {
            const QString eight = greetingMessage(false, QString(), 0, at(day, 8));
            QCOMPARE(greetingMessage(false, QString(), 0, at(day, 10, 59)), eight);
            QVERIFY(morning.contains(eight));
            const QString eleven = greetingMessage(false, QString(), 0, at(day, 11));
            QVERIFY(lunch.contains(eleven));
            // 08:00 and 11:00 belong to the same block, so the difference must come from the band
            // and not from the rotation.
            QVERIFY(eleven != eight);
            // Block 12-15 crosses from the lunch band into the nap band at 13:00.
            QCOMPARE(greetingMessage(false, QString(), 0, at(day, 12, 59)),
                     greetingMessage(false, QString(), 0, at(day, 12)));
            // The period covers the whole block: 12:00 and 15:59 share one value although the
            // phrase band changes at 13:00 and again at 14:00. One minute before noon belongs to
            // the block before.
            QCOMPARE(greetingRotationPeriod(at(day, 12)), greetingRotationPeriod(at(day, 15, 59)));
            QVERIFY(greetingRotationPeriod(at(day, 11, 59)) != greetingRotationPeriod(at(day, 12)));
            morningPicks.insert(eight);
        }
        // The rotation does move from day to day.
        QVERIFY(morningPicks.size() > 3);
    }

    void shuffleGivesAnotherPhrase()
    {
        // The hours fall into four different phrase bands with lists of 12, 14, 9 and 14 entries,
        // so the shuffle is tried on several list lengths. At half past, adding a minute later on
        // leaves neither the block nor the band.
        for (int hour : {0, 9, 13, 20}) {
            const DateTime now = at(14, hour, 30);
            const QString shown = greetingMessage(false, QStringLiteral("Nim"), 0, now);
            // The nonce is worked out against the phrase on show, so it needs the same language,
            // name and time as the message calls around it; with other inputs the promise of a
            // different phrase would not hold.
            const int nonce = greetingShuffleNonce(false, shown, 0, QStringLiteral("Nim"), now);
            // The lower limit keeps the result apart from 0, the nonce used here for the
            // unshuffled phrase. The upper limit, 1073741824, fits a 32-bit int.
            QVERIFY(nonce >= 1 && nonce <= (1 << 30));
            const QString next = greetingMessage(false, QStringLiteral("Nim"), nonce, now);
            QVERIFY(next != shown);
            // The nonce keeps giving the same phrase on later builds within the block.
            QCOMPARE(greetingMessage(false, QStringLiteral("Nim"), nonce, now.addSeconds(60)), next);
        }
    }
};

VELLORA_TEST_MAIN_CORE(GreetingsTest)
#include "greetings_test.moc"
