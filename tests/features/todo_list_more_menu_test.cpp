/*
 * Tests the more menu of a to-do list page at two levels. The builders listMoreMenuEntries and
 * listPinTargetId are called directly with hand-made input, to fix which rows appear, what they
 * say and which id a list is pinned under. The other tests drive a page through MoreMenuFixture,
 * whose sync, edit, share and print services record their calls, and whose sync and print can be
 * told to fail. Such a test sets the fixture's fields, opens a page, picks a row by its key and
 * then checks the effect: a recorded call, a stored setting, the pin guide or a snack bar.
 */
#include "core/errors.h"
#include "features/lists/todo_list_more_menu.h"
#include "platform/print/system_print.h"
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;

namespace {

// The keys of the menu in order, "|" for a separator.
QStringList keysOf(const QList<MenuEntry> &entries)
{
    // menuKeys() below writes separators the same way, so entries from the builder and actions
    // read from an open QMenu can both be held against the same kind of expected list.
    QStringList keys;
    for (const MenuEntry &entry : entries)
        keys.append(entry.isSeparator() ? QStringLiteral("|") : entry.key);
    return keys;
}

// A list page with the more menu over recording stand-ins for sync, share and print.
struct MoreMenuFixture : ListPageFixture
{
    // The flag goes on to ListPageFixture and picks the page's language, which the expected texts
    // must follow: the button is called "更多" with true and "More" with false.
    explicit MoreMenuFixture(bool chinese = true)
        : ListPageFixture(chinese)
    {
        // This lambda and the service lambdas inside it capture this, so the fixture must stay at
        // one address and outlive whatever still holds them.
        customize = [this](TodoListPageArgs &args) {
            ListMoreMenuServices services;
            services.localization = &scope;
            services.syncNow = [this]() -> QCoro::Task<bool> {
                ++syncs;
                // The co_return below makes this lambda a coroutine, so the rethrown exception is
                // kept in the returned task and comes out where the task is awaited, not at the
                // call. The count goes up first, so a failing sync is counted as well.
                if (syncFailure)
                    std::rethrow_exception(syncFailure);
                co_return syncRan;
            };
            // Keeping the id is enough to show which list the page handed over; the context is not
            // looked at.
            services.editList = [this](ActionContext, TodoCategory list) -> QCoro::Task<void> {
                edited.append(list.id);
                co_return;
            };
            services.sharePreview = [this](QWidget *, TodoSharePreviewRequest request) -> QCoro::Task<void> {
                shared.append(request);
                co_return;
            };
            services.print = [this](QString html, QString jobName) -> QCoro::Task<void> {
                // The entry is stored before the throw, so a failed print also leaves one in
                // printed. A test that counts entries after setting printFailure has to allow for
                // it.
                printed.append({html, jobName});
                if (printFailure)
                    throw SystemPrintException(*printFailure);
                co_return;
            };
            // Reads the field at each call instead of copying its value now, so a test may still
            // change place after the fixture is built.
            services.pinnedListPlace = [this] { return place; };
            // services is captured by value because the local object ends with this hook, while
            // the factory is stored in args and called later.
            args.actions.createMoreButton = [services](TodoCategoryDetailPage &listPage, QWidget *parent) {
                return createListMoreButton(listPage, parent, services);
            };
        };
    }

    // Looks the button up by object name at each call instead of caching it, so that after a
    // second open() on the same fixture it comes from the page that is current then. A page must
    // be open first.
    MenuButton *more() const { return page->findChild<MenuButton *>(QStringLiteral("list-more-button")); }

    // Where the desktop shows the pinned list.
    PinnedListPlace place = PinnedListPlace::systemTray;

    // Opens the menu, returns its keys and closes it again.
    QStringList menuKeys() const
    {
        // The menu may appear some time after the click, so qWaitFor keeps events running until it
        // is found. A failure ends in qFatal because QVERIFY expands to a bare return, which a
        // function with a return value cannot contain.
        QTest::mouseClick(more(), Qt::LeftButton);
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(more())) != nullptr; }))
            qFatal("the more menu did not open");
        QStringList keys;
        // The names are copied out before close(), so the result does not depend on how long the
        // menu object lives.
        for (QAction *action : menu->actions())
            keys.append(action->isSeparator() ? QStringLiteral("|") : action->objectName());
        menu->close();
        // Waits until the button itself reports the menu closed; otherwise the click of the next
        // call could meet a menu that is still open.
        if (!QTest::qWaitFor([&] { return !more()->isMenuOpen(); }))
            qFatal("the more menu stayed open");
        return keys;
    }

    // Hides the two-argument choose() of the base class, which is therefore called by its
    // qualified name once the menu is open. It returns when the menu has closed, and that does not
    // promise that the chosen action has finished, so callers poll with the QTRY macros where the
    // effect may come later.
    void choose(const QString &key) const
    {
        QTest::mouseClick(more(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return openPopupMenu(more()) != nullptr; }))
            qFatal("the more menu did not open");
        ListPageFixture::choose(more(), key);
        if (!QTest::qWaitFor([&] { return !more()->isMenuOpen(); }))
            qFatal("the more menu stayed open");
    }

    int syncs = 0;
    bool syncRan = true;
    std::exception_ptr syncFailure;
    QStringList edited;
    QList<TodoSharePreviewRequest> shared;
    QList<std::pair<QString, QString>> printed;
    std::optional<QString> printFailure;
};

} // namespace

// The composition table has a column of this type, which passes through Qt's meta-type system. The
// macro specialises a Qt template, so it has to stand at global scope, after the unnamed namespace
// is closed.
Q_DECLARE_METATYPE(ListMoreMenuState)

class TodoListMoreMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs composition() once for each row. The column names and
    // types must agree with the QFETCH lines there. A row names the state fields it sets, and the
    // others keep their defaults.
    void composition_data()
    {
        QTest::addColumn<ListMoreMenuState>("state");
        QTest::addColumn<QStringList>("keys");
        const QStringList shareRows{"list-share", "list-print"};
        // With a pinId the third section gets list-pin. As neither canEdit nor nimboList is set,
        // the fourth section has no row, and its separator goes with it: two "|" here against
        // three for the user list.
        QTest::newRow("today: no group row, no fourth section")
            << ListMoreMenuState{.pinId = QStringLiteral("smart_list:today")}
            << QStringList{"list-search", "list-refresh", "|",          "list-expand-subtasks",
                           "|",           "list-share",   "list-print", "list-pin"};
        // The fullest menu for a user's list: supportsGroups puts list-create-group ahead of
        // list-expand-subtasks, pinId adds list-pin, and canEdit adds a fourth section with
        // list-edit.
        QTest::newRow("user list")
            << ListMoreMenuState{.supportsGroups = true, .pinId = QStringLiteral("work"), .canEdit = true}
            << QStringList{"list-search", "list-refresh", "|",          "list-create-group", "list-expand-subtasks",
                           "|",           "list-share",   "list-print", "list-pin",          "|",
                           "list-edit"};
        // Differs from the row above just by the missing pinId, so list-pin drops out of the third
        // section while list-edit and its separator stay.
        QTest::newRow("private list: no pin")
            << ListMoreMenuState{.supportsGroups = true, .canEdit = true}
            << QStringList{"list-search", "list-refresh", "|", "list-create-group", "list-expand-subtasks", "|",
                           "list-share",  "list-print",   "|", "list-edit"};
        QTest::newRow("other: no pin, no edit")
            << ListMoreMenuState{}
            << QStringList{"list-search", "list-refresh", "|", "list-expand-subtasks", "|", "list-share", "list-print"};
        // nimboList opens the fourth section too, with the settings row in the place where a
        // user's own list has list-edit.
        QTest::newRow("nimbo: settings last")
            << ListMoreMenuState{.pinId = QStringLiteral("smart_list:nimbo"),
                                 .nimboList = true,
                                 .nimboName = QStringLiteral("Pip")}
            << QStringList{"list-search", "list-refresh", "|", "list-expand-subtasks", "|", "list-share",
                           "list-print",  "list-pin",     "|", "list-nimbo-settings"};
    }

    void composition()
    {
        QFETCH(ListMoreMenuState, state);
        QFETCH(QStringList, keys);
        // Only keys and separators count here, so a reworded row does not break this test;
        // rowTexts() checks the wording.
        QCOMPARE(keysOf(listMoreMenuEntries(state, true)), keys);
    }

    void rowTexts()
    {
        // Both languages are built from this one state, so a difference between zh and en comes
        // from the second argument alone, where true asks for Chinese.
        const ListMoreMenuState nimbo{.expandSubtasks = true,
                                      .pinId = QStringLiteral("smart_list:nimbo"),
                                      .pinned = true,
                                      .nimboList = true,
                                      .nimboName = QStringLiteral("Pip")};
        // A key that is not found gives a default entry, so a comparison with the expected text
        // fails with a readable message instead of following an empty result.
        auto find = [](const QList<MenuEntry> &entries, const QString &key) {
            for (const MenuEntry &entry : entries) {
                if (entry.key == key)
                    return entry;
            }
            return MenuEntry{};
        };
        const QList<MenuEntry> zh = listMoreMenuEntries(nimbo, true);
        const QList<MenuEntry> en = listMoreMenuEntries(nimbo, false);
        // The name from the state is built into the label: "Pip" is joined directly to "设置" in
        // Chinese but takes a space before "Settings" in English.
        QCOMPARE(find(zh, "list-nimbo-settings").text, QStringLiteral("Pip设置"));
        QCOMPARE(find(en, "list-nimbo-settings").text, QStringLiteral("Pip Settings"));
        // pinned turns the row into its own reversal: the same key now offers to unpin, and it
        // carries a check mark as well.
        QCOMPARE(find(zh, "list-pin").text, QStringLiteral("取消钉到小组件"));
        QCOMPARE(find(en, "list-pin").text, QStringLiteral("Unpin from widget"));
        QVERIFY(find(en, "list-pin").checked);
        QVERIFY(find(en, "list-expand-subtasks").checked);
        QVERIFY(!find(en, "list-share").checked);
        QCOMPARE(find(en, "list-print").text, QStringLiteral("Send to Printer"));
    }

    void pinTargets()
    {
        TodoCategory open{.id = QStringLiteral("work"), .name = QStringLiteral("Work")};
        // locked is a copy that differs from open by its password hash alone, so the different
        // results further down can come from nothing else.
        TodoCategory locked = open;
        locked.passwordHash = QStringLiteral("abc");
        const auto kind = [](TodoListTarget target) { return TodoListPageKind::of(target); };
        // A built-in list is pinned under "smart_list:" plus its name, and no category record is
        // needed for that, hence the {}.
        QCOMPARE(listPinTargetId(kind(TodoListTarget::nimbo()), {}), QStringLiteral("smart_list:nimbo"));
        QCOMPARE(listPinTargetId(kind(TodoListTarget::today()), {}), QStringLiteral("smart_list:today"));
        QCOMPARE(listPinTargetId(kind(TodoListTarget::important()), {}), QStringLiteral("smart_list:important"));
        // A user's list is pinned under its own bare id, without the prefix. The next two checks
        // take away one condition each: the list has a password, or there is no record of it, and
        // both give no pin target although the page kind still names "work".
        QCOMPARE(listPinTargetId(kind(TodoListTarget::category(QStringLiteral("work"))), open), QStringLiteral("work"));
        QCOMPARE(listPinTargetId(kind(TodoListTarget::category(QStringLiteral("work"))), locked), std::nullopt);
        QCOMPARE(listPinTargetId(kind(TodoListTarget::category(QStringLiteral("work"))), std::nullopt), std::nullopt);
        // These two pages have no pin target at all, which leaves pinId unset and so gives a menu
        // without list-pin.
        QCOMPARE(listPinTargetId(kind(TodoListTarget::orphan()), {}), std::nullopt);
        QCOMPARE(listPinTargetId(kind(TodoListTarget::recentlyUpdated()), {}), std::nullopt);
    }

    void menuOnThePage()
    {
        MoreMenuFixture f(false);
        // The name is set before the page opens, so that the settings row can be built with it.
        QVERIFY(f.settings->setNimboName(QStringLiteral("Pip")));
        f.open(TodoListPageKind::of(TodoListTarget::nimbo()));
        QVERIFY(f.more());
        QCOMPARE(f.more()->accessibleName(), QStringLiteral("More"));
        QCOMPARE(f.menuKeys().last(), QStringLiteral("list-nimbo-settings"));
        QMenu *menu = nullptr;
        // menuKeys() has closed the menu and returns object names, so it is opened once more by
        // hand to read the text of the last row.
        QTest::mouseClick(f.more(), Qt::LeftButton);
        QTRY_VERIFY((menu = openPopupMenu(f.more())) != nullptr);
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("Pip Settings"));
        menu->close();

        // A second, independent fixture, this time in Chinese by default, so nothing set on f
        // carries over.
        MoreMenuFixture g;
        const TodoCategory work = g.addList(QStringLiteral("工作"));
        const TodoCategory secret = g.addList(QStringLiteral("私密"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        g.open(TodoListPageKind::of(TodoListTarget::category(work.id)));
        // The page of a list without a password must work out the state that the "user list" row
        // of composition_data() writes by hand, so the same keys are expected.
        QCOMPARE(g.menuKeys(),
                 (QStringList{"list-search", "list-refresh", "|", "list-create-group", "list-expand-subtasks", "|",
                              "list-share", "list-print", "list-pin", "|", "list-edit"}));
        g.choose(QStringLiteral("list-edit"));
        QCOMPARE(g.edited, QStringList{work.id});
        g.choose(QStringLiteral("list-expand-subtasks"));
        QVERIFY(g.settings->expandTodoSubtasks());

        // A private list's page offers no pin, and the button never shows the pin mark.
        QVERIFY(!g.settings->setPinnedListId(secret.id));
        // The settings have just refused the private list as a pin. Now its page is opened in the
        // same fixture, and more() finds the new page's button.
        g.open(TodoListPageKind::of(TodoListTarget::category(secret.id)));
        QVERIFY(!g.menuKeys().contains(QStringLiteral("list-pin")));
        QCOMPARE(g.more()->accessibleName(), QStringLiteral("更多"));
    }

    // The first accepted pin shows the guide once; pinning on the pinned page unpins it.
    void pinningWithTheGuideOnce()
    {
        // Follows one fixture through three steps: pin the today list and close the guide, unpin
        // it again, then pin another list. The order matters, because the last step relies on the
        // guide having been seen in the first.
        MoreMenuFixture f;
        f.open(TodoListPageKind::of(TodoListTarget::today()));
        QCOMPARE(f.more()->accessibleName(), QStringLiteral("更多"));
        f.choose(QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), QStringLiteral("smart_list:today"));
        QTRY_COMPARE(f.topName(), QStringLiteral("pinned-widget-guide"));
        // Merely opening the guide does not mark it as seen. The flag is still off here and turns
        // on after the OK button is clicked.
        QVERIFY(!f.settings->pinnedListWidgetGuideSeen());
        QCOMPARE(f.more()->accessibleName(), QStringLiteral("已钉到小组件"));
        f.click(QStringLiteral("pinned-widget-guide-ok"));
        QTRY_VERIFY(f.settings->pinnedListWidgetGuideSeen());
        // The guide must be gone before the next choose(), which clicks the button on the page
        // beneath it.
        QTRY_VERIFY(f.topName() != QStringLiteral("pinned-widget-guide"));

        f.choose(QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), std::nullopt);
        QCOMPARE(f.more()->accessibleName(), QStringLiteral("更多"));

        f.open(TodoListPageKind::of(TodoListTarget::important()));
        // The spy starts after open(), so the route change of opening the page is not counted and
        // a count of 0 stands for "no guide".
        const QSignalSpy routes(f.window.navigator, &Navigator::routesChanged);
        f.choose(QStringLiteral("list-pin"));
        QCOMPARE(f.settings->pinnedListId(), QStringLiteral("smart_list:important"));
        // Once the button shows the new pin, the guide would have opened: nothing did.
        QTRY_COMPARE(f.more()->accessibleName(), QStringLiteral("已钉到小组件"));
        QCOMPARE(routes.count(), 0);
    }

    // The guide says where the pinned list shows on this desktop: the system tray, or, without one,
    // nowhere outside the app, with the list's link to copy. The steps are read out as the
    // sentence, never as their markup.
    void theGuideSaysWhereTheListShows_data()
    {
        // The four rows cover both languages with and without a tray, since the place decides
        // which sentence appears and the language how it is worded.
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("steps");
        QTest::newRow("tray-zh") << true << true
                                 << QStringLiteral(
                                        "应用运行时，此清单显示在系统托盘的「青禾小簿」图标中：指针停在图标上可"
                                        "查看待办，点击图标或在其菜单中选「打开清单」即可打开此清单。");
        QTest::newRow("tray-en") << false << true
                                 << QStringLiteral("While the app runs, this list shows in the system tray under the "
                                                   "Plumo List icon: point at the icon to see its todos, and click it "
                                                   "or choose \"Open list\" from its menu to open the list.");
        QTest::newRow("no tray-zh") << true << false
                                    << QStringLiteral(
                                           "此桌面没有系统托盘，钉住的清单无法显示在应用之外。可用下面的链接打开"
                                           "它，例如在终端中运行 xdg-open 加上此链接：");
        QTest::newRow("no tray-en") << false << false
                                    << QStringLiteral("This desktop has no system tray, so the pinned list cannot be "
                                                      "shown outside the app. Open it with the link below, for example "
                                                      "with xdg-open in a terminal:");
    }
    void theGuideSaysWhereTheListShows()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, tray);
        QFETCH(QString, steps);
        MoreMenuFixture f(chinese);
        // Set before the page opens and the row is chosen, as the service reports whatever place
        // holds when it is asked.
        f.place = tray ? PinnedListPlace::systemTray : PinnedListPlace::none;
        f.open(TodoListPageKind::of(TodoListTarget::today()));
        f.choose(QStringLiteral("list-pin"));
        QTRY_COMPARE(f.topName(), QStringLiteral("pinned-widget-guide"));
        const auto *text = f.top()->findChild<QLabel *>(QStringLiteral("pinned-widget-guide-steps"));
        QCOMPARE(text->accessibleName(), steps);
        auto *link = f.top()->findChild<QLabel *>(QStringLiteral("pinned-widget-guide-link"));
        // The link exists exactly when there is no tray. Comparing both sides as booleans checks
        // its presence and its absence in one line, and the tray rows then skip the block below.
        QCOMPARE(link != nullptr, !tray);
        if (link) {
            QCOMPARE(link->text(), QStringLiteral("vellora://list/smart_list:today"));
            QCOMPARE(link->textFormat(), Qt::PlainText);
            QVERIFY(link->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
            QCOMPARE(PinnedListWidgetBridge::listIdFromUri(QUrl(link->text())), QStringLiteral("smart_list:today"));
        }
    }

    void dismissingTheGuideCountsAsSeen()
    {
        MoreMenuFixture f;
        f.open(TodoListPageKind::of(TodoListTarget::nimbo()));
        f.choose(QStringLiteral("list-pin"));
        QTRY_COMPARE(f.topName(), QStringLiteral("pinned-widget-guide"));
        // Escape leaves the guide without its OK button, and the flag must be set all the same, or
        // the guide would come back at the next pin.
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_VERIFY(f.settings->pinnedListWidgetGuideSeen());
    }

    // snack is the bar the user should see, with an empty string for none. syncs is how often the
    // sync service must have been called: 0 while a full sync is already running, since the
    // refresh then just says so, and 1 otherwise, failures included.
    void refreshTexts_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("fullSyncing");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<int>("failure"); // 0 none, 1 signed out, 2 state error, 3 other
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("syncs");
        QTest::newRow("running") << true << true << true << 0 << QStringLiteral("正在同步…") << 0;
        QTest::newRow("running en") << false << true << true << 0 << QStringLiteral("Syncing…") << 0;
        QTest::newRow("done") << true << false << true << 0 << QStringLiteral("同步完成") << 1;
        QTest::newRow("done en") << false << false << true << 0 << QStringLiteral("Sync complete") << 1;
        QTest::newRow("did not run") << true << false << false << 0 << QString() << 1;
        // An AppError is worded in the page's language from its code, while the two kinds of
        // failure further down pass their own message through after "Sync failed: ".
        QTest::newRow("signed out, localized")
            << true << false << true << 1 << QStringLiteral("同步失败：请先登录同步账户。") << 1;
        QTest::newRow("signed out en") << false << false << true << 1
                                       << QStringLiteral("Sync failed: Sign in to your sync account first.") << 1;
        QTest::newRow("state error keeps its message")
            << false << false << true << 2 << QStringLiteral("Sync failed: store is closed") << 1;
        QTest::newRow("other failure") << false << false << true << 3 << QStringLiteral("Sync failed: boom") << 1;
    }

    void refreshTexts()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, fullSyncing);
        QFETCH(bool, ran);
        QFETCH(int, failure);
        QFETCH(QString, snack);
        QFETCH(int, syncs);
        MoreMenuFixture f(chinese);
        f.settings->setFullSyncing(fullSyncing);
        f.syncRan = ran;
        if (failure == 1)
            f.syncFailure = std::make_exception_ptr(AppError(AppErrorCode::notLoggedIn));
        else if (failure == 2)
            f.syncFailure = std::make_exception_ptr(StateError(QStringLiteral("store is closed")));
        else if (failure == 3)
            f.syncFailure = std::make_exception_ptr(std::runtime_error("boom"));
        f.open(TodoListPageKind::of(TodoListTarget::today()));
        f.choose(QStringLiteral("list-refresh"));
        QTRY_COMPARE(f.syncs, syncs);
        // That no bar appears cannot be waited for directly, so the empty case needs a second
        // refresh whose bar is known.
        if (snack.isEmpty()) {
            // A later refresh that does report: its bar would wait behind any the first one showed,
            // so the first bar on screen is the later one's.
            f.syncRan = true;
            f.choose(QStringLiteral("list-refresh"));
            QTRY_COMPARE(f.syncs, syncs + 1);
            QTRY_VERIFY(!f.snackText().isEmpty());
            QCOMPARE(f.snackText(), chinese ? QStringLiteral("同步完成") : QStringLiteral("Sync complete"));
        } else {
            QTRY_COMPARE(f.snackText(), snack);
        }
    }

    void shareAndPrint()
    {
        MoreMenuFixture f(false);
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        const QString week = *f.settings->addTodoGroup(work.id, QStringLiteral("Week"));
        // The markup in the title is there for the print check, which expects it escaped as "open
        // &lt;b&gt;". This to-do is in the Week group; the next one has no group and so falls
        // under the default heading.
        f.add(QStringLiteral("open <b>"), work.id, week);
        f.add(QStringLiteral("loose"), work.id);
        Todo done = f.add(QStringLiteral("done"), work.id);
        // Added unfinished and then completed through the controller, so the list holds two open
        // to-dos and one finished one.
        f.todos.toggleCompleted(done);
        f.open(TodoListPageKind::of(TodoListTarget::category(work.id)));

        f.choose(QStringLiteral("list-share"));
        QTRY_COMPARE(f.shared.size(), 1);
        const TodoSharePreviewRequest request = f.shared.first();
        QCOMPARE(request.kind, QStringLiteral("todo_list"));
        QCOMPARE(request.title, QStringLiteral("Work"));
        QVERIFY(request.showsIncludeCompleted && request.includeSubtasksDefault && !request.initialIncludeCompleted);
        // All three to-dos are handed over, the finished one last, although
        // initialIncludeCompleted is false. The preview thus has what it needs to offer the
        // choice.
        QCOMPARE(request.todos.size(), 3);
        QCOMPARE(request.todos.last().title, QStringLiteral("done"));

        f.choose(QStringLiteral("list-print"));
        QTRY_COMPARE(f.printed.size(), 1);
        QCOMPARE(f.printed.first().second, QStringLiteral("Work"));
        QVERIFY(f.printed.first().first.contains(QStringLiteral("<div class=\"group\">Week</div>")));
        // The built-in group's heading as the English screen names it.
        QVERIFY(f.printed.first().first.contains(QStringLiteral("<div class=\"group\">Default group</div>")));
        QVERIFY(f.printed.first().first.contains(QStringLiteral("open &lt;b&gt;")));
        // Unlike sharing, printing leaves finished to-dos out. The angle brackets limit the search
        // to a title standing as element text, so the word may occur elsewhere in the page.
        QVERIFY(!f.printed.first().first.contains(QStringLiteral(">done<")));
        // The page is marked English, as its headings are.
        QVERIFY(f.printed.first().first.contains(QStringLiteral("<html lang=\"en\">")));

        // The fallback the print call stores in Chinese, said in English.
        f.printFailure = QStringLiteral("无法打开系统打印。");
        f.choose(QStringLiteral("list-print"));
        QTRY_COMPARE(f.snackText(), QStringLiteral("Can't open system printing."));
    }

    void printingNothingSaysSo()
    {
        MoreMenuFixture f;
        f.open(TodoListPageKind::of(TodoListTarget::today()));
        f.choose(QStringLiteral("list-print"));
        QTRY_COMPARE(f.snackText(), QStringLiteral("没有未完成的待办可打印"));
        // Checked after the snack bar has appeared, when the action has made its decision: with no
        // to-dos the print service is not called at all.
        QVERIFY(f.printed.isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included at the end,
// after the full definition.
VELLORA_TEST_MAIN(TodoListMoreMenuTest)
#include "todo_list_more_menu_test.moc"
