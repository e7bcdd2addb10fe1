// The Nimbo list's board on a real list page over real controllers: the queue groups, the Worker
// tags and entry, the reassign sheet and the cards' Nimbo actions, with the root's operations as
// recorders the tests answer for.
#include "features/nimbo/nimbo_board.h"
#include "features/nimbo/nimbo_worker_chooser.h"
#include "features/todos/todo_card.h"
#include "support/test_main.h"
#include "todo_card_fixture.h"
#include "todo_category_detail_page_fixture.h"
#include "ui/popup_menu.h"
#include "ui/settings_section_card.h"

#include <QCoroTimer>

#include <QMenu>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace vellora::test {
namespace {

// Given to queueFromTheCard as the root's answer when no Worker is online, and passed to
// nimboQueueResultText for the snack that row expects. Sharing one constant keeps the answer and
// the expectation from drifting apart.
const QString kNoWorker = u"__NIMBO_NO_AVAILABLE_WORKER__"_s;

// What the root's Nimbo operations were asked, and what they answer.
struct RootNimbo
{
    // One entry per operation asked, written as verb, to-do id and detail: "queue:t:Alpha",
    // "queue:t:none", "stop:t", "steer:t:use tabs". The entry is added before an operation waits,
    // throws or answers, so a refused or failing call is recorded too.
    QStringList calls;
    // Answers given back (after a held operation was released); the caller's coroutine has run on
    // with it by the time a test sees the count.
    int answered = 0;
    // Queueing answers with a text for the snack, while stop, reassign, interrupt and steer answer
    // with the bool below.
    QString queueAnswer = u"queued for you"_s;
    bool answer = true;
    // Read when an operation is about to answer, so a test can set it at any point before that. It
    // wins over both answers: with answer true and throws true the caller gets the exception.
    bool throws = false;
    std::optional<NimboWorker> queuedWith;
    std::optional<Todo> reassigned;
    // Held operations wait until this is set.
    std::shared_ptr<bool> released = std::make_shared<bool>(true);

    // Polls the flag every 5 ms, so the event loop goes on turning while an operation is held. The
    // shared pointer is copied into the coroutine first, so a test must change the bool it points
    // to; putting a new pointer into the field would not release a wait that has begun. With the
    // default true the loop is never entered and nothing suspends.
    QCoro::Task<void> hold() const
    {
        const std::shared_ptr<bool> open = released;
        while (!*open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }

    // The lambdas capture this object, so it has to stay at its address and outlive every call
    // made through the returned operations, held ones included.
    TodoListNimboOperations operations(bool withInterruptAndSteer = true)
    {
        TodoListNimboOperations ops;
        // The one lambda here that is itself a coroutine. It contains no co_await, so it runs to
        // its end without suspending and its captures are read while the closure certainly exists.
        // A wait added here would have to go through a member coroutine, as outcome() does, and
        // until then released does not hold queueing back.
        ops.queueTask = [this](Todo todo, std::optional<NimboWorker> worker) -> QCoro::Task<QString> {
            calls.append(u"queue:"_s + todo.id + u':' + (worker ? worker->name : u"none"_s));
            queuedWith = worker;
            if (throws)
                throw std::runtime_error("mailbox unreachable");
            co_return queueAnswer;
        };
        // A plain lambda that hands on the task of outcome(). Only the member coroutine suspends,
        // and it keeps the object pointer and its own copy of the text, so nothing depends on this
        // closure during the wait.
        ops.stopQueuedTask = [this](Todo todo) -> QCoro::Task<bool> { return outcome(u"stop:"_s + todo.id); };
        ops.reassignWorker = [this](Todo todo, NimboWorker worker) -> QCoro::Task<bool> {
            reassigned = todo;
            return outcome(u"reassign:"_s + todo.id + u':' + worker.name);
        };
        // Without the flag both callbacks stay unset, which is how a page learns that its root can
        // neither interrupt nor steer; stop, queue and reassign remain.
        if (withInterruptAndSteer) {
            ops.requestInterrupt = [this](Todo todo) -> QCoro::Task<bool> {
                return outcome(u"interrupt:"_s + todo.id);
            };
            ops.steerTask = [this](Todo todo, QString note) -> QCoro::Task<bool> {
                return outcome(u"steer:"_s + todo.id + u':' + note);
            };
        }
        return ops;
    }

    // Shared course of the four yes-or-no operations: record, wait, count, then throw or answer.
    // The text is taken by value because the callers pass a temporary; a reference would dangle
    // once hold() suspends.
    QCoro::Task<bool> outcome(QString call)
    {
        calls.append(call);
        co_await hold();
        // Counted before the throw, so a failing operation also shows as ended.
        ++answered;
        if (throws)
            throw std::runtime_error("write failed");
        co_return answer;
    }
};

// A list page on the Nimbo list with the board's hooks, its to-dos put in as the store holds them.
struct BoardFixture : ListPageFixture
{
    // Only stores the customize callback. The callback looks at rootOperations when it is run for
    // a page, which is why tests may set that field after building the fixture, as long as they do
    // so before openBoard().
    explicit BoardFixture(bool chinese = false, QSize size = {900, 760})
        : ListPageFixture(chinese, size)
    {
        customize = [this](TodoListPageArgs &args) {
            // An unset optional means the recorders with every callback; a set but default-made
            // value means a page whose root offers none. Testing the optional, not its content,
            // keeps those two cases apart.
            args.nimbo = rootOperations ? *rootOperations : root.operations();
            args.nimboHooks = nimboBoardHooks(
                {.localization = &scope,
                 .clock = &clock,
                 .openSettings = [this](ActionContext) { ++settingsOpened; },
                 .openReport = [this](ActionContext, Todo todo, std::function<void()>) { reports.append(todo.id); }});
        };
    }

    TodoCategoryDetailPage *openBoard(bool embedded = false)
    {
        return open(TodoListPageKind::of(TodoListTarget::nimbo()), embedded);
    }

    // A Nimbo to-do with a raw execution status, after those put in before.
    Todo &put(const QString &id, const QString &status, std::optional<QString> target = {},
              TodoStatus todoStatus = TodoStatus::pending)
    {
        // Each to-do is created one second after the one put in before: the first at 9:00:00, the
        // second at 9:00:01. No two share a time, so the order tests expect inside a group cannot
        // hang on a tie.
        const DateTime created = DateTime::local(2026, 3, 4, 9, 0).addSeconds(stored.size());
        // The status goes in as raw text, so a test can store a value the board does not know. An
        // empty string becomes an absent status, which is a case of its own.
        stored.append(Todo{.id = id,
                           .title = u"Task "_s + id,
                           .status = todoStatus,
                           .categoryId = u"work"_s,
                           .isNimboTask = true,
                           .createdAt = created,
                           .updatedAt = created,
                           .nimboExecutionStatus = status.isEmpty() ? std::nullopt : std::optional(status),
                           .nimboTargetWorkerId = target});
        // The name is copied from the registry as it is now, so a Worker has to be added before
        // the to-do that targets it. An id the registry does not know keeps its id and gets no
        // name.
        if (target) {
            if (const std::optional<NimboWorker> worker = settings->nimboWorkerById(*target))
                stored.last().nimboTargetWorkerName = worker->name;
        }
        // The reference points into the list and may dangle after the next put(), since appending
        // can move the elements. Use it at once, and before commit(), or the change does not reach
        // the controller.
        return stored.last();
    }
    // Hands over the whole list as the fixture holds it. That list does not follow what the
    // controller changes by itself, so a commit after setExecutionState would bring the older
    // status along again.
    void commit() { todos.restore(stored); }

    // Gives back the registry's own entry, because the caller needs the id that was not passed in.
    // Taking the last one relies on a new Worker being added at the end. A refusal aborts the run
    // through qFatal, as QVERIFY cannot be used in a function that returns a value.
    NimboWorker addWorker(const QString &name, bool enabled = true)
    {
        if (!settings->upsertNimboWorker(
                {.name = name, .agentProvider = NimboAgentProvider::codex, .enabled = enabled}))
            qFatal("the registry refused %s", qPrintable(name));
        return settings->nimboWorkers().last();
    }
    // Presence published elsewhere: the Workers given are online, every other one is not.
    void online(const QList<NimboWorker> &workers)
    {
        // A Worker left out simply gets no record, so an empty argument turns them all offline.
        // The heartbeat carries the same moment that is passed as the present, so a record has no
        // age when it is judged.
        QList<NimboWorkerPresenceRecord> records;
        for (const NimboWorker &worker : workers) {
            NimboWorkerPresenceRecord record;
            record.deviceId = u"device_other"_s;
            record.heartbeatAt = clock.now();
            record.presence = NimboWorkerPresence::onlineIdle;
            record.workerId = worker.id;
            records.append(record);
        }
        settings->updateNimboWorkerPresenceRecords(records, clock.now());
    }

    // Refreshes the page first, so the keys reflect the data at once without waiting. For the same
    // reason it cannot prove that the page updates on its own; tests of that poll a header's count
    // before they call this. The spacer at the end of the list is dropped, as it belongs to no
    // group.
    QStringList keys() const
    {
        page->refresh();
        QStringList shown;
        for (const KeyedItem &item : page->list()->items())
            shown.append(item.key);
        shown.removeAll(u"list-bottom-space"_s);
        return shown;
    }
    TodoCard *card(const QString &id) const { return row<TodoCard>(id); }
    QWidget *header(const QString &group) const { return row(u"nimbo-group-header-"_s + group); }

    // Opens the card's menu and chooses the entry.
    void chooseOnCard(const QString &id, TodoCardAction action)
    {
        // When the menu does not open in time, QTRY_VERIFY by default leaves only this helper: the
        // failure is recorded, but the calling test runs on to its next check. The entry is then
        // picked by its action key and not by its text, so the helper works in either language.
        TodoCard *shown = card(id);
        clickPart(shown, u"todo-more-"_s + id);
        QTRY_VERIFY(openPopupMenu(shown));
        choose(shown, todo_card::actionKey(action));
    }

    // Sheets and dialogs are routes of the navigator, so tests see them open and close by polling
    // this name. A route without content gives an empty string, which matches none of the names
    // they wait for.
    QString topName() const
    {
        QWidget *content = window.navigator->currentRoute()->content();
        return content ? content->objectName() : QString();
    }

    QList<Todo> stored;
    RootNimbo root;
    // Unset: the recorders of root. Set to a default value: no root operations, so the page falls
    // back on the controllers. It has to be set before the page is opened.
    std::optional<TodoListNimboOperations> rootOperations;
    int settingsOpened = 0;
    QStringList reports;
};

// A missing header gives a text instead of a null access. That lets QTRY_COMPARE poll for a group
// that does not exist yet, as the header is looked up anew on each try.
QString headerCount(QWidget *header)
{
    return header ? header->findChild<QLabel *>(u"nimbo-group-count"_s)->text() : u"<none>"_s;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. Each test builds its own BoardFixture, so no Workers, to-dos or recorded calls pass from
// one to the next.
class NimboBoardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every to-do lands in exactly one group, open ones before completed ones; empty groups leave
    // no header; a completed to-do is done (dimmed) whatever it ran.
    void theGroupsOfTheBoard()
    {
        BoardFixture f;
        f.put(u"a"_s, u"waiting"_s);
        f.put(u"b"_s, QString());
        // An unknown status and the absent one of b both count as waiting for dispatch; with a
        // they make the 3 in the pending header.
        f.put(u"c"_s, u"bogus"_s);
        f.put(u"d"_s, u"queued"_s);
        f.put(u"f"_s, u"failed"_s);
        f.put(u"g"_s, u"requiresAttention"_s);
        f.put(u"h"_s, u"succeeded"_s);
        // Here the run is completed but the to-do is not, so it waits for review and is not
        // dimmed. The next one is the reverse: its run still says running, yet the completed to-do
        // puts it in the last group, and no running header appears.
        f.put(u"i"_s, u"completed"_s);
        f.put(u"j"_s, u"running"_s, std::nullopt, TodoStatus::completed);
        f.commit();
        f.openBoard();
        QCOMPARE(f.keys(), (QStringList{u"nimbo-group-header-pending"_s, u"a"_s, u"b"_s, u"c"_s,
                                        u"nimbo-group-header-queued"_s, u"d"_s, u"nimbo-group-header-needsAttention"_s,
                                        u"f"_s, u"g"_s, u"nimbo-group-header-review"_s, u"h"_s, u"i"_s,
                                        u"nimbo-group-header-completed"_s, u"j"_s}));
        QCOMPARE(headerCount(f.header(u"pending"_s)), u"3"_s);
        QCOMPARE(f.header(u"review"_s)->accessibleName(), u"Awaiting review"_s);
        QVERIFY(f.card(u"j"_s)->content().dimmed);
        QVERIFY(!f.card(u"i"_s)->content().dimmed);
        QCOMPARE(f.header(u"pending"_s)->height(), 48);

        // Everything done: the Done group alone; embedded headers are 36 high.
        BoardFixture done;
        done.put(u"x"_s, u"running"_s, std::nullopt, TodoStatus::completed);
        done.commit();
        done.openBoard(true);
        QCOMPARE(done.keys(), (QStringList{u"nimbo-group-header-completed"_s, u"x"_s}));
        QCOMPARE(done.header(u"completed"_s)->height(), 36);
    }

    // A collapsed group keeps its header and count, follows changes while collapsed, and is
    // expanded again on a page made anew.
    void aCollapsedGroupKeepsItsHeaderAndCount()
    {
        BoardFixture f;
        f.put(u"a"_s, u"waiting"_s);
        f.put(u"q1"_s, u"queued"_s);
        f.commit();
        f.openBoard();
        // The same button pointer is used through collapsing, a new commit and expanding again, so
        // the test also depends on the header surviving those updates and not being built anew.
        auto *collapse = f.page->findChild<IconButton *>(u"nimbo-group-collapse-queued"_s);
        QCOMPARE(collapse->toolTip(), u"Collapse group"_s);
        QTest::mouseClick(collapse, Qt::LeftButton);
        QCOMPARE(f.keys(), (QStringList{u"nimbo-group-header-pending"_s, u"a"_s, u"nimbo-group-header-queued"_s}));
        QCOMPARE(collapse->toolTip(), u"Expand group"_s);
        QCOMPARE(collapse->glyph().codepoint, icons::expandMore.codepoint);

        f.put(u"q2"_s, u"queued"_s);
        f.commit();
        // Polled before keys() is called, because keys() refreshes the page by itself and would
        // hide a count that did not follow the change.
        QTRY_COMPARE(headerCount(f.header(u"queued"_s)), u"2"_s);
        QVERIFY(!f.keys().contains(u"q2"_s));

        // By keyboard it opens again.
        collapse->setFocus();
        QTest::keyClick(collapse, Qt::Key_Space);
        QVERIFY(f.keys().contains(u"q2"_s));

        // Collapsed once more on purpose before the page is left: the new page can show q1 only if
        // the collapsed state went away with the old one.
        QTest::mouseClick(collapse, Qt::LeftButton);
        f.window.navigator->popUntilFirst(Transition::instant);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        f.openBoard();
        QVERIFY(f.keys().contains(u"q1"_s));
    }

    void workerTags_data()
    {
        QTest::addColumn<QString>("worker"); // online, offline, disabled, unknown, none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("interrupt");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("dot");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("paused");
        using Dot = TodoCardWorkerTag::Dot;
        const QString target = u"Target Worker"_s;
        const QString gone = u"Worker unavailable — tap to reassign"_s;
        QTest::newRow("unassigned") << u"none"_s << QString() << u"queued"_s << false << false << u"Unassigned"_s
                                    << int(Dot::none) << target << false;
        QTest::newRow("unassigned zh") << u"none"_s << QString() << u"queued"_s << false << true << u"未指派"_s
                                       << int(Dot::none) << u"目标 Worker"_s << false;
        // Labels are measured in UTF-16 units, and 8 is the longest that stays whole. The next row
        // has 9: the first 8 are kept and the ellipsis is added after them.
        QTest::newRow("8 units stay whole") << u"online"_s << u"Abcdefgh"_s << u"queued"_s << false << false
                                            << u"Abcdefgh"_s << int(Dot::online) << target << false;
        QTest::newRow("9 units are cut") << u"offline"_s << u"Abcdefghi"_s << u"queued"_s << false << false
                                         << u"Abcdefgh…"_s << int(Dot::offline) << target << false;
        // Seven letters, a surrogate pair of two units and an x make 10 units. A cut after 8 would
        // split the pair, so it moves back to 7 and the label is the seven letters with the
        // ellipsis.
        QTest::newRow("no half of a pair") << u"online"_s << u"Abcdefg😀x"_s << u"queued"_s << false << false
                                           << u"Abcdefg…"_s << int(Dot::online) << target << false;
        // A disabled Worker is still in the registry but is shown like an unknown id: the
        // unavailable dot and the tool tip that asks to reassign. Its name is kept in the label.
        QTest::newRow("disabled") << u"disabled"_s << u"Old box"_s << u"queued"_s << false << false << u"Old box"_s
                                  << int(Dot::unavailable) << gone << false;
        // With a blank name the label falls back on the target's id.
        QTest::newRow("unknown id, no name") << u"unknown"_s << QString() << u"queued"_s << false << false
                                             << u"ghost-id"_s << int(Dot::unavailable) << gone << false;
        QTest::newRow("unknown zh") << u"unknown"_s << u"旧服务器"_s << u"queued"_s << false << true << u"旧服务器"_s
                                    << int(Dot::unavailable) << u"Worker 不可用，点按改派"_s << false;
        // The request counts as pending only while the to-do runs. The next row has the same
        // request on a queued to-do, and its tag does not show it.
        QTest::newRow("interrupt pending") << u"online"_s << u"Mac"_s << u"running"_s << true << false << u"Mac"_s
                                           << int(Dot::online) << target << true;
        QTest::newRow("interrupt, not running") << u"online"_s << u"Mac"_s << u"queued"_s << true << false << u"Mac"_s
                                                << int(Dot::online) << target << false;
    }

    // The tag from the to-do's target and the registry, on the page's card as the function gives it.
    void workerTags()
    {
        QFETCH(QString, worker);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(bool, interrupt);
        QFETCH(bool, chinese);
        QFETCH(QString, label);
        QFETCH(int, dot);
        QFETCH(QString, toolTip);
        QFETCH(bool, paused);
        BoardFixture f(chinese);
        std::optional<QString> target;
        if (worker == u"unknown")
            target = u"ghost-id"_s;
        else if (worker != u"none") {
            // The registry knows this Worker as "Worker", while the rows expect the name stored on
            // the to-do. The label therefore has to come from the to-do; the registry decides the
            // dot and the tool tip.
            const NimboWorker made = f.addWorker(u"Worker"_s, worker != u"disabled");
            f.online(worker == u"online" ? QList<NimboWorker>{made} : QList<NimboWorker>{});
            target = made.id;
        }
        Todo &todo = f.put(u"t"_s, status, target);
        // Replaces the name put() copied from the registry. An empty name in the table becomes two
        // spaces and not an absent value, so the row also needs blank text to be treated as no
        // name.
        todo.nimboTargetWorkerName = name.isEmpty() ? std::optional<QString>(u"  "_s) : std::optional(name);
        if (interrupt)
            todo.nimboInterruptRequestedAt = f.clock.now();
        f.commit();

        const TodoCardWorkerTag tag = nimboWorkerTagFor(f.stored.last(), f.settings->workers(), chinese);
        QCOMPARE(tag.label, label);
        QCOMPARE(int(tag.dot), dot);
        QCOMPARE(tag.toolTip, toolTip);
        QCOMPARE(tag.interruptPending, paused);
        f.openBoard();
        // The expected values are checked on the function alone first; comparing the card with its
        // result then shows that the page passes the whole tag on unchanged.
        QCOMPARE(f.card(u"t"_s)->content().workerTag, std::optional(tag));
        QCOMPARE(f.card(u"t"_s)->partToolTip({TodoCard::PartKind::workerTag}), toolTip);
    }

    // The entry's tool tip and dot follow the Workers in place; it opens the settings by mouse
    // and by keyboard.
    void theWorkerEntry()
    {
        BoardFixture f;
        f.put(u"a"_s, u"waiting"_s);
        f.commit();
        f.openBoard();
        auto *entry = f.page->findChild<NimboWorkerEntryButton *>(u"nimbo-worker-entry"_s);
        QVERIFY(entry && entry->isVisible());
        QCOMPARE(entry->toolTip(), u"No Worker yet · tap to connect"_s);
        QCOMPARE(entry->accessibleName(), entry->toolTip());
        const NimboWorker one = f.addWorker(u"One"_s);
        const NimboWorker two = f.addWorker(u"Two"_s);
        f.addWorker(u"Off"_s, false);
        // Two enabled Workers and a disabled one exist, none with a presence record, so the entry
        // moves from "none yet" to "not running". These comparisons do not poll: the tool tip has
        // to be right as soon as the change is made.
        QCOMPARE(entry->toolTip(), u"Worker not running · tap to start"_s);
        QVERIFY(!entry->isLit());
        f.online({one, two});
        QCOMPARE(entry->toolTip(), u"2 Worker(s) online · tap to view"_s);
        QVERIFY(entry->isLit());
        f.scope.setLocalizations(AppLocalizations::chinese());
        QCOMPARE(entry->toolTip(), u"2 台 Worker 在线 · 点这里查看"_s);
        // The page was in Chinese only with two Workers online, so the other two texts are asked
        // of the function directly: 0 online of 0, then 0 online of 3.
        QCOMPARE(nimboWorkerEntryToolTip(0, 0, true), u"还没有 Worker · 点这里接通"_s);
        QCOMPARE(nimboWorkerEntryToolTip(0, 3, true), u"Worker 没在跑 · 点这里启动"_s);

        QTest::mouseClick(entry, Qt::LeftButton);
        QCOMPARE(f.settingsOpened, 1);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        QCOMPARE(f.settingsOpened, 2);
        // The search hides it; other lists have none.
        f.page->startSearch();
        QVERIFY(!entry->isVisible());
    }

    // Three Workers, one disabled: two rows, the current target checked; the root retargets and
    // the snack says where the to-do went.
    void reassignThroughTheRoot()
    {
        BoardFixture f;
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        f.addWorker(u"Beta"_s, false);
        const NimboWorker gamma = f.addWorker(u"Gamma"_s);
        f.online({alpha});
        f.put(u"t"_s, u"queued"_s, alpha.id);
        f.commit();
        f.openBoard();
        clickPart(f.card(u"t"_s), u"todo-worker-tag-t"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-reassign-sheet"_s);
        QCOMPARE(f.find<QLabel>(u"nimbo-reassign-heading"_s)->text(), u"Reassign to which Worker"_s);
        const QList<SettingsTile *> rows = f.top()->findChildren<SettingsTile *>();
        QCOMPARE(rows.size(), 2);
        auto *first = f.find<SettingsTile>(u"nimbo-reassign-"_s + alpha.id);
        auto *second = f.find<SettingsTile>(u"nimbo-reassign-"_s + gamma.id);
        QVERIFY(first->isChecked() && !second->isChecked());
        QCOMPARE(first->subtitle(), u"Online, waiting for tasks."_s);
        QCOMPARE(second->subtitle(), u"Currently unavailable."_s);
        // The sheet's name is known before its rows need be on screen, so the click waits until
        // the row is visible.
        QTRY_VERIFY(second->isVisible());
        QTest::mouseClick(second, Qt::LeftButton);
        QTRY_COMPARE(snackBarText(f.page), u"Reassigned to \"Gamma\"; moved to \"To dispatch\""_s);
        QCOMPARE(f.root.calls, QStringList{u"reassign:t:Gamma"_s});
        QCOMPARE(f.root.reassigned->id, u"t"_s);
    }

    void reassignOutcomes_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("sameWorker");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("snack");
        // Choosing the Worker it already has succeeds without moving the to-do, so the snack
        // leaves out the part about "To dispatch".
        QTest::newRow("same target") << false << true << true << false << u"Reassigned to \"Alpha\""_s;
        QTest::newRow("same target zh") << true << true << true << false << u"已改派到「Alpha」"_s;
        QTest::newRow("moved zh") << true << false << true << false << u"已改派到「Gamma」，已移到「待派发」"_s;
        QTest::newRow("refused") << false << false << false << false << u"Could not reassign. Please retry."_s;
        QTest::newRow("refused zh") << true << false << false << false << u"改派失败，请稍后重试"_s;
        // The answer is true here, so the failure text can come only from the exception.
        QTest::newRow("threw") << false << false << true << true << u"Could not reassign. Please retry."_s;
    }

    // The snack says what the operation did, not a fixed line.
    void reassignOutcomes()
    {
        QFETCH(bool, chinese);
        QFETCH(bool, sameWorker);
        QFETCH(bool, answer);
        QFETCH(bool, throws);
        QFETCH(QString, snack);
        BoardFixture f(chinese);
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        const NimboWorker gamma = f.addWorker(u"Gamma"_s);
        f.put(u"t"_s, u"running"_s, alpha.id);
        f.commit();
        f.root.answer = answer;
        f.root.throws = throws;
        f.openBoard();
        // Calls the card's handler directly; the click on the tag is covered by the other reassign
        // tests. The row below is chosen with Return, which must lead to the same result as the
        // mouse.
        f.card(u"t"_s)->actions().openWorkerTag(f.card(u"t"_s)->todo());
        QTRY_COMPARE(f.topName(), u"nimbo-reassign-sheet"_s);
        auto *row = f.find<SettingsTile>(u"nimbo-reassign-"_s + (sameWorker ? alpha.id : gamma.id));
        QTRY_VERIFY(row->isVisible());
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QTRY_COMPARE(snackBarText(f.page), snack);
    }

    // Without the root the controller retargets: a new Worker puts the to-do back in "To dispatch".
    void reassignWithoutTheRoot()
    {
        BoardFixture f;
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        const NimboWorker gamma = f.addWorker(u"Gamma"_s);
        f.rootOperations = TodoListNimboOperations{};
        Todo &todo = f.put(u"t"_s, u"queued"_s, alpha.id);
        // Set so that the end of the test can show that retargeting also clears the pause.
        todo.nimboPaused = true;
        f.commit();
        f.openBoard();
        clickPart(f.card(u"t"_s), u"todo-worker-tag-t"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-reassign-sheet"_s);
        QTest::mouseClick(f.find<SettingsTile>(u"nimbo-reassign-"_s + gamma.id), Qt::LeftButton);
        QTRY_COMPARE(snackBarText(f.page), u"Reassigned to \"Gamma\"; moved to \"To dispatch\""_s);
        const Todo now = *f.todos.todoById(u"t"_s);
        QCOMPARE(now.nimboTargetWorkerId, gamma.id);
        QCOMPARE(now.nimboTargetWorkerName, u"Gamma"_s);
        QCOMPARE(now.nimboExecutionStatus, u"waiting"_s);
        QVERIFY(!now.nimboPaused);
        QTRY_COMPARE(f.keys().mid(0, 2), (QStringList{u"nimbo-group-header-pending"_s, u"t"_s}));
    }

    // No enabled Worker: no sheet, a snack; a dismissed sheet does nothing; a page closed while the
    // root works shows nothing, and the operation still ends.
    void reassignEdges()
    {
        BoardFixture f;
        f.addWorker(u"Off"_s, false);
        f.put(u"t"_s, u"waiting"_s);
        f.commit();
        f.openBoard();
        clickPart(f.card(u"t"_s), u"todo-worker-tag-t"_s);
        QTRY_COMPARE(snackBarText(f.page), u"No Worker available yet — add one first"_s);
        QVERIFY(f.topName() != u"nimbo-reassign-sheet"_s);

        // Added while the page is open. The same click that gave the snack now opens the sheet, so
        // the enabled Workers have to be read at the time of the click.
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        clickPart(f.card(u"t"_s), u"todo-worker-tag-t"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-reassign-sheet"_s);
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_VERIFY(f.topName() != u"nimbo-reassign-sheet"_s);
        QVERIFY(f.root.calls.isEmpty());

        *f.root.released = false;
        clickPart(f.card(u"t"_s), u"todo-worker-tag-t"_s);
        QTRY_COMPARE(f.topName(), u"nimbo-reassign-sheet"_s);
        QTest::mouseClick(f.find<SettingsTile>(u"nimbo-reassign-"_s + alpha.id), Qt::LeftButton);
        // The call is recorded before the wait, so one entry means the operation has started and
        // is being held.
        QTRY_COMPARE(f.root.calls.size(), 1);
        // A QPointer turns null when its object is deleted. Waiting for that, and not just for the
        // route to go, makes sure the page is destroyed before the root is allowed to answer.
        const QPointer<TodoCategoryDetailPage> closing(f.page);
        f.window.navigator->popUntilFirst(Transition::instant);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        QTRY_VERIFY(!closing);
        *f.root.released = true;
        // Once the answer is back, a snack bar of the test's own is the first on screen: the closed
        // page's coroutine showed none anywhere.
        QTRY_COMPARE(f.root.answered, 1);
        showSnackBar(f.window.firstPage, u"after the answer"_s);
        QCOMPARE(snackBarText(f.window.firstPage), u"after the answer"_s);
    }

    void cardOffers_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("rootCallbacks");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("waiting") << u"waiting"_s << false << true << QStringList{u"queueExecution"_s};
        QTest::newRow("queued") << u"queued"_s << false << true << QStringList{u"nimboStopQueue"_s};
        QTest::newRow("running") << u"running"_s << false << true << QStringList{u"nimboInterrupt"_s, u"nimboSteer"_s};
        // With neither callback there is nothing to do to the run itself, so the menu offers
        // queueing in place of interrupt and steer.
        QTest::newRow("running, no interrupt or steer")
            << u"running"_s << false << false << QStringList{u"queueExecution"_s};
        // The pause is kept beside the status: the to-do is still queued, so stopping stays on
        // offer and the two ways back to the queue are added.
        QTest::newRow("paused") << u"queued"_s << true << true
                                << QStringList{u"nimboStopQueue"_s, u"nimboResume"_s, u"nimboRequeue"_s};
        QTest::newRow("failed") << u"failed"_s << false << true << QStringList{u"queueExecution"_s};
    }

    // The Nimbo entries of a card's menu: its state against the root callbacks the page has.
    void cardOffers()
    {
        QFETCH(QString, status);
        QFETCH(bool, paused);
        QFETCH(bool, rootCallbacks);
        QFETCH(QStringList, offered);
        BoardFixture f;
        f.rootOperations = f.root.operations(rootCallbacks);
        f.put(u"t"_s, status).nimboPaused = paused;
        f.commit();
        f.openBoard();
        TodoCard *card = f.card(u"t"_s);
        QStringList nimbo;
        // Asks the function behind the menu instead of opening it, with the to-do, content and
        // actions of the real card.
        for (const TodoCardAction action : todo_card::menuActions(card->todo(), card->content(), card->actions())) {
            const QString key = todo_card::actionKey(action).mid(u"todo-menu-"_s.size());
            if (key.startsWith(u"nimbo") || key == u"queueExecution")
                nimbo.append(key);
        }
        QCOMPARE(nimbo, offered);
    }

    void queueFromTheCard_data()
    {
        QTest::addColumn<int>("online"); // Workers online: 0 none, 1 chosen silently
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("queued");
        QTest::addColumn<QString>("snack");
        QTest::newRow("one online") << 1 << u"Added to the queue."_s << false << u"queue:t:Alpha"_s
                                    << u"Added to the queue."_s;
        // The expected text comes from the same function the answer is meant to go through, so
        // this row checks that the answer is translated on its way, not how the text is worded.
        QTest::newRow("none online") << 0 << kNoWorker << false << u"queue:t:none"_s
                                     << nimboQueueResultText(false, kNoWorker, u"Vode RO Rerevadira"_s);
        QTest::newRow("root throws") << 1 << QString() << true << u"queue:t:Alpha"_s
                                     << u"Failed to add to the queue. Please try again."_s;
        QTest::newRow("empty answer") << 1 << QString() << false << u"queue:t:Alpha"_s << QString();
    }

    void queueFromTheCard()
    {
        QFETCH(int, online);
        QFETCH(QString, answer);
        QFETCH(bool, throws);
        QFETCH(QString, queued);
        QFETCH(QString, snack);
        BoardFixture f;
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        if (online)
            f.online({alpha});
        f.put(u"t"_s, u"waiting"_s);
        f.commit();
        f.root.queueAnswer = answer;
        f.root.throws = throws;
        f.openBoard();
        f.chooseOnCard(u"t"_s, TodoCardAction::queueExecution);
        QTRY_COMPARE(f.root.calls, QStringList{queued});
        if (snack.isEmpty()) {
            // Queued again with an answer, that answer's snack bar is the first to show: the empty
            // answer before it showed none.
            f.root.queueAnswer = u"Added to the queue."_s;
            f.chooseOnCard(u"t"_s, TodoCardAction::queueExecution);
            QTRY_COMPARE(f.root.calls, (QStringList{queued, queued}));
            // Waits for any snack bar and then compares once. A QTRY_COMPARE on the text would
            // keep polling past a wrong first one and pass when the right one came up later.
            QTRY_VERIFY(!snackBarText(f.page).isEmpty());
            QCOMPARE(snackBarText(f.page), u"Added to the queue."_s);
        } else {
            QTRY_COMPARE(snackBarText(f.page), snack);
        }
    }

    // With two Workers online the user picks; closing the choice queues nothing and says nothing.
    void aCancelledChoiceQueuesNothing()
    {
        BoardFixture f;
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        const NimboWorker beta = f.addWorker(u"Beta"_s);
        f.online({alpha, beta});
        f.put(u"t"_s, u"waiting"_s);
        f.commit();
        f.openBoard();
        f.chooseOnCard(u"t"_s, TodoCardAction::queueExecution);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-chooser"_s);
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_VERIFY(f.topName() != u"nimbo-worker-chooser"_s);

        // Beta chosen the next time is the only call, and its answer the first snack bar.
        f.chooseOnCard(u"t"_s, TodoCardAction::queueExecution);
        QTRY_COMPARE(f.topName(), u"nimbo-worker-chooser"_s);
        f.click(u"nimbo-worker-choice-"_s + beta.id);
        // Compares the whole list, so a call left behind by the cancelled choice would fail here.
        QTRY_COMPARE(f.root.calls, QStringList{u"queue:t:Beta"_s});
        QTRY_VERIFY(!snackBarText(f.page).isEmpty());
        QCOMPARE(snackBarText(f.page), u"queued for you"_s);
    }

    void stopInterruptAndSteer_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("snack");
        QTest::newRow("stop") << u"queued"_s << int(TodoCardAction::nimboStopQueue) << true << u"stop:t"_s
                              << u"Moved to \"To dispatch\""_s;
        QTest::newRow("stop refused") << u"queued"_s << int(TodoCardAction::nimboStopQueue) << false << u"stop:t"_s
                                      << u"Could not stop queueing. Please retry."_s;
        QTest::newRow("interrupt") << u"running"_s << int(TodoCardAction::nimboInterrupt) << true << u"interrupt:t"_s
                                   << u"Interrupt requested; waiting for the Worker to respond"_s;
        QTest::newRow("interrupt refused")
            << u"running"_s << int(TodoCardAction::nimboInterrupt) << false << u"interrupt:t"_s
            << u"Could not send the interrupt request. Please retry."_s;
        // The text is typed with two spaces on either side and arrives as "use tabs", so the note
        // is trimmed before it is sent.
        QTest::newRow("note") << u"running"_s << int(TodoCardAction::nimboSteer) << true << u"steer:t:use tabs"_s
                              << u"Note sent"_s;
        QTest::newRow("note refused") << u"running"_s << int(TodoCardAction::nimboSteer) << false
                                      << u"steer:t:use tabs"_s << u"Could not send the note. Please retry."_s;
    }

    // Each action goes through the root and turns its answer into the snack.
    void stopInterruptAndSteer()
    {
        QFETCH(QString, status);
        QFETCH(int, action);
        QFETCH(bool, answer);
        QFETCH(QString, call);
        QFETCH(QString, snack);
        BoardFixture f;
        f.put(u"t"_s, status);
        f.commit();
        f.root.answer = answer;
        f.openBoard();
        f.chooseOnCard(u"t"_s, TodoCardAction(action));
        if (TodoCardAction(action) == TodoCardAction::nimboSteer) {
            QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
            auto *field = f.find<QWidget>(u"nimbo-steer-field"_s);
            QTest::keyClicks(field, u"  use tabs  "_s);
            f.click(u"nimbo-steer-ok"_s);
        }
        QTRY_COMPARE(snackBarText(f.page), snack);
        QCOMPARE(f.root.calls, QStringList{call});
    }

    // A blank note sends nothing and says nothing; without the root the controller stops a queued
    // to-do, and one that started running meanwhile is refused.
    void notesAndStopsWithoutTheRoot()
    {
        BoardFixture f;
        f.put(u"r"_s, u"running"_s);
        f.put(u"q"_s, u"queued"_s);
        f.commit();
        f.openBoard();
        f.chooseOnCard(u"r"_s, TodoCardAction::nimboSteer);
        QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
        // Trimming leaves nothing of three spaces. The dialog still closes on OK, but no operation
        // is started.
        QTest::keyClicks(f.find<QWidget>(u"nimbo-steer-field"_s), u"   "_s);
        f.click(u"nimbo-steer-ok"_s);
        QTRY_VERIFY(f.topName() != u"nimbo-steer-dialog"_s);
        // A note sent next is the only call, and its snack bar the first.
        f.chooseOnCard(u"r"_s, TodoCardAction::nimboSteer);
        QTRY_COMPARE(f.topName(), u"nimbo-steer-dialog"_s);
        QTest::keyClicks(f.find<QWidget>(u"nimbo-steer-field"_s), u"use tabs"_s);
        f.click(u"nimbo-steer-ok"_s);
        QTRY_COMPARE(f.root.calls, QStringList{u"steer:r:use tabs"_s});
        QTRY_VERIFY(!snackBarText(f.page).isEmpty());
        QCOMPARE(snackBarText(f.page), u"Note sent"_s);

        BoardFixture local;
        local.rootOperations = TodoListNimboOperations{};
        local.put(u"q"_s, u"queued"_s);
        local.put(u"q2"_s, u"queued"_s);
        local.commit();
        local.openBoard();
        local.chooseOnCard(u"q"_s, TodoCardAction::nimboStopQueue);
        QTRY_COMPARE(snackBarText(local.page), u"Moved to \"To dispatch\""_s);
        QCOMPARE(local.todos.todoById(u"q"_s)->nimboExecutionStatus, u"waiting"_s);
        // The fixture is in English and the summary is still Chinese: the controller writes this
        // text into the to-do whatever language the page shows.
        QCOMPARE(local.todos.todoById(u"q"_s)->nimboExecutionSummary, u"已停止排队，等待重新确认派发。"_s);

        // A card drawn while its to-do was queued; the stored one runs by the time it is chosen.
        TodoCard *card = local.card(u"q2"_s);
        // Both the to-do and the handler are copied, because the status change below may redraw
        // the card with other values and without a stop action.
        const Todo drawn = card->todo();
        const TodoCardActions::Handler stop = card->actions().nimboStopQueue;
        QVERIFY(stop);
        local.todos.setExecutionState({.todoId = u"q2"_s, .status = u"running"_s});
        // Passes the old copy, which still says queued. The refusal can come only from a look at
        // the stored to-do, and its running status has to stay as it is.
        stop(drawn);
        QTRY_COMPARE(snackBarText(local.page), u"Could not stop queueing. Please retry."_s);
        QCOMPARE(local.todos.todoById(u"q2"_s)->nimboExecutionStatus, u"running"_s);
    }

    void continueOrRequeue_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("snack");
        QTest::newRow("continue") << true << false << u"Moved to \"Continue\""_s;
        QTest::newRow("requeue") << false << false << u"Moved to \"Requeue\""_s;
        QTest::newRow("requeue zh") << false << true << u"已移到「重新排队」"_s;
    }

    // A paused to-do goes back to the queue, with or without its session.
    void continueOrRequeue()
    {
        QFETCH(bool, resume);
        QFETCH(bool, chinese);
        QFETCH(QString, snack);
        BoardFixture f(chinese);
        f.put(u"t"_s, u"queued"_s).nimboPaused = true;
        f.commit();
        f.openBoard();
        f.chooseOnCard(u"t"_s, resume ? TodoCardAction::nimboResume : TodoCardAction::nimboRequeue);
        QTRY_COMPARE(snackBarText(f.page), snack);
        const Todo now = *f.todos.todoById(u"t"_s);
        QCOMPARE(now.nimboExecutionStatus, u"queued"_s);
        QVERIFY(!now.nimboPaused);
        // The one stored difference between the two ways back: continuing marks the session as
        // available to resume, requeueing does not. The status and the cleared pause are the same.
        QCOMPARE(now.nimboResumeAvailable, resume);
        // The recorders were there to be asked, yet neither action goes through the root.
        QVERIFY(f.root.calls.isEmpty());
    }

    // The Nimbo badge opens the report of the to-do.
    void theBadgeOpensTheReport()
    {
        BoardFixture f;
        f.put(u"t"_s, u"completed"_s);
        f.commit();
        f.openBoard();
        clickPart(f.card(u"t"_s), u"todo-report-t"_s);
        QCOMPARE(f.reports, QStringList{u"t"_s});
    }

    // A background change moves a card to its new group, turns its tag and the counts, and keeps
    // the card itself: its open menu, the focus and the scroll position survive.
    void backgroundChangesUpdateInPlace()
    {
        // In this small window the 30 waiting cards, w00 to w29, push the queued ones out of view.
        // The list has to scroll to reach t, which gives the test a position that could be lost.
        BoardFixture f(false, {480, 700});
        const NimboWorker alpha = f.addWorker(u"Alpha"_s);
        f.online({alpha});
        for (int i = 0; i < 30; ++i)
            f.put(u"w%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"waiting"_s);
        f.put(u"t"_s, u"queued"_s, alpha.id);
        f.put(u"u"_s, u"queued"_s, alpha.id);
        f.commit();
        f.openBoard();
        KeyedList *list = f.page->list();
        list->scrollToKey(u"t"_s);
        // The card may have no widget until the list has scrolled to it, so its lookup is polled
        // before the pointer is kept.
        QTRY_VERIFY(f.card(u"t"_s));
        TodoCard *card = f.card(u"t"_s);
        const int offset = list->scrollOffset();
        // At offset 0 the later comparison would also hold for a list that had jumped back to the
        // top.
        QVERIFY(offset > 0);
        clickPart(card, u"todo-more-t"_s);
        QTRY_VERIFY(openPopupMenu(card));
        QMenu *menu = openPopupMenu(card);

        // The mailbox poll finds it running, and its Worker goes quiet.
        f.todos.setExecutionState({.todoId = u"t"_s, .status = u"running"_s});
        f.online({});
        // Both started in queued; t has moved, so each group now counts 1. Once the count has
        // arrived, the checks that follow need no polling.
        QTRY_COMPARE(headerCount(f.header(u"running"_s)), u"1"_s);
        QCOMPARE(headerCount(f.header(u"queued"_s)), u"1"_s);
        // Compares pointers: the card must be the same widget moved to another group. A rebuilt
        // card would look alike but lose its menu and focus.
        QCOMPARE(f.card(u"t"_s), card);
        QCOMPARE(card->content().workerTag->dot, TodoCardWorkerTag::Dot::offline);
        QVERIFY(card->isMenuOpen());
        QCOMPARE(openPopupMenu(card), menu);
        QVERIFY(menu->isVisible());
        QCOMPARE(list->scrollOffset(), offset);
        menu->close();
        QTRY_VERIFY(!card->isMenuOpen());

        // A widget has the keyboard focus only in an active window, so activation is awaited
        // before the focus is set and checked.
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        card->setFocus();
        QTRY_VERIFY(card->hasFocus());
        f.todos.setExecutionState({.todoId = u"u"_s, .status = u"running"_s});
        QTRY_COMPARE(headerCount(f.header(u"running"_s)), u"2"_s);
        // With u gone as well the queued group is empty, so its header disappears above or below a
        // card that must keep the focus.
        QVERIFY(!f.header(u"queued"_s));
        QVERIFY(card->hasFocus());
        QCOMPARE(f.card(u"t"_s), card);
    }
};

} // namespace vellora::test

// Stands outside the namespace and so needs the full name. As the test class has Q_OBJECT in a
// .cpp file, the moc output is included below it; the meta-object in there is how Qt Test finds
// the slots.
VELLORA_TEST_MAIN(vellora::test::NimboBoardTest)
#include "nimbo_board_test.moc"
