// The home page's "My Lists" section: layouts and grid sizes, the list menu, pinning with its
// guide, Other, the collapsed lists, share and print through their seams.
#include "features/home/home_list_tiles.h"
#include "features/home/home_lists_model.h"
#include "features/home/home_lists_section.h"
#include "lists_fixture.h"
#include "platform/print/system_print.h"
#include "support/build_paths.h"
#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/keyed_list.h" // reorderable.h's inline list() needs it whole
#include "ui/popup_menu.h"
#include "ui/reorderable.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;

namespace {

// Writes each separator as "|", so that one comparison covers both the order of the entries and
// their grouping.
QStringList keysOf(const QList<MenuEntry> &entries)
{
    QStringList keys;
    for (const MenuEntry &entry : entries)
        keys.append(entry.isSeparator() ? QStringLiteral("|") : entry.key);
    return keys;
}

// Puts a real home page over the controllers of ListsFixture and replaces what would leave the
// page, such as dialogs, sharing and printing, with lambdas that record their calls. Collapsing
// and reordering still reach the real settings.
struct HomeListsFixture : ListsFixture
{
    // The default width is narrow enough for the single-column page; the split view test passes
    // 1100 by 800.
    explicit HomeListsFixture(bool chinese = true, QSize size = {520, 900})
        : ListsFixture(chinese, size)
    {}

    // Has to run before tile(), settle(), activeIds() and the other helpers that use `home`, which
    // is null until then. Lists and settings are usually prepared first, so the first build
    // already shows them.
    TodoListPage *makeHome()
    {
        HomePageServices services;
        services.listPage = [](const HomeListPageRequest &request) -> QWidget * {
            auto *page = new Page;
            page->setObjectName(QStringLiteral("stand-in-") + request.title);
            return page;
        };
        // Records the id before answering, so refused attempts are counted too. This coroutine and
        // those below never suspend, so they are done with their captures before the call returns.
        services.verifyPrivateList = [this](ActionContext, TodoCategory list) -> QCoro::Task<bool> {
            verified.append(list.id);
            co_return verifyAnswer;
        };
        services.actions.setCategoryCollapsed = [this](QString id, bool collapsed) {
            return settings->setCategoryCollapsed(id, collapsed);
        };
        // Keeps the indices as the page sent them, then applies them. `to` is the gap to insert
        // at, counted before the list is taken out: {0, 2} turns A B C into B A C.
        services.actions.reorderCategories = [this](qsizetype from, qsizetype to) {
            reorders.append({from, to});
            return settings->reorderCategories(from, to);
        };
        // Editing and deleting are only recorded. The list stays in the settings, so its menu can
        // be opened again afterwards.
        services.actions.editList = [this](ActionContext, TodoCategory list) -> QCoro::Task<void> {
            edited.append(list.id);
            co_return;
        };
        services.actions.deleteList = [this](ActionContext, TodoCategory list) -> QCoro::Task<void> {
            deleted.append(list.id);
            co_return;
        };
        // Called by the page, which hands itself over so that the section can be built for it.
        services.listsSection = [this](TodoListPage &page) {
            HomeListsSectionServices lists;
            lists.sharePreview = [this](QWidget *, TodoSharePreviewRequest request) -> QCoro::Task<void> {
                shared.append(request);
                co_return;
            };
            // The HTML and the job name are kept together, so a test can read the document that
            // would have gone to the printer.
            lists.print = [this](QString html, QString jobName) -> QCoro::Task<void> {
                printed.append({html, jobName});
                if (printFailure)
                    throw SystemPrintException(*printFailure);
                co_return;
            };
            return makeHomeListsSection(page, std::move(lists));
        };
        home = new TodoListPage(HomePageArgs{.todoController = &todos,
                                             .settingsController = settings.get(),
                                             .localization = &scope,
                                             .clock = &clock,
                                             .services = std::move(services)});
        // `home` is already assigned here, which settle() relies on.
        window.navigator->setRootPage(home);
        settle();
        return home;
    }

    // Brings the page up to date with the controllers. Widgets found earlier may be deleted by
    // this, so pointers from before a settle() should be looked up again or held in a QPointer.
    void settle() const
    {
        // Several rounds, because handling one posted event can post the next.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Rebuilds explicitly, so a change made just before is shown without waiting for the page
        // to get to it. processEvents alone does not deliver deferred deletes, hence the separate
        // call below.
        home->rebuild();
        QCoreApplication::processEvents();
        // The rows a rebuild replaced go now, so lookups find only the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Settles first, so a lookup sees the current state, and gives null when there is no such
    // tile. Tests use that null to show that a tile is absent.
    HomeListTile *tile(const QString &name) const
    {
        settle();
        return home->findChild<HomeListTile *>(name);
    }

    // `list` need not exist: a to-do put in "gone_list" is what makes the Other tile appear.
    Todo addTodo(const QString &title, const QString &list)
    {
        const std::optional<Todo> made =
            todos.create(NewTodo{.title = title, .categoryId = list, .categoryIds = {list}});
        // This function returns a value, so QVERIFY cannot be used in it; qFatal ends the run
        // instead of continuing with an empty optional.
        if (!made)
            qFatal("refused");
        return *made;
    }

    // Opens the menu of a tile and chooses `key`; the menu's keys in order.
    QStringList menuOf(const QString &name, const QString &choose = {}) const
    {
        // A QPointer, because the chosen action can rebuild the section and delete the tile
        // together with this button.
        QPointer<MenuButton> button = tile(name)->menuButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The menu may open only after some events, so the predicate keeps asking and leaves the
        // menu it found in `menu`.
        if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(button)) != nullptr; }))
            qFatal("no menu");
        QStringList keys;
        QAction *chosen = nullptr;
        // The action is only remembered here and triggered after the loop, so the keys are
        // complete before its handler can change anything.
        for (QAction *action : menu->actions()) {
            keys.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
            if (action->objectName() == choose)
                chosen = action;
        }
        if (chosen)
            chosen->trigger();
        // Triggering an action from code does not close its menu as a click would.
        menu->close();
        // A button that was deleted meanwhile counts as closed; its null check has to come first.
        if (!QTest::qWaitFor([&] { return !button || !button->isMenuOpen(); }))
            qFatal("the menu stayed open");
        return keys;
    }

    // Gives an empty string when no bar is shown, so it can be polled with QTRY_COMPARE until the
    // message arrives.
    QString snackText() const
    {
        QFrame *bar = Route::of(home)->snackBars()->currentBar();
        if (!bar)
            return {};
        QStringList texts;
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(u' ');
    }

    // The body has one of two names depending on the layout: the grid if it is there, otherwise
    // the rows. The result is null when neither exists.
    ReorderableGrid *reorderable() const
    {
        settle();
        return home->findChild<ReorderableGrid *>(home->findChild<ReorderableGrid *>(QStringLiteral("home-lists-grid"))
                                                      ? QStringLiteral("home-lists-grid")
                                                      : QStringLiteral("home-lists-rows"));
    }

    // The order the page itself holds, without collapsed lists. It does not settle, so it shows
    // what the page knows at this moment.
    QStringList activeIds() const
    {
        QStringList ids;
        for (const TodoCategory &list : home->activeCategoryLists())
            ids.append(list.id);
        return ids;
    }

    // Presses on cell `from` and holds it until the drag lifts it.
    bool lift(ReorderableGrid *grid, qsizetype from)
    {
        // The press must go to the innermost child under the cell's centre, as a real one would.
        // mapFrom turns the grid's coordinates into that child's, and `pressed` keeps it for
        // release().
        const QPoint start = grid->cellRect(from).center();
        pressed = grid->childAt(start);
        QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->mapFrom(grid, start));
        // The drag starts only after the press has been held for a while; false after three
        // seconds means it never lifted.
        return QTest::qWaitFor([grid] { return grid->reorderer()->isDragging(); }, 3000);
    }

    // Moves the held cell from `from` onto cell `onto` in small steps, as a hand would.
    void moveTo(ReorderableGrid *grid, qsizetype from, qsizetype onto)
    {
        // Both centres are read before the first move, since cells may shift to make room once the
        // drag passes over them.
        const QPoint start = grid->cellRect(from).center();
        const QPoint end = grid->cellRect(onto).center();
        // Six equal steps: over 120 pixels the moves land at 20, 40 and so on, and the last one
        // exactly on the target's centre.
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(grid, start + (end - start) * i / 6);
    }

    // The release goes to the pressed widget, as a real one would (the press's implicit grab).
    void release(ReorderableGrid *grid, qsizetype onto)
    {
        QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(grid, grid->cellRect(onto).center()));
    }

    TodoListPage *home = nullptr;
    // Set by lift() and used by release(). It becomes null if the widget is deleted during the
    // drag.
    QPointer<QWidget> pressed;
    // The moves in the order they arrived, as {from, to}. Changes made directly on the settings do
    // not show up here.
    QList<std::pair<qsizetype, qsizetype>> reorders;
    QStringList verified;
    bool verifyAnswer = true;
    QStringList edited;
    QStringList deleted;
    QList<TodoSharePreviewRequest> shared;
    QList<std::pair<QString, QString>> printed;
    std::optional<QString> printFailure;
};

} // namespace

// Lets QTest store the two enums as values in the columns of the data tables below.
Q_DECLARE_METATYPE(HomeListsGridSize)
Q_DECLARE_METATYPE(HomeListsLayoutMode)

class HomeListsSectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `from` and `to` refer to the lists as shown, a b c d, with `to` as a gap from 0 to 4. The
    // last two columns are the same move on the current lists, and -1 stands for no move.
    void dropsCarriedOverToTheCurrentLists_data()
    {
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("newFrom");
        QTest::addColumn<int>("newTo");
        const QStringList same{"a", "b", "c", "d"};
        QTest::newRow("unchanged: as reported") << same << 0 << 2 << 0 << 2;
        QTest::newRow("unchanged: to the end") << same << 1 << 4 << 1 << 4;
        // Shown a b c d; meanwhile d moved to the front.
        QTest::newRow("reordered: a behind b") << QStringList{"d", "a", "b", "c"} << 0 << 2 << 1 << 3;
        // Moving up keeps the list that followed the gap as its neighbour: c goes before a, and in
        // d a b c those are at 3 and 1.
        QTest::newRow("reordered: c before a") << QStringList{"d", "a", "b", "c"} << 2 << 0 << 3 << 1;
        // Moving to the end means behind d. With n in front, a is at 1 and the gap behind d is 5.
        QTest::newRow("a list added in front") << QStringList{"n", "a", "b", "c", "d"} << 0 << 4 << 1 << 5;
        QTest::newRow("the moved list is gone") << QStringList{"b", "c", "d"} << 0 << 2 << -1 << -1;
        // The drop was behind b. With b gone there is no move, although c, which followed the gap,
        // is still there.
        QTest::newRow("the neighbour is gone") << QStringList{"a", "c", "d"} << 0 << 2 << -1 << -1;
        // a already stands right behind b, so the move would change nothing and none is reported.
        QTest::newRow("already there now") << QStringList{"b", "a", "c", "d"} << 0 << 2 << -1 << -1;
    }

    void dropsCarriedOverToTheCurrentLists()
    {
        QFETCH(QStringList, current);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, newFrom);
        QFETCH(int, newTo);
        const auto move = listMoveOnCurrent({"a", "b", "c", "d"}, current, from, to);
        if (newFrom < 0) {
            QVERIFY(!move);
            return;
        }
        QVERIFY(move);
        QCOMPARE(*move, (std::pair<qsizetype, qsizetype>(newFrom, newTo)));
    }

    // `onto` is the cell the pointer ends on and `newIndex` the gap reported. Going down, the list
    // lands behind that cell, so 0 onto 3 reports 4; going up it lands before it, so 3 onto 0
    // reports 0.
    void dragReordersTheLists_data()
    {
        QTest::addColumn<HomeListsLayoutMode>("layout");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<int>("newIndex");
        QTest::addColumn<QString>("order");
        QTest::newRow("grid: first behind the second") << HomeListsLayoutMode::grid << 0 << 1 << 2 << "BACD";
        QTest::newRow("grid: second before the first") << HomeListsLayoutMode::grid << 1 << 0 << 0 << "BACD";
        QTest::newRow("grid: down a row") << HomeListsLayoutMode::grid << 0 << 3 << 4 << "BCDA";
        QTest::newRow("rows: first behind the second") << HomeListsLayoutMode::list << 0 << 1 << 2 << "BACD";
        QTest::newRow("rows: last to the front") << HomeListsLayoutMode::list << 3 << 0 << 0 << "DABC";
    }

    void dragReordersTheLists()
    {
        QFETCH(HomeListsLayoutMode, layout);
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(int, newIndex);
        QFETCH(QString, order);
        HomeListsFixture f(false);
        // List ids are generated, so each is mapped back to its letter and the final order can be
        // written as a word such as "BCDA".
        QHash<QString, QChar> letters;
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
            letters.insert(f.addList(name).id, name.front());
        // The folded list and the to-do with an unknown list add tiles that must stay out of the
        // drag.
        const TodoCategory folded = f.addList(QStringLiteral("Folded"));
        f.settings->setCategoryCollapsed(folded.id, true);
        f.addTodo(QStringLiteral("lost"), QStringLiteral("gone_list"));
        f.settings->setHomeListsLayoutMode(layout);
        f.makeHome();
        // Without this the folded list has no tile, and the check of its parent below would have
        // nothing to look at.
        f.home->setCollapsedSectionExpanded(true);
        ReorderableGrid *grid = f.reorderable();
        QVERIFY(grid);
        const QString prefix = layout == HomeListsLayoutMode::grid ? QStringLiteral("grid-") : QStringLiteral("list-");
        // Only the user's active lists take part: not New List, Other or the folded list.
        QStringList keys;
        for (const ReorderableGrid::Cell &cell : grid->cells())
            keys.append(cell.key);
        QStringList expected;
        for (const QString &id : f.activeIds())
            expected.append(prefix + id);
        QCOMPARE(keys, expected);
        // tile() rebuilds the page once more, and `grid` is used after it, so a rebuild has to
        // keep the same grid widget.
        QVERIFY(f.tile(prefix + folded.id)->parentWidget() != grid);
        QVERIFY(f.home->findChild<QWidget *>(QStringLiteral("home-list-other"))->parentWidget() != grid);

        QVERIFY(f.lift(grid, from));
        f.moveTo(grid, from, onto);
        // The release uses the target the drag has at that moment, so the test waits for it to
        // arrive first.
        QTRY_COMPARE(grid->reorderer()->targetIndex(), qsizetype(onto));
        f.release(grid, onto);
        // Exactly one call: the moves on the way must not reorder anything before the release.
        QCOMPARE(f.reorders, (QList<std::pair<qsizetype, qsizetype>>{{from, newIndex}}));
        QString now;
        for (const QString &id : f.activeIds())
            now.append(letters.value(id));
        QCOMPARE(now, order);
        // The body follows the new order; the press that became a drag opened nothing.
        QTRY_COMPARE(f.reorderable()->cells().first().key, prefix + f.activeIds().first());
        QVERIFY(!f.window.navigator->findChild<QWidget *>(QStringLiteral("stand-in-A")));
    }

    void keyboardMovesAList()
    {
        HomeListsFixture f(false);
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            f.addList(name);
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        f.makeHome();
        const QStringList before = f.activeIds();
        HomeListTile *first = f.tile(QStringLiteral("grid-") + before.first());
        first->setFocus();
        // The shortcut is meant for the focused tile, and focus arrives only once the window is
        // active.
        QTRY_VERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        // One step down is reported as gap 2, just like a drag of the first list behind the
        // second.
        QCOMPARE(f.reorders, (QList<std::pair<qsizetype, qsizetype>>{{0, 2}}));
        QCOMPARE(f.activeIds(), (QStringList{before[1], before[0], before[2]}));
    }

    // A change arriving while a card is held neither drops nor moves it; the body catches up after
    // the drop, and the drop lands where the user put it among the lists as they are now.
    void changeDuringADrag()
    {
        HomeListsFixture f;
        QList<TodoCategory> lists;
        for (const QString &name :
             {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")})
            lists.append(f.addList(name));
        // More to-dos than the two a medium card previews, so the screenshot shows a full card.
        for (int i = 0; i < 3; ++i)
            f.addTodo(QStringLiteral("待办 %1").arg(i), lists[1].id);
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        f.settings->setHomeListsGridSize(HomeListsGridSize::medium);
        f.makeHome();
        // A QPointer, so that replacing the grid during the drag would show as null below.
        QPointer<ReorderableGrid> grid = f.reorderable();
        QVERIFY(f.lift(grid, 0));
        f.moveTo(grid, 0, 1);
        QTRY_COMPARE(grid->reorderer()->targetIndex(), qsizetype(1));

        // A shot of the drag in progress.
        const QString folder = test::buildPath(u"/screenshots/lists-menu");
        QDir().mkpath(folder);
        QVERIFY(f.window.grab().save(folder + QStringLiteral("/home-lists-grid-drag-zh-light.png")));
        VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("home-lists-grid-drag-zh-light"));

        // Another device moves 丁 to the front and pins 丙.
        QVERIFY(f.settings->reorderCategories(3, 0));
        f.settings->setPinnedListId(lists[2].id);
        // Gives the page every chance to redraw: a rebuild, the pending events and the deferred
        // deletes. The held card and its grid must outlast all three.
        f.home->rebuild();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(grid);
        QVERIFY(grid->reorderer()->isDragging());
        QCOMPARE(grid->reorderer()->targetIndex(), qsizetype(1));
        // Searched directly on the page: the card is still the old one, so the new pin is not on
        // it yet.
        QVERIFY(!f.home->findChild<HomeListTile *>(QStringLiteral("grid-") + lists[2].id)->content().isPinned);

        // 甲 dropped behind 乙: 丁 甲 乙 丙 → 丁 乙 甲 丙.
        f.release(grid, 1);
        // On screen the drop was 0 to 2, behind 乙. In the current order 甲 is at 1 and the gap
        // behind 乙 is 3, which is what must be sent.
        QCOMPARE(f.reorders, (QList<std::pair<qsizetype, qsizetype>>{{1, 3}}));
        QCOMPARE(f.activeIds(), (QStringList{lists[3].id, lists[1].id, lists[0].id, lists[2].id}));
        QTRY_VERIFY(f.tile(QStringLiteral("grid-") + lists[2].id)->content().isPinned);
        QCOMPARE(f.reorderable()->cells().first().key, QStringLiteral("grid-") + lists[3].id);
    }

    void menuComposition()
    {
        const HomeListMenuActions all;
        // The three flags are pinned, collapsed and Chinese, in this order; a default
        // HomeListMenuActions offers every entry.
        QCOMPARE(keysOf(categoryListMenuEntries(false, false, true, all)),
                 (QStringList{"list-pin", "|", "list-share", "list-print", "|", "list-edit", "list-collapse", "|",
                              "list-delete"}));
        // A private list has no pin: no empty first group and no leading separator.
        HomeListMenuActions privateList;
        privateList.pin = false;
        QCOMPARE(keysOf(categoryListMenuEntries(true, false, false, privateList)),
                 (QStringList{"list-share", "list-print", "|", "list-edit", "list-collapse", "|", "list-delete"}));
        const QList<MenuEntry> en = categoryListMenuEntries(true, true, false, all);
        QCOMPARE(en.first().text, QStringLiteral("Unpin from widget"));
        // Separators count as entries: pin is 0, share and print are 2 and 3, edit is 5 and
        // collapse is 6.
        QCOMPARE(en.at(6).text, QStringLiteral("Uncollapse"));
        const QList<MenuEntry> zh = categoryListMenuEntries(false, false, true, all);
        QCOMPARE(zh.first().text, QStringLiteral("钉到小组件"));
        QCOMPARE(zh.at(6).text, QStringLiteral("折叠清单"));
        QCOMPARE(zh.last().text, QStringLiteral("删除清单"));
    }

    void previewTitles()
    {
        Todo blank;
        blank.title = QStringLiteral("   ");
        Todo a;
        a.title = QStringLiteral(" a ");
        Todo b;
        b.title = QStringLiteral("b");
        const TodoSnapshot open = TodoSnapshot::of({blank, a, b});
        // The limit applies to the to-dos before blank ones are dropped: the first two are the
        // blank one and " a ", which leaves only the trimmed "a".
        QCOMPARE(gridPreviewTitles(open, 2), QStringList{QStringLiteral("a")});
        QCOMPARE(gridPreviewTitles(open, 5), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(gridPreviewTitles(open, 0), QStringList{});
    }

    void listLayoutRows()
    {
        HomeListsFixture f;
        const TodoCategory work = f.addList(QStringLiteral("工作"));
        // A list with a passcode, here "1234", is a private one.
        const TodoCategory secret = f.addList(QStringLiteral("私密"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        f.addTodo(QStringLiteral("a"), work.id);
        f.makeHome();
        HomeListTile *row = f.tile(QStringLiteral("list-") + work.id);
        QVERIFY(row);
        // Completed to-dos over all to-dos of the list.
        QCOMPARE(row->progressText(), QStringLiteral("0/1"));
        QVERIFY(f.tile(QStringLiteral("list-") + secret.id));
        // No to-do has lost its list here, so there is no Other row.
        QVERIFY(!f.home->findChild<QWidget *>(QStringLiteral("home-list-other")));
        QVERIFY(f.home->findChild<QWidget *>(QStringLiteral("home-lists-layout-list"))->isVisible());
        // The size choice belongs to the grid layout; in rows it exists but is hidden.
        QVERIFY(!f.home->findChild<QWidget *>(QStringLiteral("home-lists-grid-size"))->isVisible());

        // The private list: the pin stays out even when its id is stored as the pinned list.
        QCOMPARE(f.menuOf(QStringLiteral("list-") + secret.id).first(), QStringLiteral("list-share"));
        QVERIFY(!f.tile(QStringLiteral("list-") + secret.id)->content().isPinned);
    }

    void gridSizes_data()
    {
        QTest::addColumn<HomeListsGridSize>("size");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("previews");
        QTest::newRow("small") << HomeListsGridSize::small << 3 << 78 << 0;
        QTest::newRow("medium") << HomeListsGridSize::medium << 2 << 114 << 2;
        QTest::newRow("large") << HomeListsGridSize::large << 2 << 168 << 5;
    }

    void gridSizes()
    {
        QFETCH(HomeListsGridSize, size);
        QFETCH(int, columns);
        QFETCH(int, height);
        QFETCH(int, previews);
        HomeListsFixture f;
        QList<TodoCategory> lists;
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
            lists.append(f.addList(name));
        const TodoCategory secret =
            f.addList(QStringLiteral("S"), QStringLiteral("list_alt"), QStringLiteral("none"), QStringLiteral("1234"));
        // Seven to-dos are more than the five a large card previews, so the expected numbers are
        // the limit of each size and not the amount available.
        for (int i = 0; i < 7; ++i) {
            f.addTodo(QStringLiteral("todo %1").arg(i), lists.first().id);
            f.addTodo(QStringLiteral("hidden %1").arg(i), secret.id);
        }
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        f.settings->setHomeListsGridSize(size);
        f.makeHome();
        HomeListTile *first = f.tile(QStringLiteral("grid-") + lists.first().id);
        QVERIFY(first);
        QCOMPARE(first->height(), height);
        QCOMPARE(first->content().previewTitles.size(), previews);
        auto *grid = f.home->findChild<ReorderableGrid *>(QStringLiteral("home-lists-grid"));
        QCOMPARE(grid->columns(), columns);
        QCOMPARE(grid->rowHeight(), height);
        QCOMPARE(grid->spacing(), 8);
        const HomeListTile *hidden = f.tile(QStringLiteral("grid-") + secret.id);
        // A private list never shows titles on its card, even in sizes that have room for them.
        QVERIFY(hidden->content().previewTitles.isEmpty());
        QVERIFY(f.home->findChild<QWidget *>(QStringLiteral("home-lists-grid-size"))->isVisible());
    }

    void splitViewUsesRowsWithoutControls()
    {
        HomeListsFixture f(true, {1100, 800});
        const TodoCategory work = f.addList(QStringLiteral("工作"));
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        f.makeHome();
        // The layout follows the width the page really gets, which may come some events after it
        // is shown.
        QTRY_VERIFY(f.home->isSplitLayout());
        // The stored grid choice is overruled in split view: the tile has the "list-" name of a
        // row.
        QVERIFY(f.tile(QStringLiteral("list-") + work.id));
        QVERIFY(!f.home->findChild<QWidget *>(QStringLiteral("home-lists-layout-grid"))->isVisible());
        QVERIFY(!f.home->findChild<QWidget *>(QStringLiteral("home-lists-grid-size"))->isVisible());
    }

    void otherAndCollapsed()
    {
        HomeListsFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        const TodoCategory old = f.addList(QStringLiteral("Old"));
        f.addTodo(QStringLiteral("lost"), QStringLiteral("gone_list"));
        f.makeHome();
        QVERIFY(f.tile(QStringLiteral("home-list-other")));
        QCOMPARE(f.tile(QStringLiteral("home-list-other"))->content().subtitle,
                 QStringLiteral("Original list deleted; please re-categorize"));
        // Other is not a list of the user, so there is nothing to pin, edit or delete.
        QVERIFY(!f.tile(QStringLiteral("home-list-other"))->menuButton());

        f.menuOf(QStringLiteral("list-") + old.id, QStringLiteral("list-collapse"));
        // Collapsing goes through the page's service into the stored settings, and only then does
        // the page move the row.
        QTRY_VERIFY(f.stored(old.id)->isCollapsed);
        f.settle();
        auto *toggle = f.home->findChild<QPushButton *>(QStringLiteral("home-collapsed-lists"));
        QVERIFY(toggle);
        QVERIFY(toggle->text().startsWith(QStringLiteral("Collapsed  1  ▾")));
        // While the section is closed, its rows are not built at all.
        QVERIFY(!f.tile(QStringLiteral("list-") + old.id));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(f.tile(QStringLiteral("list-") + old.id));
        f.settle();
        // The button is looked up again, since opening the section may have replaced the one in
        // `toggle`.
        QVERIFY(f.home->findChild<QPushButton *>(QStringLiteral("home-collapsed-lists"))->text().contains(u'▴'));
        // Uncollapsing keeps the key "list-collapse"; just the text of the entry differs.
        QCOMPARE(f.menuOf(QStringLiteral("list-") + old.id).at(6), QStringLiteral("list-collapse"));
        QVERIFY(f.tile(QStringLiteral("list-") + work.id));

        f.menuOf(QStringLiteral("list-") + work.id, QStringLiteral("list-edit"));
        f.menuOf(QStringLiteral("list-") + work.id, QStringLiteral("list-delete"));
        QTRY_COMPARE(f.deleted, QStringList{work.id});
        QCOMPARE(f.edited, QStringList{work.id});
    }

    void pinWithGuideOnce()
    {
        HomeListsFixture f;
        const TodoCategory a = f.addList(QStringLiteral("A"));
        const TodoCategory b = f.addList(QStringLiteral("B"));
        f.makeHome();
        f.menuOf(QStringLiteral("list-") + a.id, QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), a.id);
        QTRY_COMPARE(f.topName(), QStringLiteral("pinned-widget-guide"));
        f.click(QStringLiteral("pinned-widget-guide-ok"));
        QTRY_VERIFY(f.settings->pinnedListWidgetGuideSeen());
        QTRY_VERIFY(f.tile(QStringLiteral("list-") + a.id)->content().isPinned);
        QCOMPARE(f.tile(QStringLiteral("list-") + a.id)->menuButton()->accessibleName(),
                 QStringLiteral("已钉到小组件"));
        // The guide has to be gone before the spy starts, or its closing would count as a route
        // change.
        QTRY_VERIFY(f.topName() != QStringLiteral("pinned-widget-guide"));

        const QSignalSpy routes(f.window.navigator, &Navigator::routesChanged);
        f.menuOf(QStringLiteral("list-") + b.id, QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), b.id);
        // Once the tile shows the new pin, the guide would have opened: nothing did.
        QTRY_VERIFY(f.tile(QStringLiteral("list-") + b.id)->content().isPinned);
        QCOMPARE(routes.count(), 0);
        // Choosing the pin of the list that is already pinned takes it off, leaving no pinned
        // list.
        f.menuOf(QStringLiteral("list-") + b.id, QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), std::nullopt);
    }

    void shareAndPrintAskThePasscodeFirst()
    {
        HomeListsFixture f(false);
        const TodoCategory secret =
            f.addList(QStringLiteral("S"), QStringLiteral("list_alt"), QStringLiteral("none"), QStringLiteral("1234"));
        const TodoCategory empty = f.addList(QStringLiteral("Empty"));
        // The title contains markup characters, so the printed HTML shows whether they were
        // escaped.
        f.addTodo(QStringLiteral("<b>x</b> & y"), secret.id);
        f.makeHome();
        f.verifyAnswer = false;
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-share"));
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-print"));
        // Printing the empty list answers on screen after the refused attempts had their turn;
        // it prints nothing either.
        f.menuOf(QStringLiteral("list-") + empty.id, QStringLiteral("list-print"));
        QTRY_COMPARE(f.snackText(), QStringLiteral("No unfinished todos to print"));
        // One check for sharing and one for printing. The empty list has no passcode, so it asks
        // for none.
        QCOMPARE(f.verified.size(), 2);
        QVERIFY(f.shared.isEmpty() && f.printed.isEmpty());

        f.verifyAnswer = true;
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-share"));
        QTRY_COMPARE(f.shared.size(), 1);
        QCOMPARE(f.shared.first().title, QStringLiteral("S"));
        // Sharing a list starts with its unfinished to-dos only.
        QVERIFY(!f.shared.first().initialIncludeCompleted);
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-print"));
        QTRY_COMPARE(f.printed.size(), 1);
        // The title appears as text: < and > become &lt; and &gt;, and & becomes &amp;.
        QVERIFY(f.printed.first().first.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        // The list's groups are completed with the default one.
        QVERIFY(f.printed.first().first.contains(QStringLiteral("<div class=\"group\">")));
    }
};

VELLORA_TEST_MAIN(HomeListsSectionTest)
#include "home_lists_section_test.moc"
