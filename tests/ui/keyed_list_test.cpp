/*
 * Feeds KeyedList with items made of a key, a type and a revision, and checks which row widgets it
 * builds, updates, moves, keeps and destroys. The list gets its rows through a KeyedListDelegate:
 * create builds a widget, update refreshes one in place, and estimateHeight gives the height of a
 * row from its item alone. Some tests use the counting delegate with fixed row heights, so that
 * counts and positions can be worked out exactly; the others supply their own rows with a field, a
 * menu or a wrapping label. Each test shows the list and waits for its window before setting
 * items.
 */
#include "support/test_main.h"
#include "ui/keyed_list.h"
#include "ui/popup_menu.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace vellora;

namespace {

enum RowType { header = 1, card = 2 };

// A row: a label with the key and the revision it was last built or updated with.
class Row final : public QWidget
{
public:
    explicit Row(const KeyedItem &item)
        : label(new QLabel(this))
    {
        setObjectName(item.key);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
        show(item);
    }

    // Hides QWidget::show() for callers holding a Row pointer. The fixed height has to agree with
    // the delegate's estimateHeight, because the tests compute offsets from 30 and 40.
    void show(const KeyedItem &item)
    {
        revision = item.revision;
        label->setText(item.key + QStringLiteral(" r") + QString::number(item.revision));
        setFixedHeight(item.type == header ? 30 : 40);
    }

    QLabel *label;
    quint64 revision = 0;
    int updates = 0;
};

struct Counting
{
    int created = 0;
    int updated = 0;
};

// Captures the counters by reference, so a test has to declare its Counting before the list that
// uses the delegate.
KeyedListDelegate delegate(Counting &counting)
{
    KeyedListDelegate result;
    result.create = [&counting](const KeyedItem &item) {
        ++counting.created;
        return new Row(item);
    };
    result.update = [&counting](QWidget *widget, const KeyedItem &item) {
        ++counting.updated;
        static_cast<Row *>(widget)->show(item);
    };
    result.estimateHeight = [](const KeyedItem &item, int) { return item.type == header ? 30 : 40; };
    return result;
}

QList<KeyedItem> cards(int count, int from = 0)
{
    QList<KeyedItem> items;
    for (int i = from; i < from + count; ++i)
        items.append({QStringLiteral("todo-%1").arg(i), card, 1});
    return items;
}

} // namespace

class KeyedListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsKeepTheirWidgetAcrossAnUpdate()
    {
        Counting counting;
        KeyedList list(delegate(counting));
        list.resize(300, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setItems({{QStringLiteral("a"), card, 1}, {QStringLiteral("b"), card, 1}, {QStringLiteral("c"), card, 1}});
        // QPointer turns null when its widget is destroyed, so these tell a kept widget from a
        // rebuilt one and later show that a's is gone.
        QPointer<QWidget> a = list.widgetFor(QStringLiteral("a"));
        QPointer<QWidget> b = list.widgetFor(QStringLiteral("b"));
        QPointer<QWidget> c = list.widgetFor(QStringLiteral("c"));
        QVERIFY(a && b && c);
        QCOMPARE(counting.created, 3);

        // A background change: b is edited, c moves to the top, a new row arrives, a is deleted.
        list.setItems({{QStringLiteral("c"), card, 1}, {QStringLiteral("b"), card, 2}, {QStringLiteral("d"), card, 1}});
        QCOMPARE(list.widgetFor(QStringLiteral("b")), b.data());
        QCOMPARE(list.widgetFor(QStringLiteral("c")), c.data());
        QCOMPARE(static_cast<Row *>(b.data())->label->text(), QStringLiteral("b r2"));
        QCOMPARE(counting.updated, 1); // only the row whose revision changed
        QCOMPARE(counting.created, 4);
        QVERIFY(c->y() < b->y());
        QVERIFY(b->y() < list.widgetFor(QStringLiteral("d"))->y());
        QVERIFY(!list.widgetFor(QStringLiteral("a")));
        // The list forgets a at once, but its widget may be destroyed only later in the event
        // loop, hence the wait.
        QTRY_VERIFY(a.isNull());
    }

    void onlyRowsInViewAndTheMarginExist()
    {
        Counting counting;
        KeyedList list(delegate(counting));
        // Without spacing a row's top is its index times 40, which the numbers below build on.
        list.setSpacing(0);
        list.setBuildMargin(100);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // 400 + 100 = 500 px hold 12.5 rows, so the thirteenth, from 480 to 520, is built too.
        list.setItems(cards(10000));
        // 400 px of 40 px rows and 100 px of margin below the top.
        QCOMPARE(counting.created, 13);
        QVERIFY(list.widgetFor(QStringLiteral("todo-0")));
        QVERIFY(!list.widgetFor(QStringLiteral("todo-20")));
        QCOMPARE(list.verticalScrollBar()->maximum(), 10000 * 40 - list.viewport()->height());

        list.scrollToKey(QStringLiteral("todo-9000"));
        QVERIFY(list.widgetFor(QStringLiteral("todo-9000")));
        QVERIFY(!list.widgetFor(QStringLiteral("todo-0")));
        // Rows dropped on the way must not count: the 13 from the top plus the ten or so that fill
        // the new view would exceed 20.
        QVERIFY(list.createdCount() <= 20);
        const QRect shown = list.itemRect(QStringLiteral("todo-9000"));
        QVERIFY(list.viewport()->rect().contains(shown));
        QCOMPARE(list.widgetFor(QStringLiteral("todo-9000"))->geometry(), shown);
        QCOMPARE(list.keyAt(shown.center()), QStringLiteral("todo-9000"));
    }

    void whatTheUserReadsStaysPutWhenRowsArriveAbove()
    {
        Counting counting;
        KeyedList list(delegate(counting));
        list.setSpacing(0);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setItems(cards(1000));
        list.setScrollOffset(500 * 40 + 10);
        const int before = list.itemRect(QStringLiteral("todo-505")).y();

        // A sync brings ten rows in at the top and grows one above the view.
        QList<KeyedItem> items = cards(10, 5000);
        items.append(cards(1000));
        items[20].type = header; // todo-10 shrinks to 30
        list.setItems(items);
        QCOMPARE(list.itemRect(QStringLiteral("todo-505")).y(), before);

        // At the very top the list stays at the top and shows what arrived.
        list.setScrollOffset(0);
        QList<KeyedItem> more = cards(1, 7000);
        more.append(items);
        list.setItems(more);
        // Here the rule is the opposite: holding the old first row in place would give an offset
        // of 40 and hide the arrival above the view.
        QCOMPARE(list.scrollOffset(), 0);
        QVERIFY(list.widgetFor(QStringLiteral("todo-7000")));
    }

    void aFocusedRowOutlivesScrollingAway()
    {
        KeyedListDelegate withField;
        withField.create = [](const KeyedItem &item) {
            auto *row = new QWidget;
            row->setFixedHeight(40);
            auto *field = new QLineEdit(row);
            field->setObjectName(item.key + QStringLiteral("-field"));
            return row;
        };
        KeyedList list(withField);
        list.resize(300, 400);
        list.show();
        QApplication::setActiveWindow(&list);
        QVERIFY(QTest::qWaitForWindowActive(&list));
        list.setItems(cards(2000));
        auto *field = list.findChild<QLineEdit *>(QStringLiteral("todo-2-field"));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->setText(QStringLiteral("half typed"));

        list.setScrollOffset(1500 * 48);
        QCOMPARE(list.findChild<QLineEdit *>(QStringLiteral("todo-2-field")), field);
        QCOMPARE(QApplication::focusWidget(), field);
        list.setScrollOffset(0);
        QCOMPARE(field->text(), QStringLiteral("half typed"));
    }

    // Tab (and a screen reader) goes through the rows in their order, not in the order they were built.
    void tabFollowsTheRowOrder()
    {
        KeyedListDelegate withField;
        withField.create = [](const KeyedItem &item) {
            auto *field = new QLineEdit;
            field->setObjectName(item.key);
            return field;
        };
        KeyedList list(withField);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setItems({{.key = QStringLiteral("b")}, {.key = QStringLiteral("c")}});
        // The widgets were built in the order b, c, a, while the rows now stand as a, c, b.
        list.setItems({{.key = QStringLiteral("a")}, {.key = QStringLiteral("c")}, {.key = QStringLiteral("b")}});
        QStringList order;
        QWidget *widget = list.widgetFor(QStringLiteral("a"));
        for (int i = 0; i < 3; ++i) {
            order << widget->objectName();
            // The focus chain is circular and also holds other widgets, so this steps on until it
            // meets the next field inside the viewport.
            do
                widget = widget->nextInFocusChain();
            while (widget->focusPolicy() != Qt::StrongFocus || !list.viewport()->isAncestorOf(widget));
        }
        QCOMPARE(order, (QStringList{"a", "c", "b"}));
    }

    void anOpenMenuOutlivesABackgroundUpdate()
    {
        KeyedListDelegate withMenu;
        withMenu.create = [](const KeyedItem &item) {
            auto *row = new QWidget;
            row->setFixedHeight(40);
            auto *more = new MenuButton(
                QStringLiteral("更多"),
                [] { return QList<MenuEntry>{{.key = QStringLiteral("delete"), .text = QStringLiteral("删除")}}; },
                row);
            more->setObjectName(item.key + QStringLiteral("-more"));
            return row;
        };
        withMenu.update = [](QWidget *, const KeyedItem &) {};
        KeyedList list(withMenu);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setItems(cards(50));
        auto *more = list.findChild<MenuButton *>(QStringLiteral("todo-3-more"));
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_VERIFY(openPopupMenu(more));
        QMenu *menu = openPopupMenu(more);

        // The 1-second ticker and a sync merge arrive while the menu is open.
        QList<KeyedItem> items = cards(50);
        items[3].revision = 2;
        items.prepend({QStringLiteral("arrived"), card, 1});
        list.setItems(items);
        // Runs queued events, so a menu closed a moment after setItems would be caught too.
        QCoreApplication::processEvents();
        QCOMPARE(openPopupMenu(more), menu);
        QVERIFY(more->isMenuOpen());
        menu->hide();
    }

    void aRowThatGrowsPushesTheOnesBelow()
    {
        KeyedListDelegate wrapping;
        wrapping.create = [](const KeyedItem &item) {
            auto *label = new QLabel(item.key);
            label->setWordWrap(true);
            return label;
        };
        KeyedList list(wrapping);
        list.resize(200, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setItems({{QStringLiteral("note"), card}, {QStringLiteral("next"), card}});
        const int nextTop = list.widgetFor(QStringLiteral("next"))->y();
        // The text changes on the widget itself, with no setItems and no new revision, so the list
        // has to notice the new height by itself.
        static_cast<QLabel *>(list.widgetFor(QStringLiteral("note")))
            ->setText(QStringLiteral("a long note that wraps over several lines in a narrow list"));
        QTRY_VERIFY(list.widgetFor(QStringLiteral("next"))->y() > nextTop);
        // bottom() is the last pixel row inside the rectangle, so + 1 gives the first one below
        // it, and 8 is the spacing. With note at 0 and 60 high, bottom() is 59 and next starts at
        // 68.
        QCOMPARE(list.widgetFor(QStringLiteral("next"))->y(),
                 list.widgetFor(QStringLiteral("note"))->geometry().bottom() + 1 + 8);
    }
};

VELLORA_TEST_MAIN(KeyedListTest)
#include "keyed_list_test.moc"
