/*
 * Checks how the controller keeps its in-memory template list, the preferences store, the changed
 * signal and the upload callback in step. A test seeds the store through the fixture, makes one or
 * more calls, then compares the four. Adding and removing write, signal and request an upload; a
 * replacement that differs writes and signals but requests none; a call that changes nothing does
 * none of these. Signal spies that count a test's own changes are made after seeding, because the
 * load inside it signals too.
 */
#include "application/state/todo_user_template_controller.h"
#include "core/json.h"
#include "data/preferences/memory_preferences_store.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/test_main.h"
#include "support/texts_of.h"

#include <QSet>
#include <QSignalSpy>

using namespace vellora;
using namespace Qt::StringLiterals;

namespace {

const QString kKey = TodoUserTemplateLocalStore::kKey.toString();

// Titles are the prefix plus a zero-based index, so "new" with a count of 3 gives new0, new1,
// new2. The order can therefore be read from the titles.
QList<Todo> titledTodos(int count, const QString &prefix)
{
    QList<Todo> todos;
    for (int i = 0; i < count; ++i)
        todos.append(Todo{.title = u"%1%2"_s.arg(prefix).arg(i)});
    return todos;
}

// Equal arguments give equal lists, ids included, which the replace test relies on to offer the
// same list twice. Ids follow the titles: prefix "t" and index 1 give tpl_t1.
QList<TodoUserTemplate> templates(int count, const QString &prefix, const DateTime &at)
{
    QList<TodoUserTemplate> list;
    for (int i = 0; i < count; ++i)
        list.append({.id = u"tpl_%1%2"_s.arg(prefix).arg(i), .title = u"%1%2"_s.arg(prefix).arg(i), .createdAt = at});
    return list;
}

// The templates as the store holds them.
QStringList storedTitles(const MemoryPreferencesStore &preferences)
{
    QStringList titles;
    // Reads the raw JSON instead of asking the controller, so a list that changed only in memory
    // shows up as a mismatch. The key must already hold a string, as the value is dereferenced
    // unchecked.
    for (const Json &element : json::parse(std::get<QString>(*preferences.value(kKey))))
        titles.append(json::toQString(element["title"]));
    return titles;
}

// A controller over memory preferences that counts upload requests.
struct Fixture
{
    // The clock and preferences must stay declared above the controller: members are built in
    // declaration order, and the controller is constructed from both.
    test::FakeClock clock;
    MemoryPreferencesStore preferences;
    TodoUserTemplateController controller{preferences, clock};
    int uploads = 0;

    Fixture()
    {
        // The callback captures this, so a fixture has to stay where it was built.
        controller.setOnTemplatesChanged([this] { ++uploads; });
    }

    // Saves through a separate local store, so the controller learns of the list only by loading
    // it. Clearing the log afterwards leaves only the test's own writes in it.
    void store(const QList<TodoUserTemplate> &list)
    {
        TodoUserTemplateLocalStore local(preferences, clock);
        test::await(local.save(list));
        test::await(controller.load());
        preferences.clearWriteLog();
    }
};

} // namespace

class TodoUserTemplateControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsStoredListUncut()
    {
        Fixture f;
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);
        QVERIFY(!f.controller.isLoaded());
        // 150 is above the limit of 100 that adding and replacing apply; loading keeps them all.
        f.store(templates(150, u"s"_s, f.clock.now()));
        QVERIFY(f.controller.isLoaded());
        QCOMPARE(f.controller.templates().size(), 150);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.uploads, 0);
    }

    void addsTitledTodosInFront()
    {
        Fixture f;
        // The old templates are dated a minute back, so the createdAt check below can tell a new
        // one from them.
        f.store(templates(2, u"old"_s, f.clock.now().addSeconds(-60)));
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);
        QList<Todo> todos{Todo{.title = u" A "_s}, Todo{.title = u"   "_s}, Todo{.title = u"B"_s}};
        QCOMPARE(test::await(f.controller.addFromTodos(todos)), 2);
        QCOMPARE(test::textsOf(f.controller.templates(), &TodoUserTemplate::title),
                 QStringList({u"A"_s, u"B"_s, u"old0"_s, u"old1"_s}));
        QCOMPARE(f.controller.templates()[0].createdAt, f.clock.now());
        QCOMPARE(storedTitles(f.preferences), test::textsOf(f.controller.templates(), &TodoUserTemplate::title));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.uploads, 1);
    }

    void blankTitlesAloneChangeNothing()
    {
        Fixture f;
        f.store(templates(1, u"old"_s, f.clock.now()));
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);
        QCOMPARE(test::await(f.controller.addFromTodos({Todo{.title = u" \t "_s}, Todo{}})), 0);
        QCOMPARE(test::await(f.controller.addFromTodos({})), 0);
        QVERIFY(f.preferences.writeLog().isEmpty());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.uploads, 0);
    }

    void capsAtHundredCountingNewOnes()
    {
        Fixture f;
        f.store(templates(100, u"old"_s, f.clock.now()));
        // 3 new and 100 old make 103, so the last three, old97 to old99, drop off the end.
        QCOMPARE(test::await(f.controller.addFromTodos(titledTodos(3, u"new"_s))), 3);
        const QStringList titles = test::textsOf(f.controller.templates(), &TodoUserTemplate::title);
        QCOMPARE(titles.size(), 100);
        QCOMPARE(titles.mid(0, 4), QStringList({u"new0"_s, u"new1"_s, u"new2"_s, u"old0"_s}));
        QCOMPARE(titles.last(), u"old96"_s);
        QCOMPARE(storedTitles(f.preferences), titles);
    }

    // Every template of one batch gets its own id although the clock stands still, so removing
    // one of them removes only that one.
    void batchOfHundredTwentyGetsUniqueIds()
    {
        Fixture f;
        f.store(templates(5, u"old"_s, f.clock.now()));
        QCOMPARE(test::await(f.controller.addFromTodos(titledTodos(120, u"new"_s))), 100);
        const QList<TodoUserTemplate> held = f.controller.templates();
        QCOMPARE(held.size(), 100);
        QCOMPARE(held.first().title, u"new0"_s);
        QCOMPARE(held.last().title, u"new99"_s);
        QSet<QString> ids;
        for (const TodoUserTemplate &value : held)
            ids.insert(value.id);
        QCOMPARE(ids.size(), 100);

        test::await(f.controller.remove(held[10].id));
        QCOMPARE(f.controller.templates().size(), 99);
        // One request for the whole batch and one for the removal.
        QCOMPARE(f.uploads, 2);
    }

    void removeOfUnknownIdIsSilent()
    {
        Fixture f;
        f.store(templates(3, u"t"_s, f.clock.now()));
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);
        test::await(f.controller.remove(u"tpl_missing"_s));
        QVERIFY(f.preferences.writeLog().isEmpty());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.uploads, 0);

        test::await(f.controller.remove(u"tpl_t1"_s));
        QCOMPARE(test::textsOf(f.controller.templates(), &TodoUserTemplate::title), QStringList({u"t0"_s, u"t2"_s}));
        QCOMPARE(storedTitles(f.preferences), QStringList({u"t0"_s, u"t2"_s}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.uploads, 1);
    }

    void replacesWithPulledList()
    {
        Fixture f;
        // A fixed time lets each later call rebuild exactly the same values.
        const DateTime at = DateTime::local(2026, 3, 14, 9, 30);
        f.store(templates(3, u"t"_s, at));
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);

        // The same list: nothing happens.
        test::await(f.controller.replaceTemplates(templates(3, u"t"_s, at)));
        QVERIFY(f.preferences.writeLog().isEmpty());
        QCOMPARE(changed.size(), 0);

        // The same instant in UTC is a different value, so the list is saved again.
        test::await(f.controller.replaceTemplates(templates(3, u"t"_s, at.toUtc())));
        QCOMPARE(f.preferences.writeLog(), QStringList{kKey});
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.controller.templates()[0].createdAt.isUtc());

        // A pulled list of 150 keeps its first 100; a pulled list is never uploaded again.
        test::await(f.controller.replaceTemplates(templates(150, u"p"_s, at)));
        QCOMPARE(f.controller.templates().size(), 100);
        QCOMPARE(f.controller.templates().last().title, u"p99"_s);
        QCOMPARE(storedTitles(f.preferences).size(), 100);
        QCOMPARE(f.uploads, 0);
    }

    void replaceMarksLoaded()
    {
        Fixture f;
        // No load comes first; the replacement alone makes the controller count as loaded.
        test::await(f.controller.replaceTemplates(templates(1, u"t"_s, f.clock.now())));
        QVERIFY(f.controller.isLoaded());
    }

    // The list is replaced before the save completes, so a second change made meanwhile builds
    // on it; listeners hear of each change once its save is done.
    void secondChangeDuringSaveSeesNewestList()
    {
        Fixture f;
        // Seeding must come before the switch to manual completion, because it awaits its own
        // save, which would then stay pending.
        f.store({});
        f.preferences.setCompletion(MemoryPreferencesStore::Completion::Manual);
        QSignalSpy changed(&f.controller, &TodoUserTemplateController::changed);

        // Neither call is awaited yet, and both have already changed the list by the check below.
        // B stands before A because the later addition goes in front.
        auto first = f.controller.addFromTodos({Todo{.title = u"A"_s}});
        auto second = f.controller.addFromTodos({Todo{.title = u"B"_s}});
        QCOMPARE(test::textsOf(f.controller.templates(), &TodoUserTemplate::title), QStringList({u"B"_s, u"A"_s}));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.preferences.pendingWriteCount(), 2);

        f.preferences.completeAllWrites();
        QCOMPARE(test::await(std::move(first)), 1);
        QCOMPARE(test::await(std::move(second)), 1);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(storedTitles(f.preferences), QStringList({u"B"_s, u"A"_s}));
    }
};

// The moc include has to follow in this source file, since the Q_OBJECT class is defined here and
// not in a header.
VELLORA_TEST_MAIN_CORE(TodoUserTemplateControllerTest)
#include "todo_user_template_controller_test.moc"
