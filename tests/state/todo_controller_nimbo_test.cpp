// TodoController: the hand-off state of Nimbo tasks: execution reports, steering, interrupts,
// the queue, Worker assignment and the claim order.
#include "application/state/todo_controller.h"
#include "core/text.h"
#include "state/todo_controller_fixture.h"
#include "support/test_main.h"

#include <functional>
#include <vector>

using namespace vellora;
using test::TodoControllerFixture;

namespace {

// When each of the task's times was set before the report.
struct Stamps
{
    DateTime started;
    DateTime ended;
    DateTime queued;
    DateTime interruptRequested;
};

// How a time is expected to look after the report: unchanged, the clock's time, the end time
// carried by the report, or empty. setExecutionState() turns these into actual values.
enum class Time { stored, now, given, cleared };

// One row of the report table: the task as stored, the report sent to it and the task expected
// afterwards. The rows are positional, so a new field must go in at the same place in each of
// them.
struct StateCase
{
    const char *name;
    const char *stored; // raw status before
    // False removes the start time from the stored task, which is how the rows reach the case
    // where a queued or running report has to set it.
    bool storedStarted;
    bool storedPaused;
    // Need not be what gets stored: "succeeded" is stored as "completed" and "interrupted" as
    // "queued", while a text the controller does not know is stored as it came.
    const char *given; // the reported status
    bool givesEnd;
    // With nullptr the report carries no stage, and the stored "s0" is expected to survive.
    const char *stage; // interrupt stage given, or none
    // After the report:
    const char *status;
    // An existing start time is kept. Only a queued or running report on a task that never started
    // sets it to now.
    Time start;
    // The finishing states take the reported end time, or now without one. Queued, running and
    // interrupted clear it, even when the report gives one, as the row "queued before it ever
    // started" does. Waiting and unknown states leave it alone.
    Time end;
    // Changes only when the task enters the queue: from waiting or running it becomes now, but a
    // task already queued keeps its earlier time and so its place among the others.
    Time queued; // stored or now
    // Queued and running reports lift a pause, an interrupted one sets it, and the rows for failed
    // and waiting show a stored pause surviving.
    bool paused;
    // Stands for the steer note and its request time together; only a running report keeps them.
    bool steerKept;
    // The single subtask is ticked when the task moves into "completed" from another state. A
    // repeated "completed" leaves it open, so a step the user has reopened is not ticked again.
    bool subtasksDone;
    const char *interruptResult;
    const char *interruptStage;
};

// clang-format off
const StateCase s_stateCases[] = {
    // name                              stored       started paused given            end    stage
    //                                   status       start         end           queued       paused steer  subtasks result         stage
    {"succeeded from running",           "running",   true,  false, "succeeded",      false, nullptr,
                                         "completed", Time::stored, Time::now,    Time::stored, false, false, true,  "requested",   "s0"},
    {"completed again",                  "completed", true,  false, "completed",      false, nullptr,
                                         "completed", Time::stored, Time::now,    Time::stored, false, false, false, "requested",   "s0"},
    {"failed with an end time",          "running",   true,  true,  "failed",         true,  nullptr,
                                         "failed",    Time::stored, Time::given,  Time::stored, true,  false, false, "requested",   "s0"},
    {"needs attention",                  "running",   true,  false, "requiresAttention", false, nullptr,
                                         "requiresAttention", Time::stored, Time::now, Time::stored, false, false, false, "requested", "s0"},
    {"queued before it ever started",    "waiting",   false, true,  "queued",         true,  nullptr,
                                         "queued",    Time::now,    Time::cleared, Time::now,   false, false, false, "requested",   "s0"},
    {"queued while queued",              "queued",    true,  true,  "queued",         false, nullptr,
                                         "queued",    Time::stored, Time::cleared, Time::stored, false, false, false, "requested",  "s0"},
    {"running keeps the steer note",     "queued",    true,  true,  "running",        false, nullptr,
                                         "running",   Time::stored, Time::cleared, Time::stored, false, true,  false, "requested",  "s0"},
    {"running before it ever started",   "queued",    false, false, "running",        false, nullptr,
                                         "running",   Time::now,    Time::cleared, Time::stored, false, true,  false, "requested",  "s0"},
    {"interrupted while running",        "running",   true,  false, "interrupted",    false, "s1",
                                         "queued",    Time::stored, Time::cleared, Time::now,   true,  false, false, "interrupted", "s1"},
    {"interrupted while queued",         "queued",    true,  false, "interrupted",    false, nullptr,
                                         "queued",    Time::stored, Time::cleared, Time::stored, true, false, false, "interrupted", "s0"},
    {"waiting changes no time",          "running",   true,  true,  "waiting",        false, nullptr,
                                         "waiting",   Time::stored, Time::stored, Time::stored, true,  false, false, "requested",   "s0"},
    {"an unknown status is kept as text", "running",  true,  false, "paused-by-peer", false, nullptr,
                                         "paused-by-peer", Time::stored, Time::stored, Time::stored, false, false, false, "requested", "s0"},
};
// clang-format on

Todo runningTask(const TodoControllerFixture &f, const Stamps &at)
{
    // Created and last changed 60 seconds before the start, so a later updatedAt equal to the
    // clock's time proves that the change stamped the to-do. Queue order 3, the resume flag and
    // the target fields are set to values that differ from their reset state, so that a reset
    // shows. The end and interrupt times in the argument are not applied here; setExecutionState()
    // adds them itself.
    return f.todo("t", at.started.addSeconds(-60))
        .copyWith({
            .isNimboTask = true,
            .nimboExecutionStatus = QStringLiteral("running"),
            .nimboExecutionSummary = QStringLiteral("old"),
            .nimboExecutionReport = QStringLiteral("old report"),
            .nimboExecutionStartedAt = at.started,
            .nimboTargetWorkerId = QStringLiteral("w1"),
            .nimboTargetWorkerName = QStringLiteral("书房"),
            .nimboTargetDeviceId = QStringLiteral("d1"),
            .nimboTargetAgentProvider = QStringLiteral("codex"),
            .nimboTargetSystemPrompt = QStringLiteral("prompt"),
            .nimboQueuedAt = at.queued,
            .nimboQueueOrder = 3,
            .nimboResumeAvailable = true,
            .subtasks = QList<TodoSubtask>{{QStringLiteral("s"), QStringLiteral("step"), false}},
        });
}

Stamps stampsBefore(const DateTime &now)
{
    // Positional, in the order of the fields: started, ended, queued, interrupt requested. The
    // four offsets differ so that a time copied from the wrong field cannot pass for the right
    // one.
    return {now.addSeconds(-500), now.addSeconds(-100), now.addSeconds(-900), now.addSeconds(-200)};
}

// One call of a Nimbo operation on the running task, after the row's patch. operations() checks
// what all accepted or refused calls have in common; check adds what is particular to this one.
struct OperationCase
{
    const char *name;
    // Lists only the differences from runningTask(), so an empty patch means a running task that
    // is assigned to w1 and has no steer or interrupt request.
    TodoPatch before; // applied to the running task
    // The to-do passed in is a bare copy with the same id, not the stored one, so an operation
    // that trusted its argument would give the wrong answer.
    std::function<bool(TodoController &, const Todo &)> operation;
    bool accepted;
    // Further checks of an accepted change.
    std::function<void(const Todo &after, const DateTime &now)> check;
};

// Both the data function and the test index into this table, so it is built once, on the first
// call, and returned by reference. The stored functions must not capture the locals below by
// reference, since those are gone when the rows run.
const std::vector<OperationCase> &operationCases()
{
    const auto steer = [](const char *note) {
        // Captures the pointer, not the text, which is enough because the notes are string
        // literals and live as long as the program.
        return [note](TodoController &c, const Todo &t) { return c.requestNimboSteer(t, QString::fromUtf8(note)); };
    };
    // Accepted rows call their check without testing it first, and an empty std::function would
    // throw, so a row with nothing to add still needs this one.
    const auto nothing = [](const Todo &, const DateTime &) {};
    const auto interrupt = [](TodoController &c, const Todo &t) { return c.requestNimboInterrupt(t); };
    const auto unresponsive = [](TodoController &c, const Todo &t) { return c.markNimboInterruptUnresponsive(t); };
    const auto clearSteer = [](TodoController &c, const Todo &t) { return c.clearNimboSteerRequest(t); };
    const auto stop = [](TodoController &c, const Todo &t) { return c.stopNimboQueue(t); };
    const auto release = [](TodoController &c, const Todo &t) { return c.releaseNimboWorkerAssignment(t); };
    // Called without a second argument, which lifts the pause; the front lambda below likewise
    // relies on the default, which gives position 1.
    const auto unpause = [](TodoController &c, const Todo &t) { return c.setNimboPaused(t); };
    const auto front = [](TodoController &c, const Todo &t) { return c.setNimboQueueOrder(t); };
    const auto requeue = [](bool resume) {
        return [resume](TodoController &c, const Todo &t) { return c.requeueNimboTodo(t, resume); };
    };
    const QString queued = QStringLiteral("queued");
    const DateTime someTime = DateTime::local(2026, 3, 14, 9);
    // Captures someTime by reference, which is fine because it is called only while the table is
    // being built and the patch holds its own copy of the time.
    const auto requested = [&](const char *result) {
        return TodoPatch{.nimboInterruptRequestedAt = someTime, .nimboInterruptResult = QString::fromUtf8(result)};
    };

    static const std::vector<OperationCase> s_cases{
        {"steer a running task",
         {},
         steer("  补充：先跑测试  "),
         true,
         [](const Todo &after, const DateTime &now) {
             // The stored note has lost the blanks around it. The same trimming leaves nothing of
             // " \n ", which is why the blank note in the next row is refused.
             QCOMPARE(after.nimboSteerNote, std::optional(QStringLiteral("补充：先跑测试")));
             QCOMPARE(after.nimboSteerRequestedAt, std::optional(now));
             QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("已补充说明，执行端读取后生效。")));
         }},
        {"steer with a blank note", {}, steer(" \n "), false, nothing},
        {"steer a queued task", {.nimboExecutionStatus = queued}, steer("note"), false, nothing},
        {"steer a plain to-do", {.isNimboTask = false}, steer("note"), false, nothing},
        {"clear a steer request",
         {.nimboSteerRequestedAt = someTime},
         clearSteer,
         true,
         [](const Todo &after, const DateTime &) {
             // This row sets only the request time. A note without a time is also enough to clear,
             // but an empty note without a time counts as nothing to clear and is refused.
             QCOMPARE(after.nimboSteerRequestedAt, std::nullopt);
             QCOMPARE(after.nimboSteerNote, std::nullopt);
         }},
        {"clear a steer note alone", {.nimboSteerNote = QStringLiteral("x")}, clearSteer, true, nothing},
        {"clear with nothing to clear", {.nimboSteerNote = QString()}, clearSteer, false, nothing},
        {"interrupt a running task",
         {},
         interrupt,
         true,
         [](const Todo &after, const DateTime &now) {
             QCOMPARE(after.nimboInterruptRequestedAt, std::optional(now));
             // "requested" is the state the following rows build on: it blocks a second interrupt,
             // and it is what an unresponsive mark replaces.
             QCOMPARE(after.nimboInterruptResult, std::optional(QStringLiteral("requested")));
             QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("中断请求已发出，等待执行端响应。")));
         }},
        {"interrupt twice", requested("requested"), interrupt, false, nothing},
        {"interrupt a queued task", {.nimboExecutionStatus = queued}, interrupt, false, nothing},
        {"mark an unanswered interrupt", requested("requested"), unresponsive, true,
         [](const Todo &after, const DateTime &) {
             // The mark needs an unanswered request on a run still going. It is refused when no
             // request was made, when the result already says unresponsive, and when the run has
             // completed.
             QCOMPARE(after.nimboInterruptResult, std::optional(QStringLiteral("workerUnresponsive")));
             QCOMPARE(after.nimboExecutionSummary,
                      std::optional(QStringLiteral("执行端未响应，可到该设备处理或改派其它执行端。")));
         }},
        {"mark it twice", requested("workerUnresponsive"), unresponsive, false, nothing},
        {"mark without a request", {}, unresponsive, false, nothing},
        {"mark after the run ended",
         {.nimboExecutionStatus = QStringLiteral("completed"), .nimboInterruptRequestedAt = someTime},
         unresponsive,
         false,
         nothing},
        {"stop a queued task",
         {.nimboExecutionStatus = queued,
          .nimboExecutionEndedAt = someTime,
          .nimboPaused = true,
          .nimboInterruptRequestedAt = someTime,
          .nimboSteerNote = QStringLiteral("x")},
         stop,
         true,
         [](const Todo &after, const DateTime &) {
             QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("waiting")));
             QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("已停止排队，等待重新确认派发。")));
             // The running task starts at position 3, so 0 here shows that the manual position was
             // dropped.
             QCOMPARE(after.nimboQueueOrder, 0);
             QCOMPARE(after.nimboExecutionEndedAt, std::nullopt);
             QCOMPARE(after.nimboInterruptRequestedAt, std::nullopt);
             QVERIFY(!after.nimboPaused);
             // runningTask() sets the flag, so this shows that stopping gives up the session to be
             // continued.
             QVERIFY(!after.nimboResumeAvailable);
             QCOMPARE(after.nimboSteerNote, std::nullopt);
             // Stopping takes the task out of the queue but keeps its Worker; only the release
             // rows further down expect the target to go.
             QCOMPARE(after.nimboTargetWorkerId, std::optional(QStringLiteral("w1")));
         }},
        {"stop a running task", {}, stop, false, nothing},
        {"stop a queued plain to-do", {.isNimboTask = false, .nimboExecutionStatus = queued}, stop, false, nothing},
        {"requeue to continue the session",
         {.nimboExecutionStatus = QStringLiteral("failed"), .nimboExecutionEndedAt = someTime, .nimboPaused = true},
         requeue(true),
         true,
         [](const Todo &after, const DateTime &now) {
             QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("queued")));
             QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("将在已有会话中继续执行。")));
             // The flag was already set before the call, so this shows that requeue(true) leaves
             // it standing while the pause, the end time and the queue position are reset.
             QVERIFY(after.nimboResumeAvailable);
             QVERIFY(!after.nimboPaused);
             // The stored queue time was 900 seconds old: a requeued task goes in with a new time
             // instead of its former one.
             QCOMPARE(after.nimboQueuedAt, std::optional(now));
             QCOMPARE(after.nimboQueueOrder, 0);
             QCOMPARE(after.nimboExecutionEndedAt, std::nullopt);
         }},
        {"requeue afresh",
         {},
         requeue(false),
         true,
         [](const Todo &after, const DateTime &) {
             QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("已重新加入执行队列，等待本机执行。")));
             // The same operation with false turns off the flag that runningTask() had set. This
             // row's empty patch also shows that a task still marked as running can be requeued.
             QVERIFY(!after.nimboResumeAvailable);
         }},
        {"requeue a plain to-do", {.isNimboTask = false}, requeue(false), false, nothing},
        {"release a waiting task",
         {.nimboExecutionStatus = QStringLiteral("waiting")},
         release,
         true,
         [](const Todo &after, const DateTime &) {
             // All five target fields go together, so that no name, device, provider or prompt is
             // left behind without a Worker id. The refused rows below keep the target: a running
             // or succeeded run, a completed to-do, a Worker id of blanks and a plain to-do.
             QCOMPARE(after.nimboTargetWorkerId, std::nullopt);
             QCOMPARE(after.nimboTargetWorkerName, std::nullopt);
             QCOMPARE(after.nimboTargetDeviceId, std::nullopt);
             QCOMPARE(after.nimboTargetAgentProvider, std::nullopt);
             QCOMPARE(after.nimboTargetSystemPrompt, std::nullopt);
             QCOMPARE(after.nimboQueueOrder, 0);
         }},
        {"release a running task", {}, release, false, nothing},
        {"release a finished run", {.nimboExecutionStatus = QStringLiteral("succeeded")}, release, false, nothing},
        {"release a completed to-do",
         {.status = TodoStatus::completed, .nimboExecutionStatus = QStringLiteral("failed")},
         release,
         false,
         nothing},
        {"release without a target",
         {.nimboExecutionStatus = queued, .nimboTargetWorkerId = QStringLiteral("  ")},
         release,
         false,
         nothing},
        {"release a plain to-do", {.isNimboTask = false, .nimboExecutionStatus = queued}, release, false, nothing},
        {"unpause a paused task",
         {.nimboPaused = true},
         unpause,
         true,
         [](const Todo &after, const DateTime &) { QVERIFY(!after.nimboPaused); }},
        // The stop request of the stopped run would keep the released task from ever being claimed.
        {"unpause drops the stop request of the last run",
         {.nimboExecutionStatus = queued,
          .nimboPaused = true,
          .nimboInterruptRequestedAt = someTime,
          .nimboInterruptStage = QStringLiteral("session"),
          .nimboInterruptResult = QStringLiteral("interrupted")},
         unpause,
         true,
         [](const Todo &after, const DateTime &) {
             QVERIFY(!after.nimboPaused);
             QCOMPARE(after.nimboInterruptRequestedAt, std::nullopt);
             QCOMPARE(after.nimboInterruptStage, std::nullopt);
             QCOMPARE(after.nimboInterruptResult, std::nullopt);
             // Only the stop request is dropped. The session can still be continued after the
             // pause is lifted.
             QVERIFY(after.nimboResumeAvailable);
         }},
        {"unpause a task that runs", {}, unpause, false, nothing},
        {"move to the front",
         {},
         front,
         true,
         [](const Todo &after, const DateTime &) { QCOMPARE(after.nimboQueueOrder, 1); }},
        {"already at the front", {.nimboQueueOrder = 1}, front, false, nothing},
        {"front for a plain to-do", {.isNimboTask = false}, front, false, nothing},
    };
    return s_cases;
}

} // namespace

class TodoControllerNimboTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setExecutionState_data()
    {
        QTest::addColumn<int>("row");
        // The data carries only the row number and the test reads the table itself, so a new row
        // becomes a test of its own with no further code.
        for (int i = 0; i < int(std::size(s_stateCases)); ++i)
            QTest::newRow(s_stateCases[i].name) << i;
    }

    void setExecutionState()
    {
        QFETCH(int, row);
        const StateCase &c = s_stateCases[row];
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        const Stamps at = stampsBefore(now);
        // Differs both from now and from the stored end time, 100 seconds back, so the expectation
        // "given" cannot be met by either of them.
        const DateTime givenEnd = now.addSeconds(-7);
        // Fills in all the fields a report might disturb, including a pending interrupt and a
        // steer note, so that both keeping and clearing them can be seen.
        Todo stored = runningTask(f, at).copyWith({
            .nimboExecutionStatus = QString::fromUtf8(c.stored),
            .nimboExecutionEndedAt = at.ended,
            .nimboPaused = c.storedPaused,
            .nimboInterruptRequestedAt = at.interruptRequested,
            .nimboInterruptStage = QStringLiteral("s0"),
            .nimboInterruptResult = QStringLiteral("requested"),
            .nimboSteerRequestedAt = at.interruptRequested,
            .nimboSteerNote = QStringLiteral("steer"),
        });
        if (!c.storedStarted)
            stored.nimboExecutionStartedAt.reset();
        // Loading also sets the notification count back to 0, so the single notification expected
        // below comes from the report.
        f.load({stored});

        f.controller.setExecutionState({
            .todoId = QStringLiteral("t"),
            .status = QString::fromUtf8(c.given),
            .summary = QStringLiteral("  new summary \n"),
            .endedAt = c.givesEnd ? std::optional(givenEnd) : std::nullopt,
            .interruptStage = c.stage ? std::optional(QString::fromUtf8(c.stage)) : std::nullopt,
        });
        const Todo after = f.stored(QStringLiteral("t"));
        // Turns a row's expectation into a value. The stored time is passed in because the start,
        // end and queue times each have their own: in the first row "stored" means 500 seconds ago
        // for the start and 900 seconds ago for the queue time.
        const auto expectTime = [&](Time time, const std::optional<DateTime> &before) -> std::optional<DateTime> {
            switch (time) {
            case Time::stored:
                return before;
            case Time::now:
                return now;
            case Time::given:
                return givenEnd;
            case Time::cleared:
                return std::nullopt;
            }
            return std::nullopt;
        };
        QCOMPARE(after.nimboExecutionStatus, std::optional(QString::fromUtf8(c.status)));
        QCOMPARE(after.nimboExecutionSummary, std::optional(QStringLiteral("new summary")));
        QCOMPARE(after.nimboExecutionStartedAt, expectTime(c.start, stored.nimboExecutionStartedAt));
        QCOMPARE(after.nimboExecutionEndedAt, expectTime(c.end, stored.nimboExecutionEndedAt));
        QCOMPARE(after.nimboQueuedAt, expectTime(c.queued, stored.nimboQueuedAt));
        QCOMPARE(after.nimboPaused, c.paused);
        // The note and its request time must go or stay together, so one column decides both.
        QCOMPARE(after.nimboSteerNote.has_value(), c.steerKept);
        QCOMPARE(after.nimboSteerRequestedAt.has_value(), c.steerKept);
        QCOMPARE(after.subtasks.first().completed, c.subtasksDone);
        QCOMPARE(after.nimboInterruptResult, std::optional(QString::fromUtf8(c.interruptResult)));
        QCOMPARE(after.nimboInterruptStage, std::optional(QString::fromUtf8(c.interruptStage)));
        // Never touched by a report:
        QCOMPARE(after.nimboInterruptRequestedAt, stored.nimboInterruptRequestedAt);
        // The report sent here has no report text, and leaving it out must keep the stored one
        // instead of clearing it.
        QCOMPARE(after.nimboExecutionReport, stored.nimboExecutionReport);
        QCOMPARE(after.nimboResumeAvailable, stored.nimboResumeAvailable);
        QCOMPARE(after.nimboTargetWorkerId, stored.nimboTargetWorkerId);
        // The run's state and the to-do's own status are separate: a run that succeeded does not
        // complete the to-do. boardGroupReadsTheStoredToDo() shows the step that does.
        QCOMPARE(after.status, stored.status);
        QCOMPARE(after.updatedAt, now);
        QCOMPARE(f.notifications, 1);
        // The to-do must be listed once for upload, however many of its fields the report changed.
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{QStringLiteral("t")});
    }

    void executionTexts_data()
    {
        QTest::addColumn<QString>("summary");
        // An empty optional means that the report has no text of its own, and the stored "old
        // report" is expected back.
        QTest::addColumn<std::optional<QString>>("report");
        QTest::addColumn<QString>("storedSummary");
        QTest::addColumn<QString>("storedReport");
        // The limits are 500 for a summary and 20000 for a report, counted in QString's UTF-16
        // units. An emoji takes two units, so in the last row 499 letters and a pair would end at
        // 501, and the cut falls back to 499.
        const QString s500 = QString(500, u's');
        const QString r20000 = QString(20000, u'r');
        QTest::newRow("summary of 600") << QString(600, u's') << std::optional<QString>() << s500 << "old report";
        // A blank summary is not treated as missing: it replaces the old one with an empty text,
        // unlike a report that is left out.
        QTest::newRow("summary of blanks")
            << QStringLiteral(" \t ") << std::optional<QString>() << QString() << "old report";
        QTest::newRow("report of 20001") << "x" << std::optional(QString(20001, u'r')) << "x" << r20000;
        QTest::newRow("report trimmed") << "x" << std::optional(QStringLiteral("\n done \n")) << "x"
                                        << "done";
        // Agent text is often emoji: a cut at the limit never leaves half a character.
        QTest::newRow("summary cut before a pair") << QString(499, u's') + QStringLiteral("😀😀")
                                                   << std::optional<QString>() << QString(499, u's') << "old report";
    }

    void executionTexts()
    {
        QFETCH(QString, summary);
        QFETCH(std::optional<QString>, report);
        QFETCH(QString, storedSummary);
        QFETCH(QString, storedReport);
        TodoControllerFixture f;
        f.load({runningTask(f, stampsBefore(f.clock.now()))});
        f.controller.setExecutionState(
            {.todoId = "t", .status = QStringLiteral("completed"), .summary = summary, .report = report});
        QCOMPARE(f.stored("t").nimboExecutionSummary, std::optional(storedSummary));
        QCOMPARE(f.stored("t").nimboExecutionReport, std::optional(storedReport));
    }

    void executionRunsTargetAndResume()
    {
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        // All runs share the same finish time, so only the conversation and the status tell them
        // apart in the comparisons below.
        const auto run = [&](const char *conversation, const char *status) {
            return NimboExecutionRun{.conversationId = QString::fromUtf8(conversation),
                                     .status = QString::fromUtf8(status),
                                     .finishedAt = now};
        };
        f.load({runningTask(f, stampsBefore(now))
                    .copyWith({.nimboExecutionRuns = QList<NimboExecutionRun>{run("c1", "failed"), run("c2", "ok")}})});

        // A later report of a recorded conversation replaces it and moves to the end.
        f.controller.setExecutionState({.todoId = "t",
                                        .status = QStringLiteral("running"),
                                        .appendRun = run("c1", "completed"),
                                        .targetWorkerName = QStringLiteral("客厅"),
                                        .targetSystemPrompt = QStringLiteral("new prompt")});
        Todo after = f.stored("t");
        // From c1 failed, c2 ok, the old c1 entry is taken out and the new one appended, which
        // gives c2 ok, c1 completed. Without the match on the conversation the list would have
        // grown to three.
        QCOMPARE(after.nimboExecutionRuns, (QList<NimboExecutionRun>{run("c2", "ok"), run("c1", "completed")}));
        QCOMPARE(after.nimboTargetWorkerName, std::optional(QStringLiteral("客厅")));
        QCOMPARE(after.nimboTargetSystemPrompt, std::optional(QStringLiteral("new prompt")));
        // Target fields are taken over one by one: the report named a Worker and a prompt but no
        // id, so the id stays w1.
        QCOMPARE(after.nimboTargetWorkerId, std::optional(QStringLiteral("w1")));
        // The first report said nothing about resuming, and the flag keeps its stored value; the
        // second one sets it to false explicitly.
        QVERIFY(after.nimboResumeAvailable);

        // Clearing the target wins over target fields given in the same report.
        f.controller.setExecutionState({.todoId = "t",
                                        .status = QStringLiteral("failed"),
                                        .resumeAvailable = false,
                                        .appendRun = run("c3", "failed"),
                                        .clearTarget = true,
                                        .targetWorkerId = QStringLiteral("w9")});
        after = f.stored("t");
        // c3 is a new conversation, so it is added to the two runs already there.
        QCOMPARE(after.nimboExecutionRuns.size(), 3);
        QCOMPARE(after.nimboTargetWorkerId, std::nullopt);
        QCOMPARE(after.nimboTargetWorkerName, std::nullopt);
        QCOMPARE(after.nimboTargetSystemPrompt, std::nullopt);
        QVERIFY(!after.nimboResumeAvailable);

        const int before = f.notifications;
        // A report for an id the controller does not hold is dropped without a notification.
        f.controller.setExecutionState({.todoId = "gone", .status = QStringLiteral("running")});
        QCOMPARE(f.notifications, before);
    }

    void operations_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(operationCases().size()); ++i)
            QTest::newRow(operationCases()[i].name) << i;
    }

    // A refusal changes nothing and says nothing; an accepted change stamps the to-do, marks it
    // for upload and notifies, and (being the Worker's doing, not the user's) leaves the badge.
    void operations()
    {
        QFETCH(int, row);
        const OperationCase &c = operationCases()[row];
        TodoControllerFixture f;
        // The row's patch goes on top of the running task, and the result is kept as the reference
        // that a refused call must leave equal in every compared field.
        const Todo stored = runningTask(f, stampsBefore(f.clock.now())).copyWith(c.before);
        f.load({stored});
        f.controller.create({.title = QString()}); // a code the Nimbo operations leave alone
        // Drops whatever the failed create did to the count, so the 0 or 1 checked below belongs
        // to the operation alone.
        f.notifications = 0;
        // Has the id and a title but is no Nimbo task and has no run state. An operation is
        // accepted here only if it looks up the stored to-do by id, as it must when a screen
        // passes an outdated copy.
        const Todo stale = f.todo("t");

        QCOMPARE(c.operation(f.controller, stale), c.accepted);
        // Checked for accepted and refused calls alike: a refusal is told by the return value, and
        // the code left by create is neither replaced nor cleared.
        QCOMPARE(f.controller.lastError(), std::optional(QStringLiteral("todoTitleTooLong")));
        const Todo after = f.stored("t");
        if (!c.accepted) {
            QCOMPARE(after, stored);
            QCOMPARE(f.notifications, 0);
            QCOMPARE(f.controller.takeDirtyIds(), QStringList());
            return;
        }
        QCOMPARE(after.updatedAt, f.clock.now());
        QCOMPARE(f.notifications, 1);
        QCOMPARE(f.controller.takeDirtyIds(), QStringList{QStringLiteral("t")});
        QVERIFY(f.controller.isNewBadgeVisible(after));
        // Stays last because a failed QCOMPARE inside the check returns from the check only, not
        // from this test; nothing after it could rely on the outcome.
        c.check(after, f.clock.now());
    }

    void operationsOnAMissingToDo()
    {
        TodoControllerFixture f;
        const Todo gone = f.todo("gone");
        TodoController &c = f.controller;
        QVERIFY(!c.requestNimboSteer(gone, "x"));
        QVERIFY(!c.clearNimboSteerRequest(gone));
        QVERIFY(!c.requestNimboInterrupt(gone));
        QVERIFY(!c.markNimboInterruptUnresponsive(gone));
        QVERIFY(!c.stopNimboQueue(gone));
        QVERIFY(!c.requeueNimboTodo(gone, true));
        QVERIFY(!c.reassignNimboWorker(gone, {.workerId = "w"}));
        QVERIFY(!c.releaseNimboWorkerAssignment(gone));
        QVERIFY(!c.setNimboPaused(gone));
        QVERIFY(!c.setNimboQueueOrder(gone));
        // This one returns nothing, so only the two checks below can show that it did not notify
        // or store the unknown to-do.
        c.setNimboTask(gone, true);
        QCOMPARE(f.notifications, 0);
        QVERIFY(c.todos().isEmpty());
    }

    void reassign_data()
    {
        QTest::addColumn<QString>("workerId");
        QTest::addColumn<bool>("changed");
        // The stored id is "w1 " and the given one " w1 ". Both trim to w1, so this must count as
        // the same Worker although the raw texts differ.
        QTest::newRow("the same Worker, spaced differently") << " w1 " << false;
        QTest::newRow("another Worker") << "w2" << true;
        // An id made of blanks counts as none, which also makes it a change from w1.
        QTest::newRow("no Worker") << "  " << true;
    }

    // A new Worker starts the task afresh; the same one keeps its place in the run; no Worker takes
    // the whole target away, prompt included. The queue position is reset in every case.
    void reassign()
    {
        QFETCH(QString, workerId);
        QFETCH(bool, changed);
        TodoControllerFixture f;
        const DateTime now = f.clock.now();
        // Queued, paused and with an interrupt pending, so that a fresh start has something to
        // reset and keeping the same Worker has something to preserve.
        const Todo stored = runningTask(f, stampsBefore(now))
                                .copyWith({
                                    .nimboExecutionStatus = QStringLiteral("queued"),
                                    .nimboTargetWorkerId = QStringLiteral("w1 "),
                                    .nimboPaused = true,
                                    .nimboInterruptRequestedAt = now.addSeconds(-5),
                                    .nimboInterruptResult = QStringLiteral("requested"),
                                });
        f.load({stored});
        const NimboWorkerAssignment worker{.workerId = workerId,
                                           .workerName = QStringLiteral("客厅"),
                                           .deviceId = QStringLiteral("d2"),
                                           .agentProvider = QStringLiteral("cursorAgent")};
        // Accepted in all three rows, even for the same Worker, because the queue position is
        // still reset and the name, device and provider are still taken over.
        QVERIFY(f.controller.reassignNimboWorker(f.todo("t"), worker));
        const Todo after = f.stored("t");
        QCOMPARE(after.nimboQueueOrder, 0);
        QCOMPARE(after.updatedAt, now);
        QCOMPARE(f.notifications, 1);
        if (trimText(workerId).isEmpty()) {
            QCOMPARE(after.nimboTargetWorkerId, std::nullopt);
            QCOMPARE(after.nimboTargetWorkerName, std::nullopt);
            QCOMPARE(after.nimboTargetDeviceId, std::nullopt);
            QCOMPARE(after.nimboTargetAgentProvider, std::nullopt);
            QCOMPARE(after.nimboTargetSystemPrompt, std::nullopt);
        } else {
            // The trimmed id is what gets stored, so the stray blank in "w1 " disappears even when
            // the Worker stays the same.
            QCOMPARE(after.nimboTargetWorkerId, std::optional(trimText(workerId)));
            QCOMPARE(after.nimboTargetWorkerName, worker.workerName);
            QCOMPARE(after.nimboTargetDeviceId, worker.deviceId);
            QCOMPARE(after.nimboTargetAgentProvider, worker.agentProvider);
            // The assignment built here gives no prompt, and the stored one is expected to stay
            // with the task when it moves to another Worker.
            QCOMPARE(after.nimboTargetSystemPrompt, std::optional(QStringLiteral("prompt")));
        }
        if (changed) {
            // A new Worker does not inherit the place in the queue: the task falls back to waiting
            // and has to be dispatched again.
            QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("waiting")));
            QVERIFY(!after.nimboPaused);
            QCOMPARE(after.nimboInterruptRequestedAt, std::nullopt);
            QCOMPARE(after.nimboInterruptResult, std::nullopt);
            QVERIFY(!after.nimboResumeAvailable);
        } else {
            QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("queued")));
            QVERIFY(after.nimboPaused);
            QCOMPARE(after.nimboInterruptRequestedAt, stored.nimboInterruptRequestedAt);
            QVERIFY(after.nimboResumeAvailable);
        }

        // Refused twice for different reasons: first the controller does not hold "plain" at all,
        // then it holds it, but as an ordinary to-do.
        QVERIFY(!f.controller.reassignNimboWorker(f.todo("plain"), worker));
        f.load({f.todo("plain")});
        QVERIFY(!f.controller.reassignNimboWorker(f.todo("plain"), worker));
    }

    void claimOrder()
    {
        TodoControllerFixture f;
        const DateTime t = f.clock.now().addSeconds(-3600);
        // Builds a queued task that could be claimed as it is; the rows below change one thing
        // each. A null worker leaves the task open to anyone, and queuedAfter is counted in
        // seconds from t.
        const auto queued = [&](const char *id, const char *worker, qint64 queuedAfter) {
            return f.todo(id).copyWith({
                .isNimboTask = true,
                .nimboExecutionStatus = QStringLiteral("queued"),
                .nimboTargetWorkerId = worker ? std::optional(QString::fromUtf8(worker)) : std::nullopt,
                .nimboQueuedAt = t.addSeconds(queuedAfter),
            });
        };
        f.load({
            queued("q1", nullptr, 1),
            queued("q2", "W", 5),
            queued("q3", "W", 9).copyWith({.nimboQueueOrder = 1}),
            queued("q4", nullptr, 0),
            queued("other", "W2", 0),
            queued("paused", nullptr, 0).copyWith({.nimboPaused = true}),
            queued("interrupted", nullptr, 0).copyWith({.nimboInterruptRequestedAt = t}),
            queued("running", "W", 0).copyWith({.nimboExecutionStatus = QStringLiteral("running")}),
            queued("deleted", nullptr, 0).copyWith({.deletedAt = t}),
            queued("done", nullptr, 0).copyWith({.status = TodoStatus::completed}),
            queued("plain", nullptr, 0).copyWith({.isNimboTask = false}),
            queued("archived", nullptr, 3).copyWith({.status = TodoStatus::archived}),
        });

        QStringList entries;
        for (const NimboQueueEntry &entry : f.controller.nimboQueueEntries())
            entries.append(entry.todoId);
        // The entries keep the loading order and include tasks that cannot be claimed now, such as
        // paused or running ones. Left out are the deleted, the completed and the plain to-do; an
        // archived one stays in.
        QCOMPARE(entries,
                 (QStringList{"q1", "q2", "q3", "q4", "other", "paused", "interrupted", "running", "archived"}));
        // Index 6 is the seventh entry of the list just compared. The task still counts as queued,
        // and the separate flag is what tells that an interrupt is pending.
        const NimboQueueEntry interrupted = f.controller.nimboQueueEntries()[6];
        QVERIFY(interrupted.interruptRequested);
        QCOMPARE(interrupted.status, NimboExecutionStatus::queued);

        // Tasks assigned to W come before unassigned ones. Among its own, q3 leads through
        // position 1 although it was queued at 9 and q2 at 5, so position 0 does not sort ahead of
        // 1. The unassigned ones follow by queue time: q4 at 0, q1 at 1, archived at 3.
        QCOMPARE(f.ids(f.controller.nimboClaimableFor("W")), (QStringList{"q3", "q2", "q4", "q1", "archived"}));
        // The Worker id is trimmed before it is compared, otherwise "other" would be missing here.
        // The tasks of W do not show up for W2.
        QCOMPARE(f.ids(f.controller.nimboClaimableFor(" W2 ")), (QStringList{"other", "q4", "q1", "archived"}));
        // Without a Worker id only the unassigned tasks are left; those assigned to W or W2 are
        // not offered.
        QCOMPARE(f.ids(f.controller.nimboClaimableFor("")), (QStringList{"q4", "q1", "archived"}));
    }

    void boardGroupReadsTheStoredToDo()
    {
        TodoControllerFixture f;
        const Todo task =
            f.todo("t").copyWith({.isNimboTask = true, .nimboExecutionStatus = QStringLiteral("waiting")});
        f.load({task});
        f.controller.setExecutionState({.todoId = "t", .status = QStringLiteral("running")});
        // The copy passed in still says "waiting", so the running group can only come from the
        // stored to-do. The later checks reuse the same outdated copy.
        QCOMPARE(f.controller.nimboGroupOf(task), NimboQueueGroup::running);
        f.controller.setExecutionState({.todoId = "t", .status = QStringLiteral("succeeded")});
        // A finished run puts the task up for review, because the to-do itself is still open;
        // toggling it completed below moves it to the completed group.
        QCOMPARE(f.controller.nimboGroupOf(task), NimboQueueGroup::review);
        f.controller.toggleCompleted(task);
        QCOMPARE(f.controller.nimboGroupOf(task), NimboQueueGroup::completed);
        // A to-do the controller does not hold is read as given.
        QCOMPARE(f.controller.nimboGroupOf(f.todo("x").copyWith({.nimboExecutionStatus = QStringLiteral("failed")})),
                 NimboQueueGroup::needsAttention);
    }

    // Only the flag changes, whatever else the screen's copy says; the user's own switch shows no
    // badge.
    void setNimboTask()
    {
        TodoControllerFixture f;
        f.load({runningTask(f, stampsBefore(f.clock.now()))});
        // This copy has no run state and no subtasks. Had it been saved whole, the running status
        // and the one subtask checked below would be lost.
        const Todo stale = f.todo("t");
        f.controller.setNimboTask(stale, false);
        const Todo after = f.stored("t");
        QVERIFY(!after.isNimboTask);
        QCOMPARE(after.nimboExecutionStatus, std::optional(QStringLiteral("running")));
        QCOMPARE(after.subtasks.size(), 1);
        QCOMPARE(after.updatedAt, f.clock.now());
        // The contrast to operations(), where an accepted change by the Worker leaves the badge
        // visible on the same task.
        QVERIFY(!f.controller.isNewBadgeVisible(after));
        QCOMPARE(f.notifications, 1);
    }
};

VELLORA_TEST_MAIN_CORE(TodoControllerNimboTest)
#include "todo_controller_nimbo_test.moc"
