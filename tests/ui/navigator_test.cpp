/*
 * Drives a Navigator in a test window through pages, sheets and dialogs, and checks what each
 * caller that waits for one gets back. A push or a question is started with test::start(), which
 * hands back a task that stays unfinished until the route closes; the test then acts on the
 * window, waits for done() and only then reads value(). The stack of routes is watched through
 * depth(), where the first page counts as 1. Reduced motion is a setting shared by the whole
 * process, so init() switches it off before each test. The last test looks at the keyboard
 * instead: which controls Enter presses.
 */
#include "support/coro.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/app_bar.h"
#include "ui/chip.h"
#include "ui/collapsible_section.h"
#include "ui/dialogs.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/navigator.h"
#include "ui/popup_menu.h"
#include "ui/settings_section_card.h"
#include "ui/sheets.h"
#include "ui/switch_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vellora;
using test::CountingPage;
using test::NavigatorWindow;

namespace {

// The ways a page can be closed without a value; each has a branch in dismiss() and a row in
// everyDismissalYieldsNoValue_data().
enum class Dismissal { escape, altLeft, mouseBack, appBarBack, maybePop, removeRoute };

// Keys and clicks are sent to the page itself, so they have to find their own way to the
// navigator. A QVERIFY that fails in here leaves only this function; the calling test goes on,
// though it is already marked as failed.
void dismiss(Dismissal way, NavigatorWindow &window, QWidget *page)
{
    switch (way) {
    case Dismissal::escape:
        QTest::keyClick(page, Qt::Key_Escape);
        break;
    case Dismissal::altLeft:
        QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
        break;
    case Dismissal::mouseBack:
        QTest::mouseClick(page, Qt::BackButton);
        break;
    case Dismissal::appBarBack: {
        auto *back = page->findChild<IconButton *>(QStringLiteral("app-bar-back"));
        // findChild() also finds hidden buttons, so being visible is checked before the click.
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        break;
    }
    case Dismissal::maybePop:
        // maybePop() tells whether the pop went through; aPageMayRefuseAPop() shows it returning
        // false.
        QVERIFY(window.navigator->maybePop());
        break;
    case Dismissal::removeRoute:
        window.navigator->removeRoute(Route::of(page));
        break;
    }
}

// A page that asks a yes/no question and then writes into itself: the write must not happen
// when the page has gone while the question was open.
class RenamingPage final : public Page
{
public:
    RenamingPage()
        : label(new QLabel(QStringLiteral("before"), this))
    {}

    // The outcome is passed as a shared pointer by value, so the coroutine holds its own share and
    // can still write to it when the page no longer exists.
    QCoro::Task<void> askAndRename(std::shared_ptr<QString> outcome)
    {
        // Taken before the first co_await, while `this` is certainly alive. After the wait it is
        // the only way to tell whether the page is still there.
        QPointer<RenamingPage> self(this);
        YesNoQuestion question;
        question.title = QStringLiteral("Rename?");
        const bool yes = co_await askYesNo(this, question);
        // Nothing of the page may be touched before this test; the branch uses just the parameter,
        // which the coroutine owns.
        if (!self) {
            *outcome = QStringLiteral("page gone");
            co_return;
        }
        label->setText(yes ? QStringLiteral("renamed") : QStringLiteral("kept"));
        *outcome = label->text();
    }

    QLabel *label;
};

// A painted tile that is no button: Space is its key, and it asks Enter to press it as well. With a
// field inside, the field holds the focus.
class SpaceTile final : public QWidget
{
public:
    // The field is a child of the tile, so a key the field does not use goes on to the tile as its
    // parent.
    explicit SpaceTile(bool withField)
        : field(withField ? new QLineEdit(this) : nullptr)
    {
        setFixedSize(200, 48);
        pressLikeAButton(this);
    }

    QLineEdit *field;
    // Points to the counter of the test, which must set it before Space can arrive:
    // keyPressEvent() uses it without a check.
    int *pressed = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Returning without calling the base class leaves the event accepted, so Space stops here.
        if (event->key() == Qt::Key_Space) {
            ++*pressed;
            return;
        }
        // The base class ignores keys it has no use for, which passes them on to the parent
        // widget.
        QWidget::keyPressEvent(event);
    }
};

// Looks only in the top route, so with two questions open it finds the button of the upper one.
// Gives null when there is no route or no such button in it.
QPushButton *dialogButton(Navigator *navigator, const char *key)
{
    Route *top = navigator->currentRoute();
    return top ? top->findChild<QPushButton *>(QString::fromLatin1(key)) : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Dismissal)

class NavigatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each table row. pagesComeInAnimatedOrAtOnce() leaves reduced
    // motion on, and this undoes it.
    void init() { motion::setReduced(false); }

    void pushYieldsTheValueThePageClosesWith()
    {
        NavigatorWindow window;
        auto *page = new CountingPage(QStringLiteral("editor"));
        auto pushed = test::start(window.navigator->push<QString>(page));
        // Checked without a wait: the route is already on the stack when start() returns.
        QCOMPARE(window.navigator->depth(), 2);
        QVERIFY(window.navigator->canPop());
        QCOMPARE(window.navigator->currentRoute()->content(), page);

        page->closeWith(QStringLiteral("saved"));
        // The waiting coroutine may resume later than closeWith() returns, so the test keeps the
        // event loop running until it is done.
        QTRY_VERIFY(pushed.done());
        QCOMPARE(pushed.value(), std::optional<QString>(QStringLiteral("saved")));
        QCOMPARE(window.navigator->depth(), 1);
        QVERIFY(!window.navigator->canPop());
    }

    void everyDismissalYieldsNoValue_data()
    {
        QTest::addColumn<Dismissal>("way");
        QTest::newRow("Esc") << Dismissal::escape;
        QTest::newRow("Alt+Left") << Dismissal::altLeft;
        QTest::newRow("mouse back button") << Dismissal::mouseBack;
        QTest::newRow("app bar back") << Dismissal::appBarBack;
        QTest::newRow("maybePop") << Dismissal::maybePop;
        QTest::newRow("removed") << Dismissal::removeRoute;
    }

    void everyDismissalYieldsNoValue()
    {
        QFETCH(Dismissal, way);
        NavigatorWindow window;
        auto *page = new CountingPage(QStringLiteral("details"));
        auto *bar = new AppBar(QStringLiteral("Details"), page);
        // The cast relies on the page's layout being a vertical box; the bar goes in at index 0,
        // above what the page already holds.
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, bar);
        auto pushed = test::start(window.navigator->push<QString>(page));
        // Clicks and keys need a page that is on screen, and the back button is only visible once
        // its page is.
        QTRY_VERIFY(page->isVisible());

        dismiss(way, window, page);
        QTRY_VERIFY(pushed.done());
        // No value at all, which differs from a page that closed with an empty string.
        QCOMPARE(pushed.value(), std::nullopt);
        QCOMPARE(window.navigator->depth(), 1);
    }

    void aPageMayRefuseAPop()
    {
        NavigatorWindow window;
        // The `false` makes this page refuse each request to pop.
        auto *page = new CountingPage(QStringLiteral("unsaved"), false);
        auto pushed = test::start(window.navigator->push<int>(page));

        // The key goes to the label inside the page, so it has to travel up from a child first.
        QTest::keyClick(page->label, Qt::Key_Escape);
        QVERIFY(!window.navigator->maybePop());
        // One request came from Esc and one from maybePop(). Both were refused, so the route stays
        // and its caller keeps waiting.
        QCOMPARE(page->popRequests, 2);
        QCOMPARE(window.navigator->depth(), 2);
        QVERIFY(!pushed.done());

        // closeWith() is not a pop request: it always closes.
        page->closeWith(7);
        // Still 2: the page was not asked again.
        QCOMPARE(page->popRequests, 2);
        QTRY_VERIFY(pushed.done());
        QCOMPARE(pushed.value(), std::optional<int>(7));
    }

    void aContentThatClosesItselfTakesItsRouteAlong()
    {
        NavigatorWindow window;
        auto *page = new CountingPage(QStringLiteral("closing"));
        auto pushed = test::start(window.navigator->push(page, Transition::instant));
        page->close(); // QWidget::close rather than dismiss()
        QTRY_VERIFY(pushed.done());
        QCOMPARE(window.navigator->depth(), 1);

        auto *gone = new QLabel(QStringLiteral("deleted"));
        auto deleted = test::start(showDialog(window.firstPage, gone));
        // The content is deleted from outside, with no call to the navigator. The route has to
        // notice and close, or its caller would wait for ever.
        delete gone;
        QTRY_VERIFY(deleted.done());
        QCOMPARE(window.navigator->depth(), 1);
    }

    void theFirstPageIsAskedButNeverLeaves()
    {
        NavigatorWindow window;
        auto *home = new CountingPage(QStringLiteral("home"));
        window.navigator->setRootPage(home);
        QTest::keyClick(home->label, Qt::Key_Escape);
        // The page agrees to go, as it was not made to refuse, and yet the depth stays 1 and the
        // route stays open.
        QCOMPARE(home->popRequests, 1);
        QCOMPARE(window.navigator->depth(), 1);
        QVERIFY(window.navigator->currentRoute()->isOpen());
    }

    void routesLeaveFromTheMiddleAndAllAboveTheFirst()
    {
        NavigatorWindow window;
        auto *a = new CountingPage(QStringLiteral("a"));
        auto *b = new CountingPage(QStringLiteral("b"));
        auto *c = new CountingPage(QStringLiteral("c"));
        auto pushedA = test::start(window.navigator->push(a, Transition::instant));
        auto pushedB = test::start(window.navigator->push(b, Transition::instant));
        auto pushedC = test::start(window.navigator->push(c, Transition::instant));
        // The first page and the three pushed ones.
        QCOMPARE(window.navigator->depth(), 4);
        // Only the top page is on screen.
        QVERIFY(c->isVisible());
        QVERIFY(!b->isVisible());

        // Taking b out of the middle must not disturb its neighbours: a keeps index 1, just above
        // the first page, and c stays on top.
        window.navigator->removeRoute(Route::of(b));
        QTRY_VERIFY(pushedB.done());
        QCOMPARE(pushedB.value(), std::nullopt);
        QCOMPARE(window.navigator->depth(), 3);
        QCOMPARE(window.navigator->routes().at(1)->content(), a);
        QCOMPARE(window.navigator->currentRoute()->content(), c);

        auto sheet = test::start(showFullscreenBottomSheet(c, new QLabel(QStringLiteral("sheet"))));
        auto dialog = test::start(showDialog(c, new QLabel(QStringLiteral("dialog"))));
        // First page, a and c make 3; the sheet and the dialog make 5.
        QCOMPARE(window.navigator->depth(), 5);
        window.navigator->popUntilFirst();
        // The stack is down to the first page at once, while the four callers may finish later and
        // are waited for below.
        QCOMPARE(window.navigator->depth(), 1);
        QTRY_VERIFY(pushedA.done() && pushedC.done() && sheet.done() && dialog.done());
        QCOMPARE(sheet.value(), std::nullopt);
        QVERIFY(window.firstPage->isVisible());
    }

    // A question belongs to the page it was asked on: when the page goes (a sync removed what it
    // shows, a screen reader pressed its back button), the question goes with it, as no answer, and
    // one asked from inside the question goes too; one asked on another page stays.
    void aQuestionClosesWithThePageItWasAskedOn()
    {
        NavigatorWindow window;
        // A guarded pointer, because removing the route may delete the page while the test still
        // holds it.
        QPointer<RenamingPage> page = new RenamingPage;
        auto pushed = test::start(window.navigator->push(page.data(), Transition::instant));
        auto outcome = std::make_shared<QString>();
        // The lambda captures nothing and takes what it needs as parameters. The lambda object is
        // gone at the end of this statement, while parameters are copied into the coroutine and
        // live as long as it does.
        auto asking = test::start([](RenamingPage *p, std::shared_ptr<QString> out) -> QCoro::Task<bool> {
            co_await p->askAndRename(out);
            co_return true;
        }(page, outcome));
        QPushButton *yes = dialogButton(window.navigator, "dialog-yes");
        QVERIFY(yes);
        // Asked from the yes button, so this question belongs to the first question and not
        // directly to the page.
        auto nested = test::start(askYesNo(yes, YesNoQuestion{.title = QStringLiteral("Really?")}));
        // First page, renaming page, its question and the question inside that one.
        QCOMPARE(window.navigator->depth(), 4);

        // One call takes three routes away: the page, the question asked on it and the one asked
        // on that question, from 4 down to 1.
        window.navigator->removeRoute(Route::of(page));
        QCOMPARE(window.navigator->depth(), 1);
        QCOMPARE(window.navigator->currentRoute(), Route::of(window.firstPage));
        QTRY_VERIFY(asking.done() && nested.done() && pushed.done());
        // A question that closes without an answer counts as no.
        QVERIFY(!nested.value());
        // "page gone" and "kept" are both fine, depending on whether the page has been deleted
        // when the coroutine resumes. "renamed" would mean that the lost question was taken for a
        // yes.
        QVERIFY(*outcome != QStringLiteral("renamed"));

        // A question asked on the first page stays while a page above it comes and goes.
        auto kept = test::start(askYesNo(window.firstPage, YesNoQuestion{.title = QStringLiteral("Keep?")}));
        auto *other = new CountingPage(QStringLiteral("other"));
        auto pushedOther = test::start(window.navigator->push(other, Transition::instant));
        window.navigator->removeRoute(Route::of(other));
        QTRY_VERIFY(pushedOther.done());
        // The other page lay above the question but was not where it was asked, so its removal
        // leaves the question open.
        QVERIFY(!kept.done());
        // dialogButton() searches the top route only, so finding the button shows that the
        // question is on top again.
        QVERIFY(dialogButton(window.navigator, "dialog-yes"));
    }

    void yesNoAnswers_data()
    {
        // Either the object name of the button to click, or one of the words "escape" and
        // "barrier", which yesNoAnswers() handles itself.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << "dialog-yes" << true;
        QTest::newRow("no") << "dialog-no" << false;
        QTest::newRow("Esc") << "escape" << false;
        QTest::newRow("tap outside") << "barrier" << false;
    }

    void yesNoAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        NavigatorWindow window;
        YesNoQuestion question;
        question.title = QStringLiteral("删除清单？");
        question.message = QStringLiteral("清单里的 3 条待办也会删除。");
        question.destructive = true;
        auto asked = test::start(askYesNo(window.firstPage, question));
        Route *dialog = window.navigator->currentRoute();
        QCOMPARE(dialog->kind(), RouteKind::dialog);
        // The kit's own texts follow the language (Chinese without a scope).
        QCOMPARE(dialogButton(window.navigator, "dialog-no")->text(), QStringLiteral("取消"));

        // The barrier is clicked at 5,5 because a click without a position would go to its centre,
        // where a dialog would usually lie. A value that is neither word is used as a button's
        // name.
        if (how == QLatin1String("escape"))
            QTest::keyClick(dialogButton(window.navigator, "dialog-yes"), Qt::Key_Escape);
        else if (how == QLatin1String("barrier"))
            QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("route-barrier")), Qt::LeftButton, {},
                              QPoint(5, 5));
        else
            QTest::mouseClick(dialogButton(window.navigator, how.toLatin1().constData()), Qt::LeftButton);
        QTRY_VERIFY(asked.done());
        // The answer is a plain bool, so Esc and a tap outside cannot be told from the no button.
        QCOMPARE(asked.value(), answer);
        QCOMPARE(window.navigator->depth(), 1);
    }

    void pagesComeInAnimatedOrAtOnce()
    {
        NavigatorWindow window;
        auto *page = new CountingPage(QStringLiteral("animated"));
        auto pushed = test::start(window.navigator->push(page));
        Route *route = Route::of(page);
        // It starts a quarter of the height below and the first page stays visible under it.
        QVERIFY(route->y() > 0);
        QVERIFY(window.firstPage->isVisible());
        // The slide ends at 0; only then may the first page hide, as until that moment it can be
        // seen above the incoming one.
        QTRY_COMPARE(route->y(), 0);
        QTRY_VERIFY(!window.firstPage->isVisible());

        // A pop brings the first page back before the closing slide starts.
        page->dismiss();
        // Checked without a wait, since the page has to be there before the upper one starts to
        // uncover it.
        QVERIFY(window.firstPage->isVisible());
        QTRY_VERIFY(pushed.done());

        // Reduce motion: everything lands at once.
        motion::setReduced(true);
        auto *still = new CountingPage(QStringLiteral("still"));
        auto pushedStill = test::start(window.navigator->push(still));
        // The same push as above, but checked without a wait: no step of a slide may be seen.
        QCOMPARE(Route::of(still)->geometry(), window.navigator->rect());
        QVERIFY(!window.firstPage->isVisible());
        // The closed route may be deleted at once or a little later, so the guarded pointer allows
        // for both: gone, or at least hidden.
        QPointer<Route> leaving = Route::of(still);
        still->dismiss();
        QVERIFY(leaving.isNull() || !leaving->isVisible());
        QTRY_VERIFY(pushedStill.done());
    }

    void focusReturnsToWhereItWasWhenADialogCloses()
    {
        NavigatorWindow window;
        // Qt reports a focus widget only for the active window, so the test activates it and waits
        // before it sets any focus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *page = new CountingPage(QStringLiteral("form"));
        auto *field = new QLineEdit(page);
        page->layout()->addWidget(field);
        auto pushed = test::start(window.navigator->push(page, Transition::instant));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        YesNoQuestion question;
        question.title = QStringLiteral("Sure?");
        auto asked = test::start(askYesNo(page, question));
        // Opening the dialog moves the focus into it without help from the test.
        QTRY_VERIFY(window.navigator->currentRoute()->isAncestorOf(QApplication::focusWidget()));
        // Tab cannot wander back into the page under the dialog.
        field->setFocus();
        // The field under the dialog was given the focus by code, and the focus must come back
        // into the dialog.
        QTRY_VERIFY(window.navigator->currentRoute()->isAncestorOf(QApplication::focusWidget()));

        QTest::mouseClick(dialogButton(window.navigator, "dialog-no"), Qt::LeftButton);
        QTRY_VERIFY(asked.done());
        // The dialog has to remember the field that had the focus before it opened, not merely the
        // page.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        page->dismiss();
        QTRY_VERIFY(pushed.done());
    }

    // Enter presses every kind of focused button of a page, as Space does, and a control marked as
    // pressed like one; not with a modifier held, and not when a field inside the control lets it
    // through.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        // Stored as a plain int, like the key, and cast back in the test.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        // Each name but the last matches a branch of enterPressesTheFocusedButton(). A name
        // without a branch ends up in the final else, which builds a SpaceTile; "pressable tile"
        // uses just that.
        const QStringList kinds{QStringLiteral("push button"),    QStringLiteral("tool button"),
                                QStringLiteral("icon button"),    QStringLiteral("menu button"),
                                QStringLiteral("check box"),      QStringLiteral("switch"),
                                QStringLiteral("chip"),           QStringLiteral("settings tile"),
                                QStringLiteral("section header"), QStringLiteral("pressable tile")};
        for (const QString &kind : kinds) {
            const QByteArray name = kind.toUtf8();
            QTest::addRow("%s, enter", name.constData()) << kind << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
            // The Enter key of the keypad always carries KeypadModifier, which must not count as a
            // modifier held down.
            QTest::addRow("%s, keypad enter", name.constData())
                << kind << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
            QTest::addRow("%s, shift enter", name.constData())
                << kind << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0;
        }
        QTest::newRow("push button, space")
            << QStringLiteral("push button") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
        // The field has the focus and lets Enter through to the tile around it. The tile must not
        // take that for a press of its own.
        QTest::newRow("field inside a tile, enter")
            << QStringLiteral("field in a tile") << int(Qt::Key_Return) << int(Qt::NoModifier) << 0;
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        NavigatorWindow window;
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *column = new QVBoxLayout(window.firstPage);
        int pressed = 0;
        QWidget *control = nullptr;
        // Counts clicks and hands the button back, so that building, connecting and assigning fit
        // in one line for each kind.
        const auto button = [&](QAbstractButton *made) {
            connect(made, &QAbstractButton::clicked, made, [&pressed] { ++pressed; });
            return made;
        };
        if (kind == u"push button") {
            control = button(new QPushButton(QStringLiteral("Go")));
        } else if (kind == u"tool button") {
            control = button(new QToolButton);
        } else if (kind == u"icon button") {
            control = button(new IconButton(icons::close, QStringLiteral("Close")));
        } else if (kind == u"menu button") {
            // The menu has no entries; the row counts only the click that would open it.
            control = button(new MenuButton(QStringLiteral("More"), [] { return QList<MenuEntry>{}; }));
        } else if (kind == u"check box") {
            control = button(new QCheckBox(QStringLiteral("Remember")));
        } else if (kind == u"switch") {
            control = button(new Switch(QStringLiteral("Mutter")));
        } else if (kind == u"chip") {
            control = button(new Chip(QStringLiteral("Work")));
        } else if (kind == u"settings tile") {
            control = button(new SettingsTile(QStringLiteral("Name")));
        } else if (kind == u"section header") {
            auto *section = new CollapsibleSection(QStringLiteral("Done"));
            column->addWidget(section);
            // The header button is inside the section, so it is looked up by type. A press is
            // counted by the section opening or closing, not by a click signal.
            control = section->findChild<QAbstractButton *>();
            connect(section, &CollapsibleSection::expandedChanged, section, [&pressed] { ++pressed; });
        } else {
            auto *tile = new SpaceTile(kind == u"field in a tile");
            tile->pressed = &pressed;
            // With a field inside, the field is the control that gets the focus and the key.
            control = tile->field ? static_cast<QWidget *>(tile->field) : tile;
            column->addWidget(tile);
        }
        // The section header and the tile's field already have a parent. Adding them to the column
        // would pull them out of it.
        if (!control->parentWidget())
            column->addWidget(control);
        // Sets one focus policy for each kind, whatever the default of its class is; a
        // QToolButton, for example, takes the focus by Tab only.
        control->setFocusPolicy(Qt::StrongFocus);
        control->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
        // With 0 expected, the wait at the end would pass at once and miss a click that comes
        // late, so time is given for one first.
        if (presses == 0) {
            QTest::qWait(150); // past a click's animation
            QCOMPARE(pressed, 0);
        }
        QTRY_COMPARE(pressed, presses);
    }
};

VELLORA_TEST_MAIN(NavigatorTest)
#include "navigator_test.moc"
