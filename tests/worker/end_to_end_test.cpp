// The whole way of a Nimbo task. Two app roots signed in to one account on the real server, each
// on the system clock with real timers (their own mailbox polls and debounced syncs run by
// themselves); device A's Worker is exported by the app and started through the host's terminal
// launch (a stand-in terminal that runs the command it is given), and runs the real Codex CLI
// against the loopback model endpoint. Computer B has no Worker of its own.
//
// The steps build on each other and run in order; each prints what the user would see and when.
#include "runner/terminal_launcher.h"
#include "sync/nimbo_root_fixture.h"

#include "app/nimbo_dispatch_texts.h"
#include "data/nimbo/nimbo_terminal_launch.h"
#include "data/nimbo/nimbo_worker_script_export.h"
#include "domain/todo/nimbo_execution_status.h"
#include "l10n/app_localizations.h"
#include "platform/notifications/desktop_reminder_service.h"
#include "support/private_session_bus.h"
#include "support/stand_in_notification_server.h"
#include "support/test_main.h"
#include "support/worker_harness.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

constexpr int kRunLimitMs = 120000;

QString status(NimboExecutionStatus value)
{
    return enumName(value);
}

// What the user sees of one to-do over time, as "+<ms> <device>: <status> · <summary>" lines.
class Timeline
{
public:
    Timeline() { m_clock.start(); }

    void restart()
    {
        m_clock.restart();
        m_lines.clear();
        m_last.clear();
    }
    void note(const QString &line) { m_lines.append(u"+%1 ms  %2"_s.arg(m_clock.elapsed()).arg(line)); }
    // Notes the to-do's state on the device when it differs from what was noted last.
    void watch(const QString &device, const std::optional<Todo> &todo)
    {
        if (!todo)
            return;
        QString seen = todo->nimboExecutionStatus.value_or(u"(none)"_s) + u" · "_s
                       + todo->nimboExecutionSummary.value_or(QString());
        if (todo->nimboPaused)
            seen += u" · paused"_s;
        if (todo->nimboInterruptResult)
            seen += u" · interrupt "_s + *todo->nimboInterruptResult;
        if (m_last.value(device) == seen)
            return;
        m_last.insert(device, seen);
        note(device + u": "_s + seen);
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    void print(const char *step) const { qInfo().noquote() << step << u"\n  "_s + m_lines.join(u"\n  "_s); }

private:
    QElapsedTimer m_clock;
    QStringList m_lines;
    QHash<QString, QString> m_last;
};

// One installation of the app in real time with the real Nimbo coordinator and task claim; its
// host opens "terminals" with the host's own launcher in `terminalEnvironment`.
struct Computer : NimboRoot
{
    Computer(Backend &server, const QProcessEnvironment &terminalEnvironment, const Account *shared = nullptr,
             std::function<std::unique_ptr<TodoReminderService>()> reminders = {})
        : NimboRoot(server, {.claim = true, .shared = shared, .realTime = true, .reminders = std::move(reminders)})
    {
        channel.reply(u"isAppStoreBuild"_s, MethodResult::value(false));
        channel.reply(u"launchInTerminal"_s, [terminalEnvironment](const MethodCall &call) {
            const std::optional<QString> failure =
                runner::launchInTerminal(call.arguments.toMap().value(u"command"_s).toString(), terminalEnvironment);
            return failure ? MethodResult::error(u"LAUNCH_FAILED"_s, *failure) : MethodResult::nothing();
        });
    }

    // A sync as the periodic one or the user's refresh runs it (the device's own flushes and
    // debounced syncs run by themselves).
    void sync()
    {
        inst.settle();
        await(inst.sync->synchronizeNow());
        inst.settle();
    }

    std::optional<Todo> current(const QString &id) { return inst.todos().todoById(id); }
};

} // namespace

class WorkerEndToEndTest : public QObject
{
    Q_OBJECT

    Backend m_backend;
    std::unique_ptr<ModelStandIn> m_model;
    std::unique_ptr<WorkerSandbox> m_sandbox;
    // Device A shows its notices on a bus of its own, to a stand-in notification server.
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<StandInNotificationServer> m_notifications;
    std::unique_ptr<Computer> m_a;
    std::unique_ptr<Computer> m_b;
    QString m_workerId;
    QString m_firstTodoId;
    Timeline m_timeline;

    QString terminalOutput() const { return m_sandbox->terminalOutput(); }

    // Waits until `done` holds of the to-do on the device, noting every state either device shows.
    bool waitFor(Computer &device, const QString &todoId, const std::function<bool(const Todo &)> &done,
                 int timeoutMs = kRunLimitMs)
    {
        const bool reached = QTest::qWaitFor(
            [&] {
                m_timeline.watch(u"A"_s, m_a->current(todoId));
                m_timeline.watch(u"B"_s, m_b->current(todoId));
                const std::optional<Todo> todo = device.current(todoId);
                return todo && done(*todo);
            },
            timeoutMs);
        if (!reached) {
            m_timeline.print("Timed out; so far:");
            qWarning().noquote() << "The Worker printed:\n" << terminalOutput();
        }
        return reached;
    }
    // Waits until the server holds the to-do with this execution status (and pause).
    bool reachesServer(const QString &todoId, NimboExecutionStatus value, bool paused = false)
    {
        const bool reached = QTest::qWaitFor(
            [&] {
                const QJsonObject payload = m_a->onServer(todoId);
                return payload.value(u"nimboExecutionStatus"_s).toString() == status(value)
                       && payload.value(u"nimboPaused"_s).toBool() == paused;
            },
            30000);
        m_timeline.note(u"server: "_s + status(value) + (paused ? u" · paused"_s : QString())
                        + (reached ? QString() : u" (not reached)"_s));
        return reached;
    }
    static auto hasStatus(NimboExecutionStatus value)
    {
        return [value](const Todo &todo) { return todo.nimboExecutionStatus == status(value); };
    }

    NimboWorker worker(Computer &device) const { return *device.inst.settings().nimboWorkerById(m_workerId); }

private Q_SLOTS:
    void initTestCase()
    {
        VELLORA_REQUIRE_TEST_CODEX();
        QVERIFY(m_backend.start());
        m_model = std::make_unique<ModelStandIn>();
        QString error;
        QVERIFY2(m_model->start(&error), qPrintable(error));
        m_sandbox = std::make_unique<WorkerSandbox>();
        const QProcessEnvironment terminal = m_sandbox->prepareStandInTerminal(m_model->port());

        m_bus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(m_bus->start(), "dbus-daemon did not start");
        m_notifications = std::make_unique<StandInNotificationServer>();
        QVERIFY(m_notifications->serve(m_bus->connect(u"notification-server"_s)));
        m_a =
            std::make_unique<Computer>(m_backend, terminal, nullptr, [this]() -> std::unique_ptr<TodoReminderService> {
                const QDBusConnection bus = m_bus->connect(u"device-a"_s);
                return std::make_unique<DesktopReminderService>(
                    std::make_unique<FreedesktopNotificationServer>(bus),
                    std::make_unique<FreedesktopNotificationPermission>(bus), SystemClock::instance(),
                    Timers::system());
            });
        m_b = std::make_unique<Computer>(m_backend, terminal, &m_a->account);
    }

    void cleanupTestCase()
    {
        m_b.reset();
        m_a.reset();
        m_notifications.reset();
        m_bus.reset();
        // Ends the Worker and its agents.
        m_sandbox.reset();
    }

    // The user adds a Worker for a folder, starts it from the app and hands it a to-do: the task
    // runs through the Worker and Codex, and the result comes back into the to-do.
    void handOffOnThisComputer()
    {
        Computer &a = *m_a;
        m_timeline.restart();
        NimboWorkerEdit edit;
        edit.name = u"Alpha"_s;
        edit.agentProvider = NimboAgentProvider::codex;
        edit.workspacePath = m_sandbox->workspace();
        QVERIFY(a.inst.settings().upsertNimboWorker(edit));
        m_workerId = a.inst.settings().nimboWorkers().constLast().id;
        a.folders.insert(m_workerId, m_sandbox->workspace());

        NimboTerminalLaunch launch(a.channels, exportNimboWorkerScript);
        const QString script =
            await(launch.launchWorkerInTerminal(m_sandbox->workspace(), NimboAgentProvider::codex, m_workerId));
        QCOMPARE(script, m_sandbox->mailbox() + u"/nimbo-worker.sh"_s);
        m_timeline.note(u"A: Worker started in the terminal"_s);
        // The app's own poll reads the Worker's heartbeat and shows it online.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return a.inst.settings().statusForWorker(worker(a)).isOnline(SystemClock::instance().now()); },
                60000),
            qPrintable(terminalOutput()));
        m_timeline.note(u"A: Worker shows online"_s);

        const Todo todo = a.nimboTodo(u"Say hello"_s);
        m_firstTodoId = todo.id;
        QCOMPARE(await(a.nimbo->queueTask(todo, worker(a))),
                 nimboQueuedLocallyText(a.inst.root->_currentL10n(), u"Alpha"_s));
        m_timeline.note(u"A: handed to Nimbo"_s);
        QVERIFY(waitFor(a, todo.id, hasStatus(NimboExecutionStatus::completed)));

        const Todo done = *a.current(todo.id);
        QCOMPARE(done.nimboExecutionReport, std::optional<QString>(u"Hi there!"_s));
        QCOMPARE(done.nimboExecutionRuns.size(), 1);
        const NimboExecutionRun run = done.nimboExecutionRuns.constFirst();
        QCOMPARE(run.status, u"completed"_s);
        QVERIFY(!run.sessionId.isEmpty());
        QCOMPARE(run.agentProvider, std::optional<QString>(u"codex"_s));
        // The next hand-off of this to-do resumes the same Codex thread.
        const std::optional<NimboLocalExecutionState> resume = await(a.nimbo->localExecutionStore().loadFor(todo.id));
        QVERIFY(resume);
        QCOMPARE(resume->codexThreadId, run.sessionId);
        QCOMPARE(m_model->requestsWithText(u"Say hello"_s), 1);
        // The completion tip and the notification come once the pass has sent the result up.
        const AppLocalizations &l10n = a.inst.root->_currentL10n();
        QTRY_COMPARE_WITH_TIMEOUT(a.snackBars, QStringList{l10n.todoCompletedTip(u"Say hello"_s)}, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications->calls.size(), 1, 30000);
        const StandInNotificationServer::Call &notice = m_notifications->calls.constFirst();
        const QString name = a.inst.settings().nimboDisplayName(l10n.nimboDefaultName());
        QCOMPARE(notice.summary, l10n.nimboResultNotificationDoneTitle(name));
        QCOMPARE(notice.body, l10n.nimboResultNotificationDoneBody(u"Say hello"_s));
        m_timeline.note(u"A: completion tip and notification shown"_s);
        // Nothing of the task is left in the mailbox.
        QTRY_VERIFY_WITH_TIMEOUT(
            await(a.nimbo->workerService().readOutstandingExecutions(m_sandbox->workspace())).isEmpty(), 30000);
        m_timeline.print("Handed off on this computer:");
    }

    // The second device sees the finished to-do, with its run, after its next sync.
    void seenOnTheSecondDevice()
    {
        Computer &a = *m_a;
        Computer &b = *m_b;
        m_timeline.restart();
        // A's pass sends the result up as it takes it in.
        QVERIFY(reachesServer(m_firstTodoId, NimboExecutionStatus::completed));
        b.sync();
        QVERIFY(waitFor(b, m_firstTodoId, hasStatus(NimboExecutionStatus::completed), 10000));
        const Todo there = *b.current(m_firstTodoId);
        const Todo here = *a.current(m_firstTodoId);
        QCOMPARE(there.nimboExecutionSummary, here.nimboExecutionSummary);
        QCOMPARE(there.nimboExecutionReport, here.nimboExecutionReport);
        QCOMPARE(there.nimboExecutionRuns, here.nimboExecutionRuns);
        // The resume id belongs to the computer that ran it.
        QVERIFY(!await(b.nimbo->localExecutionStore().loadFor(m_firstTodoId)));
        m_timeline.print("Seen on the second device:");
    }

    // B, without a Worker of its own, hands a to-do to A's Worker: A claims it through the server
    // at its next sync, its Worker runs it, and B sees the result at its own next sync.
    void claimedFromTheSecondDevice()
    {
        Computer &a = *m_a;
        Computer &b = *m_b;
        m_timeline.restart();
        // B knows the Worker and that it is online from A's published presence.
        a.sync();
        b.sync();
        QVERIFY(b.inst.settings().localRunnableNimboWorkers().isEmpty());
        QVERIFY(b.inst.settings().statusForWorker(worker(b)).isOnline(SystemClock::instance().now()));

        const Todo todo = b.nimboTodo(u"Greet from the other computer"_s);
        QCOMPARE(await(b.nimbo->queueTask(todo, worker(b))),
                 nimboQueuedForWorkerText(b.inst.root->_currentL10n(), u"Alpha"_s));
        m_timeline.note(u"B: handed to Nimbo"_s);
        // B's own debounced sync sends it up; A takes it at its next sync.
        QVERIFY(reachesServer(todo.id, NimboExecutionStatus::queued));
        // A syncs by itself: while its Worker is online it publishes the Worker's presence every
        // 15 seconds, and each publication is followed by a sync.
        QVERIFY(waitFor(a, todo.id, hasStatus(NimboExecutionStatus::completed)));
        QCOMPARE(a.current(todo.id)->nimboExecutionReport, std::optional<QString>(u"Hi there!"_s));
        QCOMPARE(m_model->requestsWithText(u"Greet from the other computer"_s), 1);
        // A short task may finish between two of A's passes: it is announced all the same.
        QTRY_VERIFY_WITH_TIMEOUT(a.snackBars.contains(a.inst.root->_currentL10n().todoCompletedTip(todo.title)), 30000);
        m_timeline.note(u"A: completion tip shown"_s);
        // A's pass sends the result up; B's next sync brings it.
        QVERIFY(reachesServer(todo.id, NimboExecutionStatus::completed));
        b.sync();
        QVERIFY(waitFor(b, todo.id, hasStatus(NimboExecutionStatus::completed), 10000));
        QCOMPARE(b.current(todo.id)->nimboExecutionRuns, a.current(todo.id)->nimboExecutionRuns);
        // B, where it was handed off, is notified of the result that arrived by sync.
        QTRY_VERIFY_WITH_TIMEOUT(!b.inst.reminders->nimboResults.isEmpty(), 30000);
        QCOMPARE(b.inst.reminders->nimboResults.constLast().constLast(), todo.id);
        m_timeline.print("Claimed from the second device:");
    }

    // B interrupts a run that goes on on A: the request travels by sync, A's Worker stops the
    // agent, and the to-do waits paused where it can be resumed.
    void interruptedFromTheSecondDevice()
    {
        Computer &a = *m_a;
        Computer &b = *m_b;
        m_timeline.restart();
        const Todo todo = b.nimboTodo(u"[[slow]] count to a hundred"_s);
        QCOMPARE(await(b.nimbo->queueTask(todo, worker(b))),
                 nimboQueuedForWorkerText(b.inst.root->_currentL10n(), u"Alpha"_s));
        QVERIFY(reachesServer(todo.id, NimboExecutionStatus::queued));
        QVERIFY(waitFor(a, todo.id, hasStatus(NimboExecutionStatus::running)));
        // The agent is under way: the model has been asked.
        QVERIFY(QTest::qWaitFor([&] { return m_model->requestsWithText(todo.title) == 1; }, 60000));
        m_timeline.note(u"A: the agent is answering"_s);
        // A's pass sent "running" up; B sees it at its next sync.
        QVERIFY(reachesServer(todo.id, NimboExecutionStatus::running));
        b.sync();
        QVERIFY(waitFor(b, todo.id, hasStatus(NimboExecutionStatus::running), 10000));

        QVERIFY(await(b.nimbo->requestInterrupt(*b.current(todo.id))));
        m_timeline.note(u"B: interrupt requested"_s);
        QCOMPARE(b.current(todo.id)->nimboInterruptResult, std::optional<QString>(u"requested"_s));
        // B's own sync after the request sends it up.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_a->onServer(todo.id).value(u"nimboInterruptResult"_s) == u"requested"_s; }, 30000));
        m_timeline.note(u"server: interrupt requested"_s);
        const qint64 requestedAt = m_timeline.elapsed();
        QVERIFY(waitFor(
            a, todo.id, [](const Todo &now) { return now.nimboPaused; }, 60000));
        const qint64 stoppedAfter = m_timeline.elapsed() - requestedAt;

        const Todo stopped = *a.current(todo.id);
        QCOMPARE(stopped.nimboExecutionStatus, status(NimboExecutionStatus::queued));
        QCOMPARE(stopped.nimboExecutionRuns.size(), 1);
        QCOMPARE(stopped.nimboExecutionRuns.constFirst().status, u"interrupted"_s);
        QVERIFY(!QFile::exists(m_sandbox->mailbox() + u"/control/"_s + todo.id + u".interrupt"_s));
        QVERIFY(await(a.nimbo->workerService().readOutstandingExecutions(m_sandbox->workspace())).isEmpty());
        // The stop reaches B at its next sync.
        QVERIFY(reachesServer(todo.id, NimboExecutionStatus::queued, true));
        b.sync();
        QVERIFY(waitFor(
            b, todo.id, [](const Todo &now) { return now.nimboPaused; }, 10000));
        QCOMPARE(b.current(todo.id)->nimboExecutionSummary, stopped.nimboExecutionSummary);
        m_timeline.note(u"stopped %1 ms after B's request reached the server"_s.arg(stoppedAfter));
        m_timeline.print("Interrupted from the second device:");
    }
};

} // namespace vellora::test

VELLORA_TEST_MAIN(vellora::test::WorkerEndToEndTest)
#include "end_to_end_test.moc"
