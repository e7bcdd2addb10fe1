// The editor's save retargets a queued to-do through the root's Nimbo coordinator: with two
// Workers' real folders here, a to-do waiting in A's inbox that is saved with B picked and queued
// again ends in B's inbox only, so it cannot run twice.
#include "nimbo_root_fixture.h"

#include "data/nimbo/nimbo_worker_service.h"
#include "data/nimbo_workspace_fixture.h"
#include "features/editor/todo_editor_opening.h"
#include "features/editor/todo_editor_sheet.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/sheets.h"

#include <QAbstractButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {

class EditorRetargetTest : public QObject
{
    Q_OBJECT

    Backend backend;

    // A Worker with its folder here, online by a fresh heartbeat.
    static NimboWorker addLocalWorker(NimboRoot &root, const QString &name, NimboWorkspace &workspace)
    {
        NimboWorkerEdit edit;
        edit.name = name;
        edit.agentProvider = NimboAgentProvider::codex;
        edit.workspacePath = workspace.path();
        if (!root.settings().upsertNimboWorker(edit))
            qFatal("the Worker was refused");
        const NimboWorker worker = root.settings().nimboWorkers().last();
        root.folders.insert(worker.id, workspace.path());
        workspace.writeHeartbeat(NimboWorkerService::workerHeartbeatFileName(worker.id), root.inst.clock.now());
        await(root.settings().refreshLocalWorkerStatuses());
        return worker;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(backend.start()); }

    void aQueuedTodoSavedForAnotherWorkerLeavesTheFirstInbox()
    {
        NimboRoot root(backend, {});
        NimboWorkspace first;
        NimboWorkspace second;
        const NimboWorker a = addLocalWorker(root, u"Alpha"_s, first);
        const NimboWorker b = addLocalWorker(root, u"Beta"_s, second);
        const Todo todo = root.nimboTodo(u"Port the parser"_s);
        await(root.nimbo->queueTask(todo, a));
        const QString task = u"inbox/"_s + todo.id + u".task"_s;
        QVERIFY(first.has(task));

        NavigatorWindow window({480, 820});
        TodoEditorSheetArgs args = todoEditorArgs(*root.inst.root);
        args.todo = *root.todos().todoById(todo.id);
        args.categories = root.settings().categories();
        auto *sheet = new TodoEditorSheet(std::move(args));
        Started<std::optional<Todo>> closed = start(showFullscreenBottomSheet<Todo>(window.firstPage, sheet, {}));
        QTRY_VERIFY(sheet->isVisible());
        auto *chip = sheet->findChild<QAbstractButton *>(u"nimbo-worker-chip-"_s + b.id);
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        startDetached(sheet->save({.startingFocus = true}), u"test save"_s);
        QTRY_VERIFY_WITH_TIMEOUT(closed.done(), 20000);

        QCOMPARE(root.todos().todoById(todo.id)->nimboTargetWorkerId, std::optional<QString>(b.id));
        QVERIFY(second.has(task));
        QVERIFY(!first.has(task));
    }
};

} // namespace vellora::test

VELLORA_TEST_MAIN(vellora::test::EditorRetargetTest)
#include "editor_retarget_test.moc"
