/*
 * Checks the layout rules that turn a window's size into pane widths and paddings. Most cases pass
 * plain numbers; the last test passes a widget and expects the same results from the size of its
 * navigator window.
 */
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "ui/screen_layout.h"

using namespace vellora;

class ScreenLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsPaneWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("leftInset");
        QTest::addColumn<double>("expected");
        QTest::newRow("1000: 0.38 w reaches 380") << 1000.0 << 0.0 << 380.0;
        QTest::newRow("700: 266 clamps up to 300") << 700.0 << 0.0 << 300.0;
        // 0.38 x 600 = 228 would be raised to 300, but 600 - 320 = 280 is the tighter limit.
        QTest::newRow("600: w - 320 is smallest") << 600.0 << 0.0 << 280.0;
        // 300 - 320 is negative, and the width stops at 0.
        QTest::newRow("300: nothing is left") << 300.0 << 0.0 << 0.0;
        // 0.38 x 1200 = 456 is held at 380, then the inset of 20 is added.
        QTest::newRow("the left inset is added") << 1200.0 << 20.0 << 400.0;
    }

    void listsPaneWidth()
    {
        QFETCH(double, width);
        QFETCH(double, leftInset);
        QFETCH(double, expected);
        QCOMPARE(listDetailLeftPaneWidth(width, leftInset), expected);
    }

    void splitAndWidePageRules()
    {
        QVERIFY(!useListDetailSplitLayout(599));
        QVERIFY(useListDetailSplitLayout(600));
        // Side margins of 140 leave 720 for the content. At 740 that would leave only 10 a side,
        // so 16 applies.
        QCOMPARE(widePageContentPadding(1000), QMargins(140, 16, 140, 16));
        QCOMPARE(widePageContentPadding(740), QMargins(16, 16, 16, 16));
        QCOMPARE(widePageContentPadding(1000, 8), QMargins(140, 8, 140, 8));
    }

    void landscapeTrimsATallTopInset()
    {
        // Only the first case is trimmed: 36 is kept in landscape, and 40 is kept in portrait.
        QCOMPARE(landscapeAwarePadding({800, 600}, {0, 40, 0, 0}), QMargins(0, 24, 0, 0));
        QCOMPARE(landscapeAwarePadding({800, 600}, {0, 36, 0, 0}), QMargins(0, 36, 0, 0));
        QCOMPARE(landscapeAwarePadding({600, 800}, {0, 40, 0, 0}), QMargins(0, 40, 0, 0));
    }

    // The rules read the window a widget is in: the navigator's area.
    void rulesReadTheNavigatorsSize()
    {
        test::NavigatorWindow window({1000, 600});
        QCOMPARE(windowSizeOf(window.firstPage), QSize(1000, 600));
        QVERIFY(useListDetailSplitLayout(window.firstPage));
        QCOMPARE(listDetailLeftPaneWidth(window.firstPage), 380);
        QCOMPARE(widePageContentPadding(window.firstPage), QMargins(140, 16, 140, 16));
        // A desktop window has no safe-area insets.
        QCOMPARE(resolveDeviceInsets(window.firstPage), QMargins());
        QCOMPARE(fullscreenSheetContentPadding(window.firstPage), QMargins(20, 12, 20, 12));
        // The extra argument replaces the bottom margin only.
        QCOMPARE(fullscreenSheetContentPadding(window.firstPage, 24), QMargins(20, 12, 20, 24));
    }
};

VELLORA_TEST_MAIN(ScreenLayoutTest)
#include "screen_layout_test.moc"
