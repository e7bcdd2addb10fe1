// The home page's "My Lists" section: layouts and grid sizes, the list menu, pinning with its
// guide, Other, the collapsed lists, share and print through their seams.
#include "features/home/home_list_tiles.h"
#include "features/home/home_lists_model.h"
#include "features/home/home_lists_section.h"
#include "lists_fixture.h"
#include "platform/print/system_print.h"
#include "support/test_main.h"
#include "ui/popup_menu.h"
#include "ui/snack_bar.h"

#include <QGridLayout>
#include <QMenu>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

QStringList keysOf(const QList<MenuEntry> &entries)
{
    QStringList keys;
    for (const MenuEntry &entry : entries)
        keys.append(entry.isSeparator() ? QStringLiteral("|") : entry.key);
    return keys;
}

struct HomeListsFixture : ListsFixture
{
    explicit HomeListsFixture(bool chinese = true, QSize size = {520, 900})
        : ListsFixture(chinese, size)
    {}

    TodoListPage *makeHome()
    {
        HomePageServices services;
        services.listPage = [](const HomeListPageRequest &request) -> QWidget * {
            auto *page = new Page;
            page->setObjectName(QStringLiteral("stand-in-") + request.title);
            return page;
        };
        services.verifyPrivateList = [this](ActionContext, TodoCategory list) -> QCoro::Task<bool> {
            verified.append(list.id);
            co_return verifyAnswer;
        };
        services.actions.setCategoryCollapsed = [this](QString id, bool collapsed) {
            return settings->setCategoryCollapsed(id, collapsed);
        };
        services.actions.editList = [this](ActionContext, TodoCategory list) -> QCoro::Task<void> {
            edited.append(list.id);
            co_return;
        };
        services.actions.deleteList = [this](ActionContext, TodoCategory list) -> QCoro::Task<void> {
            deleted.append(list.id);
            co_return;
        };
        services.listsSection = [this](TodoListPage &page) {
            HomeListsSectionServices lists;
            lists.sharePreview = [this](QWidget *, TodoSharePreviewRequest request) -> QCoro::Task<void> {
                shared.append(request);
                co_return;
            };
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
        window.navigator->setRootPage(home);
        settle();
        return home;
    }

    void settle() const
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        home->rebuild();
        QCoreApplication::processEvents();
        // The rows a rebuild replaced go now, so lookups find only the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HomeListTile *tile(const QString &name) const
    {
        settle();
        return home->findChild<HomeListTile *>(name);
    }

    Todo addTodo(const QString &title, const QString &list)
    {
        const std::optional<Todo> made =
            todos.create(NewTodo{.title = title, .categoryId = list, .categoryIds = {list}});
        if (!made)
            qFatal("refused");
        return *made;
    }

    // Opens the menu of a tile and chooses `key`; the menu's keys in order.
    QStringList menuOf(const QString &name, const QString &choose = {}) const
    {
        QPointer<MenuButton> button = tile(name)->menuButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(button)) != nullptr; }))
            qFatal("no menu");
        QStringList keys;
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            keys.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
            if (action->objectName() == choose)
                chosen = action;
        }
        if (chosen)
            chosen->trigger();
        menu->close();
        if (!QTest::qWaitFor([&] { return !button || !button->isMenuOpen(); }))
            qFatal("the menu stayed open");
        return keys;
    }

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

    TodoListPage *home = nullptr;
    QStringList verified;
    bool verifyAnswer = true;
    QStringList edited;
    QStringList deleted;
    QList<TodoSharePreviewRequest> shared;
    QList<std::pair<QString, QString>> printed;
    std::optional<QString> printFailure;
};

} // namespace

Q_DECLARE_METATYPE(HomeListsGridSize)

class HomeListsSectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridDropConversion_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("oldIndex");
        QTest::addColumn<int>("newIndex");
        QTest::newRow("first behind the second") << 0 << 1 << 0 << 2;
        QTest::newRow("second before the first") << 1 << 0 << 1 << 0;
        QTest::newRow("down by three") << 1 << 4 << 1 << 5;
        QTest::newRow("to the front") << 3 << 0 << 3 << 0;
        QTest::newRow("dropped in place") << 2 << 2 << 2 << 2;
    }

    void gridDropConversion()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, oldIndex);
        QFETCH(int, newIndex);
        QCOMPARE(gridDropToListMove(from, to), (std::pair<qsizetype, qsizetype>(oldIndex, newIndex)));
    }

    void menuComposition()
    {
        const HomeListMenuActions all;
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
        QCOMPARE(gridPreviewTitles(open, 2), QStringList{QStringLiteral("a")});
        QCOMPARE(gridPreviewTitles(open, 5), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(gridPreviewTitles(open, 0), QStringList{});
    }

    void listLayoutRows()
    {
        HomeListsFixture f;
        const TodoCategory work = f.addList(QStringLiteral("工作"));
        const TodoCategory secret = f.addList(QStringLiteral("私密"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        f.addTodo(QStringLiteral("a"), work.id);
        f.makeHome();
        HomeListTile *row = f.tile(QStringLiteral("list-") + work.id);
        QVERIFY(row);
        QCOMPARE(row->progressText(), QStringLiteral("0/1"));
        QVERIFY(f.tile(QStringLiteral("list-") + secret.id));
        QVERIFY(!f.home->findChild<QWidget *>(QStringLiteral("home-list-other")));
        QVERIFY(f.home->findChild<QWidget *>(QStringLiteral("home-lists-layout-list"))->isVisible());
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
        auto *grid = f.home->findChild<QWidget *>(QStringLiteral("home-lists-grid"));
        QCOMPARE(static_cast<QGridLayout *>(grid->layout())->columnCount(), columns);
        QCOMPARE(static_cast<QGridLayout *>(grid->layout())->spacing(), 8);
        const HomeListTile *hidden = f.tile(QStringLiteral("grid-") + secret.id);
        QVERIFY(hidden->content().previewTitles.isEmpty());
        QVERIFY(f.home->findChild<QWidget *>(QStringLiteral("home-lists-grid-size"))->isVisible());
    }

    void splitViewUsesRowsWithoutControls()
    {
        HomeListsFixture f(true, {1100, 800});
        const TodoCategory work = f.addList(QStringLiteral("工作"));
        f.settings->setHomeListsLayoutMode(HomeListsLayoutMode::grid);
        f.makeHome();
        QTRY_VERIFY(f.home->isSplitLayout());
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
        QVERIFY(!f.tile(QStringLiteral("home-list-other"))->menuButton());

        f.menuOf(QStringLiteral("list-") + old.id, QStringLiteral("list-collapse"));
        QTRY_VERIFY(f.stored(old.id)->isCollapsed);
        f.settle();
        auto *toggle = f.home->findChild<QPushButton *>(QStringLiteral("home-collapsed-lists"));
        QVERIFY(toggle);
        QVERIFY(toggle->text().startsWith(QStringLiteral("Collapsed  1  ▾")));
        QVERIFY(!f.tile(QStringLiteral("list-") + old.id));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(f.tile(QStringLiteral("list-") + old.id));
        f.settle();
        QVERIFY(f.home->findChild<QPushButton *>(QStringLiteral("home-collapsed-lists"))->text().contains(u'▴'));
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

        f.menuOf(QStringLiteral("list-") + b.id, QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), b.id);
        QTest::qWait(50);
        QVERIFY(f.topName() != QStringLiteral("pinned-widget-guide"));
        f.menuOf(QStringLiteral("list-") + b.id, QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), std::nullopt);
    }

    void shareAndPrintAskThePasscodeFirst()
    {
        HomeListsFixture f(false);
        const TodoCategory secret =
            f.addList(QStringLiteral("S"), QStringLiteral("list_alt"), QStringLiteral("none"), QStringLiteral("1234"));
        const TodoCategory empty = f.addList(QStringLiteral("Empty"));
        f.addTodo(QStringLiteral("<b>x</b> & y"), secret.id);
        f.makeHome();
        f.verifyAnswer = false;
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-share"));
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-print"));
        QTRY_COMPARE(f.verified.size(), 2);
        QTest::qWait(20);
        QVERIFY(f.shared.isEmpty() && f.printed.isEmpty());

        f.verifyAnswer = true;
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-share"));
        QTRY_COMPARE(f.shared.size(), 1);
        QCOMPARE(f.shared.first().title, QStringLiteral("S"));
        QVERIFY(!f.shared.first().initialIncludeCompleted);
        f.menuOf(QStringLiteral("list-") + secret.id, QStringLiteral("list-print"));
        QTRY_COMPARE(f.printed.size(), 1);
        QVERIFY(f.printed.first().first.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));
        // The list's groups are completed with the default one.
        QVERIFY(f.printed.first().first.contains(QStringLiteral("<div class=\"group\">")));

        f.menuOf(QStringLiteral("list-") + empty.id, QStringLiteral("list-print"));
        QTRY_COMPARE(f.snackText(), QStringLiteral("No unfinished todos to print"));
        QCOMPARE(f.printed.size(), 1);
    }
};

VELLORA_TEST_MAIN(HomeListsSectionTest)
#include "home_lists_section_test.moc"
