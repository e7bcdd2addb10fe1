/*
 * Checks that user templates and the last chosen library profession survive a trip through the
 * preferences, and that bad or missing values never surface as errors. The tests put a value into
 * an in-memory preferences store, either directly or through a save, load it again and compare
 * both the result and the raw keys. Every test builds its own store, so no state passes between
 * them.
 */
#include "core/json.h"
#include "data/local/todo_library_preference_store.h"
#include "data/local/todo_user_template_local_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"
#include "support/texts_of.h"

using namespace vellora;
using namespace Qt::StringLiterals;

// Lets a data column carry an optional value, so a row can tell an absent key from a stored empty
// text.
Q_DECLARE_METATYPE(std::optional<vellora::PrefValue>)

namespace {

// The live list sits under the first key; the second receives a copy of text that could not be
// fully read.
const QString kKey = TodoUserTemplateLocalStore::kKey.toString();
const QString kAside = TodoUserTemplateLocalStore::kUnreadableKey.toString();

} // namespace

class TodoUserTemplateLocalStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsNothingAsEmpty_data()
    {
        QTest::addColumn<std::optional<PrefValue>>("stored");
        QTest::newRow("absent") << std::optional<PrefValue>();
        QTest::newRow("empty text") << std::optional<PrefValue>(u""_s);
        QTest::newRow("empty list") << std::optional<PrefValue>(u"[]"_s);
        QTest::newRow("null") << std::optional<PrefValue>(u"null"_s);
    }

    void readsNothingAsEmpty()
    {
        QFETCH(std::optional<PrefValue>, stored);
        MemoryPreferencesStore preferences;
        // The absent row leaves the key unset instead of storing some empty value.
        if (stored)
            test::await(preferences.set(kKey, *stored));
        // Seeding is itself a write, so the log is emptied here; otherwise the last check would
        // fail for every row but the absent one.
        preferences.clearWriteLog();
        test::FakeClock clock;
        TodoUserTemplateLocalStore store(preferences, clock);
        QVERIFY(test::await(store.load()).isEmpty());
        // Loading must not write: an empty text and a JSON null count as no templates, not as
        // unreadable data worth a copy.
        QVERIFY(preferences.writeLog().isEmpty());
    }

    void roundTripsWithoutCap()
    {
        MemoryPreferencesStore preferences;
        test::FakeClock clock;
        TodoUserTemplateLocalStore store(preferences, clock);
        QList<TodoUserTemplate> templates;
        // 150 entries show that neither saving nor loading trims the list.
        for (int i = 0; i < 150; ++i)
            templates.append({.id = u"tpl_%1"_s.arg(i), .title = u"T%1"_s.arg(i), .createdAt = clock.now()});
        templates[0].subtaskTitles = {u"a"_s, u"b"_s};
        templates[1].createdAt = DateTime::utc(2026, 1, 2, 3, 4, 5);
        test::await(store.save(templates));

        const QString text = std::get<QString>(*preferences.value(kKey));
        // Pins the field order of the stored text. The prefix ends before the date because that
        // comes from the clock.
        QVERIFY(
            text.startsWith(u"[{\"id\":\"tpl_0\",\"title\":\"T0\",\"subtaskTitles\":[\"a\",\"b\"],\"createdAt\":\""_s));
        QVERIFY(!text.contains(u'\n'));
        QCOMPARE(test::await(store.load()), templates);
    }

    // Templates without a title are dropped; the rest keep their stored order.
    void dropsUntitled()
    {
        MemoryPreferencesStore preferences;
        test::await(
            preferences.set(kKey, QStringLiteral(R"([{"title":"a"},{"title":"  "},{"id":"x"},{"title":"b"}])")));
        test::FakeClock clock;
        TodoUserTemplateLocalStore store(preferences, clock);
        // Of four elements, the blank title and the missing one are dropped. That is not a read
        // failure, so no copy is made aside.
        QCOMPARE(test::textsOf(test::await(store.load()), &TodoUserTemplate::title), QStringList({u"a"_s, u"b"_s}));
        QVERIFY(!preferences.value(kAside));
    }

    // The next save replaces the stored text, so whatever could not be read is copied aside first;
    // readable templates next to a broken one are kept.
    void keepsUnreadableTextAside_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("not JSON") << u"[{\"title\":"_s << QStringList();
        QTest::newRow("not a list") << QStringLiteral(R"({"title":"a"})") << QStringList();
        QTest::newRow("non-object element")
            << QStringLiteral(R"([{"title":"a"},7,{"title":"b"}])") << QStringList{u"a"_s, u"b"_s};
        // A title of the wrong kind makes the element unreadable, unlike a missing title, so this
        // row expects a copy.
        QTest::newRow("wrong kind inside") << QStringLiteral(R"([{"title":3},{"title":"b"}])") << QStringList{u"b"_s};
    }

    void keepsUnreadableTextAside()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, titles);
        MemoryPreferencesStore preferences;
        test::await(preferences.set(kKey, stored));
        test::FakeClock clock;
        TodoUserTemplateLocalStore store(preferences, clock);
        QCOMPARE(test::textsOf(test::await(store.load()), &TodoUserTemplate::title), titles);
        // The copy is the whole original text, not just the bad element, and loading leaves the
        // live key as it was.
        QCOMPARE(preferences.value(kAside), std::optional<PrefValue>(stored));
        QCOMPARE(preferences.value(kKey), std::optional<PrefValue>(stored));

        // Saving an empty list replaces the live text but must leave the copy alone.
        test::await(store.save({}));
        QCOMPARE(preferences.value(kKey), std::optional<PrefValue>(u"[]"_s));
        QCOMPARE(preferences.value(kAside), std::optional<PrefValue>(stored));
    }

    void neverFails()
    {
        // A number under the key is not text, so it loads as an empty list.
        MemoryPreferencesStore preferences({{kKey, PrefValue(qint64(3))}});
        test::FakeClock clock;
        TodoUserTemplateLocalStore store(preferences, clock);
        QVERIFY(test::await(store.load()).isEmpty());

        preferences.setReadFailure([](const QString &) { return true; });
        QVERIFY(test::await(store.load()).isEmpty());
        // The save has to swallow the write failure; an exception coming out of the await would
        // fail the test.
        preferences.failNextWrite();
        test::await(store.save({{.id = u"tpl_1"_s, .title = u"a"_s}}));
    }

    void remembersLastLibraryProfession()
    {
        MemoryPreferencesStore preferences;
        TodoLibraryPreferenceStore store(preferences);
        QCOMPARE(test::await(store.loadLastProfessionId()), std::nullopt);

        // The id is trimmed before it is stored, so "  dev " becomes "dev".
        test::await(store.saveLastProfessionId(u"  dev "_s));
        QCOMPARE(preferences.value(TodoLibraryPreferenceStore::kKey.toString()), std::optional<PrefValue>(u"dev"_s));
        QCOMPARE(test::await(store.loadLastProfessionId()), std::optional(u"dev"_s));

        // A blank id keeps the stored one.
        test::await(store.saveLastProfessionId(u"   "_s));
        QCOMPARE(test::await(store.loadLastProfessionId()), std::optional(u"dev"_s));

        // Written past the store, because its own save ignores blank ids; this shows that loading
        // filters them as well.
        test::await(preferences.set(TodoLibraryPreferenceStore::kKey.toString(), u"  "_s));
        QCOMPARE(test::await(store.loadLastProfessionId()), std::nullopt);
        test::await(preferences.set(TodoLibraryPreferenceStore::kKey.toString(), true));
        QCOMPARE(test::await(store.loadLastProfessionId()), std::nullopt);

        preferences.setReadFailure([](const QString &) { return true; });
        QCOMPARE(test::await(store.loadLastProfessionId()), std::nullopt);
        // A failed write is swallowed here too, just as the failed read above gives no id.
        preferences.failNextWrite();
        test::await(store.saveLastProfessionId(u"pm"_s));
    }
};

VELLORA_TEST_MAIN_CORE(TodoUserTemplateLocalStoreTest)
#include "todo_user_template_local_store_test.moc"
