// The Nimbo list as the app opens it, over a signed-in root with the real Nimbo coordinator (real
// server on loopback, a Worker's real folder): the card's "Add to queue" writes the task into
// that Worker's inbox, and the board follows the to-do into its new group.
#include "nimbo_root_fixture.h"

#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo_workspace_fixture.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/startup/app_screens.h"
#include "features/todos/todo_card.h"
#include "features/todos/todo_card_model.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/keyed_list.h"
#include "ui/popup_menu.h"

#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {

class NimboBoardRootTest : public QObject
{
    Q_OBJECT

    Backend backend;

private Q_SLOTS:
    void initTestCase() { QVERIFY(backend.start()); }

    void addToQueueFillsTheWorkersInbox()
    {
        NavigatorWindow window({480, 760});
        NimboRoot root(backend, {.beforeStart = [&window](NimboRoot &r) {
                           r.inst.screens =
                               appScreens(window.navigator, [&r]() -> VelloraApp * { return r.inst.root.get(); });
                       }});
        window.navigator->setLocalizationScope(&root.inst.root->localization());

        // A Worker with its folder here, alive by its heartbeat: the only one, so no choice is asked.
        NimboWorkspace workspace;
        QVERIFY(root.settings().upsertNimboWorker({.name = u"Alpha"_s, .workspacePath = workspace.path()}));
        const NimboWorker worker = root.settings().nimboWorkers().constLast();
        root.folders.insert(worker.id, workspace.path());
        workspace.writeHeartbeat(NimboWorkerService::workerHeartbeatFileName(worker.id), root.inst.clock.now());
        await(root.settings().refreshLocalWorkerStatuses());
        QCOMPARE(root.settings().availableNimboWorkers().size(), 1);
        const Todo todo = root.nimboTodo(u"Write the release notes"_s);

        listPageOpener([&root]() -> VelloraApp * { return root.inst.root.get(); })(window.firstPage,
                                                                                   TodoListTarget::nimbo());
        TodoCategoryDetailPage *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<TodoCategoryDetailPage *>(window.navigator->currentRoute()->content())));
        QTRY_VERIFY(page->list()->widgetFor(u"nimbo-group-header-pending"_s));
        auto *card = qobject_cast<TodoCard *>(page->list()->widgetFor(todo.id));
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());

        QTest::mouseClick(card, Qt::LeftButton, {}, card->rectForKey(u"todo-more-"_s + todo.id).center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = openPopupMenu(card)));
        QAction *queue = menu->findChild<QAction *>(todo_card::actionKey(TodoCardAction::queueExecution));
        QVERIFY(queue);
        queue->trigger();
        menu->close();

        QTRY_VERIFY(workspace.has(u"inbox/"_s + todo.id + u".task"_s));
        QCOMPARE(root.todos().todoById(todo.id)->nimboTargetWorkerId, worker.id);
        // The root's answer on the page, and the card under "Queued" with its Worker's tag.
        QTRY_VERIFY(snackBarText(page).contains(u"Alpha"_s));
        QTRY_VERIFY(page->list()->widgetFor(u"nimbo-group-header-queued"_s));
        QCOMPARE(qobject_cast<TodoCard *>(page->list()->widgetFor(todo.id)), card);
        QCOMPARE(card->content().workerTag->label, u"Alpha"_s);
        QCOMPARE(card->content().workerTag->dot, TodoCardWorkerTag::Dot::online);
        window.navigator->popUntilFirst(Transition::instant);
    }
};

} // namespace vellora::test

VELLORA_TEST_MAIN(vellora::test::NimboBoardRootTest)
#include "nimbo_board_root_test.moc"
