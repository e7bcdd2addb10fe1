#include "core/errors.h"
#include "core/json.h"
#include "data/local/todo_local_store.h"
#include "data/local/unreadable_values.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/preferences/sqlite_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QTemporaryDir>

#include <sqlite3.h>

using namespace vellora;

namespace {

Todo todo(const char *id)
{
    return Todo{.id = QString::fromLatin1(id),
                .title = QStringLiteral("写周报 %1").arg(QLatin1StringView(id)),
                .categoryIds = {kDefaultTodoCategoryId.toString()},
                .createdAt = DateTime::local(2026, 3, 14, 9),
                .updatedAt = DateTime::local(2026, 3, 14, 10)};
}

QString stored(const MemoryPreferencesStore &prefs)
{
    return std::get<QString>(*prefs.value(QString(kTodosKey)));
}

// A list long enough to be read on several threads: its elements' texts, to be joined.
QStringList longListElements(int count)
{
    QStringList elements;
    for (int i = 0; i < count; ++i) {
        Todo item = todo(QByteArray::number(i).constData());
        item.note = QStringLiteral("带上上周的数字, [and] {the} \"chart\" ").repeated(4);
        elements.append(json::toCompactText(item.toJson()));
    }
    return elements;
}

} // namespace

Q_DECLARE_METATYPE(vellora::PrefValue)

class TodoLocalStoreTest : public QObject
{
    Q_OBJECT

private:
    test::FakeClock m_clock;

private Q_SLOTS:
    void freshDeviceAndRoundTrip()
    {
        MemoryPreferencesStore prefs;
        TodoLocalStore store(prefs, m_clock);
        const TodoLocalLoad fresh = test::await(store.load());
        QVERIFY(fresh.todos.isEmpty());
        QVERIFY(fresh.complete);
        test::await(store.save(QList<Todo>{}));
        QCOMPARE(stored(prefs), QStringLiteral("[]"));

        Todo deleted = todo("2");
        deleted.deletedAt = DateTime::local(2026, 3, 14, 11);
        const QList<Todo> todos{todo("1"), deleted};
        test::await(store.save(todos));
        QVERIFY(stored(prefs).startsWith(QStringLiteral(R"([{"id":"1","title":"写周报 1",)")));
        const TodoLocalLoad loaded = test::await(store.load());
        QCOMPARE(loaded.todos.toList(), todos);
        QVERIFY(loaded.complete && !loaded.backupKey);
    }

    void oneUnreadableToDoCostsNothing()
    {
        // Two readable to-dos around one with a bad date and one that is not a map.
        Json list = Json::array({todo("1").toJson(), todo("2").toJson(), 17, todo("3").toJson()});
        list[1]["updatedAt"] = "14.03.2026";
        const QString original = json::toCompactText(list);
        MemoryPreferencesStore prefs({{QString(kTodosKey), original}});
        TodoLocalStore store(prefs, m_clock);

        const TodoLocalLoad loaded = test::await(store.load());
        QCOMPARE(test::idsOf(loaded.todos), QStringList({"1", "3"}));
        QVERIFY(!loaded.complete);
        QVERIFY(loaded.backupKey && loaded.backupKey->startsWith(QStringLiteral("todos.v1.unreadable.")));
        QVERIFY(loaded.safeToOverwrite());
        QCOMPARE(std::get<QString>(*prefs.value(*loaded.backupKey)), original);

        // Loading the same value again reuses the copy.
        QCOMPARE(test::await(store.load()).backupKey, loaded.backupKey);
        // The next save writes the readable part; the unreadable one is still in the copy.
        test::await(store.save(loaded.todos));
        QCOMPARE(test::await(store.load()).todos, loaded.todos);
        QCOMPARE(std::get<QString>(*prefs.value(*loaded.backupKey)), original);
    }

    void unreadableWholeValueIsKeptAside_data()
    {
        QTest::addColumn<PrefValue>("value");
        QTest::newRow("cut short") << PrefValue(QStringLiteral("[{\"id\":\"1\",\"title\":\"写"));
        QTest::newRow("an object") << PrefValue(QStringLiteral(R"({"todos":[]})"));
        QTest::newRow("a list of texts") << PrefValue(QStringList{QStringLiteral("[]")});
    }

    void unreadableWholeValueIsKeptAside()
    {
        QFETCH(PrefValue, value);
        MemoryPreferencesStore prefs({{QString(kTodosKey), value}});
        TodoLocalStore store(prefs, m_clock);
        const TodoLocalLoad loaded = test::await(store.load());
        QVERIFY(loaded.todos.isEmpty());
        QVERIFY(!loaded.complete);
        QVERIFY(loaded.backupKey);
        QVERIFY(*prefs.value(*loaded.backupKey) == value);
        QVERIFY(*prefs.value(QString(kTodosKey)) == value);
    }

    void savingIsRefusedWhileUnreadDataHasNoCopy()
    {
        const QString original = QStringLiteral(R"([{"id":"1"},)");
        MemoryPreferencesStore prefs({{QString(kTodosKey), original}});
        TodoLocalStore store(prefs, m_clock);

        // The copy cannot be written: the load says so and no save may replace the value.
        prefs.failNextWrite();
        const TodoLocalLoad loaded = test::await(store.load());
        QVERIFY(!loaded.complete && !loaded.backupKey && !loaded.safeToOverwrite());
        QVERIFY(!store.canSave());
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.save({todo("new")})));
        QCOMPARE(stored(prefs), original);

        // A load that cannot read at all refuses saves too.
        prefs.setReadFailure([](const QString &) { return true; });
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.load()));
        prefs.setReadFailure({});
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(store.save({todo("new")})));
        QCOMPARE(stored(prefs), original);

        // Once the copy exists, saving is allowed again.
        const TodoLocalLoad again = test::await(store.load());
        QVERIFY(again.backupKey);
        test::await(store.save({todo("new")}));
        QCOMPARE(test::idsOf(test::await(store.load()).todos), QStringList({"new"}));
        QCOMPARE(std::get<QString>(*prefs.value(*again.backupKey)), original);
    }

    // A long list is read element by element on several threads; what it gives must be what one
    // reading of the whole text gives: the order kept, a bad element skipped alone, and a text that
    // is no JSON list read as nothing at all (and kept aside), never as the elements around a fault.
    void longListReadsAsAWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("readable");
        QTest::addColumn<bool>("complete");
        const QStringList elements = longListElements(3000);
        QTest::newRow("all readable") << u'[' + elements.join(u',') + u']' << 3000 << true;
        QStringList bad = elements;
        bad[7] = QStringLiteral("17");
        bad[2500].replace(QStringLiteral(R"("updatedAt":")"), QStringLiteral(R"("updatedAt":"x)"));
        QTest::newRow("two bad elements") << u'[' + bad.join(u',') + u']' << 2998 << false;
        QStringList broken = elements;
        broken[1500].replace(QStringLiteral(R"("id":)"), QStringLiteral(R"("id")"));
        QTest::newRow("one element no JSON") << u'[' + broken.join(u',') + u']' << 0 << false;
        QTest::newRow("trailing comma") << u'[' + elements.join(u',') + QStringLiteral(",]") << 0 << false;
        QTest::newRow("text after the list") << u'[' + elements.join(u',') + QStringLiteral("]]") << 0 << false;
    }

    void longListReadsAsAWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, readable);
        QFETCH(bool, complete);
        QVERIFY(text.size() >= detail::kParallelDecodeFrom);
        MemoryPreferencesStore prefs({{QString(kTodosKey), text}});
        TodoLocalStore store(prefs, m_clock);
        const TodoLocalLoad loaded = test::await(store.load());
        QCOMPARE(loaded.todos.size(), readable);
        QCOMPARE(loaded.complete, complete);
        QCOMPARE(loaded.backupKey.has_value(), !complete);
        if (loaded.backupKey)
            QCOMPARE(std::get<QString>(*prefs.value(*loaded.backupKey)), text);
        // The same from a file, whose store hands the text over as the UTF-8 it read.
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        test::await(SqlitePreferencesStore::open(path)->set(QString(kTodosKey), text));
        auto file = SqlitePreferencesStore::open(path);
        TodoLocalStore fromFile(*file, m_clock);
        const TodoLocalLoad read = test::await(fromFile.load());
        QCOMPARE(test::idsOf(read.todos), test::idsOf(loaded.todos));
        QCOMPARE(read.complete, complete);
        if (read.backupKey)
            QCOMPARE(test::await(file->getString(*read.backupKey)), std::optional(text));
        // In the stored order, each to-do whole.
        qsizetype index = 0;
        for (const Todo &item : loaded.todos) {
            QVERIFY(item.id.toInt() >= index);
            index = item.id.toInt() + 1;
            QVERIFY(item.note && item.note->startsWith(QStringLiteral("带上上周的数字, [and] {the} \"chart\" ")));
        }
    }

    // A file written elsewhere may hold bytes that are not UTF-8: they read as replacement
    // characters, as they always did, not as a list that cannot be read.
    void bytesThatAreNotUtf8ReadAsBefore()
    {
        QByteArray utf8 = (u'[' + longListElements(3000).join(u',') + u']').toUtf8();
        const QByteArray title = QStringLiteral("写周报 10\"").toUtf8();
        const qsizetype at = utf8.indexOf(title);
        QVERIFY(at > 0);
        utf8.insert(at + title.size() - 1, "\xff\xc3");
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        test::await(SqlitePreferencesStore::open(path)->set(QStringLiteral("other"), qint64(1)));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO prefs(key, kind, value) VALUES('todos.v1', 0, ?1)", -1, &insert,
                                    nullptr),
                 SQLITE_OK);
        sqlite3_bind_text(insert, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        sqlite3_close(db);

        auto file = SqlitePreferencesStore::open(path);
        TodoLocalStore store(*file, m_clock);
        const TodoLocalLoad loaded = test::await(store.load());
        QVERIFY(loaded.complete);
        QCOMPARE(loaded.todos.size(), 3000);
        QCOMPARE(loaded.todos[10].title, QStringLiteral("写周报 10\uFFFD\uFFFD"));
        QCOMPARE(loaded.todos[11].title, QStringLiteral("写周报 11"));
    }
};

VELLORA_TEST_MAIN_CORE(TodoLocalStoreTest)
#include "todo_local_store_test.moc"
