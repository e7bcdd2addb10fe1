/*
 * Checks the records and operations exchanged during sync, and the rule that settles a conflict
 * between two versions of a record. The first tests write a value to JSON, read it back and
 * require equality, then feed in damaged input and expect FormatError, since reading here does not
 * replace bad values with defaults. The conflict tests give the resolver a stored and a pulled
 * version and check which one comes back. Times are compared as instants, so some rows mix local
 * and UTC values on purpose.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/sync/sync_conflict_resolver.h"
#include "domain/sync/sync_operation.h"
#include "domain/sync/sync_record.h"
#include "support/test_main.h"

#include <stdexcept>

using namespace vellora;

namespace {

Json parse(const char *text)
{
    return json::parse(QByteArrayView(text));
}

// Leaving out deletedAt makes a live record; passing a time makes a tombstone. The payload carries
// the id, so records with different ids differ there too.
SyncRecord record(const char *id, qint64 revision, DateTime updatedAt, std::optional<DateTime> deletedAt = {})
{
    return SyncRecord{
        .entityType = QStringLiteral("todo"),
        .recordId = QString::fromLatin1(id),
        .revision = revision,
        .updatedAt = updatedAt,
        .deletedAt = deletedAt,
        .payload = Json::object({{"title", id}}),
    };
}

} // namespace

// Lets QTest columns and QFETCH carry a SyncRecord. The macro has to stand outside any namespace,
// which is why the type is written with its full name.
Q_DECLARE_METATYPE(vellora::SyncRecord)

class SyncRecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liveRecordWritesNullDeletionAndReadsBack()
    {
        // The values are picked to reveal losses. The revision is 2^53 + 1, which a double cannot
        // hold and would turn into 9007199254740992. The 250 are microseconds, so rounding to
        // milliseconds would drop them. The payload has "z" before "a" and a key that is not
        // ASCII, so sorted keys or escaped text would change the written form.
        const SyncRecord live{
            .entityType = QStringLiteral("todo_categories"),
            .recordId = QStringLiteral("default"),
            .revision = 9007199254740993,
            .updatedAt = DateTime::utc(2026, 3, 14, 1, 30, 0, 0, 250),
            .deletedAt = std::nullopt,
            .payload = parse(R"({"z":1,"a":[true,null],"名":"清单"})"),
        };
        const Json json = live.toJson();
        QCOMPARE(json::toCompactText(json),
                 QStringLiteral(R"({"entityType":"todo_categories","recordId":"default","revision":9007199254740993,)"
                                R"("updatedAt":"2026-03-14T01:30:00.000250Z","deletedAt":null,)"
                                R"("payload":{"z":1,"a":[true,null],"名":"清单"}})"));
        QCOMPARE(SyncRecord::fromJson(json), live);
        QCOMPARE(live.key(), QStringLiteral("todo_categories:default"));
        QCOMPARE(live.toString(), json::toCompactText(json));

        // No "deletedAt" at all is a live record too; a local time stays local.
        const SyncRecord read = SyncRecord::fromJson(parse(
            R"({"entityType":"todo","recordId":"1","revision":2,"updatedAt":"2026-03-14T09:30:00.000","payload":{}})"));
        QVERIFY(!read.isDeleted());
        QVERIFY(!read.updatedAt.isUtc());

        // The same round trip with a deletion time, which the live record leaves null.
        const SyncRecord tombstone = record("7", 3, DateTime::utc(2026, 3, 14), DateTime::utc(2026, 3, 14, 2));
        QCOMPARE(SyncRecord::fromJson(tombstone.toJson()), tombstone);
    }

    void unreadableRecordsThrow_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The shared fields without braces, so that a row can add its own ending and spoil just
        // that part.
        const QByteArray valid =
            R"("entityType":"todo","recordId":"1","revision":2,"updatedAt":"2026-03-14T09:30:00.000")";
        QTest::newRow("no payload") << QByteArray("{" + valid + "}");
        QTest::newRow("payload a list") << QByteArray("{" + valid + R"(,"payload":[]})");
        // The payload must be an object: a null is refused just like a missing one. A missing
        // deletion time, by contrast, is accepted and means live.
        QTest::newRow("payload null") << QByteArray("{" + valid + R"(,"payload":null})");
        // Numbers are not rounded and text is not converted: 2.5 and "2" both fail where 2 would
        // be read.
        QTest::newRow("revision a real") << QByteArray(
            R"({"entityType":"todo","recordId":"1","revision":2.5,"updatedAt":"2026-03-14","payload":{}})");
        QTest::newRow("revision text") << QByteArray(
            R"({"entityType":"todo","recordId":"1","revision":"2","updatedAt":"2026-03-14","payload":{}})");
        QTest::newRow("record id a number")
            << QByteArray(R"({"entityType":"todo","recordId":1,"revision":2,"updatedAt":"2026-03-14","payload":{}})");
        QTest::newRow("no entity type") << QByteArray(
            R"({"recordId":"1","revision":2,"updatedAt":"2026-03-14","payload":{}})");
        QTest::newRow("bad update time") << QByteArray(
            R"({"entityType":"todo","recordId":"1","revision":2,"updatedAt":"yesterday","payload":{}})");
        // An unreadable deletion time must fail. Dropping it would bring a deleted record back as
        // a live one.
        QTest::newRow("bad deletion time") << QByteArray("{" + valid + R"(,"deletedAt":"soon","payload":{}})");
        QTest::newRow("deletion time a number") << QByteArray("{" + valid + R"(,"deletedAt":5,"payload":{}})");
        QTest::newRow("not a map") << QByteArray("[1]");
    }

    void unreadableRecordsThrow()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(FormatError, SyncRecord::fromJson(json::parse(QByteArrayView(text))));
    }

    void operationRoundTripAndUnknownType()
    {
        // The underscore in delete_ is there because delete is a C++ keyword; the written name is
        // "delete".
        const SyncOperation operation{
            .id = QStringLiteral("todo:7:3"),
            .type = SyncOperationType::delete_,
            .record = record("7", 3, DateTime::utc(2026, 3, 14), DateTime::utc(2026, 3, 14, 2)),
            .createdAt = DateTime::utc(2026, 3, 14, 2, 0, 1),
        };
        const Json json = operation.toJson();
        QVERIFY(json::toCompactText(json).startsWith(QStringLiteral(R"({"id":"todo:7:3","type":"delete","record":{)")));
        // back() is the value of the last member, so this also fixes createdAt as the final key.
        QCOMPARE(json::toQString(json.back()), QStringLiteral("2026-03-14T02:00:01.000Z"));
        QCOMPARE(SyncOperation::fromJson(json), operation);

        // Names must match exactly, including case. An unknown operation cannot be given a default
        // without risking the wrong change, so it is an error.
        for (const char *type : {"Upsert", "remove", ""}) {
            // A fresh copy each time, so the type is the one thing wrong with it.
            Json bad = json;
            bad["type"] = type;
            QVERIFY_THROWS_EXCEPTION(FormatError, SyncOperation::fromJson(bad));
        }
        Json noCreated = json;
        noCreated.erase("createdAt");
        QVERIFY_THROWS_EXCEPTION(FormatError, SyncOperation::fromJson(noCreated));
    }

    // The order of the rule is: a deleted version beats a live one, then the later instant wins,
    // then the higher revision, and on a full tie the stored version stays.
    void conflictRule_data()
    {
        QTest::addColumn<SyncRecord>("stored");
        QTest::addColumn<SyncRecord>("pulled");
        QTest::addColumn<QString>("winner");

        const DateTime yesterday = DateTime::local(2026, 3, 13, 9);
        const DateTime today = DateTime::local(2026, 3, 14, 9);
        // Marks the two versions by payload. In the row where everything else is equal they would
        // otherwise be identical, and the test could not tell which one was returned.
        auto named = [](SyncRecord value, const char *name) {
            value.payload = Json::object({{"name", name}});
            return value;
        };
        // The live version has both the later time and the higher revision, 5 against 1, and still
        // loses. The next row swaps the sides to show that the position does not matter.
        QTest::newRow("old deletion beats a newer live version")
            << named(record("1", 1, yesterday, yesterday), "stored") << named(record("1", 5, today), "pulled")
            << "stored";
        QTest::newRow("pulled deletion beats a newer stored version")
            << named(record("1", 9, today), "stored") << named(record("1", 1, yesterday, yesterday), "pulled")
            << "pulled";
        // Revision 9 from yesterday loses to revision 1 from today, so revisions count only
        // between equal instants.
        QTest::newRow("later instant wins over a higher revision")
            << named(record("1", 9, yesterday), "stored") << named(record("1", 1, today), "pulled") << "pulled";
        QTest::newRow("both deleted: later instant")
            << named(record("1", 1, today, today), "stored") << named(record("1", 1, yesterday, yesterday), "pulled")
            << "stored";
        // 09:00 in Shanghai is 01:00 UTC: the same instant, so the revision decides.
        QTest::newRow("same instant in UTC and local: higher revision")
            << named(record("1", 2, today), "stored") << named(record("1", 3, today.toUtc()), "pulled") << "pulled";
        // 08:00 in Shanghai is 00:00 UTC, earlier than 01:00 UTC although "08" reads later.
        QTest::newRow("instants, not wall-clock texts")
            << named(record("1", 2, DateTime::local(2026, 3, 14, 8)), "stored")
            << named(record("1", 1, DateTime::utc(2026, 3, 14, 1)), "pulled") << "pulled";
        QTest::newRow("all equal: the stored one")
            << named(record("1", 4, today), "stored") << named(record("1", 4, today), "pulled") << "stored";
    }

    void conflictRule()
    {
        QFETCH(SyncRecord, stored);
        QFETCH(SyncRecord, pulled);
        QFETCH(QString, winner);
        const SyncRecord result = SyncConflictResolver::resolve(stored, pulled);
        QCOMPARE(result, winner == QLatin1StringView("stored") ? stored : pulled);
    }

    // Record id and entity type together identify a record, as in its key. A difference in either
    // one is a caller's mistake and throws invalid_argument, not FormatError.
    void conflictBetweenDifferentRecordsIsRefused()
    {
        const DateTime now = DateTime::local(2026, 3, 14, 9);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 SyncConflictResolver::resolve(record("1", 1, now), record("2", 1, now)));
        SyncRecord otherKind = record("1", 1, now);
        otherKind.entityType = QStringLiteral("nimbo_worker");
        // Written out because QVERIFY_THROWS_EXCEPTION checks the type and not the message. QFAIL
        // is reached if resolve returns normally.
        try {
            SyncConflictResolver::resolve(record("1", 1, now), otherKind);
            QFAIL("no error");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("只能合并同一同步记录。"));
        }
    }
};

VELLORA_TEST_MAIN_CORE(SyncRecordTest)
#include "sync_record_test.moc"
