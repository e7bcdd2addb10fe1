// The run report sheet over a real to-do controller and settings registry: its session cards and
// conversation blocks, "Open Session" through the real workspace access and terminal launch
// against a stand-in of the host's workspace channel, and the follow-up that appends subtasks.
// Last, the opener the screens share, over a running root.
#include "app/root_fixture.h"
#include "application/state/todo_controller.h"
#include "core/method_channel.h"
#include "features/nimbo/nimbo_report_opener.h"
#include "features/nimbo/nimbo_report_sheet.h"
#include "nimbo_fixture.h"
#include "support/test_main.h"
#include "ui/readable_markdown.h"
#include "ui/text_fields.h"

#include <QCoroFuture>

#include <QApplication>
#include <QPromise>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(vellora::DateTime)

namespace {

// The host's workspace channel: grants every Worker the same folder, can hold the next access
// until released or refuse it, and notes the terminal commands.
struct HostStandIn
{
    HostStandIn()
    {
        registry.setHandler(QString::fromLatin1(channels::nimboWorkspace),
                            [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                methods.append(call.method);
                                if (call.method == u"launchInTerminal"_s) {
                                    commands.append(call.arguments.toMap().value(u"command"_s).toString());
                                    co_return MethodResult::nothing();
                                }
                                if (call.method != u"beginAccess"_s)
                                    co_return MethodResult::nothing();
                                workerIds.append(call.arguments.toMap().value(u"workerId"_s).toString());
                                if (const std::shared_ptr<QPromise<void>> held = gate) {
                                    QFuture<void> released = held->future();
                                    co_await released;
                                }
                                if (refusal)
                                    co_return MethodResult::error(u"ACCESS_DENIED"_s, *refusal);
                                co_return MethodResult::value(u"/home/me/projects/vellora"_s);
                            });
    }

    void hold()
    {
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
    void release()
    {
        if (const std::shared_ptr<QPromise<void>> held = std::exchange(gate, nullptr))
            held->finish();
    }

    MethodChannelRegistry registry;
    std::shared_ptr<QPromise<void>> gate;
    std::optional<QString> refusal;
    QStringList methods;
    QStringList workerIds;
    QStringList commands;
};

NimboExecutionRun run(const QString &session, const QString &summary, const DateTime &at,
                      const QString &status = u"completed"_s, std::optional<QString> provider = std::nullopt)
{
    return {.conversationId = u"c-"_s + summary.left(8),
            .sessionId = session,
            .status = status,
            .summary = summary,
            .finishedAt = at,
            .agentProvider = std::move(provider)};
}

// A stored Nimbo to-do, the sheet over the fixture's first page, and the host.
struct ReportRig
{
    explicit ReportRig(bool chinese = false, QSize size = {480, 820})
        : f(chinese, {}, size)
        , todos(f.clock)
    {
        stored = *todos.create({.title = u"Tidy the login page"_s, .isNimboTask = true});
    }

    NimboReportServices services(bool withTodos = true)
    {
        return {.todos = withTodos ? &todos : nullptr,
                .nimbo = &f.settings->nimboPreferences(),
                .workers = &f.settings->workers(),
                .clock = &f.clock,
                .channels = &host.registry};
    }

    NimboReportSheet *open(NimboReportContent content, bool withTodos = true)
    {
        shown.emplace(showNimboReportSheet(f.window.firstPage, services(withTodos), std::move(content)));
        return waitForSheet();
    }
    NimboReportSheet *openFor(const Todo &todo)
    {
        shown.emplace(showNimboReportForTodo(f.window.firstPage, todo, services()));
        return waitForSheet();
    }
    NimboReportSheet *waitForSheet()
    {
        if (!QTest::qWaitFor([this] { return f.topName() == u"nimbo-report-sheet"_s && f.top()->isVisible(); }))
            return nullptr;
        return qobject_cast<NimboReportSheet *>(f.top());
    }

    QList<QWidget *> cards() const { return f.top()->findChildren<QWidget *>(u"nimbo-report-session"_s); }
    static QStringList texts(QWidget *inside, const QString &name)
    {
        QStringList out;
        for (QLabel *label : inside->findChildren<QLabel *>(name))
            out.append(label->text());
        return out;
    }
    static QList<QAbstractButton *> headers(QWidget *card)
    {
        return card->findChildren<QAbstractButton *>(u"nimbo-report-block-header"_s);
    }
    static QList<ReadableMarkdownText *> blockTexts(QWidget *card)
    {
        return card->findChildren<ReadableMarkdownText *>(u"nimbo-report-block-text"_s);
    }
    QString snack() const { return snackBarText(f.top()); }
    // Bars wait behind the one on screen: clear them before looking for the next message.
    void clearSnacks() const { Route::of(f.top())->snackBars()->clear(); }
    void typeDraft(const QString &text) const { f.find<TextField>(u"nimbo-report-draft"_s)->insert(text); }
    QStringList storedSteps() const
    {
        QStringList titles;
        const std::optional<Todo> now = todos.todoById(stored.id);
        for (const TodoSubtask &subtask : now->subtasks)
            titles.append(subtask.title);
        return titles;
    }

    NimboFixture f;
    TodoController todos;
    HostStandIn host;
    Todo stored;
    std::optional<Started<std::optional<int>>> shown;
};

} // namespace

class NimboReportSheetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QApplication::setFont(QFont()); }

    void dateFormat_data()
    {
        QTest::addColumn<DateTime>("time");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("expected");
        // The fixture's clock stands in 2026.
        QTest::newRow("this year, English") << DateTime::local(2026, 3, 5, 9, 7) << false << u"3/5 09:07"_s;
        QTest::newRow("another year, English")
            << DateTime::local(2024, 12, 31, 23, 59) << false << u"12/31/2024 23:59"_s;
        QTest::newRow("this year, Chinese") << DateTime::local(2026, 3, 5, 9, 7) << true << u"3月5日 09:07"_s;
        QTest::newRow("another year, Chinese")
            << DateTime::local(2024, 12, 31, 23, 59) << true << u"2024年12月31日 23:59"_s;
        QTest::newRow("a UTC time shown in local time")
            << DateTime::local(2026, 1, 1, 0, 0).toUtc() << false << u"1/1 00:00"_s;
    }
    void dateFormat()
    {
        QFETCH(DateTime, time);
        QFETCH(bool, chinese);
        QFETCH(QString, expected);
        FakeClock clock;
        QCOMPARE(NimboReportSheet::formatDateTime(time, chinese, clock), expected);
        // The year is the injected clock's, not the computer's.
        clock.set(DateTime::local(2024, 6, 1));
        QCOMPARE(NimboReportSheet::formatDateTime(DateTime::local(2024, 12, 31, 23, 59), false, clock),
                 u"12/31 23:59"_s);
    }

    // Without runs the report stands in as one run, timed by the to-do's end, else its start,
    // else now.
    void madeUpRun_data()
    {
        QTest::addColumn<bool>("hasEnd");
        QTest::addColumn<bool>("hasStart");
        QTest::addColumn<QString>("time");
        QTest::newRow("end") << true << true << u"3/5 09:07"_s;
        QTest::newRow("start") << false << true << u"3/4 18:40"_s;
        QTest::newRow("now") << false << false << u"3/14 09:30"_s;
    }
    void madeUpRun()
    {
        QFETCH(bool, hasEnd);
        QFETCH(bool, hasStart);
        QFETCH(QString, time);
        ReportRig rig;
        Todo todo = rig.stored;
        todo.nimboExecutionSummary = u"  Moved the form into a card.  "_s;
        if (hasEnd)
            todo.nimboExecutionEndedAt = DateTime::local(2026, 3, 5, 9, 7);
        if (hasStart)
            todo.nimboExecutionStartedAt = DateTime::local(2026, 3, 4, 18, 40);
        QVERIFY(rig.openFor(todo));
        const QList<QWidget *> cards = rig.cards();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(ReportRig::texts(cards[0], u"nimbo-report-session-title"_s), QStringList{u"Independent session"_s});
        QVERIFY(!cards[0]->findChild<QPushButton *>(u"nimbo-report-open-session"_s));
        QCOMPARE(ReportRig::headers(cards[0]).constFirst()->text(), u"Conversation · "_s + time + u" · Completed"_s);
        QVERIFY(ReportRig::blockTexts(cards[0]).constFirst()->isVisible());
        QCOMPARE(ReportRig::blockTexts(cards[0]).constFirst()->text(), u"Moved the form into a card."_s);
    }

    // Opened while its task waits, the sheet says so and follows the stored to-do: queued, then
    // running, each with the summary the system stored shown in English, then the run and its
    // answer once they arrive. What was typed into the follow-up stays.
    void followsTheToDoFromQueuedToCompleted()
    {
        ReportRig rig;
        const QString id = rig.stored.id;
        rig.todos.setExecutionState({.todoId = id,
                                     .status = u"queued"_s,
                                     .summary = u"已加入云端执行队列，等待「Desk」领取。"_s,
                                     .targetWorkerId = u"worker_desk"_s,
                                     .targetWorkerName = u"Desk"_s});
        QVERIFY(rig.openFor(*rig.todos.todoById(id)));
        const auto onlyBlock = [&rig]() -> std::pair<QString, QString> {
            const QList<QWidget *> cards = rig.cards();
            if (cards.size() != 1 || ReportRig::headers(cards[0]).size() != 1)
                return {};
            return {ReportRig::headers(cards[0]).constFirst()->text(),
                    ReportRig::blockTexts(cards[0]).constFirst()->text()};
        };
        QCOMPARE(onlyBlock(), std::pair(u"Conversation · 3/14 09:30 · Queued"_s,
                                        u"Added to the cloud queue, waiting for \"Desk\" to pick it up."_s));
        rig.typeDraft(u"Check the dark theme"_s);

        rig.f.clock.advanceSeconds(60);
        rig.todos.setExecutionState({.todoId = id, .status = u"running"_s, .summary = u"「Desk」正在执行。"_s});
        QTRY_COMPARE(onlyBlock(), std::pair(u"Conversation · 3/14 09:30 · Running"_s, u"Running on \"Desk\"."_s));

        const DateTime finished = DateTime::local(2026, 3, 14, 9, 42);
        const QString answer = u"The form now sits in a card, with the error line under the field."_s;
        rig.todos.setExecutionState({.todoId = id,
                                     .status = u"completed"_s,
                                     .summary = u"The form now sits in a card."_s,
                                     .report = answer,
                                     .endedAt = finished,
                                     .appendRun = run(u"thr-1"_s, u"The form now sits in a card."_s, finished)});
        QTRY_COMPARE(ReportRig::texts(rig.f.top(), u"nimbo-report-session-title"_s),
                     QStringList{u"Agent session thr-1"_s});
        QCOMPARE(onlyBlock(), std::pair(u"Conversation · 3/14 09:42 · Completed"_s, answer));
        QCOMPARE(rig.f.find<TextField>(u"nimbo-report-draft"_s)->text(), u"Check the dark theme"_s);

        // A change of another to-do leaves the cards as they are.
        const QWidget *card = rig.cards().constFirst();
        QVERIFY(rig.todos.create({.title = u"Another"_s}));
        QCoreApplication::processEvents();
        QCOMPARE(rig.cards(), QList<QWidget *>{const_cast<QWidget *>(card)});
    }

    void nothingToShow()
    {
        // A to-do with neither runs nor text: only the header and the follow-up.
        ReportRig rig;
        QVERIFY(rig.openFor(rig.stored));
        QVERIFY(rig.cards().isEmpty());
        QCOMPARE(rig.f.find<QLabel>(u"nimbo-report-title"_s)->text(), u"Vode RO Rerevadira Execution Report"_s);
        QVERIFY(rig.f.find(u"nimbo-report-follow-up"_s));
        rig.f.click(u"nimbo-report-done"_s);
        QTRY_VERIFY(rig.shown->done());
        QVERIFY(!rig.shown->value());

        // Without a controller the sheet only reads.
        ReportRig readOnly(true);
        QVERIFY(readOnly.open({.reportText = u"做完了"_s, .todo = readOnly.stored}, false));
        QCOMPARE(readOnly.cards().size(), 1);
        QVERIFY(!readOnly.f.find(u"nimbo-report-follow-up"_s));
        QCOMPARE(readOnly.f.find<QLabel>(u"nimbo-report-title"_s)->text(), u"DOdiz执行报告"_s);
    }

    // Two sessions and loose runs: cards newest first, a long session id cut, the first block of
    // each card open, and the to-do's long report only in the very first block.
    void sessions()
    {
        ReportRig rig;
        const QString longId = u"0123456789ab-cdef-0123-4567-89abcdef0"_s.left(36);
        QCOMPARE(longId.size(), 36);
        const DateTime day = DateTime::local(2026, 3, 5, 9, 0);
        const QString report = u"# Login page\n\nThe form now sits in a card, with the error line under the "
                               u"password field and a larger button."_s;
        Todo todo = rig.stored;
        todo.nimboExecutionReport = report;
        todo.nimboExecutionRuns = {
            run(longId, u"First pass"_s, day),
            run(u"short-1"_s, u"Fixed the button"_s, day.addSeconds(600), u"failed"_s),
            run(u" "_s, u"Loose run"_s, day.addSeconds(300)),
            run(longId, u"Second pass"_s, day.addSeconds(1200)),
        };
        QVERIFY(rig.openFor(todo));
        const QList<QWidget *> cards = rig.cards();
        QCOMPARE(cards.size(), 3);
        QStringList titles;
        QStringList counts;
        for (QWidget *card : cards) {
            titles += ReportRig::texts(card, u"nimbo-report-session-title"_s);
            counts += ReportRig::texts(card, u"nimbo-report-run-count"_s);
        }
        QCOMPARE(titles,
                 (QStringList{u"Agent session 0123456789ab…"_s, u"Agent session short-1"_s, u"Independent session"_s}));
        QCOMPARE(counts, (QStringList{u"2"_s, u"1"_s, u"1"_s}));
        QVERIFY(!cards[2]->findChild<QPushButton *>(u"nimbo-report-open-session"_s));

        // The first card: newest run first and open, showing the longer report; the older one
        // closed with its own text.
        const QList<QAbstractButton *> first = ReportRig::headers(cards[0]);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0]->text(), u"Conversation · 3/5 09:20 · Completed"_s);
        QVERIFY(first[0]->isChecked());
        QVERIFY(!first[1]->isChecked());
        const QList<ReadableMarkdownText *> firstTexts = ReportRig::blockTexts(cards[0]);
        QCOMPARE(firstTexts[0]->text(), report);
        QVERIFY(firstTexts[0]->isVisible());
        QCOMPARE(firstTexts[1]->text(), u"First pass"_s);
        QVERIFY(!firstTexts[1]->isVisible());
        QTest::mouseClick(first[1], Qt::LeftButton);
        QTRY_VERIFY(firstTexts[1]->isVisible());
        QTest::mouseClick(first[0], Qt::LeftButton);
        QTRY_VERIFY(!firstTexts[0]->isVisible());

        // Another card's first block shows its own text, though the report is longer.
        QCOMPARE(ReportRig::headers(cards[1]).constFirst()->text(), u"Conversation · 3/5 09:10 · Failed"_s);
        QCOMPARE(ReportRig::blockTexts(cards[1]).constFirst()->text(), u"Fixed the button"_s);
        QVERIFY(ReportRig::blockTexts(cards[1]).constFirst()->isVisible());
    }

    void openSession()
    {
        ReportRig rig;
        const DateTime day = DateTime::local(2026, 3, 5, 9, 0);
        NimboReportContent content{
            .runs = {run(u"sess-a"_s, u"A"_s, day.addSeconds(60), u"completed"_s, u"codex"_s),
                     run(u"sess-b"_s, u"B"_s, day), run(u"-rm"_s, u"C"_s, day.addSeconds(-60))},
            .todo = rig.stored,
        };
        content.todo->nimboTargetWorkerId = u"worker_elsewhere"_s;
        NimboReportSheet *sheet = rig.open(content);
        QVERIFY(sheet);
        const QList<QPushButton *> buttons = sheet->findChildren<QPushButton *>(u"nimbo-report-open-session"_s);
        QCOMPARE(buttons.size(), 3);

        // No local Worker with a workspace.
        rig.f.addWorker(u"Cloud"_s);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_COMPARE(rig.snack(), u"Can't open the session: no matching local Worker, or the workspace isn't bound."_s);
        QVERIFY(rig.host.methods.isEmpty());

        // The one local Codex Worker is used though the to-do names another; one opening at a
        // time, whichever card asks.
        const NimboWorker local = rig.f.addWorker(u"Study"_s, u"/home/me/projects/vellora"_s);
        rig.host.hold();
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_COMPARE(rig.host.workerIds, QStringList{local.id});
        QVERIFY(!buttons[0]->isEnabled());
        QVERIFY(sheet->findChildren<QWidget *>(u"nimbo-report-opening"_s).constFirst()->isVisible());
        QVERIFY(buttons[1]->isEnabled());
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        rig.host.release();
        QTRY_VERIFY(buttons[0]->isEnabled());
        QCOMPARE(rig.host.workerIds, QStringList{local.id});
        QCOMPARE(rig.host.commands.size(), 1);
        QVERIFY2(rig.host.commands[0].contains(u"sess-a"_s), qPrintable(rig.host.commands[0]));
        QCOMPARE(rig.host.methods.constLast(), u"endAccess"_s);
        QVERIFY(!sheet->findChildren<QWidget *>(u"nimbo-report-opening"_s).constFirst()->isVisible());

        // An id the agent could read as an option: the launch's own refusal.
        rig.clearSnacks();
        QTest::mouseClick(buttons[2], Qt::LeftButton);
        QTRY_COMPARE(rig.snack(), u"Launch failed: There is no session ID, so the agent can't be opened."_s);
        QCOMPARE(rig.host.commands.size(), 1);
        QTRY_VERIFY(buttons[2]->isEnabled());

        // The host refuses the folder.
        rig.clearSnacks();
        rig.host.refusal = u"无法访问工作区，请重新选择该目录。"_s;
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTRY_COMPARE(rig.snack(), u"Launch failed: Can't reach the workspace. Choose the folder again."_s);
        QTRY_VERIFY(buttons[1]->isEnabled());
        QCOMPARE(rig.f.topName(), u"nimbo-report-sheet"_s);
    }

    void followUpChecks()
    {
        ReportRig rig;
        NimboReportSheet *sheet = rig.open({.reportText = u"Done."_s, .todo = rig.stored});
        QVERIFY(sheet);
        // Nothing typed.
        rig.f.click(u"nimbo-report-save"_s);
        QTRY_COMPARE(rig.snack(), u"Enter the step content first"_s);
        QVERIFY(rig.storedSteps().isEmpty());

        // Enter adds the draft as a row; the add button adds an empty row and focuses it; a
        // blank draft with Enter adds nothing; rows can be removed.
        auto *draft = rig.f.find<TextField>(u"nimbo-report-draft"_s);
        rig.typeDraft(u"  Check the dark theme  "_s);
        QTest::keyClick(draft, Qt::Key_Return);
        QTRY_COMPARE(sheet->findChildren<TextField *>(u"nimbo-report-step-field"_s).size(), 1);
        QTRY_VERIFY(draft->hasFocus());
        QVERIFY(draft->text().isEmpty());
        QTest::keyClick(draft, Qt::Key_Return);
        rig.f.click(u"nimbo-report-add-step"_s);
        QList<TextField *> rows = sheet->findChildren<TextField *>(u"nimbo-report-step-field"_s);
        QCOMPARE(rows.size(), 2);
        QTRY_VERIFY(rows[1]->hasFocus());
        QCOMPARE(rows[0]->text(), u"Check the dark theme"_s);
        // Enter in a filled row goes on to the draft.
        QTest::keyClick(rows[0], Qt::Key_Return);
        QTRY_VERIFY(draft->hasFocus());
        rows[1]->insert(u"Throwaway"_s);
        QTest::mouseClick(rows[1]->parentWidget()->findChild<QAbstractButton *>(u"nimbo-report-step-delete"_s),
                          Qt::LeftButton);
        QTRY_COMPARE(sheet->findChildren<TextField *>(u"nimbo-report-step-field"_s).size(), 1);

        // A pasted step of 61 units keeps 60; the typed draft is saved after the rows.
        const QString pasted = QString(61, u'x');
        rows[0]->selectAll();
        rows[0]->insert(pasted);
        QCOMPARE(rows[0]->text(), pasted.left(60));
        rig.typeDraft(u"Ship it"_s);
        QCOMPARE(sheet->entryTitles(), (QStringList{pasted.left(60), u"Ship it"_s}));
        rig.f.click(u"nimbo-report-save"_s);
        QTRY_VERIFY(rig.shown->done());
        QCOMPARE(rig.shown->value(), std::optional(2));
        QCOMPARE(rig.storedSteps(), (QStringList{pasted.left(60), u"Ship it"_s}));
        // Said on the page under the sheet.
        QTRY_COMPARE(snackBarText(rig.f.window.firstPage), u"Saved 2 subtasks"_s);
    }

    // A to-do deleted while the sheet is open: the controller's reason, and the steps stay.
    void followUpOnDeletedTodo()
    {
        ReportRig rig(true);
        QVERIFY(rig.open({.reportText = u"完成"_s, .todo = rig.stored}));
        rig.typeDraft(u"补一个单测"_s);
        rig.todos.deleteTodo(rig.stored);
        rig.f.click(u"nimbo-report-save"_s);
        QTRY_COMPARE(rig.snack(), u"待办不存在，可能已被删除。"_s);
        QCOMPARE(rig.f.topName(), u"nimbo-report-sheet"_s);
        QCOMPARE(rig.f.find<TextField>(u"nimbo-report-draft"_s)->text(), u"补一个单测"_s);
        QVERIFY(!rig.shown->done());
        QVERIFY(rig.storedSteps().isEmpty());
    }

    // The shared opener over a running root: the stored to-do gets the steps, and the caller's
    // callback runs once they are saved (not when the sheet is only closed).
    void openerOverRoot()
    {
        RootFixture root;
        root.startAndSettle();
        root.settings().setLanguage(AppLanguage::english);
        motion::setReduced(true);
        NavigatorWindow window({480, 820});
        window.navigator->setLocalizationScope(&root.root->localization());
        const Todo todo = *root.todos().create({.title = u"Write the release notes"_s, .isNimboTask = true});
        const NimboReportOpener open = nimboReportOpener(*root.root);
        const auto top = [&window] { return window.navigator->currentRoute()->content(); };
        int followUps = 0;

        open(window.firstPage, todo, [&followUps] { ++followUps; });
        QTRY_COMPARE(top()->objectName(), u"nimbo-report-sheet"_s);
        QTest::mouseClick(top()->findChild<QPushButton *>(u"nimbo-report-done"_s), Qt::LeftButton);
        QTRY_COMPARE(top(), static_cast<QWidget *>(window.firstPage));
        QCOMPARE(followUps, 0);

        open(window.firstPage, todo, [&followUps] { ++followUps; });
        QTRY_COMPARE(top()->objectName(), u"nimbo-report-sheet"_s);
        top()->findChild<TextField *>(u"nimbo-report-draft"_s)->insert(u"Link the changelog"_s);
        QTest::mouseClick(top()->findChild<QPushButton *>(u"nimbo-report-save"_s), Qt::LeftButton);
        QTRY_COMPARE(followUps, 1);
        QCOMPARE(root.todos().todoById(todo.id)->subtasks.size(), 1);
        QCOMPARE(root.todos().todoById(todo.id)->subtasks.constFirst().title, u"Link the changelog"_s);
        QTRY_COMPARE(snackBarText(window.firstPage), u"Saved 1 subtasks"_s);
        window.navigator->popUntilFirst(Transition::instant);
    }
};

VELLORA_TEST_MAIN(NimboReportSheetTest)
#include "nimbo_report_sheet_test.moc"
