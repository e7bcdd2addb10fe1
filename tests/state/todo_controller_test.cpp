// TodoController: validation, creating and editing, completion, subtasks, the archive, reordering,
// lists and groups, the new badge and the drains the root takes.
#include "application/state/todo_controller.h"
#include "core/text.h"
#include "state/todo_controller_fixture.h"
#include "support/test_main.h"

#include <QSet>

#include <functional>
#include <map>

using namespace vellora;
using test::TodoControllerFixture;

namespace {

// The length grows by the size of the unit in UTF-16 code units, the way QString counts, not by
// visible characters. Fifty copies of "a" are 50 units, while fifty copies of the emoji are 100,
// because each emoji is a surrogate pair. The limit rows in validation_data depend on this.
QString repeat(QStringView unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// Blanks of several kinds, and the byte-order mark, around the text: trimming removes them all
// before anything is counted.
QString padded(const QString &text)
{
    // Adds three blanks in front and two characters behind, so padded(t100) holds 105 units and
    // would break the limit of 100 if the length were taken before trimming. An empty text gives a
    // string of nothing but blanks, which is how the blank title row is made.
    return QStringLiteral(" \t\u3000") + text + QStringLiteral("\n\uFEFF");
}

// Stands in for a list of the catalogue in migrateCategoryReferences. The type is local to this
// test, so the controller has to accept it generically, and id and name are all that it can read
// from an entry.
struct ListEntry
{
    QString id;
    QString name;
};

} // namespace

class TodoControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validation_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<QString>("subtask");
        QTest::addColumn<QString>("error"); // empty: accepted

        const QString ok = QStringLiteral("ok");
        const QString t100 = repeat(u"a", 100);
        const QString t101 = repeat(u"a", 101);
        const QString n280 = repeat(u"n", 280);
        const QString n281 = repeat(u"n", 281);
        const QString s60 = repeat(u"s", 60);
        const QString s61 = repeat(u"s", 61);
        // Limits are checked in pairs, the longest accepted text and one unit more. Here 100 units
        // inside five blanks pass, and 101 bare units fail two rows below.
        QTest::newRow("title of 100 after trimming") << padded(t100) << QString() << 1 << ok << QString();
        // Length is measured in UTF-16 units: 50 emoji at two units each make exactly 100 and
        // pass, and 51 make 102 and fail. Counting characters instead would let the second row
        // through.
        QTest::newRow("title of 50 emoji is 100 units") << repeat(u"😀", 50) << QString() << 1 << ok << QString();
        QTest::newRow("title of 101") << t101 << QString() << 1 << ok << "todoTitleTooLong";
        QTest::newRow("title of 51 emoji") << repeat(u"😀", 51) << QString() << 1 << ok << "todoTitleTooLong";
        // A title with nothing left after trimming is refused with the same code as one that is
        // too long; there is no separate code for an empty title.
        QTest::newRow("blank title") << padded(QString()) << QString() << 1 << ok << "todoTitleTooLong";
        QTest::newRow("note of 280") << ok << padded(n280) << 1 << ok << QString();
        QTest::newRow("note of 281") << ok << n281 << 1 << ok << "todoNoteTooLong";
        QTest::newRow("subtask of 60") << ok << QString() << 1 << padded(s60) << QString();
        QTest::newRow("subtask of 61") << ok << QString() << 1 << s61 << "todoSubtaskTitleTooLong";
        QTest::newRow("estimate 12") << ok << QString() << 12 << ok << QString();
        QTest::newRow("estimate 0") << ok << QString() << 0 << ok << "estimatedPomodorosOutOfRange";
        QTest::newRow("estimate 13") << ok << QString() << 13 << ok << "estimatedPomodorosOutOfRange";
        // From here on several fields are wrong at once, which fixes the order of the checks:
        // title, note, estimate, subtask. This row breaks all four and must report the title.
        // Changing the order in the controller changes which code the user sees, so these rows
        // would fail.
        QTest::newRow("title before all") << t101 << n281 << 0 << s61 << "todoTitleTooLong";
        QTest::newRow("note before estimate") << ok << n281 << 0 << s61 << "todoNoteTooLong";
        QTest::newRow("estimate before subtask") << ok << QString() << 13 << s61 << "estimatedPomodorosOutOfRange";
        QTest::newRow("note before subtask") << ok << n281 << 1 << s61 << "todoNoteTooLong";
    }

    // Both create and update: the first failing check names the refusal, a refusal notifies and
    // changes nothing, and a success clears the code an earlier refusal left.
    void validation()
    {
        QFETCH(QString, title);
        QFETCH(QString, note);
        QFETCH(int, estimate);
        QFETCH(QString, subtask);
        QFETCH(QString, error);
        // QTest columns hold plain strings, so an empty string stands for "no error" and is turned
        // into an empty optional here, the form that lastError returns.
        const std::optional<QString> expected = error.isEmpty() ? std::nullopt : std::optional(error);
        const QList<TodoSubtask> subtasks{{QStringLiteral("s1"), subtask, false}};

        TodoControllerFixture f;
        f.load({f.todo(QStringLiteral("a"))});
        // Provokes a refusal with a known code just before the call under test. Without it, a
        // success that forgot to reset lastError would go unnoticed, because the code would have
        // been empty from the start. The refusal notifies too, which is why the notification count
        // is read after this helper and not before it.
        const auto leaveStaleError = [&] {
            QVERIFY(!f.controller.create({.title = QString()}));
            QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoTitleTooLong")));
        };

        // The create below is given no estimate, so rows that expect an estimate error are left
        // out: with "estimate 13" it would succeed, and with "estimate before subtask" it would
        // report the subtask. Rows where the title or note fails first still run with a bad
        // estimate, since create then gives the same code. "estimate 12" runs as well and simply
        // uses the default.
        if (estimate == 1 || !error.startsWith(u"estimated")) {
            leaveStaleError();
            const int before = f.notifications;
            const auto made = f.controller.create({.title = title, .note = note, .subtasks = subtasks});
            QCOMPARE(made.has_value(), !expected);
            QCOMPARE(f.controller.lastError(), expected);
            QCOMPARE(f.notifications, before + 1);
            // The collection starts with the one loaded to-do "a". A refused create must leave
            // that single entry, and an accepted one makes it two.
            QCOMPARE(f.controller.size(), expected ? 1 : 2);
        }

        // The stale code is needed a second time, because a successful create has just cleared it
        // and some rows skipped the create altogether.
        leaveStaleError();
        const int before = f.notifications;
        // Starting from the stored to-do means that the edit differs from it in just the four
        // fields set below, so a refusal can come only from one of those.
        TodoEdit edit = TodoEdit::of(f.stored(QStringLiteral("a")));
        edit.title = title;
        edit.note = note;
        edit.estimatedPomodoros = estimate;
        edit.subtasks = subtasks;
        QCOMPARE(f.controller.update(f.stored(QStringLiteral("a")), edit), !expected);
        QCOMPARE(f.controller.lastError(), expected);
        QCOMPARE(f.notifications, before + 1);
        if (expected)
            QCOMPARE(f.stored(QStringLiteral("a")).title, QStringLiteral("a"));
        else
            QCOMPARE(f.stored(QStringLiteral("a")).title, trimText(title));
    }

    void createBuildsTheStoredForm()
    {
        TodoControllerFixture f;
        // The only loaded to-do is a tombstone with place 7, chosen so that the new to-do's place
        // shows whether deleted entries are counted: 8 if they are, 0 if they are not.
        f.load({f.todo(QStringLiteral("old")).copyWith({.sortOrder = 7, .deletedAt = f.clock.now()})});
        const DateTime now = f.clock.now();
        // Most values are given in an untidy form, with blanks, duplicates, a legacy colour and a
        // blank subtask, and the checks below name the tidy form that must be stored. Fields left
        // out here, such as the estimate, show the defaults.
        const auto made = f.controller.create({
            .title = QStringLiteral("  Write report \n"),
            .note = QStringLiteral("   "),
            .categoryId = QStringLiteral(" work "),
            .categoryIds = {QStringLiteral("work"), QStringLiteral(" "), QStringLiteral("home "),
                            QStringLiteral("work")},
            .priority = TodoPriority::high,
            .isNimboTask = true,
            .backgroundColorId = QStringLiteral("lemon"),
            .subtasks = {{QStringLiteral("x"), QStringLiteral("  step  "), true},
                         {QStringLiteral("y"), QStringLiteral(" "), false}},
            .groupId = QStringLiteral(" g1 "),
        });
        QVERIFY(made);
        QCOMPARE(made->title, QStringLiteral("Write report"));
        QCOMPARE(made->note, std::nullopt);
        QCOMPARE(made->categoryId, QStringLiteral("work"));
        // Four entries shrink to two: the names are trimmed, the blank one is dropped, and the
        // second "work" is dropped as a duplicate. The first appearance decides the order, so
        // "work" stays ahead of "home".
        QCOMPARE(made->categoryIds, (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
        QCOMPARE(made->priority, TodoPriority::high);
        QVERIFY(made->isNimboTask);
        QCOMPARE(made->backgroundColorId, std::optional(QStringLiteral("peach")));
        // The blank second subtask disappears without an error, whereas a blank to-do title is
        // refused. The one that stays keeps its id and its completed mark, and only its title is
        // trimmed.
        QCOMPARE(made->subtasks, (QList<TodoSubtask>{{QStringLiteral("x"), QStringLiteral("step"), true}}));
        QCOMPARE(made->groupId, std::optional(QStringLiteral("g1")));
        // Tombstones count for the next place.
        QCOMPARE(made->sortOrder, 8);
        QCOMPARE(made->createdAt, now);
        QCOMPARE(made->updatedAt, now);
        QCOMPARE(made->status, TodoStatus::pending);
        QCOMPARE(made->estimatedPomodoros, 1);
        QCOMPARE(made->nimboQueueOrder, 0);
        // This stored flag is not what decides whether a badge is shown: newBadge below expects a
        // freshly created to-do to have a visible one. Ask isNewBadgeVisible rather than reading
        // the field.
        QVERIFY(!made->showNewBadge);
        // The returned value must be equal to the stored one, so a caller can go on using what
        // create gave back without looking it up again.
        QCOMPARE(f.controller.todoById(made->id), made);
        // Loading the tombstone marked nothing, so the new to-do alone waits for upload.
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{made->id});

        // One list named twice is one list; a blank one is the default list; the default group
        // is no group.
        const auto single = f.controller.create({.title = QStringLiteral("b"),
                                                 .categoryId = QStringLiteral("work"),
                                                 .categoryIds = {QStringLiteral("work")},
                                                 .groupId = QStringLiteral("group_default")});
        // The further lists are stored only when there is more than one list. With a single list,
        // categoryId already says everything and the list of ids is kept empty; setCategoryId
        // relies on the same form.
        QCOMPARE(single->categoryIds, QStringList());
        QCOMPARE(single->groupId, std::nullopt);
        QCOMPARE(single->sortOrder, 9);
        QCOMPARE(f.controller.create({.title = QStringLiteral("c")})->categoryId, QStringLiteral("todo_cat_work"));
    }

    void firstToDoTakesPlaceZero()
    {
        TodoControllerFixture f;
        // Places are counted across the whole collection and not per list: "a" in list x gets 0,
        // and "b" gets 1 although it is the first to-do in list y. An empty collection starts at
        // 0.
        QCOMPARE(f.controller.create({.title = QStringLiteral("a"), .categoryId = QStringLiteral("x")})->sortOrder, 0);
        QCOMPARE(f.controller.create({.title = QStringLiteral("b"), .categoryId = QStringLiteral("y")})->sortOrder, 1);
    }

    // The clock stands still: ids must still never repeat, for to-dos and for subtask batches.
    void idsNeverRepeat()
    {
        TodoControllerFixture f;
        QSet<QString> ids;
        // All fifty to-dos share one clock time and one title, so an id built from these alone
        // would repeat and the set would end up with fewer than 50 entries.
        for (int i = 0; i < 50; ++i)
            ids.insert(f.controller.create({.title = QStringLiteral("t")})->id);
        QCOMPARE(ids.size(), 50);

        // This copy has no subtasks and is passed to both appends. The second call must therefore
        // add to the stored to-do; if it built on the copy, it would overwrite the first batch and
        // two subtasks would be left instead of four.
        const Todo first = f.controller.todos().first();
        QVERIFY(f.controller.appendSubtasks(first, {QStringLiteral("one"), QStringLiteral("two")}));
        QVERIFY(f.controller.appendSubtasks(first, {QStringLiteral("one"), QStringLiteral("two")}));
        QSet<QString> subtaskIds;
        for (const TodoSubtask &subtask : f.stored(first.id).subtasks) {
            // The ending is the position within one batch, so both batches end in _0 and _1. What
            // keeps them apart is the part in front, which must differ between two calls made at
            // the same clock time: two batches of two have to give four distinct ids.
            QVERIFY2(subtask.id.endsWith(u"_0") || subtask.id.endsWith(u"_1"), qPrintable(subtask.id));
            subtaskIds.insert(subtask.id);
        }
        QCOMPARE(subtaskIds.size(), 4);
    }

    void colourNormalisation_data()
    {
        QTest::addColumn<QString>("given");  // "<absent>" for none
        QTest::addColumn<QString>("stored"); // "<absent>" for none
        const QString absent = QStringLiteral("<absent>");
        // A colour is stored in one of three forms: a known name, an importance level as text, or
        // a hexadecimal value after a hash. Two legacy names are replaced by their present
        // counterparts. Whatever fits none of these is stored as no colour, and the to-do is still
        // created: a bad colour is not an error, unlike a title that is too long.
        QTest::newRow("named") << "sage"
                               << "sage";
        QTest::newRow("legacy lemon") << "lemon"
                                      << "peach";
        QTest::newRow("legacy cream") << "cream"
                                      << "blush";
        QTest::newRow("importance") << "5"
                                    << "5";
        QTest::newRow("custom") << "#ff8800"
                                << "#ff8800";
        QTest::newRow("custom with alpha") << "#80ff8800"
                                           << "#80ff8800";
        QTest::newRow("none") << "none" << absent;
        QTest::newRow("absent") << absent << absent;
        QTest::newRow("bad hexadecimal") << "#zz" << absent;
        QTest::newRow("hash alone") << "#" << absent;
        // Level 5 is accepted a few rows above and 6 is not, which marks the upper end of the
        // importance scale.
        QTest::newRow("level 6") << "6" << absent;
        QTest::newRow("wrong case") << "Sage" << absent;
    }

    void colourNormalisation()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        // The data columns are plain strings and cannot hold an empty optional, so a marker text
        // stands for "no colour" in both the input and the expected value.
        const auto read = [](const QString &text) { return text == u"<absent>" ? std::nullopt : std::optional(text); };
        TodoControllerFixture f;
        const auto made = f.controller.create({.title = QStringLiteral("t"), .backgroundColorId = read(given)});
        QCOMPARE(made->backgroundColorId, read(stored));

        // update: the same rule, and a colour that normalises to none clears the stored one.
        f.controller.create({.title = QStringLiteral("u"), .backgroundColorId = QStringLiteral("mint")});
        // A new to-do goes to the end of the collection, so last() is the one just created. It
        // starts with a stored colour on purpose: for the rows that expect none, keeping the old
        // colour and clearing it would otherwise look the same.
        const Todo colored = f.controller.todos().last();
        TodoEdit edit = TodoEdit::of(colored);
        edit.backgroundColorId = read(given);
        QVERIFY(f.controller.update(colored, edit));
        QCOMPARE(f.stored(colored.id).backgroundColorId, read(stored));
    }

    // A screen may hold a copy taken before a Nimbo report or a sync changed the to-do; saving its
    // edit writes the edited fields and keeps everything else as stored now.
    void updateKeepsWhatChangedSinceTheCopy()
    {
        TodoControllerFixture f;
        const DateTime day = DateTime::local(2026, 3, 20);
        f.load({f.todo(QStringLiteral("a"))
                    .copyWith(
                        {.isNimboTask = true, .plannedDate = day, .reminderAt = day, .groupId = QStringLiteral("g")})});
        // The copy is taken before the two changes below, as an open editor would hold it. From
        // then on it is wrong about the execution state and the status, and saving must not write
        // those old values back.
        const Todo copy = f.stored(QStringLiteral("a"));
        f.controller.setExecutionState(
            {.todoId = QStringLiteral("a"), .status = QStringLiteral("running"), .summary = QStringLiteral("busy")});
        f.controller.toggleCompleted(copy);
        // Both changes above marked the to-do as dirty. Draining it here makes the check at the
        // end show that the update marks it again.
        f.controller.takeDirtyIds();

        f.clock.advanceSeconds(60);
        TodoEdit edit = TodoEdit::of(copy);
        edit.title = QStringLiteral("renamed");
        // A blank list in an edit does not leave the to-do without a list; it moves to the default
        // list, just as on creation.
        edit.categoryId = QStringLiteral("  ");
        edit.plannedDate = day.addDays(1);
        // An empty reminder in an edit means "leave it as it is", so removing a date needs a flag
        // of its own. The second update below shows the other half of this rule with the planned
        // date.
        edit.clearReminderAt = true;
        QVERIFY(f.controller.update(copy, edit));
        const Todo after = f.stored(QStringLiteral("a"));
        QCOMPARE(after.title, QStringLiteral("renamed"));
        QCOMPARE(after.categoryId, QStringLiteral("todo_cat_work"));
        QCOMPARE(after.plannedDate, std::optional(day.addDays(1)));
        QCOMPARE(after.reminderAt, std::nullopt);
        QCOMPARE(after.updatedAt, f.clock.now());
        QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("running")));
        QCOMPARE(after.status, TodoStatus::completed);
        QCOMPARE(after.groupId, std::optional(QStringLiteral("g")));
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{QStringLiteral("a")});

        // Neither a date nor the clear flag: the stored date stays.
        edit = TodoEdit::of(after);
        // The date is emptied without setting the clear flag. The stored date must survive, so a
        // screen that knows nothing of planned dates cannot erase one by saving.
        edit.plannedDate.reset();
        QVERIFY(f.controller.update(after, edit));
        QCOMPARE(f.stored(QStringLiteral("a")).plannedDate, std::optional(day.addDays(1)));
    }

    void updateOfAMissingToDoIsSilent()
    {
        TodoControllerFixture f;
        // Leaves a code behind, so that the last check can show that the update of an unknown
        // to-do does not reset lastError.
        f.controller.create({.title = QString()});
        const int before = f.notifications;
        const Todo gone = f.todo(QStringLiteral("gone"));
        TodoEdit edit = TodoEdit::of(gone);
        // The title is too long on purpose. A failed validation would notify, so the unchanged
        // count shows that the to-do is looked up before its fields are checked, and that an
        // unknown id ends the call right there.
        edit.title = repeat(u"x", 200);
        QVERIFY(!f.controller.update(gone, edit));
        QCOMPARE(f.notifications, before);
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoTitleTooLong")));
    }

    // A sync deleted the to-do while an editor still held it: the save must neither store the edit
    // on the tombstone nor bring it back, and it says why it failed.
    void updateOfADeletedToDoIsRefused()
    {
        TodoControllerFixture f;
        f.load({f.todo(QStringLiteral("a"))});
        // Taken before the delete, so the copy carries no sign that the to-do is gone. The refusal
        // has to come from the stored record.
        const Todo held = f.stored(QStringLiteral("a"));
        f.clock.advanceSeconds(5);
        f.controller.deleteTodo(held);
        const Todo tombstone = f.stored(QStringLiteral("a"));
        // The delete marked the tombstone for upload. Once that mark is taken, an empty dirty list
        // at the end means that the refused edit added nothing.
        f.controller.takeDirtyIds();
        const int before = f.notifications;

        // Moves the clock again, so that an update which merely touched the tombstone would give
        // it a later updatedAt and fail the comparison with the copy taken above.
        f.clock.advanceSeconds(5);
        TodoEdit edit = TodoEdit::of(held);
        edit.title = QStringLiteral("edited after the delete");
        QVERIFY(!f.controller.update(held, edit));
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoNotFound")));
        // A tombstone is refused with a notification and its own code, whereas an id that the
        // controller does not hold at all is ignored in silence, as the test above shows.
        QCOMPARE(f.notifications, before + 1);
        QVERIFY(f.stored(QStringLiteral("a")) == tombstone);
        QVERIFY(f.controller.takeDirtyIds().isEmpty());
    }

    void completion_data()
    {
        QTest::addColumn<bool>("nimbo");
        QTest::addColumn<QString>("execution");
        QTest::addColumn<bool>("queuedCompletion");
        QTest::newRow("queued Nimbo task") << true << "queued" << true;
        QTest::newRow("running Nimbo task") << true << "running" << false;
        QTest::newRow("finished Nimbo task") << true << "completed" << false;
        // The execution state alone is not enough: the to-do must also be a Nimbo task. With the
        // flag off, the queued state is left over from earlier and has to stay as it is.
        QTest::newRow("plain to-do with a stale queued state") << false << "queued" << false;
    }

    // Completing closes the subtasks; a Nimbo task that was still waiting in the queue is closed
    // as never run; a running one keeps its state (the Worker reports its own end). Reopening
    // keeps the first completion and the subtasks.
    void completion()
    {
        QFETCH(bool, nimbo);
        QFETCH(QString, execution);
        QFETCH(bool, queuedCompletion);
        TodoControllerFixture f;
        const DateTime earlier = f.clock.now().addSeconds(-600);
        // The extra fields are filled so that both outcomes can be seen. Closing a queued task has
        // to clear the pause, the interrupt time and the steer note and replace the summary; in
        // the other rows the same values must come through unchanged. One subtask is open and one
        // is done, so a count of 2 afterwards shows that the open one was closed.
        const Todo todo = f.todo(QStringLiteral("a"))
                              .copyWith({
                                  .isNimboTask = nimbo,
                                  .nimboExecutionStatus = execution,
                                  .nimboExecutionSummary = QStringLiteral("before"),
                                  .nimboPaused = true,
                                  .nimboInterruptRequestedAt = earlier,
                                  .nimboSteerNote = QStringLiteral("steer"),
                                  .subtasks = QList<TodoSubtask>{{QStringLiteral("s1"), QStringLiteral("one"), false},
                                                                 {QStringLiteral("s2"), QStringLiteral("two"), true}},
                              });
        f.load({todo});
        QList<Todo> reported;
        // The callback runs for a Nimbo task in any of the tested execution states, and it
        // receives the to-do as stored after completion. It must not run for a plain to-do, nor
        // when the to-do is reopened: the last check still counts one report.
        f.controller.setOnNimboTaskCompleted([&](const Todo &done) { reported.append(done); });

        f.controller.toggleCompleted(todo);
        const Todo done = f.stored(QStringLiteral("a"));
        QCOMPARE(done.status, TodoStatus::completed);
        QCOMPARE(done.firstCompletedAt, std::optional(f.clock.now()));
        QCOMPARE(done.completedSubtaskCount(), 2);
        QCOMPARE(f.notifications, 1);
        QCOMPARE(reported, nimbo ? QList<Todo>{done} : QList<Todo>{});
        if (queuedCompletion) {
            QCOMPARE(done.nimboExecutionStatus, std::optional(QStringLiteral("completed")));
            // The fixed text says that the to-do was not run because it was marked as completed
            // while it was queued. Changing the wording in the controller means changing it here
            // too.
            QCOMPARE(done.nimboExecutionSummary,
                     std::optional(QStringLiteral("未执行：待办在排队期间被直接标记完成。")));
            QVERIFY(!done.nimboPaused);
            QCOMPARE(done.nimboInterruptRequestedAt, std::nullopt);
            QCOMPARE(done.nimboSteerNote, std::nullopt);
        } else {
            QCOMPARE(done.nimboExecutionStatus, std::optional(execution));
            QCOMPARE(done.nimboExecutionSummary, std::optional(QStringLiteral("before")));
            QVERIFY(done.nimboPaused);
            QCOMPARE(done.nimboInterruptRequestedAt, std::optional(earlier));
        }

        // Moves the clock so that the first completion time can be told apart from the time of
        // reopening. If reopening stamped or cleared firstCompletedAt, the comparison with the
        // earlier value would fail.
        f.clock.advanceSeconds(30);
        f.controller.toggleCompleted(todo); // a stale copy still says pending: the stored status decides
        const Todo reopened = f.stored(QStringLiteral("a"));
        QCOMPARE(reopened.status, TodoStatus::pending);
        QCOMPARE(reopened.firstCompletedAt, done.firstCompletedAt);
        QCOMPARE(reopened.completedSubtaskCount(), 2);
        QCOMPARE(reported.size(), nimbo ? 1 : 0);
    }

    void completingAnArchivedToDoClearsTheArchiveTime()
    {
        TodoControllerFixture f;
        // Three days back, so that stamping the present time by mistake would show. The first
        // completion is set once and must survive this second one.
        const DateTime first = f.clock.now().addDays(-3);
        f.load(
            {f.todo(QStringLiteral("a"))
                 .copyWith({.status = TodoStatus::archived, .firstCompletedAt = first, .archivedAt = f.clock.now()})});
        // The toggle takes an archived to-do to completed, not back to pending. Its archive time
        // has to go with the old status, or the to-do would carry a date that no longer applies.
        f.controller.toggleCompleted(f.stored(QStringLiteral("a")));
        const Todo after = f.stored(QStringLiteral("a"));
        QCOMPARE(after.status, TodoStatus::completed);
        QCOMPARE(after.archivedAt, std::nullopt);
        QCOMPARE(after.firstCompletedAt, std::optional(first));
    }

    void subtasks()
    {
        TodoControllerFixture f;
        f.load({f.todo(QStringLiteral("a"))
                    .copyWith({.subtasks = QList<TodoSubtask>{{QStringLiteral("s1"), QStringLiteral("one"), false}}})});
        const Todo stale = f.todo(QStringLiteral("a")); // no subtasks: the stored ones count

        // The blank second title is skipped and the first is trimmed, so one subtask joins the
        // stored one. The copy that is passed in serves to find the to-do; its empty subtask list
        // does not replace the stored list.
        QVERIFY(f.controller.appendSubtasks(stale, {QStringLiteral(" two "), QStringLiteral("  ")}));
        QList<TodoSubtask> now = f.stored(QStringLiteral("a")).subtasks;
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0].id, QStringLiteral("s1"));
        QCOMPARE(now[1].title, QStringLiteral("two"));
        QVERIFY(!now[1].completed);
        QCOMPARE(f.notifications, 1);

        // A title of 61 units refuses the whole call. The subtasks stay exactly as they were, but
        // the refusal notifies, since lastError has changed.
        QVERIFY(!f.controller.appendSubtasks(stale, {repeat(u"x", 61)}));
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoSubtaskTitleTooLong")));
        QCOMPARE(f.stored(QStringLiteral("a")).subtasks, now);
        QCOMPARE(f.notifications, 2);

        QVERIFY(f.controller.toggleSubtaskCompleted(stale, QStringLiteral("s1")));
        QCOMPARE(f.controller.lastError(), std::nullopt);
        QVERIFY(f.stored(QStringLiteral("a")).subtasks[0].completed);
        // An unknown subtask id returns false without a notification, so the count stands at 3:
        // the append, the refused append and the toggle.
        QVERIFY(!f.controller.toggleSubtaskCompleted(stale, QStringLiteral("nope")));
        QCOMPARE(f.notifications, 3);
    }

    // The to-do went away (deleted on another device, archived) while the user added subtasks:
    // the refusal carries its own code, not whatever an earlier refusal left.
    void appendingToAMissingToDoIsRefusedWithACode()
    {
        TodoControllerFixture f;
        f.controller.create({.title = QString()});
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoTitleTooLong")));
        // Read after the refused create, because that refusal has already notified once.
        const int before = f.notifications;
        QVERIFY(!f.controller.appendSubtasks(f.todo(QStringLiteral("gone")), {QStringLiteral("one")}));
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoNotFound")));
        QCOMPARE(f.notifications, before + 1);
        // Neither refused call may leave anything behind. In particular, appending must not create
        // the missing to-do.
        QVERIFY(f.controller.todos().isEmpty());

        // Deleted here: only its tombstone is left, which takes no steps.
        const Todo deleted = *f.controller.create({.title = QStringLiteral("soon gone")});
        f.controller.deleteTodo(deleted);
        QVERIFY(!f.controller.appendSubtasks(deleted, {QStringLiteral("one")}));
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoNotFound")));
        QVERIFY(f.stored(deleted.id).subtasks.isEmpty());
    }

    void deleteLeavesATombstone()
    {
        TodoControllerFixture f;
        f.load({f.todo(QStringLiteral("a"))});
        f.clock.advanceSeconds(5);
        // The argument is a fresh value, not the stored one, so the delete goes by the id. The
        // record stays in the collection with deletedAt set and is marked for upload, which is how
        // other devices can learn of the deletion.
        f.controller.deleteTodo(f.todo(QStringLiteral("a")));
        const Todo tombstone = f.stored(QStringLiteral("a"));
        QCOMPARE(tombstone.deletedAt, std::optional(f.clock.now()));
        QCOMPARE(tombstone.updatedAt, f.clock.now());
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{QStringLiteral("a")});
        // Deleting an unknown id does nothing and does not notify, so the count stays at 1.
        f.controller.deleteTodo(f.todo(QStringLiteral("gone")));
        QCOMPARE(f.notifications, 1);
    }

    void drains()
    {
        TodoControllerFixture f;
        const Todo done = f.todo(QStringLiteral("done")).copyWith({.status = TodoStatus::completed});
        f.load({f.todo(QStringLiteral("a")), done, f.todo(QStringLiteral("b"))});
        f.controller.markDirty({QStringLiteral("b"), QStringLiteral("a")});
        f.controller.deleteTodo(f.todo(QStringLiteral("done")));
        // Replaces the collection after changes were already waiting. Those marks belong to the
        // old contents and must be gone, or they would be uploaded on behalf of the restored ones.
        f.controller.restore({f.todo(QStringLiteral("a")), done, f.todo(QStringLiteral("b"))});
        QCOMPARE(f.controller.takeDirtyIds(), QStringList()); // restore empties everything

        const int before = f.notifications;
        f.controller.markDirty({QStringLiteral("b"), QStringLiteral("a")});
        QCOMPARE(f.notifications, before); // markDirty does not notify
        // The stored to-do is completed, so this toggle reopens it. It is toggled back further
        // down, because archive does not take a pending to-do.
        f.controller.toggleCompleted(f.todo(QStringLiteral("done")));
        // Both ids are marked already. The expected order b, a, done shows that marking an id
        // again neither doubles it nor moves it to the end.
        f.controller.markDirty({QStringLiteral("b"), QStringLiteral("done")});
        QCOMPARE(f.controller.takeDirtyIds(),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("done")}));
        QCOMPARE(f.controller.takeDirtyIds(), QStringList());

        f.controller.toggleCompleted(f.todo(QStringLiteral("done")));
        // The toggle just above marked this to-do as dirty. Archiving has to take that mark away
        // and queue a server delete instead; an upload left in the set would put the record back
        // on the server.
        const auto archived = f.controller.archive(f.todo(QStringLiteral("done")));
        QVERIFY(archived);
        QCOMPARE(f.controller.takeDirtyIds(), QStringList()); // an archived to-do is deleted, not uploaded
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList{QStringLiteral("done")});
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList());
        // The queue holds the to-do in its archived form, equal to the value that archive
        // returned. Each take function empties what it hands out, so the root has to keep the
        // result or give it back, as handingBack shows.
        QCOMPARE(f.controller.takeColdArchiveQueue(), QList<Todo>{*archived});
        QCOMPARE(f.controller.takeColdArchiveQueue(), QList<Todo>());
    }

    // What the root takes and cannot use goes back: server deletes that could not be queued, and
    // archived to-dos whose archive write failed (without their server deletes).
    void handingBack()
    {
        TodoControllerFixture f;
        const Todo done = f.todo(QStringLiteral("done")).copyWith({.status = TodoStatus::completed});
        const Todo old = f.todo(QStringLiteral("old")).copyWith({.status = TodoStatus::completed});
        f.load({f.todo(QStringLiteral("a")), done, old});
        const Todo archived = *f.controller.archive(done);
        f.controller.archive(old);
        QList<Todo> queue = f.controller.takeColdArchiveQueue();
        QStringList deletes = f.controller.takePendingRemoteDeleteIds();
        QCOMPARE(deletes, (QStringList{QStringLiteral("done"), QStringLiteral("old")}));
        // With the deletes back in the queue, the next step has something to withdraw. The to-dos
        // return to the collection, so deleting their server records would lose them there.
        f.controller.returnPendingRemoteDeletes(deletes);

        f.controller.takeDirtyIds();
        const int notified = f.notifications;
        f.controller.returnFromFailedColdArchive(queue);
        QCOMPARE(f.notifications, notified + 1);
        QCOMPARE(f.ids(f.controller.todos()),
                 (QStringList{QStringLiteral("a"), QStringLiteral("done"), QStringLiteral("old")}));
        // The to-do returns as archived, not as completed. That status makes it due again for
        // coldArchiveDue, so a failed write can be repeated on a later pass.
        QCOMPARE(*f.controller.todoById(QStringLiteral("done")), archived);
        // Coming back is not an edit: nothing is marked for upload, because the server still has
        // the record whose delete was withdrawn.
        QCOMPARE(f.controller.takeDirtyIds(), QStringList());
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList());
        // Present again: not doubled, no notification.
        f.controller.returnFromFailedColdArchive(queue);
        QCOMPARE(f.controller.size(), 3);
        QCOMPARE(f.notifications, notified + 1);
    }

    // The root drains the controller from inside its notification and may change it again there;
    // the operation that notified must return its own result and leave a consistent collection.
    void listenersMayCallBackIn()
    {
        TodoControllerFixture f;
        // The listener adds up what it drains over all its calls, so a doubled or missing id shows
        // in the totals at the end.
        QStringList drained;
        QList<Todo> archivedSeen;
        bool completeOnce = true;
        // Serves as the context of the connection. It is declared after the variables that the
        // lambda refers to and is therefore destroyed before them, which ends the connection while
        // they still exist.
        QObject listener;
        QObject::connect(&f.controller, &TodoController::changed, &listener, [&] {
            drained += f.controller.takeDirtyIds();
            archivedSeen += f.controller.takeColdArchiveQueue();
            // A snapshot keeps its contents while the collection changes, so last() below is valid
            // after the toggle and even after the archive. It also means that both calls get the
            // to-do as it was when pending; archive works because it goes by the stored status.
            const TodoSnapshot all = f.controller.todos();
            if (completeOnce && !all.isEmpty()) {
                // Cleared before the two calls, since each of them notifies and enters this lambda
                // again. If it were cleared afterwards, the nested run would toggle the to-do a
                // second time.
                completeOnce = false;
                f.controller.toggleCompleted(all.last());
                f.controller.archive(all.last());
            }
        });

        const auto made = f.controller.create({.title = QStringLiteral("t")});
        QVERIFY(made);
        QCOMPARE(made->status, TodoStatus::pending); // the value as created, not as changed later
        // Drained at the create and again at the completion; the archive took it out of the set.
        QCOMPARE(drained, (QStringList{made->id, made->id}));
        QCOMPARE(archivedSeen.size(), 1);
        QCOMPARE(archivedSeen.first().id, made->id);
        QVERIFY(f.controller.todos().isEmpty());
        QCOMPARE(f.controller.todoById(made->id), std::nullopt);
        // The listener drains the dirty ids and the archive queue but not the server deletes, so
        // the one from the archive is still waiting here.
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList{made->id});
    }

    void archive()
    {
        TodoControllerFixture f;
        const DateTime reminder = f.clock.now().addDays(1);
        const DateTime earlier = f.clock.now().addDays(-2);
        f.load(
            {f.todo(QStringLiteral("open")),
             f.todo(QStringLiteral("done")).copyWith({.status = TodoStatus::completed, .reminderAt = reminder}),
             f.todo(QStringLiteral("marked")).copyWith({.status = TodoStatus::archived, .archivedAt = earlier}),
             f.todo(QStringLiteral("gone")).copyWith({.status = TodoStatus::completed, .deletedAt = f.clock.now()})});

        // Three kinds are turned away: a pending to-do, a completed one that is already a
        // tombstone, and an id that is not held. Each returns an empty optional without a
        // notification, and nothing leaves the collection.
        QCOMPARE(f.controller.archive(f.todo(QStringLiteral("open"))), std::nullopt);
        QCOMPARE(f.controller.archive(f.todo(QStringLiteral("gone"))), std::nullopt);
        QCOMPARE(f.controller.archive(f.todo(QStringLiteral("absent"))), std::nullopt);
        QCOMPARE(f.notifications, 0);
        QCOMPARE(f.controller.size(), 4);

        f.controller.create({.title = QString()}); // leaves a code for the archive to clear
        // Five seconds before the clock time, so the checks can tell that the given moment is used
        // for both archivedAt and updatedAt, not the clock.
        const DateTime moment = f.clock.now().addSeconds(-5);
        // The value passed in is pending, while the stored one is completed. The archive goes
        // through, so the stored status decides here as it does for toggleCompleted.
        const auto archived = f.controller.archive(f.todo(QStringLiteral("done")), true, moment);
        QVERIFY(archived);
        QCOMPARE(archived->status, TodoStatus::archived);
        QCOMPARE(archived->archivedAt, std::optional(moment));
        QCOMPARE(archived->updatedAt, moment);
        QCOMPARE(archived->reminderAt, std::nullopt);
        QCOMPARE(f.controller.lastError(), std::nullopt);
        QCOMPARE(f.controller.todoById(QStringLiteral("done")), std::nullopt);

        const int before = f.notifications;
        // The second argument turns the notification off. No moment is given, so updatedAt takes
        // the clock time, while the archive time from two days ago is kept.
        const auto quiet = f.controller.archive(f.todo(QStringLiteral("marked")), false);
        QCOMPARE(quiet->archivedAt, std::optional(earlier)); // an existing archive time stays
        QCOMPARE(quiet->updatedAt, f.clock.now());
        QCOMPARE(f.notifications, before);
    }

    void coldArchiveDue_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("inArchive");
        QTest::addColumn<QStringList>("archived");
        // Listed in collection order and not grouped by reason: "old" stands between the two
        // marked ones. The rows with limited room take the front part of this list.
        const QStringList all{QStringLiteral("marked1"), QStringLiteral("old"), QStringLiteral("marked2")};
        QTest::newRow("automatic") << true << 0 << all;
        QTest::newRow("by hand only") << false << 0
                                      << QStringList{QStringLiteral("marked1"), QStringLiteral("marked2")};
        // The archive holds at most 20000 to-dos. With 19998 inside there is room for two, which
        // go to marked1 and old, and marked2 has to wait although it was marked by hand.
        QTest::newRow("room for two") << true << 19998 << all.mid(0, 2);
        QTest::newRow("room for one") << true << 19999 << all.mid(0, 1);
        QTest::newRow("full") << true << 20000 << QStringList();
        // More entries than the limit must count as no room at all. The difference, 20000 minus
        // 25000, is negative and must not be taken as a number of to-dos to move.
        QTest::newRow("over full") << true << 25000 << QStringList();
    }

    // Marked to-dos always go; completed ones after a week when automatic archiving is on, unless
    // Nimbo is still busy with them; never more than the archive has room for, in collection order.
    void coldArchiveDue()
    {
        QFETCH(bool, automatic);
        QFETCH(int, inArchive);
        QFETCH(QStringList, archived);
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        const auto completedAgo = [&](const QString &id, qint64 seconds) {
            return f.todo(id).copyWith({.status = TodoStatus::completed, .firstCompletedAt = now.addSeconds(-seconds)});
        };
        // A week is 604800 seconds. "recent" is 60 seconds short of it and stays, while "old" is
        // exactly a week old and goes, so the limit itself already counts as due. "busy" is two
        // weeks old and stays because it is still running.
        const qint64 week = 7 * 24 * 3600;
        f.load({
            f.todo(QStringLiteral("marked1")).copyWith({.status = TodoStatus::archived}),
            completedAgo(QStringLiteral("recent"), week - 60),
            completedAgo(QStringLiteral("old"), week),
            completedAgo(QStringLiteral("busy"), week * 2)
                .copyWith({.isNimboTask = true, .nimboExecutionStatus = QStringLiteral("running")}),
            f.todo(QStringLiteral("tombstone")).copyWith({.status = TodoStatus::archived, .deletedAt = now}),
            f.todo(QStringLiteral("open")),
            f.todo(QStringLiteral("marked2")).copyWith({.status = TodoStatus::archived}),
        });

        const QList<Todo> moved = f.controller.coldArchiveDue(automatic, inArchive);
        QCOMPARE(f.ids(moved), archived);
        // The whole batch is announced once, however many to-dos move, and a pass that moves
        // nothing stays silent. A listener that drains on each notification thus gets the batch in
        // one piece.
        QCOMPARE(f.notifications, archived.isEmpty() ? 0 : 1);
        QCOMPARE(f.ids(f.controller.takeColdArchiveQueue()), archived);
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), archived);
        // Seven to-dos were loaded. The tombstone is never moved, although its status is archived,
        // so it is among those that remain in every row.
        QCOMPARE(f.controller.size(), 7 - archived.size());
        for (const Todo &todo : moved) {
            QCOMPARE(todo.status, TodoStatus::archived);
            QCOMPARE(todo.archivedAt, std::optional(now));
            QCOMPARE(f.controller.todoById(todo.id), std::nullopt);
        }
    }

    // Archiving deleted the server record; a tombstone there wins over any later upload of the
    // same id, so a restore that kept the id would vanish again at the next pull.
    void restoringFromTheArchiveGivesANewId()
    {
        TodoControllerFixture f;
        const NimboExecutionRun run{.conversationId = QStringLiteral("c1"), .status = QStringLiteral("completed")};
        f.load({f.todo(QStringLiteral("a"))
                    .copyWith({
                        .note = QStringLiteral("note"),
                        .status = TodoStatus::completed,
                        .firstCompletedAt = f.clock.now().addDays(-9),
                        .reminderAt = f.clock.now().addDays(1),
                        .nimboExecutionRuns = QList<NimboExecutionRun>{run},
                        .subtasks = QList<TodoSubtask>{{QStringLiteral("s1"), QStringLiteral("one"), true}},
                    })});
        // Kept for comparison: the restored copy must have the same note, subtasks, runs and
        // creation time, even though its id is new.
        const Todo original = f.stored(QStringLiteral("a"));
        const Todo archived = *f.controller.archive(original);
        // Emptying the queue and the server deletes here plays the part of the root, so what is
        // found after the restore comes from the restore itself.
        f.controller.takeColdArchiveQueue();
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(),
                 QStringList{QStringLiteral("a")}); // the root queued the delete

        f.clock.advanceSeconds(3600);
        f.controller.restoreFromColdArchive(archived);
        QCOMPARE(f.controller.size(), 1);
        const Todo restored = f.controller.todos().first();
        QVERIFY(restored.id != QStringLiteral("a"));
        // The status comes from firstCompletedAt: set, the to-do returns as completed; missing, as
        // for "b" below, it returns as pending. The archived status itself does not tell which of
        // the two it was.
        QCOMPARE(restored.status, TodoStatus::completed);
        QCOMPARE(restored.archivedAt, std::nullopt);
        QCOMPARE(restored.reminderAt, std::nullopt);
        QCOMPARE(restored.updatedAt, f.clock.now());
        QCOMPARE(restored.note, original.note);
        QCOMPARE(restored.subtasks, original.subtasks);
        QCOMPARE(restored.nimboExecutionRuns, original.nimboExecutionRuns);
        QCOMPARE(restored.createdAt, original.createdAt);
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{restored.id});
        // The old id is no longer in the collection and its delete was already handed out, so the
        // restore has nothing to retire. The next test covers the case where the id is still held.
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList());
        QVERIFY(!f.controller.isNewBadgeVisible(restored));

        // Never completed: back to pending.
        f.controller.restoreFromColdArchive(
            f.todo(QStringLiteral("b")).copyWith({.status = TodoStatus::archived, .archivedAt = f.clock.now()}));
        QCOMPARE(f.controller.todos().last().status, TodoStatus::pending);
    }

    // The old id is still held (a pulled tombstone): the restored copy takes its place and the old
    // record is retired on the server.
    void restoringOverAnOldCopyRetiresIt()
    {
        TodoControllerFixture f;
        const Todo tombstone = f.todo(QStringLiteral("a")).copyWith({.deletedAt = f.clock.now()});
        // The tombstone sits between two others, so the position of the restored copy can be
        // checked: it must stand at index 1, not at the end.
        f.load({f.todo(QStringLiteral("first")), tombstone, f.todo(QStringLiteral("last"))});
        f.controller.restoreFromColdArchive(
            f.todo(QStringLiteral("a"))
                .copyWith({.status = TodoStatus::archived, .archivedAt = f.clock.now(), .deletedAt = f.clock.now()}));
        const TodoSnapshot all = f.controller.todos();
        QCOMPARE(all.size(), 3);
        QVERIFY(all[1].id != QStringLiteral("a"));
        QCOMPARE(all[1].deletedAt, std::nullopt);
        QCOMPARE(f.controller.todoById(QStringLiteral("a")), std::nullopt);
        // The entry was replaced in place under another id, so looking up the new id must find it
        // and the old one must find nothing.
        QCOMPARE(f.controller.todoById(all[1].id), all[1]);
        QCOMPARE(f.controller.takePendingRemoteDeleteIds(), QStringList{QStringLiteral("a")});
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{all[1].id});
    }

    void reorder_data()
    {
        // Colours of the visible list x, y, z (before the move), the move, the order after it
        // and the moved to-do's colour ("-" for none).
        QTest::addColumn<QStringList>("colors");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("movedColor");
        // The moved to-do takes the importance of its new neighbour below, or of the one above
        // when it lands last. Here z lands above x and takes its 5.
        QTest::newRow("above importance 5") << QStringList{"5", "3", "-"} << 2 << 0 << "zxy"
                                            << "5";
        // After the move x stands between y with 2 and z with 4. It takes the 4 from below, not
        // the 2 of the to-do it was dragged past.
        QTest::newRow("down onto a shade") << QStringList{"-", "2", "4"} << 0 << 1 << "yxz"
                                           << "4";
        // Now x is last, so z above it counts. That one has no shade, and x loses its own 4 rather
        // than keeping an importance that does not fit its place.
        QTest::newRow("to the end after an unshaded one") << QStringList{"4", "2", "-"} << 0 << 2 << "yzx"
                                                          << "-";
        // The neighbour above has no shade here either, but sage is a chosen colour and not an
        // importance level, so it is not cleared. A neighbour with a shade does replace it, as the
        // row "a named colour takes a shade" shows.
        QTest::newRow("a named colour stays") << QStringList{"sage", "2", "-"} << 0 << 2 << "yzx"
                                              << "sage";
        QTest::newRow("a custom colour stays") << QStringList{"#123456", "-", "-"} << 0 << 1 << "yxz"
                                               << "#123456";
        QTest::newRow("a named colour takes a shade") << QStringList{"1", "sage", "-"} << 1 << 0 << "yxz"
                                                      << "1";
        QTest::newRow("same importance") << QStringList{"3", "1", "3"} << 0 << 1 << "yxz"
                                         << "3";
    }

    void reorder()
    {
        QFETCH(QStringList, colors);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        QFETCH(QString, movedColor);
        const auto color = [](const QString &text) { return text == u"-" ? std::nullopt : std::optional(text); };
        TodoControllerFixture f;
        const DateTime then = f.clock.now().addDays(-1);
        QList<Todo> visible;
        for (int i = 0; i < 3; ++i) {
            Todo todo = f.todo(QString(QChar(u'x' + i)), then);
            todo.backgroundColorId = color(colors[i]);
            // The places start at 10, so finding 0, 1 and 2 afterwards shows that the visible list
            // was numbered afresh.
            todo.sortOrder = 10 + i;
            visible.append(todo);
        }
        // The collection holds the to-dos in another order, with one in between that the screen
        // does not show. The indexes refer to the visible list; "other" must keep its date, and it
        // must not be marked for upload.
        f.load({visible[2], f.todo(QStringLiteral("other"), then), visible[0], visible[1]});

        f.controller.reorder(TodoSnapshot::of(visible), from, to);
        QCOMPARE(f.notifications, 1);
        const QString movedId = visible[from].id;
        for (int position = 0; position < 3; ++position) {
            const Todo stored = f.stored(order.mid(position, 1));
            QCOMPARE(stored.sortOrder, position);
            QCOMPARE(stored.updatedAt, f.clock.now());
            // Only the moved to-do may change colour. The first letter of the id gives back its
            // index in the visible list, for example "y" minus "x" is 1.
            if (stored.id != movedId)
                QCOMPARE(stored.backgroundColorId, visible[stored.id[0].unicode() - u'x'].backgroundColorId);
        }
        QCOMPARE(f.stored(movedId).backgroundColorId, color(movedColor));
        QCOMPARE(f.stored(QStringLiteral("other")).updatedAt, then);
        const QStringList dirty = f.controller.takeDirtyIds();
        // Compared as a set, because which of the three is marked first is not part of the rule.
        // All three are uploaded, since each of them got a new place.
        QCOMPARE(QSet<QString>(dirty.begin(), dirty.end()),
                 (QSet<QString>{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
    }

    void reorderIgnoresBadIndexes_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("equal") << 1 << 1;
        // In a list of two the valid indexes are 0 and 1. The target is an index in the list and
        // not a gap between entries, so 2 does not mean "to the end".
        QTest::newRow("to the length") << 0 << 2;
        QTest::newRow("from the length") << 2 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void reorderIgnoresBadIndexes()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        TodoControllerFixture f;
        const QList<Todo> visible{f.todo(QStringLiteral("a")), f.todo(QStringLiteral("b"))};
        f.load(visible);
        f.controller.reorder(TodoSnapshot::of(visible), from, to);
        QCOMPARE(f.notifications, 0);
        QCOMPARE(f.controller.todos().toList(), visible);
        QCOMPARE(f.controller.takeDirtyIds(), QStringList());
    }

    void reorderIntoGroup()
    {
        TodoControllerFixture f;
        const DateTime then = f.clock.now().addDays(-1);
        const Todo x = f.todo(QStringLiteral("x"), then).copyWith({.backgroundColorId = QStringLiteral("5")});
        const Todo m = f.todo(QStringLiteral("m"), then)
                           .copyWith({.backgroundColorId = QStringLiteral("1"), .groupId = QStringLiteral("g1")});
        const Todo y = f.todo(QStringLiteral("y"), then)
                           .copyWith({.backgroundColorId = QStringLiteral("3"), .groupId = QStringLiteral("g2")});
        f.load({x, m, y});

        // Dropped between x and y: it takes y's importance (its new neighbour below) and the group.
        f.controller.reorderIntoGroup(m, TodoSnapshot::of({x, m, y}), QStringLiteral(" g2 "));
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.stored(QStringLiteral("m")).groupId, std::optional(QStringLiteral("g2")));
        QCOMPARE(f.stored(QStringLiteral("m")).backgroundColorId, std::optional(QStringLiteral("3")));
        // The places follow the list given: x is 0, m is 1 and y is 2.
        QCOMPARE(f.stored(QStringLiteral("m")).sortOrder, 1);
        QCOMPARE(f.stored(QStringLiteral("y")).sortOrder, 2);
        QCOMPARE(f.stored(QStringLiteral("y")).groupId, std::optional(QStringLiteral("g2")));

        // Dropped last into the default group: the last to-do's importance, no group.
        f.controller.reorderIntoGroup(m, TodoSnapshot::of({x, y, m}), QStringLiteral("group_default"));
        QCOMPARE(f.stored(QStringLiteral("m")).groupId, std::nullopt);
        QCOMPARE(f.stored(QStringLiteral("m")).sortOrder, 2);

        // Both calls must be ignored: in the first the to-do is missing from the list and from the
        // controller, in the second the list is empty. The count stays at 2 from the two real
        // moves.
        f.controller.reorderIntoGroup(f.todo(QStringLiteral("absent")), TodoSnapshot::of({x, y}), QStringLiteral("g1"));
        f.controller.reorderIntoGroup(m, TodoSnapshot(), QStringLiteral("g1"));
        QCOMPARE(f.notifications, 2);
    }

    void clearGroupId_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("cleared");
        // The id is trimmed before it is compared. The deleted to-do "c" is cleared as well, so no
        // reference to the removed group is left on a tombstone.
        QTest::newRow("a group") << " g1 " << QStringList{QStringLiteral("a"), QStringLiteral("c")};
        QTest::newRow("an unused group") << "g9" << QStringList();
        // One loaded to-do carries this very id, yet nothing is cleared: the default group is not
        // one that can be removed.
        QTest::newRow("the default group") << "group_default" << QStringList();
        QTest::newRow("blank") << "  " << QStringList();
    }

    void clearGroupId()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, cleared);
        TodoControllerFixture f;
        const DateTime then = f.clock.now().addDays(-1);
        f.load({f.todo(QStringLiteral("a"), then).copyWith({.groupId = QStringLiteral("g1")}),
                f.todo(QStringLiteral("b"), then).copyWith({.groupId = QStringLiteral("g2")}),
                f.todo(QStringLiteral("c"), then).copyWith({.deletedAt = then, .groupId = QStringLiteral("g1")}),
                f.todo(QStringLiteral("d"), then).copyWith({.groupId = QStringLiteral("group_default")})});
        f.controller.clearGroupId(group);
        QCOMPARE(f.notifications, cleared.isEmpty() ? 0 : 1);
        QCOMPARE(f.controller.takeDirtyIds(), cleared);
        for (const QString &id : cleared) {
            QCOMPARE(f.stored(id).groupId, std::nullopt);
            QCOMPARE(f.stored(id).updatedAt, f.clock.now());
        }
        QCOMPARE(f.stored(QStringLiteral("b")).groupId, std::optional(QStringLiteral("g2")));
    }

    void setCategoryId_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("further");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("stored"); // empty: unchanged
        // Choosing the list that a to-do is already in must not count as a change, even with
        // blanks around the id; otherwise a needless upload would follow. This is why the
        // unchanged rows compare the whole to-do, updatedAt included.
        QTest::newRow("already its only list") << "work" << QStringList() << " work " << QString();
        // An empty stored list and a blank target both stand for the default list, so there is
        // nothing to change, and the stored value stays empty instead of being filled in.
        QTest::newRow("blank means the default list") << "" << QStringList() << "  " << QString();
        QTest::newRow("another list") << "work" << QStringList() << "home"
                                      << "home";
        // The target equals the primary list, but the to-do is also in "home". Setting one list
        // means being in that list alone, so this is a real change that empties the further ids.
        QTest::newRow("its primary list of several") << "work" << QStringList{"work", "home"} << "work"
                                                     << "work";
        QTest::newRow("blank from another list") << "home" << QStringList() << ""
                                                 << "todo_cat_work";
    }

    void setCategoryId()
    {
        QFETCH(QString, primary);
        QFETCH(QStringList, further);
        QFETCH(QString, target);
        QFETCH(QString, stored);
        TodoControllerFixture f;
        const Todo todo = f.todo(QStringLiteral("a"), f.clock.now().addDays(-1))
                              .copyWith({.categoryId = primary, .categoryIds = further});
        f.load({todo});
        f.controller.setCategoryId(todo, target);
        if (stored.isEmpty()) {
            QCOMPARE(f.notifications, 0);
            QCOMPARE(f.stored(QStringLiteral("a")), todo);
            return;
        }
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.stored(QStringLiteral("a")).categoryId, stored);
        QCOMPARE(f.stored(QStringLiteral("a")).categoryIds, QStringList());
        QCOMPARE(f.stored(QStringLiteral("a")).updatedAt, f.clock.now());
    }

    // Older to-dos name their lists by name; the catalogue turns those into ids without touching
    // updatedAt (it is a repair, not an edit).
    void migrateCategoryReferences()
    {
        TodoControllerFixture f;
        const DateTime then = f.clock.now().addDays(-1);
        f.load({
            f.todo(QStringLiteral("byName"), then)
                .copyWith({.categoryId = QStringLiteral(" Work "),
                           .categoryIds = QStringList{QStringLiteral("Work"), QStringLiteral("h1")}}),
            f.todo(QStringLiteral("byId"), then).copyWith({.categoryId = QStringLiteral("w1")}),
            // "h1" is a known id, even though another list is named so: ids win over names.
            f.todo(QStringLiteral("idLikeName"), then).copyWith({.categoryId = QStringLiteral("h1")}),
            f.todo(QStringLiteral("twice"), then).copyWith({.categoryId = QStringLiteral("Dup")}),
        });
        // The entries cover three cases. "Work" is a plain name for w1. "h1" is an id and also the
        // name of x1, so a reference to it must stay. "Dup" names two lists, and the later one,
        // d2, is taken.
        const QList<ListEntry> lists{{QStringLiteral("w1"), QStringLiteral("Work")},
                                     {QStringLiteral("h1"), QStringLiteral("Home")},
                                     {QStringLiteral("x1"), QStringLiteral("h1")},
                                     {QStringLiteral("d1"), QStringLiteral("Dup")},
                                     {QStringLiteral("d2"), QStringLiteral("Dup")}};
        QVERIFY(f.controller.migrateCategoryReferences(lists));
        QCOMPARE(f.notifications, 1);
        const Todo byName = f.stored(QStringLiteral("byName"));
        QCOMPARE(byName.categoryId, QStringLiteral("w1"));
        QCOMPARE(byName.categoryIds, (QStringList{QStringLiteral("w1"), QStringLiteral("h1")}));
        QCOMPARE(byName.updatedAt, then);
        QCOMPARE(f.stored(QStringLiteral("idLikeName")).categoryId, QStringLiteral("h1"));
        QCOMPARE(f.stored(QStringLiteral("twice")).categoryId, QStringLiteral("d2"));
        // The to-dos that were rewritten are marked and the two that already used ids are not. The
        // repair has to reach the server through these marks, since updatedAt does not show it.
        QCOMPARE(f.controller.takeDirtyIds(), (QStringList{QStringLiteral("byName"), QStringLiteral("twice")}));

        // A second run finds nothing but ids, so it returns false and does not notify. The call
        // can therefore be repeated whenever the catalogue is loaded.
        QVERIFY(!f.controller.migrateCategoryReferences(lists));
        QCOMPARE(f.notifications, 1);
    }

    void newBadge_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("visible");
        // The user's own change shows no badge; changes the user did not make here do.
        QTest::newRow("create") << "create" << true;
        QTest::newRow("update") << "update" << true;
        QTest::newRow("appendSubtasks") << "appendSubtasks" << true;
        QTest::newRow("clearGroupId") << "clearGroupId" << true;
        QTest::newRow("reorder, a neighbour") << "reorderOther" << true;
        QTest::newRow("setExecutionState") << "setExecutionState" << true;
        QTest::newRow("restore") << "restore" << true;
        QTest::newRow("toggleCompleted") << "toggleCompleted" << false;
        QTest::newRow("toggleSubtaskCompleted") << "toggleSubtaskCompleted" << false;
        QTest::newRow("delete") << "delete" << false;
        QTest::newRow("setCategoryId") << "setCategoryId" << false;
        QTest::newRow("reorder, the moved one") << "reorderMoved" << false;
        QTest::newRow("reorderIntoGroup") << "reorderIntoGroup" << false;
        QTest::newRow("setNimboTask") << "setNimboTask" << false;
        QTest::newRow("restoreFromColdArchive") << "restoreFromColdArchive" << false;
    }

    void newBadge()
    {
        QFETCH(QString, operation);
        QFETCH(bool, visible);
        TodoControllerFixture f;
        // A day old, far outside the minute in which a badge can show, so a visible badge has to
        // come from the operation under test.
        const DateTime then = f.clock.now().addDays(-1);
        const Todo a =
            f.todo(QStringLiteral("a"), then)
                .copyWith({.groupId = QStringLiteral("g"),
                           .subtasks = QList<TodoSubtask>{{QStringLiteral("s"), QStringLiteral("s"), false}}});
        const Todo b = f.todo(QStringLiteral("b"), then);
        f.load({a, b});
        f.clock.advanceSeconds(10);
        TodoController &c = f.controller;

        // Each entry carries out one operation and returns the id of the to-do to look at. The id
        // has to come from the entry itself, because create and restoreFromColdArchive produce ids
        // that are not known beforehand. The keys must match the operation column; at() throws for
        // a name without an entry, so a mistyped row cannot pass unnoticed.
        const std::map<QString, std::function<QString()>> operations{
            {QStringLiteral("create"), [&] { return c.create({.title = QStringLiteral("n")})->id; }},
            {QStringLiteral("update"),
             [&] {
                 c.update(a, TodoEdit::of(a));
                 return a.id;
             }},
            {QStringLiteral("appendSubtasks"),
             [&] {
                 c.appendSubtasks(a, {QStringLiteral("t")});
                 return a.id;
             }},
            {QStringLiteral("clearGroupId"),
             [&] {
                 c.clearGroupId(QStringLiteral("g"));
                 return a.id;
             }},
            {QStringLiteral("reorderOther"),
             [&] {
                 // This is the same move as in "reorderMoved": a goes below b. Here b is examined,
                 // which was only renumbered; there it is a, which the user dragged.
                 c.reorder(TodoSnapshot::of({a, b}), 0, 1);
                 return b.id;
             }},
            {QStringLiteral("setExecutionState"),
             [&] {
                 c.setExecutionState({.todoId = a.id, .status = QStringLiteral("running")});
                 return a.id;
             }},
            {QStringLiteral("restore"),
             [&] {
                 // The restored value gets the present time, as a change just pulled from
                 // elsewhere would have. With its date of yesterday it would be too old for a
                 // badge.
                 c.restore({a.copyWith({.updatedAt = f.clock.now()})});
                 return a.id;
             }},
            {QStringLiteral("toggleCompleted"),
             [&] {
                 c.toggleCompleted(a);
                 return a.id;
             }},
            {QStringLiteral("toggleSubtaskCompleted"),
             [&] {
                 c.toggleSubtaskCompleted(a, QStringLiteral("s"));
                 return a.id;
             }},
            {QStringLiteral("delete"),
             [&] {
                 c.deleteTodo(a);
                 return a.id;
             }},
            {QStringLiteral("setCategoryId"),
             [&] {
                 c.setCategoryId(a, QStringLiteral("elsewhere"));
                 return a.id;
             }},
            {QStringLiteral("reorderMoved"),
             [&] {
                 c.reorder(TodoSnapshot::of({a, b}), 0, 1);
                 return a.id;
             }},
            {QStringLiteral("reorderIntoGroup"),
             [&] {
                 c.reorderIntoGroup(a, TodoSnapshot::of({b, a}), QStringLiteral("g2"));
                 return a.id;
             }},
            {QStringLiteral("setNimboTask"),
             [&] {
                 c.setNimboTask(a, true);
                 return a.id;
             }},
            {QStringLiteral("restoreFromColdArchive"),
             [&] {
                 c.restoreFromColdArchive(f.todo(QStringLiteral("z"), then).copyWith({.status = TodoStatus::archived}));
                 return c.todos().last().id;
             }},
        };
        const QString id = operations.at(operation)();
        const Todo changed = f.stored(id);
        // Confirms first that the operation stamped the to-do with the present time. Without this,
        // the rows that expect no badge could pass merely because the to-do is a day old.
        QCOMPARE(changed.updatedAt, f.clock.now());
        QCOMPARE(c.isNewBadgeVisible(changed), visible);

        // Outside the minute around its change, no to-do shows the badge.
        f.clock.advanceSeconds(61);
        QVERIFY(!c.isNewBadgeVisible(changed));
    }

    void clearNewBadge()
    {
        TodoControllerFixture f;
        const Todo pulled = f.todo(QStringLiteral("a"));
        f.load({pulled});
        // A loaded to-do that changed just now shows the badge, so there is something to dismiss
        // below.
        QVERIFY(f.controller.isNewBadgeVisible(pulled));
        f.controller.clearNewBadge(pulled);
        QVERIFY(!f.controller.isNewBadgeVisible(pulled));
        QCOMPARE(f.notifications, 1);
        // Dismissing it a second time changes nothing and must not notify, so the count stays at
        // 1.
        f.controller.clearNewBadge(pulled);
        QCOMPARE(f.notifications, 1);

        // A newer change of the same to-do lights it again; an edit forgets the dismissal.
        const Todo newer = pulled.copyWith({.updatedAt = f.clock.now().addMilliseconds(1)});
        QVERIFY(f.controller.isNewBadgeVisible(newer));
        f.controller.update(pulled, TodoEdit::of(pulled));
        QVERIFY(f.controller.isNewBadgeVisible(f.stored(QStringLiteral("a"))));
    }
};

// The test class with its Q_OBJECT macro is declared in this source file and not in a header, so
// the generated meta-object code has to be included below, after the class. Without that include
// the program would not link. The included name has to follow the name of the source file.
VELLORA_TEST_MAIN_CORE(TodoControllerTest)
#include "todo_controller_test.moc"
