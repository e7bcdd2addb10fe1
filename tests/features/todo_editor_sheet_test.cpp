/*
 * Drives the real editor sheet inside a navigator window and checks what reaches the controller,
 * the clipboard and the snack bars. A test builds a Fixture, changes the arguments it needs, opens
 * the sheet, acts on widgets found by object name, and then reads the controller or the sheet's
 * result. Saving, closing and clipboard work run as coroutines, so their outcome is awaited with
 * QTRY macros, while subtask toggles and promotions write at once and are read directly. Messages
 * appear on the sheet's own route while it stays open and on the page below once it has closed.
 */
#include "application/state/todo_controller.h"
#include "core/async.h"
#include "core/typography.h"
#include "features/editor/todo_editor_parts.h"
#include "features/editor/todo_editor_sheet.h"
#include "features/editor/todo_editor_widgets.h"
#include "l10n/localization_scope.h"
#include "support/build_paths.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/focus_pictures.h"
#include "support/navigator_window.h"
#include "support/screenshot_looks.h"
#include "support/test_main.h"
#include "ui/clipboard.h"
#include "ui/completion.h"
#include "ui/sheets.h"
#include "ui/snack_bar.h"
#include "ui/text_fields.h"
#include "ui/theme_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vellora;

namespace {

// Keeps the clipboard in memory, so tests neither read nor overwrite the one of the desktop. A
// test can preset `text` for a paste, read it after a copy, or hold a write back to change things
// while it is pending.
class FakeClipboard final : public PlainTextClipboard
{
public:
    // Gives nullopt until a test or a write has set the text. Reading does not clear it, so a
    // second paste sees the same content.
    QCoro::Task<std::optional<QString>> readText() override { co_return text; }
    // The value is taken by value, so it lives in the coroutine frame and survives the wait below.
    QCoro::Task<void> writeText(QString value) override
    {
        if (holdWrites) {
            // Waits until the test opens the gate (a platform clipboard that answers late).
            auto wait = gate.awaiter();
            // Until the gate opens neither `text` nor `writes` has changed, so the caller is still
            // in the middle of its copy.
            co_await wait;
        }
        text = value;
        // Counted after the text is stored: a test that has seen the count rise can read the text
        // straight away.
        ++writes;
        co_return;
    }

    std::optional<QString> text;
    int writes = 0;
    // Read when a write starts, so it has to be set before the click that causes the write.
    bool holdWrites = false;
    // Completing it resumes the waiting write; the bool it carries is not looked at.
    detail::Completion<bool> gate;
};

// Two lists with different notes, so a pasted note can be told to pick one of them, and a third
// with a blank name that the selector leaves out.
QList<TodoCategory> sampleLists()
{
    return {{.id = QStringLiteral("work"), .name = QStringLiteral("Work"), .note = QStringLiteral("Work list note")},
            {.id = QStringLiteral("home"), .name = QStringLiteral("Home"), .note = QStringLiteral("Home list note")},
            {.id = QStringLiteral("blank"), .name = QStringLiteral("  "), .note = QString()}};
}

// The colour a glyph icon is drawn in: that of its most opaque pixel.
QRgb glyphColor(const QIcon &icon)
{
    // ARGB32 is not premultiplied, so a pixel's red, green and blue are the drawn colour and not
    // one darkened by its alpha.
    const QImage image = icon.pixmap(14).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent. An icon without pixels returns 0, which cannot equal an opaque
    // palette colour.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Edge pixels are smoothed and may be slightly off in colour; the most opaque one lies
            // inside the stroke. The strict comparison keeps the first of several equals.
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
        }
    }
    return best;
}

// The sheet over a navigator, a real controller on a fake clock and a fake clipboard.
struct Fixture
{
    Fixture()
        : todos(clock)
        , localization(AppLocalizations::english())
        , window({420, 760})
    {}

    // Gives the arguments for a sheet on "work", for a new to-do unless one is passed. The sheet
    // gets plain pointers to the fixture's members, and the two gate callbacks capture `this`, so
    // the fixture has to stay where it is while a sheet uses them. Tests change the returned copy
    // before passing it to open().
    TodoEditorSheetArgs args(std::optional<Todo> todo = std::nullopt)
    {
        TodoEditorSheetArgs a;
        a.todoController = &todos;
        a.todo = std::move(todo);
        a.categories = sampleLists();
        // The starting list for a new to-do; an edited one shows its own list where the selector
        // offers it.
        a.initialCategoryId = QStringLiteral("work");
        a.clock = &clock;
        a.localization = &localization;
        a.clipboard = &clipboard;
        // The gate callbacks just note the id, so tests can check which to-do was armed or
        // released, how often and in what order.
        a.armAppearGate = [this](const QString &id) { armed.append(id); };
        a.releaseAppearGate = [this](const QString &id) { released.append(id); };
        return a;
    }

    // Shows the sheet above the first page and keeps the running task in `result`, which is done
    // once the sheet has closed. A second call replaces both `sheet` and `result`, so the earlier
    // sheet has to be closed first.
    TodoEditorSheet *open(TodoEditorSheetArgs a)
    {
        sheet = new TodoEditorSheet(std::move(a));
        result.emplace(
            test::start(showFullscreenBottomSheet<Todo>(window.firstPage, sheet, {.cardOnWideScreen = true})));
        return sheet;
    }

    // Puts a to-do with two open subtasks, s1 and s2, into the controller on list "work". The
    // optional from create() is dereferenced unchecked, so the title has to be a valid one.
    Todo stored(const QString &title, TodoStatus status = TodoStatus::pending)
    {
        NewTodo draft{.title = title, .categoryId = QStringLiteral("work"), .categoryIds = {QStringLiteral("work")}};
        draft.subtasks = {{QStringLiteral("s1"), QStringLiteral("first"), false},
                          {QStringLiteral("s2"), QStringLiteral("second"), false}};
        Todo todo = *todos.create(draft);
        if (status == TodoStatus::completed)
            todos.toggleCompleted(todo);
        // Read back from the controller, because the local copy still has the status from before
        // the toggle.
        return *todos.todoById(todo.id);
    }

    // Searches the whole tree below the sheet and returns null if no widget has both the name and
    // the type. Tests use that null to show that a widget is gone. The sheet must still exist.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return sheet->findChild<T *>(name);
    }
    TextArea *title() const { return find<TextArea>(QStringLiteral("todo-title-field")); }
    QPushButton *saveButton() const { return find<QPushButton>(QStringLiteral("todo-editor-save")); }
    // False before the first open() as well, so it is true only for a sheet that was shown and has
    // finished.
    bool closed() const { return result && result->done(); }
    // Reads the bar of the route that `surface` belongs to: pass the sheet for messages while it
    // is open and the first page for those after closing. Labels are joined with "|"; buttons are
    // not included. No route or no bar gives an empty string.
    QString snackText(QWidget *surface) const
    {
        Route *route = Route::of(surface);
        QFrame *bar = route ? route->snackBars()->currentBar() : nullptr;
        if (!bar)
            return {};
        QStringList texts;
        for (QLabel *label : bar->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(u'|');
    }

    // Members are built in this order and destroyed in reverse. The clock comes first because the
    // controller is constructed from it, and the window comes after everything the sheet has
    // pointers to, so it is torn down before them.
    test::FakeClock clock{DateTime::local(2026, 3, 14, 9, 30)};
    TodoController todos;
    LocalizationScope localization;
    FakeClipboard clipboard;
    test::NavigatorWindow window;
    QStringList armed;
    QStringList released;
    // A QPointer, since the sheet may be deleted after closing while the fixture lives on.
    QPointer<TodoEditorSheet> sheet;
    // The outer optional is empty until a sheet was opened. The inner one holds the saved to-do,
    // and is empty when the sheet closed without giving one back, as after archiving.
    std::optional<test::Started<std::optional<Todo>>> result;
};

} // namespace

class TodoEditorSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveIsEnabledByTheTrimmedTitle_data()
    {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks only") << QStringLiteral("   ") << false;
        // The blanks around the letter do not count, but they do not block saving either.
        QTest::newRow("one") << QStringLiteral(" a ") << true;
        QTest::newRow("one hundred") << QString(100, u'a') << true;
        // The field keeps 100 units: the 101st never arrives, so the title stays savable.
        QTest::newRow("one hundred and one typed") << QString(101, u'a') << true;
        // 98 letters and a two-unit emoji fill the limit exactly, so the emoji is kept.
        QTest::newRow("pair at the limit") << QString(98, u'a') + emoji << true;
        // The pair would end past the limit: it is left out whole, never split.
        QTest::newRow("pair over the limit") << QString(99, u'a') + emoji << true;
    }
    void saveIsEnabledByTheTrimmedTitle()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        Fixture f;
        f.open(f.args());
        // Set by code instead of typed, so the limit has to hold in the field itself and not just
        // for key presses.
        f.title()->setText(typed);
        QCOMPARE(f.saveButton()->isEnabled(), enabled);
        const QString kept = f.title()->text();
        QVERIFY(kept.size() <= 100);
        // A high surrogate at the end would mean the emoji had been cut in half.
        QVERIFY(kept.isEmpty() || !kept.back().isHighSurrogate());
    }

    void newTodoIsCreatedArmedAndReleased()
    {
        Fixture f;
        f.open(f.args());
        QTest::keyClicks(f.title(), QStringLiteral("Buy tea"));
        // Left in the draft field without pressing Enter, so saving has to pick it up by itself.
        f.find<TextField>(QStringLiteral("todo-subtask-draft"))->setText(QStringLiteral("green"));
        f.saveButton()->click();
        QTRY_VERIFY(f.closed());
        const std::optional<Todo> saved = f.result->value();
        QVERIFY(saved);
        QCOMPARE(saved->title, QStringLiteral("Buy tea"));
        QCOMPARE(saved->subtasks.size(), 1); // the draft line became a subtask
        // The whole list is compared: exactly one arming, under the id the controller gave the new
        // to-do.
        QCOMPARE(f.armed, QStringList{saved->id});
        // Has to come before the next wait. QTRY_COMPARE runs the event loop, and the delayed
        // release would arrive there.
        QVERIFY(f.released.isEmpty()); // released a moment after the close
        QTRY_COMPARE(f.released, QStringList{saved->id});
        QCOMPARE(f.todos.todos().size(), 1);
    }

    // An edit starts from the stored to-do: execution state that changed while the sheet was open
    // stays; the gate is never armed for an existing to-do; a to-do in two lists ends in one.
    void editKeepsStateChangedMeanwhileAndSavesIntoOneList()
    {
        Fixture f;
        Todo todo = f.stored(QStringLiteral("Write report"));
        // Starts from the current values, so the update changes nothing but the two fields set
        // below.
        TodoEdit twoLists = TodoEdit::of(todo);
        twoLists.categoryIds = {QStringLiteral("work"), QStringLiteral("home")};
        twoLists.isNimboTask = true;
        QVERIFY(f.todos.update(todo, twoLists));
        todo = *f.todos.todoById(todo.id);
        QCOMPARE(todo.membershipCategoryIds().size(), 2);
        f.open(f.args(todo));
        // Done behind the open sheet's back. If saving wrote back the copy the sheet was opened
        // with, this state would be lost.
        f.todos.setExecutionState(
            {.todoId = todo.id, .status = QStringLiteral("running"), .summary = QStringLiteral("agent at work")});
        f.title()->setText(QStringLiteral("Write the report"));
        f.saveButton()->click();
        QTRY_VERIFY(f.closed());
        const Todo saved = *f.todos.todoById(todo.id);
        QCOMPARE(saved.title, QStringLiteral("Write the report"));
        QCOMPARE(saved.nimboExecutionStatus, std::optional<QString>(QStringLiteral("running")));
        QCOMPARE(saved.nimboExecutionSummary, std::optional<QString>(QStringLiteral("agent at work")));
        // The sheet edits a single list, so saving leaves "work" and drops "home".
        QCOMPARE(saved.membershipCategoryIds(), QStringList{QStringLiteral("work")});
        QVERIFY(f.armed.isEmpty());
    }

    // A sync deleted the to-do while the sheet was open: Save keeps the sheet, says so, and the
    // deleted to-do stays deleted and unchanged.
    void savingADeletedToDoIsRefused()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Write report"));
        f.open(f.args(todo));
        f.todos.deleteTodo(todo);
        // Deleting keeps a record that can still be looked up. A copy is taken here to show that
        // the refused save changes nothing in it.
        const Todo tombstone = *f.todos.todoById(todo.id);
        f.title()->setText(QStringLiteral("Write the report"));
        const auto error = [&f] { return f.find<QLabel>(QStringLiteral("todo-editor-error")); };
        f.saveButton()->click();
        // Waits for either outcome, so a sheet that closes by mistake fails on the next line and
        // not through a timeout. closed() is asked first because the label can be looked up only
        // while the sheet exists.
        QTRY_VERIFY(f.closed() || error()->isVisible());
        QVERIFY(!f.closed());
        QCOMPARE(error()->text(), QStringLiteral("The to-do no longer exists; it may have been deleted."));
        QVERIFY(*f.todos.todoById(todo.id) == tombstone);
    }

    // Backing out of the worker choice cancels the hand-off, not the save: the to-do is stored,
    // the queue callback is not called, and no message appears on the page below.
    void cancelledWorkerChoiceSavesAndClosesQuietly()
    {
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialIsNimboTask = true;
        int queued = 0;
        // Counts the calls; the expected count is zero, so the returned text should not show up
        // anywhere.
        a.onQueueNimboTask = [&queued](Todo, std::optional<NimboWorker>) -> QCoro::Task<QString> {
            ++queued;
            co_return QStringLiteral("queued");
        };
        a.nimbo.chooseWorkerForQueue = [](TodoEditorSheet &, QString) -> QCoro::Task<QueueWorkerChoice> {
            co_return QueueWorkerChoice{.kind = QueueWorkerChoice::Kind::cancelled};
        };
        TodoEditorSheet *sheet = f.open(std::move(a));
        f.title()->setText(QStringLiteral("Refactor"));
        // Started without being awaited, because a successful save closes the sheet it runs on.
        // The test watches the close instead.
        startDetached(sheet->save({.startingFocus = true}), QStringLiteral("test save"));
        QTRY_VERIFY(f.closed());
        QVERIFY(f.result->value());
        QCOMPARE(queued, 0);
        QCOMPARE(f.todos.todos().size(), 1);
        QCOMPARE(f.snackText(f.window.firstPage), QString());
    }

    // The to-do is stored before the hand-off is tried, so after a failure it already exists. The
    // second save has to update it; creating again would leave two to-dos.
    void failedHandOffKeepsTheSheetAndTheNextSaveUpdates()
    {
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialIsNimboTask = true;
        bool refuse = true;
        a.onQueueNimboTask = [&refuse](Todo, std::optional<NimboWorker>) -> QCoro::Task<QString> {
            // Thrown inside a coroutine, so the exception is kept in the task and comes out where
            // the sheet awaits it.
            if (refuse)
                throw std::runtime_error("mailbox unreachable");
            co_return QStringLiteral("Queued on Studio");
        };
        TodoEditorSheet *sheet = f.open(std::move(a));
        f.title()->setText(QStringLiteral("Port the parser"));
        // Can be awaited to its end here, because the failed hand-off leaves the sheet open.
        test::await(sheet->save({.startingFocus = true}));
        QVERIFY(!f.closed());
        QCOMPARE(sheet->errorText(), QStringLiteral("Failed to add to the queue. Please try again."));
        QVERIFY(f.saveButton()->isEnabled());
        // One to-do in spite of the error: the save itself went through.
        QCOMPARE(f.todos.todos().size(), 1);

        refuse = false;
        f.title()->setText(QStringLiteral("Port the parser again"));
        startDetached(sheet->save({.startingFocus = true}), QStringLiteral("test save"));
        QTRY_VERIFY(f.closed());
        QCOMPARE(f.todos.todos().size(), 1);
        QCOMPARE(f.todos.todos()[0].title, QStringLiteral("Port the parser again"));
        // Two saves but one arming, since the second one found an existing to-do.
        QCOMPARE(f.armed.size(), 1);
        QTRY_VERIFY(f.snackText(f.window.firstPage).contains(QStringLiteral("Queued on Studio")));
    }

    // A toggle while editing writes everything typed so far; with a blank title the write is
    // refused, the row flips back and the reason is shown.
    void subtaskToggleWritesAllEdits()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Plan trip"));
        f.open(f.args(todo));
        f.title()->setText(QStringLiteral("Plan the trip"));
        auto *toggle = f.find<QAbstractButton>(QStringLiteral("todo-subtask-toggle-s1"));
        toggle->click();
        // Read without waiting: the toggle writes during the click. The typed title is stored too,
        // although Save was not pressed.
        Todo stored = *f.todos.todoById(todo.id);
        QCOMPARE(stored.title, QStringLiteral("Plan the trip"));
        QVERIFY(stored.subtasks[0].completed);

        f.title()->setText(QStringLiteral("   "));
        // The blank title makes the whole write invalid, so the tick on s2 must not be stored
        // alone.
        f.find<QAbstractButton>(QStringLiteral("todo-subtask-toggle-s2"))->click();
        // The row has to show what is stored; left ticked, it would claim a change that was
        // refused.
        QVERIFY(!f.sheet->subtaskRows()[1]->completed());
        stored = *f.todos.todoById(todo.id);
        QCOMPARE(stored.title, QStringLiteral("Plan the trip"));
        QVERIFY(!stored.subtasks[1].completed);
        QTRY_VERIFY(!f.snackText(f.sheet).isEmpty());
        QVERIFY(!f.closed());
    }

    void promotingACompletedRowGivesACompletedTodo()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Move house"));
        f.open(f.args(todo));
        // Ticked first, so that the row has a completed state to hand over when it is promoted.
        f.find<QAbstractButton>(QStringLiteral("todo-subtask-toggle-s2"))->click();
        auto *row = f.find<EditableSubtask>(QStringLiteral("todo-subtask-row-s2"));
        // Emits the row's signal directly in place of opening its menu and clicking an entry.
        Q_EMIT row->actionChosen(EditableSubtask::kPromote.toString());
        QCOMPARE(f.todos.todos().size(), 2);
        const Todo parent = *f.todos.todoById(todo.id);
        QCOMPARE(parent.subtasks.size(), 1);
        // Of the two to-dos, the one whose id is not the parent's is the new one.
        const auto promoted = std::find_if(f.todos.todos().begin(), f.todos.todos().end(),
                                           [&](const auto &item) { return item.id != todo.id; });
        QCOMPARE(promoted->title, QStringLiteral("second"));
        QCOMPARE(promoted->status, TodoStatus::completed);
        QTRY_COMPARE(f.snackText(f.sheet), QStringLiteral("Converted to a todo"));
    }

    void reloadAppendsUnknownStoredSubtasksOnce()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Review"));
        TodoEditorSheet *sheet = f.open(f.args(todo));
        // Added through the controller while the sheet is open, so its rows do not know about them
        // yet.
        QVERIFY(f.todos.appendSubtasks(todo, {QStringLiteral("follow-up 1"), QStringLiteral("follow-up 2")}));
        sheet->reloadSubtasksFromController();
        // The second call has to recognise the rows added by the first: 2 + 2 gives 4, not 6.
        sheet->reloadSubtasksFromController();
        QCOMPARE(sheet->subtaskRows().size(), 4);
        QCOMPARE(sheet->subtaskRows()[3]->title(), QStringLiteral("follow-up 2"));
    }

    void chipsFollowTheOpenedStatus()
    {
        Fixture f;
        const auto visible = [&f] {
            QStringList shown;
            for (const char *name : {"todo-editor-archive", "todo-editor-copy", "todo-editor-paste"}) {
                if (f.find<QPushButton>(QString::fromLatin1(name))->isVisibleTo(f.sheet))
                    shown.append(QString::fromLatin1(name).mid(12));
            }
            return shown;
        };
        // A new to-do can be filled from the clipboard but has nothing to copy; an open one can be
        // copied, and a completed one archived as well.
        f.open(f.args());
        QCOMPARE(visible(), QStringList{QStringLiteral("paste")});
        // The sheet has to be closed before the next open(), which overwrites the fixture's
        // pointer and result.
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());
        f.open(f.args(f.stored(QStringLiteral("open"))));
        QCOMPARE(visible(), QStringList{QStringLiteral("copy")});
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());
        f.open(f.args(f.stored(QStringLiteral("done"), TodoStatus::completed)));
        QCOMPARE(visible(), (QStringList{QStringLiteral("archive"), QStringLiteral("copy")}));
    }

    // The chips' glyphs and the private list's lock follow a palette switch made while the sheet
    // is open, like everything else on it.
    void iconsTakeTheNewPalette()
    {
        // Made before the fixture, so the sheet is built under a known palette and the manager
        // outlives it.
        ThemeManager theme(AppPalette::forId(AppColorSchemeId::douban));
        // The colours are read right after each switch, without a wait, so no transition may be in
        // between.
        theme.setReduceMotion(true);
        Fixture f;
        TodoEditorSheetArgs a = f.args(f.stored(QStringLiteral("done"), TodoStatus::completed));
        // The hash marks the list as locked; no password is checked here, so its text does not
        // matter.
        a.categories.append(
            {.id = QStringLiteral("diary"), .name = QStringLiteral("Diary"), .passwordHash = QStringLiteral("h")});
        f.open(std::move(a));
        auto *selector = f.find<DisplayComboBox>(QStringLiteral("todo-category-selector"));
        const int diary = selector->findData(QStringLiteral("diary"));
        QVERIFY(diary >= 0);

        // Two switches in a row: icons recoloured just once after opening would pass the first
        // round and fail the second.
        for (const AppColorSchemeId scheme : {AppColorSchemeId::night, AppColorSchemeId::sakura}) {
            theme.setPalette(AppPalette::forId(scheme), false);
            const AppPalette &palette = AppPalette::forId(scheme);
            // Includes the paste chip, which is hidden for a completed to-do but has to be
            // recoloured too.
            for (const char *chip : {"todo-editor-archive", "todo-editor-copy", "todo-editor-paste"})
                QCOMPARE(glyphColor(f.find<QPushButton>(QString::fromLatin1(chip))->icon()), QRgb(palette.accent));
            QCOMPARE(glyphColor(selector->itemIcon(diary)), QRgb(palette.mutedInk));
            // A list without a password shows no icon, so the palette change must not give it one.
            QVERIFY(selector->itemIcon(selector->findData(QStringLiteral("work"))).isNull());
        }
    }

    // The hand-off row spans the card: the title from the left edge with its help icon right after
    // it, the switch at the right end.
    void theHandOffHelpSitsBesideItsTitle()
    {
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialIsNimboTask = true;
        f.open(std::move(a));
        QWidget *row = f.find(QStringLiteral("todo-nimbo-row"));
        auto *toggle = f.find<QAbstractButton>(QStringLiteral("todo-nimbo-switch"));
        QWidget *tip = f.find(QStringLiteral("todo-nimbo-tip"));
        QTRY_VERIFY(row->isVisible() && tip->isVisible());
        // The switch widget covers the whole row and draws its own title, so there is no separate
        // label to measure.
        QCOMPARE(toggle->geometry(), row->rect());
        // The title starts at the left edge, so its width is also where it ends. With a width of
        // 120 the help icon must start between 121 and 128.
        const int titleEnd = toggle->fontMetrics().horizontalAdvance(toggle->text());
        const int tipAt = tip->mapTo(row, QPoint(0, 0)).x();
        QVERIFY2(tipAt > titleEnd && tipAt <= titleEnd + 8,
                 qPrintable(QStringLiteral("%1 after %2").arg(tipAt).arg(titleEnd)));
    }

    void copyIncludesTheDraftAndTheListNote()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Pack"));
        f.open(f.args(todo));
        f.find<TextField>(QStringLiteral("todo-subtask-draft"))->setText(QStringLiteral("third"));
        f.find<QPushButton>(QStringLiteral("todo-editor-copy"))->click();
        // The count is the signal that the copy has finished; the text may be read after it.
        QTRY_COMPARE(f.clipboard.writes, 1);
        // Title, subtasks and list note are separated by blank lines. The draft is listed last
        // although it was not yet a row, and the last paragraph is the note of list "work", not
        // one of the to-do.
        QCOMPARE(*f.clipboard.text, QStringLiteral("Pack\n\n- first\n- second\n- third\n\nWork list note"));
        QTRY_COMPARE(f.snackText(f.sheet), QStringLiteral("Copied to clipboard"));
    }

    void pasteReplacesRowsAndSelectsTheListByNote()
    {
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialSubtasks = {{QStringLiteral("old"), QStringLiteral("old row"), false}};
        TodoEditorSheet *sheet = f.open(std::move(a));
        // The layout that copying produces. The last paragraph equals the note of "home", while
        // the sheet starts on "work".
        f.clipboard.text = QStringLiteral("Groceries\n\n- milk\n- eggs\n- bread\n\nHome list note");
        f.find<QPushButton>(QStringLiteral("todo-editor-paste"))->click();
        QTRY_COMPARE(f.title()->text(), QStringLiteral("Groceries"));
        // The sheet was given the same fake clock, so the ids it makes can be worked out here.
        const QString stem = QString::number(f.clock.now().microsecondsSinceEpoch());
        QStringList ids;
        for (const EditableSubtask *row : sheet->subtaskRows())
            ids.append(row->id());
        // Comparing the full list also shows that the row "old" was replaced and not added to.
        QCOMPARE(ids,
                 (QStringList{stem + QStringLiteral("_0"), stem + QStringLiteral("_1"), stem + QStringLiteral("_2")}));
        QCOMPARE(sheet->categoryId(), QStringLiteral("home"));
        QCOMPARE(f.find<DisplayComboBox>(QStringLiteral("todo-category-selector"))->currentText(),
                 QStringLiteral("Home"));

        // A list paragraph that matches no list leaves the list alone.
        f.clipboard.text = QStringLiteral("Other\n\n- a\n\nNo such note");
        f.find<QPushButton>(QStringLiteral("todo-editor-paste"))->click();
        QTRY_COMPARE(f.title()->text(), QStringLiteral("Other"));
        QCOMPARE(sheet->categoryId(), QStringLiteral("home"));

        // Text made of blanks counts as an empty clipboard.
        f.clipboard.text = QStringLiteral("   ");
        f.find<QPushButton>(QStringLiteral("todo-editor-paste"))->click();
        QTRY_COMPARE(f.snackText(f.sheet), QStringLiteral("Clipboard is empty"));
    }

    void archiveWritesCopiesAndCloses()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Ship it"), TodoStatus::completed);
        f.open(f.args(todo));
        // Not saved before the click: archiving has to store the typed title first, and both the
        // archive and the clipboard must get the new one.
        f.title()->setText(QStringLiteral("Shipped it"));
        f.find<QPushButton>(QStringLiteral("todo-editor-archive"))->click();
        QTRY_VERIFY(f.closed());
        // Archiving gives no to-do back, so the result is empty although the sheet has finished.
        QVERIFY(!f.result->value());
        // Archived to-dos leave the controller altogether, unlike deleted ones, which can still be
        // looked up.
        QVERIFY(!f.todos.todoById(todo.id));
        // value(0) gives a default to-do when the queue is empty, so a missing entry fails the
        // comparison instead of reading out of range.
        QCOMPARE(f.todos.takeColdArchiveQueue().value(0).title, QStringLiteral("Shipped it"));
        QVERIFY(f.clipboard.text->startsWith(QStringLiteral("Shipped it")));
        QTRY_COMPARE(f.snackText(f.window.firstPage), QStringLiteral("Archived and copied to clipboard"));
    }

    // The to-do was reopened while the clipboard was written: the archive is refused, and the
    // sheet says so instead of reporting success.
    void refusedArchiveIsNotReportedAsSuccess()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Ship it"), TodoStatus::completed);
        f.open(f.args(todo));
        f.clipboard.holdWrites = true;
        // The click returns while the clipboard write is still waiting, which opens the gap in
        // which the next line reopens the to-do.
        f.find<QPushButton>(QStringLiteral("todo-editor-archive"))->click();
        f.todos.toggleCompleted(*f.todos.todoById(todo.id));
        // Lets the write finish. The archive goes on from here and has to check the stored status
        // again, not the one from the click.
        f.clipboard.gate.complete(true);
        QTRY_VERIFY(!f.sheet->errorText().isEmpty() || f.closed());
        QCOMPARE(f.sheet->errorText(), QStringLiteral("Couldn't archive: this todo is no longer completed."));
        QVERIFY(!f.closed());
        QVERIFY(f.todos.todoById(todo.id));
        QCOMPARE(f.snackText(f.window.firstPage), QString());
    }

    void archiveWithBlankTitleIsRefused()
    {
        Fixture f;
        const Todo todo = f.stored(QStringLiteral("Ship it"), TodoStatus::completed);
        f.open(f.args(todo));
        // Archiving stores the typed edits, so a title that could not be saved blocks it, and the
        // to-do stays where it is.
        f.title()->setText(QString());
        f.find<QPushButton>(QStringLiteral("todo-editor-archive"))->click();
        QTRY_COMPARE(f.sheet->errorText(), QStringLiteral("Enter valid todo content before archiving."));
        QVERIFY(f.todos.todoById(todo.id));
    }

    // The dropdowns store what the rules compute; a dismissed picker changes nothing; a refused
    // permission keeps the reminder and says why it may not fire.
    void datesAndRemindersThroughTheDropdowns()
    {
        Fixture f;
        // Set before opening, so the sheet sees this time from the start. On a Sunday, next Monday
        // is also tomorrow, so the sheet has to remember which of the two was chosen.
        f.clock.set(DateTime::local(2026, 3, 15, 9, 59, 30)); // a Sunday
        TodoEditorSheetArgs a = f.args();
        int asked = 0;
        // Refuses and counts, to show that permission is asked for on picking a reminder and that
        // a refusal does not drop it.
        a.ensureReminderPermission = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        };
        TodoEditorSheet *sheet = f.open(std::move(a));
        f.title()->setText(QStringLiteral("Call the bank"));
        f.find<QPushButton>(QStringLiteral("editor-more-toggle"))->click();
        auto *planned = f.find<DisplayComboBox>(QStringLiteral("editor-planned-choice"));
        // Emitted by hand because changing the index in code does not send activated(), which Qt
        // reserves for a choice by the user.
        Q_EMIT planned->activated(planned->findData(QStringLiteral("nextWeek")));
        QCOMPARE(sheet->plannedDate(), DateTime::local(2026, 3, 16));
        QCOMPARE(planned->shownText(), QStringLiteral("Plan for Next Monday"));

        Q_EMIT planned->activated(planned->findData(QStringLiteral("specific")));
        // Looked up from the window, since the picker is not necessarily a child of the sheet.
        QTRY_VERIFY(f.window.findChild<QWidget *>(QStringLiteral("editor-date-picker")));
        f.window.findChild<QPushButton *>(QStringLiteral("editor-date-picker-cancel"))->click();
        QTRY_VERIFY(!f.window.findChild<QWidget *>(QStringLiteral("editor-date-picker")));
        // Cancelling has to restore the choice as well as the date. Working it out again from the
        // date would say "tomorrow" on this Sunday.
        QCOMPARE(sheet->plannedChoice(), PlannedChoice::nextWeek);
        QCOMPARE(sheet->plannedDate(), DateTime::local(2026, 3, 16));

        auto *reminder = f.find<DisplayComboBox>(QStringLiteral("editor-reminder-choice"));
        Q_EMIT reminder->activated(reminder->findData(QStringLiteral("in15m")));
        // 09:59:30 plus 15 minutes; the seconds stay in the stored value.
        QCOMPARE(sheet->reminderAt(), DateTime::local(2026, 3, 15, 10, 14, 30));
        QTRY_COMPARE(f.snackText(f.sheet),
                     QStringLiteral("Notification or alarm permission is missing, so reminders may not fire. Enable "
                                    "it in System Settings."));
        // "Specific time" with a reminder set keeps it and shows the wheel.
        Q_EMIT reminder->activated(reminder->findData(QStringLiteral("specific")));
        QCOMPARE(sheet->reminderAt(), DateTime::local(2026, 3, 15, 10, 14, 30));
        QVERIFY(f.find<QWidget>(QStringLiteral("editor-reminder-wheel"))->isVisibleTo(sheet));
        // Once for "in15m" and once for "specific": keeping a reminder that is already set asks
        // again.
        QCOMPARE(asked, 2);
        // The summary shows minutes only, so the 30 seconds do not appear here but are still in
        // the saved value below.
        QCOMPARE(f.find<QLabel>(QStringLiteral("editor-more-summary"))->accessibleName(),
                 QStringLiteral("Next Monday · Alarm 2026/03/15 10:14"));

        f.saveButton()->click();
        QTRY_VERIFY(f.closed());
        const Todo saved = *f.result->value();
        QCOMPARE(saved.plannedDate, std::optional(DateTime::local(2026, 3, 16)));
        QCOMPARE(saved.reminderAt, std::optional(DateTime::local(2026, 3, 15, 10, 14, 30)));
    }

    void aNamedColourStaysSelectableUntilAnotherIsChosen()
    {
        Fixture f;
        // The colour is stored under a name, while the swatch picked further down has the number 2
        // as its id.
        NewTodo draft{.title = QStringLiteral("Paint"),
                      .categoryId = QStringLiteral("work"),
                      .categoryIds = {QStringLiteral("work")},
                      .backgroundColorId = QStringLiteral("sakura")};
        const Todo todo = *f.todos.create(draft);
        f.open(f.args(todo));
        f.find<QPushButton>(QStringLiteral("editor-more-toggle"))->click();
        auto *current = f.find<QAbstractButton>(QStringLiteral("editor-color-sakura"));
        QVERIFY(current);
        QVERIFY(current->isChecked());
        QCOMPARE(current->accessibleName(), QStringLiteral("Current color"));
        f.find<QAbstractButton>(QStringLiteral("editor-color-2"))->click();
        QCOMPARE(f.sheet->backgroundColorId(), QStringLiteral("2"));
        // The extra swatch exists only while its colour is in use. The lookup returns null right
        // after the click, so hiding it would not be enough.
        QVERIFY(!f.find<QAbstractButton>(QStringLiteral("editor-color-sakura")));
    }

    void handOffResultsTellTheirWayOn_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("withProgress");
        QTest::addColumn<QString>("expected");
        // Results between double underscores are codes that the sheet acts on. This one leads to
        // the settings, because without a worker there is no progress to see.
        QTest::newRow("no Worker") << QStringLiteral("__NIMBO_NO_AVAILABLE_WORKER__") << true
                                   << QStringLiteral("Go to Settings");
        QTest::newRow("plain result") << QStringLiteral("Queued on Studio") << true << QStringLiteral("See progress");
        // Without a progress callback the button would have nothing to open, so none is shown.
        QTest::newRow("plain result, no progress view") << QStringLiteral("Queued on Studio") << false << QString();
        // No button here, even though a progress callback is set.
        QTest::newRow("already running") << QStringLiteral("__NIMBO_TASK_ALREADY_RUNNING__") << true << QString();
    }
    void handOffResultsTellTheirWayOn()
    {
        QFETCH(QString, result);
        QFETCH(bool, withProgress);
        QFETCH(QString, expected);
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialIsNimboTask = true;
        a.onQueueNimboTask = [result](Todo, std::optional<NimboWorker>) -> QCoro::Task<QString> { co_return result; };
        if (withProgress)
            a.onSeeNimboProgress = [] {};
        TodoEditorSheet *sheet = f.open(std::move(a));
        f.title()->setText(QStringLiteral("Hand me over"));
        startDetached(sheet->save({.startingFocus = true}), QStringLiteral("test save"));
        QTRY_VERIFY(f.closed());
        // Has to be waited for: the bar is dereferenced below without a null check.
        QTRY_VERIFY(!f.snackText(f.window.firstPage).isEmpty());
        Route *below = Route::of(f.window.firstPage);
        QPushButton *action = nullptr;
        for (QPushButton *button : below->snackBars()->currentBar()->findChildren<QPushButton *>()) {
            // Buttons without text are passed over, so that just a labelled action counts. If
            // there is none, `action` stays null and compares as an empty string.
            if (!button->text().isEmpty())
                action = button;
        }
        QCOMPARE(action ? action->text() : QString(), expected);
    }

    // No queue callback is set, and the message has to say that the to-do is stored but not
    // queued.
    void scheduleOnlySavesWithoutHandingOff()
    {
        Fixture f;
        TodoEditorSheetArgs a = f.args();
        a.initialIsNimboTask = true;
        TodoEditorSheet *sheet = f.open(std::move(a));
        f.title()->setText(QStringLiteral("Later"));
        startDetached(sheet->save({.scheduleOnly = true}), QStringLiteral("test save"));
        QTRY_VERIFY(f.closed());
        QTRY_COMPARE(f.snackText(f.window.firstPage), QStringLiteral("Saved as “to dispatch” · not queued yet"));
    }

    void plusAddsAFocusedEmptyRowThatSavingDrops()
    {
        Fixture f;
        TodoEditorSheet *sheet = f.open(f.args());
        f.title()->setText(QStringLiteral("Steps"));
        f.find<QAbstractButton>(QStringLiteral("todo-subtask-add"))->click();
        QCOMPARE(sheet->subtaskRows().size(), 1);
        // Focus can arrive later than the row itself, so it is waited for while the row count is
        // checked at once.
        QTRY_VERIFY(sheet->subtaskRows()[0]->field()->hasFocus());
        // The empty row counts towards the total for as long as it is on the sheet.
        QCOMPARE(f.find<QLabel>(QStringLiteral("todo-subtask-progress"))->text(), QStringLiteral("0 / 1 completed"));
        // Enter in a blank draft adds nothing.
        QTest::keyClick(f.find<TextField>(QStringLiteral("todo-subtask-draft")), Qt::Key_Return);
        QCOMPARE(sheet->subtaskRows().size(), 1);
        // Promoting while creating makes the new to-do and writes no parent.
        sheet->subtaskRows()[0]->field()->setText(QStringLiteral("standalone"));
        Q_EMIT sheet->subtaskRows()[0]->actionChosen(EditableSubtask::kPromote.toString());
        // This is the promoted row. The to-do being created is not stored until Save.
        QCOMPARE(f.todos.todos().size(), 1);
        QCOMPARE(sheet->subtaskRows().size(), 0);
        // Adds another blank row, so that saving has something to drop.
        f.find<QAbstractButton>(QStringLiteral("todo-subtask-add"))->click();
        f.saveButton()->click();
        QTRY_VERIFY(f.closed());
        QVERIFY(f.result->value()->subtasks.isEmpty());
        // The promoted to-do and the one just saved.
        QCOMPARE(f.todos.todos().size(), 2);
    }

    void theSelectorShowsTheListAndABlankNamedListIsKept()
    {
        Fixture f;
        NewTodo draft{.title = QStringLiteral("Water plants"),
                      .categoryId = QStringLiteral("home"),
                      .categoryIds = {QStringLiteral("home")}};
        const Todo home = *f.todos.create(draft);
        f.open(f.args(home));
        auto *selector = f.find<DisplayComboBox>(QStringLiteral("todo-category-selector"));
        QCOMPARE(f.sheet->categoryId(), QStringLiteral("home"));
        QCOMPARE(selector->count(), 2); // the blank-named list is not offered
        QCOMPARE(selector->currentText(), QStringLiteral("Home"));
        f.sheet->dismiss();
        QTRY_VERIFY(f.closed());

        draft.categoryId = QStringLiteral("blank");
        draft.categoryIds = {QStringLiteral("blank")};
        const Todo hidden = *f.todos.create(draft);
        f.open(f.args(hidden));
        // The to-do's own list is not among the entries, so the selector shows the first one. That
        // is display only and must not be taken for a choice.
        QCOMPARE(f.find<DisplayComboBox>(QStringLiteral("todo-category-selector"))->currentText(),
                 QStringLiteral("Work"));
        f.saveButton()->click();
        QTRY_VERIFY(f.closed());
        // Saving without touching the selector keeps the hidden list; storing what the selector
        // shows would silently move the to-do to "work".
        QCOMPARE(f.todos.todoById(hidden.id)->categoryId, QStringLiteral("blank"));
    }

    // A new to-do and an edited one with subtasks and "More" open, narrow and as the wide card,
    // in both languages, light and night.
    void screenshots_data() { test::addScreenshotLookRows(); }

    // Saves pictures for people to look at; the checks are that files can be written and, for the
    // new sheet, that no text is cut off. Each row gives a scheme and a language, and both widths
    // are drawn within it.
    void screenshots()
    {
        QFETCH(AppColorSchemeId, scheme);
        QFETCH(bool, chinese);
        ThemeManager theme(AppPalette::forId(scheme));
        theme.setTypography(AppTypography::resolveFontSpec(AppFontFamilyId::sans), 1.0, chinese);
        theme.setReduceMotion(true);
        const QString folder = test::buildPath(u"/screenshots/editor");
        QVERIFY(QDir().mkpath(folder));
        const QString suffix = QStringLiteral("-%1-%2.png").arg(chinese ? "zh" : "en", appColorSchemeIdName(scheme));
        for (const bool wide : {false, true}) {
            const QString size = wide ? QStringLiteral("wide") : QStringLiteral("narrow");
            {
                // Each picture has its own block, so the first window and its to-dos are gone
                // before the second fixture is built.
                Fixture f;
                // Language and window size are set before opening, so the sheet is built with
                // them.
                f.localization.setLocalizations(chinese ? AppLocalizations::chinese() : AppLocalizations::english());
                f.window.resize(wide ? QSize(1000, 760) : QSize(420, 760));
                f.open(f.args());
                QTRY_VERIFY(f.sheet->isVisible());
                // Lets events already queued, such as layout and painting, run before the window
                // is grabbed.
                QTest::qWait(0);
                QVERIFY(f.window.grab().save(folder + QStringLiteral("/new-") + size + suffix));
                // Comes after the picture is saved, so a failed check leaves an image to look at.
                VELLORA_VERIFY_NOTHING_CUT(f.window, QStringLiteral("new-") + size + suffix);
                // The tour gets the same name without ".png", the four characters cut off here.
                test::saveFocusTour(f.window, QStringLiteral("editor"),
                                    QStringLiteral("new-") + size + suffix.chopped(4));
            }
            {
                Fixture f;
                f.localization.setLocalizations(chinese ? AppLocalizations::chinese() : AppLocalizations::english());
                f.window.resize(wide ? QSize(1000, 760) : QSize(420, 760));
                // The planned date is midnight of the day after the fixture's 14 March, so the
                // rules name it "tomorrow" instead of printing a date.
                NewTodo draft{.title = chinese ? QStringLiteral("整理季度报告并发给团队")
                                               : QStringLiteral("Tidy the quarterly report and send it to the team"),
                              .note =
                                  chinese ? QStringLiteral("先核对数字") : QStringLiteral("Check the figures first"),
                              .categoryId = QStringLiteral("work"),
                              .categoryIds = {QStringLiteral("work")},
                              .backgroundColorId = QStringLiteral("2"),
                              .plannedDate = DateTime::local(2026, 3, 15),
                              .reminderAt = DateTime::local(2026, 3, 15, 9, 0)};
                // One ticked and two open rows, so both looks and a partial progress count are in
                // the picture.
                draft.subtasks = {{QStringLiteral("s1"),
                                   chinese ? QStringLiteral("收集数据") : QStringLiteral("Collect the data"), true},
                                  {QStringLiteral("s2"),
                                   chinese ? QStringLiteral("画图表") : QStringLiteral("Draw the charts"), false},
                                  {QStringLiteral("s3"),
                                   chinese ? QStringLiteral("写结论") : QStringLiteral("Write the summary"), false}};
                const Todo todo = *f.todos.create(draft);
                TodoEditorSheetArgs a = f.args(todo);
                f.open(std::move(a));
                QTRY_VERIFY(f.sheet->isVisible());
                // Opens the "More" part, which holds the date, reminder and colour controls.
                f.find<QPushButton>(QStringLiteral("editor-more-toggle"))->click();
                QTest::qWait(0);
                QVERIFY(f.window.grab().save(folder + QStringLiteral("/edit-more-") + size + suffix));
            }
        }
        // The application font is shared by the whole process, so it is set again here for
        // whatever runs next.
        QApplication::setFont(QFont());
    }
};

VELLORA_TEST_MAIN(TodoEditorSheetTest)
#include "todo_editor_sheet_test.moc"
