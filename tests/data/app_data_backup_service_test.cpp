/*
 * Checks the export and import of a backup file through a service that asks a dialog for the path
 * and then works on the real disk. Fake dialogs return a prepared answer and record each request,
 * while temporary folders hold the files. An export proposes a name, settles the extension, writes
 * the JSON and returns the path it wrote; an import reads the chosen file back into a backup. A
 * cancelled dialog gives an empty result, whereas bad content and disk errors arrive as exceptions
 * of different types.
 */
#include "core/errors.h"
#include "core/json.h"
#include "data/backup/app_data_backup_service.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_file_dialogs.h"
#include "support/test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vellora;
using namespace Qt::StringLiterals;

// The data tables below use these types as columns, which requires them to be registered as
// metatypes at global scope.
Q_DECLARE_METATYPE(vellora::DateTime)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A file that cannot be opened reads as empty bytes, so the caller's comparison fails instead of
// this helper.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces whatever the file held. The QFile closes when the helper returns, so the bytes are on
// disk before the service opens the path.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The to-do and the category pass through JSON once here. Without that, the copy read from the
// file could differ from this one merely in normalised fields, and the round trip would not
// compare equal.
AppDataBackup sampleBackup()
{
    const DateTime at = DateTime::local(2026, 3, 14, 9, 30);
    AppDataBackup backup;
    backup.exportedAt = DateTime::utc(2026, 3, 14, 1, 5, 9);
    // As read back from JSON (the list ids normalised).
    backup.todos = {Todo::fromJson(
        Todo{.id = u"1"_s, .title = u"写周报 ✓"_s, .note = u"带上图表"_s, .createdAt = at, .updatedAt = at}.toJson())};
    backup.categories = {TodoCategory::fromJson(
        TodoCategory{.id = u"list_1"_s, .name = u"家务"_s, .note = u"周末做"_s, .iconId = u"home"_s}.toJson())};
    backup.language = u"zh"_s;
    backup.customPalette = AppPaletteSeeds::defaults();
    backup.fontScale = 1.1;
    return backup;
}

} // namespace

class AppDataBackupServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stamp is local time: 01:05 UTC is 09:05 in Asia/Shanghai, where the tests run.
    void proposesFileName_data()
    {
        QTest::addColumn<DateTime>("exportedAt");
        QTest::addColumn<QString>("name");
        // Seconds are dropped, not rounded: 01:05:59 UTC still gives 0905.
        QTest::newRow("utc") << DateTime::utc(2026, 3, 14, 1, 5, 59) << u"vellora-backup-20260314-0905.json"_s;
        // Eight hours on from 16:00 UTC is midnight, so the day, month and year of the name all
        // move forward.
        QTest::newRow("previous utc day")
            << DateTime::utc(2025, 12, 31, 16, 0) << u"vellora-backup-20260101-0000.json"_s;
        QTest::newRow("afternoon") << DateTime::local(2026, 7, 4, 23, 59) << u"vellora-backup-20260704-2359.json"_s;
    }

    void proposesFileName()
    {
        QFETCH(DateTime, exportedAt);
        QFETCH(QString, name);
        QCOMPARE(AppDataBackupService::proposedFileName(exportedAt), name);
    }

    void appendsJsonExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"backup"_s << u"backup.json"_s;
        QTest::newRow("json") << u"backup.json"_s << u"backup.json"_s;
        // The extension is matched without regard to case, and the user's own spelling is kept.
        QTest::newRow("capitals") << u"backup.JSON"_s << u"backup.JSON"_s;
        // Only a final .json counts. Another extension is left in place and .json is added after
        // it.
        QTest::newRow("other extension") << u"backup.txt"_s << u"backup.txt.json"_s;
        QTest::newRow("json inside") << u"backup.json.bak"_s << u"backup.json.bak.json"_s;
    }

    void appendsJsonExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        test::FakeClock clock;
        test::FakeFileDialogs dialogs;
        dialogs.saveAnswer = dir.filePath(chosen);
        AppDataBackupService service(dialogs, clock);
        // The result is the path really written, extension included, and not the one the dialog
        // returned.
        QCOMPARE(test::await(service.exportToFile(sampleBackup())), std::optional(dir.filePath(written)));
        QVERIFY(QFile::exists(dir.filePath(written)));
    }

    void roundTripsThroughRealFile()
    {
        QTemporaryDir dir;
        // The name is not ASCII, so the path handling is tested along with the content.
        const QString path = dir.filePath(u"备份.json"_s);
        // An existing file of that name is replaced.
        writeAll(path, QByteArray(4096, 'x'));
        test::FakeClock clock;
        test::FakeFileDialogs dialogs;
        dialogs.saveAnswer = path;
        dialogs.openAnswer = path;
        AppDataBackupService service(dialogs, clock);

        const AppDataBackup backup = sampleBackup();
        QCOMPARE(test::await(service.exportToFile(backup)), std::optional(path));
        QCOMPARE(dialogs.saveRequests.size(), 1);
        QCOMPARE(dialogs.saveRequests[0].title, u"导出青禾小簿数据"_s);
        // The stamp comes from the backup's exportedAt, 01:05 UTC, and does not depend on when the
        // export runs.
        QCOMPARE(dialogs.saveRequests[0].proposedName, u"vellora-backup-20260314-0905.json"_s);
        QCOMPARE(dialogs.saveRequests[0].extensions, QStringList{u"json"_s});

        const QByteArray bytes = readAll(path);
        // Format and version lead the file, and nothing remains of the 4096 bytes that were there
        // before.
        QVERIFY(bytes.startsWith("{\n  \"format\": \"vellora.backup\",\n  \"version\": 1,\n"));
        QVERIFY(bytes.contains("\n    {\n      \"id\": \"1\",\n      \"title\": \"写周报 ✓\","));
        QCOMPARE(bytes, json::toFileBytes(backup.toJson()));

        const std::optional<AppDataBackup> read = test::await(service.importFromFile());
        QVERIFY(read);
        QCOMPARE(dialogs.openRequests.size(), 1);
        QCOMPARE(dialogs.openRequests[0].extensions, QStringList{u"json"_s});
        QCOMPARE(read->todos, backup.todos);
        QCOMPARE(read->categories, backup.categories);
        QCOMPARE(read->exportedAt, backup.exportedAt);
        QCOMPARE(read->language, backup.language);
        QCOMPARE(read->customPalette, backup.customPalette);
        QCOMPARE(read->fontScale, backup.fontScale);
    }

    void cancelledDialogsGiveNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("cancelled") << std::optional<QString>();
        // A path of nothing but spaces is treated like a cancelled dialog.
        QTest::newRow("blank path") << std::optional<QString>(u"  "_s);
    }

    void cancelledDialogsGiveNothing()
    {
        QFETCH(std::optional<QString>, answer);
        test::FakeClock clock;
        test::FakeFileDialogs dialogs;
        dialogs.saveAnswer = answer;
        AppDataBackupService service(dialogs, clock);
        QCOMPARE(test::await(service.exportToFile(sampleBackup())), std::nullopt);
        QVERIFY(!test::await(service.importFromFile()));
    }

    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        // C3 opens a two-byte sequence that 28 cannot complete. The rest is well-formed, so only
        // the encoding can be the reason for refusal.
        QTest::newRow("malformed UTF-8") << QByteArray(
            "{\"format\":\"vellora.backup\",\"todos\":[],\"x\":\"\xC3\x28\"}")
                                         << u"format"_s;
        // Here the bad byte follows a complete document, so the whole file has to be checked and
        // not just its strings.
        QTest::newRow("lone continuation byte outside text") << QByteArray("{\"todos\":[]}\x80") << u"format"_s;
        QTest::newRow("not JSON") << QByteArray("{\"todos\":[") << u"format"_s;
        // From here on the JSON parses but has the wrong shape, which is reported with a message
        // for the user instead of a FormatError.
        QTest::newRow("a list") << QByteArray("[]") << AppDataBackup::kInvalidFileMessage;
        QTest::newRow("text") << QByteArray("\"vellora.backup\"") << AppDataBackup::kInvalidFileMessage;
        QTest::newRow("no to-dos") << QByteArray("{\"categories\":[]}") << AppDataBackup::kMissingTodosMessage;
    }

    void refusesBadFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bad.json"_s);
        writeAll(path, bytes);
        test::FakeClock clock;
        test::FakeFileDialogs dialogs;
        dialogs.openAnswer = path;
        AppDataBackupService service(dialogs, clock);
        // The word "format" only marks rows that expect a FormatError; in other rows the column
        // holds the exact rejection text.
        if (kind == u"format"_s) {
            QVERIFY_THROWS_EXCEPTION(FormatError, test::await(service.importFromFile()));
            return;
        }
        try {
            test::await(service.importFromFile());
            // Reached only when the import returned normally, which must count as a failure.
            QFAIL("accepted");
        } catch (const AppDataBackupRejected &error) {
            QCOMPARE(error.text(), kind);
        }
    }

    void failuresOnDiskReachTheCaller()
    {
        QTemporaryDir dir;
        test::FakeClock clock;
        test::FakeFileDialogs dialogs;
        // The parent folders do not exist and the export must not create them; it fails with a
        // StateError.
        dialogs.saveAnswer = dir.filePath(u"missing/folder/backup.json"_s);
        dialogs.openAnswer = dir.filePath(u"missing.json"_s);
        AppDataBackupService service(dialogs, clock);
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(service.exportToFile(sampleBackup())));
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(service.importFromFile()));
    }
};

VELLORA_TEST_MAIN_CORE(AppDataBackupServiceTest)
#include "app_data_backup_service_test.moc"
