// The editor's hand-off panel over a real sheet, a real to-do controller and a real settings
// controller: the Worker picker and line, the brief card, the split button with its actions, the
// first-dispatch guide, and the root's callbacks as recording stand-ins.
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "features/editor/todo_editor_parts.h"
#include "features/editor/todo_editor_sheet.h"
#include "features/editor/todo_editor_widgets.h"
#include "features/nimbo/nimbo_editor_panel.h"
#include "nimbo_fixture.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/clamped_label.h"
#include "ui/clipboard.h"
#include "ui/completion.h"
#include "ui/sheets.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

using namespace vellora;
using namespace vellora::test;

// The action kinds are columns of a data table, and Qt Test keeps those as meta types. The macro
// specialises a Qt template, so it stands outside every namespace and ahead of the first column
// that uses the enum.
Q_DECLARE_METATYPE(vellora::NimboQueueActionKind)

namespace {

// Reads as empty and drops what is written, so that the sheet's clipboard argument has nothing to
// do with the desktop's clipboard.
class NoClipboard final : public PlainTextClipboard
{
public:
    QCoro::Task<std::optional<QString>> readText() override { co_return std::nullopt; }
    QCoro::Task<void> writeText(QString) override { co_return; }
};

// With false the preference is still stored, as "not answered". The tests that want the guide ask
// for that; the others keep the default, so that turning the switch on does not put the guide over
// the editor.
QHash<QString, PrefValue> guideAnswered(bool answered = true)
{
    return {{QStringLiteral("settings.nimboDispatchGuideAnswered"), PrefValue(answered)}};
}

// The sheet with the panel's hooks over the Nimbo fixture; the root's callbacks record what they
// were asked and answer as the test says.
struct Panel : NimboFixture
{
    // A test builds arguments with args(), changes what it needs, shows them with open(), and then
    // presses parts of the sheet or calls the handlers. Afterwards it compares the recorded calls,
    // the controller's copy of the to-do and the snack bars. The stored preferences are read from
    // the hash given here, so the guide's answer has to be decided at construction.
    explicit Panel(bool chinese = false, const QHash<QString, PrefValue> &stored = guideAnswered(),
                   QSize size = {480, 820})
        : NimboFixture(chinese, stored, size)
        , todos(clock)
    {}

    // Without a to-do the sheet creates a new one. The pointers lead to members of this fixture.
    // The root's callbacks for stopping, interrupting, steering and reassigning stay unset here,
    // which is what the tests of the fallbacks on the controller rely on; a test that wants them
    // sets them on the returned value before open().
    TodoEditorSheetArgs args(std::optional<Todo> todo = std::nullopt)
    {
        TodoEditorSheetArgs a;
        a.todoController = &todos;
        a.todo = std::move(todo);
        a.categories = {{.id = QStringLiteral("work"), .name = QStringLiteral("Work")}};
        a.initialCategoryId = QStringLiteral("work");
        a.nimboPreferences = &settings->nimboPreferences();
        a.workers = &settings->workers();
        a.clock = &clock;
        a.localization = &scope;
        a.clipboard = &clipboard;
        // The real hooks come first and two of them are then replaced by recorders. Assigned after
        // the two, the full set would overwrite the recorders and `reports` and `calls` would miss
        // those entries.
        a.nimbo = nimboEditorPanelHooks();
        a.nimbo.showReport = [this](TodoEditorSheet &, Todo shown) { reports.append(shown.id); };
        a.nimbo.openNimboSettings = [this](Navigator *) { calls.append(QStringLiteral("settings")); };
        // Recorded as "queue:title:Worker", with "-" for no Worker, for example
        // "queue:Done:Alpha". It only records: the to-do's execution state in the controller is
        // not touched. The answer is read from queueAnswer when the callback runs, and its text
        // ends up in the page's snack bar.
        a.onQueueNimboTask = [this](Todo handed, std::optional<NimboWorker> worker) -> QCoro::Task<QString> {
            calls.append(QStringLiteral("queue:") + handed.title + u':'
                         + (worker ? worker->name : QStringLiteral("-")));
            co_return queueAnswer;
        };
        return a;
    }

    TodoEditorSheet *open(TodoEditorSheetArgs a)
    {
        // `sheet` and `result` are replaced on each call, so part() and closed() speak of the
        // newest editor only. A test that opens several in a row waits for closed() before the
        // next one, and copies what it needs from the old result first.
        sheet = new TodoEditorSheet(std::move(a));
        result.emplace(start(showFullscreenBottomSheet<Todo>(window.firstPage, sheet, {.cardOnWideScreen = true})));
        // Showing takes a turn of the event loop. The run ends here if the sheet does not come up,
        // because the tests go on to use its parts without checking them.
        if (!QTest::qWaitFor([this] { return sheet && sheet->isVisible(); }))
            qFatal("the editor did not show");
        return sheet;
    }

    // A stored to-do handed to Nimbo (or not), in the given live state.
    Todo stored(const QString &title, bool nimbo = true, const QString &status = {}, const QString &workerId = {})
    {
        // Made in two steps: the to-do is created first, and its state and target are then set as
        // a run would set them. With neither a status nor a Worker the second step is left out;
        // with a Worker alone the status becomes "waiting".
        NewTodo draft{.title = title, .categoryId = QStringLiteral("work"), .categoryIds = {QStringLiteral("work")}};
        draft.isNimboTask = nimbo;
        Todo todo = *todos.create(draft);
        if (!status.isEmpty() || !workerId.isEmpty()) {
            NimboExecutionStateChange change{.todoId = todo.id,
                                             .status = status.isEmpty() ? QStringLiteral("waiting") : status};
            // The name is stored next to the id, as a real assignment does it. An id that no
            // Worker in the settings has gets the name "Gone".
            if (!workerId.isEmpty()) {
                change.targetWorkerId = workerId;
                change.targetWorkerName = settings->nimboWorkerById(workerId)
                                              ? settings->nimboWorkerById(workerId)->name
                                              : QStringLiteral("Gone");
            }
            todos.setExecutionState(change);
        }
        return *todos.todoById(todo.id);
    }
    // The controller's current copy, to compare with an older one the test holds. The lookup is
    // dereferenced unchecked, so the to-do must still be stored: take the copy before deleting it.
    Todo live(const Todo &todo) const { return *todos.todoById(todo.id); }

    // Looks below the newest sheet only and gives null when that is gone or has no such part.
    // Dialogs and the guide are routes of their own, so those are reached with the base fixture's
    // find() and click() instead.
    template<typename T = QWidget>
    T *part(const QString &name) const
    {
        return sheet ? sheet->findChild<T *>(name) : nullptr;
    }
    QString primaryLabel() const
    {
        return part<QAbstractButton>(QStringLiteral("nimbo-queue-button"))->accessibleName();
    }
    // The alternative's key (its button lives in the option popup).
    QString alternativeKey() const
    {
        // The option popup is a window of its own on screen but still a child object of the sheet,
        // so its button can be read while the popup is closed. An empty string means that there is
        // no alternative button.
        auto *shell = part<QWidget>(QStringLiteral("nimbo-queue-option-shell"));
        const QList<QAbstractButton *> buttons = shell->findChildren<QAbstractButton *>();
        return buttons.isEmpty() ? QString() : buttons.first()->objectName();
    }
    void openOptions() const
    {
        QTest::mouseClick(part<QAbstractButton>(QStringLiteral("nimbo-queue-more-button")), Qt::LeftButton);
        // The alternative's button can be pressed only once the popup is on screen, so the helper
        // returns no earlier than that.
        if (!QTest::qWaitFor([this] { return part<QWidget>(QStringLiteral("nimbo-queue-option-shell"))->isVisible(); }))
            qFatal("the options did not open");
    }
    // False before the first open(), and false again as soon as another editor is opened, because
    // the new task replaces the finished one.
    bool closed() const { return result && result->done(); }
    // The two bars differ in when they are used: an action that leaves the editor open reports on
    // the sheet, while one that closes it reports on the page beneath, where the message outlives
    // the sheet.
    QString sheetSnack() const { return snackBarText(sheet); }
    QString pageSnack() const { return snackBarText(window.firstPage); }
    // The visible Worker chips' names in order, a "*" after the selected one.
    QStringList chips() const
    {
        QStringList names;
        for (QAbstractButton *chip : sheet->findChildren<QAbstractButton *>()) {
            // isVisibleTo() asks whether the chip is hidden inside the sheet, whatever the state
            // of the window. Chips that are hidden there are left out of the list.
            if (chip->objectName().startsWith(u"nimbo-worker-chip-") && chip->isVisibleTo(sheet)) {
                const bool selected = chip->property("selected").toBool();
                names.append(chip->accessibleName() + (selected ? QStringLiteral("*") : QString()));
            }
        }
        return names;
    }

    TodoController todos;
    NoClipboard clipboard;
    // A QPointer, so it turns null when the sheet is deleted after closing; part() and open() test
    // it for that reason.
    QPointer<TodoEditorSheet> sheet;
    // Three layers: the outer optional is empty until the first open(), Started is the running
    // task of the shown sheet, and the inner optional is what the sheet gave back, which is the
    // saved to-do after a save.
    std::optional<Started<std::optional<Todo>>> result;
    QStringList calls;
    QStringList reports;
    QString queueAnswer = QStringLiteral("Queued on a Worker");
};

// The note dialog on top: types the note and confirms, or cancels with none.
void answerNote(NimboFixture &f, const std::optional<QString> &note)
{
    // The dialog opens from a running task, so it may not be there yet when this is called. The
    // note is put in whole and confirmed as it stands, blanks included; any trimming that a test
    // sees was done by the action that asked for the note.
    if (!QTest::qWaitFor([&f] { return f.topName() == u"nimbo-steer-dialog"; }))
        qFatal("no note dialog");
    if (!note) {
        f.click(QStringLiteral("nimbo-steer-cancel"));
        return;
    }
    f.find<TextArea>(QStringLiteral("nimbo-steer-field"))->setText(*note);
    f.click(QStringLiteral("nimbo-steer-ok"));
}

// The hand-off switch's thumb as drawn: on (at the right end, in the accent), off (at the left
// end, in the outline), or none while it is between the two.
std::optional<bool> drawnOn(QWidget *toggle)
{
    // Reads the picture, not the checked state, so it catches a thumb that was left in the wrong
    // place. Two points are looked at, the thumb's centre at either end: for a toggle 60 wide the
    // track starts at 60 - 44 - 2 = 14, so they are at x 29 (off) and x 43 (on).
    const QImage image = toggle->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The track is 44 by 26 at the right end, 2 in; the thumb's centre travels from 15 to 29 in it.
    const double left = toggle->width() - 44 - 2;
    const double middle = toggle->height() / 2.0;
    // grab() gives device pixels while the positions are in logical ones, so each is multiplied by
    // the ratio: x 43 on a screen with ratio 2 is pixel 86.
    const auto colourAt = [&](double x) { return image.pixelColor(QPointF(x * ratio, middle * ratio).toPoint()); };
    // The differences of red, green and blue are added up and must stay below 12. Against (10, 20,
    // 30) the colour (13, 24, 32) differs by 3 + 4 + 2 = 9 and counts as the same.
    const auto near = [](const QColor &a, QRgb b) {
        const QColor c = QColor::fromRgba(b);
        return std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) + std::abs(a.blue() - c.blue()) < 12;
    };
    const AppPalette &palette = currentAppPalette();
    // Both ends have to agree: the accent at the right and no outline colour at the left, or the
    // reverse below. A thumb on its way meets neither condition and gives none, so a caller can
    // poll until the movement has ended.
    if (near(colourAt(left + 29), palette.accent) && !near(colourAt(left + 15), palette.outline))
        return true;
    if (near(colourAt(left + 15), palette.outline) && !near(colourAt(left + 29), palette.accent))
        return false;
    return std::nullopt;
}

} // namespace

// Two tests check the plain functions behind the split button; the others drive a Panel. A plain
// compare after a change states that the panel has already followed it, while QTRY marks what
// needs the event loop: opening, closing, focus, snack bars and drawing. Swapping one for the
// other changes what a test proves.
class NimboEditorPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Live state x how the editor was opened: the primary and the alternative kinds.
    void queueKindsFollowTheLiveState_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::addColumn<bool>("openedAsNimbo");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("assigned");
        QTest::addColumn<bool>("todoCompleted");
        QTest::addColumn<NimboQueueActionKind>("primary");
        QTest::addColumn<NimboQueueActionKind>("alternative");
        using K = NimboQueueActionKind;
        // A to-do being created has no stored copy, so the status, paused and assigned columns of
        // this row are not used.
        QTest::newRow("new") << true << false << "" << false << false << false << K::scheduleOnly << K::queue;
        // Waiting without a target, but not opened as a Nimbo task: the switch was turned on in
        // this editor, so it is treated like a new to-do. The next row differs only in
        // openedAsNimbo and turns the two actions around.
        QTest::newRow("newly handed over")
            << false << false << "waiting" << false << false << false << K::scheduleOnly << K::queue;
        QTest::newRow("stored, no target")
            << false << true << "waiting" << false << false << false << K::queue << K::scheduleOnly;
        // With a target the way the editor was opened no longer matters: this row and the next one
        // differ in openedAsNimbo and expect the same pair.
        QTest::newRow("stored, target") << false << true << "waiting" << false << true << false << K::confirmQueue
                                        << K::scheduleOnly;
        QTest::newRow("newly handed over, target")
            << false << false << "waiting" << false << true << false << K::confirmQueue << K::scheduleOnly;
        // The run's status is "completed" here as in the row "run completed", but the to-do itself
        // is completed too. That comes first, so there is nothing left to accept.
        QTest::newRow("to-do completed") << false << true << "completed" << false << true << true << K::scheduleOnly
                                         << K::queue;
        QTest::newRow("queued") << false << true << "queued" << false << true << false << K::stopQueue << K::runNow;
        QTest::newRow("running") << false << true << "running" << false << true << false << K::interrupt << K::steer;
        // The pause outweighs the status: queued and running both lead to resuming, where the same
        // rows without the pause give stopQueue and interrupt.
        QTest::newRow("queued, paused") << false << true << "queued" << true << true << false << K::resume
                                        << K::requeuePaused;
        QTest::newRow("running, paused") << false << true << "running" << true << true << false << K::resume
                                         << K::requeuePaused;
        QTest::newRow("run completed") << false << true << "completed" << false << true << false << K::accept
                                       << K::requeue;
        // The run ended without a result to accept, so the primary is requeuePaused where a
        // completed run has accept. A run that requires attention gets the same pair.
        QTest::newRow("failed") << false << true << "failed" << false << true << false << K::requeuePaused
                                << K::requeue;
        QTest::newRow("requires attention")
            << false << true << "requiresAttention" << false << true << false << K::requeuePaused << K::requeue;
    }
    void queueKindsFollowTheLiveState()
    {
        QFETCH(bool, creating);
        QFETCH(bool, openedAsNimbo);
        QFETCH(QString, status);
        QFETCH(bool, paused);
        QFETCH(bool, assigned);
        QFETCH(bool, todoCompleted);
        QFETCH(NimboQueueActionKind, primary);
        QFETCH(NimboQueueActionKind, alternative);
        NimboEditorState state;
        state.isNimboTask = true;
        state.openedAsNimboTask = openedAsNimbo;
        // When creating, `live` stays empty, and that is how the state says there is no stored
        // to-do yet. Otherwise the raw status on the to-do and the parsed one beside it are set
        // from the same column, so they cannot contradict each other.
        if (!creating) {
            Todo todo;
            todo.status = todoCompleted ? TodoStatus::completed : TodoStatus::pending;
            todo.nimboExecutionStatus = status;
            state.live = todo;
            state.status = nimboExecutionStatusFromRaw(QStringView(status));
            state.paused = paused;
            state.assignedWorkerId = assigned ? QStringLiteral("w1") : QString();
        }
        QCOMPARE(primaryQueueActionKind(state), primary);
        // The alternative is worked out from the primary alone. Rows with the same primary
        // therefore need the same alternative, as the three with scheduleOnly do, each paired with
        // queue.
        QCOMPARE(alternativeQueueActionKind(primary), alternative);
        // With the switch off the only action is saving as it is.
        state.isNimboTask = false;
        QCOMPARE(primaryQueueActionKind(state), NimboQueueActionKind::scheduleOnly);
    }

    void keysAndLabels()
    {
        using K = NimboQueueActionKind;
        // The primary button has one fixed key whatever its action is, so tests can find it while
        // its kind changes. The alternative's key names the kind: two have a spelling of their
        // own, and requeuePaused is appended as it is.
        QCOMPARE(nimboQueueActionKey(K::stopQueue, true), QStringLiteral("nimbo-queue-button"));
        QCOMPARE(nimboQueueActionKey(K::scheduleOnly, false), QStringLiteral("nimbo-queue-schedule-only"));
        QCOMPARE(nimboQueueActionKey(K::queue, false), QStringLiteral("nimbo-queue-execution"));
        QCOMPARE(nimboQueueActionKey(K::requeuePaused, false), QStringLiteral("nimbo-queue-requeuePaused"));
        // The name is passed in and joined to the words by language: in Chinese it stands directly
        // before them, in English after "Awaiting" and a space.
        QCOMPARE(nimboQueueActionLabel(K::scheduleOnly, true, QStringLiteral("DOdiz")), QStringLiteral("DOdiz待确认"));
        QCOMPARE(nimboQueueActionLabel(K::scheduleOnly, false, QStringLiteral("Vode")),
                 QStringLiteral("Awaiting Vode"));
    }

    // The split button in a real sheet: a new to-do with the switch turned on, and the same to-do
    // edited once it is stored as a Nimbo task; an empty title and a running save disable all three.
    void theSplitButtonInTheSheet()
    {
        Panel f;
        TodoEditorSheetArgs a = f.args();
        // The switch is on from the start although the fixture has no Worker; the hand-off block
        // shows because the to-do is already meant for Nimbo.
        a.initialIsNimboTask = true;
        // Holds the queue callback at its co_await until the test completes it, which makes the
        // time during the save long enough to look at. It is captured by reference, so it has to
        // be completed before the test ends.
        detail::Completion<bool> hold;
        a.onQueueNimboTask = [&hold](Todo, std::optional<NimboWorker>) -> QCoro::Task<QString> {
            auto waiting = hold.awaiter();
            co_await waiting;
            co_return QStringLiteral("Queued");
        };
        f.open(std::move(a));
        QVERIFY(f.part(QStringLiteral("nimbo-queue-shell"))->isVisible());
        QCOMPARE(f.primaryLabel(), QStringLiteral("Awaiting Vode RO Rerevadira"));
        auto *primary = f.part<QAbstractButton>(QStringLiteral("nimbo-queue-button"));
        auto *more = f.part<QAbstractButton>(QStringLiteral("nimbo-queue-more-button"));
        // The title is still empty, and the sheet offers no hand-off for that; setting a title
        // below enables both buttons at once, without a save.
        QVERIFY(!primary->isEnabled() && !more->isEnabled());
        QCOMPARE(more->accessibleName(), QStringLiteral("More execution options"));
        f.part<TextArea>(QStringLiteral("todo-title-field"))->setText(QStringLiteral("Port the parser"));
        QVERIFY(primary->isEnabled() && more->isEnabled());
        // Equal halves, 12 apart.
        QWidget *save = f.part(QStringLiteral("todo-editor-save"));
        QWidget *split = f.part(QStringLiteral("nimbo-queue-split-button"));
        // The widths are polled because the row may be laid out a little later. In the next check
        // right() is x + width - 1, hence the extra 1: a Save at 0 with width 100 has right() 99,
        // and a split button at 112 gives 112 - 99 - 1 = 12.
        QTRY_COMPARE(save->width(), split->width());
        QCOMPARE(split->x() - save->geometry().right() - 1, 12);

        f.openOptions();
        QCOMPARE(f.alternativeKey(), QStringLiteral("nimbo-queue-execution"));
        QWidget *shell = f.part(QStringLiteral("nimbo-queue-option-shell"));
        QCOMPARE(shell->width(), split->width());
        // The popup is a window, so its x and y are screen positions, and the split button's
        // corner is mapped to the screen to match. With the button's top at 700 and a popup of
        // height 52 at y 640 the gap is 700 - 692 = 8.
        QCOMPARE(split->mapToGlobal(QPoint(0, 0)).y() - (shell->y() + shell->height()), 8);
        QCOMPARE(split->mapToGlobal(QPoint(0, 0)).x(), shell->x());
        // The alternative dispatches: the save runs and holds everything until the queue answers.
        QTest::mouseClick(shell->findChildren<QAbstractButton *>().first(), Qt::LeftButton);
        QTRY_VERIFY(!shell->isVisible());
        // The sheet counts as saving until the queue has answered, not only while the to-do is
        // written. Both halves of the split button stay disabled that long, so a second hand-off
        // cannot start.
        QTRY_VERIFY(f.sheet->isSaving());
        QVERIFY(!primary->isEnabled() && !more->isEnabled());
        // Lets the callback go on and return "Queued"; only then does the sheet close and the page
        // show that text.
        hold.complete(true);
        QTRY_VERIFY(f.closed());
        QTRY_COMPARE(f.pageSnack(), QStringLiteral("Queued"));

        // Edited again it is a stored Nimbo task without a Worker: "Add to queue" first.
        const Todo saved = *f.result->value();
        f.open(f.args(saved));
        QCOMPARE(f.primaryLabel(), QStringLiteral("Add to queue"));
        f.openOptions();
        QCOMPARE(f.alternativeKey(), QStringLiteral("nimbo-queue-schedule-only"));
        // A click outside closes the options.
        QTest::mouseClick(f.part(QStringLiteral("nimbo-queue-option-shell")), Qt::LeftButton, {}, QPoint(-20, -20));
        // The click went to the popup at (-20, -20), which lies outside its rectangle: that is how
        // an open popup receives a press elsewhere on the screen.
        QTRY_VERIFY(!f.part(QStringLiteral("nimbo-queue-option-shell"))->isVisible());
        // Switched off, the split button goes and Save fills the row again.
        f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch"))->click();
        QVERIFY(!f.part(QStringLiteral("nimbo-queue-shell"))->isVisibleTo(f.sheet));
    }

    // By keyboard: the arrow opens the option with the focus on it, Esc closes only the option
    // (the editor, its text and the to-do stay as they were) and gives the focus back to the
    // arrow; opened again, Space runs the alternative.
    void theOptionByKeyboard()
    {
        Panel f;
        // Stored as a Nimbo task without a target, so the primary is queue and the alternative,
        // the one that runs from the popup here, is scheduleOnly.
        const Todo todo = f.stored(QStringLiteral("Port the parser"));
        f.open(f.args(todo));
        auto *title = f.part<TextArea>(QStringLiteral("todo-title-field"));
        title->setText(QStringLiteral("Port the parser, typed"));
        auto *more = f.part<QAbstractButton>(QStringLiteral("nimbo-queue-more-button"));
        QWidget *shell = f.part(QStringLiteral("nimbo-queue-option-shell"));
        QVERIFY(more->focusPolicy() & Qt::TabFocus);
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Space);
        QTRY_VERIFY(shell->isVisible());
        // The focus moves into the popup by itself. The test takes whatever widget has it and
        // checks that this is the alternative, instead of setting the focus there.
        QWidget *alternative = QApplication::focusWidget();
        QVERIFY(alternative && shell->isAncestorOf(alternative));
        QCOMPARE(alternative->objectName(), QStringLiteral("nimbo-queue-schedule-only"));

        QTest::keyClick(alternative, Qt::Key_Escape);
        QTRY_VERIFY(!shell->isVisible());
        QVERIFY(f.sheet && f.sheet->isVisible());
        QVERIFY(!f.closed());
        QCOMPARE(title->text(), QStringLiteral("Port the parser, typed"));
        // The stored title is still the old one while the field keeps the typed one: Esc has
        // neither saved the editor nor thrown its text away.
        QCOMPARE(f.live(todo).title, QStringLiteral("Port the parser"));
        QVERIFY(f.calls.isEmpty());
        // Polled, since the focus returns to the arrow only after the popup has gone.
        QTRY_COMPARE(QApplication::focusWidget(), more);

        // Reopened at once: only a press outside guards the arrow against reopening.
        QTest::keyClick(more, Qt::Key_Space);
        QTRY_VERIFY(shell->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.live(todo).title, QStringLiteral("Port the parser, typed"));
        QVERIFY(f.calls.isEmpty()); // "Awaiting" saves without queueing
    }

    // A theme switch with the editor open: nothing breaks while the colour row is rebuilt, and the
    // outlined Save's heart and the brief card's chevron take the new accent.
    void iconsFollowATheme()
    {
        Panel f;
        const Todo todo = f.stored(QStringLiteral("Tidy the report"), true, QStringLiteral("completed"));
        // A second change on top of the one from stored(), which has no parameter for a summary or
        // a report. The report is what brings up the button whose chevron is checked below.
        f.todos.setExecutionState({.todoId = todo.id,
                                   .status = QStringLiteral("completed"),
                                   .summary = QStringLiteral("done"),
                                   .report = QStringLiteral("Changed the charts.")});
        f.open(f.args(f.live(todo)));
        // Whether the icon's most covered pixel has the colour (give or take the edges' rounding).
        const auto iconIn = [&f](const QString &name, QRgb color) {
            // An icon has soft edges that mix its colour with nothing, so single pixels are no
            // measure. The search keeps the pixel with the highest alpha, starting from a
            // transparent one, and compares only that. An empty icon stays at alpha 0 and fails
            // the test for more than 128.
            const QImage image = f.part<QAbstractButton>(name)->icon().pixmap(QSize(18, 18), 1.0).toImage();
            QColor most(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > most.alpha())
                        most = image.pixelColor(x, y);
            const QColor want(color);
            return most.alpha() > 128 && std::abs(most.red() - want.red()) <= 4
                   && std::abs(most.green() - want.green()) <= 4 && std::abs(most.blue() - want.blue()) <= 4;
        };
        // Two schemes in a row, so that the second switch starts from icons that were already
        // recoloured once, and an icon that follows only the first change is caught.
        for (const AppColorSchemeId scheme : {AppColorSchemeId::night, AppColorSchemeId::sakura}) {
            f.theme.setPalette(AppPalette::forId(scheme), false);
            // The palette's colour goes through QColor to drop its alpha, since the comparison is
            // about red, green and blue alone.
            const QRgb accent = QColor::fromRgba(AppPalette::forId(scheme).accent).rgb();
            QTRY_VERIFY(iconIn(QStringLiteral("todo-editor-save"), accent));
            QTRY_VERIFY(iconIn(QStringLiteral("nimbo-view-full-report"), accent));
        }
    }

    // While the sheet stays open the stored to-do goes waiting → queued → running → completed:
    // picker, then the Worker line (warm yellow once its Worker is disabled), then the brief card
    // with its review buttons, and the split button follows.
    void thePanelFollowsTheRunInPlace()
    {
        Panel f;
        const NimboWorker studio = f.addWorker(QStringLiteral("Studio"));
        f.presence(studio, NimboWorkerPresence::onlineIdle);
        const Todo todo = f.stored(QStringLiteral("Port the parser"));
        f.open(f.args(todo));
        auto *title = f.part<TextArea>(QStringLiteral("todo-title-field"));
        title->setFocus();
        title->setText(QStringLiteral("Port the parser, typed"));
        // Looked up again at each use and not kept as a pointer, so the checks still hold if the
        // panel puts another widget with this name in its place.
        const auto info = [&f] { return f.part(QStringLiteral("nimbo-worker-info")); };
        QCOMPARE(info()->objectName(), QStringLiteral("nimbo-worker-info"));
        QVERIFY(f.part(QStringLiteral("nimbo-worker-chips"))->isVisible()); // the picker
        QVERIFY(!f.part(QStringLiteral("nimbo-brief-card"))->isVisible());

        // The controller is changed behind the open sheet, as a sync or a Worker would do it. The
        // label is compared right after, without polling: the sheet has to follow within the
        // controller's change.
        f.todos.setExecutionState({.todoId = todo.id,
                                   .status = QStringLiteral("queued"),
                                   .targetWorkerId = studio.id,
                                   .targetWorkerName = studio.name});
        QCOMPARE(f.primaryLabel(), QStringLiteral("Stop queue"));
        QVERIFY(f.part(QStringLiteral("nimbo-worker-chips"))->isVisible()); // still open to a choice

        f.todos.setExecutionState(
            {.todoId = todo.id, .status = QStringLiteral("running"), .summary = QStringLiteral("agent at work")});
        // This change names no target, yet the line below still reads "Studio": a field left out
        // of the change keeps what was stored.
        QCOMPARE(f.primaryLabel(), QStringLiteral("Interrupt"));
        // A running task can no longer be given to another Worker, so the picker gives way to the
        // line with the Worker's name.
        QVERIFY(!f.part(QStringLiteral("nimbo-worker-chips"))->isVisibleTo(f.sheet));
        QCOMPARE(info()->objectName(), QStringLiteral("nimbo-worker-info"));
        QVERIFY(info()->isVisible());
        QCOMPARE(f.part<ClampedLabel>(QStringLiteral("nimbo-worker-line-name"))->text(), QStringLiteral("Studio"));
        auto *dot = f.part(QStringLiteral("nimbo-worker-line-dot"));
        // The dot is a small round mark, so its middle pixel is read; the edges are blended with
        // the background.
        const auto dotColor = [dot] {
            const QImage image = dot->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2).rgb();
        };
        const AppPalette &palette = currentAppPalette();
        QCOMPARE(dotColor(), QColor::fromRgba(palette.softAccent).rgb());
        // The same id makes this an update of "Studio" and not a second Worker. Its running to-do
        // keeps the target, and only the dot's colour shows that the Worker was disabled.
        QVERIFY(f.settings->upsertNimboWorker(
            {.id = studio.id, .name = studio.name, .agentProvider = studio.agentProvider, .enabled = false}));
        QTRY_COMPARE(dotColor(), QColor::fromRgba(palette.warning).rgb());
        // The summary shows in the brief card, without a report button.
        QVERIFY(f.part(QStringLiteral("nimbo-brief-card"))->isVisible());
        QVERIFY(!f.part(QStringLiteral("nimbo-view-full-report"))->isVisible());
        QVERIFY(!f.part(QStringLiteral("nimbo-review-accept"))->isVisible());

        // Three lines of report against a brief of two: the full report button is there for the
        // rest, and it appears together with the two review buttons once the run has completed.
        f.todos.setExecutionState({.todoId = todo.id,
                                   .status = QStringLiteral("completed"),
                                   .summary = QStringLiteral("done"),
                                   .report = QStringLiteral("Changed the parser.\nAll tests pass.\nLine three.")});
        QCOMPARE(f.primaryLabel(), QStringLiteral("Mark done"));
        QVERIFY(f.part(QStringLiteral("nimbo-review-accept"))->isVisible());
        QVERIFY(f.part(QStringLiteral("nimbo-review-keep-working"))->isVisible());
        QVERIFY(f.part(QStringLiteral("nimbo-view-full-report"))->isVisible());
        QCOMPARE(f.part<ClampedLabel>(QStringLiteral("nimbo-brief-text"))->maximumLines(), 2);
        // Typed text and focus survived every change.
        QCOMPARE(title->text(), QStringLiteral("Port the parser, typed"));
        // The focus was set before the first change, so a panel that rebuilt the whole editor for
        // a new state would lose it here.
        QVERIFY(title->hasFocus());
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-view-full-report")), Qt::LeftButton);
        // Pressing the button reaches the recorder that args() put in place of the real report
        // view, with the id of the to-do that was shown.
        QCOMPARE(f.reports, QStringList{todo.id});

        // "Mark done" completes it and tells the page.
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-review-accept")), Qt::LeftButton);
        // Accepting completes the to-do itself. Until now only its run was "completed", and the
        // to-do's own status is a separate field.
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.live(todo).status, TodoStatus::completed);
        QTRY_COMPARE(f.pageSnack(), QStringLiteral("Accepted · this one is done."));
    }

    // "Mark done" completes, never reopens: a sync may complete the to-do after the card offered
    // the button. The brief shows a summary the system wrote in the editor's language.
    void markDoneCompletesEvenWhenASyncDidFirst()
    {
        Panel f;
        // "completed" is the status of the run; the to-do is still open, which is why the card
        // offers to accept it.
        const Todo todo = f.stored(QStringLiteral("Port the parser"), true, QStringLiteral("completed"));
        f.todos.setExecutionState(
            {.todoId = todo.id, .status = QStringLiteral("completed"), .summary = QStringLiteral("执行完成")});
        // The summary was stored in Chinese by the system and this editor is English, so the card
        // has to recognise the text and show its translation, "Run completed".
        f.open(f.args(f.live(todo)));
        QVERIFY(f.part(QStringLiteral("nimbo-review-accept"))->isVisible());
        QCOMPARE(f.part<ClampedLabel>(QStringLiteral("nimbo-brief-text"))->text(), QStringLiteral("Run completed"));

        // Completes the to-do while the card is open. Calling the handler directly afterwards
        // stands for a press that was already on its way; a handler that merely toggled would turn
        // the to-do back to open, and the last check on its status would fail.
        f.todos.toggleCompleted(f.live(todo)); // the sync's copy
        QCOMPARE(f.live(todo).status, TodoStatus::completed);
        test::await(acceptNimboResult(*f.sheet));
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.live(todo).status, TodoStatus::completed);
        QTRY_COMPARE(f.pageSnack(), QStringLiteral("Accepted · this one is done."));
    }

    void noHandOffBlockWithoutWorkersUnlessItIsANimboTask()
    {
        // The fixture starts with no Workers, and this test adds none: only the Nimbo flag of the
        // to-do decides whether the block shows.
        Panel f;
        const Todo plain = f.stored(QStringLiteral("Plain"), false);
        f.open(f.args(plain));
        QVERIFY(!f.part(QStringLiteral("todo-nimbo-row"))->isVisible());
        QVERIFY(!f.part(QStringLiteral("nimbo-worker-panel"))->isVisible());
        // The first editor has to be gone before the second opens, because open() replaces the
        // task that closed() looks at.
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        // A Nimbo task keeps the block after its Workers were deleted; no Worker online: the empty line.
        const Todo nimbo = f.stored(QStringLiteral("Nimbo"));
        f.open(f.args(nimbo));
        QVERIFY(f.part(QStringLiteral("todo-nimbo-row"))->isVisible());
        QVERIFY(f.part(QStringLiteral("nimbo-worker-picker-empty"))->isVisible());
        QCOMPARE(f.part<QLabel>(QStringLiteral("nimbo-worker-picker-empty"))->text(),
                 QStringLiteral("No Worker is online yet — Vode RO Rerevadira will hold this task for now."));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-editor-save")), Qt::LeftButton);
        QTRY_VERIFY(f.closed());
        // Saving with no Worker to choose from leaves the target empty; the to-do waits without
        // one.
        QVERIFY(!f.live(nimbo).nimboTargetWorkerId);
    }

    // The hand-off switch is drawn as it stands after a flip by mouse or by Space, on a new to-do
    // (whose panel then appears) and on a stored Nimbo to-do switched off.
    void theSwitchIsDrawnAsItStands_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("new, mouse") << false << false;
        QTest::newRow("new, Space") << false << true;
        QTest::newRow("stored, mouse") << true << false;
        QTest::newRow("stored, Space") << true << true;
    }
    void theSwitchIsDrawnAsItStands()
    {
        QFETCH(bool, stored);
        QFETCH(bool, byKey);
        Panel f;
        // A plain new to-do shows the hand-off block only if some Worker exists, so one is added.
        // It has no presence and is offline, which is enough for the switch.
        f.addWorker(QStringLiteral("Alpha"));
        f.open(stored ? f.args(f.stored(QStringLiteral("Handed"))) : f.args());
        auto *toggle = f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch"));
        // The editor opens with the switch off for a new to-do and on for the stored one, so the
        // two cases flip in opposite directions. This first check does not poll: on opening, the
        // thumb must already be at its end.
        QCOMPARE(drawnOn(toggle), std::optional(stored));
        if (byKey) {
            toggle->setFocus(Qt::TabFocusReason);
            QTest::keyClick(toggle, Qt::Key_Space);
        } else {
            QTest::mouseClick(toggle, Qt::LeftButton);
        }
        QCOMPARE(toggle->isChecked(), !stored);
        QCOMPARE(f.part(QStringLiteral("nimbo-worker-panel"))->isVisible(), !stored);
        // The checked state and the panel change at once, but the thumb travels. Polling passes
        // when it arrives and fails if it stops halfway or jumps back.
        QTRY_COMPARE(drawnOn(toggle), std::optional(!stored));
    }

    // The chips: the first available Worker is selected and assigned on save; an offline assigned
    // Worker comes last with its note; a deleted one leaves no selection and the target as it was.
    void chipsPickTheWorker()
    {
        Panel f;
        const NimboWorker a = f.addWorker(QStringLiteral("Alpha"));
        const NimboWorker b = f.addWorker(QStringLiteral("Beta"));
        const NimboWorker c = f.addWorker(QStringLiteral("Gamma"));
        // Idle and running both count as available. "Gamma" gets no presence at all and is
        // therefore offline, so it is missing from the first list.
        f.presence(a, NimboWorkerPresence::onlineIdle);
        f.presence(b, NimboWorkerPresence::onlineRunning);

        const Todo free = f.stored(QStringLiteral("Free"));
        f.open(f.args(free));
        QCOMPARE(f.chips(), (QStringList{QStringLiteral("Alpha*"), QStringLiteral("Beta")}));
        QVERIFY(!f.part(QStringLiteral("nimbo-worker-unavailable-note"))->isVisible());
        QCOMPARE(f.part(QStringLiteral("nimbo-worker-chip-") + a.id)->toolTip().isEmpty(), false);
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-editor-save")), Qt::LeftButton);
        QTRY_VERIFY(f.closed());
        // No chip was pressed: the Worker that the picker selected by itself, the first available
        // one, is what the save assigns.
        QCOMPARE(f.live(free).nimboTargetWorkerId, std::optional<QString>(a.id));

        const Todo offline = f.stored(QStringLiteral("Offline"), true, QStringLiteral("waiting"), c.id);
        f.open(f.args(offline));
        // The offline target is added after the available ones and keeps the selection. "Alpha" is
        // not chosen in its place, because a target that is merely offline is still the user's
        // choice.
        QCOMPARE(f.chips(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma*")}));
        QVERIFY(f.part(QStringLiteral("nimbo-worker-unavailable-note"))->isVisible());
        f.part<QWidget>(QStringLiteral("nimbo-worker-chip-") + b.id)->setFocus();
        // The chip is looked up by name for each step, and after the key press it must still have
        // the focus, so that choosing by keyboard can go on from there.
        QTest::keyClick(f.part(QStringLiteral("nimbo-worker-chip-") + b.id), Qt::Key_Space);
        QCOMPARE(f.chips(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta*"), QStringLiteral("Gamma")}));
        QVERIFY(f.part(QStringLiteral("nimbo-worker-chip-") + b.id)->hasFocus());
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-editor-save")), Qt::LeftButton);
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.live(offline).nimboTargetWorkerId, std::optional<QString>(b.id));

        // Stored while "Gamma" still exists and deleted only then, so the to-do points to an id
        // that the settings no longer know.
        const Todo orphan = f.stored(QStringLiteral("Orphan"), true, QStringLiteral("waiting"), c.id);
        QVERIFY(f.settings->deleteNimboWorker(c.id));
        f.open(f.args(orphan));
        // No chip is marked: for a deleted target the picker selects nothing, unlike for a to-do
        // without a target. The save below then has no choice to write and leaves the old id.
        QCOMPARE(f.chips(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QVERIFY(!f.part(QStringLiteral("nimbo-worker-unavailable-note"))->isVisible());
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-editor-save")), Qt::LeftButton);
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.live(orphan).nimboTargetWorkerId, std::optional<QString>(c.id));

        // "Manage Workers" opens the settings.
        f.open(f.args(free));
        // The press reaches the recorder that stands for the settings page, so the editor stays
        // open and only the call is noted.
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-worker-manage-button")), Qt::LeftButton);
        QCOMPARE(f.calls, QStringList{QStringLiteral("settings")});
    }

    // The save retargets through the root's reassign (which also clears other Workers' mailboxes),
    // never the controller's alone, and waits for it before handing off.
    void theSaveRetargetsThroughTheRoot()
    {
        Panel f;
        const NimboWorker a = f.addWorker(QStringLiteral("Alpha"));
        const NimboWorker b = f.addWorker(QStringLiteral("Beta"));
        f.presence(a, NimboWorkerPresence::onlineIdle);
        f.presence(b, NimboWorkerPresence::onlineIdle);
        // Already queued on "Alpha", which is what makes the choice of "Beta" a move between
        // Workers and not a first assignment.
        const Todo queued = f.stored(QStringLiteral("Queued"), true, QStringLiteral("queued"), a.id);
        TodoEditorSheetArgs args = f.args(queued);
        // Notes the call and then does the move in the controller, so the hand-off that follows
        // finds the new target stored. Had the sheet gone to the controller directly, the
        // "reassign:Beta" entry would be missing.
        args.onReassignNimboWorker = [&f](Todo todo, NimboWorker worker) -> QCoro::Task<bool> {
            f.calls.append(QStringLiteral("reassign:") + worker.name);
            co_return f.todos.reassignNimboWorker(todo, {.workerId = worker.id, .workerName = worker.name});
        };
        f.open(std::move(args));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-worker-chip-") + b.id), Qt::LeftButton);
        // startingFocus asks the save to hand off as well, which the second entry in the list
        // shows. The order of the two entries is the point: reassigning has to come first, and the
        // queue callback must get "Beta".
        startDetached(f.sheet->save({.startingFocus = true}), QStringLiteral("test save"));
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.calls, (QStringList{QStringLiteral("reassign:Beta"), QStringLiteral("queue:Queued:Beta")}));
    }

    // The handlers against recording root callbacks.
    void queueHandlers()
    {
        Panel f;
        const NimboWorker a = f.addWorker(QStringLiteral("Alpha"));
        f.presence(a, NimboWorkerPresence::onlineIdle);
        // Both are captured by reference, so a test step can turn `answer` to false while the
        // sheet is open and the next call of a callback gives the new value.
        QStringList asked;
        bool answer = true;
        const auto withRoot = [&](TodoEditorSheetArgs args) {
            args.onStopNimboQueue = [&](Todo todo) -> QCoro::Task<bool> {
                asked.append(QStringLiteral("stop:") + todo.title);
                co_return answer;
            };
            // Unlike the other two this one answers with what the controller says, not with
            // `answer`, because the second request has to be refused by the real rule for a
            // pending interrupt.
            args.onRequestNimboInterrupt = [&](Todo todo) -> QCoro::Task<bool> {
                asked.append(QStringLiteral("interrupt:") + todo.title);
                co_return f.todos.requestNimboInterrupt(todo);
            };
            args.onSteerNimboTask = [&](Todo todo, QString note) -> QCoro::Task<bool> {
                asked.append(QStringLiteral("steer:") + todo.title + u':' + note);
                co_return answer;
            };
            return args;
        };

        // Stop through the root's callback, then refused.
        const Todo queued = f.stored(QStringLiteral("Queued"), true, QStringLiteral("queued"), a.id);
        f.open(withRoot(f.args(queued)));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::stopQueue));
        // The callback only records, so the to-do is still queued in the controller afterwards.
        // That is why the same sheet can stop it again at once, and why it can be opened as queued
        // once more further down.
        QCOMPARE(asked, QStringList{QStringLiteral("stop:Queued")});
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Moved to \"To dispatch\""));
        answer = false;
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::stopQueue));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Could not stop queueing. Please retry."));
        // A refusal leaves the editor open, so the user can try again.
        QVERIFY(!f.closed());
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        // Without callbacks: the controller stops it; run now puts it first, even when it was.
        f.open(f.args(queued));
        // These arguments have no stop callback, so the next steps show the controller's own work:
        // run now gives the only queued to-do the order 1 and still reports success.
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::runNow));
        QCOMPARE(f.live(queued).nimboQueueOrder, 1);
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Moved to \"Run now\""));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::stopQueue));
        QCOMPARE(f.live(queued).nimboExecutionStatus, std::optional<QString>(QStringLiteral("waiting")));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Moved to \"To dispatch\""));
        // No longer queued: run now says it failed.
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::runNow));
        // The step before put the to-do back to "waiting", so there is no place in the queue left
        // to move it to.
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Could not run it now. Please retry."));
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        // Run now on a to-do deleted meanwhile.
        const Todo doomed = f.stored(QStringLiteral("Doomed"), true, QStringLiteral("queued"), a.id);
        f.open(f.args(doomed));
        // Deleted after the editor was opened, so the sheet holds a to-do that the controller no
        // longer has. live() runs before the deletion, as it needs a stored copy.
        f.todos.deleteTodo(f.live(doomed));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::runNow));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Could not run it now. Please retry."));
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        // Interrupt, then again while it is pending.
        answer = true;
        // Emptied so that the size compared below counts the interrupts alone.
        asked.clear();
        const Todo running = f.stored(QStringLiteral("Running"), true, QStringLiteral("running"), a.id);
        f.open(withRoot(f.args(running)));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::interrupt));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Interrupt requested; waiting for the Worker to respond"));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::interrupt));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Could not send the interrupt request. Please retry."));
        // Two entries: the second request did reach the root's callback and was turned down there,
        // not held back by the sheet.
        QCOMPARE(asked.size(), 2);

        // A note: blank sends nothing; a text goes to the root.
        startDetached(runNimboQueueAction(*f.sheet, NimboQueueActionKind::steer), QStringLiteral("steer"));
        // The action was started detached because it waits for the dialog, and the test has to
        // answer that dialog. A blank note returns to the editor, and the later check on the last
        // entry in `asked` shows the next note.
        answerNote(f, QStringLiteral("   "));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        startDetached(runNimboQueueAction(*f.sheet, NimboQueueActionKind::steer), QStringLiteral("steer"));
        answerNote(f, QStringLiteral("  use the new API  "));
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Note sent"));
        // The dialog hands the blanks over as typed; the action trims them before the note goes to
        // the root.
        QCOMPARE(asked.last(), QStringLiteral("steer:Running:use the new API"));
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        // Without the root's steer callback "Add a note" does nothing; interrupt falls back on the
        // controller.
        const Todo other = f.stored(QStringLiteral("Other"), true, QStringLiteral("running"), a.id);
        f.open(f.args(other));
        // Awaited directly: with no callback to send a note to, the action ends without opening
        // the dialog. Had the dialog opened, nobody would answer it here.
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::steer));
        QCOMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        await(runNimboQueueAction(*f.sheet, NimboQueueActionKind::interrupt));
        // With no interrupt callback either, the request is written by the controller, and the
        // time stored on the to-do is the proof.
        QVERIFY(f.live(other).nimboInterruptRequestedAt);
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Interrupt requested; waiting for the Worker to respond"));
    }

    // A finished run: "Re-dispatch" asks first and "Cancel" changes nothing; "Requeue" after a
    // failure requeues at once; "Continue" keeps the session.
    void redispatchAndRequeue()
    {
        Panel f;
        const NimboWorker a = f.addWorker(QStringLiteral("Alpha"));
        f.presence(a, NimboWorkerPresence::onlineIdle);
        const Todo done = f.stored(QStringLiteral("Done"), true, QStringLiteral("completed"), a.id);
        f.open(f.args(done));
        // Kept for its updatedAt: a change of any kind to the stored to-do would move it, so
        // comparing it after "Cancel" covers more than the status would.
        const Todo before = f.live(done);
        f.openOptions();
        QCOMPARE(f.alternativeKey(), QStringLiteral("nimbo-queue-requeue"));
        QTest::mouseClick(f.part(QStringLiteral("nimbo-queue-option-shell"))->findChildren<QAbstractButton *>().first(),
                          Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("nimbo-requeue-dialog"));
        f.click(QStringLiteral("nimbo-requeue-cancel"));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        QCOMPARE(f.live(done).updatedAt, before.updatedAt);
        QVERIFY(f.calls.isEmpty());
        // The same action called directly instead of through the popup. It is detached, because it
        // waits for the answer to the dialog that the test confirms below.
        startDetached(runNimboQueueAction(*f.sheet, NimboQueueActionKind::requeue), QStringLiteral("again"));
        QTRY_COMPARE(f.topName(), QStringLiteral("nimbo-requeue-dialog"));
        f.click(QStringLiteral("nimbo-requeue-confirm"));
        QTRY_VERIFY(f.closed());
        // Exactly one entry: the cancelled attempt left none. "Alpha" is the target and online, so
        // no chooser comes between the dialog and the hand-off.
        QCOMPARE(f.calls, QStringList{QStringLiteral("queue:Done:Alpha")});

        const Todo failed = f.stored(QStringLiteral("Failed"), true, QStringLiteral("failed"), a.id);
        f.open(f.args(failed));
        // After a failure the primary is requeuePaused, which reads "Requeue" but is a different
        // action from the alternative requeue above: it does not ask first and the editor stays
        // open.
        QCOMPARE(f.primaryLabel(), QStringLiteral("Requeue"));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-queue-button")), Qt::LeftButton);
        QTRY_COMPARE(f.sheetSnack(), QStringLiteral("Moved to \"Requeue\""));
        // The recording queue callback does not touch the controller, so this "queued" was not its
        // doing: the action requeues the to-do in the controller.
        QCOMPARE(f.live(failed).nimboExecutionStatus, std::optional<QString>(QStringLiteral("queued")));
    }

    // "Keep working": a blank note changes nothing; a text becomes one subtask and queues again;
    // with the chooser cancelled the subtask is still saved and the sheet closes quietly.
    void keepWorking()
    {
        Panel f;
        const NimboWorker a = f.addWorker(QStringLiteral("Alpha"));
        // Without a presence "Beta" is offline in the first half, so "Alpha" is the only Worker to
        // hand to and no chooser opens.
        const NimboWorker b = f.addWorker(QStringLiteral("Beta"));
        f.presence(a, NimboWorkerPresence::onlineIdle);
        const Todo done = f.stored(QStringLiteral("Done"), true, QStringLiteral("completed"), a.id);
        f.todos.setExecutionState(
            {.todoId = done.id, .status = QStringLiteral("completed"), .summary = QStringLiteral("finished")});
        f.open(f.args(done));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-review-keep-working")), Qt::LeftButton);
        answerNote(f, QStringLiteral("  "));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        // A blank note is dropped before anything is done with it: no subtask row, no call, and
        // the editor is still open.
        QVERIFY(f.sheet->subtaskRows().isEmpty());
        QVERIFY(f.calls.isEmpty());

        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-review-keep-working")), Qt::LeftButton);
        answerNote(f, QStringLiteral("Also cover the edge cases"));
        QTRY_VERIFY(f.closed());
        // The subtask is stored on the to-do and the hand-off follows within the same action, so
        // one confirmation closes the editor with both done.
        QCOMPARE(f.live(done).subtasks.size(), 1);
        QCOMPARE(f.live(done).subtasks[0].title, QStringLiteral("Also cover the edge cases"));
        QCOMPARE(f.calls, QStringList{QStringLiteral("queue:Done:Alpha")});
        QTRY_COMPARE(f.pageSnack(), QStringLiteral("Queued on a Worker"));
        // Takes the first message away. Otherwise the check for an empty page snack at the end
        // could find the old text.
        Route::of(f.window.firstPage)->snackBars()->clear();

        // Two Workers online and the target offline: the chooser asks, and is closed.
        f.presence(a, NimboWorkerPresence::offline);
        // The target is offline now, and with "Beta" and "Gamma" two others are online. With just
        // one the hand-off would go to it without a question, so it takes both to bring up the
        // chooser.
        f.presence(b, NimboWorkerPresence::onlineIdle);
        const NimboWorker c = f.addWorker(QStringLiteral("Gamma"));
        f.presence(c, NimboWorkerPresence::onlineIdle);
        // Sets the run back to completed, whatever state the first hand-off left, because the
        // "Keep working" button belongs to a completed run.
        f.todos.setExecutionState(
            {.todoId = done.id, .status = QStringLiteral("completed"), .summary = QStringLiteral("finished again")});
        f.calls.clear();
        f.open(f.args(f.live(done)));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("nimbo-review-keep-working")), Qt::LeftButton);
        answerNote(f, QStringLiteral("One more pass"));
        QTRY_COMPARE(f.topName(), QStringLiteral("nimbo-worker-chooser"));
        f.clickOutside();
        QTRY_VERIFY(f.closed());
        // The note was saved before the chooser asked, so cancelling the choice of a Worker does
        // not lose it. Nothing was queued, and the sheet closes without a message.
        QCOMPARE(f.live(done).subtasks.size(), 2);
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(f.pageSnack(), QString());
    }

    // Turning the switch on the first time ever shows the guide once; off and on again, or in a
    // later editor, it does not.
    void theGuideShowsOnce()
    {
        // The Chinese fixture with the guide stored as not answered. The guide's answer is a
        // preference of the whole app, so it carries over from one editor of this test to the
        // next.
        Panel f(true, guideAnswered(false));
        f.open(f.args(f.stored(QStringLiteral("整理"), false)));
        auto *toggle = f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch"));
        QVERIFY(!toggle->isVisible()); // no Worker yet: no switch
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());
        f.addWorker(QStringLiteral("Alpha"));
        const Todo plain = f.stored(QStringLiteral("整理"), false);
        f.open(f.args(plain));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch")), Qt::LeftButton);
        QTRY_COMPARE(f.topName(), QStringLiteral("nimbo-dispatch-guide"));
        // Already true while the guide is still on screen: showing it counts as answering,
        // whichever way the user leaves it.
        QVERIFY(f.settings->nimboDispatchGuideAnswered());
        QCOMPARE(f.find<QAbstractButton>(QStringLiteral("nimbo-dispatch-guide-done"))->accessibleName(),
                 QStringLiteral("知道了，开始写"));
        f.click(QStringLiteral("nimbo-dispatch-guide-done"));
        QTRY_COMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        // Each editor has a switch of its own, and the pointer from the first one belongs to a
        // closed sheet.
        toggle = f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Two presses, off and on again, end with the switch on, so the guide had its occasion to
        // show a second time.
        QVERIFY(f.sheet->isNimboTask());
        QCOMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());
        // The editor before was dismissed without saving, so `plain` is still stored as no Nimbo
        // task and the switch starts off once more.
        f.open(f.args(plain));
        QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch")), Qt::LeftButton);
        QCOMPARE(f.topName(), QStringLiteral("todo-editor-sheet"));
    }

    // Subtasks a report's follow-up stored join the editor at the end; rows the editor already has
    // keep their unsaved edits, and one deleted here but still stored comes back.
    void followUpSubtasksJoinTheEditor()
    {
        Panel f;
        NewTodo draft{.title = QStringLiteral("Review"),
                      .categoryId = QStringLiteral("work"),
                      .categoryIds = {QStringLiteral("work")},
                      .isNimboTask = true};
        // Each subtask is given as id, title and done flag. The ids are what let the editor's rows
        // be matched with the stored ones after a title was edited.
        draft.subtasks = {{QStringLiteral("s1"), QStringLiteral("first"), false},
                          {QStringLiteral("s2"), QStringLiteral("second"), false}};
        const Todo todo = *f.todos.create(draft);
        f.open(f.args(todo));
        f.sheet->subtaskRows()[0]->field()->setText(QStringLiteral("first, edited"));
        // Emits the row's own signal as its menu would, with the key for deleting. The row leaves
        // the editor, but nothing is saved, so the controller still has "second".
        Q_EMIT f.sheet->subtaskRows()[1]->actionChosen(EditableSubtask::kDelete.toString());
        QVERIFY(f.todos.appendSubtasks(f.live(todo), {QStringLiteral("from the report")}));
        // The editor now has s1 with the edited title, and the controller has s1, s2 and the new
        // one. s1 is known and keeps its edit, s2 is missing and is added again, and the follow-up
        // goes to the end.
        f.sheet->reloadSubtasksFromController();
        QStringList titles;
        for (const EditableSubtask *row : f.sheet->subtaskRows())
            titles.append(row->title());
        QCOMPARE(titles, (QStringList{QStringLiteral("first, edited"), QStringLiteral("second"),
                                      QStringLiteral("from the report")}));
    }

    // Picker, Worker line with the brief card, and the split button's option; narrow and wide,
    // light and night, Chinese and English.
    void screenshots_data() { addScreenshotLookRows(); }
    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        const QString look = QString::fromLatin1(QTest::currentDataTag());
        // The queue button's label and the brief's title are one line, the brief's text two, cut
        // with "…" by design: the supervisor's English name and a long report run past them on a
        // narrow window.
        const LayoutCheckOptions designElides{.mayElide = {QStringLiteral("nimbo-queue-button"),
                                                           QStringLiteral("nimbo-brief-title"),
                                                           QStringLiteral("nimbo-brief-text")}};
        // Each width gets a Panel of its own, since the window's size is fixed when the fixture is
        // built. The palette is set before the editor opens.
        for (const bool wide : {false, true}) {
            Panel f(chinese, guideAnswered(), wide ? QSize(1000, 760) : QSize(420, 760));
            f.theme.setPalette(AppPalette::forId(scheme), false);
            const NimboWorker a = f.addWorker(chinese ? QStringLiteral("书房 Mac") : QStringLiteral("Studio Mac"));
            const NimboWorker b = f.addWorker(QStringLiteral("Build box"));
            f.addWorker(QStringLiteral("Laptop"));
            f.presence(a, NimboWorkerPresence::onlineIdle);
            // "Laptop" gets no presence, so the picture shows two chips although there are three
            // Workers.
            f.presence(b, NimboWorkerPresence::onlineRunning);
            const QString size = wide ? QStringLiteral("wide") : QStringLiteral("narrow");

            const Todo waiting = f.stored(chinese ? QStringLiteral("把解析器迁到新接口")
                                                  : QStringLiteral("Port the parser to the new API"));
            f.open(f.args(waiting));
            f.saveScreenshot(QStringLiteral("editor-picker-%1-%2").arg(size, look), designElides);
            f.openOptions();
            // The option is a popup window of its own: painted onto the window's picture.
            QWidget *shell = f.part(QStringLiteral("nimbo-queue-option-shell"));
            // Grabbing the window does not include the popup, so its own picture is painted in at
            // the place it has on the screen, mapped into the window. The painter has a block of
            // its own because it must be finished before the image is saved.
            QImage picture = f.window.grab().toImage();
            {
                QPainter painter(&picture);
                painter.drawPixmap(f.window.mapFromGlobal(shell->pos()), shell->grab());
            }
            const QString folder = buildPath(u"/screenshots/nimbo");
            QVERIFY(picture.save(folder + QStringLiteral("/editor-queue-option-%1-%2.png").arg(size, look)));
            VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("editor-queue-option"), designElides);
            // The popup is another window, so the check of the main one does not reach it. It is
            // given no list of names that may be cut: the option's text has to fit.
            VELLORA_VERIFY_NOTHING_CUT(*shell, QStringLiteral("editor-queue-option (the option)"));
            // The popup is put away first, so that it is not left standing over the sheet while
            // that closes.
            shell->hide();
            f.sheet->dismiss();
            QTRY_VERIFY(f.closed());

            const Todo done =
                f.stored(chinese ? QStringLiteral("整理季度报告") : QStringLiteral("Tidy the quarterly report"), true,
                         QStringLiteral("completed"), a.id);
            f.todos.setExecutionState(
                {.todoId = done.id,
                 .status = QStringLiteral("completed"),
                 .summary = chinese ? QStringLiteral("已完成") : QStringLiteral("Finished"),
                 .report = chinese ? QStringLiteral(
                               "更新了报告里的图表和结论，核对了所有数字，并把草稿发到了团队频道等待确认。")
                                   : QStringLiteral("Updated the charts and the summary of the report, checked every "
                                                    "figure and posted the draft to the team channel for review.")});
            f.open(f.args(done));
            f.saveScreenshot(QStringLiteral("editor-worker-line-brief-%1-%2").arg(size, look), designElides);
            f.sheet->dismiss();
            QTRY_VERIFY(f.closed());
        }
        // The first-dispatch guide over the editor.
        for (const bool wide : {false, true}) {
            // The preference has to be "not answered" here, or the press on the switch would not
            // bring up the guide. A Worker is added because a new to-do shows no switch without
            // one.
            Panel f(chinese, guideAnswered(false), wide ? QSize(1000, 760) : QSize(420, 760));
            f.theme.setPalette(AppPalette::forId(scheme), false);
            f.addWorker(QStringLiteral("Studio"));
            f.open(f.args());
            QTest::mouseClick(f.part<QAbstractButton>(QStringLiteral("todo-nimbo-switch")), Qt::LeftButton);
            QTRY_COMPARE(f.topName(), QStringLiteral("nimbo-dispatch-guide"));
            // Only the queue button may be shortened here: the new to-do behind the guide has no
            // brief card, so the other two names are not needed.
            f.saveScreenshot(QStringLiteral("editor-dispatch-guide-%1-%2")
                                 .arg(wide ? QStringLiteral("wide") : QStringLiteral("narrow"), look),
                             {.mayElide = {QStringLiteral("nimbo-queue-button")}});
        }
    }
};

VELLORA_TEST_MAIN(NimboEditorPanelTest)
#include "nimbo_editor_panel_test.moc"
