// Reminders scheduled in the process on a fake clock and fake timers, shown through a fake
// notification server: which to-dos get a reminder, when it fires, and what a sync may change.
#include "platform/notifications/desktop_reminder_service.h"
#include "platform/notifications/todo_reminder_policy.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/fake_timers.h"
#include "support/scoped_time_zone.h"
#include "support/test_main.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

using namespace vellora;
using namespace std::chrono_literals;

namespace {

const ReminderNotificationTexts kEnglish{.reminderNotificationTitle = QStringLiteral("Todo reminder"),
                                         .reminderLinuxDefaultAction = QStringLiteral("Open")};
const ReminderNotificationTexts kChinese{.reminderNotificationTitle = QStringLiteral("待办提醒"),
                                         .reminderLinuxDefaultAction = QStringLiteral("打开")};

Todo todo(const QString &id, std::optional<DateTime> reminderAt, TodoStatus status = TodoStatus::pending)
{
    Todo made;
    made.id = id;
    made.title = QStringLiteral("Call ") + id;
    made.status = status;
    made.reminderAt = reminderAt;
    return made;
}

// True once the task has ended: what a test started without waiting checks with done().
QCoro::Task<bool> ended(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// A service over the fake server, on a fake clock, with its taps recorded.
struct Rig
{
    Rig()
    {
        auto madeServer = std::make_unique<test::FakeNotificationServer>();
        server = madeServer.get();
        auto madePermission = std::make_unique<test::HeldNotificationPermission>();
        permission = madePermission.get();
        service =
            std::make_unique<DesktopReminderService>(std::move(madeServer), std::move(madePermission), clock, timers);
        service->setNotificationTexts(kEnglish);
        service->setTapHandler([this](const QString &todoId) { taps.append(todoId); });
    }

    DateTime in(std::chrono::milliseconds offset) const { return start.addMilliseconds(offset.count()); }
    void sync(const QList<Todo> &todos) { test::await(service->sync(TodoSnapshot::of(todos))); }
    QStringList pendingIds() const
    {
        QStringList ids;
        for (const DesktopReminderService::PendingReminder &reminder : service->pendingReminders())
            ids.append(reminder.todoId);
        return ids;
    }
    QStringList shownBodies() const
    {
        QStringList bodies;
        for (const test::FakeNotificationServer::Shown &shown : std::as_const(server->shown))
            bodies.append(shown.notification.body);
        return bodies;
    }

    test::FakeClock clock;
    const DateTime start = clock.now();
    test::FakeTimers timers{clock};
    test::FakeNotificationServer *server = nullptr;
    test::HeldNotificationPermission *permission = nullptr;
    std::unique_ptr<DesktopReminderService> service;
    QStringList taps;
};

} // namespace

class DesktopReminderServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The failures checked here go to the debug log.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("vellora.platform.debug=true")); }

    void qualification_data()
    {
        QTest::addColumn<QString>("reminder");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("pending");
        const int open = int(TodoStatus::pending);
        QTest::newRow("future") << "future" << open << false << true;
        QTest::newRow("in progress") << "future" << int(TodoStatus::inProgress) << false << true;
        QTest::newRow("at now") << "now" << open << false << false;
        QTest::newRow("past") << "past" << open << false << false;
        QTest::newRow("no reminder") << "none" << open << false << false;
        QTest::newRow("completed") << "future" << int(TodoStatus::completed) << false << false;
        QTest::newRow("archived") << "future" << int(TodoStatus::archived) << false << false;
        QTest::newRow("soft-deleted") << "future" << open << true << false;
    }
    // A to-do scheduled first, then synced changed: still pending exactly when it qualifies.
    void qualification()
    {
        QFETCH(QString, reminder);
        QFETCH(int, status);
        QFETCH(bool, deleted);
        QFETCH(bool, pending);
        Rig rig;
        const DateTime future = rig.in(1h);
        rig.sync({todo(QStringLiteral("a"), future)});
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("a")});

        const QHash<QString, std::optional<DateTime>> times{{QStringLiteral("future"), future},
                                                            {QStringLiteral("now"), rig.start},
                                                            {QStringLiteral("past"), rig.in(-1min)},
                                                            {QStringLiteral("none"), std::nullopt}};
        Todo changed = todo(QStringLiteral("a"), times.value(reminder), TodoStatus(status));
        if (deleted)
            changed.deletedAt = rig.start;
        rig.sync({changed});
        QCOMPARE(rig.pendingIds(), pending ? QStringList{QStringLiteral("a")} : QStringList());
        rig.timers.advance(2h);
        QCOMPARE(rig.server->shown.size(), pending ? 1 : 0);
    }

    // A repeated id: the later entry wins, in the first one's place; others keep theirs.
    void aRepeatedIdKeepsTheLaterEntry()
    {
        Rig rig;
        Todo early = todo(QStringLiteral("a"), rig.in(10min));
        Todo later = early;
        later.title = QStringLiteral("later title");
        later.reminderAt = rig.in(30min);
        rig.sync({early, todo(QStringLiteral("b"), rig.in(20min)), later});
        const QList<DesktopReminderService::PendingReminder> pending = rig.service->pendingReminders();
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending[1].todoId, QStringLiteral("a"));
        QCOMPARE(pending[1].at, rig.in(30min));
        QCOMPARE(pending[1].body, QStringLiteral("later title"));
        QCOMPARE(pending[1].id, notificationIdForTodo(u"a"));
        // Withdrawing one leaves the other.
        test::await(rig.service->cancel(QStringLiteral("a")));
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("b")});
    }

    // Nothing to schedule asks nothing; something to schedule asks on every sync.
    void permissionIsAskedOnlyWithSomethingToSchedule()
    {
        Rig rig;
        rig.sync({todo(QStringLiteral("done"), rig.in(1h), TodoStatus::completed),
                  todo(QStringLiteral("past"), rig.in(-1h)), todo(QStringLiteral("none"), std::nullopt)});
        QCOMPARE(rig.permission->requests, 0);
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        QCOMPARE(rig.permission->requests, 2);
        // Refused: reminders are kept all the same (the desktop decides what it shows).
        rig.permission->answer = false;
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("a")});
    }

    // The same list synced twice leaves one reminder per to-do, and each fires once.
    void twoSyncsLeaveOneEach()
    {
        Rig rig;
        const QList<Todo> todos{todo(QStringLiteral("a"), rig.in(5min)), todo(QStringLiteral("b"), rig.in(5min))};
        rig.sync(todos);
        rig.sync(todos);
        QCOMPARE(rig.pendingIds().size(), 2);
        rig.timers.advance(10min);
        QCOMPARE(rig.shownBodies(), QStringList({QStringLiteral("Call a"), QStringLiteral("Call b")}));
        QCOMPARE(rig.timers.pending(), 0);
    }

    // Beyond the range of one timer: woken every minute at most, shown at its instant.
    void aReminderTwentyFiveDaysOutFiresAtItsInstant()
    {
        Rig rig;
        const DateTime at = rig.in(std::chrono::hours(25 * 24) + 500ms);
        rig.sync({todo(QStringLiteral("far"), at)});
        for (const std::chrono::milliseconds delay : rig.timers.pendingDelays())
            QVERIFY(delay <= DesktopReminderService::kLongestWait);
        rig.timers.advance(std::chrono::milliseconds(rig.start.microsecondsTo(at) / 1000) - 1ms);
        QVERIFY(rig.server->shown.isEmpty());
        rig.timers.advance(1ms);
        QCOMPARE(rig.shownBodies(), QStringList{QStringLiteral("Call far")});
        QCOMPARE(rig.timers.pending(), 0);
    }

    // The wall clock jumps past the instant (a suspend, a clock change) while the timer still
    // waits: the next wake shows it, once.
    void aClockJumpPastTheInstantFiresItOnce()
    {
        Rig rig;
        rig.sync({todo(QStringLiteral("a"), rig.in(2h)), todo(QStringLiteral("b"), rig.in(5h))});
        rig.clock.set(rig.in(3h));
        rig.timers.advance(DesktopReminderService::kLongestWait);
        QCOMPARE(rig.shownBodies(), QStringList{QStringLiteral("Call a")});
        rig.timers.advance(1h);
        QCOMPARE(rig.server->shown.size(), 1);
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("b")});
    }

    // A sync parked in the permission request must not schedule what a newer sync withdrew.
    void anOlderSyncChangesNothingOnceANewerOneStarted()
    {
        Rig rig;
        rig.permission->held = true;
        test::Started<bool> older(ended(rig.service->sync(TodoSnapshot::of({todo(QStringLiteral("a"), rig.in(1h))}))));
        QVERIFY(!older.done());
        rig.sync({todo(QStringLiteral("a"), rig.in(1h), TodoStatus::completed)});
        rig.permission->release();
        QTRY_VERIFY(older.done());
        QCOMPARE(rig.pendingIds(), QStringList());
        rig.timers.advance(2h);
        QVERIFY(rig.server->shown.isEmpty());
    }

    // To-dos that left the list (another account's, archived, replaced by an import) take their
    // reminders with them.
    void remindersOfToDosThatLeftTheListAreWithdrawn()
    {
        Rig rig;
        rig.sync({todo(QStringLiteral("a"), rig.in(1h)), todo(QStringLiteral("b"), rig.in(1h))});
        rig.sync({todo(QStringLiteral("b"), rig.in(1h))});
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("b")});
        rig.sync({});
        QCOMPARE(rig.pendingIds(), QStringList());
        QCOMPARE(rig.timers.pending(), 0);
    }

    // The root syncs again after a language change: a pending reminder takes the new title.
    void aLanguageChangeRetitlesAPendingReminder()
    {
        Rig rig;
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        QCOMPARE(rig.service->pendingReminders().first().title, QStringLiteral("Todo reminder"));
        rig.service->setNotificationTexts(kChinese);
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        rig.timers.advance(1h);
        QCOMPARE(rig.server->shown.size(), 1);
        const DesktopNotification &shown = rig.server->shown.first().notification;
        QCOMPARE(shown.summary, QStringLiteral("待办提醒"));
        QCOMPARE(shown.actions, QStringList({QStringLiteral("default"), QStringLiteral("打开")}));
    }

    // An unknown system zone: said in the log, UTC used, and the reminder still fires on time.
    void anUnknownTimeZoneFallsBackToUtc()
    {
        test::ScopedTimeZone zone("Nowhere/Bogus");
        Rig rig;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^本地时区解析失败，回退 UTC：")));
        rig.sync({todo(QStringLiteral("a"), rig.in(90min))});
        QCOMPARE(rig.service->timeZone(), QTimeZone::utc());
        rig.timers.advance(90min - 1ms);
        QVERIFY(rig.server->shown.isEmpty());
        rig.timers.advance(1ms);
        QCOMPARE(rig.server->shown.size(), 1);
    }

    // Without a server nothing is permitted and the sync logs its failure; the next use tries
    // again and schedules.
    void aFailedStartIsTriedAgain()
    {
        Rig rig;
        rig.server->running = false;
        QVERIFY(!test::await(rig.service->ensurePermissions()));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^同步待办闹钟失败：")));
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        QCOMPARE(rig.pendingIds(), QStringList());
        rig.server->running = true;
        rig.sync({todo(QStringLiteral("a"), rig.in(1h))});
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("a")});
        QCOMPARE(rig.server->capabilityCalls, 3);
    }

    // Operations that start together share one start.
    void concurrentCallersShareOneStart()
    {
        Rig rig;
        rig.server->holdCapabilities = true;
        test::Started<bool> syncing(
            ended(rig.service->sync(TodoSnapshot::of({todo(QStringLiteral("a"), rig.in(1h))}))));
        test::Started<bool> asking(rig.service->ensurePermissions());
        test::Started<bool> notifying(
            ended(rig.service->showNimboResult(QStringLiteral("done"), QStringLiteral("body"), QStringLiteral("a"))));
        QVERIFY(!syncing.done() && !asking.done() && !notifying.done());
        rig.server->releaseCapabilities();
        QTRY_VERIFY(syncing.done() && asking.done() && notifying.done());
        QVERIFY(asking.value());
        QCOMPARE(rig.server->capabilityCalls, 1);
        QCOMPARE(rig.pendingIds(), QStringList{QStringLiteral("a")});
        QCOMPARE(rig.server->shown.size(), 1);
    }

    // Reminders ring; Nimbo notices come quietly, a newer one of a to-do replaces the shown one,
    // and only a click on one of ours opens its to-do.
    void noticesAndTheirClicks()
    {
        Rig rig;
        rig.server->serverCapabilities.append(QStringLiteral("body-markup"));
        rig.sync({todo(QStringLiteral("42"), rig.in(1min))});
        rig.timers.advance(1min);
        test::await(rig.service->showNimboResult(QStringLiteral("Nimbo is done"), QStringLiteral("\"<b>&\" finished"),
                                                 QStringLiteral("42")));
        test::await(rig.service->showNimboResult(QStringLiteral("Nimbo hit a problem"), QStringLiteral("again"),
                                                 QStringLiteral("42")));
        QCOMPARE(rig.server->shown.size(), 3);
        const auto &[reminderId, reminder] = rig.server->shown[0];
        const auto &[noticeId, notice] = rig.server->shown[1];
        const auto &[againId, again] = rig.server->shown[2];

        QCOMPARE(reminder.hints.value(QStringLiteral("urgency")), QVariant::fromValue(uchar(2)));
        QCOMPARE(reminder.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("alarm-clock-elapsed"));
        QCOMPARE(notice.hints.value(QStringLiteral("urgency")), QVariant::fromValue(uchar(1)));
        QCOMPARE(notice.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QCOMPARE(notice.body, QStringLiteral("&quot;&lt;b&gt;&amp;&quot; finished"));
        QVERIFY(noticeId != reminderId);
        QCOMPARE(notice.replacesId, 0U);
        QCOMPARE(again.replacesId, noticeId);
        QCOMPARE(againId, noticeId);

        rig.server->click(reminderId);
        rig.server->click(noticeId);
        rig.server->click(noticeId, QStringLiteral("other-action"));
        rig.server->click(4242);
        QCOMPARE(rig.taps, QStringList({QStringLiteral("42"), QStringLiteral("42")}));
    }
};

VELLORA_TEST_MAIN(DesktopReminderServiceTest)
#include "desktop_reminder_service_test.moc"
