// Pictures of the Nimbo list's board and its reassign sheet, light and night, Chinese and English,
// on a narrow window (the page pushed) and a wide one (the page as the home page's split pane).
// Saved under <build>/screenshots/nimbo/ to be looked at.
#include "app/pending_link.h"
#include "features/home/todo_list_page.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/nimbo/nimbo_board.h"
#include "features/todos/todo_card.h"
#include "lists_fixture.h"
#include "support/fake_timers.h"
#include "support/focus_pictures.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "todo_card_fixture.h"
#include "ui/keyed_list.h"

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

// The page's title is one line cut with "…" by design: the supervisor's English name runs past it
// on a narrow window.
test::LayoutCheckOptions titleElides()
{
    // Lets this one label be cut without failing the layout check. The split board's picture is
    // saved without it, so there the title has to fit.
    return {.mayElide = {u"list-title"_s}};
}

// A lists fixture filled with Nimbo workers and to-dos. Set scheme first, then call fill(), then
// build a page with pageArgs(): fill() applies the scheme, and the page reads the data it leaves.
struct Looks : ListsFixture
{
    Looks(bool chinese, QSize size)
        : ListsFixture(chinese, size)
    {}

    // Workers: Mac online, the old box disabled, the studio PC offline; to-dos in every group.
    void fill(bool chinese)
    {
        theme.setPalette(AppPalette::forId(scheme), false);
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // No id is given, so the stored worker is read back to learn it. This relies on a new
        // worker being added at the end of the list, as the two below do as well.
        QVERIFY(settings->upsertNimboWorker({.name = u"MacBook Pro"_s, .agentProvider = NimboAgentProvider::codex}));
        const NimboWorker mac = settings->nimboWorkers().last();
        QVERIFY(settings->upsertNimboWorker({.name = chinese ? u"旧服务器"_s : u"Old box"_s, .enabled = false}));
        const NimboWorker old = settings->nimboWorkers().last();
        QVERIFY(settings->upsertNimboWorker({.name = chinese ? u"书房台式机"_s : u"Studio PC"_s}));
        const NimboWorker studio = settings->nimboWorkers().last();
        // Only the Mac gets a presence record, with a heartbeat at the clock's now, so it counts
        // as online. The studio PC is enabled but has none, which makes it the offline one.
        NimboWorkerPresenceRecord record;
        record.deviceId = u"device_other"_s;
        record.heartbeatAt = clock.now();
        record.presence = NimboWorkerPresence::onlineRunning;
        record.workerId = mac.id;
        settings->updateNimboWorkerPresenceRecords({record}, clock.now());
        QVERIFY(settings->saveCategory(u"work"_s, chinese ? u"工作"_s : u"Work"_s, QString()));
        const QString list = settings->categories().last().id;

        // The list's size before the append gives both the id and the time: the first to-do is
        // "t0", 60 minutes old, the sixth "t5", 55 minutes old. The pictures ask for to-dos by
        // these ids, so a new one belongs at the end.
        const auto put = [&](const QString &zh, const QString &en, const QString &status,
                             std::optional<NimboWorker> worker, TodoStatus todoStatus = TodoStatus::pending) {
            const DateTime at = clock.now().addSeconds(-3600 + made.size() * 60);
            Todo todo{.id = u"t%1"_s.arg(made.size()),
                      .title = chinese ? zh : en,
                      .status = todoStatus,
                      .categoryId = list,
                      .isNimboTask = true,
                      .createdAt = at,
                      .updatedAt = at,
                      .nimboExecutionStatus = status};
            // The worker's name is stored next to its id. Without a worker both stay unset, as for
            // "t0".
            if (worker) {
                todo.nimboTargetWorkerId = worker->id;
                todo.nimboTargetWorkerName = worker->name;
            }
            made.append(todo);
        };
        put(u"整理季度预算表"_s, u"Tidy the quarterly budget"_s, u"waiting"_s, std::nullopt);
        put(u"修复登录页的排版"_s, u"Fix the sign-in page layout"_s, u"queued"_s, studio);
        put(u"给发布说明写初稿"_s, u"Draft the release notes"_s, u"running"_s, mac);
        put(u"迁移旧的构建脚本"_s, u"Migrate the old build scripts"_s, u"requiresAttention"_s, old);
        put(u"补充单元测试"_s, u"Add unit tests"_s, u"completed"_s, mac);
        // Same execution status as "t4", but here the to-do itself is completed too, so the board
        // shows both cases.
        put(u"清理日志目录"_s, u"Clean up the log folder"_s, u"completed"_s, mac, TodoStatus::completed);
        // Index 2 is "t2", the running one. Set before restore(), so the board sees it running
        // with an interrupt already asked for.
        made[2].nimboInterruptRequestedAt = clock.now();
        todos.restore(made);
    }

    // Points at this fixture's own controllers, clock and timers, so the page can be used only
    // while the fixture lives.
    TodoListPageArgs pageArgs(const TodoListTarget &target, bool embedded)
    {
        TodoListPageArgs args;
        args.kind = TodoListPageKind::of(target);
        args.todoController = &todos;
        args.settingsController = settings.get();
        args.localization = &scope;
        args.clock = &clock;
        args.timers = &timers;
        // The English title is long on purpose for the 420-pixel window. The split layout replaces
        // it with the title the home page asks for.
        args.title = scope.isChinese() ? u"DOdiz的待办"_s : u"Vode RO Rerevadira Todos"_s;
        args.embedded = embedded;
        args.nimboHooks = nimboBoardHooks({.localization = &scope, .clock = &clock});
        return args;
    }

    // The card's Worker tag opens the reassign sheet; its picture once it has slid up.
    void shootReassignSheet(TodoCategoryDetailPage *page, const QString &todoId, const QString &name)
    {
        // Rows are keyed by to-do id. The cast gives null when there is no such row or it isn't a
        // card, and the check below stops there.
        auto *card = qobject_cast<TodoCard *>(page->list()->widgetFor(todoId));
        QVERIFY(card);
        card->activate({TodoCard::PartKind::workerTag});
        QTRY_VERIFY(window.findChild<QWidget *>(u"nimbo-reassign-sheet"_s));
        // The sheet can be found as soon as it exists, while it is still moving; this real-time
        // wait lets the slide finish before the picture.
        QTest::qWait(350);
        test::saveScreenshot(window, u"nimbo"_s, name, titleElides());
    }

    // Only a starting value: board() sets the row's scheme before it calls fill().
    AppColorSchemeId scheme = AppColorSchemeId::douban;
    FakeTimers timers{clock};
    QList<Todo> made;
    // The two links are used by the split layout alone, where the home page's arguments ask for
    // them.
    PendingLink listLink;
    PendingLink todoLink;
};

} // namespace

// Takes pictures and has few checks of its own: a run fails when a page, group or sheet doesn't
// appear in time.
class NimboBoardScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void board_data() { addScreenshotLookRows(); }

    void board()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString look = QString::fromLatin1(QTest::currentDataTag());

        // Narrow: the page pushed over the home, then the reassign sheet over it.
        {
            // Each layout has its own block and fixture, so the narrow window and its data are
            // gone before the wide one is made.
            Looks f(chinese, {420, 760});
            f.scheme = scheme;
            f.fill(chinese);
            auto *page = new TodoCategoryDetailPage(f.pageArgs(TodoListTarget::nimbo(), false));
            // Started but not waited for, as the page must stay open for the pictures. The handle
            // is kept until the block ends.
            Started<std::optional<std::monostate>> pushed = start(f.window.navigator->push<std::monostate>(page));
            QTRY_VERIFY(page->isVisible());
            // A visible page may not have its rows yet, so the group header is awaited before the
            // picture.
            QTRY_VERIFY(page->list()->widgetFor(u"nimbo-group-header-pending"_s));
            saveScreenshot(f.window, u"nimbo"_s, u"board-narrow-"_s + look, titleElides());
            saveFocusTour(f.window, u"nimbo"_s, u"board-narrow-"_s + look);
            f.shootReassignSheet(page, u"t1"_s, u"reassign-narrow-"_s + look);
        }

        // Split: the Nimbo list selected on a wide home page.
        {
            Looks f(chinese, {1100, 760});
            f.scheme = scheme;
            f.fill(chinese);
            HomePageServices services;
            // The home page calls this when it needs a list page. It passes on whether the page is
            // embedded and falls back to the Nimbo list when the request names no target.
            services.listPage = [&f](const HomeListPageRequest &request) -> QWidget * {
                TodoListPageArgs args = f.pageArgs(request.target.value_or(TodoListTarget::nimbo()), request.embedded);
                args.title = request.title;
                return new TodoCategoryDetailPage(std::move(args));
            };
            auto *home = new TodoListPage(HomePageArgs{
                .todoController = &f.todos,
                .settingsController = f.settings.get(),
                .localization = &f.scope,
                .clock = &f.clock,
                .pendingListLink = &f.listLink,
                .pendingTodoLink = &f.todoLink,
                .services = std::move(services),
            });
            f.window.navigator->setRootPage(home);
            // The 1100-pixel width is what gives the split layout; the pane asked for below exists
            // only in it.
            QTRY_VERIFY(home->isSplitLayout());
            home->openSmartList(TodoListTarget::nimbo());
            TodoCategoryDetailPage *pane = nullptr;
            // The assignment inside the check is repeated on each try, so pane ends up as the page
            // once the split pane holds one. The extra brackets keep it a single macro argument.
            QTRY_VERIFY((pane = qobject_cast<TodoCategoryDetailPage *>(home->splitPane())));
            QTRY_VERIFY(pane->list()->widgetFor(u"nimbo-group-header-running"_s));
            QTest::qWait(300);
            saveScreenshot(f.window, u"nimbo"_s, u"board-split-"_s + look);
            // "t3" is the to-do that needs attention and sits on the disabled worker, while the
            // narrow picture uses "t1", queued on the offline one. Together they show the sheet
            // for both.
            f.shootReassignSheet(pane, u"t3"_s, u"reassign-split-"_s + look);
        }
    }
};

} // namespace vellora::test

// The macro stands outside the namespace, so the class needs its full name here.
VELLORA_TEST_MAIN(vellora::test::NimboBoardScreenshotsTest)
#include "nimbo_board_screenshots_test.moc"
