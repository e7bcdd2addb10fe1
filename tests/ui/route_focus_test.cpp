/*
 * Checks where keyboard focus lands when a dialog opens in a navigator window. Two dialogs are
 * shown in turn, a text entry and a yes/no question, and each is started without blocking so that
 * the test can send keys meanwhile. The first must have finished before the second opens.
 */
#include "support/coro.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/dialogs.h"
#include "ui/motion.h"
#include "ui/text_fields.h"

#include <QPushButton>

using namespace vellora;
using test::NavigatorWindow;

class RouteFocusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { motion::setReduced(true); }

    // A dialog built with setFocus() on its field opens with the caret there, so typing starts at
    // once; the question's confirming button takes Enter.
    void theFocusAContentChoseSurvivesItsRoute()
    {
        NavigatorWindow window;
        window.activateWindow();
        // A widget reports hasFocus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *frame = new DialogFrame(QStringLiteral("Name"));
        auto *field = new TextField;
        frame->body()->addWidget(field);
        frame->addAction(QStringLiteral("Cancel"), QStringLiteral("cancel"));
        // The frame is not on screen yet, so this only records the wish; real focus comes later
        // and is awaited.
        field->setFocus();
        auto opened = test::start(showDialog<QString>(window.firstPage, frame));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(field->text(), QStringLiteral("abc"));
        window.navigator->maybePop();
        QTRY_VERIFY(opened.done());

        YesNoQuestion question{.title = QStringLiteral("Sure?"), .yesKey = QStringLiteral("yes")};
        auto asked = test::start(askYesNo(window.firstPage, question));
        auto *yes = window.navigator->currentRoute()->findChild<QPushButton *>(QStringLiteral("yes"));
        QVERIFY(yes);
        QTRY_VERIFY(yes->hasFocus());
        // Space clicks the QPushButton that has focus, so a true answer comes from this button.
        QTest::keyClick(yes, Qt::Key_Space);
        QTRY_VERIFY(asked.done());
        QVERIFY(asked.value());
    }
};

VELLORA_TEST_MAIN(RouteFocusTest)
#include "route_focus_test.moc"
