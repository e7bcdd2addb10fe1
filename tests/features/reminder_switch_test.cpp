// The "Todo reminders" switch in the running app, over a stand-in notification server on a private
// session bus: turning it off withdraws what waits and schedules nothing, turning it on schedules
// again; a reminder picked in the editor turns it on, so a user who never turned it off gets it.
#include "app/root_fixture.h"
#include "app/vellora_app.h"
#include "application/state/settings_keys.h"
#include "features/editor/todo_editor_opening.h"
#include "features/editor/todo_editor_widgets.h"
#include "platform/notifications/desktop_reminder_service.h"
#include "support/fake_timers.h"
#include "support/navigator_window.h"
#include "support/private_session_bus.h"
#include "support/stand_in_notification_server.h"
#include "support/test_main.h"

#include <QAbstractButton>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;

namespace {

struct Fixture
{
    // `switchStored`: the stored "settings.notifications", none when the user never touched it.
    explicit Fixture(std::optional<bool> switchStored)
        : root(RootFixture::Store::memory, storedSettings(switchStored))
    {
        if (!bus.start())
            return;
        server = std::make_unique<StandInNotificationServer>();
        if (!server->serve(bus.connect(QStringLiteral("server"))))
            return;
        const QDBusConnection client = bus.connect(QStringLiteral("app"));
        reminderTimers = std::make_unique<FakeTimers>(root.clock);
        root.reminderService = [this, client]() -> std::unique_ptr<TodoReminderService> {
            auto made = std::make_unique<DesktopReminderService>(
                std::make_unique<FreedesktopNotificationServer>(client),
                std::make_unique<FreedesktopNotificationPermission>(client), root.clock, *reminderTimers);
            service = made.get();
            return made;
        };
        root.startAndSettle();
        ready = true;
    }

    static QHash<QString, PrefValue> storedSettings(std::optional<bool> switchStored)
    {
        QHash<QString, PrefValue> stored{{QString(SettingsKeys::language), QStringLiteral("en")}};
        if (switchStored)
            stored.insert(QString(SettingsKeys::notifications), *switchStored);
        return stored;
    }

    Todo todoWithReminder(const QString &title, std::chrono::minutes in)
    {
        return *root.todos().create(
            {.title = title, .reminderAt = root.clock.now().addSeconds(std::chrono::seconds(in).count())});
    }
    QStringList pendingTitles() const
    {
        QStringList titles;
        for (const DesktopReminderService::PendingReminder &reminder : service->pendingReminders())
            titles.append(reminder.body);
        return titles;
    }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const StandInNotificationServer::Call &call : server->calls)
            titles.append(call.body);
        return titles;
    }

    // Gone after the root, which may still reach them while it shuts down.
    PrivateSessionBus bus;
    std::unique_ptr<StandInNotificationServer> server;
    std::unique_ptr<FakeTimers> reminderTimers;
    RootFixture root;
    DesktopReminderService *service = nullptr;
    bool ready = false;
};

} // namespace

class ReminderSwitchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Off withdraws the waiting reminder at once and schedules none for a new one; on again
    // schedules what is still ahead, and only that reaches the server.
    void theSwitchWithdrawsAndRestoresReminders()
    {
        Fixture f(true);
        if (!f.ready)
            QSKIP("dbus-daemon is not installed");
        f.todoWithReminder(QStringLiteral("Water the plants"), 20min);
        QTRY_COMPARE(f.pendingTitles(), QStringList{QStringLiteral("Water the plants")});

        f.root.settings().setNotificationsEnabled(false);
        QVERIFY(f.pendingTitles().isEmpty());
        f.todoWithReminder(QStringLiteral("Call mum"), 10min);
        QVERIFY(f.pendingTitles().isEmpty());
        // "Call mum" comes due while the switch is off.
        f.reminderTimers->advance(15min);

        f.root.settings().setNotificationsEnabled(true);
        QTRY_COMPARE(f.pendingTitles(), QStringList{QStringLiteral("Water the plants")});
        f.reminderTimers->advance(5min);
        QTRY_COMPARE(f.shownTitles(), QStringList{QStringLiteral("Water the plants")});
    }

    // The user never touched the switch (off by default): picking a reminder asks for the
    // permission and turns the switch on, and the reminder fires.
    void aReminderPickedInTheEditorFires()
    {
        Fixture f(std::nullopt);
        if (!f.ready)
            QSKIP("dbus-daemon is not installed");
        QVERIFY(!f.root.settings().notificationsEnabled());
        NavigatorWindow window({420, 760});
        const Todo todo = *f.root.todos().create({.title = QStringLiteral("Call the bank")});
        TodoEditorSheetArgs args = todoEditorArgs(*f.root.root);
        args.todo = todo;
        args.categories = f.root.settings().categories();
        auto editing = test::start(openTodoEditorSheet(window.firstPage, std::move(args), false));
        QTRY_VERIFY(window.findChild<TodoEditorSheet *>() && window.findChild<TodoEditorSheet *>()->isVisible());
        auto *sheet = window.findChild<TodoEditorSheet *>();
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("editor-more-toggle")), Qt::LeftButton);
        auto *reminder = sheet->findChild<DisplayComboBox *>(QStringLiteral("editor-reminder-choice"));
        Q_EMIT reminder->activated(reminder->findData(QStringLiteral("in15m")));
        QTRY_VERIFY(f.root.settings().notificationsEnabled());
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("todo-editor-save")), Qt::LeftButton);
        QTRY_VERIFY(editing.done());

        QTRY_COMPARE(f.pendingTitles(), QStringList{QStringLiteral("Call the bank")});
        f.reminderTimers->advance(15min);
        QTRY_COMPARE(f.shownTitles(), QStringList{QStringLiteral("Call the bank")});
        QCOMPARE(f.server->calls.constFirst().summary, QStringLiteral("Todo reminder"));
    }
};

VELLORA_TEST_MAIN(ReminderSwitchTest)
#include "reminder_switch_test.moc"
