/*
 * Drives drag and keyboard reordering of a KeyedList and a ReorderableGrid with simulated mouse
 * and key events, then checks the reported signals and the widget positions. A list test builds a
 * ListFixture, holds a press until the row lifts, moves the pointer in steps and releases, while
 * signal spies record the outcome. Nothing here applies a reported move to the list, so its order
 * changes only when a test calls setItems. The new index in the reordered signal counts the moved
 * row as still in place, while targetIndex is the final position.
 */
#include "support/drag_gestures.h"
#include "support/test_main.h"
#include "ui/keyed_list.h"
#include "ui/motion.h"
#include "ui/reorderable.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>

using namespace vellora;
using vellora::test::pressAt;
using vellora::test::releaseAt;

namespace {

// Rows are 40 high and 8 apart: row i's top is 48 i.
constexpr int s_rowHeight = 40;
constexpr int s_pitch = 48;

// Type and revision are the same for every item, so two lists built here differ only in which keys
// they hold and in what order.
QList<KeyedItem> rowsOf(const QStringList &keys)
{
    QList<KeyedItem> items;
    for (const QString &key : keys)
        items.append({.key = key, .type = 1, .revision = 1});
    return items;
}

// The number in a key is its starting index: numbered(3) gives r0, r1, r2. Tests rely on this to
// go from a row number to its key and its resting place.
QStringList numbered(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("r%1").arg(i));
    return keys;
}

// One counter shared by all buttons of a list. The delegate and the click handlers hold it by
// reference, so it must outlive them.
struct Clicks
{
    int count = 0;
};

KeyedListDelegate buttons(Clicks &clicks)
{
    KeyedListDelegate delegate;
    delegate.create = [&clicks](const KeyedItem &item) {
        auto *button = new QPushButton(item.key);
        // The key doubles as the object name, so a button can be told apart by it.
        button->setObjectName(item.key);
        button->setFixedHeight(s_rowHeight);
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks.count; });
        return button;
    };
    // The estimate equals the fixed height set in create, so positions worked out from estimates
    // and from real buttons agree.
    delegate.estimateHeight = [](const KeyedItem &, int) { return s_rowHeight; };
    return delegate;
}

// A list of buttons in a 300 x 600 window, with its drag.
struct ListFixture
{
    explicit ListFixture(const QStringList &keys, ReorderOptions options = {}, QSize size = {300, 600})
        : list(buttons(clicks))
    {
        list.setSpacing(s_pitch - s_rowHeight);
        list.resize(size);
        list.show();
        list.activateWindow();
        // QVERIFY would only leave the constructor and let the test run on with a half-built
        // fixture, hence the hard stop. Key events and focus need an active window.
        if (!QTest::qWaitForWindowActive(&list))
            qFatal("the list did not become active");
        list.setItems(rowsOf(keys));
        drag = new ReorderableList(&list, std::move(options));
    }

    QWidget *view() { return list.viewport(); }
    // QRect::center rounds down: row 2 covers y 96 to 135, so its centre is 115. Tests read the
    // start point before the lift, while the row is still at rest.
    QPoint centreOf(const QString &key) { return list.itemRect(key).center(); }

    // Press on a row and hold it until the drag lifts it.
    bool lift(const QString &key)
    {
        pressAt(view(), centreOf(key));
        // The wait ends as soon as the drag starts; 3000 ms is only the limit, against a hold time
        // of 120 ms. The button stays down afterwards, so the caller has to send the release, even
        // if the drag is cancelled.
        return QTest::qWaitFor([this] { return drag->isDragging(); }, 3000);
    }

    // Moves the pointer in small steps, as a hand would.
    void moveBy(QPoint from, QPoint delta)
    {
        constexpr int steps = 6;
        // Multiplying before dividing makes the last step land exactly on from + delta. A delta of
        // 50 gives offsets 8, 17, 25, 33, 42 and 50.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(view(), from + delta * i / steps);
    }

    // Declared before list because the delegate is built from it, and because members are
    // destroyed in reverse order, so the counter outlives the buttons.
    Clicks clicks;
    KeyedList list;
    ReorderableList *drag = nullptr;
};

} // namespace

class ReorderableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Hold time comes from the platform's hints; a short one keeps the tests quick.
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(120);
    }

    // Runs before each test and each data row. With motion on, positions that slide are awaited
    // with QTRY_COMPARE.
    void init() { motion::setReduced(false); }

    void dropsReportTheListConvention_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("oldIndex");
        QTest::addColumn<int>("newIndex");
        // Downwards the new index counts the moved row still in place: final position + 1.
        QTest::newRow("down one") << 0 << 50 << 0 << 2;
        // 145 is just over three pitches (144), so r0 ends at final position 3 and reports 4.
        QTest::newRow("down three") << 0 << 145 << 0 << 4;
        // Upwards the new index is the final position itself, with nothing added.
        QTest::newRow("up one") << 3 << -50 << 3 << 2;
        // Row 3 starts only 144 below the top, so 200 overshoots and the result stops at 0.
        QTest::newRow("past the top") << 3 << -200 << 3 << 0;
        // The last row ends at y 280 and the pointer goes far below it; the final position stops
        // at 5, reported as 6.
        QTest::newRow("past the end") << 1 << 500 << 1 << 6;
        // 10 is well short of a pitch. The -1 pair stands for no reordered signal at all.
        QTest::newRow("same place") << 2 << 10 << -1 << -1;
    }

    void dropsReportTheListConvention()
    {
        QFETCH(int, row);
        QFETCH(int, dy);
        QFETCH(int, oldIndex);
        QFETCH(int, newIndex);
        ListFixture f(numbered(6));
        // The spies have to exist before the lift, since the start is signalled while lift is
        // still waiting.
        QSignalSpy started(f.drag, &Reorderer::reorderStarted);
        QSignalSpy reordered(f.drag, &Reorderer::reordered);
        QSignalSpy ended(f.drag, &Reorderer::reorderEnded);
        const QString key = QStringLiteral("r%1").arg(row);
        const QPoint start = f.centreOf(key);
        QVERIFY(f.lift(key));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].value<qsizetype>(), qsizetype(row));
        f.moveBy(start, QPoint(0, dy));
        releaseAt(f.view(), start + QPoint(0, dy));

        // No waiting here: the drag must be over and its signals sent by the time releaseAt
        // returns. The end is signalled once whether or not the row moved.
        QVERIFY(!f.drag->isDragging());
        QCOMPARE(ended.size(), 1);
        if (oldIndex < 0) {
            QCOMPARE(reordered.size(), 0);
        } else {
            QCOMPARE(reordered.size(), 1);
            QCOMPARE(reordered[0][0].value<qsizetype>(), qsizetype(oldIndex));
            QCOMPARE(reordered[0][1].value<qsizetype>(), qsizetype(newIndex));
        }
        // The press that became a drag is no click; every row is back at rest.
        QCOMPARE(f.clicks.count, 0);
        // The list was not given a new order, so even after a reported move r0 to r5 belong at 0,
        // 48, up to 240.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.list.widgetFor(QStringLiteral("r%1").arg(i))->y(), i * s_pitch);
    }

    void theLiftedRowFollowsThePointerAndTheOthersMakeRoom()
    {
        ListFixture f(numbered(6));
        const QPoint start = f.centreOf(QStringLiteral("r0"));
        QVERIFY(f.lift(QStringLiteral("r0")));
        // A QPointer turns null when the widget is deleted, which is how the end of the test sees
        // that the proxy is gone.
        QPointer<QWidget> proxy = f.drag->proxy();
        QVERIFY(proxy);
        QCOMPARE(proxy->parentWidget(), f.view());
        // The shadow rises from elevation 1 to 8 with the lift.
        auto *frame = qobject_cast<LiftedFrame *>(proxy.data());
        QVERIFY(frame);
        QTRY_COMPARE(frame->elevation(), 8.0);

        f.moveBy(start, QPoint(0, 2 * s_pitch));
        QCOMPARE(proxy->geometry().center().y(), start.y() + 2 * s_pitch);
        // This is the final position, without the extra 1 of the signal: a drop here would report
        // 3.
        QCOMPARE(f.drag->targetIndex(), qsizetype(2));
        // Rows 1 and 2 slide up into the place the lifted row left; the lifted row's own widget is
        // out of sight, row 3 stays.
        QTRY_COMPARE(f.list.widgetFor(QStringLiteral("r1"))->y(), 0);
        QTRY_COMPARE(f.list.widgetFor(QStringLiteral("r2"))->y(), s_pitch);
        // Checked after the two waits, so a mistaken slide of row 3 would have had time to begin.
        QCOMPARE(f.list.widgetFor(QStringLiteral("r3"))->y(), 3 * s_pitch);
        QVERIFY(!f.view()->rect().intersects(f.list.widgetFor(QStringLiteral("r0"))->geometry()));

        // Esc puts everything back and reports no move.
        QSignalSpy reordered(f.drag, &Reorderer::reordered);
        QSignalSpy ended(f.drag, &Reorderer::reorderEnded);
        // The key goes to another row's button, not to the proxy, so cancelling must work from
        // there too.
        QTest::keyClick(f.list.widgetFor(QStringLiteral("r1")), Qt::Key_Escape);
        QVERIFY(!f.drag->isDragging());
        QCOMPARE(ended.size(), 1);
        QTRY_VERIFY(!proxy);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.list.widgetFor(QStringLiteral("r%1").arg(i))->y(), i * s_pitch);
        // The mouse button is still down after Esc. Letting go must neither report a move nor
        // click the row underneath.
        releaseAt(f.view(), start + QPoint(0, 2 * s_pitch));
        QCOMPARE(reordered.size(), 0);
        QCOMPARE(f.clicks.count, 0);
    }

    void onlyAHeldPressLifts()
    {
        ListFixture f(numbered(4));
        // A tap stays a tap.
        pressAt(f.view(), f.centreOf(QStringLiteral("r1")));
        releaseAt(f.view(), f.centreOf(QStringLiteral("r1")));
        QCOMPARE(f.clicks.count, 1);
        // Moving away before the hold time is a scroll, not a drag.
        const QPoint start = f.centreOf(QStringLiteral("r1"));
        pressAt(f.view(), start);
        QTest::mouseMove(f.view(), start + QPoint(0, 30));
        // Twice the hold time, so a hold timer still running after the move would have fired by
        // now.
        QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() * 2);
        QVERIFY(!f.drag->isDragging());
        releaseAt(f.view(), start + QPoint(0, 30));
    }

    void refusedRowsDoNotLiftAndRowsBeyondTheSectionTakeNoDrop()
    {
        ReorderOptions options;
        // The two options refuse for different reasons: r1 is inside the section but may not start
        // a drag, while r4 may start one but lies beyond the four reorderable rows.
        options.canStartDrag = [](qsizetype index) { return index != 1; };
        options.reorderableCount = [] { return qsizetype(4); };
        ListFixture f(numbered(6), options);
        QSignalSpy reordered(f.drag, &Reorderer::reordered);

        for (const QString &key : {QStringLiteral("r1"), QStringLiteral("r4")}) {
            pressAt(f.view(), f.centreOf(key));
            QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() * 2);
            QVERIFY2(!f.drag->isDragging(), qPrintable(key));
            releaseAt(f.view(), f.centreOf(key));
        }

        // Row 0 dropped far below lands at the end of the section (final 3), not among rows 4, 5.
        const QPoint start = f.centreOf(QStringLiteral("r0"));
        QVERIFY(f.lift(QStringLiteral("r0")));
        // 5 x 48 = 240 brings the pointer over row 5, outside the section, yet row 4 must not make
        // room.
        f.moveBy(start, QPoint(0, 5 * s_pitch));
        QCOMPARE(f.list.widgetFor(QStringLiteral("r4"))->y(), 4 * s_pitch);
        releaseAt(f.view(), start + QPoint(0, 5 * s_pitch));
        QCOMPARE(reordered.size(), 1);
        QCOMPARE(reordered[0][1].value<qsizetype>(), qsizetype(4));
    }

    void aBackgroundChangeDuringADragKeepsItAlive()
    {
        ListFixture f(numbered(6));
        QSignalSpy reordered(f.drag, &Reorderer::reordered);
        QSignalSpy ended(f.drag, &Reorderer::reorderEnded);
        const QPoint start = f.centreOf(QStringLiteral("r2"));
        QVERIFY(f.lift(QStringLiteral("r2")));
        f.moveBy(start, QPoint(0, s_pitch));

        // A sync brings a row in at the top and removes r5; r2 is now at index 3.
        QStringList keys = numbered(5);
        keys.prepend(QStringLiteral("new"));
        f.list.setItems(rowsOf(keys));
        QVERIFY(f.drag->isDragging());
        QCOMPARE(ended.size(), 0);
        // The drag follows the key, not the index: the order is now new, r0, r1, r2, r3, r4.
        QCOMPARE(f.drag->dragIndex(), qsizetype(3));

        // Held in the second row's place of the new order: dropped between "new" and r0's place.
        const QPoint target(start.x(), s_pitch + s_rowHeight / 2);
        // The pointer already stands one pitch below start, at y 163, so the way to the target at
        // 68 is -95.
        f.moveBy(start + QPoint(0, s_pitch), target - start - QPoint(0, s_pitch));
        releaseAt(f.view(), target);
        QCOMPARE(reordered.size(), 1);
        const qsizetype from = reordered[0][0].value<qsizetype>();
        const qsizetype to = reordered[0][1].value<qsizetype>();
        QCOMPARE(from, qsizetype(3));
        // QList::move wants the final position, so a downward move takes 1 off the reported index.
        // Here 3 to 1 is upward and is used unchanged.
        keys.move(from, from < to ? to - 1 : to);
        QCOMPARE(keys, (QStringList{"new", "r2", "r0", "r1", "r3", "r4"}));

        // A drag whose row goes away ends without a move.
        QVERIFY(f.lift(QStringLiteral("r3")));
        f.list.setItems(rowsOf({QStringLiteral("new"), QStringLiteral("r0")}));
        QTRY_VERIFY(!f.drag->isDragging());
        // Still the one move from the first drag; the second added none.
        QCOMPARE(reordered.size(), 1);
        releaseAt(f.view(), target);
    }

    void theViewScrollsWhileTheRowIsHeldAtItsEdge()
    {
        ListFixture f(numbered(40), {}, QSize(300, 300));
        QSignalSpy reordered(f.drag, &Reorderer::reordered);
        const QPoint start = f.centreOf(QStringLiteral("r0"));
        QVERIFY(f.lift(QStringLiteral("r0")));
        const QPoint edge(start.x(), f.view()->height() - 4);
        f.moveBy(start, edge - start);
        // No further mouse events are sent, so the scrolling has to go on by itself while the
        // pointer rests 4 above the bottom edge.
        QTRY_VERIFY(f.list.scrollOffset() > 3 * s_pitch);
        // Without scrolling, y 296 lies over row 6 (288 to 328), so a larger target shows that it
        // is recomputed as the content moves. The drop is downward, which makes the bound for the
        // reported index 7.
        QVERIFY(f.drag->targetIndex() > 6);
        releaseAt(f.view(), edge);
        QCOMPARE(reordered.size(), 1);
        QVERIFY(reordered[0][1].value<qsizetype>() > 7);
    }

    void theKeyboardMovesAFocusedRow()
    {
        ReorderOptions options;
        options.canStartDrag = [](qsizetype index) { return index != 3; };
        ListFixture f(numbered(4), options);
        QSignalSpy reordered(f.drag, &Reorderer::reordered);
        const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::ShiftModifier;

        QWidget *r1 = f.list.widgetFor(QStringLiteral("r1"));
        r1->setFocus();
        QTest::keyClick(r1, Qt::Key_Down, chord);
        QCOMPARE(reordered.size(), 1);
        QCOMPARE(reordered[0][0].value<qsizetype>(), qsizetype(1));
        QCOMPARE(reordered[0][1].value<qsizetype>(), qsizetype(3));
        // The first move was not applied, so r1 is still at index 1 and going up reports 0.
        QTest::keyClick(r1, Qt::Key_Up, chord);
        QCOMPARE(reordered.size(), 2);
        QCOMPARE(reordered[1][1].value<qsizetype>(), qsizetype(0));

        // The first row cannot go further up; a row that refuses drags does not move either.
        QWidget *r0 = f.list.widgetFor(QStringLiteral("r0"));
        r0->setFocus();
        QTest::keyClick(r0, Qt::Key_Up, chord);
        QWidget *r3 = f.list.widgetFor(QStringLiteral("r3"));
        r3->setFocus();
        QTest::keyClick(r3, Qt::Key_Up, chord);
        QCOMPARE(reordered.size(), 2);
        QCOMPARE(f.clicks.count, 0);
    }

    // Cells are numbered along the rows, three to a row: 0, 1, 2 above 3, 4. The index convention
    // is the list's, and -1 again means no signal.
    void theGridReportsTheListConvention_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<int>("newIndex");
        QTest::newRow("first behind the second") << 0 << 1 << 2;
        QTest::newRow("second before the first") << 1 << 0 << 0;
        QTest::newRow("into the next row") << 0 << 4 << 5;
        QTest::newRow("up a row") << 4 << 1 << 1;
        QTest::newRow("same cell") << 2 << 2 << -1;
    }

    void theGridReportsTheListConvention()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(int, newIndex);
        QScrollArea area;
        area.resize(320, 400);
        area.setWidgetResizable(true);
        auto *grid = new ReorderableGrid;
        grid->setMetrics(3, 78, 8);
        // This copy is kept so that the cell widgets can be checked during the drag.
        QList<ReorderableGrid::Cell> cells;
        for (int i = 0; i < 5; ++i) {
            auto *cell = new QPushButton(QStringLiteral("list %1").arg(i));
            cells.append({QStringLiteral("grid-%1").arg(i), cell});
        }
        grid->setCells(cells);
        area.setWidget(grid);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Five cells in rows of three need two rows: 2 x 78 + 8 = 164.
        QCOMPARE(grid->height(), 2 * 78 + 8);
        QSignalSpy reordered(grid->reorderer(), &Reorderer::reordered);

        const QPoint start = grid->cellRect(from).center();
        pressAt(grid, start);
        QTRY_VERIFY(grid->reorderer()->isDragging());
        const QPoint end = grid->cellRect(onto).center();
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(grid, start + (end - start) * i / 6);
        if (onto != from) {
            // The cell at the target slides one place towards the empty one.
            const QRect towards = grid->cellRect(onto < from ? onto + 1 : onto - 1);
            QTRY_COMPARE(cells[onto].widget->geometry(), towards);
        }
        releaseAt(grid, end);
        if (newIndex < 0) {
            QCOMPARE(reordered.size(), 0);
            return;
        }
        QCOMPARE(reordered.size(), 1);
        QCOMPARE(reordered[0][0].value<qsizetype>(), qsizetype(from));
        QCOMPARE(reordered[0][1].value<qsizetype>(), qsizetype(newIndex));
        // The helper must agree with the signal: (0, 4) gives 5 and (4, 1) gives 1.
        QCOMPARE(listDropIndex(from, onto), qsizetype(newIndex));
    }
};

VELLORA_TEST_MAIN(ReorderableTest)
#include "reorderable_test.moc"
