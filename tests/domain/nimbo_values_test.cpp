/*
 * Tests the small Nimbo values: the phrase document and the pick from it, the stored name, the
 * usage preference and the newest notice. Slots ending in _data fill a table, and Qt Test runs the
 * slot of the same name once per row, where QFETCH reads the columns by name. The slots share no
 * state, so their order is free. Picked phrases are checked by how they hold or change, not by
 * exact text.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_mutterings_document.h"
#include "domain/nimbo/nimbo_name.h"
#include "domain/nimbo/nimbo_result_notice.h"
#include "domain/nimbo/nimbo_usage_preference.h"
#include "support/test_main.h"

#include <QSet>

using namespace vellora;

class NimboValuesTest : public QObject
{
    Q_OBJECT

private:
    // The forty phrases differ from each other, so two equal picks mean the same position in the
    // list.
    static QStringList manyPhrases()
    {
        QStringList phrases;
        for (int i = 0; i < 40; ++i)
            phrases.append(QStringLiteral("phrase %1").arg(i));
        return phrases;
    }

private Q_SLOTS:
    void mutteringsDocument_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("phrases");
        // Strings are trimmed, and blank ones are dropped along with the number and the null: of
        // six elements two remain, in their old order.
        QTest::newRow("mixed elements") << R"({"phrases":["  hello ",3,"",null,"   ","world"]})"
                                        << QStringList({"hello", "world"});
        // An absent key and an explicit null both read as an empty list instead of failing.
        QTest::newRow("absent") << "{}" << QStringList();
        QTest::newRow("null") << R"({"phrases":null})" << QStringList();
    }

    void mutteringsDocument()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, phrases);
        const auto document = NimboMutteringsDocument::fromJson(json::parse(input));
        QCOMPARE(document.phrases, phrases);
        QCOMPARE(document.isEmpty(), phrases.isEmpty());
    }

    // Leniency ends at null: a text or object under the key, or an array as the root, must throw
    // FormatError. Another exception type, or none, fails the check.
    void mutteringsDocumentRejectsOtherPhraseKinds()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 NimboMutteringsDocument::fromJson(json::parse(QStringLiteral(R"({"phrases":"hi"})"))));
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 NimboMutteringsDocument::fromJson(json::parse(QStringLiteral(R"({"phrases":{}})"))));
        QVERIFY_THROWS_EXCEPTION(FormatError, NimboMutteringsDocument::fromJson(Json::array()));
    }

    void mutteringStaysWithinFourHourSlot()
    {
        const QStringList phrases = manyPhrases();
        // With no phrases there is no pick, so callers have to test the result before
        // dereferencing it.
        QVERIFY(!pickNimboMuttering({}, 7, DateTime::local(2026, 3, 14, 9)));

        // The negative seed matters because a C++ remainder keeps the sign of its dividend and
        // could give an index below zero.
        for (int seed : {0, 1, -5, 123456}) {
            QSet<QString> perSlot;
            // Slots start at local hours 0, 4, 8, 12, 16 and 20.
            for (int slot = 0; slot < 6; ++slot) {
                const DateTime start = DateTime::local(2026, 3, 14, slot * 4);
                const auto first = pickNimboMuttering(phrases, seed, start);
                QVERIFY(first);
                // 59 and 61 lie on either side of a full hour, and 239 is the last whole minute of
                // a 240-minute slot.
                for (int minutes : {1, 59, 61, 150, 239})
                    QCOMPARE(pickNimboMuttering(phrases, seed, start.addSeconds(minutes * 60)), first);
                // 14399 seconds after the start is the last second that belongs to the slot.
                QCOMPARE(pickNimboMuttering(phrases, seed, start.addSeconds(4 * 3600 - 1)), first);
                perSlot.insert(*first);
            }
            // Six slots over forty phrases: a pick that never moves would be a fault.
            QVERIFY2(perSlot.size() > 1, qPrintable(QString::number(seed)));
        }
    }

    void mutteringFollowsLocalTime()
    {
        const QStringList phrases = manyPhrases();
        // 20:30 UTC is 04:30 the next day in the pinned time zone.
        const DateTime utc = DateTime::utc(2026, 3, 14, 20, 30);
        // Local 04:30 falls in the slot that began at 04:00 on the 15th. Without conversion the
        // same instant would count as the 20:00 slot of the 14th.
        QCOMPARE(pickNimboMuttering(phrases, 3, utc), pickNimboMuttering(phrases, 3, DateTime::local(2026, 3, 15, 4)));
    }

    void mutteringChangesWithSeed()
    {
        const QStringList phrases = manyPhrases();
        const DateTime at = DateTime::local(2026, 3, 14, 9);
        QSet<QString> picks;
        // Two seeds may share a phrase; the eight together must give at least two.
        for (int seed = 0; seed < 8; ++seed)
            picks.insert(*pickNimboMuttering(phrases, seed, at));
        QVERIFY(picks.size() > 1);
    }

    void nameSanitize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        // The limit is twelve, so the thirteenth letter is cut.
        QTest::newRow("13 characters") << "abcdefghijklm"
                                       << "abcdefghijkl";
        QTest::newRow("spaces only") << "   "
                                     << "";
        QTest::newRow("trimmed first") << "  DOdiz  "
                                       << "DOdiz";
        // The emoji takes two UTF-16 units, making 13 in all. A cut at 12 would leave half of it,
        // so the whole emoji goes and 11 letters remain.
        QTest::newRow("no lone surrogate at the cut") << QStringLiteral("abcdefghijk🦊") << "abcdefghijk";
        // QString::trimmed() does not treat U+FEFF as a space, so this mark needs its own
        // handling.
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFNimbo") << "Nimbo";
    }

    void nameSanitize()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QCOMPARE(NimboName::sanitize(input), stored);
    }

    void nameResolve()
    {
        QCOMPARE(NimboName::resolve(QStringLiteral(" Nim "), QStringLiteral("DOdiz")), QStringLiteral("Nim"));
        // The fallback comes back exactly as given: its outer spaces stay, unlike those of the
        // chosen name above.
        QCOMPARE(NimboName::resolve(QStringLiteral("   "), QStringLiteral(" DOdiz ")), QStringLiteral(" DOdiz "));
    }

    void usagePreference_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces around") << " delegate " << true << "delegate";
        QTest::newRow("record") << "record" << true << "record";
        // Spaces are forgiven but case is not, so this yields no preference.
        QTest::newRow("capital letter") << "Delegate" << true << "";
        QTest::newRow("blank") << "  " << true << "";
        QTest::newRow("missing") << "" << false << "";
    }

    void usagePreference()
    {
        QFETCH(QString, raw);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        // The column "present" separates a missing value from a blank one; when it is false, raw
        // is ignored.
        const auto preference = nimboUsagePreferenceFromRaw(present ? std::optional(raw) : std::nullopt);
        QCOMPARE(preference ? enumName(*preference) : QString(), expected);
    }

    // Finish times as minutes after a base time; the expected notice by position, -1 for none.
    void newestNotice_data()
    {
        QTest::addColumn<QList<int>>("minutes");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QList<int>() << -1;
        QTest::newRow("equal times give the later one") << QList<int>({5, 5}) << 1;
        QTest::newRow("newest first") << QList<int>({9, 3}) << 0;
        // The time 7 stands at positions 1 and 3, and the later position wins the tie.
        QTest::newRow("newest in the middle") << QList<int>({1, 7, 4, 7, 2}) << 3;
    }

    void newestNotice()
    {
        QFETCH(QList<int>, minutes);
        QFETCH(int, expected);
        const DateTime base = DateTime::utc(2026, 3, 14, 1);
        QList<NimboResultNotice> results;
        QList<NimboCompletionNotice> completions;
        for (qsizetype i = 0; i < minutes.size(); ++i) {
            const QString id = QString::number(i);
            results.append({id, QStringLiteral("title ") + id, base.addSeconds(minutes[i] * 60)});
            completions.append({QStringLiteral("title ") + id, base.addSeconds(minutes[i] * 60)});
        }
        const auto result = newestNimboResultNotice(results);
        const auto completion = newestNimboCompletionNotice(completions);
        QCOMPARE(result ? result->todoId.toInt() : -1, expected);
        // Completions are built here without an id, so the title, which ends in the position,
        // identifies the winner.
        QCOMPARE(completion ? completion->title : QString(),
                 expected < 0 ? QString() : QStringLiteral("title ") + QString::number(expected));
    }
};

// The Q_OBJECT class lives in a .cpp file, so the moc output has to be included after the complete
// class.
VELLORA_TEST_MAIN_CORE(NimboValuesTest)
#include "nimbo_values_test.moc"
