/*
 * Opens bottom sheets, dialogs and snack bars in a navigator window and checks where they stand,
 * how they close and how they look. A test that opens a sheet or dialog starts the call with
 * test::start, keeps the pending result, inspects the current route, then closes it and waits
 * until the result is done. Parts inside a route are found by object name, so renaming one in the
 * UI code breaks these tests. Motion is reduced before every test, so sizes can be compared
 * without waiting for an animation; the slide test switches it back on for itself.
 */
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/chip.h"
#include "ui/collapsible_section.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/screen_layout.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/switch_button.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using namespace vellora;
using test::CountingPage;
using test::NavigatorWindow;

namespace {

// Searches the whole navigator by object name and gives null while the sheet fills the window, so
// the tests use it both to find the card and to prove that there is none.
QWidget *card(const Navigator *navigator)
{
    return navigator->findChild<QWidget *>(QStringLiteral("wide-sheet-card"));
}

// Looks only inside the current route, so with several routes open it is the top one's barrier
// that gets the click. It gives null when that route has no barrier.
QAbstractButton *barrierOf(const Navigator *navigator)
{
    return navigator->currentRoute()->findChild<QAbstractButton *>(QStringLiteral("route-barrier"));
}

// Content that wants the full height, as an editor does.
QScrollArea *tallContent()
{
    // A scroll area's size policy is expanding by default, so it takes whatever height it is
    // offered and the surface's geometry shows the sheet's limits, not the content's.
    auto *content = new QScrollArea;
    content->setFrameShape(QFrame::NoFrame);
    return content;
}

// A sheet as a to-do editor would look, for the screenshots.
QWidget *sampleSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sample-sheet"));
    // With an expanding height the content can fill the sheet, and the stretch near the end of the
    // column then pushes the save button to the bottom.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("复制"), content);
    setStyleRole(copy, StyleRole::chip);
    header->addWidget(copy);
    header->addStretch(1);
    header->addWidget(new IconButton(icons::close, QStringLiteral("关闭"), content));
    column->addLayout(header);

    auto *title = new TextArea(QStringLiteral("写下想做的事"), content);
    title->setAcceptsLineBreaks(false);
    title->setLengthLimit(100);
    title->setText(QStringLiteral("给猫剪指甲，顺便把阳台的花浇了"));
    column->addWidget(title);
    auto *note = new TextArea(QStringLiteral("补充一点想法或提示"), content);
    note->setLineRange(3, 5);
    note->setLengthLimit(280);
    column->addWidget(new FieldFrame(QStringLiteral("备注（选填）"), note, content));

    column->addWidget(new Switch(QStringLiteral("交给 DOdiz 处理"), content));
    // The chips sit in a widget of their own, which the column treats as one item however many
    // lines the flow layout wraps them into.
    auto *chips = new QWidget(content);
    auto *flow = new FlowLayout(chips);
    for (const char *name : {"工作", "生活", "学习", "周末的小计划", "Reading list"}) {
        auto *chip = new Chip(QString::fromUtf8(name), chips);
        chip->setShowsCheckmark(true);
        // count() is read before the chip is added: it is 0 for the first name and 1 for the
        // second, so only the second chip starts checked and the picture shows both states.
        chip->setChecked(flow->count() == 1);
        flow->addWidget(chip);
    }
    column->addWidget(chips);

    auto *section = new CollapsibleSection(QStringLiteral("子步骤 · 3"), content);
    auto *steps = new QLabel(QStringLiteral("· 找指甲剪\n· 哄猫\n· 浇花"), section);
    steps->setTextFormat(Qt::PlainText);
    section->setBody(steps);
    column->addWidget(section);
    column->addStretch(1);

    auto *save = new QPushButton(QStringLiteral("保存"), content);
    column->addWidget(save);
    return content;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the rows for the
// test of the same name, which then runs once for each row.
class SheetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so a test that turns motion back on cannot affect
    // the next one.
    void init() { motion::setReduced(true); }

    void theSheetIsACardFromAWidthOf720_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cardOnWideScreen");
        QTest::addColumn<QRect>("surface");
        QTest::newRow("719 fills the window") << 719 << true << QRect(0, 0, 719, 600);
        // The card leaves 16 pixels free above and below: 600 - 2 * 16 = 568. At exactly 720 it
        // still takes the full width, so nothing is free at the sides.
        QTest::newRow("720 is a card") << 720 << true << QRect(0, 16, 720, 568);
        // The width stops at 760, which leaves (1000 - 760) / 2 = 120 pixels on either side.
        QTest::newRow("1000: at most 760 wide, centred") << 1000 << true << QRect(120, 16, 760, 568);
        QTest::newRow("1000 without the card option") << 1000 << false << QRect(0, 0, 1000, 600);
    }

    void theSheetIsACardFromAWidthOf720()
    {
        QFETCH(int, width);
        QFETCH(bool, cardOnWideScreen);
        QFETCH(QRect, surface);
        NavigatorWindow window({width, 600});
        // opened stands for the pending call. It has to be kept until the end, where it tells that
        // closing the sheet also ended the call.
        auto opened = test::start(showFullscreenBottomSheet(window.firstPage, tallContent(), {cardOnWideScreen}));
        Route *sheet = window.navigator->currentRoute();
        QCOMPARE(sheet->kind(), RouteKind::fullscreenSheet);
        QCOMPARE(sheet->surface()->geometry(), surface);
        // A card is expected where the surface leaves part of the window free. Both halves are
        // needed: at 720 the surface is as wide as the window and only its top of 16 tells it from
        // a full sheet.
        QCOMPARE(card(window.navigator) != nullptr, surface.width() < width || surface.y() > 0);
        sheet->close();
        QTRY_VERIFY(opened.done());
    }

    void theCardFollowsTheWindowAcross720()
    {
        NavigatorWindow window({1000, 600});
        auto opened = test::start(showFullscreenBottomSheet(window.firstPage, tallContent(), {true}));
        QVERIFY(card(window.navigator));
        // The same sheet stays open while the window crosses the limit: 719 drops the card and 720
        // brings it back.
        window.resize(719, 600);
        // The sheet may follow the resize only in later events, so the geometry is awaited first.
        // Once it is right, the missing card can be checked without waiting.
        QTRY_COMPARE(window.navigator->currentRoute()->surface()->geometry(), QRect(0, 0, 719, 600));
        QVERIFY(!card(window.navigator));
        window.resize(720, 600);
        QTRY_VERIFY(card(window.navigator));
        window.navigator->pop();
        QTRY_VERIFY(opened.done());
    }

    void aTapBesideTheCardIsAPopTheContentMayRefuse()
    {
        NavigatorWindow window({1000, 600});
        // The content refuses to be popped until allowsPop is set further down.
        auto *content = new CountingPage(QStringLiteral("editor"), false);
        content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        auto opened = test::start(showFullscreenBottomSheet<QString>(window.firstPage, content, {true}));
        // The card starts at x = 120 in this window, so x = 40 hits the barrier beside it. The
        // click has to ask the content first: one request is counted, and the refusal leaves the
        // call pending and the card in place.
        QTest::mouseClick(barrierOf(window.navigator), Qt::LeftButton, {}, QPoint(40, 300));
        QCOMPARE(content->popRequests, 1);
        QVERIFY(!opened.done());
        QVERIFY(card(window.navigator));

        content->allowsPop = true;
        QTest::mouseClick(barrierOf(window.navigator), Qt::LeftButton, {}, QPoint(40, 300));
        QTRY_VERIFY(opened.done());
        // A pop by the barrier carries no value, so the caller gets nullopt and can tell it from a
        // sheet that returned a text.
        QCOMPARE(opened.value(), std::nullopt);
    }

    void theSheetSlidesInOverAQuarterSecond()
    {
        motion::setReduced(false);
        NavigatorWindow window({700, 600});
        auto opened = test::start(showFullscreenBottomSheet(window.firstPage, tallContent()));
        QWidget *surface = window.navigator->currentRoute()->surface();
        // Read before events are processed again: the surface must still start in the lower half
        // of the 600 pixel window. A sheet that appears in its place at once fails here.
        QVERIFY(surface->y() > 300);
        // A window of 700 is too narrow for a card, so the sheet comes to rest at 0 and not at 16.
        QTRY_COMPARE(surface->y(), 0);
        window.navigator->pop();
        QTRY_VERIFY(opened.done());
    }

    void aModalSheetTakesTheHeightItNeedsWithinItsLimit()
    {
        NavigatorWindow window({800, 600});
        auto *shortContent = new QLabel(QStringLiteral("移动到..."));
        shortContent->setFixedHeight(120);
        auto opened = test::start(showModalBottomSheet(window.firstPage, shortContent));
        QWidget *surface = window.navigator->currentRoute()->surface();
        QCOMPARE(surface->height(), 48 + 120); // drag handle and content
        // QRect::bottom() is top + height - 1, so a sheet of 168 with its top at 432 ends at 599,
        // the last row of a window 600 high.
        QCOMPARE(surface->geometry().bottom(), 599);
        // The window offers 800, so this also shows that a modal sheet has a width limit.
        QCOMPARE(surface->width(), 640);
        window.navigator->pop();
        QTRY_VERIFY(opened.done());

        auto *tall = new QLabel(QStringLiteral("邮件"));
        tall->setFixedHeight(900);
        // The second option limits the height to a share of the window: 0.8 * 600 = 480, far less
        // than the 48 + 900 that handle and content ask for.
        auto limited = test::start(showModalBottomSheet(window.firstPage, tall, {true, 0.8}));
        QCOMPARE(window.navigator->currentRoute()->surface()->height(), 480);

        // Dragging the handle down by more than a third closes it.
        QWidget *handle = window.navigator->currentRoute()->findChild<QWidget *>(QStringLiteral("sheet-drag-handle"));
        // The pointer travels 220 - 20 = 200 pixels, and a third of this sheet is 480 / 3 = 160. A
        // change of the height limit above moves that threshold too.
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 20));
        QTest::mouseMove(handle, QPoint(100, 220));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, 220));
        QTRY_VERIFY(limited.done());
    }

    void eachPageAndSheetShowsItsOwnSnackBars()
    {
        NavigatorWindow window({800, 600});
        SnackBarOptions stays;
        // A persistent bar does not leave by itself, so when one is gone here the sheet has taken
        // it along, not a timer.
        stays.persistent = true;
        const SnackBarHandle onPage = showSnackBar(window.firstPage, QStringLiteral("已加入「工作」"), stays);
        QVERIFY(onPage.isShowing());

        auto *content = tallContent();
        auto opened = test::start(showFullscreenBottomSheet(window.firstPage, content, {true}));
        // The widget passed in decides where the bar shows: the content leads to the sheet's own
        // host, while the first page keeps its bar.
        const SnackBarHandle inSheet = showSnackBar(content, QStringLiteral("内容已复制到剪贴板"), stays);
        Route *sheet = window.navigator->currentRoute();
        QFrame *sheetBar = sheet->snackBars()->currentBar();
        QVERIFY(sheetBar);
        // Inside the card, not across the window.
        QVERIFY(sheet->surface()->isAncestorOf(sheetBar));
        QVERIFY(sheet->surface()->rect().contains(sheetBar->geometry()));
        QVERIFY(onPage.isShowing());

        sheet->close();
        QTRY_VERIFY(opened.done());
        // After the close the handle may be invalid or merely not showing, and both are accepted.
        // isValid() is asked first, so isShowing() is only called on a valid handle.
        QVERIFY(!inSheet.isValid() || !inSheet.isShowing());
        QVERIFY(onPage.isShowing());
        // A widget in no page has no messenger: nothing shows and nothing breaks.
        QLabel loose;
        QVERIFY(!showSnackBar(&loose, QStringLiteral("late")).isValid());
    }

    void snackBarsWaitTheirTurnAndCanBeReplacedOrHidden()
    {
        NavigatorWindow window({800, 600});
        SnackBarHost *host = window.navigator->currentRoute()->snackBars();
        SnackBarOptions quick;
        // The short time keeps the test fast. The second bar waits behind the first and moves up
        // without another call once those 30 milliseconds are over.
        quick.duration = std::chrono::milliseconds(30);
        const SnackBarHandle first = host->show(QStringLiteral("first"), quick);
        const SnackBarHandle second = host->show(QStringLiteral("second"));
        QVERIFY(first.isShowing());
        QVERIFY(!second.isShowing());
        QTRY_VERIFY(second.isShowing()); // the first hid itself

        SnackBarOptions replacing;
        // Replacing skips the wait: when show() returns, the third bar is already on screen and
        // the second is gone.
        replacing.replaceCurrent = true;
        replacing.actionText = QStringLiteral("去设置");
        int acted = 0;
        replacing.onAction = [&acted] { ++acted; };
        const SnackBarHandle third = host->show(QStringLiteral("third"), replacing);
        QVERIFY(third.isShowing());
        QVERIFY(!second.isShowing());
        // A bar with an action stays until it is used and has a close button.
        QVERIFY(host->currentBar()->findChild<QAbstractButton *>(QStringLiteral("snack-bar-close")));
        // Using the action does two things, both checked below: it runs the callback once and it
        // takes the bar away.
        QTest::mouseClick(host->currentBar()->findChild<QPushButton *>(QStringLiteral("snack-bar-action")),
                          Qt::LeftButton);
        QCOMPARE(acted, 1);
        QVERIFY(!third.isShowing());

        const SnackBarHandle fourth = host->show(QStringLiteral("fourth"));
        const SnackBarHandle fifth = host->show(QStringLiteral("fifth"));
        // The order matters. Hiding the fourth first would let the fifth move up; dropped while it
        // waits, the fifth cannot follow, and the host is empty once the fourth goes.
        fifth.hide(); // still waiting: dropped
        fourth.hide();
        QVERIFY(!host->currentBar());
    }

    // A snack bar never covers a dialog's buttons: the dialog's own bars stand at the bottom of the
    // window rather than over its action row, and a dialog keeps above any bar on screen, the
    // page's under it too, one that was there before it included. A three-line bar in a short
    // window, where a centred dialog reaches down into the bar.
    void aSnackBarStaysClearOfADialogsButtons_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("the dialog's own") << QStringLiteral("dialog");
        QTest::newRow("the page's under it") << QStringLiteral("page");
        QTest::newRow("the navigator's") << QStringLiteral("navigator");
        QTest::newRow("there before the dialog") << QStringLiteral("before");
    }

    void aSnackBarStaysClearOfADialogsButtons()
    {
        QFETCH(QString, from);
        NavigatorWindow window({360, 440});
        SnackBarOptions stays;
        stays.persistent = true;
        const QString text = QStringLiteral("Sync finished: 12 to-dos came from your other devices, 3 lists were "
                                            "merged, 2 reminders moved and one conflict kept the newer title of "
                                            "the shopping list.");
        if (from == u"before")
            showSnackBar(window.firstPage, text, stays);
        auto *frame = new DialogFrame(QStringLiteral("Delete list?"));
        auto *body = new QWidget;
        body->setFixedHeight(210);
        frame->body()->addWidget(body);
        QList<QPushButton *> buttons{frame->addAction(QStringLiteral("Cancel"), QStringLiteral("dialog-no")),
                                     frame->addAction(QStringLiteral("Delete"), QStringLiteral("dialog-yes"),
                                                      DialogFrame::ActionStyle::destructive)};
        auto opened = test::start(showDialog(window.firstPage, frame));
        // These bars are asked for after showDialog(), because the frame belongs to no page before
        // that and a bar requested through it would not show.
        if (from == u"dialog")
            showSnackBar(frame, text, stays);
        else if (from == u"page")
            showSnackBar(window.firstPage, text, stays);
        else if (from == u"navigator")
            window.navigator->showSnackBar(text, stays);
        const QList<QFrame *> bars = window.navigator->findChildren<QFrame *>(QStringLiteral("snack-bar"));
        // The search covers all routes of the navigator, so a count of one also proves that the
        // text was not shown by both the page and the dialog.
        QCOMPARE(bars.size(), 1);
        // The buttons and the bar can have different parents, so their own geometries cannot be
        // compared. Both are mapped to the navigator's coordinates first.
        const auto inWindow = [&window](const QWidget *widget) {
            return QRect(widget->mapTo(window.navigator, QPoint()), widget->size());
        };
        // Guards the setup: a bar of a single line might never come near the buttons, and the
        // checks below would then prove little. The height is printed on failure.
        QVERIFY2(inWindow(bars[0]).height() > 60, qPrintable(QString::number(inWindow(bars[0]).height())));
        // Polled, because the dialog or the bar may reach its final place only in later events.
        QTRY_VERIFY(std::none_of(buttons.cbegin(), buttons.cend(), [&](const QPushButton *button) {
            return inWindow(button).intersects(inWindow(bars[0]));
        }));
        // Keeping clear must not be reached by pushing a button or the bar out of the window.
        for (const QPushButton *button : std::as_const(buttons))
            QVERIFY(window.navigator->rect().contains(inWindow(button)));
        QVERIFY(window.navigator->rect().contains(inWindow(bars[0])));
        window.navigator->pop();
        QTRY_VERIFY(opened.done());
    }

    // Screenshots of a narrow and a wide sheet in the night and douban schemes.
    void sheetScreenshots_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::addColumn<int>("width");
        QTest::newRow("night narrow") << AppColorSchemeId::night << 560;
        QTest::newRow("night wide") << AppColorSchemeId::night << 1000;
        QTest::newRow("douban narrow") << AppColorSchemeId::douban << 560;
        QTest::newRow("douban wide") << AppColorSchemeId::douban << 1000;
    }

    void sheetScreenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(int, width);
        // The theme is set up before the window and the sheet are built, so both are made with the
        // scheme's colours and font in force.
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        NavigatorWindow window({width, 720});
        // The label is placed and sized by hand, as no layout does it here. show() is needed
        // because a child added to a parent that is already visible stays hidden.
        auto *under = new QLabel(QStringLiteral("我的清单 · My Lists"), window.firstPage);
        setStyleRole(under, StyleRole::heading);
        under->move(24, 24);
        under->adjustSize();
        under->show();

        QWidget *content = sampleSheet();
        auto opened = test::start(showFullscreenBottomSheet(window.firstPage, content, {true}));
        content->layout()->setContentsMargins(fullscreenSheetContentPadding(content));
        showSnackBar(content, QStringLiteral("已从剪贴板粘贴"));
        // Lets pending events run once, so that layout and style changes are in the picture.
        QTest::qWait(0);
        const QImage image = window.grab().toImage();
        const QString folder = test::buildPath(u"/screenshots/ui");
        QVERIFY(QDir().mkpath(folder));
        // Scheme and width class both go into the name, so the four rows write four different
        // pictures.
        const QString name =
            QStringLiteral("sheet-%1-%2.png")
                .arg(width >= wideSheetCardMinWidth ? QStringLiteral("wide") : QStringLiteral("narrow"),
                     appColorSchemeIdName(scheme));
        QVERIFY(image.save(folder + u'/' + name));
        VELLORA_VERIFY_NOTHING_CUT(window, name);

        const AppPalette palette = AppPalette::forId(scheme);
        // The card's surface, and the dimmed page beside it.
        QWidget *surface = window.navigator->currentRoute()->surface();
        // Six pixels below the surface's top edge, at half its width. For the window of 1000 that
        // is (120 + 380, 16 + 6) = (500, 22).
        const QPoint inside = surface->geometry().topLeft() + QPoint(surface->width() / 2, 6);
        QCOMPARE(image.pixel(inside) | 0xFF000000, palette.sheetSurface);
        // Only a card leaves the page in view. The point lies in the 120 pixels to its left and
        // below the heading, where black with alpha 0x8A, 138 of 255, covers the page's
        // background.
        if (width >= wideSheetCardMinWidth)
            QCOMPARE(image.pixel(QPoint(20, 400)) | 0xFF000000, colors::alphaBlend(0x8A000000, palette.pageBackground));
        window.navigator->pop();
        QTRY_VERIFY(opened.done());
        QApplication::setFont(QFont());
    }

    void dialogScreenshots_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::newRow("night") << AppColorSchemeId::night;
        QTest::newRow("douban") << AppColorSchemeId::douban;
    }

    void dialogScreenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, true);
        NavigatorWindow window({800, 560});
        YesNoQuestion question;
        question.title = QStringLiteral("删除清单「工作」？");
        question.message = QStringLiteral("清单里的 12 条待办会一起删除，且无法恢复。");
        question.yesText = QStringLiteral("删除");
        question.destructive = true;
        // The question stays open while the pictures are taken and is ended by the pop below,
        // without either button being pressed.
        auto asked = test::start(askYesNo(window.firstPage, question));
        QTest::qWait(0);
        const QString folder = test::buildPath(u"/screenshots/ui");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(window.grab().save(folder + QStringLiteral("/dialog-%1.png").arg(appColorSchemeIdName(scheme))));
        VELLORA_VERIFY_NOTHING_CUT(window, QStringLiteral("ui/dialog-%1").arg(appColorSchemeIdName(scheme)));
        test::saveFocusTour(window, QStringLiteral("ui"), QStringLiteral("dialog-") + appColorSchemeIdName(scheme));
        QWidget *surface = window.navigator->currentRoute()->surface();
        // The window offers 800, so this checks that the dialog keeps to its own limits instead of
        // growing with the window.
        QVERIFY(surface->width() >= 280 && surface->width() <= 560);
        window.navigator->pop();
        QTRY_VERIFY(asked.done());
        QApplication::setFont(QFont());
    }
};

// The test class with its Q_OBJECT is declared in this source file, so the moc output has to be
// included here, after the class.
VELLORA_TEST_MAIN(SheetsTest)
#include "sheets_test.moc"
