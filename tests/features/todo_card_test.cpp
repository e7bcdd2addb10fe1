/*
 * Checks the to-do card from two sides: the plain functions that work out its menu, texts, height
 * and colours, and real cards pressed by mouse, keyboard and accessibility calls. Handlers write
 * to an ActionRecorder, so a test compares one list of strings to see what ran and in which order.
 * Time is not waited for: timers move with advance() on the fake clock, and animations are driven
 * with setCurrentTime(). The gate tests arm an id before they build the card that is to wait for
 * it. The reduce motion switch is shared by the tests and is set back around each one.
 */
#include "domain/todo/todo_background_color_id.h"
#include "features/todos/todo_card.h"
#include "features/todos/todo_completion.h"
#include "support/navigator_window.h"
#include "support/test_main.h"
#include "todo_card_fixture.h"
#include "ui/keyed_list.h"
#include "ui/motion.h"
#include "ui/popup_menu.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;

namespace {

using PartKind = TodoCard::PartKind;

QStringList menuKeys(const Todo &todo, const TodoCardContent &content, const TodoCardActions &actions)
{
    QStringList keys;
    for (TodoCardAction action : todo_card::menuActions(todo, content, actions))
        keys.append(todo_card::actionKey(action).mid(QStringLiteral("todo-menu-").size()));
    return keys;
}

// Keeps the order of the child indexes, which is the order in which a screen reader meets the
// parts.
QStringList childNames(QAccessibleInterface *face)
{
    QStringList names;
    for (int i = 0; i < face->childCount(); ++i)
        names.append(face->child(i)->text(QAccessible::Name));
    return names;
}

// Returns the first child with that name and nullptr when there is none. Callers here use the
// result directly, so a part that has gone missing shows up as a crash and not as a failed
// comparison.
QAccessibleInterface *childNamed(QAccessibleInterface *face, const QString &name)
{
    for (int i = 0; i < face->childCount(); ++i) {
        if (face->child(i)->text(QAccessible::Name) == name)
            return face->child(i);
    }
    return nullptr;
}

// Keeps "no colour" apart from a colour: an empty optional stays empty, so a test can expect
// std::nullopt and a card that wrongly gets some colour fails.
std::optional<Argb> argbOf(const std::optional<QColor> &color)
{
    return color ? std::optional<Argb>(color->rgba()) : std::nullopt;
}

// Counts the paint events each watched card receives.
class PaintCounter final : public QObject
{
public:
    QHash<QString, int> paints;

protected:
    // Returning false passes the event on, so the watched widget still paints itself and the
    // counting changes nothing it does.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[watched->objectName()];
        return false;
    }
};

} // namespace

class TodoCardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The switch is set before and after each test, data rows included, so a test that turned it
    // on and then failed half way does not change the ones that follow.
    void init() { motion::setReduced(false); }
    void cleanup() { motion::setReduced(false); }

    // --- What the card offers -------------------------------------------------------------------

    void menuFollowsTheTaskAndTheHandlers_data()
    {
        // Two separate facts: whether the to-do already is a Nimbo task, and whether a personal
        // one may be handed over. The last row but one has the first without the second and still
        // expects moveToPersonal.
        QTest::addColumn<bool>("nimbo");
        QTest::addColumn<bool>("canHandToNimbo");
        QTest::addColumn<QStringList>("nimboHandlers");
        QTest::addColumn<bool>("otherList");
        QTest::addColumn<QStringList>("expected");

        using L = QStringList;
        QTest::newRow("personal, no Worker")
            << false << false << L{} << true << L{"edit", "moveToCategory", "addToTemplates", "delete"};
        QTest::newRow("personal, a Worker")
            << false << true << L{} << true << L{"edit", "moveToCategory", "moveToNimbo", "addToTemplates", "delete"};
        // The lists are then the to-do's own and the blank one. Neither is a place to move to, so
        // the entry is gone even though its handler is set.
        QTest::newRow("the only named list: no move")
            << false << false << L{} << false << L{"edit", "addToTemplates", "delete"};
        // queueExecution is what a Nimbo task shows when neither the interrupt nor the stop queue
        // handler is given; the next three rows show these two taking its place.
        QTest::newRow("Nimbo, waiting: add to queue")
            << true << true << L{} << true
            << L{"edit", "moveToCategory", "moveToPersonal", "queueExecution", "addToTemplates", "delete"};
        QTest::newRow("Nimbo, running: interrupt and a note")
            << true << true << L{"interrupt", "steer"} << true
            << L{"edit",       "moveToCategory", "moveToPersonal", "nimboInterrupt",
                 "nimboSteer", "addToTemplates", "delete"};
        QTest::newRow("Nimbo, queued: stop queueing")
            << true << true << L{"stopQueue"} << true
            << L{"edit", "moveToCategory", "moveToPersonal", "nimboStopQueue", "addToTemplates", "delete"};
        QTest::newRow("interrupt wins over stop queueing")
            << true << true << L{"interrupt", "stopQueue"} << true
            << L{"edit", "moveToCategory", "moveToPersonal", "nimboInterrupt", "addToTemplates", "delete"};
        // Resume and requeue come in addition to queueExecution, unlike interrupt and stop queue,
        // which replace it.
        QTest::newRow("Nimbo, paused: continue and requeue")
            << true << false << L{"resume", "requeue"} << true
            << L{"edit",        "moveToCategory", "moveToPersonal", "queueExecution",
                 "nimboResume", "nimboRequeue",   "addToTemplates", "delete"};
        // The handlers are set, but the to-do is not a Nimbo task, and that decides first.
        QTest::newRow("queue handlers of a personal to-do are not shown")
            << false << false << L{"interrupt", "stopQueue"} << true
            << L{"edit", "moveToCategory", "addToTemplates", "delete"};
    }

    void menuFollowsTheTaskAndTheHandlers()
    {
        QFETCH(bool, nimbo);
        QFETCH(bool, canHandToNimbo);
        QFETCH(QStringList, nimboHandlers);
        QFETCH(bool, otherList);
        QFETCH(QStringList, expected);
        Todo todo = sampleTodo();
        todo.isNimboTask = nimbo;
        TodoCardContent content = contentOf(todo);
        content.canHandToNimbo = canHandToNimbo;
        // Picks work and blank from the sample lists and leaves out home, the one list the to-do
        // could move to.
        if (!otherList)
            content.categories = {sampleLists()[0], sampleLists()[2]};
        ActionRecorder recorder;
        // The handlers are not called here; whether each one is set is what shapes the menu.
        QCOMPARE(menuKeys(todo, content, recorder.actions(nimboHandlers)), expected);
    }

    // Only what has a handler is offered: a screen that gives none gets an empty menu.
    void menuLeavesOutWhatHasNoHandler()
    {
        Todo todo = sampleTodo();
        todo.isNimboTask = true;
        TodoCardContent content = contentOf(todo);
        content.canHandToNimbo = true;
        // The to-do and the content allow the Nimbo entries, so the missing handlers are the one
        // reason for the empty list.
        QCOMPARE(menuKeys(todo, content, {}), QStringList{});
        TodoCardActions some;
        // Set in the opposite order to the expected result: the menu has its own order, in which
        // delete comes last.
        some.deleteTodo = [](const Todo &) {};
        some.queueExecution = [](const Todo &) {};
        QCOMPARE(menuKeys(todo, content, some), (QStringList{"queueExecution", "delete"}));
    }

    void menuTexts()
    {
        QCOMPARE(todo_card::actionText(TodoCardAction::moveToNimbo, QString(), true), QStringLiteral("交给DOdiz处理"));
        // The name is trimmed before it goes into the text, and one of nothing but spaces counts
        // as no name, so the default name is used in the next check.
        QCOMPARE(todo_card::actionText(TodoCardAction::moveToNimbo, QStringLiteral(" 小狐 "), false),
                 QStringLiteral("Hand to 小狐"));
        QCOMPARE(todo_card::actionText(TodoCardAction::moveToNimbo, QStringLiteral("  "), false),
                 QStringLiteral("Hand to Vode RO Rerevadira"));
        QCOMPARE(todo_card::actionText(TodoCardAction::nimboStopQueue, {}, false),
                 QStringLiteral("Stop queueing (back to confirm)"));
        // The way back from an entry's object name to its action. An unknown key gives an empty
        // optional and not some default action, so a wrong name cannot delete a to-do.
        QCOMPARE(todo_card::actionForKey(QStringLiteral("todo-menu-delete")), TodoCardAction::deleteTodo);
        QCOMPARE(todo_card::actionForKey(QStringLiteral("todo-menu-nope")), std::nullopt);
    }

    void statusLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");

        // A null string stands for a to-do that has no status at all; further down it is turned
        // into an empty optional and not into an empty text.
        QTest::newRow("absent") << QString() << false << QString() << "还没派发"
                                << "Not dispatched yet";
        QTest::newRow("waiting") << "waiting" << false << QString() << "还没派发"
                                 << "Not dispatched yet";
        QTest::newRow("queued") << "queued" << false << QString() << "队列中等待执行"
                                << "Queued";
        QTest::newRow("running") << "running" << false << QString() << "正在执行"
                                 << "Running";
        QTest::newRow("completed, to-do completed") << "completed" << true << QString() << "已完成"
                                                    << "Completed";
        // The status alone does not decide the label. Nimbo being done while the to-do is still
        // open means somebody has to look at the result, so the label asks for a review.
        QTest::newRow("completed, to-do open") << "completed" << false << QString() << "DOdiz做完了 · 待你验收"
                                               << "Vode RO Rerevadira is done · waiting for your review";
        // The older word "succeeded" reads as completed, and a custom name takes the place of the
        // default one in both languages.
        QTest::newRow("legacy succeeded, custom name") << "succeeded" << false << "小狐"
                                                       << "小狐做完了 · 待你验收"
                                                       << "小狐 is done · waiting for your review";
        QTest::newRow("failed") << "failed" << false << QString() << "执行失败"
                                << "Failed";
        QTest::newRow("requires attention") << "requiresAttention" << false << QString() << "需处理"
                                            << "Needs attention";
        // Matching is case sensitive: "Running" is not "running", so it falls back to the waiting
        // label.
        QTest::newRow("unknown reads as waiting") << "Running" << false << QString() << "还没派发"
                                                  << "Not dispatched yet";
    }

    void statusLabels()
    {
        QFETCH(QString, status);
        QFETCH(bool, completed);
        QFETCH(QString, name);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Both languages are read from one parsed value, so a row that fails in just one of them
        // points at the wording and not at the parsing.
        const NimboExecutionStatus value = nimboExecutionStatusFromRaw(QStringView(status));
        QCOMPARE(todo_card::nimboExecutionStatusLabel(value, name, completed, true), chinese);
        QCOMPARE(todo_card::nimboExecutionStatusLabel(value, name, completed, false), english);

        // On the card: after the list name, with the pause mark when paused.
        Todo todo = sampleTodo();
        todo.isNimboTask = true;
        todo.nimboExecutionStatus = status.isNull() ? std::nullopt : std::optional(status);
        todo.status = completed ? TodoStatus::completed : TodoStatus::pending;
        // Paused is set in every row, the completed and failed ones too, so the mark is shown to
        // depend on this flag and not on the status.
        todo.nimboPaused = true;
        TodoCardContent content = contentOf(todo, false);
        content.nimboName = name;
        // The list name stays Chinese because the fixture's lists are not translated. For the
        // running row the whole line is "工作 · Running · Paused · 3/4 09:05".
        QCOMPARE(todo_card::metaLine(todo, content).text(),
                 QStringLiteral("工作 · ") + english + QStringLiteral(" · Paused · 3/4 09:05"));
    }

    void metaLine_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("subtasks");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain, Chinese") << "work" << 0 << false << true << "工作 · 3月4日 09:05";
        QTest::newRow("plain, English") << "home" << 0 << false << false << "家务 · 3/4 09:05";
        // A list may be deleted while a to-do still points to it; the raw id is then shown in
        // place of a name.
        QTest::newRow("an unknown list shows its id")
            << "gone_list" << 0 << false << true << "gone_list · 3月4日 09:05";
        // The count is done over total: the fixture marks the first of three as done, so 1/3. With
        // the rows open the same facts can be seen on the card, and the count is left out.
        QTest::newRow("subtasks collapsed are counted")
            << "work" << 3 << false << false << "工作 · Subtasks 1/3 · 3/4 09:05";
        QTest::newRow("subtasks shown are not counted") << "work" << 3 << true << true << "工作 · 3月4日 09:05";
        QTest::newRow("Chinese count") << "work" << 2 << false << true << "工作 · 子项 1/2 · 3月4日 09:05";
    }

    void metaLine()
    {
        QFETCH(QString, list);
        QFETCH(int, subtasks);
        QFETCH(bool, expand);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        Todo todo = sampleTodo();
        todo.categoryId = list;
        todo.subtasks = sampleSubtasks(subtasks);
        TodoCardContent content = contentOf(todo, chinese);
        content.expandSubtasks = expand;
        QCOMPARE(todo_card::metaLine(todo, content).text(), expected);
    }

    // The list screen counts on these heights for scrolling and drop slots.
    void heights_data()
    {
        QTest::addColumn<int>("subtasks");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<int>("height");
        // Without visible subtasks a card is 72 high. One open subtask adds 16 and two more add
        // another 56, which is 28 each, so the first row costs less than the others.
        QTest::newRow("no subtasks") << 0 << false << 72;
        QTest::newRow("no subtasks, expanded") << 0 << true << 72;
        QTest::newRow("3 subtasks, collapsed") << 3 << false << 72;
        QTest::newRow("1 subtask, expanded") << 1 << true << 88;
        QTest::newRow("3 subtasks, expanded") << 3 << true << 144;
    }

    void heights()
    {
        QFETCH(int, subtasks);
        QFETCH(bool, expand);
        QFETCH(int, height);
        Todo todo = sampleTodo();
        todo.subtasks = sampleSubtasks(subtasks);
        // The height comes from the to-do and the setting alone, with no widget, so a list can
        // know it before a card is built.
        QCOMPARE(todo_card::height(todo, expand), height);

        // The card as a row of the keyed list takes exactly that height.
        CardHost host;
        TodoCardContent content = contentOf(todo);
        content.expandSubtasks = expand;
        KeyedListDelegate delegate;
        // Both rows are built from the same content, since just their heights matter here; the key
        // of the item is not looked at.
        delegate.create = [&](const KeyedItem &) { return new TodoCard(host.environment(), content, {}); };
        // The list has the host's window as its parent but lives on the stack. It is declared
        // after the host, so it is destroyed first and takes itself out of the window before the
        // window deletes its children.
        KeyedList list(delegate, &host.window);
        // With no spacing the second row must start exactly where the first one ends, so a card of
        // 88 puts the next top at 88.
        list.setSpacing(0);
        list.resize(420, 500);
        list.show();
        list.setItems({{QStringLiteral("t1"), 1, 1}, {QStringLiteral("t2"), 1, 1}});
        QTRY_COMPARE(list.itemRect(QStringLiteral("t1")).height(), height);
        // No waiting is needed here: the first row has just been seen with its final height, and
        // this position follows from it.
        QCOMPARE(list.itemRect(QStringLiteral("t2")).top(), height);

        // Rows appear and go with the setting, and the list measures the card again.
        auto *card = static_cast<TodoCard *>(list.widgetFor(QStringLiteral("t1")));
        // Turns the setting round, so three closed subtasks go from 72 to 144 and open ones go
        // back. Without subtasks both heights are 72 and nothing moves.
        TodoCardContent flipped = content;
        flipped.expandSubtasks = !expand;
        // The items of the list are not set again. The card has to tell the list by itself that
        // its height has changed.
        card->setContent(flipped);
        QTRY_COMPARE(list.itemRect(QStringLiteral("t1")).height(), todo_card::height(todo, !expand));
    }

    void colours()
    {
        const AppPalette light = AppPalette::forId(AppColorSchemeId::douban);
        const AppPalette night = AppPalette::forId(AppColorSchemeId::night);
        // The colour of the work list, which the sample to-do belongs to, and so the base for its
        // importance shades.
        const Argb sky = *TodoBackgroundColorId::colorForId(QStringLiteral("sky"));
        Todo todo = sampleTodo();

        // The list has a colour, but the to-do has chosen none, so the card gets no colour of its
        // own and the caller's plain surface shows.
        QCOMPARE(argbOf(todo_card::cardColor(todo, sampleLists(), light)), std::nullopt);
        todo.backgroundColorId = QStringLiteral("peach");
        QCOMPARE(argbOf(todo_card::cardColor(todo, sampleLists(), light)),
                 TodoBackgroundColorId::colorForId(todo.backgroundColorId));
        // An importance level is a shade of the list's colour, for the page behind it.
        todo.backgroundColorId = QStringLiteral("3");
        // The base is the list's sky and the level is 3. The last argument tells whether the page
        // is dark, so it is false for this palette and true for the night one.
        QCOMPARE(argbOf(todo_card::cardColor(todo, sampleLists(), light)),
                 TodoBackgroundColorId::variantColor(sky, 3, false));
        QCOMPARE(argbOf(todo_card::cardColor(todo, sampleLists(), night)),
                 TodoBackgroundColorId::variantColor(sky, 3, true));
        // A list without a colour, or no list at all: the accent is the base.
        for (const QString &list : {QStringLiteral("home"), QStringLiteral("unknown")}) {
            // home exists but has no colour, and unknown is not among the lists. Both must end at
            // the same base, the accent of the palette.
            todo.categoryId = list;
            QCOMPARE(argbOf(todo_card::cardColor(todo, sampleLists(), light)),
                     TodoBackgroundColorId::variantColor(light.accent, 3, false));
        }
    }

    // A Worker tag's dot tells an online Worker from an unavailable one by hue in every palette,
    // light and night, and in custom ones whose accent is amber itself.
    void workerDotsDifferInHue()
    {
        // Gives the distance between two hues in degrees, from 0 to 180. A grey has no hue and Qt
        // reports it as a negative number; it counts as fully apart from the other colour.
        const auto hueApart = [](const QColor &a, const QColor &b) {
            if (a.hslHueF() < 0 || b.hslHueF() < 0)
                return 180.0;
            // Hues lie on a circle, so the shorter way round is taken: 350 and 10 differ by 340
            // one way and by 360 - 340 = 20 the other, and 20 is the answer.
            const double apart = std::abs(a.hslHueF() - b.hslHueF()) * 360;
            return std::min(apart, 360 - apart);
        };
        QList<AppPalette> palettes;
        for (const AppColorSchemeId id : allAppColorSchemeIds())
            palettes.append(AppPalette::forId(id));
        palettes.append(AppPalette::forId(AppColorSchemeId::custom,
                                          AppPaletteSeeds{0xFFF6F2EA, 0xFF2B2520, 0xFFC9A227, 0xFFD9A441}));
        palettes.append(AppPalette::forId(AppColorSchemeId::custom,
                                          AppPaletteSeeds{0xFF1A1714, 0xFFF2ECE0, 0xFFD08A3A, 0xFFE0B050}));
        for (const AppPalette &palette : palettes) {
            const QColor online = workerTagDotColor(palette, TodoCardWorkerTag::Dot::online);
            const QColor unavailable = workerTagDotColor(palette, TodoCardWorkerTag::Dot::unavailable);
            // The online dot is exactly the accent, so the unavailable dot is the one that has to
            // move away when a palette's accent comes close to it.
            QCOMPARE(online.rgba(), QRgb(palette.accent));
            // The message names the scheme and both colours, because the loop runs over many
            // palettes and the failed line alone would not tell which one it was.
            QVERIFY2(hueApart(online, unavailable) >= 15,
                     qPrintable(QStringLiteral("%1: %2 and %3")
                                    .arg(appColorSchemeIdName(palette.schemeId), online.name(), unavailable.name())));
            // Compared with a margin, since a colour stores its alpha in whole steps and may not
            // give back exactly 0.3.
            QVERIFY(std::abs(workerTagDotColor(palette, TodoCardWorkerTag::Dot::offline).alphaF() - 0.3) < 0.01);
        }
    }

    // --- The complete button --------------------------------------------------------------------

    void completionTimeline()
    {
        // Frames are worked out from a progress between 0 and 1, so the timeline can be checked
        // without a card or a running animation.
        const TodoCompletionFrame start = todoCompletionFrameAt(0);
        QCOMPARE(start.fill, 0.0);
        QCOMPARE(start.pop, 1.0);
        QCOMPARE(start.cardPop, 1.0);
        // The fill is done before the check is half drawn; the confetti starts at 45 %.
        const TodoCompletionFrame mid = todoCompletionFrameAt(0.4);
        // At 0.4 the ring is full, the check has begun and the confetti has not, as 0.4 lies
        // before its start at 0.45.
        QCOMPARE(mid.fill, 1.0);
        QVERIFY(mid.check > 0 && mid.check < 0.5);
        QCOMPARE(mid.confetti, 0.0);
        QVERIFY(mid.pop > 1.2);
        const TodoCompletionFrame end = todoCompletionFrameAt(1);
        QCOMPARE(end.check, 1.0);
        QCOMPARE(end.confetti, 1.0);
        // The two scales come back to 1 through a calculation, so they are compared with a
        // tolerance. The check and the confetti must reach exactly 1.
        QVERIFY(qFuzzyCompare(end.pop, 1.0));
        QVERIFY(qFuzzyCompare(end.cardPop, 1.0));
        // The appearance begins with the card 10 away from its place and ends fully opaque.
        QVERIFY(qFuzzyCompare(todoAppearFrameAt(0).slide, 10.0));
        QCOMPARE(todoAppearFrameAt(1).opacity, 1.0);
    }

    void confettiFadesOut()
    {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        const std::array<QColor, 5> colors{Qt::red, Qt::green, Qt::blue, Qt::black, Qt::magenta};
        // Both ends of the run must leave the image untouched. Each of the 32 × 32 pixels is
        // checked, so even one faint dot left at the end fails.
        for (double progress : {0.0, 1.0}) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintTodoCompletionConfetti(painter, {0, 0}, progress, colors);
            // The painter is ended before the pixels are read, because painting may still be under
            // way while it is active.
            painter.end();
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintTodoCompletionConfetti(painter, {0, 0}, 0.3, colors);
        painter.end();
        // One visible pixel is enough, so both loops stop at the first; without this part a
        // function that draws nothing would pass the checks above.
        bool drawn = false;
        for (int y = 0; y < 32 && !drawn; ++y)
            for (int x = 0; x < 32 && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(drawn);
    }

    // Two quick taps complete once: the second lands while the animation runs. Under reduce
    // motion a double click completes at once and its second click is not a second tap (the
    // screen has already shown the to-do completed, so a second tap would reopen it).
    void aDoubleTapCompletesOnce_data()
    {
        QTest::addColumn<bool>("reduced");
        // Together the four rows cover both ways in which two quick presses can arrive, each with
        // the animation and without it.
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("two taps during the animation") << false << false;
        QTest::newRow("a double click during the animation") << false << true;
        QTest::newRow("a double click under reduce motion") << true << true;
        QTest::newRow("two quick taps under reduce motion") << true << false;
    }

    void aDoubleTapCompletesOnce()
    {
        QFETCH(bool, reduced);
        QFETCH(bool, doubleClick);
        motion::setReduced(reduced);
        CardHost host;
        ActionRecorder recorder;
        TodoCardActions actions = recorder.actions();
        // Declared before the handler that uses it. The handler captures the variable itself, so
        // it sees the card assigned further down, which happens before the first press.
        TodoCard *card = nullptr;
        // As the screen does: the completed to-do comes back to the card at once.
        actions.toggleComplete = [&](const Todo &todo) {
            recorder.calls.append(QStringLiteral("toggle:") + todo.id);
            Todo done = todo;
            // Flips the status both ways, so a second call would not go unnoticed: the log would
            // hold two entries and the to-do would be open again.
            done.status = todo.status == TodoStatus::completed ? TodoStatus::pending : TodoStatus::completed;
            card->setContent(contentOf(done));
        };
        card = host.add(contentOf(sampleTodo()), actions);
        // Taken once before the presses, since the ring stays in the same place while the card's
        // content changes.
        const QPoint at = card->rectForKey(QStringLiteral("todo-complete-t1")).center();
        if (doubleClick) {
            // What a double click delivers: press, release, double click, release.
            QTest::mouseClick(card, Qt::LeftButton, {}, at);
            QTest::mouseDClick(card, Qt::LeftButton, {}, at);
            QTest::mouseRelease(card, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(card, Qt::LeftButton, {}, at);
            QTest::mouseClick(card, Qt::LeftButton, {}, at);
        }
        if (!reduced) {
            // While the animation runs nothing has been handed over yet, even though both presses
            // have already happened. The handler runs when the animation reaches its end.
            QVERIFY(card->isCompletionRunning());
            QCOMPARE(recorder.count(QStringLiteral("toggle")), 0);
            QVERIFY(card->completionAnimation());
            card->completionAnimation()->setCurrentTime(kTodoCompletionMilliseconds);
        }
        // The same three checks hold for all four rows: one call, no animation left, and a to-do
        // that ended up completed.
        QCOMPARE(recorder.calls, QStringList{"toggle:t1"});
        QVERIFY(!card->isCompletionRunning());
        QCOMPARE(card->todo().status, TodoStatus::completed);
    }

    void reopeningIsImmediate()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        todo.status = TodoStatus::completed;
        TodoCard *card = host.add(contentOf(todo), recorder.actions());
        clickPart(card, QStringLiteral("todo-complete-t1"));
        // No wait and no jump to the end of an animation: for a completed to-do the handler has
        // run by the time the click returns.
        QCOMPARE(recorder.calls, QStringList{"toggle:t1"});
        QVERIFY(!card->isCompletionRunning());
        // The ring of a reopened to-do is empty again.
        todo.status = TodoStatus::pending;
        card->setContent(contentOf(todo));
        QCOMPARE(card->completionProgress(), 0.0);
    }

    void aCardRemovedMidAnimationChangesNothing()
    {
        CardHost host;
        ActionRecorder recorder;
        // A QPointer becomes null when its object is deleted, so the test can hold on to the card
        // and the animation and see both go.
        QPointer<TodoCard> card = host.add(contentOf(sampleTodo()), recorder.actions());
        clickPart(card, QStringLiteral("todo-complete-t1"));
        QPointer<QVariantAnimation> animation = card->completionAnimation();
        QVERIFY(animation);
        // Deleting the card in the middle of the run must not count as reaching the end, so the
        // toggle handler stays uncalled.
        delete card;
        // The animation went with the card: nothing is left that could complete the to-do.
        QVERIFY(!animation);
        QCOMPARE(recorder.calls, QStringList{});
    }

    // Completed elsewhere (a sync) while the animation ran: the tap must not reopen it.
    void aToDoCompletedMeanwhileIsNotToggledBack()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        TodoCard *card = host.add(contentOf(todo), recorder.actions());
        clickPart(card, QStringLiteral("todo-complete-t1"));
        // The new state arrives through setContent(), as it would from a sync. The running
        // animation is not cancelled by it, so it can still be moved to its end below.
        todo.status = TodoStatus::completed;
        card->setContent(contentOf(todo));
        card->completionAnimation()->setCurrentTime(kTodoCompletionMilliseconds);
        // The handler toggles, so calling it now would open a to-do that is already done. The card
        // has to look at the current status at the end and not at the one it had when pressed.
        QCOMPARE(recorder.calls, QStringList{});
    }

    // --- The new badge --------------------------------------------------------------------------

    void theNewBadgeHidesAtSixtySeconds()
    {
        CardHost host;
        // Changed 50 seconds ago, which leaves 10 seconds of the badge's minute.
        Todo todo = sampleTodo(QStringLiteral("t1"), host.clock.now().addSeconds(-50));
        TodoCardContent content = contentOf(todo);
        content.showNewBadge = true;
        ActionRecorder recorder;
        TodoCard *card = host.add(content, recorder.actions());
        QVERIFY(card->isNewBadgeShown());
        QVERIFY(card->partForKey(QStringLiteral("todo-new-badge-t1")));
        // One timer waits for the expiry; the card does not ask the clock again and again.
        QCOMPARE(host.timers.pending(), 1);

        // 50 + 10 seconds make exactly 60, and the badge is still there. One more millisecond ends
        // it, so the timer was set to 10001 ms.
        host.timers.advance(10000ms);
        // 60 seconds exactly is still inside the window.
        QVERIFY(card->isNewBadgeShown());
        host.timers.advance(1ms);
        QVERIFY(!card->isNewBadgeShown());
        // The part goes together with the badge, so it can no longer be pressed or found by key.
        QVERIFY(!card->partForKey(QStringLiteral("todo-new-badge-t1")));
        QCOMPARE(host.timers.pending(), 0);
    }

    void theNewBadgeNeedsTheScreenAndTheWindow_data()
    {
        QTest::addColumn<bool>("screenShows");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("shown");
        QTest::newRow("changed just now") << true << 0 << true;
        QTest::newRow("the screen says no") << false << 0 << false;
        QTest::newRow("a minute and a second ago") << true << 61 << false;
        // Clocks of two devices may differ. A change that seems to lie in the future counts as new
        // instead of failing the age check.
        QTest::newRow("a minute ahead (another device's clock)") << true << -60 << true;
    }

    void theNewBadgeNeedsTheScreenAndTheWindow()
    {
        QFETCH(bool, screenShows);
        QFETCH(int, secondsAgo);
        QFETCH(bool, shown);
        CardHost host;
        TodoCardContent content = contentOf(sampleTodo(QStringLiteral("t1"), host.clock.now().addSeconds(-secondsAgo)));
        content.showNewBadge = screenShows;
        TodoCard *card = host.add(content, {});
        QCOMPARE(card->isNewBadgeShown(), shown);
        // A badge that is not shown must not leave a timer behind, whatever the reason for hiding
        // it.
        QCOMPARE(host.timers.pending(), shown ? 1 : 0);
    }

    // A background notification that changes neither flag nor update time leaves the expiry alone.
    void theBadgeExpiryIsRescheduledOnlyWhenItsInputsChange()
    {
        CardHost host;
        Todo todo = sampleTodo(QStringLiteral("t1"), host.clock.now().addSeconds(-50));
        TodoCardContent content = contentOf(todo);
        content.showNewBadge = true;
        TodoCard *card = host.add(content, {});
        // Now 55 seconds have passed since the change. A timer set again at this point would have
        // a delay of 5001 ms.
        host.timers.advance(5000ms);
        card->setContent(content);
        // The delay is still the one asked for at the start, 60000 - 50000 + 1 = 10001 ms, so the
        // same content did not start a new timer.
        QCOMPARE(host.timers.pendingDelays(), QList<std::chrono::milliseconds>{10001ms});
        // A new change: a new minute.
        todo.updatedAt = host.clock.now();
        content.todo = std::make_shared<const Todo>(todo);
        card->setContent(content);
        // The change has an age of 0 now, so the full minute and one millisecond are asked for.
        // The list has one entry, so the old timer was dropped and not left next to the new one.
        QCOMPARE(host.timers.pendingDelays(), QList<std::chrono::milliseconds>{60001ms});
    }

    // --- The appear gate ------------------------------------------------------------------------

    void aCardBuiltBeforeTheReleaseWaitsThenAppears()
    {
        CardHost host;
        // The id has to be armed before the card is built, because the card looks at the gate when
        // it is made.
        host.gate.arm(QStringLiteral("t1"));
        TodoCard *card = host.add(contentOf(sampleTodo()), {});
        QVERIFY(card->isAwaitingAppear());
        QCOMPARE(card->appearProgress(), 0.0);
        // A waiting card holds still at progress 0; the animation is created by the release and
        // not before it.
        QVERIFY(!card->appearAnimation());

        host.gate.release(QStringLiteral("t1"));
        QVERIFY(!card->isAwaitingAppear());
        QVERIFY(card->appearAnimation());
        // The release alone does not finish the id. It stays with the gate until the appearance
        // has been played, so that a card built in between can still join.
        QVERIFY(host.gate.isAwaitingAppear(QStringLiteral("t1")));
        card->appearAnimation()->setCurrentTime(kTodoAppearMilliseconds);
        QCOMPARE(card->appearProgress(), 1.0);
        QVERIFY(!host.gate.isAwaitingAppear(QStringLiteral("t1")));
        // The card has taken itself off the gate, so a later use of the same id does not call it
        // again.
        QCOMPARE(host.gate.listenerCount(QStringLiteral("t1")), 0);
    }

    void theFallbackReleasesTheCard()
    {
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        TodoCard *card = host.add(contentOf(sampleTodo()), {});
        // Nobody calls release() here. The gate set its own timer when the id was armed, and it
        // runs out after 899 + 1 = 900 ms, so a card cannot stay hidden for good.
        host.timers.advance(899ms);
        QVERIFY(card->isAwaitingAppear());
        host.timers.advance(1ms);
        QVERIFY(card->appearAnimation());
    }

    void aCardBuiltAfterTheReleaseAppearsAtOnce()
    {
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        // Released with no card listening. The id is remembered as not yet played, which is why
        // the card built next still appears with an animation.
        host.gate.release(QStringLiteral("t1"));
        TodoCard *card = host.add(contentOf(sampleTodo()), {});
        QVERIFY(!card->isAwaitingAppear());
        QVERIFY(card->appearAnimation());
        // Once played, later cards of the id are simply there.
        card->appearAnimation()->setCurrentTime(kTodoAppearMilliseconds);
        // The first card's appearance ended the id at the gate, so this card is built at progress
        // 1 and does not wait.
        TodoCard *later = host.add(contentOf(sampleTodo()), {});
        QVERIFY(!later->isAwaitingAppear());
        QVERIFY(!later->appearAnimation());
        QCOMPARE(later->appearProgress(), 1.0);
    }

    // The home page and an open list both show the new to-do: both cards appear.
    void twoCardsOfOneIdBothAppear()
    {
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        TodoCard *home = host.add(contentOf(sampleTodo()), {});
        TodoCard *list = host.add(contentOf(sampleTodo()), {});
        host.gate.release(QStringLiteral("t1"));
        QVERIFY(home->appearAnimation());
        QVERIFY(list->appearAnimation());
        // The first card to finish ends the id while the other is still on its way. The second
        // animation has to carry on to its own end all the same.
        home->appearAnimation()->setCurrentTime(kTodoAppearMilliseconds);
        list->appearAnimation()->setCurrentTime(kTodoAppearMilliseconds);
        QCOMPARE(home->appearProgress(), 1.0);
        QCOMPARE(list->appearProgress(), 1.0);
    }

    void removingACardWhileItWaitsKeepsTheIdArmed()
    {
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        // The card is deleted while it is still listening. It has to leave the gate as it goes, or
        // the release would reach a card that no longer exists.
        delete host.add(contentOf(sampleTodo()), {});
        QCOMPARE(host.gate.listenerCount(QStringLiteral("t1")), 0);
        // Nothing has been seen of the to-do yet, so going away while waiting does not use up its
        // appearance.
        QVERIFY(host.gate.isAwaitingAppear(QStringLiteral("t1")));
        // The card built for it later still plays the appearance.
        TodoCard *again = host.add(contentOf(sampleTodo()), {});
        host.gate.release(QStringLiteral("t1"));
        QVERIFY(again->appearAnimation());
    }

    void removingACardMidAppearanceCountsAsPlayed()
    {
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        host.gate.release(QStringLiteral("t1"));
        TodoCard *card = host.add(contentOf(sampleTodo()), {});
        // Part of the appearance has been on screen by now, so unlike a card deleted while it
        // waits, this one ends the id when it goes.
        card->appearAnimation()->setCurrentTime(100);
        delete card;
        QVERIFY(!host.gate.isAwaitingAppear(QStringLiteral("t1")));
        // A card of an id it never waited for completes nothing when it goes.
        host.gate.arm(QStringLiteral("t2"));
        // The card for t3 was not armed, so its removal has nothing to report, and the state of t2
        // must stay as it was.
        delete host.add(contentOf(sampleTodo(QStringLiteral("t3"))), {});
        QVERIFY(host.gate.isAwaitingAppear(QStringLiteral("t2")));
    }

    void reduceMotionAppearsAtOnce()
    {
        // The switch is set before the card is built. cleanup() turns it off again, also when a
        // check below fails.
        motion::setReduced(true);
        CardHost host;
        host.gate.arm(QStringLiteral("t1"));
        TodoCard *card = host.add(contentOf(sampleTodo()), {});
        QVERIFY(card->isAwaitingAppear());
        host.gate.release(QStringLiteral("t1"));
        // The wait for the gate is the same as before; just the animation is skipped. The release
        // takes the card straight to its final state and ends the id.
        QCOMPARE(card->appearProgress(), 1.0);
        QVERIFY(!host.gate.isAwaitingAppear(QStringLiteral("t1")));
    }

    // --- Taps, menu and sheet -------------------------------------------------------------------

    void tapsReachTheirHandlers()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        // The report button belongs to Nimbo tasks, so without this flag the first click below
        // would find no rectangle.
        todo.isNimboTask = true;
        todo.subtasks = sampleSubtasks(2);
        TodoCardContent content = contentOf(todo);
        content.expandSubtasks = true;
        content.workerTag =
            TodoCardWorkerTag{.label = QStringLiteral("MacBook"), .toolTip = QStringLiteral("目标 Worker")};
        TodoCard *card = host.add(content, recorder.actions());
        clickPart(card, QStringLiteral("todo-report-t1"));
        clickPart(card, QStringLiteral("todo-worker-tag-t1"));
        // A subtask first dismisses the badge, then toggles.
        clickPart(card, QStringLiteral("list-subtask-toggle-t1-s2"));
        // The subtask's title and the rest of the card open the editor.
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rectForKey(QStringLiteral("list-subtask-t1-s2")).center());
        // One list shows several rules at once: report and tag do not dismiss the badge, a subtask
        // does so before it toggles, and the subtask's title opens the editor just as the card's
        // body does.
        QCOMPARE(recorder.calls, (QStringList{"report:t1", "tag:t1", "dismiss:t1", "subtask:t1:s2", "edit:t1"}));

        // A press that turns into a drag is not a tap.
        recorder.calls.clear();
        // The press starts on the card and the release also lands on it, 30 to the right. The
        // distance is beyond Qt's usual drag threshold of 10, and that is what stops the tap.
        const QPoint start = card->rect().center();
        QTest::mousePress(card, Qt::LeftButton, {}, start);
        QTest::mouseMove(card, start + QPoint(30, 0));
        QTest::mouseRelease(card, Qt::LeftButton, {}, start + QPoint(30, 0));
        QCOMPARE(recorder.calls, QStringList{});
    }

    void theMenuRunsTheChosenEntry()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        todo.isNimboTask = true;
        todo.nimboExecutionStatus = QStringLiteral("running");
        TodoCard *card = host.add(contentOf(todo), recorder.actions({"interrupt", "steer"}));
        clickPart(card, QStringLiteral("todo-more-t1"));
        // The menu may be shown after the click has been handled, so the test waits for it before
        // reading its entries.
        QTRY_VERIFY(openPopupMenu(card));
        QMenu *menu = openPopupMenu(card);
        QCOMPARE(menu->objectName(), QStringLiteral("todo-menu-t1"));
        QStringList keys;
        for (QAction *action : menu->actions())
            keys.append(action->objectName());
        // A running task offers to interrupt in place of adding to the queue. The check uses
        // object names, which do not change with the language.
        QVERIFY(keys.contains(QStringLiteral("todo-menu-nimboInterrupt")));
        QVERIFY(!keys.contains(QStringLiteral("todo-menu-queueExecution")));
        // The menu opened next to its button and dismissed the badge.
        QVERIFY(menu->geometry().top()
                >= card->mapToGlobal(card->rectForKey(QStringLiteral("todo-more-t1")).bottomLeft()).y());
        // Opening the menu is enough to dismiss the badge; no entry has been chosen yet.
        QCOMPARE(recorder.calls, QStringList{"dismiss:t1"});
        QVERIFY(card->isMenuOpen());
        menu->findChild<QAction *>(QStringLiteral("todo-menu-nimboInterrupt"))->trigger();
        // The chosen handler may run after trigger() has returned, so the log is waited for. The
        // dismiss entry from opening the menu stays in front of it.
        QTRY_COMPARE(recorder.calls, (QStringList{"dismiss:t1", "interrupt:t1"}));
        QVERIFY(!card->isMenuOpen());
    }

    void moveToGoesThroughTheSheet()
    {
        // The sheet with the lists needs a navigator around the card, which the plain CardHost
        // window does not have.
        NavigatorWindow window;
        QVERIFY(window.exposed);
        FakeClock clock;
        FakeTimers timers(clock);
        ActionRecorder recorder;
        // No appear gate is given, so the card has nothing to wait for and is there from the
        // start.
        auto *card = new TodoCard({.clock = clock, .timers = timers}, contentOf(sampleTodo()), recorder.actions(),
                                  window.firstPage);
        // No layout holds this card, so it gets its place by hand; 72 is the height of a card
        // without open subtasks.
        card->setGeometry(0, 0, 420, 72);
        card->show();
        clickPart(card, QStringLiteral("todo-more-t1"));
        QTRY_VERIFY(openPopupMenu(card));
        openPopupMenu(card)->findChild<QAction *>(QStringLiteral("todo-menu-moveToCategory"))->trigger();

        // The search is repeated, and its result assigned, until the sheet has been built. The
        // extra brackets mark the assignment inside the condition as meant.
        QAbstractButton *home = nullptr;
        QTRY_VERIFY((home = window.findChild<QAbstractButton *>(QStringLiteral("todo-move-target-home"))));
        // The list the to-do is already in is shown for orientation but cannot be chosen.
        auto *own = window.findChild<QAbstractButton *>(QStringLiteral("todo-move-target-work"));
        QVERIFY(own && !own->isEnabled());
        // A list with a blank name is never offered.
        QVERIFY(!window.findChild<QAbstractButton *>(QStringLiteral("todo-move-target-blank")));
        QCOMPARE(home->accessibleName(), QStringLiteral("家务"));
        // A button can exist before the sheet is on screen, and a click on a hidden widget would
        // not arrive, so visibility is waited for first.
        QTRY_VERIFY(home->isVisible());
        QTest::mouseClick(home, Qt::LeftButton);
        // The handler gets the id of the list, home, and not the name shown on the button.
        QTRY_COMPARE(recorder.calls, (QStringList{"dismiss:t1", "move:t1:home"}));
    }

    // --- Screen readers, keyboard, tool tips ----------------------------------------------------

    void screenReadersFindAndPressEveryPart()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        todo.isNimboTask = true;
        // A reminder adds one more part to the card, which the list of names below expects as
        // "Reminder set".
        todo.reminderAt = host.clock.now().addDays(1);
        todo.subtasks = sampleSubtasks(2);
        TodoCardContent content = contentOf(todo, false);
        content.expandSubtasks = true;
        TodoCard *card = host.add(content, recorder.actions());

        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(card);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::ListItem);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("写周报"));
        // The description is the line under the title. The subtasks are open, so their count is
        // left out of it.
        QCOMPARE(face->text(QAccessible::Description), QStringLiteral("工作 · Not dispatched yet · 3/4 09:05"));
        // Six parts, in reading order: the four of the card itself and then its subtasks. That is
        // why the second subtask has index 5 further down.
        QCOMPARE(childNames(face), (QStringList{"Mark Complete", "Reminder set", "View Vode RO Rerevadira report",
                                                "More", "准备数据", "画图表"}));

        QAccessibleInterface *subtask = childNamed(face, QStringLiteral("画图表"));
        QCOMPARE(subtask->role(), QAccessible::CheckBox);
        QVERIFY(!subtask->state().checked);
        QVERIFY(childNamed(face, QStringLiteral("准备数据"))->state().checked);
        QCOMPARE(subtask->text(QAccessible::Description), QStringLiteral("Mark Complete"));
        QCOMPARE(face->indexOfChild(subtask), 5);
        QCOMPARE(subtask->parent(), face);
        // Accessible rectangles are in screen coordinates while the card's own are not, so the
        // corner is mapped and the size is kept as it is.
        const QRect toggle = card->rectForKey(QStringLiteral("list-subtask-toggle-t1-s2"));
        QCOMPARE(subtask->rect(), QRect(card->mapToGlobal(toggle.topLeft()), toggle.size()));
        // The way back as well: a point on the screen has to lead to the same child object that
        // the index gave.
        QCOMPARE(face->childAt(subtask->rect().center().x(), subtask->rect().center().y()), subtask);

        // Goes through the same steps as a click on the check box, so the badge is dismissed
        // before the subtask is toggled.
        subtask->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        childNamed(face, QStringLiteral("View Vode RO Rerevadira report"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(recorder.calls, (QStringList{"dismiss:t1", "subtask:t1:s2", "report:t1", "edit:t1"}));
        // The subtasks have "Mark Complete" as their description and not as their name, so the
        // search finds the card's own button.
        childNamed(face, QStringLiteral("Mark Complete"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(card->isCompletionRunning());
        // The reminder is there to be read and not to be pressed, so it offers no action.
        QVERIFY(childNamed(face, QStringLiteral("Reminder set"))->actionInterface()->actionNames().isEmpty());

        // The parts follow the to-do: its subtasks gone, their check boxes are gone too.
        todo.subtasks.clear();
        // The interface fetched earlier is still held here. It must answer that it is no longer
        // valid instead of reaching for a subtask that is gone; of the six parts, 6 - 2 = 4
        // remain.
        card->setContent(contentOf(todo, false));
        QVERIFY(!subtask->isValid());
        QCOMPARE(face->childCount(), 4);
    }

    void theKeyboardReachesEveryPart()
    {
        CardHost host;
        ActionRecorder recorder;
        Todo todo = sampleTodo();
        todo.subtasks = sampleSubtasks(1);
        TodoCardContent content = contentOf(todo);
        content.expandSubtasks = true;
        TodoCard *card = host.add(content, recorder.actions());
        // A widget gets the keyboard focus in the active window, so the host is made active first,
        // and the focus is then waited for because it may arrive later.
        host.window.activateWindow();
        QApplication::setActiveWindow(&host.window);
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        // The focus starts on the card as a whole, where Return opens the editor. The arrow keys
        // move it between parts inside the one widget.
        QCOMPARE(card->focusedPart().kind, PartKind::body);
        QTest::keyClick(card, Qt::Key_Return);
        QTest::keyClick(card, Qt::Key_Right);
        QCOMPARE(card->focusedPart().kind, PartKind::complete);
        QTest::keyClick(card, Qt::Key_Right);
        QCOMPARE(card->focusedPart().kind, PartKind::menu);
        QTest::keyClick(card, Qt::Key_Right);
        QCOMPARE(card->focusedPart(), (TodoCard::Part{PartKind::subtaskToggle, 0}));
        QTest::keyClick(card, Qt::Key_Right);
        // The last part is the end of the line: another step to the right stays there and does not
        // go round to the body.
        QCOMPARE(card->focusedPart(), (TodoCard::Part{PartKind::subtaskToggle, 0}));
        QTest::keyClick(card, Qt::Key_Space);
        QCOMPARE(recorder.calls, (QStringList{"edit:t1", "dismiss:t1", "subtask:t1:s1"}));
        // Two steps back lead from the check box over the menu button to the complete button,
        // which Space then presses.
        QTest::keyClick(card, Qt::Key_Left);
        QTest::keyClick(card, Qt::Key_Left);
        QTest::keyClick(card, Qt::Key_Space);
        QVERIFY(card->isCompletionRunning());
    }

    // Names come from users: a tool tip shows them as typed, never as markup.
    void toolTipsArePlainText()
    {
        CardHost host;
        Todo todo = sampleTodo();
        todo.isNimboTask = true;
        TodoCardContent content = contentOf(todo, false);
        content.nimboName = QStringLiteral("<b>Fox</b>");
        TodoCard *card = host.add(content, {});
        const QRect report = card->rectForKey(QStringLiteral("todo-report-t1"));
        // The card gives the text as typed. Making it harmless for display is left to the moment
        // the tip is shown.
        QCOMPARE(card->partToolTip(*card->partForKey(QStringLiteral("todo-report-t1"))),
                 QStringLiteral("View <b>Fox</b> report"));
        // The event is sent by hand, so the test does not depend on the mouse resting on the part
        // for the usual delay.
        QHelpEvent help(QEvent::ToolTip, report.center(), card->mapToGlobal(report.center()));
        QApplication::sendEvent(card, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // Qt guesses whether a tip is rich text, so a raw name with tags in it would be drawn
        // bold. Escaped, the brackets appear as they were typed.
        QVERIFY2(QToolTip::text().contains(QStringLiteral("&lt;b&gt;Fox&lt;/b&gt;")), qPrintable(QToolTip::text()));
        // The tip belongs to the application and not to the card, so it is taken away here and
        // does not last into the next test.
        QToolTip::hideText();
    }

    // --- In a keyed list ------------------------------------------------------------------------

    // A changed to-do updates its own card in place and repaints only that card.
    void aChangeRepaintsOnlyItsCard()
    {
        CardHost host;
        // Plays the part of the app's store: each to-do is constant, and a change puts a new
        // object under the same id.
        QHash<QString, TodoSnapshot::Item> todos;
        QList<KeyedItem> items;
        for (int i = 0; i < 6; ++i) {
            const QString id = QStringLiteral("t%1").arg(i);
            Todo todo = sampleTodo(id);
            todo.title = QStringLiteral("待办 %1").arg(i);
            todos.insert(id, std::make_shared<const Todo>(todo));
            items.append({id, 1, 1});
        }
        PaintCounter counter;
        // Hands over the stored object itself. Contents made twice for one id therefore point to
        // the same to-do, which matters for the checks at the end.
        const auto contentFor = [&](const QString &id) {
            TodoCardContent content = contentOf(*todos.value(id));
            content.todo = todos.value(id);
            return content;
        };
        KeyedListDelegate delegate;
        // The counter is attached as the card is made, so its first paint is counted too.
        delegate.create = [&](const KeyedItem &item) {
            auto *card = new TodoCard(host.environment(), contentFor(item.key), {});
            card->installEventFilter(&counter);
            return card;
        };
        // Called for an item that has changed; it gives the existing card new content and does not
        // build another one.
        delegate.update = [&](QWidget *widget, const KeyedItem &item) {
            static_cast<TodoCard *>(widget)->setContent(contentFor(item.key));
        };
        auto *list = new KeyedList(delegate, &host.window);
        // The stretch of 10 stands against the host's own stretch of 1, so the list gets about 600
        // × 10 / 11 = 545 of the height. Six cards of 72 need 432, so all of them fit on screen.
        host.column->insertWidget(0, list, 10);
        list->setSpacing(0);
        list->setItems(items);
        QTRY_COMPARE(list->createdCount(), 6);
        // Waits for the last card's first paint, so that the paints from building the list are
        // over before the counter is cleared.
        QTRY_VERIFY(counter.paints.value(QStringLiteral("todo-card-t5")) > 0);
        QWidget *before = list->widgetFor(QStringLiteral("t2"));

        counter.paints.clear();
        // The stored to-do is constant, so a copy is changed and put in its place. The others keep
        // their objects.
        Todo changed = *todos.value(QStringLiteral("t2"));
        changed.title = QStringLiteral("改过的标题");
        changed.updatedAt = changed.updatedAt.addSeconds(1);
        todos.insert(QStringLiteral("t2"), std::make_shared<const Todo>(changed));
        // The higher revision tells the list that this item has changed. Without it the list would
        // have no sign that t2 needs new content.
        items[2].revision = 2;
        list->setItems(items);
        QTRY_VERIFY(counter.paints.value(QStringLiteral("todo-card-t2")) > 0);
        // The same widget as before: a new card would lose its focus, its open menu and a running
        // animation.
        QCOMPARE(list->widgetFor(QStringLiteral("t2")), before);
        QCOMPARE(static_cast<TodoCard *>(before)->todo().title, QStringLiteral("改过的标题"));
        // The size counts painted widgets and not paints, so t2 may be painted more than once, but
        // a second card in the hash fails.
        QCOMPARE(counter.paints.size(), 1);

        // New content equal to what the card shows (a notification that changed nothing it
        // draws) repaints nothing.
        counter.paints.clear();
        static_cast<TodoCard *>(before)->setContent(contentFor(QStringLiteral("t2")));
        TodoCardContent copy = contentFor(QStringLiteral("t3"));
        // The same values in a different object, where t2 above got the very same object. Neither
        // may repaint, so comparing addresses alone would not be enough.
        copy.todo = std::make_shared<const Todo>(*todos.value(QStringLiteral("t3")));
        static_cast<TodoCard *>(list->widgetFor(QStringLiteral("t3")))->setContent(copy);
        // A probe painted after them: once it is, any repaint they asked for would have run too.
        list->viewport()->setObjectName(QStringLiteral("probe"));
        list->viewport()->installEventFilter(&counter);
        // One pixel in the top corner is enough for the probe. The cards being watched start at 2
        // × 72 = 144 and 3 × 72 = 216, so the probe's own paint does not reach them.
        list->viewport()->update(QRect(0, 0, 1, 1));
        QTRY_VERIFY(counter.paints.value(QStringLiteral("probe")) > 0);
        // The two cards are checked by name and not through the size of the hash, because the
        // probe and a card under its pixel may be in there as well.
        QCOMPARE(counter.paints.value(QStringLiteral("todo-card-t2")), 0);
        QCOMPARE(counter.paints.value(QStringLiteral("todo-card-t3")), 0);
    }
};

VELLORA_TEST_MAIN(TodoCardTest)
#include "todo_card_test.moc"
