/*
 * Drives the to-do list page as a user would and checks what it shows and stores. Each test builds
 * its own fixtures, seeds what it needs, opens the page for a user list, a built-in target or the
 * global search, then acts through page methods, clicks, key presses or direct store writes. Page
 * operations that wait on a dialog or the editor are started as tasks; the test answers them while
 * it holds the handle and then waits for done(). Widgets may follow a change later than the call
 * that made it, so many checks poll with the QTRY macros before plain comparisons follow.
 */
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"
#include "ui/popup_menu.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>

using namespace vellora;
using namespace vellora::test;

namespace {

TodoListPageKind userList(const QString &id)
{
    return TodoListPageKind::of(TodoListTarget::category(id));
}

} // namespace

// Qt Test runs each private slot as a test on one instance of this class. No fixture is a member,
// so every slot starts from the lists and to-dos it adds itself.
class TodoListPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyUserListShowsGroupsAndEmptyTodayShowsTheEmptyState()
    {
        // Built without arguments the fixture shows Chinese; tests that compare English texts pass
        // false or switch the localizations themselves.
        ListPageFixture f;
        const TodoCategory work = f.addList(QStringLiteral("work"));
        f.open(userList(work.id));
        // A user list with no to-dos still counts as grouped, because its built-in group headers
        // are shown. The today page below has no groups and falls to the empty body.
        QCOMPARE(f.page->body(), TodoListBody::grouped);
        QCOMPARE(f.row(QStringLiteral("group-header-group_default"))->accessibleName(), QStringLiteral("默认分组"));
        QCOMPARE(f.row(QStringLiteral("group-header-group_completed"))->accessibleName(), QStringLiteral("已完成"));
        QVERIFY(f.page->list()->isVisible());
        // The built-in groups are named in the language shown; what is stored stays.
        f.scope.setLocalizations(AppLocalizations::english());
        QTRY_COMPARE(f.row(QStringLiteral("group-header-group_default"))->accessibleName(),
                     QStringLiteral("Default group"));
        QCOMPARE(f.row(QStringLiteral("group-header-group_completed"))->accessibleName(), QStringLiteral("Completed"));
        // Reads the settings rather than the page: the stored name stays 默认分组 while the header
        // reads "Default group", so translation belongs to the display and a language switch must
        // not write to the list.
        QCOMPARE(categoryById(f.settings->categories(), work.id)->effectiveGroups().first().name,
                 QStringLiteral("默认分组"));

        ListPageFixture today;
        today.open(TodoListPageKind::of(TodoListTarget::today()));
        QCOMPARE(today.page->body(), TodoListBody::empty);
        QVERIFY(today.find<QLabel>(QStringLiteral("list-empty"))->isVisible());
        QVERIFY(today.find<QLabel>(QStringLiteral("list-empty"))->text().startsWith(u"记下一件想做的事。"));
    }

    void titleShowsTheLockOfAPrivateList()
    {
        ListPageFixture f;
        const TodoCategory secret = f.addList(QStringLiteral("secret"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        f.open(userList(secret.id), true);
        QVERIFY(f.find<QLabel>(QStringLiteral("list-title-lock"))->isVisible());
        QCOMPARE(f.find<QLabel>(QStringLiteral("list-title"))->text(), QStringLiteral("secret"));
        QCOMPARE(f.find(QStringLiteral("app-bar"))->height(), 48);
        QVERIFY(!f.find(QStringLiteral("app-bar-back"))->isVisible());
    }

    // A background change (a sync merge, the mailbox poll) updates the card it touches in place:
    // the same widget, the scroll position, an open menu and a focused field all stay.
    void backgroundChangesUpdateCardsInPlace()
    {
        // Thirty cards in a 600 by 500 window overflow the viewport, which the scroll offset of
        // 400 below needs in order to mean anything.
        ListPageFixture f(true, {600, 500});
        const TodoCategory work = f.addList(QStringLiteral("work"));
        QList<Todo> made;
        for (int i = 0; i < 30; ++i)
            made.append(f.add(QStringLiteral("todo %1").arg(i), work.id));
        f.open(userList(work.id));
        f.page->list()->setScrollOffset(400);
        QTRY_VERIFY(f.page->list()->widgetFor(made[10].id));
        auto *card = qobject_cast<TodoCard *>(f.page->list()->widgetFor(made[10].id));
        QVERIFY(card);
        // Read back instead of assuming 400, so that the later comparison holds the list to the
        // position it really took.
        const int offset = f.page->list()->scrollOffset();

        // An open group menu survives the change.
        f.page->list()->setScrollOffset(0);
        auto *menuButton = f.row(QStringLiteral("group-header-group_default"))
                               ->findChild<MenuButton *>(QStringLiteral("group-menu-group_default"));
        QTest::mouseClick(menuButton, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(menuButton));
        Todo renamed = made[0];
        // The edit starts from the to-do's present values, so only the title differs. It goes
        // straight to the store, past the page, the way a sync would change it.
        TodoEdit edit = TodoEdit::of(renamed);
        edit.title = QStringLiteral("renamed by a sync");
        QVERIFY(f.todos.update(renamed, edit));
        QTRY_COMPARE(qobject_cast<TodoCard *>(f.page->list()->widgetFor(made[0].id))->todo().title,
                     QStringLiteral("renamed by a sync"));
        QVERIFY(openPopupMenu(menuButton));
        QVERIFY(menuButton->isMenuOpen());
        openPopupMenu(menuButton)->close();

        // The scroll position and the card's identity survive it too.
        f.page->list()->setScrollOffset(offset);
        // The list went to 0 and back in between, and the pointer must still be the one taken at
        // the start: a card rebuilt on the way would fail here.
        QTRY_VERIFY(f.page->list()->widgetFor(made[10].id) == card);
        edit = TodoEdit::of(f.todos.todoById(made[10].id).value());
        edit.title = QStringLiteral("changed again");
        QVERIFY(f.todos.update(*f.todos.todoById(made[10].id), edit));
        // Read through the pointer taken before the change: the new title can show up here only if
        // the existing card was updated and not replaced.
        QTRY_COMPARE(card->todo().title, QStringLiteral("changed again"));
        QCOMPARE(f.page->list()->widgetFor(made[10].id), card);
        QCOMPARE(f.page->list()->scrollOffset(), offset);

        // A focused search field keeps its focus and text.
        f.page->startSearch();
        auto *field = f.find<QLineEdit>(QStringLiteral("list-search-field"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("todo"));
        f.add(QStringLiteral("todo from the mailbox"), work.id);
        QTRY_COMPARE(f.page->activeTodos().size(), 29);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("todo"));
    }

    // Covers three paths through confirmDeleteTodo: dismissed, confirmed, and skipped by the
    // stored setting. A call stays unfinished while its dialog is open, which lets the test answer
    // the dialog and then wait for done().
    void deleteFlows()
    {
        // The question, dismissed: nothing is deleted.
        {
            ListPageFixture f;
            const Todo todo = f.add(QStringLiteral("a"));
            f.open(TodoListPageKind::of(TodoListTarget::orphan()));
            auto deleting = start(finished(f.page->confirmDeleteTodo(todo)));
            QTRY_COMPARE(f.topName(), QStringLiteral("todo-delete-dialog"));
            QTest::keyClick(f.top(), Qt::Key_Escape);
            QTRY_VERIFY(deleting.done());
            QVERIFY(f.todos.todoById(todo.id) && !f.todos.todoById(todo.id)->deletedAt);
        }
        // Confirmed with "Don't ask again": deleted, and the choice stored.
        {
            ListPageFixture f;
            const Todo todo = f.add(QStringLiteral("a"));
            f.open(TodoListPageKind::of(TodoListTarget::orphan()));
            auto deleting = start(finished(f.page->confirmDeleteTodo(todo)));
            QTRY_COMPARE(f.topName(), QStringLiteral("todo-delete-dialog"));
            f.find<QCheckBox>(QStringLiteral("todo-delete-skip"))->setChecked(true);
            f.click(QStringLiteral("todo-delete-confirm"));
            QTRY_VERIFY(deleting.done());
            // Either outcome counts as deleted: the to-do is gone from the store, or kept with
            // deletedAt set. Presence is tested first because the optional may be empty.
            QVERIFY(!f.todos.todoById(todo.id) || f.todos.todoById(todo.id)->deletedAt);
            QVERIFY(f.settings->skipTodoDeleteConfirm());

            // With the setting on, the next delete asks nothing.
            const Todo next = f.add(QStringLiteral("b"));
            auto again = start(finished(f.page->confirmDeleteTodo(next)));
            QTRY_VERIFY(again.done());
            QVERIFY(!f.todos.todoById(next.id) || f.todos.todoById(next.id)->deletedAt);
        }
    }

    // The editor's saved to-do is scrolled to when it is the page's; not when it was made completed
    // or into another list.
    void scrollsToACreatedTodo()
    {
        ListPageFixture f(true, {600, 500});
        const TodoCategory work = f.addList(QStringLiteral("work"));
        f.addList(QStringLiteral("home"));
        for (int i = 0; i < 30; ++i)
            f.add(QStringLiteral("todo %1").arg(i), work.id);
        f.open(TodoListPageKind::of(TodoListTarget::category(work.id)));
        QTRY_VERIFY(f.page->list()->widgetFor(f.page->activeTodos()[0].id));

        // Runs one trip through the editor: installs a stub that saves a to-do into the given
        // list, optionally completed, scrolls back to the top and opens the editor. Starting from
        // 0 makes any later offset the result of this trip.
        auto create = [&f](const QString &list, bool completed) {
            // list and completed are captured by value because the stub stays in f.editor after
            // create() has returned, when references to its parameters would dangle.
            f.editor = [&f, list, completed](const TodoEditorRequest &) -> std::optional<Todo> {
                Todo made = f.add(QStringLiteral("new"), list);
                if (completed) {
                    f.todos.toggleCompleted(made);
                    made = *f.todos.todoById(made.id);
                }
                return made;
            };
            f.page->list()->setScrollOffset(0);
            auto opening = start(finished(f.page->openEditor()));
            QTRY_VERIFY(opening.done());
        };
        create(QStringLiteral("home"), false);
        QCOMPARE(f.page->list()->scrollOffset(), 0);
        create(work.id, true);
        QCOMPARE(f.page->list()->scrollOffset(), 0);

        create(work.id, false);
        // New to-dos go last in the default order: the page ends at the new card.
        const QString last = f.page->activeTodos().last().id;
        QCOMPARE(f.todos.todoById(last)->title, QStringLiteral("new"));
        QTRY_VERIFY(f.page->list()->scrollOffset() > 0);
        // Both edges are checked against the viewport: a positive offset alone would also pass
        // with the card half out of sight.
        const QRect rect = f.page->list()->itemRect(last);
        QVERIFY(rect.bottom() < f.page->list()->viewport()->height());
        QVERIFY(rect.top() >= 0);

        // What the editor was asked: the page's list, no list selector, the group when given.
        QCOMPARE(f.requests.last().initialCategoryId, work.id);
        QVERIFY(!f.requests.last().showListSelector);
        QVERIFY(!f.requests.last().todo);
    }

    // With no list at all the editor offers "todo_cat_work"; saving into it makes that list, so
    // the to-do does not show under "Other" as one whose list was deleted.
    void savingIntoTheFallbackListCreatesIt()
    {
        ListPageFixture f;
        f.open(TodoListPageKind::of(TodoListTarget::today()));
        f.editor = [&f](const TodoEditorRequest &request) -> std::optional<Todo> {
            return f.add(QStringLiteral("first"), request.initialCategoryId);
        };
        auto opening = start(finished(f.page->openEditor()));
        QTRY_VERIFY(opening.done());
        QCOMPARE(f.requests.last().initialCategoryId, QStringLiteral("todo_cat_work"));
        QVERIFY(f.requests.last().showListSelector);
        const std::optional<TodoCategory> made = f.stored(QStringLiteral("todo_cat_work"));
        QVERIFY(made);
        QCOMPARE(made->name, QStringLiteral("任务"));
        // Asks for active to-dos whose list is outside the given set. With the new list as the
        // only known one, 0 shows that the saved to-do belongs to it and isn't an orphan.
        QCOMPARE(f.todos.activeTodos({.orphanOutsideCategoryIds = QSet<QString>{made->id}}).size(), 0);
    }

    void groupsAreCreatedRenamedCollapsedAndDeleted()
    {
        ListPageFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("work"));
        f.open(userList(work.id));

        // createGroup() stays suspended while the name dialog is open: a refused name leaves it
        // waiting, an accepted one finishes it.
        auto creating = start(finished(f.page->createGroup()));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-group-name-dialog"));
        // Spaces only: the inline error, the dialog stays.
        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("group-name-field")), QStringLiteral("   "));
        f.click(QStringLiteral("group-name-ok"));
        QTRY_VERIFY(f.find<QLabel>(QStringLiteral("group-name-error"))->isVisible());
        QCOMPARE(f.find<QLabel>(QStringLiteral("group-name-error"))->text(),
                 QStringLiteral("Group name can't be empty or longer than 40 characters"));
        auto *field = f.find<QLineEdit>(QStringLiteral("group-name-field"));
        field->clear();
        QTest::keyClicks(field, QString(45, u'x'));
        // 45 typed characters end as 40 because the field itself cuts input at the limit, so
        // typing can't reach the too-long half of the error above.
        QCOMPARE(field->text().size(), 40);
        field->setText(QStringLiteral("Q1"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(creating.done());
        // The test doesn't know the new group's id, so it finds the group by name. The result is a
        // copy that doesn't follow later changes: take the id from q1, but read the current state
        // from the page or the settings.
        const std::optional<TodoListGroup> q1 = [&] {
            for (const TodoListGroup &g : f.page->groups())
                if (g.name == QStringLiteral("Q1"))
                    return std::optional<TodoListGroup>(g);
            return std::optional<TodoListGroup>();
        }();
        QVERIFY(q1);
        QTRY_VERIFY(f.row(QStringLiteral("group-header-") + q1->id));

        // A duplicate name is refused with the catalogue's error as a snack bar.
        auto renaming = start(finished(f.page->renameGroup(*q1)));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-group-name-dialog"));
        field = f.find<QLineEdit>(QStringLiteral("group-name-field"));
        QCOMPARE(field->text(), QStringLiteral("Q1"));
        field->setText(f.page->groups().first().name);
        f.click(QStringLiteral("group-name-ok"));
        // Unlike the blank name, which the dialog refuses itself, the duplicate ends the task, and
        // the refusal is told by a snack bar on the page.
        QTRY_VERIFY(renaming.done());
        QTRY_VERIFY(!f.snackText().isEmpty());

        // Collapsing hides the group's cards and keeps its header and count; it is stored.
        const Todo inQ1 = f.add(QStringLiteral("in q1"), work.id, q1->id);
        QTRY_VERIFY(f.row(inQ1.id));
        f.row(QStringLiteral("group-header-") + q1->id)
            ->findChild<QAbstractButton *>(QStringLiteral("group-collapse-") + q1->id)
            ->click();
        QTRY_VERIFY(!f.row(inQ1.id));
        QVERIFY(groupById(f.stored(work.id)->effectiveGroups(), q1->id)->collapsed);
        auto *count = f.row(QStringLiteral("group-header-") + q1->id)
                          ->findChild<QLabel *>(QStringLiteral("section-header-count"));
        QCOMPARE(count->text(), QStringLiteral("1"));

        // Deleting counts every to-do naming the group and moves them to the default group.
        Todo elsewhere = f.add(QStringLiteral("other list"), QStringLiteral("home"), q1->id);
        // Completed and in another list, this to-do isn't one the page shows, yet the dialog must
        // count it: one in "work" plus one in "home" gives the 2 in the message.
        f.todos.toggleCompleted(elsewhere);
        auto deleting = start(finished(f.page->deleteGroup(*q1)));
        QTRY_COMPARE(f.topName(), QStringLiteral("yes-no-dialog"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("dialog-message"))->text(),
                 QStringLiteral("\"Q1\" has 2 todos. They will move to the Default group after deletion."));
        f.click(QStringLiteral("group-delete-confirm"));
        QTRY_VERIFY(deleting.done());
        QVERIFY(!groupById(f.page->groups(), q1->id));
        QTRY_VERIFY(f.row(inQ1.id));
        // No group id and an empty one both mean the default group.
        QVERIFY(!f.todos.todoById(inQ1.id)->groupId || f.todos.todoById(inQ1.id)->groupId->isEmpty());
    }

    void groupMenuChoicesSortAndMove()
    {
        ListPageFixture f;
        const TodoCategory work = f.addList(QStringLiteral("work"));
        const QString a = *f.settings->addTodoGroup(work.id, QStringLiteral("A"));
        f.open(userList(work.id));
        QWidget *header = f.row(QStringLiteral("group-header-") + a);
        auto *menu = header->findChild<MenuButton *>(QStringLiteral("group-menu-") + a);
        QTest::mouseClick(menu, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(menu));
        ListPageFixture::choose(menu, QStringLiteral("group-menu-sort-updated"));
        QTRY_COMPARE(groupById(f.page->groups(), a)->sortMode, TodoGroupSortMode::updatedAt);
        QTest::mouseClick(menu, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(menu));
        ListPageFixture::choose(menu, QStringLiteral("group-menu-move-up"));
        // One step is enough: A started right after the default group, so moving up makes it the
        // first active group.
        QTRY_COMPARE(activeGroups(f.page->groups()).first().id, a);
    }

    void searchOpensNarrowsAndEndsOnBack()
    {
        ListPageFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("work"));
        f.add(QStringLiteral("buy abc"), work.id);
        Todo done = f.add(QStringLiteral("ABC report"), work.id);
        f.todos.toggleCompleted(done);
        f.add(QStringLiteral("other"), work.id);
        f.open(userList(work.id));

        f.page->startSearch();
        QTRY_VERIFY(f.find(QStringLiteral("list-search-field"))->isVisible());
        QVERIFY(f.find(QStringLiteral("list-search-back"))->isVisible());
        QVERIFY(!f.find(QStringLiteral("list-new-todo"))->isVisible());
        // Nothing typed: every to-do of the page, flat.
        QCOMPARE(f.page->body(), TodoListBody::searchResults);
        QCOMPARE(f.page->activeTodos().size(), 2);

        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("list-search-field")), QStringLiteral(" Abc "));
        // The query " Abc " is trimmed and compared without case. It matches "buy abc" and the
        // completed "ABC report" but not "other", so one active to-do is left and the completed
        // match gets its own row beside the divider.
        QTRY_COMPARE(f.page->activeTodos().size(), 1);
        QVERIFY(f.row(s_divider()));
        QVERIFY(f.row(QStringLiteral("done-") + done.id));

        // Clear keeps the search open.
        f.click(QStringLiteral("list-search-clear"));
        QTRY_COMPARE(f.page->activeTodos().size(), 2);
        // The query is an optional: present but empty means an open search with nothing typed,
        // absent means no search. Clearing the text must not turn the one into the other.
        QVERIFY(f.page->searchQuery().has_value());

        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("list-search-field")), QStringLiteral("zzz"));
        QTRY_COMPARE(f.page->body(), TodoListBody::searchEmpty);
        QCOMPARE(f.find<QLabel>(QStringLiteral("list-search-empty"))->text(), QStringLiteral("No matching todos"));

        // Back ends the search and keeps the page; a second back leaves it.
        QVERIFY(!f.window.navigator->currentRoute()->requestPop());
        // The refused pop has done its work by now: it ended the search, so the next request finds
        // none and is granted.
        QVERIFY(!f.page->searchQuery());
        QCOMPARE(f.page->body(), TodoListBody::grouped);
        QVERIFY(f.window.navigator->currentRoute()->requestPop());
    }

    void globalSearchLeavesPrivateListsOut()
    {
        ListPageFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("work"));
        const TodoCategory secret = f.addList(QStringLiteral("secret"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        f.add(QStringLiteral("plan trip"), work.id);
        // This to-do has the public list as its main one and the private list as a second. One
        // private list among its lists is enough to keep it out of the results, so looking at
        // categoryId alone would not do.
        f.todos.create(NewTodo{
            .title = QStringLiteral("plan secret"), .categoryId = work.id, .categoryIds = {work.id, secret.id}});
        f.open(TodoListPageKind::globalSearch());
        QCOMPARE(f.page->body(), TodoListBody::globalSearchHint);
        QVERIFY(f.find<QLabel>(QStringLiteral("global-search-private-hint"))->isVisible());
        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("list-search-field")), QStringLiteral("   "));
        QCOMPARE(f.page->body(), TodoListBody::globalSearchHint);
        QTest::keyClicks(f.find<QLineEdit>(QStringLiteral("list-search-field")), QStringLiteral("plan"));
        // The field now holds the spaces followed by "plan". Both titles contain the word, so a
        // single result shows that the to-do in the private list is left out.
        QTRY_COMPARE(f.page->activeTodos().size(), 1);
        QCOMPARE(f.page->activeTodos()[0].title, QStringLiteral("plan trip"));
        // The global search pops at once.
        QVERIFY(f.page->onPopRequest());
    }

    void recentlyUpdatedTitlesSectionsAndWindow()
    {
        ListPageFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("work"));
        // Set before the page opens: 60 minutes gives the title "Last 1 hours", and the later
        // choice of 10080 (7 * 24 * 60) gives "Last 7 days".
        f.settings->setRecentlyUpdatedWindowMinutes(60);
        const Todo made = f.add(QStringLiteral("made"), work.id);
        Todo done = f.add(QStringLiteral("done"), work.id);
        f.todos.toggleCompleted(done);
        f.open(TodoListPageKind::of(TodoListTarget::recentlyUpdated()));
        QCOMPARE(f.find<QLabel>(QStringLiteral("list-title"))->text(), QStringLiteral("Last 1 hours"));
        QVERIFY(f.row(QStringLiteral("recently-updated-header-created")));
        QVERIFY(!f.row(QStringLiteral("recently-updated-header-updated")));
        QVERIFY(f.row(QStringLiteral("recently-updated-header-completed")));
        // Here a completed to-do is an ordinary card under its own id, only dimmed, whereas in a
        // list's search it is a row named with the "done-" prefix.
        QVERIFY(f.row<TodoCard>(done.id)->content().dimmed);

        // Collapsing a section hides its cards, keeps its header and count.
        f.row(QStringLiteral("recently-updated-header-completed"))
            ->findChild<QAbstractButton *>(QStringLiteral("recently-updated-group-collapse-completed"))
            ->click();
        QTRY_VERIFY(!f.row(done.id));
        QVERIFY(f.row(made.id));
        QVERIFY(f.page->collapsedRecentlyUpdatedSections().contains(QStringLiteral("completed")));

        // The window menu stores the choice and marks it the next time.
        // The window button is a text button, named by its text in the current language.
        auto *button = f.find<QPushButton>(QStringLiteral("recently-updated-window-button"));
        QCOMPARE(button->text(), QStringLiteral("Time range"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Time range"));
        QVERIFY(button->icon().isNull());
        f.scope.setLocalizations(AppLocalizations::chinese());
        QTRY_COMPARE(button->text(), QStringLiteral("时间范围"));
        QCOMPARE(button->accessibleName(), QStringLiteral("时间范围"));
        QCOMPARE(button->toolTip(), QStringLiteral("时间范围"));
        f.scope.setLocalizations(AppLocalizations::english());
        // The language is put back, and waited for, because the titles compared further down are
        // English.
        QTRY_COMPARE(button->text(), QStringLiteral("Time range"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(button));
        ListPageFixture::choose(button, QStringLiteral("recently-updated-window-10080"));
        QTRY_COMPARE(f.settings->recentlyUpdatedWindowMinutes(), 10080);
        QTRY_COMPARE(f.find<QLabel>(QStringLiteral("list-title"))->text(), QStringLiteral("Last 7 days"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(button));
        // Checks both directions: the action of the chosen window is marked and the others are
        // not, so a mark left on the old choice would fail too.
        for (QAction *action : openPopupMenu(button)->actions())
            QCOMPARE(action->isChecked(), action->objectName() == QStringLiteral("recently-updated-window-10080"));
        openPopupMenu(button)->close();
    }

    void addingToTemplatesTellsTheCount()
    {
        ListPageFixture f(false);
        const Todo todo = f.add(QStringLiteral("a"));
        f.open(TodoListPageKind::of(TodoListTarget::orphan()));
        auto adding = start(finished(f.page->addTodoToTemplates(todo)));
        QTRY_VERIFY(adding.done());
        QTRY_COMPARE(f.snackText(), QStringLiteral("Added 1 to My Templates"));
        // The fixture now answers the page with 0 templates added, which the page has to report as
        // a failure and not as "Added 0".
        f.templatesAnswer = 0;
        // Removes the first message, so the text read next can come only from the second call.
        Route::of(f.page)->snackBars()->clear();
        auto failing = start(finished(f.page->addTodoToTemplates(todo)));
        QTRY_VERIFY(failing.done());
        QTRY_COMPARE(f.snackText(), QStringLiteral("Couldn\u2019t add to templates"));
    }

private:
    // Kept out of the slots section so that Qt Test doesn't run it as a test. It names the row
    // that divides the search results.
    static QString s_divider() { return QStringLiteral("search-divider"); }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file;
// without it the class's meta-object code is missing and the link fails.
VELLORA_TEST_MAIN(TodoListPageTest)
#include "todo_category_detail_page_test.moc"
