/*
 * Drives an AppFrame through whole FrameState values and checks what reaches the screen, the
 * ThemeManager and the application font. Each test builds its own Window, applies a state, then
 * changes single fields of it and applies it again, so that a difference comes from those fields.
 * Effects that must be immediate are compared directly, while fades, blends and dialogs are polled
 * with the QTRY macros. Some tests also save screenshots and check the layout for cut content
 * along the way.
 */
#include "core/typography.h"
#include "main/app_frame.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/layout_check.h"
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

// The title follows the language, so a test that switches to English can see the change in the
// window title as well. Fields not named here keep their defaults, and tests set them on the
// returned copy.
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
    // Declared before the window so that it is destroyed after it: the frame is a child of the
    // window and was constructed with a reference to this theme.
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
        // Saving an image does not create missing folders. A failed check in here returns from
        // save() only; the calling test is marked as failed but runs on.
        QDir().mkpath(test::buildPath(u"/screenshots/app"));
        QVERIFY(window.grab().save(test::buildPath(u"/screenshots/app/%1.png").arg(name)));
        VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("app/") + name);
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
        // A first click proves that the button reacts at all, which gives the unchanged count
        // under the overlay its meaning.
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(clicks.size(), 1);

        state.initialSyncing = true;
        w.frame->applyFrame(state);
        QVERIFY(w.frame->overlay()->isVisible());
        QCOMPARE(w.frame->overlay()->geometry(), w.frame->rect());
        QCOMPARE(w.frame->overlay()->text(), QStringLiteral("数据正在同步中"));
        // QTest delivers these events straight to the button and the field, not to whatever lies
        // on top. The count staying at 1 and the empty text therefore show that the widgets
        // themselves take no input, not merely that they are covered.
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
        // The switch from douban to night blends, so the picture waits until the final colours are
        // on screen.
        QTRY_VERIFY(!w.theme.isAnimating());
        w.save(QStringLiteral("initial-sync-en-night"));

        state.initialSyncing = false;
        w.frame->applyFrame(state);
        QVERIFY(!w.frame->overlay()->isVisible());
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClicks(w.field, QStringLiteral("abc"));
        // One click before the overlay and one after it make 2; the click made while it was up is
        // neither counted nor delivered later.
        QCOMPARE(clicks.size(), 2);
        QCOMPARE(w.field->text(), QStringLiteral("abc"));
    }

    void themeLanguageTitleAndScale()
    {
        Window w;
        w.frame->applyFrame(frame());
        QCOMPARE(w.window.windowTitle(), QStringLiteral("青禾小簿"));
        // The theme already starts on the fallback palette, which is douban, so this first frame
        // leaves nothing to wait for.
        QCOMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::douban));

        // A later palette change blends over 200 ms and ends on the new palette.
        FrameState state = frame(AppColorSchemeId::night, AppLanguage::english);
        state.textScale = 1.2;
        w.frame->applyFrame(state);
        // Checked before control returns to the event loop, while the blend is still running. The
        // target is night from the start, whereas palette() passes through mixed colours and has
        // to be polled.
        QVERIFY(w.theme.isAnimating());
        QCOMPARE(w.theme.targetPalette(), AppPalette::forId(AppColorSchemeId::night));
        QTRY_COMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::night));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Plumo List"));
        QCOMPARE(w.theme.fontScale(), 1.2);

        // Reduce motion: at once.
        state.palette = AppPalette::forId(AppColorSchemeId::sakura);
        state.reduceMotion = true;
        w.frame->applyFrame(state);
        // The new palette and reduce motion arrive in the same state, so the setting must already
        // hold for the change it comes with.
        QVERIFY(!w.theme.isAnimating());
        QCOMPARE(w.theme.palette(), AppPalette::forId(AppColorSchemeId::sakura));
        // An empty text scale means 1.0; it does not keep the 1.2 applied earlier.
        state.textScale.reset();
        w.frame->applyFrame(state);
        QCOMPARE(w.theme.fontScale(), 1.0);
    }

    // The language alone changes the application font's face order: English text takes its
    // quotes and dashes from the Latin face, Chinese text from the Chinese one.
    void theLanguageRefitsTheFont()
    {
        // The application font is shared by the whole process, so it is put back at the end for
        // the tests that follow.
        const QFont before = QApplication::font();
        Window w;
        FrameState state = frame();
        state.font = AppTypography::resolveFontSpec(AppFontFamilyId::sans);
        w.frame->applyFrame(state);
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Noto Sans CJK SC"));
        state.language = AppLanguage::english;
        w.frame->applyFrame(state);
        // The whole list is compared here: the Latin face leads, and the Chinese one must remain
        // behind it for characters the first lacks.
        QCOMPARE(QApplication::font().families(),
                 (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")}));
        state.language = AppLanguage::simplifiedChinese;
        w.frame->applyFrame(state);
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Noto Sans CJK SC"));
        QApplication::setFont(before);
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
        // Polled because the strip need not be gone as soon as the click returns; findChild()
        // gives null once it has left the frame.
        QTRY_VERIFY(!w.frame->findChild<QWidget *>(QStringLiteral("app-message")));
    }

    // The root's question is a dialog that only its two buttons answer: a click beside it does not
    // dismiss it. Without a shown window there is nobody to ask.
    void questionIsAnsweredOnlyByItsButtons()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.frame->applyFrame(frame());
        const RootQuestion question{
            .title = QStringLiteral("合并未登录时的数据"),
            .message = QStringLiteral("登录前在本机创建了 3 条待办，尚未同步到当前账号。是否合并？\n"
                                      "放弃后这些待办不会上传，并会从本机访客数据中清除。"),
            .noText = QStringLiteral("放弃"),
            .yesText = QStringLiteral("合并"),
            .noKey = QStringLiteral("guest-merge-discard"),
            .yesKey = QStringLiteral("guest-merge-merge"),
        };
        // Each pass asks afresh and presses the other button: first merge, with a screenshot, then
        // discard.
        for (const bool merge : {true, false}) {
            // Holds the running question, so the test can go on clicking while the answer is
            // pending.
            test::Started<std::optional<bool>> asking(w.frame->ask(question));
            QPushButton *yes = nullptr;
            // The search sits inside the polled condition, so it repeats until the dialog exists
            // and leaves its button in `yes`.
            QTRY_VERIFY((yes = w.frame->findChild<QPushButton *>(question.yesKey)) && yes->isVisible());
            auto *no = w.frame->findChild<QPushButton *>(question.noKey);
            QCOMPARE(yes->accessibleName(), QStringLiteral("合并"));
            QCOMPARE(no->accessibleName(), QStringLiteral("放弃"));
            auto *text = w.frame->findChild<QLabel *>(QStringLiteral("dialog-message"));
            QCOMPARE(text->textFormat(), Qt::PlainText);
            if (merge) {
                // Faded in: no ancestor paints through an opacity effect any more.
                auto faded = [&w, yes] {
                    // Walks from the button up to the frame, which is itself left out, because an
                    // effect on a parent widget also covers its children.
                    for (QWidget *at = yes; at && at != w.frame; at = at->parentWidget()) {
                        if (at->graphicsEffect())
                            return false;
                    }
                    return true;
                };
                QTRY_VERIFY(faded());
                w.save(QStringLiteral("guest-merge-question-zh"));
            }
            // A point near the frame's top left corner, beside the dialog. mapFrom() turns it into
            // the hit widget's own coordinates: with that widget's origin at (5, 5), the point (8,
            // 8) becomes (3, 3).
            QWidget *beside = w.frame->childAt(QPoint(8, 8));
            QVERIFY(beside);
            QTest::mouseClick(beside, Qt::LeftButton, {}, beside->mapFrom(w.frame, QPoint(8, 8)));
            // Lets events queued by the click run first, so that a dismissal would show up in the
            // two checks below.
            QCoreApplication::processEvents();
            QVERIFY(!asking.done());
            QVERIFY(yes->isVisible());
            QTest::mouseClick(merge ? yes : no, Qt::LeftButton);
            QTRY_VERIFY(asking.done());
            // Yes gives true and no gives false. Both are answers, unlike the empty optional
            // expected from the frame that was never shown.
            QCOMPARE(asking.value(), std::optional<bool>(merge));
            // The old dialog must be gone before the next pass, or findChild() could return its
            // button instead of the new one.
            QTRY_VERIFY(!w.frame->findChild<QPushButton *>(question.yesKey));
        }

        ThemeManager theme;
        AppFrame hidden(theme);
        // Awaiting is possible without a click because the question ends by itself here, with no
        // value rather than with false, which would mean discard.
        QCOMPARE(test::await(hidden.ask(question)), std::optional<bool>());
    }
};

VELLORA_TEST_MAIN(AppFrameTest)
#include "app_frame_test.moc"
