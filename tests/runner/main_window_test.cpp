#include "main/app.h"
#include "runner/main_window.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/test_main.h"
#include "ui/navigator.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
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
        QVERIFY(app.channels().hasHandler(QString::fromLatin1(channels::deviceLocale)));
        QVERIFY(app.channels().hasHandler(QString::fromLatin1(channels::nimboWorkspace)));
        // A picture to look at: the Chinese title must be drawn with a CJK font, not boxes.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDir().mkpath(test::buildPath(u"/screenshots"));
        QVERIFY(window.grab().save(test::buildPath(u"/screenshots/placeholder.png")));
        QVERIFY(QFontInfo(title->font()).family().contains(QStringLiteral("CJK")));
        const MethodResult result = test::await(
            app.channels().invoke(QString::fromLatin1(channels::deviceLocale), QStringLiteral("preferredLanguages")));
        QCOMPARE(result.kind(), MethodResult::Kind::Value);
    }

    void closingTheWindowQuits()
    {
        App app;
        auto *window = new runner::MainWindow(app);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // exec() must return once the window is closed; the guard only keeps a failure from hanging.
        QTimer::singleShot(0, window, &QWidget::close);
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!timedOut);
    }
};

VELLORA_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
