// TodoController queries: the view filters, the standard order, progress, counts and the
// recently-updated buckets. Runs in Asia/Shanghai (UTC+8), pinned by the test main.
#include "application/state/todo_controller.h"
#include "state/todo_controller_fixture.h"
#include "support/test_main.h"

#include "domain/todo/todo_background_color_id.h"

#include <algorithm>
#include <chrono>

using namespace vellora;
using namespace std::chrono_literals;
using test::TodoControllerFixture;

namespace {

// One to-do of every kind a view must tell apart.
QList<Todo> viewFixture(const TodoControllerFixture &f)
{
    // The `d` and `e` rows share list L1 and today's date with `a`, so they drop out of a view
    // only because of being archived or deleted. The "today" rows need the fixture's clock to
    // stand on 14 March 2026 local time.
    const DateTime now = f.clock.now();
    const DateTime today = DateTime::local(2026, 3, 14, 18);
    const DateTime tomorrow = DateTime::local(2026, 3, 15, 8);
    QList<Todo> todos{
        f.todo("a").copyWith({.categoryId = "L1", .backgroundColorId = QStringLiteral("5"), .plannedDate = today}),
        f.todo("b").copyWith(
            {.status = TodoStatus::inProgress, .categoryId = "L1", .categoryIds = QStringList{"L1", " L2 "}}),
        f.todo("c").copyWith({.status = TodoStatus::completed, .categoryId = "L1", .plannedDate = today}),
        f.todo("d").copyWith({.status = TodoStatus::archived, .categoryId = "L1", .plannedDate = today}),
        f.todo("e").copyWith({.categoryId = "L1", .deletedAt = now, .plannedDate = today}),
        f.todo("f").copyWith({.categoryId = "L2", .isNimboTask = true, .backgroundColorId = QStringLiteral("3")}),
        f.todo("g").copyWith({.categoryId = "gone1",
                              .categoryIds = QStringList{"gone1", "gone2"},
                              .backgroundColorId = QStringLiteral("5"),
                              .plannedDate = tomorrow}),
        f.todo("h").copyWith({.categoryId = "gone1", .categoryIds = QStringList{"gone1", "L2"}}),
        f.todo("i").copyWith({.categoryId = "  "}),
    };
    // Collection order gives the standard order's last tie-break, and sortOrder follows it.
    for (qsizetype i = 0; i < todos.size(); ++i)
        todos[i].sortOrder = i;
    return todos;
}

// The open to-dos of one list (or all), worked out from the whole collection the slow way.
QStringList openInOrder(const TodoSnapshot &all, const QString &listId = QString())
{
    // This is the reference for viewsFollowChanges: it filters and sorts the full collection again
    // on each call, so it can hold no stale answer. An empty `listId` means every list.
    QList<Todo> open;
    for (const Todo &todo : all) {
        if (!todo.deletedAt && (todo.status == TodoStatus::pending || todo.status == TodoStatus::inProgress)
            && (listId.isEmpty() || todo.belongsToCategory(listId)))
            open.append(todo);
    }
    // The sort has to be stable: to-dos equal in importance, sortOrder and createdAt keep their
    // collection order, which is the last tie-break of the standard order.
    std::stable_sort(open.begin(), open.end(), [](const Todo &a, const Todo &b) {
        // Higher importance comes first, while sortOrder and createdAt run upwards. A to-do of
        // importance 5 with sortOrder 6 therefore precedes one of importance 3 with sortOrder 5,
        // as `g` precedes `f` in the view fixture.
        const int ia = importanceOf(a.backgroundColorId);
        const int ib = importanceOf(b.backgroundColorId);
        if (ia != ib)
            return ia > ib;
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        return a.createdAt < b.createdAt;
    });
    return TodoControllerFixture::ids(open);
}

} // namespace

// Every test slot builds its own fixture, so no collection or clock setting carries over from one
// test or data row to the next. A slot ending in `_data` supplies the rows for the slot of the
// same name.
class TodoControllerQueriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewFilters_data()
    {
        // An unset optional switches the filter off, which differs from a blank id: a blank id is
        // a filter that matches nothing.
        QTest::addColumn<std::optional<QString>>("categoryId");
        QTest::addColumn<std::optional<bool>>("nimbo");
        QTest::addColumn<int>("minImportance");
        QTest::addColumn<bool>("onlyToday");
        QTest::addColumn<std::optional<QSet<QString>>>("orphanOutside");
        // The ids of the expected to-dos, run together in view order. Each id is one letter, so
        // the string's length is also the expected count.
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("completed");

        const std::optional<QString> all;
        const std::optional<bool> any;
        const std::optional<QSet<QString>> noOrphans;
        const QSet<QString> existing{"L1", "L2", "todo_cat_work"};
        // Both `a` and `g` have shade 5 and go by sortOrder, `f` follows with shade 3, then the
        // unshaded `b`, `h` and `i`. A minimum importance of 0 lets unshaded to-dos through.
        QTest::newRow("everything") << all << any << 0 << false << noOrphans << "agfbhi"
                                    << "c";
        QTest::newRow("a list") << std::optional<QString>("L1") << any << 0 << false << noOrphans << "ab"
                                << "c";
        // Ids are trimmed on both sides: the filter " L2" finds `b`, whose further list is stored
        // as " L2 ". `f` has L2 as its main list and `h` as a further one.
        QTest::newRow("a further list, trimmed")
            << std::optional<QString>(" L2") << any << 0 << false << noOrphans << "fbh"
            << "";
        QTest::newRow("the default list")
            << std::optional<QString>("todo_cat_work") << any << 0 << false << noOrphans << "i"
            << "";
        // The blank id is not mapped to the default list here, so even `i`, whose own category is
        // blank, stays out.
        QTest::newRow("a blank list") << std::optional<QString>(" ") << any << 0 << false << noOrphans << ""
                                      << "";
        QTest::newRow("Nimbo list") << all << std::optional(true) << 0 << false << noOrphans << "f"
                                    << "";
        QTest::newRow("not Nimbo") << all << std::optional(false) << 0 << false << noOrphans << "agbhi"
                                   << "c";
        QTest::newRow("important") << all << any << 5 << false << noOrphans << "ag"
                                   << "";
        // `c` is planned for today as well and shows up among the completed ones; `g` is planned
        // for tomorrow and is left out.
        QTest::newRow("today") << all << any << 0 << true << noOrphans << "a"
                               << "c";
        QTest::newRow("today in a list") << std::optional<QString>("L2") << any << 0 << true << noOrphans << ""
                                         << "";
        // A to-do is an orphan only if none of its lists exists. `g` has just gone1 and gone2,
        // whereas `h` is saved by its further list L2 and `i` by the default list.
        QTest::newRow("orphans") << all << any << 0 << false << std::optional(existing) << "g"
                                 << "";
        // The orphan view ignores the list, today and importance filters, but not the Nimbo one.
        QTest::newRow("orphans ignore other filters")
            << std::optional<QString>("L1") << any << 5 << true << std::optional(existing) << "g"
            << "";
        // The only orphan, `g`, is not a Nimbo task, so the two conditions together leave nothing.
        QTest::newRow("orphans and Nimbo") << all << std::optional(true) << 0 << false << std::optional(existing) << ""
                                           << "";
        // An empty set is not the same as an unset one: the orphan view is on, no list exists, and
        // so every open or completed to-do is an orphan.
        QTest::newRow("nothing exists") << all << any << 0 << false << std::optional(QSet<QString>()) << "agfbhi"
                                        << "c";
    }

    // Tombstones and archived to-dos are in no view; open and completed to-dos are in their own.
    void viewFilters()
    {
        QFETCH(std::optional<QString>, categoryId);
        QFETCH(std::optional<bool>, nimbo);
        QFETCH(int, minImportance);
        QFETCH(bool, onlyToday);
        QFETCH(std::optional<QSet<QString>>, orphanOutside);
        QFETCH(QString, active);
        QFETCH(QString, completed);
        TodoControllerFixture f;
        f.load(viewFixture(f));
        const TodoViewFilter filter{.categoryId = categoryId,
                                    .isNimboTask = nimbo,
                                    .minImportance = minImportance,
                                    .onlyToday = onlyToday,
                                    .orphanOutsideCategoryIds = orphanOutside};
        // Comparing the joined ids checks the order as well as the membership.
        QCOMPARE(f.ids(f.controller.activeTodos(filter)).join(QString()), active);
        QCOMPARE(f.ids(f.controller.completedInList(filter)).join(QString()), completed);
        // The total is open plus completed, so "everything" gives 1 of 7. This sum also holds for
        // the Nimbo row because `f` has no execution status; nimboProgress covers the case where
        // it has one.
        QCOMPARE(f.controller.listProgress(filter),
                 (TodoListProgress{.done = completed.size(), .total = active.size() + completed.size()}));
    }

    void standardOrder()
    {
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        // `ageSeconds` is taken off the clock's time, so a larger value means an earlier
        // createdAt.
        const auto make = [&](const char *id, std::optional<QString> color, qint64 sortOrder, qint64 ageSeconds) {
            return f.todo(id, now.addSeconds(-ageSeconds))
                .copyWith({.sortOrder = sortOrder, .backgroundColorId = color});
        };
        const std::optional<QString> none;
        f.load({
            make("noShade", none, 0, 0),
            make("named", QStringLiteral("sage"), 0, 0),
            make("zero", QStringLiteral("0"), 5, 0),
            make("fiveLater", QStringLiteral("5"), 2, 0),
            make("fiveYounger", QStringLiteral("5"), 1, 10),
            make("fiveOlder", QStringLiteral("5"), 1, 20),
            make("twinB", QStringLiteral("3"), 1, 30),
            make("twinA", QStringLiteral("3"), 1, 30),
        });
        // Shade 5 leads: sortOrder 1 beats 2, and of the two with 1 the one made 20 seconds ago
        // precedes the one made 10 seconds ago. The twins tie on everything and keep their load
        // order, not id order. "zero" outranks "noShade" despite its sortOrder of 5, so shade "0"
        // ranks above no shade, and an unknown name such as "sage" ranks level with none.
        const QStringList expected{"fiveOlder", "fiveYounger", "fiveLater", "twinB",
                                   "twinA",     "zero",        "noShade",   "named"};
        QCOMPARE(f.ids(f.controller.activeTodos()), expected);
    }

    void onlyTodayAtMidnight_data()
    {
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<DateTime>("planned");
        QTest::addColumn<bool>("today");
        const DateTime start = DateTime::local(2026, 3, 14);
        // The last microsecond of the 14th; together with `start` it bounds the day from both
        // ends.
        const DateTime last = DateTime::local(2026, 3, 14, 23, 59, 59, 999, 999);
        QTest::newRow("planned at the first instant") << last << start << true;
        QTest::newRow("planned at the last instant") << start << last << true;
        QTest::newRow("planned at the next midnight") << last << start.addDays(1) << false;
        QTest::newRow("planned just before midnight") << start << start.addMicroseconds(-1) << false;
        // The planned time is only a microsecond before the clock's, yet it lies on the previous
        // day: the calendar day decides, not the distance.
        QTest::newRow("the clock passes midnight") << start.addDays(1) << last << false;
        // A UTC value is read on its own calendar day: 20:00Z on the 14th is the 15th here, but
        // counts as the 14th.
        QTest::newRow("UTC date of today") << start.addSeconds(3600) << DateTime::utc(2026, 3, 14, 20) << true;
        // 23:00Z on the 13th is 07:00 on the 14th in local time, but its own calendar day is the
        // 13th, so it is not today.
        QTest::newRow("UTC date of yesterday") << start.addSeconds(3600) << DateTime::utc(2026, 3, 13, 23) << false;
    }

    void onlyTodayAtMidnight()
    {
        QFETCH(DateTime, now);
        QFETCH(DateTime, planned);
        QFETCH(bool, today);
        TodoControllerFixture f;
        // The day is taken from the controller's clock, so each row sets it before asking for the
        // view.
        f.clock.set(now);
        f.load({f.todo("a").copyWith({.plannedDate = planned})});
        QCOMPARE(f.controller.activeTodos({.onlyToday = true}).size(), today ? 1 : 0);
    }

    // On the Nimbo list, a task the agent finished counts as done before the user confirms it; in
    // its own list it is still open.
    void nimboProgress()
    {
        TodoControllerFixture f;
        const auto task = [&](const char *id, const char *execution) {
            return f.todo(id).copyWith(
                {.categoryId = "L1", .isNimboTask = true, .nimboExecutionStatus = QString::fromUtf8(execution)});
        };
        f.load({
            task("finished", "completed"),
            task("legacy", "succeeded"),
            task("running", "running"),
            task("confirmed", "completed").copyWith({.status = TodoStatus::completed}),
            task("gone", "completed").copyWith({.deletedAt = f.clock.now()}),
            task("archived", "completed").copyWith({.status = TodoStatus::archived}),
            f.todo("plain").copyWith({.categoryId = "L1", .nimboExecutionStatus = QStringLiteral("completed")}),
        });
        // Done are "finished", "legacy" and "confirmed", so "succeeded" counts like "completed";
        // "running" brings the total to 4. The deleted and archived tasks count in neither number,
        // and "plain" is no Nimbo task.
        QCOMPARE(f.controller.listProgress({.isNimboTask = true}), (TodoListProgress{.done = 3, .total = 4}));
        // Without the Nimbo filter only the to-do's own status counts: "confirmed" is the one
        // done, and "finished", "legacy", "running" and "plain" are open, which makes 1 of 5.
        QCOMPARE(f.controller.listProgress({.categoryId = "L1"}), (TodoListProgress{.done = 1, .total = 5}));
        QCOMPARE(f.controller.listProgress({.categoryId = "nothing"}), (TodoListProgress{}));
    }

    void countsAndLists()
    {
        TodoControllerFixture f;
        f.load(viewFixture(f));
        QCOMPARE(f.controller.countInCategory("L1"), 4); // a, b, c, d: every status but tombstones
        // These are `b`, `f` and `h`; the id is trimmed before it is matched.
        QCOMPARE(f.controller.countInCategory(" L2 "), 3);
        QCOMPARE(f.controller.countInCategory("todo_cat_work"), 1);
        QCOMPARE(f.controller.countInCategory("  "), 0);
        // Each list appears once, further lists included. The padded " L2 " of `b` merges with L2,
        // and the blank category of `i` is reported as the default list.
        QCOMPARE(f.controller.categoryIds(), (QStringList{"L1", "L2", "gone1", "gone2", "todo_cat_work"}));
        // The order is not by date: `g`, planned for tomorrow, comes before `c`, planned for
        // today. `d` and `e` have a date too but are archived and deleted.
        QCOMPARE(f.ids(f.controller.scheduledTodos()), (QStringList{"a", "g", "c"}));

        // Tombstones stay reachable for sync.
        QCOMPARE(f.controller.todos().size(), 9);
        // The equality relies on the fixture's clock standing still since viewFixture read it.
        QCOMPARE(f.controller.todoById("e")->deletedAt, std::optional(f.clock.now()));
        QCOMPARE(f.controller.todoById("nope"), std::nullopt);
    }

    // Views are asked between changes of every kind; what they answer must follow each change.
    void viewsFollowChanges()
    {
        TodoControllerFixture f;
        f.load(viewFixture(f));
        TodoController &c = f.controller;
        // Each call compares the views with answers worked out afresh from the current collection.
        // Running it after every change also means each view has been asked just before the next
        // change, so an answer kept too long would show up. `step` names the change in the failure
        // message.
        const auto check = [&](const char *step) {
            const TodoSnapshot all = c.todos();
            QVERIFY2(f.ids(c.activeTodos()) == openInOrder(all), step);
            // "moved" is asked from the start, while it is still empty, so the later move into it
            // must change an answer already given.
            for (const QString list : {"L1", "L2", "todo_cat_work", "moved"}) {
                QVERIFY2(f.ids(c.activeTodos({.categoryId = list})) == openInOrder(all, list), step);
                // Unlike the views, the count includes completed and archived to-dos; only
                // tombstones are left out.
                QVERIFY2(c.countInCategory(list)
                             == std::count_if(all.begin(), all.end(),
                                              [&](const Todo &t) { return !t.deletedAt && t.belongsToCategory(list); }),
                         step);
            }
        };
        check("loaded");
        // The edit starts from the stored to-do, so the shade is the only field set to something
        // new.
        TodoEdit edit = TodoEdit::of(f.stored("i"));
        edit.backgroundColorId = QStringLiteral("5");
        c.update(f.stored("i"), edit);
        check("importance raised");
        c.create({.title = "new", .categoryId = "L2", .backgroundColorId = QStringLiteral("4")});
        check("created");
        c.reorder(c.activeTodos({.categoryId = "L1"}), 0, 1);
        check("reordered");
        c.setCategoryId(f.stored("a"), "moved");
        check("moved to another list");
        // `b` is in both L1 and L2, so one change has to reach two list views.
        c.toggleCompleted(f.stored("b"));
        check("completed");
        c.archive(f.stored("b"));
        check("archived");
        c.deleteTodo(f.stored("f"));
        check("deleted");
        // The collection already holds a `c`, so this covers a restore whose id is taken.
        c.restoreFromColdArchive(f.stored("c").copyWith({.status = TodoStatus::archived}));
        check("restored over the old copy");
        c.toggleCompleted(c.todos()[2]);
        check("reopened");
        c.restore(viewFixture(f));
        check("restored");

        // A drop in a long list moves every to-do of it at once.
        QList<Todo> many;
        // All of them have the same importance and rising sortOrder values, so the list starts out
        // as m0 to m149.
        for (int i = 0; i < 150; ++i)
            many.append(f.todo(QStringLiteral("m%1").arg(i)).copyWith({.categoryId = "L1", .sortOrder = i}));
        c.restore(many);
        check("long list");
        // Moving index 0 to index 149 shifts every other to-do up by one place.
        c.reorder(c.activeTodos({.categoryId = "L1"}), 0, 149);
        check("long list reordered");
        // check() only shows that views and collection agree, which would also hold if the reorder
        // had done nothing. This line pins the actual result.
        QCOMPARE(c.activeTodos().last().id, QStringLiteral("m0"));
    }

    void firstOfTwoWithOneId()
    {
        TodoControllerFixture f;
        // Two to-dos with one id are accepted on load, and a lookup must give the one that comes
        // first in the collection. The create that follows changes the collection, and the answer
        // has to stay the same.
        f.load({f.todo("x").copyWith({.title = "first"}), f.todo("x").copyWith({.title = "second"})});
        QCOMPARE(f.controller.todoById("x")->title, QStringLiteral("first"));
        f.controller.create({.title = "later"});
        QCOMPARE(f.controller.todoById("x")->title, QStringLiteral("first"));
    }

    void recentlyUpdated_data()
    {
        // QTest requires a row's values to have exactly the column's type, hence the LL suffixes
        // in the rows below.
        QTest::addColumn<qint64>("createdMinutesAgo");
        QTest::addColumn<qint64>("updatedMinutesAgo");
        QTest::addColumn<qint64>("completedMinutesAgo"); // -1: not completed
        QTest::addColumn<QString>("bucket");
        // A window of 120 minutes.
        QTest::newRow("completed within, made before") << 180LL << 10LL << 10LL << "completed";
        QTest::newRow("made within, edited since") << 30LL << 5LL << -1LL << "created";
        QTest::newRow("made yesterday, edited within") << 1440LL << 5LL << -1LL << "updated";
        // The status is completed, but the first completion, 300 minutes ago, lies outside the
        // window, so the edit decides the bucket.
        QTest::newRow("completed before, edited within") << 1440LL << 5LL << 300LL << "updated";
        // All three times are within the window here: completed takes precedence over created, and
        // the row "made within, edited since" shows created taking precedence over updated.
        QTest::newRow("made and completed within") << 60LL << 30LL << 30LL << "completed";
        // The window includes its edge: exactly 120 minutes ago still counts, while the 121 of
        // "just outside" does not.
        QTest::newRow("made at the window's edge") << 120LL << 120LL << -1LL << "created";
        QTest::newRow("edited at the window's edge") << 500LL << 120LL << -1LL << "updated";
        QTest::newRow("completed at the window's edge") << 500LL << 120LL << 120LL << "completed";
        QTest::newRow("just outside") << 121LL << 121LL << 121LL << "";
    }

    void recentlyUpdated()
    {
        QFETCH(qint64, createdMinutesAgo);
        QFETCH(qint64, updatedMinutesAgo);
        QFETCH(qint64, completedMinutesAgo);
        QFETCH(QString, bucket);
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        Todo todo = f.todo("a", now.addSeconds(-createdMinutesAgo * 60));
        todo.updatedAt = now.addSeconds(-updatedMinutesAgo * 60);
        // A negative value leaves the to-do open, with no completion time.
        if (completedMinutesAgo >= 0) {
            todo.status = TodoStatus::completed;
            todo.firstCompletedAt = now.addSeconds(-completedMinutesAgo * 60);
        }
        // The deleted and the archived copy carry the same times as the first, so a bucket size of
        // 1 also proves that both are left out.
        f.load({todo, todo.copyWith({.deletedAt = now}), todo.copyWith({.status = TodoStatus::archived})});

        const RecentlyUpdatedGroups groups = f.controller.recentlyUpdatedGroups(120min);
        QCOMPARE(groups.created.size(), bucket == u"created" ? 1 : 0);
        QCOMPARE(groups.updated.size(), bucket == u"updated" ? 1 : 0);
        QCOMPARE(groups.completed.size(), bucket == u"completed" ? 1 : 0);
        // Only open to-dos in the created or updated bucket remain to be done. "completed before,
        // edited within" is in updated but gives 0.
        QCOMPARE(groups.activeRemaining(),
                 (bucket == u"created" || bucket == u"updated") && completedMinutesAgo < 0 ? 1 : 0);
    }

    void recentlyUpdatedEdgeToTheMicrosecond()
    {
        TodoControllerFixture f;
        // This is exactly the start of the 60-minute window. "in" lies on it and "out" one
        // microsecond earlier, so rounding to seconds or milliseconds would break the result.
        const DateTime since = f.clock.now().addSeconds(-3600);
        f.load({f.todo("in", since), f.todo("out", since.addMicroseconds(-1))});
        QCOMPARE(f.ids(f.controller.recentlyUpdatedGroups(60min).allTodos()), QStringList{"in"});
    }

    void recentlyUpdatedGroupsInOrder()
    {
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        // Three days back is well outside the 24-hour window, so a to-do made then can only be
        // listed for its edit or its completion.
        const DateTime old = now.addDays(-3);
        f.load({
            f.todo("made1", now.addSeconds(-60)),
            f.todo("made5", now.addSeconds(-30)).copyWith({.backgroundColorId = QStringLiteral("5")}),
            f.todo("edited", old).copyWith({.updatedAt = now}),
            f.todo("doneEdited", old)
                .copyWith({.status = TodoStatus::completed, .updatedAt = now, .firstCompletedAt = old.addSeconds(60)}),
            f.todo("done", old).copyWith({.status = TodoStatus::completed, .firstCompletedAt = now}),
        });
        const RecentlyUpdatedGroups groups = f.controller.recentlyUpdatedGroups(24h);
        // "made5" was made later but leads through its shade: a bucket follows importance before
        // age.
        QCOMPARE(f.ids(groups.created), (QStringList{"made5", "made1"}));
        QCOMPARE(f.ids(groups.updated), (QStringList{"edited", "doneEdited"}));
        QCOMPARE(f.ids(groups.completed), QStringList{"done"});
        // The groups are joined as created, updated, completed, without sorting across them.
        QCOMPARE(f.ids(groups.allTodos()), (QStringList{"made5", "made1", "edited", "doneEdited", "done"}));
        // A completed to-do edited within the window is listed but is not left to do.
        QCOMPARE(groups.activeRemaining(), 3);
    }
};

// The class has Q_OBJECT inside a .cpp file, so the .moc file must be included after it for the
// meta-object code to be built.
VELLORA_TEST_MAIN_CORE(TodoControllerQueriesTest)
#include "todo_controller_queries_test.moc"
