#include "main/app_frame.h"
#include "support/test_main.h"
#include "ui/navigator.h"
#include "ui/route.h"
#include "ui/theme_manager.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace vellora;

namespace {

FrameState frame(AppColorSchemeId scheme = AppColorSchemeId::douban,
                 AppLanguage language = AppLanguage::simplifiedChinese)
{
    return FrameState{
        .palette = AppPalette::forId(scheme),
        .language = language,
        .title = language == AppLanguage::english ? QStringLiteral("Plumo List") : QStringLiteral("青禾小簿"),
    };
}

// A frame in a window, with a button and a text field on its page.
struct Window
{
    ThemeManager theme;
    QWidget window;
    AppFrame *frame;
    QPushButton *button;
    QLineEdit *field;

    Window()
        : frame(new AppFrame(theme, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame);
        auto *page = new Page;
        auto *column = new QVBoxLayout(page);
        button = new QPushButton(QStringLiteral("按钮"), page);
        field = new QLineEdit(page);
        column->addWidget(button);
        column->addWidget(field);
        frame->navigator()->setRootPage(page);
        window.resize(900, 600);
        window.show();
    }

    void save(const QString &name)
    {
        QDir().mkpath(QStringLiteral(VELLORA_BINARY_DIR "/screenshots/app"));
        QVERIFY(window.grab().save(QStringLiteral(VELLORA_BINARY_DIR "/screenshots/app/%1.png").arg(name)));
    }
};

} // namespace

class AppFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialSyncOverlayBlocksTheWindowBelow()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy clicks(w.button, &QPushButton::clicked);
        FrameState state = frame();
        w.frame->applyFrame(state);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);

        state.initialSyncing = true;
        w.frame->applyFrame(state);
        QVERIFY(w.frame->overlay()->isVisible());
        QCOMPARE(w.frame->overlay()->geometry(), w.frame->rect());
        QCOMPARE(w.frame->overlay()->text(), QStringLiteral("数据正在同步中"));
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClicks(w.field, QStringLiteral("abc"));
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(w.field->text(), QString());
        // What lies under the middle of the window is the overlay.
        QCOMPARE(w.window.childAt(w.window.rect().center()), w.frame->overlay());
        w.save(QStringLiteral("initial-sync-zh"));

        state = frame(AppColorSchemeId::night, AppLanguage::english);
        state.initialSyncing = true;
        w.frame->applyFrame(state);
        QCOMPARE(w.frame->overlay()->text(), QStringLiteral("Syncing your data…"));
        QTRY_VERIFY(!w.theme.isAnimating());
        w.save(QStringLiteral("initial-sync-en-night"));

        state.initialSyncing = false;
        w.frame->applyFrame(state);
        QVERIFY(!w.frame->overlay()->isVisible());
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClicks(w.field, QStringLiteral("abc"));
        QCOMPARE(clicks.size(), 2);
        QCOMPARE(w.field->text(), QStringLiteral("abc"));
    }

    void themeLanguageTitleAndScale()
    {
        Window w;
        w.frame->applyFrame(frame());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("青禾小簿"));
        QCOMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::douban));

        // A later palette change blends over 200 ms and ends on the new palette.
        FrameState state = frame(AppColorSchemeId::night, AppLanguage::english);
        state.textScale = 1.2;
        w.frame->applyFrame(state);
        QVERIFY(w.theme.isAnimating());
        QCOMPARE(w.theme.targetPalette(), AppPalette::forId(AppColorSchemeId::night));
        QTRY_COMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::night));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Plumo List"));
        QCOMPARE(w.theme.fontScale(), 1.2);

        // Reduce motion: at once.
        state.palette = AppPalette::forId(AppColorSchemeId::sakura);
        state.reduceMotion = true;
        w.frame->applyFrame(state);
        QVERIFY(!w.theme.isAnimating());
        QCOMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::sakura));
        state.textScale.reset();
        w.frame->applyFrame(state);
        QCOMPARE(w.theme.fontScale(), 1.0);
    }

    void messagesStayUntilDismissed()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.frame->applyFrame(frame());
        w.frame->showMessage(QStringLiteral("部分待办无法读取，原始数据已备份在「todos.v1.unreadable.2026」。"));
        auto *message = w.frame->findChild<QWidget *>(QStringLiteral("app-message"));
        QVERIFY(message && message->isVisible());
        QVERIFY(w.frame->rect().contains(message->geometry()));
        auto *text = message->findChild<QLabel *>(QStringLiteral("snack-bar-text"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QTRY_VERIFY(!message->graphicsEffect()); // faded in
        w.save(QStringLiteral("message-zh"));
        auto *close = message->findChild<QAbstractButton *>(QStringLiteral("snack-bar-close"));
        QCOMPARE(close->accessibleName(), QStringLiteral("关闭"));
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!w.frame->findChild<QWidget *>(QStringLiteral("app-message")));
    }
};

VELLORA_TEST_MAIN(AppFrameTest)
#include "app_frame_test.moc"
