// A hand-off from the editor in the running app: the editors the home page and a list page open
// reach the root's Nimbo coordinator (a recording one), and "Go to Settings" and "Manage Workers"
// open the Nimbo settings page.
#include "app/root_fixture.h"
#include "app/vellora_app.h"
#include "data/local/onboarding_local_store.h"
#include "features/editor/todo_editor_sheet.h"
#include "features/home/todo_list_page.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/route.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

// The running app over an in-memory store, with its screens opening on a real navigator window.
// The constructor stores the onboarding, setup prompt and dispatch guide answers as given before
// the app starts, then adds the "book" category and the Worker "Studio" that the tests hand their
// to-dos to.
struct Fixture
{
    Fixture()
        : root(RootFixture::Store::memory, {{QString(kOnboardingCompletedKey), PrefValue(true)},
                                            {QStringLiteral("settings.workerSetupPromptAnswered"), PrefValue(true)},
                                            {QStringLiteral("settings.nimboDispatchGuideAnswered"), PrefValue(true)}})
    {
        // The screens get a function instead of the app: root.root is read at each call, so the
        // screens can be wired up before startAndSettle() runs.
        root.screens = appScreens(window.navigator, [this]() -> VelloraApp * { return root.root.get(); });
        root.startAndSettle();
        root.settings().setReduceMotion(true);
        root.settings().saveCategory(QStringLiteral("book"), QStringLiteral("读书"), QString());
        // One Worker, online through another device's presence.
        if (!root.settings().upsertNimboWorker(
                {.name = QStringLiteral("Studio"), .agentProvider = NimboAgentProvider::codex}))
            qFatal("the Worker was refused");
        // Taking first() below is valid because a refused upsert has already ended the run. The
        // heartbeat and the time of the update both come from root.clock, not from the wall clock.
        NimboWorkerPresenceRecord record;
        record.deviceId = QStringLiteral("device_other");
        record.heartbeatAt = root.clock.now();
        record.presence = NimboWorkerPresence::onlineIdle;
        record.workerId = root.settings().nimboWorkers().first().id;
        root.settings().updateNimboWorkerPresenceRecords({record}, root.clock.now());
    }

    Todo nimboTodo(const QString &title)
    {
        NewTodo draft{.title = title, .categoryId = QStringLiteral("book"), .categoryIds = {QStringLiteral("book")}};
        draft.isNimboTask = true;
        return *root.todos().create(draft);
    }
    QWidget *top() const { return window.navigator->currentRoute()->content(); }
    // Null whenever the top route holds something other than an editor, so the tests wait on
    // !sheet() to learn that the editor has closed.
    TodoEditorSheet *sheet() const { return qobject_cast<TodoEditorSheet *>(top()); }
    void click(const QString &name) const
    {
        auto *button = top()->findChild<QAbstractButton *>(name);
        if (!button || !button->isVisible())
            qFatal("no %s on %s", qPrintable(name), qPrintable(top()->objectName()));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The action of the snack bar on the page that holds `inside`.
    QPushButton *snackAction(QWidget *inside) const
    {
        // The bar is looked up on the route that holds the widget, not on the top route. No bar,
        // or a bar without a labelled button, gives null, so callers can poll until the action
        // appears.
        QFrame *bar = Route::of(inside)->snackBars()->currentBar();
        if (!bar)
            return nullptr;
        for (QPushButton *button : bar->findChildren<QPushButton *>()) {
            if (!button->text().isEmpty())
                return button;
        }
        return nullptr;
    }

    // Declared before root, so it is destroyed after it: the navigator handed to root.screens is
    // still there while root goes down.
    NavigatorWindow window{{420, 760}};
    RootFixture root;
};

} // namespace

class NimboEditorHandoffTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editorsOfTheHomeAndAListPageHandOff()
    {
        Fixture f;
        auto *gate = makeStartupGate(*f.root.root);
        f.window.navigator->setRootPage(gate);
        QTRY_VERIFY(f.window.findChild<TodoListPage *>());
        auto *home = f.window.findChild<TodoListPage *>();

        // The home page's editor: "Add to queue" hands it to the only Worker online.
        const Todo first = f.nimboTodo(QStringLiteral("Port the parser"));
        // Detached, because the test itself has to press the buttons of the editor this task
        // opens.
        startDetached(home->openHomeEditor(first, std::nullopt), QStringLiteral("home editor"));
        QTRY_VERIFY(f.sheet() && f.sheet()->isVisible());
        f.click(QStringLiteral("nimbo-queue-button"));
        QTRY_COMPARE(f.root.nimbo->handOffs, QStringList{QStringLiteral("Port the parser:Studio")});
        QTRY_VERIFY(!f.sheet());

        // A list page's editor, by keyboard this time; no Worker free: "Go to Settings".
        f.root.nimbo->queueAnswer = QStringLiteral("__NIMBO_NO_AVAILABLE_WORKER__");
        listPageOpener([&f]() -> VelloraApp * { return f.root.root.get(); })(home, TodoListTarget::nimbo());
        QTRY_VERIFY(qobject_cast<TodoCategoryDetailPage *>(f.top()));
        auto *list = qobject_cast<TodoCategoryDetailPage *>(f.top());
        const Todo second = f.nimboTodo(QStringLiteral("Write the docs"));
        startDetached(list->openEditor(second), QStringLiteral("list editor"));
        QTRY_VERIFY(f.sheet() && f.sheet()->isVisible());
        auto *queue = f.sheet()->findChild<QAbstractButton *>(QStringLiteral("nimbo-queue-button"));
        queue->setFocus(Qt::TabFocusReason);
        // Key_Enter with the keypad modifier is the Enter of the number pad, which Qt reports as
        // another key than Key_Return.
        QTest::keyClick(queue, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(f.root.nimbo->handOffs.size(), 2);
        QCOMPARE(f.root.nimbo->handOffs.last(), QStringLiteral("Write the docs:Studio"));
        QTRY_VERIFY(!f.sheet());
        // The hand-off is recorded and the editor closes even though the answer is the no-Worker
        // marker; the snack bar with its button then stands on the list page. Waiting for it first
        // keeps the click below from getting a null button.
        QTRY_VERIFY(f.snackAction(list));
        QTest::mouseClick(f.snackAction(list), Qt::LeftButton);
        QTRY_COMPARE(f.top()->objectName(), QStringLiteral("nimbo-settings-page"));
        f.window.navigator->maybePop();
        // Compares pointers: going back must show the same list page, not a new one, since `list`
        // is used again below.
        QTRY_COMPARE(f.top(), static_cast<QWidget *>(list));

        // "Manage Workers" in the picker opens the page over the editor.
        startDetached(list->openEditor(second), QStringLiteral("list editor"));
        QTRY_VERIFY(f.sheet() && f.sheet()->isVisible());
        f.click(QStringLiteral("nimbo-worker-manage-button"));
        QTRY_COMPARE(f.top()->objectName(), QStringLiteral("nimbo-settings-page"));
    }
};

VELLORA_TEST_MAIN(NimboEditorHandoffTest)
#include "nimbo_editor_handoff_test.moc"
