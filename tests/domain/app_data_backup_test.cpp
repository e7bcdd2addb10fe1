/*
 * Exercises the backup document in both directions: reading JSON into an AppDataBackup, writing it
 * back, and merging imported to-dos into local ones. The reading tests start from one valid
 * document and change a single part, so a result can be traced to that part. A document may be
 * accepted, refused with a message the user can be shown, or failed with a FormatError when a
 * value has the wrong kind. The clock handed to each read supplies the export time when the
 * document has none. The merge test works on plain to-do lists and needs no JSON.
 */
#include "core/errors.h"
#include "core/json.h"
#include "domain/backup/app_data_backup.h"
#include "support/fake_clock.h"
#include "support/test_main.h"
#include "support/texts_of.h"

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

// The time is fixed, so two calls with the same id give equal JSON; the writing test compares its
// output with a second call and depends on that.
Json todoJson(const QString &id)
{
    const DateTime at = DateTime::local(2026, 3, 14, 9, 30);
    return Todo{.id = id, .title = u"T"_s, .createdAt = at, .updatedAt = at}.toJson();
}

// A valid file with `changes` laid over it and the `removed` keys taken out.
Json backupWith(const QByteArray &changes, const QStringList &removed = {})
{
    Json object = {{"format", "vellora.backup"},
                   {"version", 1},
                   {"exportedAt", "2026-03-14T01:30:00.000Z"},
                   {"todos", Json::array({todoJson(u"1"_s)})},
                   {"categories", Json::array()},
                   {"settings", Json::object()}};
    const Json overlay = json::parse(QByteArrayView(changes));
    // Only top-level keys are replaced, each with its whole value: an overlay of
    // {"settings":{"language":1}} leaves a settings object with just that key.
    for (const auto &[key, value] : overlay.items())
        object[key] = value;
    // Removal runs last, so a key that is both changed and removed ends up absent. Absent and null
    // are different cases: a missing format is accepted, a null one is refused.
    for (const QString &key : removed)
        object.erase(json::toStd(key));
    return object;
}

// The default title marks the local side; imported entries pass their own, which lets the merge
// test see whose copy survived.
Todo todo(const QString &id, qint64 sortOrder, const DateTime &updatedAt, const QString &title = u"local"_s)
{
    return Todo{.id = id, .title = title, .sortOrder = sortOrder, .createdAt = updatedAt, .updatedAt = updatedAt};
}

} // namespace

class AppDataBackupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row runs accepts() once. The column names must match the QFETCH names there, and the
    // last column is the version expected after reading, not the one in the document.
    void accepts_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("version");
        QTest::newRow("complete") << QByteArray("{}") << QStringList() << 1;
        QTest::newRow("no format, no version") << QByteArray("{}") << QStringList{u"format"_s, u"version"_s} << 1;
        // A version that cannot be taken as a whole number reads as 1. That is also why 2.5 passes
        // below: cut down to 2 it would be refused as too new.
        QTest::newRow("version text abc") << QByteArray(R"({"version":"abc"})") << QStringList() << 1;
        QTest::newRow("version text 1") << QByteArray(R"({"version":" 1 "})") << QStringList() << 1;
        QTest::newRow("version real") << QByteArray(R"({"version":2.5})") << QStringList() << 1;
        QTest::newRow("version null") << QByteArray(R"({"version":null})") << QStringList() << 1;
        // An older version is reported as read, 0 here, and not raised to 1.
        QTest::newRow("older version") << QByteArray(R"({"version":0})") << QStringList() << 0;
        // Lists of categories and settings are optional, and settings of the wrong container kind
        // do not stop the read. The to-dos get no such leniency, as the rejected rows show.
        QTest::newRow("no categories, settings a list")
            << QByteArray(R"({"settings":[1]})") << QStringList{u"categories"_s} << 1;
        QTest::newRow("no exportedAt") << QByteArray("{}") << QStringList{u"exportedAt"_s} << 1;
        // Entries that are not objects do not fail the read, whereas an object that is no readable
        // to-do does (see failsOnWrongKinds).
        QTest::newRow("non-object to-dos skipped") << QByteArray(R"({"todos":[null,3,"x"]})") << QStringList() << 1;
    }

    void accepts()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QStringList, removed);
        QFETCH(int, version);
        test::FakeClock clock;
        const AppDataBackup backup = AppDataBackup::fromJson(backupWith(changes, removed), clock);
        QCOMPARE(backup.version, version);
        // Holds for the row without exportedAt too, where the time comes from the clock.
        QVERIFY(backup.exportedAt.isUtc());
    }

    // The message column tells the three grounds for refusal apart, since they share one exception
    // type.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("message");
        const QString notBackup = AppDataBackup::kNotABackupMessage;
        const QString tooNew = AppDataBackup::kVersionTooNewMessage;
        const QString noTodos = AppDataBackup::kMissingTodosMessage;
        QTest::newRow("other format") << QByteArray(R"({"format":"other"})") << QStringList() << notBackup;
        QTest::newRow("format number") << QByteArray(R"({"format":1})") << QStringList() << notBackup;
        QTest::newRow("format null") << QByteArray(R"({"format":null})") << QStringList() << notBackup;
        QTest::newRow("version 2") << QByteArray(R"({"version":2})") << QStringList() << tooNew;
        // Number text counts as a version, so "2" is refused just like 2; only text without a
        // number falls back to 1.
        QTest::newRow("version text 2") << QByteArray(R"({"version":"2"})") << QStringList() << tooNew;
        // This is 2^64 - 1. Forced into a signed 64-bit integer it would become -1 and pass for an
        // old version, so the reader has to treat it as too large.
        QTest::newRow("huge version") << QByteArray(R"({"version":18446744073709551615})") << QStringList() << tooNew;
        // Usable settings and categories do not make up for missing to-dos; the document is
        // refused as a whole.
        QTest::newRow("to-dos missing, lists and settings present")
            << QByteArray(R"({"settings":{"language":"zh"}})") << QStringList{u"todos"_s} << noTodos;
        QTest::newRow("to-dos an object") << QByteArray(R"({"todos":{}})") << QStringList() << noTodos;
        // The format is checked before the version, and both before the to-dos.
        QTest::newRow("order") << QByteArray(R"({"format":"x","version":9})") << QStringList{u"todos"_s} << notBackup;
    }

    void rejects()
    {
        QFETCH(QByteArray, changes);
        QFETCH(QStringList, removed);
        QFETCH(QString, message);
        test::FakeClock clock;
        // An exception that is no AppDataBackupRejected goes past this catch and is not counted as
        // a refusal. The QFAIL line is reached only when the read returns normally.
        try {
            AppDataBackup::fromJson(backupWith(changes, removed), clock);
            QFAIL("accepted");
        } catch (const AppDataBackupRejected &error) {
            QCOMPARE(error.text(), message);
        }
    }

    // These documents pass the format and version checks and do have a to-do list; a single value
    // inside has a kind or content that cannot be read.
    void failsOnWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("changes");
        // Text and flag settings are strict and fail the read, while a number setting of the wrong
        // kind is merely left unset (see readsSettingsLeniently).
        QTest::newRow("flag setting as text") << QByteArray(R"({"settings":{"reduceMotion":"yes"}})");
        QTest::newRow("text setting as number") << QByteArray(R"({"settings":{"language":1}})");
        QTest::newRow("custom font as flag") << QByteArray(R"({"settings":{"customFontFamily":true}})");
        QTest::newRow("exportedAt number") << QByteArray(R"({"exportedAt":5})");
        QTest::newRow("exportedAt not a date") << QByteArray(R"({"exportedAt":"yesterday"})");
        // An object with only an id cannot become a to-do, and one such entry fails the whole read
        // instead of being dropped.
        QTest::newRow("unreadable to-do") << QByteArray(R"({"todos":[{"id":"1"}]})");
    }

    void failsOnWrongKinds()
    {
        QFETCH(QByteArray, changes);
        test::FakeClock clock;
        QVERIFY_THROWS_EXCEPTION(FormatError, AppDataBackup::fromJson(backupWith(changes), clock));
    }

    void readsSettingsLeniently()
    {
        test::FakeClock clock;
        // Wraps the fragment as the whole settings value, so each call sees exactly the settings
        // written at the call and nothing from an earlier one.
        const auto read = [&](const char *settings) {
            return AppDataBackup::fromJson(backupWith(QByteArray(R"({"settings":)") + settings + "}"), clock);
        };
        const AppDataBackup whole = read(R"({"language":"en","colorSchemeId":"mint",
            "customPalette":{"pageBackground":4294967295,"ink":4278190080,"accent":"0xFF00FF00","highlight":1},
            "reduceMotion":true,"fontFamilyId":"serif","customFontFamily":"Noto","fontScale":1,"ambientSound":false,
            "showsCompanionOverlay":true,"notificationsEnabled":false,"autoMinimizeOnFocusStart":true,
            "syncIntervalMinutes":"15"})");
        QCOMPARE(whole.language, std::optional(u"en"_s));
        QCOMPARE(whole.colorSchemeId, std::optional(u"mint"_s));
        // Seeds are read from integers and from hex text: 4294967295 is 0xFFFFFFFF, 4278190080 is
        // 0xFF000000, and "0xFF00FF00" gives the same value as the literal.
        QCOMPARE(whole.customPalette, std::optional(AppPaletteSeeds{0xFFFFFFFF, 0xFF000000, 0xFF00FF00, 1}));
        QCOMPARE(whole.reduceMotion, std::optional(true));
        QCOMPARE(whole.fontFamilyId, std::optional(u"serif"_s));
        QCOMPARE(whole.customFontFamily, std::optional(u"Noto"_s));
        // The JSON integer 1 is accepted where a real number is stored.
        QCOMPARE(whole.fontScale, std::optional(1.0));
        QCOMPARE(whole.ambientSound, std::optional(false));
        QCOMPARE(whole.showsCompanionOverlay, std::optional(true));
        QCOMPARE(whole.notificationsEnabled, std::optional(false));
        QCOMPARE(whole.autoMinimizeOnFocusStart, std::optional(true));
        QCOMPARE(whole.syncIntervalMinutes, std::optional(15));

        // A fraction gives no interval at all, not 5. Text is converted when it holds a whole
        // number, as "15" was above, and otherwise leaves the setting unset.
        QCOMPARE(read(R"({"syncIntervalMinutes":5.5})").syncIntervalMinutes, std::nullopt);
        QCOMPARE(read(R"({"syncIntervalMinutes":30})").syncIntervalMinutes, std::optional(30));
        QCOMPARE(read(R"({"syncIntervalMinutes":"soon"})").syncIntervalMinutes, std::nullopt);
        // Unlike the interval, the font scale is not parsed from text, so "1.2" leaves it unset
        // without failing.
        QCOMPARE(read(R"({"fontScale":"1.2"})").fontScale, std::nullopt);
        QCOMPARE(read(R"({"fontScale":1.25})").fontScale, std::optional(1.25));
        // A palette with only one of its four seeds is dropped as a whole; no partly filled
        // palette comes out.
        QCOMPARE(read(R"({"customPalette":{"ink":1}})").customPalette, std::nullopt);
        QCOMPARE(read(R"({"reduceMotion":null})").reduceMotion, std::nullopt);

        // Unset settings stay nullopt rather than taking a default, which keeps "not in the
        // backup" apart from a stored false or zero.
        const AppDataBackup none = read("{}");
        QCOMPARE(none.language, std::nullopt);
        QCOMPARE(none.customPalette, std::nullopt);
        QCOMPARE(none.syncIntervalMinutes, std::nullopt);
    }

    void readsLists()
    {
        test::FakeClock clock;
        const AppDataBackup backup = AppDataBackup::fromJson(
            backupWith(R"({"categories":[{"id":"a","name":"工作"},{"id":"b","name":" \u3000 "},null,5,)"
                       R"({"id":"c","name":"Home","icon":"home"}]})"),
            clock);
        QStringList ids;
        for (const TodoCategory &category : backup.categories)
            ids.append(category.id);
        QCOMPARE(ids, QStringList({u"a"_s, u"c"_s}));
        QCOMPARE(backup.categories[0].name, u"工作"_s);

        // An object in place of the category list reads as no categories; its contents are not
        // looked at.
        QVERIFY(AppDataBackup::fromJson(backupWith(R"({"categories":{"id":"a"}})"), clock).categories.isEmpty());
        // A list that cannot be read fails the whole read, like a to-do.
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 AppDataBackup::fromJson(backupWith(R"({"categories":[{"id":"a"}]})"), clock));
    }

    void exportedAtIsUtc()
    {
        test::FakeClock clock;
        // The offset is applied: 09:30 at +08:00 is 01:30 UTC.
        const auto withOffset =
            AppDataBackup::fromJson(backupWith(R"({"exportedAt":"2026-03-14T09:30:00+08:00"})"), clock);
        QCOMPARE(withOffset.exportedAt, DateTime::utc(2026, 3, 14, 1, 30));
        // Without an offset the text is taken as local time. The expected 01:30 UTC therefore
        // depends on the tests running in UTC+8.
        const auto local = AppDataBackup::fromJson(backupWith(R"({"exportedAt":"2026-03-14T09:30:00"})"), clock);
        QCOMPARE(local.exportedAt, DateTime::utc(2026, 3, 14, 1, 30));
        // The comparison calls now() again after the read, so it holds only while the fake clock
        // stands still between the two calls.
        const auto missing = AppDataBackup::fromJson(backupWith("{}", {u"exportedAt"_s}), clock);
        QCOMPARE(missing.exportedAt, clock.now().toUtc());
    }

    void writesDocumentedKeysInOrder()
    {
        AppDataBackup backup;
        backup.exportedAt = DateTime::local(2026, 3, 14, 9, 30);
        // To-dos and categories pass through fromJson first, so the round trip at the end compares
        // values that were both produced by the reader.
        backup.todos = {Todo::fromJson(todoJson(u"7"_s))};
        backup.categories = {TodoCategory::fromJson(TodoCategory{.id = u"a"_s, .name = u"工作"_s}.toJson())};
        backup.language = u"zh"_s;
        backup.fontScale = 1.0;
        backup.syncIntervalMinutes = 15;
        // This is a set but empty text, not nullopt. It is not written, so it reads back as unset.
        backup.customFontFamily = QString();
        // A stored false is a real value and must be written, unlike an unset flag.
        backup.reduceMotion = false;
        const Json written = backup.toJson();

        QStringList keys;
        // Iteration has to yield keys in the order they were written, or the comparison with the
        // documented order would mean nothing.
        for (const auto &[key, value] : written.items())
            keys.append(QString::fromStdString(key));
        QCOMPARE(keys,
                 QStringList({u"format"_s, u"version"_s, u"exportedAt"_s, u"todos"_s, u"categories"_s, u"settings"_s}));
        // The local 09:30 is written in UTC, with milliseconds and a Z.
        QCOMPARE(json::toQString(written["exportedAt"]), u"2026-03-14T01:30:00.000Z"_s);
        QVERIFY(written["todos"][0] == todoJson(u"7"_s));
        QVERIFY(written["categories"][0] == backup.categories[0].toJson());
        // Only the set values, in the documented order; an empty custom font and an unsaved palette
        // leave no key.
        QCOMPARE(json::toCompactText(written["settings"]),
                 QStringLiteral(R"({"language":"zh","reduceMotion":false,"fontScale":1.0,"syncIntervalMinutes":15})"));

        test::FakeClock clock;
        const AppDataBackup back = AppDataBackup::fromJson(written, clock);
        QCOMPARE(back.todos, backup.todos);
        QCOMPARE(back.categories, backup.categories);
        // Reading yields UTC, so the local original is converted before comparing.
        QCOMPARE(back.exportedAt, backup.exportedAt.toUtc());
        QCOMPARE(back.fontScale, backup.fontScale);
        QCOMPARE(back.customFontFamily, std::nullopt);
    }

    // Entries are matched by id and the later updatedAt wins. On equal times the local copy stays,
    // unless only the imported one is deleted.
    void mergesTodos()
    {
        const DateTime t0 = DateTime::local(2026, 3, 14, 9, 0);
        const DateTime t1 = t0.addSeconds(60);
        Todo localDeleted = todo(u"d"_s, 4, t0);
        localDeleted.deletedAt = t0;
        const QList<Todo> local{todo(u"a"_s, 3, t1), todo(u"b"_s, 1, t0), todo(u"c"_s, 2, t0), localDeleted,
                                todo(u"e"_s, 5, t0)};

        Todo importedTombstone = todo(u"c"_s, 2, t0, u"imported"_s);
        importedTombstone.deletedAt = t0;
        Todo importedBothDeleted = todo(u"d"_s, 4, t0, u"imported"_s);
        importedBothDeleted.deletedAt = t0;
        const QList<Todo> imported{
            todo(u"a"_s, 3, t0, u"imported"_s),   // older: ignored
            todo(u"b"_s, 1, t0, u"imported"_s),   // same time, not deleted: ignored
            importedTombstone,                    // same time, deleted where local is not: wins
            importedBothDeleted,                  // same time, both deleted: ignored
            todo(u"e"_s, 0, t1, u"imported"_s),   // newer: wins, and moves by its sort order
            todo(u"new"_s, 2, t0, u"imported"_s), // unknown: added
        };

        const QList<Todo> merged = AppDataBackup::mergeTodos(local, imported);
        // Sort orders after the merge are e 0, b 1, c 2, new 2, a 3, d 4. "e" moved from 5 to 0
        // with its imported copy, and on the tie at 2 the entry already known stays ahead of the
        // added one.
        QCOMPARE(test::textsOf(merged, &Todo::id), QStringList({u"e"_s, u"b"_s, u"c"_s, u"new"_s, u"a"_s, u"d"_s}));
        QStringList titles;
        for (const Todo &value : merged)
            titles.append(value.title);
        QCOMPARE(titles,
                 QStringList({u"imported"_s, u"local"_s, u"imported"_s, u"imported"_s, u"local"_s, u"local"_s}));
        // Index 2 is "c". Deleted entries remain in the merged list with their deletion time,
        // which is how a deletion carries over.
        QVERIFY(merged[2].deletedAt);
    }
};

// The class is defined in this source file, so the moc output must be included after it for its
// Q_OBJECT parts to be compiled.
VELLORA_TEST_MAIN_CORE(AppDataBackupTest)
#include "app_data_backup_test.moc"
