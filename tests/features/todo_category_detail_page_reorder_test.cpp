#include "domain/todo/todo_background_color_id.h"
#include "features/lists/todo_drag_preview.h"
#include "support/build_paths.h"
#include "support/drag_gestures.h"
#include "support/layout_check.h"
#include "support/test_main.h"
#include "todo_category_detail_page_fixture.h"
#include "ui/reorderable.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleHints>

using namespace vellora;
using namespace vellora::test;

namespace {

TodoListPageKind today()
{
    return TodoListPageKind::of(TodoListTarget::today());
}

Todo todoWith(const QString &id, std::optional<QString> colour, std::optional<QString> group = {})
{
    Todo todo;
    todo.id = id;
    todo.title = id;
    todo.backgroundColorId = std::move(colour);
    todo.groupId = std::move(group);
    return todo;
}

TodoSnapshot::Item item(const Todo &todo)
{
    return std::make_shared<const Todo>(todo);
}

GroupDragRow header(const QString &group)
{
    return GroupDragRow{.groupId = group};
}

GroupDragRow card(const QString &group, const Todo &todo)
{
    return GroupDragRow{.groupId = group, .todo = item(todo)};
}

QStringList idsOf(const TodoSnapshot &todos)
{
    QStringList ids;
    for (const Todo &todo : todos)
        ids.append(todo.id);
    return ids;
}

// The page's drag, driven like a hand: press on a card, hold, move in small steps, release.
struct Hand
{
    explicit Hand(ListPageFixture &fixture)
        : f(fixture)
    {}

    QWidget *view() const { return f.page->list()->viewport(); }
    Reorderer *drag() const { return f.page->reorderer(); }
    QPoint centreOf(const QString &key) const { return f.page->list()->itemRect(key).center(); }

    bool lift(const QString &key)
    {
        f.page->refresh();
        at = centreOf(key);
        pressAt(view(), at);
        return QTest::qWaitFor([this] { return drag()->isDragging(); }, 3000);
    }

    void moveTo(QPoint target)
    {
        constexpr int steps = 8;
        const QPoint from = at;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(view(), from + (target - from) * i / steps);
        at = target;
    }

    void release() { releaseAt(view(), at); }

    ListPageFixture &f;
    QPoint at;
};

} // namespace

class TodoListPageReorderTest : public QObject
{
    Q_OBJECT

private:
    // Four to-dos for today, shades 5, 4, 2 and 1: the page shows them in that order.
    static QStringList fillToday(ListPageFixture &f)
    {
        const TodoCategory work = f.addList(QStringLiteral("工作"), QStringLiteral("work"), QStringLiteral("sky"));
        QStringList ids;
        const QStringList titles{"写周报", "整理会议纪要", "预订机票", "回复客户邮件"};
        const QStringList shades{"5", "4", "2", "1"};
        for (int i = 0; i < 4; ++i) {
            f.clock.advanceSeconds(1);
            const std::optional<Todo> made = f.todos.create(NewTodo{.title = titles[i],
                                                                    .categoryId = work.id,
                                                                    .categoryIds = {work.id},
                                                                    .backgroundColorId = shades[i],
                                                                    .plannedDate = f.clock.now()});
            ids.append(made->id);
        }
        return ids;
    }

    static QString colourOf(ListPageFixture &f, const QString &id)
    {
        for (const Todo &todo : f.todos.todos()) {
            if (todo.id == id)
                return todo.backgroundColorId.value_or(QStringLiteral("none"));
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase() { QGuiApplication::styleHints()->setMousePressAndHoldInterval(120); }

    void rowExtentsAndThePreviewCopy()
    {
        Todo todo = todoWith(QStringLiteral("t"), QStringLiteral("3"));
        QCOMPARE(todoCardExtent(todo, true), 72);
        for (int i = 0; i < 3; ++i)
            todo.subtasks.append(TodoSubtask{.id = QString::number(i), .title = QStringLiteral("step")});
        QCOMPARE(todoCardExtent(todo, true), 144);
        QCOMPARE(todoCardExtent(todo, false), 72);
        QCOMPARE(groupHeaderExtent(true), 36);
        QCOMPARE(groupHeaderExtent(false), 48);

        // Shades map to 0..5; -1 drops only a shade.
        const struct
        {
            std::optional<QString> colour;
            int importance;
            std::optional<QString> shown;
        } cases[] = {
            {QStringLiteral("3"), 5, QStringLiteral("5")},
            {QStringLiteral("3"), 0, QStringLiteral("0")},
            {QStringLiteral("sage"), 2, QStringLiteral("2")},
            {std::nullopt, 4, QStringLiteral("4")},
            {QStringLiteral("3"), -1, std::nullopt},
            {QStringLiteral("sage"), -1, QStringLiteral("sage")},
            {QStringLiteral("#ff8800"), -1, QStringLiteral("#ff8800")},
            {std::nullopt, -1, std::nullopt},
        };
        for (const auto &c : cases) {
            const Todo shown = todoWithPreviewImportance(todoWith(QStringLiteral("t"), c.colour), c.importance);
            QCOMPARE(shown.backgroundColorId, c.shown);
            QCOMPARE(shown.title, QStringLiteral("t"));
        }
    }

    void previewSamplingFromGivenOffsets()
    {
        // Flat: rows of 72; shades 5, 4, 2 and none.
        const TodoSnapshot flat(QList<TodoSnapshot::Item>{item(todoWith("a", "5")), item(todoWith("b", "4")),
                                                          item(todoWith("c", "2")), item(todoWith("d", "sage"))});
        const struct
        {
            qsizetype index;
            double position;
            std::optional<int> importance;
        } flatCases[] = {
            {3, 20, 5},   // the last card held at the top takes the first one's importance
            {3, 90, 4},   // between the first and second
            {0, 36, 4},   // the first card still at its place: its new neighbour is b
            {0, 300, -1}, // past the end: the last one's, which has no shade
            {1, 144, 2},  // moved down one
            {2, -50, 5},  // above the list clamps to the top
        };
        for (const auto &c : flatCases)
            QCOMPARE(flatPreviewImportance(flat, c.index, c.position), c.importance);
        const TodoSnapshot single(QList<TodoSnapshot::Item>{item(todoWith("a", "5"))});
        QCOMPARE(flatPreviewImportance(single, 0, 10), std::nullopt);

        // Grouped: headers of 48, rows of 72. H(default) a(5) b(3) H(g1) c(1) H(g2, empty).
        const QList<GroupDragRow> rows{header("group_default"),
                                       card("group_default", todoWith("a", "5")),
                                       card("group_default", todoWith("b", "3")),
                                       header("g1"),
                                       card("g1", todoWith("c", "1")),
                                       header("g2")};
        const struct
        {
            qsizetype index;
            double position;
            std::optional<int> importance;
        } groupedCases[] = {
            {4, 10, 5},             // c held above the first header: the default group, before a
            {4, 100, 3},            // c held between a and b: b's importance
            {1, 160, 3},            // a held below b: the last of its group, b's importance
            {1, 400, std::nullopt}, // a held in the empty group g2: no neighbour, no recolouring
            {2, 230, 1},            // b held just under g1's header, before c
        };
        for (const auto &c : groupedCases) {
            const std::optional<int> got = groupedPreviewImportance(rows, c.index, c.position);
            QVERIFY2(
                got == c.importance,
                qPrintable(QStringLiteral("index %1 at %2: %3").arg(c.index).arg(c.position).arg(got ? *got : -99)));
        }
    }

    void groupedDropsAsTheRowsSay()
    {
        const Todo a = todoWith("a", "5"), b = todoWith("b", "3"), c = todoWith("c", "1", QStringLiteral("g1"));
        const QList<GroupDragRow> rows{header("group_default"),
                                       card("group_default", a),
                                       card("group_default", b),
                                       header("g1"),
                                       card("g1", c),
                                       header("g2")};
        const struct
        {
            qsizetype from;
            qsizetype to;
            QString group; // empty: ignored
            QStringList ordered;
        } cases[] = {
            {4, 0, QStringLiteral("group_default"), {"c", "a", "b"}}, // above the first header
            {1, 6, QStringLiteral("g2"), {"a"}},                      // into the empty group at the end
            {2, 1, QStringLiteral("group_default"), {"b", "a"}},      // up within the group
            {1, 3, QStringLiteral("group_default"), {"b", "a"}},      // down one (new - 1)
            {1, 4, QStringLiteral("g1"), {"a", "c"}},                 // just under g1's header
            {0, 2, QString(), {}},                                    // a header does not move
            {3, 5, QString(), {}},
            {1, 8, QString(), {}}, // out of range
            {-1, 2, QString(), {}},
            {6, 2, QString(), {}},
        };
        for (const auto &cs : cases) {
            const std::optional<GroupedDrop> drop = groupedDrop(rows, cs.from, cs.to);
            const QByteArray name = QByteArray::number(cs.from) + "->" + QByteArray::number(cs.to);
            QVERIFY2(drop.has_value() == !cs.group.isEmpty(), name.constData());
            if (!drop)
                continue;
            QCOMPARE(drop->groupId, cs.group);
            QCOMPARE(idsOf(drop->ordered), cs.ordered);
            QCOMPARE(drop->moved.id, rows[cs.from].todo->id);
        }
    }

    void flatDragsReorderAndTakeTheNeighboursImportance()
    {
        ListPageFixture f(true, {600, 760});
        const QStringList ids = fillToday(f);
        f.open(today());
        QCOMPARE(f.page->body(), TodoListBody::flat);
        QCOMPARE(idsOf(f.page->activeTodos()), ids);
        Hand hand(f);
        const int pitch = hand.centreOf(ids[1]).y() - hand.centreOf(ids[0]).y();
        QCOMPARE(pitch, 80); // 72 + 8 apart

        // The same place changes nothing.
        const DateTime before = f.todos.todos().first().updatedAt;
        QVERIFY(hand.lift(ids[2]));
        hand.moveTo(hand.at + QPoint(0, 12));
        hand.release();
        QCOMPARE(idsOf(f.page->activeTodos()), ids);
        QCOMPARE(f.todos.todos().first().updatedAt, before);
        QCOMPARE(f.page->dragPreviewImportance(), std::nullopt);

        // The last card dragged to the top: the preview shows the first one's shade before the
        // release, and the drop gives it.
        QSignalSpy previews(f.page, &TodoCategoryDetailPage::dragPreviewImportanceChanged);
        QVERIFY(hand.lift(ids[3]));
        QVERIFY(!previews.isEmpty()); // its own importance first, then what its place gives
        QVERIFY(f.page->dragPreviewImportance().has_value());
        auto *proxyCard = f.page->findChild<TodoCard *>(QStringLiteral("todo-drag-proxy-card"));
        QVERIFY(proxyCard);
        hand.moveTo(hand.centreOf(ids[0]) - QPoint(0, 10));
        QTRY_COMPARE(f.page->dragPreviewImportance(), std::optional<int>(5));
        QCOMPARE(proxyCard->content().todo->backgroundColorId, std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(colourOf(f, ids[3]), QStringLiteral("1")); // nothing written before the drop
        hand.release();
        QCOMPARE(f.page->dragPreviewImportance(), std::nullopt);
        QCOMPARE(colourOf(f, ids[3]), QStringLiteral("5"));
        QCOMPARE(idsOf(f.page->activeTodos()), (QStringList{ids[3], ids[0], ids[1], ids[2]}));

        // Down one: the list reports new = old + 2 and the controller gets old + 1.
        QVERIFY(hand.lift(ids[1]));
        hand.moveTo(hand.at + QPoint(0, pitch));
        hand.release();
        // It was third of [d, a, b, c]: now last, with c's shade.
        QCOMPARE(colourOf(f, ids[1]), QStringLiteral("2"));
        QCOMPARE(idsOf(f.page->activeTodos()), (QStringList{ids[3], ids[0], ids[2], ids[1]}));
    }

    void aBackgroundChangeDuringADragLeavesItAlive()
    {
        ListPageFixture f(true, {600, 760});
        const QStringList ids = fillToday(f);
        f.open(today());
        Hand hand(f);
        QVERIFY(hand.lift(ids[3]));
        hand.moveTo(hand.at - QPoint(0, 40));

        // A sync merge replaces the collection: another card's title changes, a new one arrives.
        QList<Todo> merged = f.todos.todos().toList();
        for (Todo &todo : merged) {
            if (todo.id == ids[1])
                todo.title = QStringLiteral("从同步来的标题");
        }
        Todo arrived = merged.first();
        arrived.id = QStringLiteral("from-sync");
        arrived.title = QStringLiteral("新到的待办");
        arrived.backgroundColorId = QStringLiteral("3");
        merged.append(arrived);
        f.todos.restore(merged);
        QTRY_COMPARE(f.page->activeTodos().size(), 5);
        QVERIFY(f.page->reorderer()->isDragging());
        QCOMPARE(f.page->reorderer()->dragIndex(), 4);

        // Held at the top and released: it lands first with the top card's shade, and the
        // merged change is kept.
        hand.moveTo(hand.centreOf(ids[0]) - QPoint(0, 10));
        hand.release();
        QCOMPARE(colourOf(f, ids[3]), QStringLiteral("5"));
        QCOMPARE(f.page->activeTodos().first().id, ids[3]);
        QCOMPARE(f.page->activeTodos().size(), 5);
        bool titleKept = false;
        for (const Todo &todo : f.todos.todos())
            titleKept |= todo.id == ids[1] && todo.title == QStringLiteral("从同步来的标题");
        QVERIFY(titleKept);
    }

    void theKeyboardMovesAFocusedCard()
    {
        ListPageFixture f(true, {600, 760});
        const QStringList ids = fillToday(f);
        f.open(today());
        auto *last = f.row<TodoCard>(ids[3]);
        QVERIFY(last);
        last->setFocus();
        QTRY_VERIFY(last->hasFocus());
        QTest::keyClick(last, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(colourOf(f, ids[3]), QStringLiteral("2"));
        QCOMPARE(idsOf(f.page->activeTodos()), (QStringList{ids[0], ids[1], ids[3], ids[2]}));
        // The card keeps its widget and the focus.
        QCOMPARE(f.row<TodoCard>(ids[3]), last);
        QVERIFY(last->hasFocus());
    }

    void groupedDragsMoveBetweenGroups()
    {
        ListPageFixture f(true, {600, 900});
        const TodoCategory work = f.addList(QStringLiteral("工作"), QStringLiteral("work"), QStringLiteral("sky"));
        const QString week = *f.settings->addTodoGroup(work.id, QStringLiteral("本周"));
        const QString later = *f.settings->addTodoGroup(work.id, QStringLiteral("以后"));
        f.settings->setTodoGroupSortMode(work.id, later, TodoGroupSortMode::updatedAt);
        const Todo a = f.add(QStringLiteral("写周报"), work.id);
        f.clock.advanceSeconds(1);
        const Todo b = f.add(QStringLiteral("预订机票"), work.id, week);
        f.clock.advanceSeconds(1);
        const Todo c = f.add(QStringLiteral("回复客户"), work.id, later);
        f.open(TodoListPageKind::of(TodoListTarget::category(work.id)));
        QCOMPARE(f.page->body(), TodoListBody::grouped);
        Hand hand(f);

        // Headers and cards of a group sorted by last update do not lift.
        for (const QString &key : {QStringLiteral("group-header-") + week, c.id}) {
            f.page->refresh();
            pressAt(hand.view(), hand.centreOf(key));
            QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() * 2);
            QVERIFY2(!f.page->reorderer()->isDragging(), qPrintable(key));
            releaseAt(hand.view(), hand.centreOf(key));
        }

        // b dragged above the first header lands in the default group.
        QVERIFY(hand.lift(b.id));
        hand.moveTo(QPoint(hand.at.x(), 2));
        hand.release();
        QTRY_VERIFY(f.page->groupRows().size() > 1 && f.page->groupRows()[1].todo
                    && f.page->groupRows()[1].todo->id == b.id);
        for (const Todo &todo : f.todos.todos()) {
            if (todo.id == b.id)
                QCOMPARE(todo.groupId, std::nullopt);
        }

        // a dragged into the now empty group "本周", and it can still be dropped among the
        // cards of the group sorted by last update.
        QVERIFY(hand.lift(a.id));
        const QString weekHeader = QStringLiteral("group-header-") + week;
        hand.moveTo(QPoint(hand.at.x(), hand.centreOf(weekHeader).y() - 10));
        hand.release();
        for (const Todo &todo : f.todos.todos()) {
            if (todo.id == a.id)
                QCOMPARE(todo.groupId, std::optional<QString>(week));
        }
        QVERIFY(hand.lift(a.id));
        hand.moveTo(QPoint(hand.at.x(), hand.centreOf(c.id).y() + 30));
        hand.release();
        for (const Todo &todo : f.todos.todos()) {
            if (todo.id == a.id)
                QCOMPARE(todo.groupId, std::optional<QString>(later));
        }
    }

    // Pictures of a drag in progress: lifted, half way (the gap), held at the top (the preview's
    // colour); in light Chinese and night English.
    void dragScreenshots_data()
    {
        QTest::addColumn<AppColorSchemeId>("scheme");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("light-zh") << AppColorSchemeId::douban << true;
        QTest::newRow("night-en") << AppColorSchemeId::night << false;
    }

    void dragScreenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString folder = test::buildPath(u"/screenshots/reorder");
        QDir().mkpath(folder);
        ListPageFixture f(chinese, {520, 640});
        f.theme.setPalette(AppPalette::forId(scheme), false);
        f.theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        const QStringList ids = fillToday(f);
        if (!chinese) {
            const QStringList titles{"Write the weekly report", "Tidy the meeting notes", "Book the flight",
                                     "Answer the client"};
            for (int i = 0; i < 4; ++i) {
                for (const Todo &todo : f.todos.todos()) {
                    if (todo.id == ids[i]) {
                        TodoEdit edit = TodoEdit::of(todo);
                        edit.title = titles[i];
                        f.todos.update(todo, edit);
                    }
                }
            }
        }
        f.open(today());
        Hand hand(f);
        auto shoot = [&](const QString &name) {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY(f.window.grab().save(folder + u'/' + name + u'-' + QString::fromLatin1(QTest::currentDataTag())
                                         + QStringLiteral(".png")));
            VELLORA_VERIFY_NOTHING_CUT(f.window, name);
        };
        QVERIFY(hand.lift(ids[3]));
        QTest::qWait(260); // the lift's shadow
        shoot(QStringLiteral("1-lifted"));
        hand.moveTo(hand.at - QPoint(0, 120));
        QTest::qWait(200); // the rows making room
        shoot(QStringLiteral("2-half-way"));
        hand.moveTo(hand.centreOf(ids[0]) - QPoint(0, 10));
        QTest::qWait(200);
        QTRY_COMPARE(f.page->dragPreviewImportance(), std::optional<int>(5));
        shoot(QStringLiteral("3-at-the-top"));
        hand.release();
        shoot(QStringLiteral("4-dropped"));
    }
};

VELLORA_TEST_MAIN(TodoListPageReorderTest)
#include "todo_category_detail_page_reorder_test.moc"
