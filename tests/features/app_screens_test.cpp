// The window's screens over a real root: the editor seam opens the real sheet, for a new to-do
// (the gate armed, the lists reported) and for an existing one, with the root's reminder service
// answering the permission question.
#include "app/root_fixture.h"
#include "app/vellora_app.h"
#include "application/state/mailbox_controller.h"
#include "application/state/todo_appear_gate.h"
#include "data/local/onboarding_local_store.h"
#include "features/editor/todo_editor_sheet.h"
#include "features/editor/todo_editor_widgets.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/todo_list_page.h"
#include "features/lists/todo_category_detail_page.h"
#include "features/mail/mailbox_entry_button.h"
#include "features/nimbo/home_nimbo_card.h"
#include "features/nimbo/nimbo_settings_page.h"
#include "features/nimbo/nimbo_worker_setup_banner.h"
#include "features/onboarding/onboarding_page.h"
#include "features/startup/app_screens.h"
#include "features/startup/startup_gate.h"
#include "features/todos/todo_card.h"
#include "support/fake_url_opener.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/popup_menu.h"
#include "ui/route.h"
#include "ui/snack_bar.h"
#include "ui/text_fields.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;

namespace {

// A started root with one list, a fake browser and a window whose navigator the screens push onto.
// Tests either call a seam in `screens` directly, or put the home page in the window with
// showHome() and work through its buttons. The editor helpers look the sheet up again on each
// call, so they can be used before it exists and after it has closed.
struct Fixture
{
    explicit Fixture(const QHash<QString, PrefValue> &stored = {})
        : root(RootFixture::Store::memory, stored)
    {
        // The lambda reads root.root when a screen asks for it, not now, so the screens can be
        // made before the root is started below.
        screens = appScreens(window.navigator, [this]() -> VelloraApp * { return root.root.get(); });
        // The root gets a copy and the fixture keeps its own, so a test can call the same seams
        // without going through the root. Screens, browser and mailbox choice are all set before
        // startAndSettle(), so that the root starts with them.
        root.screens = screens;
        root.browser = &browser;
        root.realMailbox = true;
        root.startAndSettle();
        // A fresh store has no lists, and the root adds nothing without one.
        root.settings().saveCategory(QStringLiteral("book"), QStringLiteral("读书"), QString());
    }

    TodoEditorSheet *sheet() const { return window.findChild<TodoEditorSheet *>(QStringLiteral("todo-editor-sheet")); }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Null while no sheet is open, which lets QTRY_VERIFY(f.find<...>(...)) wait for the sheet
        // and the field in one step.
        return sheet() ? sheet()->findChild<T *>(name) : nullptr;
    }
    QString snackText(QWidget *surface) const { return snackBarText(surface); }
    // The home page behind the start-up gate, as the app shows it (reduced motion).
    TodoListPage *showHome()
    {
        root.settings().setReduceMotion(true);
        window.navigator->setRootPage(makeStartupGate(*root.root));
        // Waits only until the page exists, not until it is visible; tests that click on it wait
        // for the part they need. This helper has to return a page, so a missing one ends the run.
        if (!QTest::qWaitFor([this] { return window.findChild<TodoListPage *>() != nullptr; }))
            qFatal("the home page did not show");
        return window.findChild<TodoListPage *>();
    }
    // Read from the navigator on each call: after a push or a pop the earlier widget is no longer
    // the one on top.
    QWidget *top() const { return window.navigator->currentRoute()->content(); }
    // Escape on the top route, then waits until the navigator is `depth` deep.
    void back(int depth) const
    {
        // The key goes to the page itself and the wait is for the depth, where the first page
        // counts as 1. From the settings opened over a list (depth 3), back(2) leaves the list on
        // top and back(1) then leaves home.
        QTest::keyClick(top(), Qt::Key_Escape);
        QTRY_COMPARE(window.navigator->depth(), depth);
    }
    // The fixture sets no language, so expected texts are picked with this through zhEn() and the
    // tests hold in either one.
    bool chinese() { return root.root->localization().isChinese(); }

    // Window and browser are declared before the root, which is given the browser's address and
    // screens built on the window's navigator. They are therefore made first and destroyed after
    // it.
    NavigatorWindow window{{420, 760}};
    FakeUrlOpener browser;
    RootFixture root;
    RootScreens screens;
};

} // namespace

// Each test builds its own Fixture over a memory store, so no list, to-do or setting carries over
// from one test to the next.
class AppScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Goes through the root's actions and not the seam itself: the template fills the sheet,
    // saving creates the to-do, and the gate holds back its appearance until a moment after the
    // sheet has closed.
    void aTemplateOpensTheEditorAndTheNewTodoAppearsThroughTheGate()
    {
        Fixture f;
        const TodoUserTemplate tpl{
            .id = QStringLiteral("tpl"), .title = QStringLiteral("晨跑"), .subtaskTitles = {QStringLiteral("热身")}};
        // Turns a task without a result into one that yields true, so it can be held as a
        // Started<bool> and asked whether it is done. The task is taken by value and so lives in
        // the coroutine for as long as it is awaited.
        auto finished = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        };
        Started<bool> adding = start(finished(f.root.root->actions().addTodoFromUserTemplate(f.window.firstPage, tpl)));
        // The sheet opens asynchronously. Once the title field is found, the checks below can read
        // the sheet without waiting.
        QTRY_VERIFY(f.find<TextArea>(QStringLiteral("todo-title-field")));
        QCOMPARE(f.find<TextArea>(QStringLiteral("todo-title-field"))->text(), QStringLiteral("晨跑"));
        QCOMPARE(f.sheet()->subtaskRows().size(), 1);
        QCOMPARE(f.find<QLabel>(QStringLiteral("todo-editor-title"))->text(),
                 zhEn(f.chinese(), u"添加到我的待办", u"Add to My Todos"));

        f.find<QPushButton>(QStringLiteral("todo-editor-save"))->click();
        // The action finishes only after the sheet has closed, so from here the to-do can be
        // looked for in the controller.
        QTRY_VERIFY(adding.done());
        // A local copy, because `saved` is an iterator into it and has to stay valid through the
        // checks below.
        const QList<Todo> all = f.root.todos().todos().toList();
        const auto saved = std::find_if(all.begin(), all.end(), [](const Todo &t) { return t.title == u"晨跑"; });
        QVERIFY(saved != all.end());
        QCOMPARE(saved->subtasks.size(), 1);
        // Armed as the sheet closed, released a moment later.
        const TodoAppearGate &gate = f.root.root->todoAppearGate();
        // Checked at once and not with a waiting macro: the armed state is short, and letting the
        // event loop run first could release the gate before it is seen. The order expected is
        // awaiting and not playing, then playing.
        QVERIFY(gate.isAwaitingAppear(saved->id));
        QVERIFY(!gate.shouldPlay(saved->id));
        QTRY_VERIFY(gate.shouldPlay(saved->id));
        // The template names no list, so the to-do goes to the only one there is, which the
        // fixture saved. The message appears on the page under the sheet, since the sheet itself
        // is gone.
        QTRY_COMPARE(f.snackText(f.window.firstPage), zhEn(f.chinese(), u"已加入「读书」", u"Added to \"读书\""));
    }

    // Calls the seam directly with a to-do in the request, which makes the sheet an editor for it.
    // The result must be the same to-do under the same id, and the gate must stay out of it.
    void anExistingTodoIsEditedInPlace()
    {
        Fixture f;
        const QString listId = f.root.settings().categories().first().id;
        const Todo todo = *f.root.todos().create(
            NewTodo{.title = QStringLiteral("Old"), .categoryId = listId, .categoryIds = {listId}});
        TodoEditorRequest request{.todo = todo, .categories = f.root.settings().categories()};
        Started<std::optional<Todo>> editing = start(f.screens.openTodoEditor(f.window.firstPage, request));
        QTRY_VERIFY(f.find<TextArea>(QStringLiteral("todo-title-field")));
        QCOMPARE(f.find<QLabel>(QStringLiteral("todo-editor-title"))->text(),
                 zhEn(f.chinese(), u"编辑待办", u"Edit Todo"));
        f.find<TextArea>(QStringLiteral("todo-title-field"))->setText(QStringLiteral("New"));
        f.find<QPushButton>(QStringLiteral("todo-editor-save"))->click();
        QTRY_VERIFY(editing.done());
        // The seam's result is an optional to-do. After a save it holds the edited one, still with
        // the id it was created with.
        QCOMPARE(editing.value()->id, todo.id);
        QCOMPARE(f.root.todos().todoById(todo.id)->title, QStringLiteral("New"));
        // Still one to-do: the save changed the stored one and did not add a second.
        QCOMPARE(f.root.todos().todos().size(), 1);
        // The gate is for new to-dos. An edited one is neither waiting nor due to play, so its
        // card does not appear anew.
        QVERIFY(!f.root.root->todoAppearGate().isAwaitingAppear(todo.id));
        QVERIFY(!f.root.root->todoAppearGate().shouldPlay(todo.id));
    }

    // The sheet asks the root's reminder service; a refusal keeps the reminder and says so.
    void aRefusedReminderPermissionIsShownInTheSheet()
    {
        Fixture f;
        // Set before the sheet opens, so the refusal is in place when a reminder is chosen.
        f.root.reminders->permitted = false;
        TodoEditorRequest request{.categories = f.root.settings().categories(), .initialTitle = QStringLiteral("Call")};
        Started<std::optional<Todo>> editing = start(f.screens.openTodoEditor(f.window.firstPage, request));
        QTRY_VERIFY(f.find<QPushButton>(QStringLiteral("editor-more-toggle")));
        // The reminder choice is looked up only after the sheet's further options have been
        // opened.
        f.find<QPushButton>(QStringLiteral("editor-more-toggle"))->click();
        auto *reminder = f.find<DisplayComboBox>(QStringLiteral("editor-reminder-choice"));
        // QComboBox sends activated() for a user's choice and not when the index is set in code.
        // Emitting it with the index of "in30m" stands for that choice without opening the popup.
        Q_EMIT reminder->activated(reminder->findData(QStringLiteral("in30m")));
        // Looked for on the sheet and not on the first page: the sheet stays open after a refusal,
        // and the message has to be seen there.
        QTRY_COMPARE(f.snackText(f.sheet()),
                     zhEn(f.chinese(), u"未获得通知或闹钟权限，到点可能无法提醒。请在系统设置中开启。",
                          u"Notification or alarm permission is missing, so reminders may not fire. Enable it in "
                          u"System Settings."));
        // The log shows that the question reached the root's reminder service and that the sheet
        // did not answer it by itself.
        QVERIFY(f.root.log.calls.contains(QStringLiteral("reminders.permissions")));
        QVERIFY(f.sheet()->reminderAt());
    }

    // The list seams open the list screens' own dialogs.
    // The home page over the root: its date button opens the calendar, the drawer entries open their
    // pages, the mail button opens the inbox, and Getting Started replays the
    // tutorial without the usage question.
    void theHomeEntriesOverTheRoot()
    {
        // With onboarding stored as completed, the gate goes straight to the home page. The gate
        // is made here and not through showHome(), because its phase is checked at both ends of
        // the test.
        Fixture f({{QString(kOnboardingCompletedKey), PrefValue(true)}});
        f.root.settings().setReduceMotion(true);
        auto *gate = makeStartupGate(*f.root.root);
        f.window.navigator->setRootPage(gate);
        QTRY_COMPARE(gate->phase(), StartupGate::Phase::home);
        QTRY_VERIFY(f.window.findChild<TodoListPage *>());
        auto *home = f.window.findChild<TodoListPage *>();
        const auto top = [&f] { return f.window.navigator->currentRoute()->content(); };

        QTest::mouseClick(home->findChild<QAbstractButton *>(QStringLiteral("home-calendar-button")), Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("todo-calendar-sheet"));
        QVERIFY(top()->isVisible());
        // The wait for depth 1 matters before going on: while the sheet is still leaving, the
        // route on top is not yet the home page.
        f.window.navigator->maybePop();
        QTRY_COMPARE(f.window.navigator->depth(), 1);

        // Every drawer entry opens its page; none says it is still to come.
        const QList<std::pair<QString, QString>> entries{
            {QStringLiteral("home-app-settings-entry"), QStringLiteral("settings-page")},
            {QStringLiteral("home-appearance-entry"), QStringLiteral("appearance-settings-page")},
            {QStringLiteral("home-about-entry"), QStringLiteral("about-page")},
        };
        for (const auto &[key, page] : entries) {
            home->openDrawer();
            QTRY_VERIFY(home->isDrawerVisible());
            auto *entry = home->drawer()->findChild<QAbstractButton *>(key);
            // Names the entry in the failure message, since the same line serves all rows of the
            // loop.
            QVERIFY2(entry, qPrintable(key));
            QTest::mouseClick(entry, Qt::LeftButton);
            QTRY_COMPARE(top()->objectName(), page);
            QTRY_VERIFY(top()->isVisible());
            f.window.navigator->maybePop();
            QTRY_COMPARE(f.window.navigator->depth(), 1);
            // The drawer may be open or closed once the page is gone, and both are accepted. It
            // must be closed before the next round, or the wait after openDrawer() would pass on
            // the old drawer.
            if (home->isDrawerVisible())
                home->closeDrawer();
            QTRY_VERIFY(!home->isDrawerVisible());
        }

        // The mail button opens the inbox; marking everything read there clears its badge in place.
        MailboxController *mailbox = f.root.root->mailbox();
        QVERIFY(mailbox);
        // The mail below is addressed to "u1", so that owner is made the current one first. One
        // unread mail then gives the badge "1".
        await(mailbox->switchOwner(QStringLiteral("u1")));
        QVERIFY(await(mailbox->receive(SystemMailTemplate::accountSignedIn, {}, QStringLiteral("u1"))));
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        auto *mail = home->drawer()->findChild<MailboxEntryButton *>(QStringLiteral("home-mailbox-entry"));
        QVERIFY(mail);
        QCOMPARE(mail->badgeText(), QStringLiteral("1"));
        QTest::mouseClick(mail, Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("mailbox-page"));
        QTRY_VERIFY(top()->isVisible());
        QTest::mouseClick(top()->findChild<QAbstractButton *>(QStringLiteral("mailbox-mark-all-read")), Qt::LeftButton);
        // The badge empties while the inbox is still on top, so the button follows the mailbox and
        // does not need the home page to come back first.
        QTRY_COMPARE(mail->badgeText(), QString());
        f.window.navigator->maybePop();
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        // The same button as before: its badge was updated and the button was not replaced.
        QCOMPARE(home->drawer()->findChild<MailboxEntryButton *>(QStringLiteral("home-mailbox-entry")), mail);

        // Replayed in English, its pictures are the English ones.
        f.root.settings().setLanguage(AppLanguage::english);
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-tutorial-entry")), Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("home-tutorial"));
        QCOMPARE(top()->findChild<OnboardingPage *>()->pictureAssets(), onboardingImageAssets(true));
        auto *primary = top()->findChild<QPushButton *>(QStringLiteral("onboarding-primary"));
        // Four presses of the same button go through the whole tutorial, and the last one closes
        // it. The depth returns to 1 only then, so a longer or shorter tutorial needs another
        // number here.
        for (int page = 0; page < 4; ++page)
            QTest::mouseClick(primary, Qt::LeftButton);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        QVERIFY(!f.window.findChild<QWidget *>(QStringLiteral("onboarding-usage-sheet")));
        // The replay is a route over the home page. The gate never leaves its home phase, so
        // nothing of the first start runs again.
        QCOMPARE(gate->phase(), StartupGate::Phase::home);
    }

    // The Nimbo settings page over the root, from the drawer entry and from the Nimbo list's more
    // menu, by mouse and by keyboard, with the root's three operations and the help in the browser.
    void theNimboSettingsOpenFromTheDrawerAndTheNimboList()
    {
        // The second key marks the Worker question as answered. theHomeNimboBoardOverTheRoot
        // leaves it out and expects the setup banner on the home page.
        Fixture f({{QString(kOnboardingCompletedKey), PrefValue(true)},
                   {QStringLiteral("settings.workerSetupPromptAnswered"), PrefValue(true)}});
        TodoListPage *home = f.showHome();
        const auto top = [&f] { return f.top(); };
        const auto back = [&f](int depth) { f.back(depth); };
        const QString pageName = QStringLiteral("nimbo-settings-page");

        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-nimbo-worker-settings")), Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), pageName);
        auto *page = qobject_cast<NimboSettingsPage *>(top());
        QTRY_VERIFY(page->isVisible());
        // These are the operations the root supplies. They are only tested for being set, and none
        // is called here.
        QVERIFY(page->args().checkStatus && page->args().deleteWorker && page->args().releaseWorkerTasks);
        // Called directly and not through a button, so this covers where the guide leads. Only the
        // end of the address is compared, which leaves the site's base out of it.
        page->openDesktopGuide();
        QCOMPARE(f.browser.opened.size(), 1);
        QVERIFY(f.browser.opened.first().toString().endsWith(QStringLiteral("/help/nimbo/")));
        // Without a browser the guide's page says so and shows the address.
        f.browser.opens = false;
        page->openDesktopGuide();
        QTRY_COMPARE(top()->objectName(), QStringLiteral("about-web-page"));
        // The fake browser records an address even when it refuses to open it, so last() is the
        // one just tried and must be the one shown.
        QCOMPARE(top()->findChild<QLabel *>(QStringLiteral("about-web-address"))->text(),
                 f.browser.opened.last().toString());
        // Two steps down: the fallback page closes onto the settings (2), then the settings close
        // onto home (1).
        back(2);
        back(1);

        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QAbstractButton *entry = home->drawer()->entry(QStringLiteral("home-nimbo-worker-settings"));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        QTRY_COMPARE(top()->objectName(), pageName);
        back(1);

        // The Nimbo list's "Settings" row.
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-smart-nimbo")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TodoCategoryDetailPage *>(top()));
        // Kept because the list page stays in the navigator under the settings. Its more button is
        // used again by keyboard after back(2).
        QWidget *list = top();
        auto *more = list->findChild<MenuButton *>(QStringLiteral("list-more-button"));
        QTRY_VERIFY(more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QMenu *menu = nullptr;
        // The assignment sits inside the waiting condition, so each try looks the menu up again
        // and `menu` is set as soon as one is open. The extra parentheses keep the assignment
        // apart from the comparison.
        QTRY_VERIFY((menu = openPopupMenu(more)) != nullptr);
        // Taken by position and then checked by name. A row added below the settings would fail
        // here and not open something else, and the single Up key further down relies on the same
        // order.
        QAction *settingsRow = menu->actions().last();
        QCOMPARE(settingsRow->objectName(), QStringLiteral("list-nimbo-settings"));
        // A menu's rows are not widgets of their own, so the click goes to the menu at the middle
        // of the row's rectangle.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(settingsRow).center());
        QTRY_COMPARE(top()->objectName(), pageName);
        QVERIFY(qobject_cast<NimboSettingsPage *>(top())->args().checkStatus);
        back(2);

        more->setFocus();
        QTest::keyClick(more, Qt::Key_Space);
        QTRY_VERIFY((menu = openPopupMenu(more)) != nullptr);
        // Up from the top of the menu wraps round to the last row, so one key press is enough to
        // reach the settings.
        QTest::keyClick(menu, Qt::Key_Up);
        // No row may be active yet while this waits, hence the empty name in place of a null
        // action.
        QTRY_COMPARE(menu->activeAction() ? menu->activeAction()->objectName() : QString(),
                     QStringLiteral("list-nimbo-settings"));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), pageName);
        back(2);
    }

    // The home page's Nimbo board over the root: the card and the banner show; the card opens the
    // Nimbo list (mouse and Enter), its settings button and the banner's action the settings page;
    // the refresh runs the root's check and the card follows the root's to-dos.
    void theHomeNimboBoardOverTheRoot()
    {
        // Only onboarding is marked as done. The Worker question is left unanswered, so the banner
        // checked below is there.
        Fixture f({{QString(kOnboardingCompletedKey), PrefValue(true)}});
        f.root.settings().setReduceMotion(true);
        auto *gate = makeStartupGate(*f.root.root);
        f.window.navigator->setRootPage(gate);
        QTRY_VERIFY(f.window.findChild<TodoListPage *>());
        auto *home = f.window.findChild<TodoListPage *>();
        const auto top = [&f] { return f.window.navigator->currentRoute()->content(); };
        // Every page in this test opens straight over home, so going back always means depth 1.
        const auto back = [&f] {
            QTest::keyClick(f.window.navigator->currentRoute()->content(), Qt::Key_Escape);
            QTRY_COMPARE(f.window.navigator->depth(), 1);
        };
        auto *card = home->findChild<HomeNimboTaskCard *>(QStringLiteral("home-nimbo-list"));
        auto *banner = home->findChild<NimboWorkerSetupBanner *>(QStringLiteral("home-nimbo-worker-hint"));
        QVERIFY(card && banner);
        QTRY_VERIFY(card->isVisible() && banner->isVisible());
        QVERIFY(banner->y() < card->mapTo(home, QPoint()).y());

        // The card holds buttons of its own for settings and refresh, and a click on one of them
        // would not reach the card. The point given is near its lower left corner.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, card->height() - 20));
        QTRY_VERIFY(qobject_cast<TodoCategoryDetailPage *>(top()));
        QCOMPARE(top()->objectName(), QStringLiteral("todo-list-detail-page-") + TodoListTarget::nimbo().storageId());
        back();
        // The same route by keyboard. The card has to take the focus itself, as Enter goes to the
        // card and not to a button in it.
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<TodoCategoryDetailPage *>(top()));
        back();

        QTest::mouseClick(card->findChild<QAbstractButton *>(QStringLiteral("home-nimbo-settings")), Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("nimbo-settings-page"));
        back();
        QTest::mouseClick(banner->findChild<QAbstractButton *>(QStringLiteral("home-nimbo-worker-hint-try")),
                          Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("nimbo-settings-page"));
        back();

        // The root's check runs and the button comes back.
        auto *refresh = card->findChild<HomeNimboIconButton *>(QStringLiteral("home-nimbo-refresh"));
        QVERIFY(refresh->isVisible());
        QTest::mouseClick(refresh, Qt::LeftButton);
        // The check runs asynchronously, so the test waits until the button is no longer busy and
        // then expects it to be usable again.
        QTRY_VERIFY(!refresh->isBusy());
        QVERIFY(refresh->isEnabled());

        // A Nimbo to-do the root's controller takes changes the same card.
        const Todo todo = *f.root.todos().create(NewTodo{.title = QStringLiteral("Ship it"), .isNimboTask = true});
        f.root.todos().setExecutionState({.todoId = todo.id, .status = QStringLiteral("queued")});
        QTRY_COMPARE(card->content().queuedCount, 1);
        // The card found now is the one from the start: new content went into it and the board was
        // not rebuilt.
        QCOMPARE(home->findChild<HomeNimboTaskCard *>(QStringLiteral("home-nimbo-list")), card);
    }

    // A list page opened outside the home page (the editor's "see progress") names the Nimbo list
    // after the default name while no custom name is set, and after the custom one once it is.
    void theNimboListOpenedElsewhereCarriesTheSupervisorsName()
    {
        Fixture f;
        const ListPageOpener open = listPageOpener([&f]() -> VelloraApp * { return f.root.root.get(); });
        // Opens the Nimbo list, reads its title and returns to the first page, so it can be called
        // again under another name. It uses qWaitFor and not the QTRY macros, because those return
        // without a value when they fail and this lambda has to return a string.
        const auto titleOfNimboList = [&f, &open] {
            open(f.window.firstPage, TodoListTarget::nimbo());
            TodoCategoryDetailPage *page = nullptr;
            const bool opened = QTest::qWaitFor([&] {
                return (page = qobject_cast<TodoCategoryDetailPage *>(f.window.navigator->currentRoute()->content()))
                       != nullptr;
            });
            // Read before the pop below, after which the page must no longer be used.
            const QString title = page ? page->detailTitleText() : QString();
            f.window.navigator->popUntilFirst(Transition::instant);
            const bool closed = QTest::qWaitFor([&f] { return f.window.navigator->depth() == 1; });
            // A text that matches neither expected title, so a page that did not open or did not
            // close fails the comparison and shows why.
            return opened && closed ? title : QStringLiteral("<no page>");
        };
        QCOMPARE(titleOfNimboList(), zhEn(f.chinese(), u"DOdiz的待办", u"Vode RO Rerevadira Todos"));
        // The name is changed while no list page is open. The second title comes from a newly
        // opened page, so this does not cover a page that is already showing.
        QVERIFY(f.root.settings().setNimboName(QStringLiteral("小云")));
        QCOMPARE(titleOfNimboList(), zhEn(f.chinese(), u"小云的待办", u"小云 Todos"));
    }

    void theListSeamsOpenTheListDialogs()
    {
        Fixture f;
        // Searches the whole window, since each dialog appears on a route of its own, and gives
        // null until its button exists.
        const auto button = [&f](const QString &name) { return f.window.findChild<QPushButton *>(name); };

        // The fixture is passed as a parameter and not captured. The lambda is a temporary that is
        // gone after this statement while its coroutine still waits for the dialog; parameters are
        // kept in the coroutine, captures are not.
        Started<bool> creating = start([](Fixture &fixture) -> QCoro::Task<bool> {
            // No list is passed, so the dialog makes a new one.
            QCoro::Task<void> editing = fixture.screens.showListEditor(fixture.window.firstPage, std::nullopt);
            co_await std::move(editing);
            co_return true;
        }(f));
        QTRY_VERIFY(f.window.findChild<TextField *>(QStringLiteral("category-name-field")));
        f.window.findChild<TextField *>(QStringLiteral("category-name-field"))->setText(QStringLiteral("工作"));
        button(QStringLiteral("category-editor-save"))->click();
        QTRY_VERIFY(creating.done());
        const auto names = [&f] {
            QStringList all;
            for (const TodoCategory &list : f.root.settings().categories())
                all.append(list.name);
            return all;
        };
        // The names are put into the message, so a failure shows which lists there were.
        QVERIFY2(names().contains(QStringLiteral("工作")), qPrintable(names().join(u',')));

        // A list that still holds to-dos is asked about twice.
        const TodoCategory book = f.root.settings().categories().first();
        // The 2 is the number of to-dos the caller reports. This test creates none, so it is the
        // number passed in that leads to the second question, not the contents of the store.
        Started<bool> deleting = start(f.screens.confirmDeleteList(f.window.firstPage, book, 2));
        QTRY_VERIFY(button(QStringLiteral("category-delete-confirm")));
        button(QStringLiteral("category-delete-confirm"))->click();
        QTRY_VERIFY(button(QStringLiteral("category-delete-anyway")));
        button(QStringLiteral("category-delete-anyway"))->click();
        QTRY_VERIFY(deleting.done());
        QVERIFY(deleting.value());

        // A copy with a password hash. The stored list stays without one, and the seam works from
        // the list it is handed.
        TodoCategory locked = book;
        locked.passwordHash = QStringLiteral("not-a-real-hash");
        Started<bool> verifying = start(f.screens.verifyPrivateList(f.window.firstPage, locked));
        QTRY_VERIFY(button(QStringLiteral("private-password-cancel")));
        // Only the way out is tested. Since no password is entered, the hash never has to match
        // one, and cancelling must give false.
        button(QStringLiteral("private-password-cancel"))->click();
        QTRY_VERIFY(verifying.done());
        QVERIFY(!verifying.value());
    }

    // The Nimbo list from the home drawer: its Worker entry opens the Nimbo settings by mouse and
    // by keyboard, a card's Nimbo badge asks for the run report, and a status change from the
    // background keeps a card's open menu.
    void theNimboBoardOverTheRoot()
    {
        Fixture f({{QString(kOnboardingCompletedKey), PrefValue(true)},
                   {QStringLiteral("settings.workerSetupPromptAnswered"), PrefValue(true)}});
        const QString listId = f.root.settings().categories().first().id;
        const Todo made = *f.root.todos().create(
            NewTodo{.title = QStringLiteral("Nimbo job"), .categoryId = listId, .categoryIds = {listId}});
        // Made as an ordinary to-do in a list, then turned into a Nimbo task and queued, all
        // before the home page is built. The Nimbo list therefore has a queued group when it first
        // opens.
        f.root.todos().setNimboTask(made, true);
        f.root.todos().setExecutionState({.todoId = made.id, .status = QStringLiteral("queued")});
        TodoListPage *home = f.showHome();
        const auto top = [&f] { return f.top(); };
        const auto back = [&f](int depth) { f.back(depth); };
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-smart-nimbo")), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<TodoCategoryDetailPage *>(top()));
        auto *list = qobject_cast<TodoCategoryDetailPage *>(top());
        // The group's header is waited for before its rows are used, as the list fills after the
        // page is on top.
        QTRY_VERIFY(list->list()->widgetFor(QStringLiteral("nimbo-group-header-queued")));

        auto *entry = list->findChild<QAbstractButton *>(QStringLiteral("nimbo-worker-entry"));
        QTRY_VERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("nimbo-settings-page"));
        QVERIFY(qobject_cast<NimboSettingsPage *>(top())->args().checkStatus);
        // Depth 2 is the Nimbo list over home. Its Worker entry is still the same widget and can
        // take the focus for the keyboard round.
        back(2);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        QTRY_COMPARE(top()->objectName(), QStringLiteral("nimbo-settings-page"));
        back(2);

        // The badge opens the run report.
        auto *card = qobject_cast<TodoCard *>(list->list()->widgetFor(made.id));
        QVERIFY(card);
        // The card is asked for the badge's rectangle by a key made of a prefix and the to-do's
        // id, and the click goes to the card at its middle.
        QTest::mouseClick(card, Qt::LeftButton, {},
                          card->rectForKey(QStringLiteral("todo-report-") + made.id).center());
        QTRY_VERIFY(top()->objectName().contains(QStringLiteral("report")));
        // Home and the list make a depth of 2. A report shown as a route of its own adds one and
        // has to be closed before the card can be clicked again.
        if (f.window.navigator->depth() > 2)
            back(2);

        // The mailbox poll finds the task running while its menu is open.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rectForKey(QStringLiteral("todo-more-") + made.id).center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = openPopupMenu(card)));
        // The change comes through the controller, as one from the background would, and moves the
        // task from the queued to the running group.
        f.root.todos().setExecutionState({.todoId = made.id, .status = QStringLiteral("running")});
        QTRY_VERIFY(list->list()->widgetFor(QStringLiteral("nimbo-group-header-running")));
        // The menu belongs to this card. If the regrouping had made a new card for the to-do, the
        // open menu would have gone with the old one, so the widget must be the same before the
        // menu is checked.
        QCOMPARE(list->list()->widgetFor(made.id), card);
        QVERIFY(card->isMenuOpen());
        QVERIFY(menu->isVisible());
        // Closed before the Escape in back(1), so that the menu is out of the way when the list
        // page is left.
        menu->close();
        back(1);
    }
};

VELLORA_TEST_MAIN(AppScreensTest)
#include "app_screens_test.moc"
