/*
 * Runs the real main window on a real App and checks its minimum size, its first page, the
 * questions it shows and the way it quits. The window works on the App it is given, so each test
 * creates the App first and the window is destroyed before it. Building the two is enough for the
 * page and the channels, while questions and quitting are tested after app.start(). The quit test
 * runs the application's own event loop, since its exit code is part of what is checked.
 */
#include "app/vellora_app.h"
#include "main/app.h"
#include "runner/graceful_quit.h"
#include "runner/main_window.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/layout_check.h"
#include "support/test_main.h"
#include "ui/navigator.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace vellora;

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentCannotShrinkBelowTheMinimum()
    {
        App app;
        runner::MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Asks for far less than the minimum of 720 by 480. The width is polled because the new
        // size may take effect only after events have run.
        window.resize(300, 200);
        QTRY_VERIFY(window.centralWidget()->width() >= 720);
        QVERIFY(window.centralWidget()->height() >= 480);
    }

    void showsThePlaceholderAndRegistersTheLocaleChannel()
    {
        App app;
        runner::MainWindow window(app);
        auto *title = window.findChild<QLabel *>(QStringLiteral("placeholder-title-zh"));
        QVERIFY(title);
        // The content is the route stack, with the placeholder as its first page.
        auto *navigator = window.centralWidget()->findChild<Navigator *>();
        QVERIFY(navigator);
        QCOMPARE(navigator->depth(), 1);
        QVERIFY(navigator->currentRoute()->isAncestorOf(title));
        QCOMPARE(title->text(), QStringLiteral("青禾小簿"));
        // Both handlers must be there although app.start() has not been called.
        QVERIFY(app.channels().hasHandler(QString::fromLatin1(channels::deviceLocale)));
        QVERIFY(app.channels().hasHandler(QString::fromLatin1(channels::nimboWorkspace)));
        // A picture to look at: the Chinese title must be drawn with a CJK font, not boxes.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Saving a picture does not create folders, so the folder is made first.
        QDir().mkpath(test::buildPath(u"/screenshots"));
        QVERIFY(window.grab().save(test::buildPath(u"/screenshots/placeholder.png")));
        VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("placeholder"));
        // QFontInfo gives the font that was really matched, while the label's own font holds only
        // what was asked for. A CJK font must be installed for this to hold.
        QVERIFY(QFontInfo(title->font()).family().contains(QStringLiteral("CJK")));
        const MethodResult result = test::await(
            app.channels().invoke(QString::fromLatin1(channels::deviceLocale), QStringLiteral("preferredLanguages")));
        QCOMPARE(result.kind(), MethodResult::Kind::Value);
    }

    // The root's questions (the guest-data merge) are asked in the window, not dropped.
    void theRootsQuestionIsAskedInTheWindow()
    {
        App app;
        runner::MainWindow window(app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        app.start();
        // The root may not exist yet when start() returns, so its presence is checked before its
        // mounted state on each try.
        QTRY_VERIFY(app.root() && app.root()->isMounted());
        const RootQuestion question{
            .title = QStringLiteral("合并未登录时的数据"),
            .message = QStringLiteral("是否合并？"),
            .noText = QStringLiteral("放弃"),
            .yesText = QStringLiteral("合并"),
            .noKey = QStringLiteral("guest-merge-discard"),
            .yesKey = QStringLiteral("guest-merge-merge"),
        };
        // Starts the question without waiting for it, so that the test can go on and click the
        // button.
        test::Started<std::optional<bool>> asking(app.root()->view().ask(question));
        QPushButton *yes = nullptr;
        // The question's key serves as the button's object name, which is how it is found.
        QTRY_VERIFY((yes = window.findChild<QPushButton *>(question.yesKey)) && yes->isVisible());
        // The question must still be open before the click; otherwise the answer could not have
        // come from the button.
        QVERIFY(!asking.done());
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_VERIFY(asking.done());
        QCOMPARE(asking.value(), std::optional<bool>(true));
        // Waits for the shutdown to finish before the window and the App go out of scope.
        test::await(app.shutdown());
    }

    void closingOrCtrlQQuitsOnceShutDown_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("closing the window") << false;
        QTest::newRow("Ctrl+Q") << true;
    }

    // Either asks for the quit; the window and its channel handlers stay until the shutdown is over,
    // then exec() returns 0.
    void closingOrCtrlQQuitsOnceShutDown()
    {
        QFETCH(bool, byKey);
        App app;
        runner::MainWindow window(app);
        runner::GracefulQuit quit(app, window);
        bool handlersStayed = false;
        // Looks at the handlers at the very moment the quit reports that it is done. A check after
        // exec() would only tell what was left later.
        connect(&quit, &runner::GracefulQuit::done, this,
                [&] { handlersStayed = app.channels().hasHandler(QString::fromLatin1(channels::nimboWorkspace)); });
        window.show();
        // Being exposed is not enough here: a key shortcut works only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        app.start();
        // Fires once exec() is running, so the quit is asked for inside the event loop. An exit
        // called before the loop starts would have no effect.
        QTimer::singleShot(0, &window, [&window, byKey] {
            if (byKey)
                QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            else
                window.close();
        });
        // The guard only keeps a failure from hanging.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        // After ten seconds the guard leaves the loop with code 1, so a quit that never comes
        // fails the check for 0.
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!timedOut);
        QVERIFY(quit.isDone());
        QVERIFY(handlersStayed);
        // Now closing closes.
        QVERIFY(window.close());
    }
};

VELLORA_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
