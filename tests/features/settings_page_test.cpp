// The settings hub over a real root: reached from the drawer by keyboard, re-texted in place on a
// language change, the archive count following the archive, the backup export and import with
// their snack bars, the archive sheet's restore and confirmed delete, and the notification
// switches against a private session bus with and without a notification server.
#include "application/state/settings_controller.h"
#include "application/state/todo_controller.h"
#include "data/backup/app_data_backup_service.h"
#include "data/local/onboarding_local_store.h"
#include "features/home/home_profile_drawer.h"
#include "features/home/todo_list_page.h"
#include "features/startup/startup_gate.h"
#include "platform/notification_permission.h"
#include "settings_fixture.h"
#include "support/private_session_bus.h"
#include "support/stand_in_notification_server.h"
#include "support/test_main.h"
#include "ui/popup_menu.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace vellora;
using namespace vellora::test;
using namespace Qt::StringLiterals;

namespace {

// The desktop's permission over the private bus, counting the questions and their answers.
struct CountingPermission
{
    explicit CountingPermission(QDBusConnection bus)
        : permission(std::make_shared<FreedesktopNotificationPermission>(std::move(bus)))
    {}

    EnsureNotificationPermission ask()
    {
        return [this]() -> QCoro::Task<bool> {
            QCoro::Task<bool> asking = permission->request();
            const bool granted = co_await std::move(asking);
            answers.append(granted);
            co_return granted;
        };
    }

    std::shared_ptr<FreedesktopNotificationPermission> permission;
    QList<bool> answers;
};

QString archiveRowText(const SettingsFixture &f)
{
    return f.tile(u"settings-archived-entry"_s)->subtitle();
}

} // namespace

class SettingsPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The drawer's entry opens the hub by keyboard; Enter on the notification row opens its page,
    // Space on a switch row toggles it; every row is one control named by its title.
    void reachedFromTheDrawerByKeyboard()
    {
        SettingsFixture f(true, 0, {{QString(kOnboardingCompletedKey), PrefValue(true)}});
        auto *gate = makeStartupGate(*f.root.root);
        f.window.navigator->setRootPage(gate);
        QTRY_VERIFY(f.window.findChild<TodoListPage *>());
        auto *home = f.window.findChild<TodoListPage *>();
        home->openDrawer();
        QTRY_VERIFY(home->isDrawerVisible());
        QAbstractButton *entry = home->drawer()->entry(u"home-app-settings-entry"_s);
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Space);
        QVERIFY(f.waitForTop(u"settings-page"_s));

        SettingsTile *autoArchive = f.tile(u"settings-auto-archive"_s);
        QCOMPARE(autoArchive->accessibleName(), u"自动归档已完成"_s);
        QCOMPARE(autoArchive->accessibleDescription(), u"完成满 7 天后写入本机归档，并从云端删除。"_s);
        QVERIFY(autoArchive->isChecked());
        autoArchive->setFocus();
        QTest::keyClick(autoArchive, Qt::Key_Space);
        QTRY_VERIFY(!f.root.settings().autoColdArchiveEnabled());
        QVERIFY(!autoArchive->isChecked());
        QTRY_COMPARE(f.root.stored(u"settings.autoColdArchiveEnabled"_s), std::optional<PrefValue>(false));

        // The root's own reminder service answers the notification page's question.
        NotificationSettingsPage *notifications = f.openNotifications();
        QVERIFY(notifications);
        SettingsTile *reminders = f.tile(u"settings-todo-reminders"_s);
        QCOMPARE(reminders->accessibleName(), u"待办提醒"_s);
        reminders->setFocus();
        QTest::keyClick(reminders, Qt::Key_Space);
        QTRY_VERIFY(f.root.settings().notificationsEnabled());
        QVERIFY(f.root.log.calls.contains(u"reminders.permissions"_s));
        QVERIFY(reminders->isChecked());

        QTest::keyClick(f.top(), Qt::Key_Escape);
        QVERIFY(f.waitForTop(u"settings-page"_s));
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
    }

    // A language picked on the hub re-texts it at once (cards, rows, its own combo) with focus
    // kept; a change from elsewhere moves the combo without storing anything through it.
    void aLanguageChangeRetextsTheOpenHub()
    {
        SettingsFixture f;
        SettingsPage *page = f.openHub();
        QVERIFY(page);
        f.window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &f.window);
        auto *combo = f.find<QComboBox>(u"settings-language-choice"_s);
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
        QCOMPARE(combo->accessibleName(), u"语言"_s);
        QCOMPARE(combo->currentText(), u"简体中文"_s);
        QCOMPARE(f.tile(u"settings-notifications-entry"_s)->title(), u"通知与提醒"_s);

        QTest::keyClick(combo, Qt::Key_Down);
        QTRY_COMPARE(f.root.settings().language(), AppLanguage::english);
        QTRY_COMPARE(f.tile(u"settings-notifications-entry"_s)->title(), u"Notifications & Reminders"_s);
        QCOMPARE(f.tile(u"settings-notifications-entry"_s)->subtitle(), u"Reminders and sounds"_s);
        QCOMPARE(f.tile(u"settings-auto-archive"_s)->title(), u"Auto-archive completed"_s);
        // The hint says what just happened: the text follows the language now, not "in stages".
        QCOMPARE(f.find<QLabel>(u"settings-language-hint"_s)->text(),
                 u"Your language preference is saved, and the app's text switches to it at once."_s);
        QCOMPARE(combo->accessibleName(), u"Language"_s);
        QCOMPARE(combo->itemText(0), u"简体中文"_s);
        QCOMPARE(combo->currentText(), u"English"_s);
        QCOMPARE(archiveRowText(f), u"0 items (on this device only)"_s);
        QCOMPARE(f.find<QPushButton>(u"settings-export"_s)->accessibleName(), u"Export Data"_s);
        QVERIFY(f.find<QLabel>(u"settings-import-hint"_s)
                    ->text()
                    .endsWith(u"Sign-in state and Vode RO Rerevadira workspace paths are not included."_s));
        QVERIFY(combo->hasFocus());
        QCOMPARE(f.top(), static_cast<QWidget *>(page));

        int activations = 0;
        connect(combo, &QComboBox::activated, combo, [&activations] { ++activations; });
        f.root.settings().setLanguage(AppLanguage::simplifiedChinese);
        QTRY_COMPARE(f.tile(u"settings-auto-archive"_s)->title(), u"自动归档已完成"_s);
        QCOMPARE(combo->currentText(), u"简体中文"_s);
        QCOMPARE(activations, 0);
        QCOMPARE(f.root.settings().language(), AppLanguage::simplifiedChinese);
    }

    // The archive row counts what the archive holds while the hub is open; restore asks nothing,
    // delete asks and only "删除" deletes.
    void theArchiveRowFollowsTheArchive()
    {
        SettingsFixture f;
        TodoController &todos = f.root.todos();
        const auto archiveOne = [&todos](const QString &title) {
            const Todo todo = *todos.create(NewTodo{.title = title});
            todos.toggleCompleted(todo);
            return *todos.archive(*todos.todoById(todo.id));
        };
        QVERIFY(f.openHub());
        QCOMPARE(archiveRowText(f), u"共 0 项（仅本机）"_s);
        const Todo first = archiveOne(u"周报"_s);
        QTRY_COMPARE(archiveRowText(f), u"共 1 项（仅本机）"_s);
        const Todo second = archiveOne(u"体检"_s);
        QTRY_COMPARE(archiveRowText(f), u"共 2 项（仅本机）"_s);

        f.click(u"settings-archived-entry"_s);
        QVERIFY(f.waitForTop(u"todo-archive-sheet"_s));
        const auto item = [&f](const Todo &todo) { return f.find<QWidget>(u"archive-item-"_s + todo.id); };
        QTRY_VERIFY(item(first));

        // Restore: no question, the to-do is back in the list.
        QTest::mouseClick(item(first)->findChild<QAbstractButton *>(u"archive-restore"_s), Qt::LeftButton);
        QTRY_COMPARE(archiveRowText(f), u"共 1 项（仅本机）"_s);
        QCOMPARE(f.topName(), u"todo-archive-sheet"_s);
        QTRY_VERIFY(std::ranges::any_of(todos.todos().toList(), [](const Todo &t) { return t.title == u"周报"; }));

        // Delete: asked first; Cancel and a dismissal keep it, Delete removes it.
        const auto askToDelete = [&f, &item, &second] {
            auto *more = item(second)->findChild<MenuButton *>(u"archive-more"_s);
            QTest::mouseClick(more, Qt::LeftButton);
            QMenu *menu = nullptr;
            if (!QTest::qWaitFor([&] { return (menu = openPopupMenu(more)) != nullptr; }))
                return false;
            menu->findChild<QAction *>(u"archive-delete"_s)->trigger();
            return f.waitForTop(u"yes-no-dialog"_s);
        };
        QVERIFY(askToDelete());
        QCOMPARE(f.find<QAbstractButton>(u"archive-delete-confirm"_s)->text(), u"删除"_s);
        f.click(u"archive-delete-cancel"_s);
        QVERIFY(f.waitForTop(u"todo-archive-sheet"_s));
        QVERIFY(askToDelete());
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QVERIFY(f.waitForTop(u"todo-archive-sheet"_s));
        QCOMPARE(f.root.root->coldArchiveController().archivedTodos().size(), 1);
        QVERIFY(askToDelete());
        f.click(u"archive-delete-confirm"_s);
        QTRY_COMPARE(archiveRowText(f), u"共 0 项（仅本机）"_s);
        QVERIFY(f.root.root->coldArchiveController().archivedTodos().isEmpty());
        QTRY_VERIFY(f.find<QWidget>(u"archive-empty"_s) && f.find<QWidget>(u"archive-empty"_s)->isVisible());
    }

    // From the archive limit on the row says the archive is full; one fewer shows the count again.
    void aFullArchiveSaysSo()
    {
        SettingsFixture f(true, kLocalArchiveLimit);
        // Reading 20000 archived to-dos takes a while in a sanitized debug build.
        QTRY_COMPARE_WITH_TIMEOUT(f.root.root->coldArchiveController().archivedTodos().size(), kLocalArchiveLimit,
                                  120000);
        QVERIFY(f.openHub());
        QCOMPARE(archiveRowText(f), u"本机归档已满，删除旧归档后可继续自动归档。"_s);
        const Todo oldest = f.root.root->coldArchiveController().archivedTodos().last();
        test::await(f.root.root->actions().deleteColdArchivedTodo(oldest));
        QTRY_COMPARE_WITH_TIMEOUT(archiveRowText(f), u"共 19999 项（仅本机）"_s, 60000);
    }

    void archivedCountTexts_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << true << qsizetype(0) << u"共 0 项（仅本机）"_s;
        QTest::newRow("one below the limit") << true << qsizetype(19999) << u"共 19999 项（仅本机）"_s;
        QTest::newRow("at the limit") << true << qsizetype(20000) << u"本机归档已满，删除旧归档后可继续自动归档。"_s;
        QTest::newRow("english below") << false << qsizetype(19999) << u"19999 items (on this device only)"_s;
        QTest::newRow("english above") << false << qsizetype(20001)
                                       << u"Local archive is full. Delete old items to keep auto-archiving."_s;
    }
    void archivedCountTexts()
    {
        QFETCH(bool, chinese);
        QFETCH(qsizetype, count);
        QFETCH(QString, text);
        QCOMPARE(archivedCountText(chinese, count), text);
    }

    // Export writes through the save dialog and says where; a cancelled dialog and an unwritable
    // target say so; an export that ends after the hub was left shows nothing.
    void exportReportsItsOutcome()
    {
        SettingsFixture f;
        QTemporaryDir dir;
        QVERIFY(f.openHub());
        const QString target = dir.filePath(u"备份.json"_s);
        f.dialogs.answers.saveAnswer = target;
        f.click(u"settings-export"_s);
        QTRY_COMPARE(f.snack(), u"已导出："_s + target);
        QVERIFY(QFile::exists(target));
        QCOMPARE(f.dialogs.answers.saveRequests.size(), 1);

        f.dialogs.answers.saveAnswer.reset();
        f.click(u"settings-export"_s);
        QTRY_COMPARE(f.snack(), u"已取消导出"_s);

        QFile blocker(dir.filePath(u"not-a-folder"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.dialogs.answers.saveAnswer = dir.filePath(u"not-a-folder/backup.json"_s);
        f.click(u"settings-export"_s);
        QTRY_VERIFY2(f.snack().startsWith(u"导出失败："_s), qPrintable(f.snack()));
        QVERIFY(f.snack().size() > u"导出失败："_s.size());

        // Left while the save dialog is open.
        f.dialogs.answers.saveAnswer = dir.filePath(u"later.json"_s);
        f.dialogs.hold();
        f.click(u"settings-export"_s);
        QTRY_COMPARE(f.dialogs.saveCalls, 4);
        QPointer<QWidget> hub(f.top());
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_VERIFY(!hub);
        f.dialogs.release();
        QTRY_VERIFY(QFile::exists(dir.filePath(u"later.json"_s)));
        QCoreApplication::processEvents();
        QCOMPARE(f.window.navigator->depth(), 1);
        QCOMPARE(snackBarText(f.window.firstPage), QString());
    }

    // The import asks first: a dismissal opens no file dialog. Then a real backup, a file that is
    // no backup and a cancelled dialog, each with its snack bar.
    void importAsksThenReportsItsOutcome()
    {
        SettingsFixture f;
        QTemporaryDir dir;
        QVERIFY(f.openHub());
        const auto askToImport = [&f] {
            f.click(u"settings-import"_s);
            return f.waitForTop(u"yes-no-dialog"_s);
        };
        QVERIFY(askToImport());
        QCOMPARE(f.find<QLabel>(u"dialog-message"_s)->text(),
                 u"将从备份文件合并待办（同 ID 保留较新版本），并用备份中的分类覆盖本机分类。是否继续？"_s);
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QVERIFY(f.waitForTop(u"settings-page"_s));
        QVERIFY(askToImport());
        auto *barrier = f.window.navigator->currentRoute()->findChild<QAbstractButton *>(u"route-barrier"_s);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(6, 6));
        QVERIFY(f.waitForTop(u"settings-page"_s));
        QVERIFY(askToImport());
        f.click(u"settings-import-cancel"_s);
        QVERIFY(f.waitForTop(u"settings-page"_s));
        QVERIFY(f.dialogs.answers.openRequests.isEmpty());
        QCOMPARE(f.snack(), QString());

        f.root.todos().create(NewTodo{.title = u"本机的"_s});
        const qsizetype local = f.root.todos().todos().size();
        QVERIFY(local > 0);
        AppDataBackup backup;
        backup.exportedAt = f.root.clock.now().toUtc();
        backup.todos = {makeTodo(u"from-backup-1"_s, f.root.clock.now()),
                        makeTodo(u"from-backup-2"_s, f.root.clock.now())};
        const QString backupFile = dir.filePath(u"backup.json"_s);
        AppDataBackupService::writeFile(backupFile, backup);
        f.dialogs.answers.openAnswer = backupFile;
        QVERIFY(askToImport());
        f.click(u"settings-import-confirm"_s);
        QTRY_COMPARE(f.snack(), u"导入完成，当前共 %1 条待办记录。"_s.arg(local + 2));
        QCOMPARE(f.root.todos().todos().size(), local + 2);

        const QString foreign = dir.filePath(u"foreign.json"_s);
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "someone.else", "todos": []})");
        file.close();
        QString rejection;
        try {
            AppDataBackupService::readFile(foreign, f.root.clock);
        } catch (const std::exception &error) {
            rejection = exceptionText(error);
        }
        QVERIFY(!rejection.isEmpty());
        f.dialogs.answers.openAnswer = foreign;
        QVERIFY(askToImport());
        f.click(u"settings-import-confirm"_s);
        QTRY_COMPARE(f.snack(), u"导入失败："_s + rejection);
        QCOMPARE(f.root.todos().todos().size(), local + 2);

        f.dialogs.answers.openAnswer.reset();
        QVERIFY(askToImport());
        f.click(u"settings-import-confirm"_s);
        QTRY_COMPARE(f.snack(), u"已取消导入"_s);
    }

    // In English the save dialog's title and a refused file's reason are English too (the reason
    // is stored in Chinese by the backup reader).
    void exportAndImportSpeakEnglish()
    {
        SettingsFixture f(false);
        QTemporaryDir dir;
        QVERIFY(f.openHub());
        f.dialogs.answers.saveAnswer = dir.filePath(u"backup.json"_s);
        f.click(u"settings-export"_s);
        QTRY_VERIFY(f.snack().startsWith(u"Exported: "_s));
        QCOMPARE(f.dialogs.answers.saveRequests.constLast().title, u"Export Plumo List Data"_s);

        const QString foreign = dir.filePath(u"foreign.json"_s);
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "someone.else", "todos": []})");
        file.close();
        f.dialogs.answers.openAnswer = foreign;
        f.click(u"settings-import"_s);
        QVERIFY(f.waitForTop(u"yes-no-dialog"_s));
        f.click(u"settings-import-confirm"_s);
        QTRY_COMPARE(f.snack(), u"Import failed: Not a Plumo List backup file."_s);
    }

    // Turning either notification switch on asks the desktop (a notification server answering on
    // the session bus, or not) and stores on whatever the answer; off asks nothing.
    void notificationSwitchesStoreOnWhateverTheAnswer_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("key");
        for (const bool server : {true, false}) {
            const char *answer = server ? "granted" : "no server";
            QTest::addRow("reminders, %s", answer)
                << server << u"settings-todo-reminders"_s << u"settings.notifications"_s;
            QTest::addRow("nimbo results, %s", answer)
                << server << u"settings-nimbo-result-notifications"_s << u"settings.nimboResultNotifications"_s;
        }
    }
    void notificationSwitchesStoreOnWhateverTheAnswer()
    {
        QFETCH(bool, server);
        QFETCH(QString, tile);
        QFETCH(QString, key);
        PrivateSessionBus bus;
        if (!bus.start())
            QSKIP("dbus-daemon is not installed");
        StandInNotificationServer notifications;
        if (server)
            QVERIFY(notifications.serve(bus.connect(u"settings-notification-server"_s)));
        CountingPermission permission(bus.connect(u"settings-client"_s));
        SettingsFixture f;
        // Both off to start with (the Nimbo switch is on until stored).
        f.root.settings().setNotificationsEnabled(false);
        f.root.settings().setNimboResultNotifications(false);
        QVERIFY(f.pushHub(permission.ask()));
        QVERIFY(f.openNotifications());
        SettingsTile *toggle = f.tile(tile);
        QVERIFY(!toggle->isChecked());

        f.click(tile);
        QTRY_COMPARE(f.root.stored(key), std::optional<PrefValue>(true));
        QCOMPARE(permission.answers, QList<bool>{server});
        QVERIFY(toggle->isChecked());

        f.click(tile);
        QTRY_COMPARE(f.root.stored(key), std::optional<PrefValue>(false));
        QVERIFY(!toggle->isChecked());
        QCOMPARE(permission.answers.size(), 1);
    }

    // The switch shows the stored value while the question runs; a question that fails stores
    // nothing (and says so in the log); without a way to ask, on is stored at once.
    void whileAndWithoutTheQuestion()
    {
        SettingsFixture f;
        f.root.settings().setNotificationsEnabled(false);
        f.root.settings().setNimboResultNotifications(false);
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        int asked = 0;
        bool failing = false;
        QVERIFY(f.pushHub([&asked, &failing, gate]() -> QCoro::Task<bool> {
            ++asked;
            if (failing)
                throw StateError(u"the bus went away"_s);
            QFuture<void> answered = gate->future();
            co_await answered;
            co_return false;
        }));
        QVERIFY(f.openNotifications());
        SettingsTile *reminders = f.tile(u"settings-todo-reminders"_s);
        f.click(u"settings-todo-reminders"_s);
        QTRY_COMPARE(asked, 1);
        QVERIFY(!reminders->isChecked());
        // A second click while it is asked asks nothing more.
        f.click(u"settings-todo-reminders"_s);
        QCOMPARE(asked, 1);
        QVERIFY(!reminders->isChecked());
        gate->finish();
        QTRY_VERIFY(f.root.settings().notificationsEnabled());
        QVERIFY(reminders->isChecked());

        failing = true;
        QTest::ignoreMessage(QtWarningMsg, "The notification permission request failed: the bus went away");
        f.click(u"settings-nimbo-result-notifications"_s);
        QTRY_COMPARE(asked, 2);
        QCoreApplication::processEvents();
        QVERIFY(!f.root.settings().nimboResultNotifications());
        QCOMPARE(f.root.stored(u"settings.nimboResultNotifications"_s), std::optional<PrefValue>(false));
        QVERIFY(!f.tile(u"settings-nimbo-result-notifications"_s)->isChecked());

        // The ambient sound asks nothing either way.
        f.click(u"settings-ambient-sound"_s);
        QTRY_COMPARE(f.root.stored(u"settings.ambientSound"_s), std::optional<PrefValue>(true));
        f.click(u"settings-ambient-sound"_s);
        QTRY_COMPARE(f.root.stored(u"settings.ambientSound"_s), std::optional<PrefValue>(false));
        QCOMPARE(asked, 2);

        // Without a way to ask, on is stored at once.
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QVERIFY(f.waitForTop(u"settings-page"_s));
        QTest::keyClick(f.top(), Qt::Key_Escape);
        QTRY_COMPARE(f.window.navigator->depth(), 1);
        f.root.settings().setNotificationsEnabled(false);
        QVERIFY(f.pushHub({}));
        QVERIFY(f.openNotifications());
        f.click(u"settings-todo-reminders"_s);
        QTRY_VERIFY(f.root.settings().notificationsEnabled());
        QCOMPARE(asked, 2);
    }

    // The reminder switch brings the scheduled reminders in line at once; renaming the supervisor
    // re-texts the result switch.
    void theRootFollowsTheReminderSwitch()
    {
        SettingsFixture f;
        f.root.settings().setNotificationsEnabled(false);
        QVERIFY(f.pushHub({}));
        QVERIFY(f.openNotifications());
        const auto syncs = [&f] { return f.root.log.calls.count(u"reminders.sync"_s); };
        QTRY_VERIFY(syncs() > 0);
        const qsizetype before = syncs();
        f.click(u"settings-ambient-sound"_s);
        QTRY_VERIFY(f.root.settings().ambientSound());
        f.click(u"settings-todo-reminders"_s);
        QTRY_COMPARE(syncs(), before + 1);
        f.click(u"settings-todo-reminders"_s);
        QTRY_COMPARE(syncs(), before + 2);

        SettingsTile *results = f.tile(u"settings-nimbo-result-notifications"_s);
        QCOMPARE(results->title(), u"DOdiz结果通知"_s);
        QVERIFY(f.root.settings().setNimboName(u"小云"_s));
        QCOMPARE(results->title(), u"小云结果通知"_s);
        QCOMPARE(results->subtitle(), u"小云跑完、失败或需要你处理时，提醒你回来看一眼。"_s);
        QCOMPARE(results->accessibleName(), u"小云结果通知"_s);
    }
};

VELLORA_TEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
