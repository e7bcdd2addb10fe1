/*
 * Checks the rules a to-do list page is built on by calling its model functions directly, without
 * opening a page. They decide which to-dos a page shows, which body it displays, what a title
 * search finds, how to-dos fall into groups and what a group's menu offers. Small helpers build
 * lists, groups and to-dos whose id doubles as their name or title, and each test then changes the
 * one field it is about. Several tests loop over a local table of cases, where the order of ids
 * usually counts as part of the result.
 */
#include "application/state/todo_controller.h"
#include "features/lists/todo_list_page_model.h"
#include "support/fake_clock.h"
#include "support/test_main.h"

#include <QTest>

using namespace vellora;
using namespace vellora::test;

namespace {

// Keeps the snapshot's order, so a comparison of the result also tests sorting, unless the caller
// sorts it first.
QStringList ids(const TodoSnapshot &todos)
{
    QStringList result;
    for (const Todo &todo : todos)
        result.append(todo.id);
    return result;
}

// A password hash is what makes a list private; there is no separate flag to set.
TodoCategory list(const QString &id, bool isPrivate = false)
{
    TodoCategory category{.id = id, .name = id};
    if (isPrivate)
        category.passwordHash = QStringLiteral("abc123");
    return category;
}

TodoListGroup group(const QString &id, int order, TodoGroupSortMode mode = TodoGroupSortMode::importance)
{
    return TodoListGroup{.id = id, .name = id, .sortOrder = order, .sortMode = mode};
}

} // namespace

class TodoListPageModelTest : public QObject
{
    Q_OBJECT

    FakeClock clock;

    // The list is written to both categoryId and categoryIds, which a to-do in one list has in
    // agreement; a test that needs a second list replaces categoryIds. done changes the status and
    // nothing else. All time stamps come from the fake clock, not from the system.
    Todo todo(const QString &id, const QString &list, bool done = false) const
    {
        Todo t{.id = id,
               .title = id,
               .categoryId = list,
               .categoryIds = {list},
               .createdAt = clock.now(),
               .updatedAt = clock.now()};
        if (done)
            t.status = TodoStatus::completed;
        return t;
    }

private Q_SLOTS:
    // Which to-dos each kind of page shows, unfinished | completed.
    void todosPerPageKind()
    {
        TodoController controller(clock);
        Todo important = todo(QStringLiteral("imp"), QStringLiteral("work"));
        // The colour is all that sets this to-do apart from a plain one, and it is what brings it
        // onto the important page.
        important.backgroundColorId = QStringLiteral("5");
        Todo today = todo(QStringLiteral("today"), QStringLiteral("home"));
        // A planned date of now puts it on the today page, while it still belongs to the "home"
        // list.
        today.plannedDate = clock.now();
        Todo nimbo = todo(QStringLiteral("nimbo"), QStringLiteral("home"));
        nimbo.isNimboTask = true;
        Todo alsoSecret = todo(QStringLiteral("also-secret"), QStringLiteral("work"));
        // The main list is open and the second one private. The page of "work" still shows this
        // to-do, but the global search must not.
        alsoSecret.categoryIds = {QStringLiteral("work"), QStringLiteral("secret")};
        controller.restore(QList<Todo>{
            todo(QStringLiteral("w1"), QStringLiteral("work")),
            todo(QStringLiteral("w2"), QStringLiteral("work"), true),
            important,
            today,
            nimbo,
            todo(QStringLiteral("orphan"), QStringLiteral("gone")),
            todo(QStringLiteral("secret"), QStringLiteral("secret")),
            alsoSecret,
        });
        // No list called "gone" is here, which is what makes the to-do named orphan an orphan.
        const QList<TodoCategory> catalogue{list(QStringLiteral("work")), list(QStringLiteral("home")),
                                            list(QStringLiteral("secret"), true)};
        struct Case
        {
            const char *name;
            TodoListPageKind kind;
            QStringList active;
            QStringList completed;
        };
        // One to-do can be on several pages: imp is expected on its list's page, on the important
        // page and in the global search. The finished w2 is expected under completed in its list
        // and in the search.
        const QList<Case> cases{
            {"user list",
             TodoListPageKind::of(TodoListTarget::category(QStringLiteral("work"))),
             {"w1", "imp", "also-secret"},
             {"w2"}},
            {"today", TodoListPageKind::of(TodoListTarget::today()), {"today"}, {}},
            {"important", TodoListPageKind::of(TodoListTarget::important()), {"imp"}, {}},
            {"nimbo", TodoListPageKind::of(TodoListTarget::nimbo()), {"nimbo"}, {}},
            {"orphan", TodoListPageKind::of(TodoListTarget::orphan()), {"orphan"}, {}},
            // A to-do whose second list is private is left out too.
            {"global search", TodoListPageKind::globalSearch(), {"w1", "imp", "today", "nimbo", "orphan"}, {"w2"}},
        };
        for (const Case &c : cases) {
            // The empty last argument stands for the recently updated sections, which are tested
            // on their own after the loop.
            const TodoListPageTodos shown = listPageTodos(controller, c.kind, catalogue, {});
            QStringList active = ids(shown.active);
            QStringList expected = c.active;
            // Both sides are sorted because this test is about which unfinished to-dos belong on a
            // page, not their order. expected is a copy, as the cases are const and sort() works
            // in place.
            active.sort();
            expected.sort();
            QVERIFY2(active == expected,
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + active.join(u',')));
            QVERIFY2(ids(shown.completed) == c.completed, c.name);
        }

        // Recently updated splits its three sections by status, keeping their order.
        RecentlyUpdatedGroups recent{TodoSnapshot::of({todo(QStringLiteral("c"), QStringLiteral("work"))}),
                                     TodoSnapshot::of({todo(QStringLiteral("u-done"), QStringLiteral("work"), true),
                                                       todo(QStringLiteral("u"), QStringLiteral("work"))}),
                                     TodoSnapshot::of({todo(QStringLiteral("d"), QStringLiteral("work"), true)})};
        // The sections hold c, then u-done and u, then d. Taken in that order, the unfinished ones
        // give c, u and the finished ones u-done, d. None of these ids is in the controller, so
        // the result must come from recent.
        const TodoListPageTodos split =
            listPageTodos(controller, TodoListPageKind::of(TodoListTarget::recentlyUpdated()), catalogue, recent);
        QCOMPARE(ids(split.active), (QStringList{"c", "u"}));
        QCOMPARE(ids(split.completed), (QStringList{"u-done", "d"}));
    }

    void bodyChoice()
    {
        const auto userList = TodoListPageKind::of(TodoListTarget::category(QStringLiteral("work")));
        const auto today = TodoListPageKind::of(TodoListTarget::today());
        const auto nimbo = TodoListPageKind::of(TodoListTarget::nimbo());
        const auto recent = TodoListPageKind::of(TodoListTarget::recentlyUpdated());
        const auto search = TodoListPageKind::globalSearch();
        // No value means that the search field is closed, while an empty QString means that it is
        // open with nothing typed. The table depends on this difference.
        const std::optional<QString> closed;
        struct Case
        {
            const char *name;
            TodoListPageKind kind;
            std::optional<QString> query;
            bool activeEmpty;
            bool completedEmpty;
            TodoListBody body;
        };
        // While the search is closed, the page kind decides first: a user's list is grouped even
        // without to-dos, whereas today needs at least one, finished or not, to avoid the empty
        // body. In an open search, blank text gives a hint on the global page but results on an
        // ordinary page, even an empty one. With text typed, both lists being empty means
        // searchEmpty.
        const QList<Case> cases{
            {"empty user list shows its groups", userList, closed, true, true, TodoListBody::grouped},
            {"empty today", today, closed, true, true, TodoListBody::empty},
            {"today with only completed", today, closed, true, false, TodoListBody::flat},
            {"nimbo", nimbo, closed, false, true, TodoListBody::nimboBoard},
            {"recently updated", recent, closed, false, true, TodoListBody::recentlyUpdated},
            {"empty recently updated", recent, closed, true, true, TodoListBody::empty},
            {"search start", search, QString(), true, true, TodoListBody::globalSearchHint},
            {"search spaces", search, QStringLiteral("   "), false, false, TodoListBody::globalSearchHint},
            {"search typed, nothing", search, QStringLiteral("x"), true, true, TodoListBody::searchEmpty},
            {"search typed, found", search, QStringLiteral("x"), false, true, TodoListBody::searchResults},
            {"in-page search open", userList, QString(), false, false, TodoListBody::searchResults},
            {"in-page search open on empty today", today, QString(), true, true, TodoListBody::searchResults},
            {"in-page search, no match", today, QStringLiteral("x"), true, true, TodoListBody::searchEmpty},
        };
        for (const Case &c : cases)
            QVERIFY2(chooseListBody(c.kind, c.query, c.activeEmpty, c.completedEmpty) == c.body, c.name);
    }

    void titleSearchMatching()
    {
        // The note holds the search text and the title does not, so the "ABC" cases would find
        // this one too if notes were searched.
        Todo noteOnly = todo(QStringLiteral("n"), QStringLiteral("work"));
        noteOnly.title = QStringLiteral("Other");
        noteOnly.note = QStringLiteral("abc");
        Todo lower = todo(QStringLiteral("l"), QStringLiteral("work"));
        lower.title = QStringLiteral("xxabcxx");
        Todo chinese = todo(QStringLiteral("z"), QStringLiteral("work"));
        chinese.title = QStringLiteral("写周报");
        Todo turkish = todo(QStringLiteral("i"), QStringLiteral("work"));
        turkish.title = QStringLiteral("INBOX");
        const TodoSnapshot all = TodoSnapshot::of({noteOnly, lower, chinese, turkish});
        struct Case
        {
            std::optional<QString> query;
            QStringList found;
        };
        // No query, an empty one and one of spaces all leave the list whole and in order.
        // Otherwise the text is trimmed, matched anywhere in the title and compared without regard
        // to case: "  ABC  " finds "xxabcxx".
        const QList<Case> cases{
            {std::nullopt, {"n", "l", "z", "i"}},
            {QString(), {"n", "l", "z", "i"}},
            {QStringLiteral("   "), {"n", "l", "z", "i"}},
            {QStringLiteral("ABC"), {"l"}},
            {QStringLiteral("  ABC  "), {"l"}},
            {QStringLiteral("周报"), {"z"}},
            // The locale-free mapping: "I" lower-cases to "i" whatever the system's language.
            {QStringLiteral("inbox"), {"i"}},
            {QStringLiteral("nothing"), {}},
        };
        for (const Case &c : cases)
            QCOMPARE(ids(todosMatchingTitle(all, c.query)), c.found);
    }

    void groupMenuRowsByPlace()
    {
        // The built-in default group is passed last, and no completed group is passed at all.
        // ensureDefaults has to put the first in front and add the second, as the expected rows
        // below assume.
        const QList<TodoListGroup> groups = TodoListGroup::ensureDefaults(
            {group(QStringLiteral("a"), 1), group(QStringLiteral("b"), 2), TodoListGroup::builtInDefault()});
        using A = TodoGroupMenuAction;
        // Reduces the rows to their actions, so the order and presence of rows can be compared at
        // a glance. The id must exist in all, because the lookup is dereferenced unchecked.
        auto actions = [&](const QList<TodoListGroup> &all, const QString &id, bool hasList = true) {
            QList<A> result;
            for (const TodoGroupMenuRow &row : groupMenuRows(all, *groupById(all, id), hasList))
                result.append(row.action);
            return result;
        };
        // Default first, then a, then b, then the completed group.
        QCOMPARE(actions(groups, QStringLiteral("group_default")),
                 (QList<A>{A::createTodo, A::sortByImportance, A::sortByUpdatedAt, A::rename, A::moveDown}));
        // A group of the user's own between two others has every row. The default group lacks
        // moveUp, being first, and deleteGroup, being built in.
        QCOMPARE(actions(groups, QStringLiteral("a")), (QList<A>{A::createTodo, A::sortByImportance, A::sortByUpdatedAt,
                                                                 A::rename, A::moveUp, A::moveDown, A::deleteGroup}));
        // b is the last group that can move: the completed group stands after it, but that does
        // not give b a moveDown row.
        QCOMPARE(actions(groups, QStringLiteral("b")), (QList<A>{A::createTodo, A::sortByImportance, A::sortByUpdatedAt,
                                                                 A::rename, A::moveUp, A::deleteGroup}));
        // The completed group takes no new to-dos and has a fixed place, so only sorting and
        // renaming are left.
        QCOMPARE(actions(groups, QStringLiteral("group_completed")),
                 (QList<A>{A::sortByImportance, A::sortByUpdatedAt, A::rename}));
        // Only the default group: neither move row; no list id: no "new to-do here".
        const QList<TodoListGroup> only = TodoListGroup::ensureDefaults({});
        QCOMPARE(actions(only, QStringLiteral("group_default")),
                 (QList<A>{A::createTodo, A::sortByImportance, A::sortByUpdatedAt, A::rename}));
        QCOMPARE(actions(only, QStringLiteral("group_default"), false),
                 (QList<A>{A::sortByImportance, A::sortByUpdatedAt, A::rename}));

        // The check marks follow the sort mode; dividers stand before sorting (after "new"), rename
        // and delete.
        const QList<TodoListGroup> sorted =
            TodoListGroup::ensureDefaults({group(QStringLiteral("a"), 1, TodoGroupSortMode::updatedAt)});
        // With a list id, rows[0] creates a to-do, rows[1] sorts by importance, rows[2] by last
        // update and rows[3] renames; delete comes last. Group a sorts by updatedAt, so the check
        // mark must be on rows[2].
        const QList<TodoGroupMenuRow> rows = groupMenuRows(sorted, *groupById(sorted, u"a"), true);
        QVERIFY(rows[0].dividerBefore == false && rows[1].dividerBefore && !rows[1].checked && rows[2].checked);
        QVERIFY(rows[3].dividerBefore && rows.last().dividerBefore);
        QCOMPARE(groupMenuKey(A::deleteGroup, QStringLiteral("a")), QStringLiteral("group-delete-a"));
    }

    void todosInTheirGroups()
    {
        const QList<TodoListGroup> groups =
            TodoListGroup::ensureDefaults({group(QStringLiteral("a"), 1, TodoGroupSortMode::updatedAt)});
        Todo inA1 = todo(QStringLiteral("a1"), QStringLiteral("work"));
        inA1.groupId = QStringLiteral("a");
        inA1.sortOrder = 2;
        // Copied from inA1, so both have exactly the same updatedAt and their order rests on
        // sortOrder: 1 before 2.
        Todo inA2 = inA1;
        inA2.id = QStringLiteral("a2");
        inA2.sortOrder = 1;
        Todo inA3 = inA1;
        inA3.id = QStringLiteral("a3");
        // One minute newer than the others, which must put it first although its sortOrder of 2 is
        // no lower than theirs.
        inA3.updatedAt = clock.now().addSeconds(60);
        Todo deletedGroup = todo(QStringLiteral("lost"), QStringLiteral("work"));
        // Names a group that does not exist. Such a to-do must turn up in the default group, or it
        // would vanish from the page.
        deletedGroup.groupId = QStringLiteral("gone");
        Todo completedGroup = todo(QStringLiteral("done-group"), QStringLiteral("work"));
        // An unfinished to-do may still name the completed group; it is shown under the default
        // group as well.
        completedGroup.groupId = kCompletedGroupId.toString();
        Todo none = todo(QStringLiteral("none"), QStringLiteral("work"));
        // Members of the two groups are mixed on purpose, so that the order within a group cannot
        // simply be left over from neighbouring input.
        const TodoSnapshot unfinished = TodoSnapshot::of({inA1, deletedGroup, inA2, completedGroup, inA3, none});

        // Latest change first, equal moments by sort order.
        QCOMPARE(ids(todosInGroup(groups, *groupById(groups, u"a"), unfinished)), (QStringList{"a3", "a2", "a1"}));
        // The default group gathers three cases: an unknown group, the completed group and no
        // group at all. The result has them in the order of the snapshot.
        QCOMPARE(ids(todosInGroup(groups, *groupById(groups, kDefaultGroupId), unfinished)),
                 (QStringList{"lost", "done-group", "none"}));
    }

    void deleteGroupCount()
    {
        Todo other = todo(QStringLiteral("other-list"), QStringLiteral("home"));
        other.groupId = QStringLiteral("g");
        Todo done = todo(QStringLiteral("done"), QStringLiteral("work"), true);
        done.groupId = QStringLiteral("g");
        Todo archived = todo(QStringLiteral("archived"), QStringLiteral("work"));
        archived.groupId = QStringLiteral("g");
        archived.status = TodoStatus::archived;
        Todo mark = todo(QStringLiteral("mark"), QStringLiteral("work"));
        mark.groupId = QStringLiteral("g");
        mark.deletedAt = clock.now();
        const TodoSnapshot all =
            TodoSnapshot::of({other, done, archived, mark, todo(QStringLiteral("x"), QStringLiteral("work"))});
        // Three to-dos count: the one in another list, the finished one and the archived one, so
        // neither list nor status matters. mark is left out because it has a deletedAt, and x
        // because it names no group.
        QCOMPARE(todosNamingGroup(all, QStringLiteral("g")), 3);
        // The count decides the wording: with 3 the message says where the to-dos will go, with 0
        // it just asks for confirmation. The last argument picks Chinese.
        QCOMPARE(deleteGroupMessage(QStringLiteral("Q1"), 3, false),
                 QStringLiteral("\"Q1\" has 3 todos. They will move to the Default group after deletion."));
        QCOMPARE(deleteGroupMessage(QStringLiteral("Q1"), 0, true), QStringLiteral("确定删除「Q1」？此操作不可撤销。"));
    }

    void revealOffsets()
    {
        // The arguments are the position, the number of to-dos and the largest offset. Position 10
        // of 50 gives 760, where a plain share of 2000 would be 400, so the estimate is not
        // proportional to the list. It works out at 76 per position; at that rate position 40
        // would come to 3040, and the result is held at 2000.
        QCOMPARE(revealOffsetFor(0, 50, 2000), 0);
        QCOMPARE(revealOffsetFor(10, 50, 2000), 760);
        QCOMPARE(revealOffsetFor(40, 50, 2000), 2000);
        // The last unfinished to-do goes to the very end, whatever the estimate says.
        QCOMPARE(revealOffsetFor(3, 4, 2000), 2000);
    }

    void pageKeysAndIcons()
    {
        // The flag chooses between "page" and "pane" in the key. A user's list has "cat:" before
        // its id, which keeps a list whose id is "today" apart from the built-in page.
        QCOMPARE(TodoListPageKind::of(TodoListTarget::category(QStringLiteral("w"))).pageKey(false),
                 QStringLiteral("todo-list-detail-page-cat:w"));
        QCOMPARE(TodoListPageKind::of(TodoListTarget::today()).pageKey(true),
                 QStringLiteral("todo-list-detail-pane-today"));
        QCOMPARE(TodoListPageKind::globalSearch().pageKey(false), QStringLiteral("todo-global-search-page"));
        QCOMPARE(
            QString::fromLatin1(listPageTitleIcon(TodoListPageKind::of(TodoListTarget::recentlyUpdated()), {}).name),
            QStringLiteral("history"));
        QCOMPARE(recentlyUpdatedSectionTitle(u"completed", false), QStringLiteral("Recently completed"));
        // A section name that is not known gives an empty title instead of an error.
        QCOMPARE(recentlyUpdatedSectionTitle(u"other", true), QString());
    }
};

// As the Q_OBJECT class is defined here and not in a header, the moc output is included last, once
// the class is complete.
VELLORA_TEST_MAIN(TodoListPageModelTest)
#include "todo_list_page_model_test.moc"
