// The home page: the drawer's rules and motion, the back sequence, deep links, the empty home, the
// header and drawer texts, and opening lists (pushed, split view, crossing the breakpoint, under an
// open dialog). List pages are stand-ins made by the test's factory.
#include "app/pending_link.h"
#include "core/async.h"
#include "features/home/home_drawer_surface.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/home_profile_header.h"
#include "features/home/home_rules.h"
#include "features/home/todo_list_page.h"
#include "lists_fixture.h"
#include "support/build_paths.h"
#include "support/focus_pictures.h"
#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vellora;
using namespace vellora::test;

namespace {

// The home page keeps lists as pushed pages at the first size and as a pane beside them at the
// second, so a resize between the two crosses the breakpoint. At 500 wide the drawer is also at
// its 320 pixel maximum, which the drag tests count on.
constexpr QSize kNarrow{500, 760};
constexpr QSize kWide{1100, 760};

// A list page stand-in: remembers its request and can open a dialog whose answer it records only
// while it still exists.
class StandInListPage final : public Page
{
public:
    explicit StandInListPage(HomeListPageRequest asked)
        : request(std::move(asked))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new AppBar(request.title, this));
        auto *note = new QLabel(QStringLiteral("(list page)"), this);
        note->setTextFormat(Qt::PlainText);
        note->setAlignment(Qt::AlignCenter);
        column->addWidget(note, 1);
    }

    // Shows a dialog and waits for its answer. The list is held by shared_ptr and passed by value,
    // so the coroutine keeps it alive however long the dialog stays open, even when the page has
    // gone by then.
    QCoro::Task<void> askSomething(std::shared_ptr<QList<QString>> answers)
    {
        // Taken before the wait, because the page can be deleted while the dialog is open.
        // QPointer then turns null, whereas this would dangle.
        QPointer<StandInListPage> self(this);
        auto *frame = new DialogFrame(QStringLiteral("Editor"));
        frame->setObjectName(QStringLiteral("stand-in-dialog"));
        QPushButton *save = frame->addAction(QStringLiteral("Save"), QStringLiteral("stand-in-save"));
        QObject::connect(save, &QPushButton::clicked, frame, [frame] { frame->closeWith(QStringLiteral("saved")); });
        auto showing = showDialog<QString>(this, frame);
        // From here on the page may no longer exist, so no member may be touched until self has
        // been checked.
        const std::optional<QString> answer = co_await std::move(showing);
        if (!self)
            co_return;
        // A dialog that closes without Save gives no value and is recorded as none. An empty list
        // therefore means that the page was gone before the answer came, which is a different
        // outcome.
        answers->append(answer.value_or(QStringLiteral("none")));
    }

    HomeListPageRequest request;
};

// What the home page asked of its services, together with the answers the stubs give back. A test
// sets the answers before it triggers the action, since the stubs read them at the moment of the
// call.
struct Calls
{
    QList<TodoCategory> verified;
    // Private lists are refused unless a test sets this to true.
    bool verifyAnswer = false;
    QList<HomeEditorRequest> editors;
    // What the editor saves (none: closed without saving).
    std::function<std::optional<Todo>(const HomeEditorRequest &)> editorAnswer;
    int libraryOpens = 0;
};

// Adds the home page, its two link slots and the recording services to the lists fixture. Lists,
// to-dos, settings and waiting links can be prepared first; makeHome then builds the page on top
// of them, which is how the tests cover state that exists before the page does.
struct HomeFixture : ListsFixture
{
    // Chinese is the default, so tests that don't pass a language expect texts such as 今日事项.
    explicit HomeFixture(QSize size = kNarrow, bool chinese = true)
        : ListsFixture(chinese, size)
    {}

    // Builds the page with stub services and makes it the navigator's root. It has to run before
    // paneName or any use of home, which is null until then.
    TodoListPage *makeHome()
    {
        HomePageServices services;
        services.listPage = [](const HomeListPageRequest &request) -> QWidget * {
            return new StandInListPage(request);
        };
        // The stub has no co_await, so it records the list and has its answer ready in one go.
        // Tests can count the calls in verified to see how often the page asked.
        services.verifyPrivateList = [this](ActionContext, TodoCategory list) -> QCoro::Task<bool> {
            calls.verified.append(list);
            co_return calls.verifyAnswer;
        };
        services.openEditor = [this](ActionContext, HomeEditorRequest request) -> QCoro::Task<std::optional<Todo>> {
            calls.editors.append(request);
            // With no editorAnswer set the editor counts as closed without saving, and the empty
            // std::function is not called, which would throw.
            co_return calls.editorAnswer ? calls.editorAnswer(request) : std::nullopt;
        };
        services.actions.openTodoLibrary = [this](ActionContext) { ++calls.libraryOpens; };
        home = new TodoListPage(HomePageArgs{
            .todoController = &todos,
            .settingsController = settings.get(),
            .localization = &scope,
            .clock = &clock,
            .pendingListLink = &listLink,
            .pendingTodoLink = &todoLink,
            .services = std::move(services),
        });
        window.navigator->setRootPage(home);
        // Runs the events already queued, so that a test checking straight after makeHome sees a
        // page that has been through its first round of them.
        QCoreApplication::processEvents();
        return home;
    }

    // Resizes the window and waits until the navigator has followed. It returns void because the
    // QTRY macros leave the enclosing function with a plain return when they fail.
    void resizeTo(QSize size)
    {
        window.resize(size);
        // The conversion runs after the frame that saw the crossing.
        QTRY_COMPARE(window.navigator->width(), size.width());
        // Two rounds, because work queued during the first one may only run in the second. Tests
        // compare the pane directly after this call, without waiting again.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Route *top() const { return window.navigator->currentRoute(); }
    QString topName() const { return top()->content()->objectName(); }
    // Empty when there is no pane, as in the narrow layout.
    QString paneName() const { return home->splitPane() ? home->splitPane()->objectName() : QString(); }

    // Creates a to-do and stops the whole run if it is refused. QVERIFY can't be used here,
    // because it returns without a value and this function must return one. The category need not
    // be in the catalogue: a fresh fixture has no lists, so the default id already gives a to-do
    // without a list.
    Todo addTodo(const QString &title, const QString &categoryId = QStringLiteral("todo_cat_work"),
                 std::optional<QString> colour = {})
    {
        NewTodo draft{.title = title, .categoryId = categoryId};
        draft.backgroundColorId = colour;
        std::optional<Todo> made = todos.create(draft);
        if (!made)
            qFatal("the to-do was refused");
        return *made;
    }

    // Writes a picture of the window to the build folder and then checks the layout.
    void save(const QString &name)
    {
        const QString folder = test::buildPath(u"/screenshots/home");
        QDir().mkpath(folder);
        // Lets queued layout and paint work settle before the grab; a single round could leave
        // some of it waiting.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (!window.grab().save(folder + u'/' + name + QStringLiteral(".png")))
            qFatal("could not save the screenshot %s", qPrintable(name));
        // Comes after the picture is written, so that a failed check still leaves the image to
        // look at.
        VELLORA_VERIFY_NOTHING_CUT(window, name);
    }

    PendingLink listLink;
    PendingLink todoLink;
    Calls calls;
    // Null until makeHome has run.
    TodoListPage *home = nullptr;
};

} // namespace

// Tests that need the page each build their own fixture, so no state passes between them. QTRY
// macros run the event loop until the condition holds and are used where an animation, a route
// change or a detached task has to finish; a plain QCOMPARE or QVERIFY claims that the result is
// there already.
class HomePageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without a flick the start decides the threshold: from closed, 0.35 is enough to open; from
    // open, the drawer must be pushed below 0.5 to close. So 0.4 opens in the first row and closes
    // in the second. A speed beyond 300 either way overrides the position.
    void drawerDragEndRule_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<bool>("opens");
        QTest::newRow("slow, pulled open to 0.4") << 0.4 << 0.0 << 0.0 << true;
        QTest::newRow("slow, pushed closed to 0.4") << 0.4 << 1.0 << 0.0 << false;
        QTest::newRow("slow, 0.5 from closed") << 0.5 << 0.0 << 0.0 << true;
        QTest::newRow("slow, 0.5 from open") << 0.5 << 1.0 << 0.0 << true;
        QTest::newRow("slow, 0.34 from closed") << 0.34 << 0.0 << 0.0 << false;
        QTest::newRow("slow, 0.35 from closed") << 0.35 << 0.0 << 0.0 << true;
        QTest::newRow("flick open from 0.1") << 0.1 << 0.0 << 301.0 << true;
        QTest::newRow("flick closed from 0.9") << 0.9 << 1.0 << -301.0 << false;
        // At exactly 300 the position still decides. The values are chosen so that a flick would
        // give the opposite result: 0.2 from closed stays closed, and 0.8 from open stays open.
        QTest::newRow("300 is no flick") << 0.2 << 0.0 << 300.0 << false;
        QTest::newRow("-300 is no flick") << 0.8 << 1.0 << -300.0 << true;
    }

    void drawerDragEndRule()
    {
        QFETCH(double, value);
        QFETCH(double, start);
        QFETCH(double, velocity);
        QFETCH(bool, opens);
        QCOMPARE(drawerDragEndOpens(value, start, velocity), opens);
    }

    // The drawer widths fit 72 percent of the page, rounded down and capped at 320: 444 gives
    // 319.68 and so 319, while 445 gives 320.4 and reaches the cap. The strip widths fit 24 plus
    // the argument with a floor of 28, so 4 still gives 28 and 10 gives 34.
    void drawerAndStripWidths()
    {
        QCOMPARE(homeProfileDrawerWidth(400), 288);
        QCOMPARE(homeProfileDrawerWidth(444), 319);
        QCOMPARE(homeProfileDrawerWidth(445), 320);
        QCOMPARE(homeProfileDrawerWidth(1600), 320);
        QCOMPARE(homeDrawerEdgeStripWidth(0), 28);
        QCOMPARE(homeDrawerEdgeStripWidth(4), 28);
        QCOMPARE(homeDrawerEdgeStripWidth(10), 34);
    }

    // The order of choice is the trimmed name, then the trimmed e-mail, then a generic text.
    // Without a user id a stored name and e-mail are ignored, as the first row shows. Texts that
    // are only spaces count as missing.
    void displayNames_data()
    {
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const std::optional<QString> none;
        const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
        QTest::newRow("signed out, name stored") << none << text("Ada") << text("a@b.c") << "青禾用户"
                                                 << "Guest";
        QTest::newRow("name") << text("u1") << text("  Ada  ") << text("a@b.c") << "Ada"
                              << "Ada";
        QTest::newRow("blank name, e-mail") << text("u1") << text("   ") << text(" a@b.c ") << "a@b.c"
                                            << "a@b.c";
        QTest::newRow("both blank") << text("u1") << text(" ") << none << "同步用户"
                                    << "Synced user";
    }

    void displayNames()
    {
        QFETCH(std::optional<QString>, userId);
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, email);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(homeDisplayName(true, userId, name, email), zh);
        QCOMPARE(homeDisplayName(false, userId, name, email), en);
    }

    // The clock starts one minute before midnight on a Saturday, so 60 seconds move both the date
    // and the weekday. Nothing tells the button about the change: its texts must follow the clock
    // by themselves, in the language set last.
    void dateButtonReadsTheClock()
    {
        FakeClock clock(DateTime::local(2026, 3, 7, 23, 59));
        HomeDateButton button(clock);
        QCOMPARE(button.dateText(), QStringLiteral("03/07"));
        QCOMPARE(button.weekdayText(), QStringLiteral("星期六"));
        button.setChinese(false);
        QCOMPARE(button.weekdayText(), QStringLiteral("Sat"));
        QCOMPARE(button.accessibleName(), QStringLiteral("Calendar"));
        clock.advanceSeconds(60);
        QCOMPARE(button.dateText(), QStringLiteral("03/08"));
        QCOMPARE(button.weekdayText(), QStringLiteral("Sun"));
    }

    void emptyHomeShowsTheWelcome()
    {
        HomeFixture f;
        // Only a deletion mark: still the welcome.
        const Todo gone = f.addTodo(QStringLiteral("gone"));
        f.todos.deleteTodo(gone);
        // Deleting leaves an entry behind, so the page can't decide on the welcome by testing
        // whether the to-do list is empty; it has to look for live entries.
        QVERIFY(!f.todos.todos().isEmpty());
        TodoListPage *home = f.makeHome();
        QVERIFY(home->isEmptyHome());
        QVERIFY(home->findChild<QWidget *>(QStringLiteral("home-welcome"))->isVisible());
        QVERIFY(!home->findChild<QWidget *>(QStringLiteral("home-lists-body"))->isVisible());
        QTest::mouseClick(home->findChild<QPushButton *>(QStringLiteral("home-create-first-todo")), Qt::LeftButton);
        QCOMPARE(f.calls.libraryOpens, 1);

        // One live to-do without a list: the lists, with the Other row.
        f.addTodo(QStringLiteral("orphan"));
        QTRY_VERIFY(!home->isEmptyHome());
        QVERIFY(!home->findChild<QWidget *>(QStringLiteral("home-welcome"))->isVisible());
        // The row appears because the to-do's category, the default of addTodo, isn't among the
        // fixture's lists.
        QTRY_VERIFY(home->findChild<QWidget *>(QStringLiteral("home-list-other")));
    }

    void headerAndDrawerTexts()
    {
        HomeFixture f(kNarrow, false);
        // The colour id 5 is what makes this to-do count as important in the checks below.
        f.addTodo(QStringLiteral("urgent"), QStringLiteral("todo_cat_work"), QStringLiteral("5"));
        TodoListPage *home = f.makeHome();
        QCOMPARE(home->header()->nameText(), QStringLiteral("Guest"));
        QVERIFY(!home->header()->greetingText().isEmpty());
        HomeProfileDrawer *drawer = home->drawer();
        // Zero counts are hidden; the search has none.
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-important"))->countText(), QStringLiteral("1"));
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-today"))->countText(), QString());
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-nimbo"))->countText(), QString());
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-search-all"))->countText(), QString());
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-nimbo"))->label(),
                 QStringLiteral("Vode RO Rerevadira Todos"));
        QCOMPARE(drawer->entry(QStringLiteral("home-smart-important"))->label(), QStringLiteral("Important"));
        // A done to-do no longer counts.
        f.todos.toggleCompleted(*f.todos.todos().begin());
        QTRY_COMPARE(drawer->entry(QStringLiteral("home-smart-important"))->countText(), QString());

        // The greeting shuffles; a new four-hour slot brings the default phrase back.
        home->shuffleGreetingMessage();
        QVERIFY(home->greetingNonce() != 0);
        // The clock hasn't moved, so the check has to leave the shuffled phrase alone. Only the
        // second check, after the clock has gone on, may reset the nonce to 0.
        home->checkGreetingSlot();
        QVERIFY(home->greetingNonce() != 0);
        // Four hours are one whole slot, so the clock lands in the next slot wherever in the
        // current one it started.
        f.clock.advanceSeconds(4 * 3600);
        home->checkGreetingSlot();
        QCOMPARE(home->greetingNonce(), 0);
    }

    // Escape and Alt+Left are both back keys. They are sent to the navigator and not to the page,
    // so the test covers the whole way from the key to the page's back rule.
    void backOpensThenClosesTheDrawer()
    {
        HomeFixture f;
        TodoListPage *home = f.makeHome();
        QVERIFY(!home->isDrawerVisible());
        QTest::keyClick(f.window.navigator, Qt::Key_Escape);
        QTRY_COMPARE(home->drawerValue(), 1.0);
        QVERIFY(home->drawer()->isVisible());
        // The second back closes the drawer; the page stays (nothing quits).
        QTest::keyClick(f.window.navigator, Qt::Key_Escape);
        QTRY_VERIFY(!home->isDrawerVisible());
        QVERIFY(!home->drawer()->isVisible());
        QCOMPARE(f.window.navigator->depth(), 1);
        QTest::keyClick(f.window.navigator, Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(home->isDrawerVisible());
        // A tap on the scrim closes it.
        QWidget *scrim = home->findChild<QWidget *>(QStringLiteral("home-drawer-scrim"));
        // The x position is 490 in a 500 wide page, well to the right of the 320 wide drawer, so
        // the click lands on the scrim and not on an entry.
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(home->width() - 10, 300));
        QTRY_VERIFY(!home->isDrawerVisible());
    }

    // Calls the drag handlers directly, which gives exact values and speeds. An update takes a
    // distance in pixels, and the drawer's value changes by that distance divided by the drawer
    // width: 0.6 * 320 = 192 pixels move it from 0 to 0.6.
    void drawerDragsAndReduceMotion()
    {
        HomeFixture f;
        f.settings->setReduceMotion(true);
        TodoListPage *home = f.makeHome();
        const int width = home->drawerWidth();
        QCOMPARE(width, 320);
        home->onDrawerDragStart();
        home->onDrawerDragUpdate(0.6 * width);
        QCOMPARE(home->drawerValue(), 0.6);
        // Reduce motion: the drawer waits off screen, the scrim darkens with the value.
        auto *scrim = home->findChild<HomeDrawerSurface *>(QStringLiteral("home-drawer-scrim"));
        QCOMPARE(home->drawer()->x(), -width);
        // At the value 0.6 the opacity is 0.18 * 0.6 = 0.108; fully open it would be 0.18. The
        // product is a floating point number, hence the fuzzy comparison.
        QVERIFY(qFuzzyCompare(scrim->opacity(), 0.18 * 0.6));
        // With no speed the position decides: 0.6 from closed is above 0.35, so the drawer opens.
        home->onDrawerDragEnd(0);
        QTRY_COMPARE(home->drawerValue(), 1.0);
        QCOMPARE(home->drawer()->x(), 0);

        f.settings->setReduceMotion(false);
        home->onDrawerDragStart();
        home->onDrawerDragUpdate(-0.25 * width);
        // With motion on, the drawer follows the finger. The value went from 1 to 0.75, so a
        // quarter of the 320 pixels, 80, is off screen.
        QCOMPARE(home->drawer()->x(), -width / 4);
        // A slow push back to 0.75 leaves it open; a flick closes it.
        home->onDrawerDragEnd(0);
        QTRY_COMPARE(home->drawerValue(), 1.0);
        home->onDrawerDragStart();
        home->onDrawerDragUpdate(-0.1 * width);
        // The position alone, 0.9, would keep the drawer open; the speed of -800 is what closes
        // it.
        home->onDrawerDragEnd(-800);
        QTRY_COMPARE(home->drawerValue(), 0.0);
        QVERIFY(!home->isDrawerVisible());
    }

    void mouseDragsOnTheEdgeAndTapsThroughIt()
    {
        HomeFixture f;
        TodoListPage *home = f.makeHome();
        QWidget *strip = home->findChild<QWidget *>(QStringLiteral("home-drawer-edge"));
        QCOMPARE(strip->width(), 28);
        // A slow pull to a third of the drawer's width is not enough; past 0.35 it opens.
        auto drag = [&](QWidget *on, QPoint from, int dx) {
            QTest::mousePress(on, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 10; ++step)
                QTest::mouseMove(on, from + QPoint(dx * step / 10, 0), 20);
            // The pause lets the drag come to rest before the release. The ten steps take about
            // 200 ms, so 160 pixels would amount to some 800 pixels a second, well over the flick
            // limit, and the test would no longer show the position rule.
            QTest::qWait(150);
            QTest::mouseRelease(on, Qt::LeftButton, {}, from + QPoint(dx, 0));
        };
        // 320 / 3 - 2 is 104 pixels, a value of 0.325 and so just under 0.35. The next drag covers
        // 160 pixels, a value of 0.5.
        drag(strip, {10, 400}, home->drawerWidth() / 3 - 2);
        QTRY_VERIFY(!home->isDrawerVisible());
        drag(strip, {10, 400}, home->drawerWidth() / 2);
        QTRY_COMPARE(home->drawerValue(), 1.0);
        // Opening moves the keyboard focus into the drawer, to its account entry.
        QVERIFY(home->drawer()->findChild<QWidget *>(QStringLiteral("home-account-entry"))->hasFocus());
        // Dragging the open drawer back past half closes it.
        QWidget *scrim = home->findChild<QWidget *>(QStringLiteral("home-drawer-scrim"));
        // -320 * 3 / 5 is -192 pixels, which takes the value from 1 to 0.4. That is below the 0.5
        // needed to stay open, although 0.4 would be enough to open when coming from closed.
        drag(scrim, {home->width() - 20, 400}, -home->drawerWidth() * 3 / 5);
        QTRY_VERIFY(!home->isDrawerVisible());
        // A tap on the strip reaches the avatar under it: the drawer opens.
        QTest::mouseClick(strip, Qt::LeftButton, {}, {20, 28});
        QTRY_COMPARE(home->drawerValue(), 1.0);
    }

    // Links carry the bare list id, while page names and stored selections put cat: in front of
    // it. A link's value is cleared as soon as it is taken, also when it leads nowhere, so the
    // same link can be set again later.
    void listLinks()
    {
        HomeFixture f;
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        const TodoCategory secret = f.addList(QStringLiteral("Secret"), QStringLiteral("list_alt"),
                                              QStringLiteral("none"), QStringLiteral("1234"));
        // A link waiting before the page exists is taken after its first frame.
        f.listLink.setValue(work.id);
        TodoListPage *home = f.makeHome();
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-cat:") + work.id);
        QVERIFY(!f.listLink.value());
        QCOMPARE(home->detailRouteTarget(), std::optional(TodoListTarget::category(work.id)));

        f.listLink.setValue(QStringLiteral("smart_list:today"));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-today"));
        // The second link pushes its page over the first one and doesn't replace it: home, Work
        // and today make three.
        QCOMPARE(f.window.navigator->depth(), 3);
        QCOMPARE(static_cast<StandInListPage *>(f.top()->content())->request.title, QStringLiteral("今日事项"));

        // An unknown id is consumed and ignored.
        f.listLink.setValue(QStringLiteral("no-such-list"));
        QVERIFY(!f.listLink.value());
        QCoreApplication::processEvents();
        QCOMPARE(f.window.navigator->depth(), 3);

        // The home link pops to the first route.
        f.listLink.setValue(QString());
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        // The home page remembers which list is pushed, and must forget it when that page goes.
        // Otherwise a later widening could bring back a list that was already left.
        QTRY_VERIFY(!home->detailRouteTarget());
        f.listLink.setValue(QString());
        QCOMPARE(f.window.navigator->depth(), 1);

        // A private list asks; a refusal opens nothing.
        f.listLink.setValue(secret.id);
        QTRY_COMPARE(f.calls.verified.size(), 1);
        QCOMPARE(f.calls.verified.first().id, secret.id);
        // Gives a wrongly pushed page the chance to show up before the depth is checked; straight
        // after the call the check could pass too early.
        QCoreApplication::processEvents();
        QCOMPARE(f.window.navigator->depth(), 1);
        f.calls.verifyAnswer = true;
        f.listLink.setValue(secret.id);
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-cat:") + secret.id);
        // The earlier refusal isn't remembered: the same list is asked about again.
        QCOMPARE(f.calls.verified.size(), 2);
    }

    // The link is set before the page exists, so it has to wait and then open the editor exactly
    // once. Links to a deleted or an unknown to-do are taken as well, but never reach the editor.
    void todoLinksOpenTheEditor()
    {
        HomeFixture f;
        const Todo live = f.addTodo(QStringLiteral("live"));
        const Todo gone = f.addTodo(QStringLiteral("gone"));
        f.todos.deleteTodo(gone);
        f.todoLink.setValue(live.id);
        f.makeHome();
        QTRY_COMPARE(f.calls.editors.size(), 1);
        QVERIFY(!f.todoLink.value());
        QCOMPARE(f.calls.editors.first().todo->id, live.id);
        QCOMPARE(f.calls.editors.first().initialCategoryId, QStringLiteral("todo_cat_work"));
        // An empty catalogue still offers a list to the editor.
        QCOMPARE(f.calls.editors.first().categories.size(), 1);
        QCOMPARE(f.calls.editors.first().categories.first().id, QStringLiteral("todo_cat_work"));
        QCOMPARE(f.calls.editors.first().categories.first().name, QStringLiteral("任务"));

        for (const QString &id : {gone.id, QStringLiteral("missing")}) {
            f.todoLink.setValue(id);
            QVERIFY(!f.todoLink.value());
        }
        // The editor could still be opened by queued work, so the events run before the count is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(f.calls.editors.size(), 1);
    }

    // A to-do saved into the fallback list the editor offers makes that list, as on the list page.
    void savingIntoTheFallbackListCreatesIt()
    {
        HomeFixture f;
        const Todo live = f.addTodo(QStringLiteral("live"));
        f.makeHome();
        // The first round closes the editor without saving. Offering the fallback list must not
        // create it, so the catalogue has to stay empty.
        f.calls.editorAnswer = [](const HomeEditorRequest &) { return std::optional<Todo>(); };
        f.todoLink.setValue(live.id);
        QTRY_COMPARE(f.calls.editors.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(f.settings->categories().isEmpty());

        // The second round returns the stored to-do as if it had just been saved. Its category is
        // the fallback id, so the page now has to add that list to the settings.
        f.calls.editorAnswer = [&f](const HomeEditorRequest &request) { return f.todos.todoById(request.todo->id); };
        f.todoLink.setValue(live.id);
        QTRY_COMPARE(f.settings->categories().size(), 1);
        QCOMPARE(f.settings->categories().first().id, QStringLiteral("todo_cat_work"));
        QCOMPARE(f.settings->categories().first().name, QStringLiteral("任务"));
    }

    // Follows one selection through both layouts: the click pushes a page, widening turns it into
    // the pane, narrowing pushes it again. After back on the narrow page the selection still isn't
    // forgotten, so the next widening shows the same list.
    void narrowToWideAndBack()
    {
        HomeFixture f(kNarrow);
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        TodoListPage *home = f.makeHome();
        QVERIFY(!home->isSplitLayout());
        QVERIFY(!home->splitPane());
        const QString id = QStringLiteral("cat:") + work.id;
        QTest::mouseClick(home->findChild<QWidget *>(QStringLiteral("home-list-") + work.id), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-") + id);

        // Wide: the pushed page goes at once, the same list fills the pane and is stored.
        f.resizeTo(kWide);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        QVERIFY(home->isSplitLayout());
        QCOMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-") + id);
        // The factory gets a new request for the pane, with embedded set, so the pane's page is a
        // new one and not the pushed page moved over.
        QVERIFY(static_cast<StandInListPage *>(home->splitPane())->request.embedded);
        QCOMPARE(f.settings->splitSelectedListId(), std::optional(id));
        QCOMPARE(home->header()->height(), 52);
        QVERIFY(home->header()->greetingText().isEmpty());

        // Narrow again: the list page is pushed without animation; back shows the home page.
        f.resizeTo(kNarrow);
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-") + id);
        QVERIFY(!home->splitPane());
        f.window.navigator->maybePop();
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        // Wide again with no page open: the earlier selection stays.
        f.resizeTo(kWide);
        QCOMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-") + id);
        QCOMPARE(f.window.navigator->depth(), 1);
    }

    void openingInTheSplitView()
    {
        HomeFixture f(kWide);
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        TodoListPage *home = f.makeHome();
        QVERIFY(home->isSplitLayout());
        QCOMPARE(f.paneName(), QStringLiteral("split-detail-placeholder-pane"));
        QTest::mouseClick(home->findChild<QPushButton *>(QStringLiteral("split-detail-find-something")),
                          Qt::LeftButton);
        QCOMPARE(f.calls.libraryOpens, 1);

        // A smart list from the drawer: the drawer closes and the pane shows it.
        home->openDrawer();
        QTRY_COMPARE(home->drawerValue(), 1.0);
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-smart-today")), Qt::LeftButton);
        QTRY_COMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-today"));
        QTRY_VERIFY(!home->isDrawerVisible());
        QCOMPARE(f.window.navigator->depth(), 1);

        // Selecting the same list again keeps its page.
        QTest::mouseClick(home->findChild<QWidget *>(QStringLiteral("home-list-") + work.id), Qt::LeftButton);
        QTRY_COMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-cat:") + work.id);
        // The QPointer turns null if the page is deleted, so the comparison below fails for a
        // rebuilt page even if the new one were to get the same address.
        QPointer<QWidget> pane = home->splitPane();
        // Changes only the stored id, so that the next click has something to correct: it must
        // write the id again although the pane already shows that list.
        f.settings->setSplitSelectedListId(QStringLiteral("today"));
        QTest::mouseClick(home->findChild<QWidget *>(QStringLiteral("home-list-") + work.id), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(home->splitPane(), pane.data());
        QCOMPARE(f.settings->splitSelectedListId(), std::optional(QStringLiteral("cat:") + work.id));

        // The embedded page's open search holds back the back rule.
        static_cast<StandInListPage *>(home->splitPane())->request.onSearchActiveChanged(true);
        QTest::keyClick(f.window.navigator, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(!home->isDrawerVisible());

        // Deleting the selected list shows the placeholder; the stored id stays.
        QVERIFY(f.settings->deleteCategory(work.id));
        QTRY_COMPARE(f.paneName(), QStringLiteral("split-detail-placeholder-pane"));
        QCOMPARE(f.settings->splitSelectedListId(), std::optional(QStringLiteral("cat:") + work.id));

        // The search is always a page of its own.
        startDetached(home->openGlobalTodoSearch(), QStringLiteral("test"));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-global-search-page"));
        // A search covers all lists, so its request names no target.
        QVERIFY(!static_cast<StandInListPage *>(f.top()->content())->request.target);
    }

    // In the narrow layout a smart list leaves the drawer open underneath, so back returns to it.
    // In the split view the same click closes the drawer, since the list appears beside it.
    void drawerSmartListOnNarrowPushesOverTheOpenDrawer()
    {
        HomeFixture f(kNarrow);
        TodoListPage *home = f.makeHome();
        home->openDrawer();
        QTRY_COMPARE(home->drawerValue(), 1.0);
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-smart-important")), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-important"));
        QVERIFY(home->isDrawerVisible());
        f.window.navigator->maybePop();
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        QCOMPARE(home->drawerValue(), 1.0);
        // A menu entry closes the drawer before it acts.
        QTest::mouseClick(home->drawer()->entry(QStringLiteral("home-tutorial-entry")), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("home-tutorial"));
        QTRY_VERIFY(!home->isDrawerVisible());
    }

    // The rows run before any fixture exists, so the ids are written out. They rely on addList
    // making legacy_Work from the name Work; if that changes, these texts have to follow.
    void wideStartRestoresTheStoredSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("pane");
        QTest::newRow("today") << "today"
                               << "todo-list-detail-pane-today";
        QTest::newRow("a list") << "cat:legacy_Work"
                                << "todo-list-detail-pane-cat:legacy_Work";
        QTest::newRow("a private list") << "cat:legacy_Secret"
                                        << "split-detail-placeholder-pane";
        QTest::newRow("a deleted list") << "cat:gone"
                                        << "split-detail-placeholder-pane";
        // Stored ids are compared with case, so Today is not the smart list today.
        QTest::newRow("unreadable") << "Today"
                                    << "split-detail-placeholder-pane";
    }

    void wideStartRestoresTheStoredSelection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, pane);
        HomeFixture f(kWide);
        f.addList(QStringLiteral("Work"));
        f.addList(QStringLiteral("Secret"), QStringLiteral("list_alt"), QStringLiteral("none"), QStringLiteral("1234"));
        f.settings->setSplitSelectedListId(stored);
        TodoListPage *home = f.makeHome();
        QCOMPARE(f.paneName(), pane);
        // A stored private list must not bring up a password question at start; it falls back to
        // the placeholder without asking.
        QVERIFY(f.calls.verified.isEmpty());
        // A selection that can't be shown is still kept in the settings and not overwritten by the
        // placeholder.
        QCOMPARE(f.settings->splitSelectedListId(), std::optional(stored));
        Q_UNUSED(home);
    }

    // The stored selection counts only when the page starts wide. Widening later takes over a list
    // chosen while the page was running, and here there was none.
    void narrowStartDoesNotRestoreOnWidening()
    {
        HomeFixture f(kNarrow);
        f.settings->setSplitSelectedListId(QStringLiteral("today"));
        f.makeHome();
        f.resizeTo(kWide);
        QCOMPARE(f.paneName(), QStringLiteral("split-detail-placeholder-pane"));
        QCOMPARE(f.window.navigator->depth(), 1);
    }

    // The two directions end differently. Widening removes the pushed page and its dialog
    // together, while narrowing deletes only the embedded page and leaves the dialog waiting for
    // its answer.
    void crossingTheBreakpointUnderAnOpenDialog()
    {
        HomeFixture f(kNarrow);
        const TodoCategory work = f.addList(QStringLiteral("Work"));
        TodoListPage *home = f.makeHome();
        auto answers = std::make_shared<QList<QString>>();

        // A pushed list page with its dialog open; the window widens.
        startDetached(home->openListDetail(TodoListTarget::category(work.id), work.name), QStringLiteral("test"));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-cat:") + work.id);
        // Held by QPointer so that the test can see the page being deleted without touching a dead
        // object.
        QPointer<StandInListPage> pushed = static_cast<StandInListPage *>(f.top()->content());
        startDetached(pushed->askSomething(answers), QStringLiteral("test"));
        QTRY_COMPARE(f.topName(), QStringLiteral("stand-in-dialog"));
        // The question goes with its page, unanswered.
        f.resizeTo(kWide);
        QTRY_VERIFY(!pushed);
        QCOMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-cat:") + work.id);
        QCOMPARE(f.window.navigator->depth(), 1);
        // The entry shows the order: the dialog ended without an answer while its page was still
        // there, since askSomething records nothing once the page is gone.
        QCOMPARE(*answers, QList<QString>{QStringLiteral("none")});
        // Emptied so that the check at the end speaks only of the second dialog.
        answers->clear();

        // The pane's page with its dialog open; the window narrows.
        QPointer<StandInListPage> embedded = static_cast<StandInListPage *>(home->splitPane());
        startDetached(embedded->askSomething(answers), QStringLiteral("test"));
        QTRY_COMPARE(f.topName(), QStringLiteral("stand-in-dialog"));
        f.resizeTo(kNarrow);
        QTRY_VERIFY(!embedded);
        // The dialog stays on top and usable; the list page follows once it has closed.
        QCOMPARE(f.topName(), QStringLiteral("stand-in-dialog"));
        QTest::mouseClick(f.top()->findChild<QPushButton *>(QStringLiteral("stand-in-save")), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-list-detail-page-cat:") + work.id);
        QCoreApplication::processEvents();
        // Save was clicked, but the page that asked had been deleted, so the coroutine left before
        // recording saved.
        QVERIFY(answers->isEmpty());
    }

    // The row names become part of the file names, so each must be unique or one picture would
    // overwrite another.
    void screenshots_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::newRow("zh-light") << true << AppColorSchemeId::douban;
        QTest::newRow("en-light") << false << AppColorSchemeId::douban;
        QTest::newRow("zh-night") << true << AppColorSchemeId::night;
        QTest::newRow("en-night") << false << AppColorSchemeId::night;
    }

    void screenshots()
    {
        QFETCH(bool, chinese);
        QFETCH(AppColorSchemeId, scheme);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        {
            // The welcome has a scope of its own, so its window and page are gone before the
            // second fixture is built.
            HomeFixture f(kNarrow, chinese);
            // Palette and fonts are set before the page is made, so it is built with them from the
            // start.
            f.theme.setPalette(AppPalette::forId(scheme), false);
            f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
            f.makeHome();
            f.save(QStringLiteral("welcome-500-") + tag);
            test::saveFocusTour(f.window, QStringLiteral("home"), QStringLiteral("welcome-500-") + tag);
        }
        HomeFixture f(kNarrow, chinese);
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        // A fixed date and time keep the date button and the greeting the same from run to run.
        f.clock.set(DateTime::local(2026, 3, 7, 9, 30));
        const TodoCategory work = f.addList(chinese ? QStringLiteral("工作") : QStringLiteral("Work"));
        const TodoCategory home = f.addList(
            chinese ? QStringLiteral("家务与采购清单") : QStringLiteral("Home and errands"), QStringLiteral("home"));
        // The last argument gives the list a password, which makes it private. Its row appears in
        // the pictures, but the list is never opened here.
        f.addList(chinese ? QStringLiteral("私房菜谱") : QStringLiteral("Recipes"), QStringLiteral("book"),
                  QStringLiteral("none"), QStringLiteral("1234"));
        f.addTodo(chinese ? QStringLiteral("写周报") : QStringLiteral("Weekly report"), work.id, QStringLiteral("5"));
        f.addTodo(chinese ? QStringLiteral("买牛奶") : QStringLiteral("Buy milk"), home.id);
        const Todo done = f.addTodo(chinese ? QStringLiteral("交电费") : QStringLiteral("Pay the bill"), home.id);
        f.todos.toggleCompleted(done);
        // No list has the id gone, so this to-do brings the Other row into the picture.
        f.addTodo(chinese ? QStringLiteral("旧清单里的事") : QStringLiteral("From an old list"),
                  QStringLiteral("gone"));
        TodoListPage *page = f.makeHome();
        f.save(QStringLiteral("home-500-") + tag);
        test::saveFocusTour(f.window, QStringLiteral("home"), QStringLiteral("home-500-") + tag);
        page->openDrawer();
        QTRY_COMPARE(page->drawerValue(), 1.0);
        f.save(QStringLiteral("drawer-500-") + tag);
        page->closeDrawer();
        QTRY_VERIFY(!page->isDrawerVisible());
        f.resizeTo(kWide);
        f.save(QStringLiteral("split-placeholder-1100-") + tag);
        // The window is wide by now, so the list fills the pane and no page is pushed.
        startDetached(page->openListDetail(TodoListTarget::category(work.id), work.name), QStringLiteral("test"));
        QTRY_COMPARE(f.paneName(), QStringLiteral("todo-list-detail-pane-cat:") + work.id);
        f.save(QStringLiteral("split-1100-") + tag);
        page->openDrawer();
        QTRY_COMPARE(page->drawerValue(), 1.0);
        f.save(QStringLiteral("drawer-1100-") + tag);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VELLORA_TEST_MAIN(HomePageTest)
#include "home_page_test.moc"
