// Account workspaces end to end: app roots switching between the guest and accounts of a real
// vellora-server, the guest merge question, the sync hold and the seeding after the first pull.
#include "app_root_fixture.h"

#include "data/local/account_local_workspace_store.h"
#include "platform/notifications/desktop_reminder_service.h"
#include "support/fake_notification_server.h"
#include "support/test_main.h"

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;

namespace {

QString guestKey()
{
    return AccountLocalWorkspaceStore::blobKey(kGuestOwnerId.toString());
}

bool hasListsDocument(Backend &backend, const Account &account)
{
    for (const QJsonObject &record : serverRecords(*backend.api, account)) {
        if (record.value(QStringLiteral("entity_type")).toString() == u"todo_categories")
            return true;
    }
    return false;
}

} // namespace

class AccountWorkspacesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guestToDosAtSignIn_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QStringList>("onServer");
        QTest::addColumn<QStringList>("onScreen");
        QTest::addColumn<bool>("guestKept");
        const QStringList three{QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")};
        QTest::newRow("merge") << std::optional<bool>(true) << three << three << false;
        QTest::newRow("discard") << std::optional<bool>(false) << QStringList() << QStringList() << false;
        // No window to ask in (or no answer): nothing is lost unasked.
        QTest::newRow("nobody answers") << std::optional<bool>() << QStringList() << QStringList() << true;
    }

    // Three to-dos made as the guest: the question names 3; merge uploads them, discard drops
    // them, and without an answer the guest keeps them for later.
    void guestToDosAtSignIn()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QStringList, onServer);
        QFETCH(QStringList, onScreen);
        QFETCH(bool, guestKept);
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        QCOMPARE(a.root->workspaceOwnerId(), std::optional<QString>(kGuestOwnerId.toString()));
        for (const QString &title : {QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")})
            a.create(title);
        a.settle();
        a.view.answer = answer;
        a.signIn(backend.account);
        a.advance(5s);
        a.settle();

        QCOMPARE(a.view.questions.size(), 1);
        QVERIFY2(a.view.questions[0].message.contains(u'3'), qPrintable(a.view.questions[0].message));
        QCOMPARE(a.liveTitles(), onScreen);
        QCOMPARE(backend.serverTitles(backend.account), onServer);
        QCOMPARE(a.stored(guestKey()).has_value(), guestKept);

        if (guestKept) {
            // Signing out shows the guest's to-dos again.
            a.signOut();
            QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")}));
        }
    }

    // Signing in with nothing made as the guest asks nothing; signing out keeps the account's data
    // under its id and shows the (empty) guest; another account sees only its own data; switching
    // straight back restores the first account's workspace.
    void workspacesFollowTheSignedInUser()
    {
        Backend backend;
        QVERIFY(backend.start());
        const Account second = createAccount(*backend.api, backend.process.dataDir());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        QVERIFY(a.view.questions.isEmpty());
        QVERIFY(!a.stored(guestKey()));
        a.create(QStringLiteral("first's"));
        a.debouncedSync();

        a.signOut();
        QCOMPARE(a.liveTitles(), QStringList());
        a.create(QStringLiteral("guest's"));
        a.settle();

        a.view.answer = false;
        a.signIn(second);
        QCOMPARE(a.view.questions.size(), 1);
        QCOMPARE(a.liveTitles(), QStringList());
        a.create(QStringLiteral("second's"));
        a.debouncedSync();

        // Straight from one account to the other.
        await(a.settings().signInWithPassword(backend.account.email, kPassword));
        QTRY_COMPARE(a.root->workspaceOwnerId(), std::optional<QString>(backend.account.id));
        a.settle();
        QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("first's")}));
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("first's")}));
        QCOMPARE(backend.serverTitles(second), QStringList({QStringLiteral("second's")}));

        // The workspace survives a restart: the stored owner matches, nothing is switched.
        a.stop();
        a.start();
        QCOMPARE(a.root->workspaceOwnerId(), std::optional<QString>(backend.account.id));
        QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("first's")}));
    }

    // A reminder of the account's to-do does not ring once the guest's to-dos are shown.
    void remindersGoWithTheirAccount()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        FakeNotificationServer *notifications = nullptr;
        a.makeReminders = [&a, &notifications] {
            auto server = std::make_unique<FakeNotificationServer>();
            notifications = server.get();
            return std::make_unique<DesktopReminderService>(
                std::move(server), std::make_unique<HeldNotificationPermission>(), a.clock, a.timers);
        };
        a.start();
        auto &reminders = static_cast<DesktopReminderService &>(a.root->todoReminderService());
        // The user has reminders on ("Todo reminders" is off until first set).
        a.settings().setNotificationsEnabled(true);
        a.signIn(backend.account);
        a.create(QStringLiteral("ring me"));
        QVERIFY(a.edit(QStringLiteral("ring me"),
                       [&a](TodoEdit &edit) { edit.reminderAt = a.clock.now().addSeconds(3600); }));
        a.settle();
        QTRY_COMPARE(reminders.pendingReminders().size(), 1);

        a.signOut();
        QCOMPARE(a.liveTitles(), QStringList());
        QTRY_VERIFY(reminders.pendingReminders().isEmpty());
        a.advance(2h);
        QVERIFY(notifications->shown.isEmpty());
    }

    // While the merge question waits, timers start no sync; a failed first sync clears the hold
    // too and seeds nothing; the next good sign-in seeds the lists.
    void holdBlocksTimersAndSeedingWaitsForAGoodPull()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.create(QStringLiteral("guest's"));
        a.settle();
        a.view.holdAnswer = true;
        startDetached(a.settings().signInWithPassword(backend.account.email, kPassword), QStringLiteral("sign-in"));
        QTRY_VERIFY(a.view.asking());
        QVERIFY(a.sync->isHeld());
        const quint64 runs = a.sync->runsStarted();
        a.root->_scheduleDebouncedSync();
        a.advance(10min);
        QCOMPARE(a.sync->runsStarted(), runs);
        a.view.reply(true);
        a.settle();
        QVERIFY(!a.sync->isHeld());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("guest's")}));
        // The lists seeded after the good pull go up with the next sync.
        a.debouncedSync();
        QVERIFY(hasListsDocument(backend, backend.account));

        // Another device signs in for the first time while the server fails every pull.
        const Account fresh = createAccount(*backend.api, backend.process.dataDir());
        Installation b(backend.url());
        b.start();
        b.create(QStringLiteral("b's guest"));
        b.settle();
        b.view.answer = true;
        b.tap->failPulls = 100;
        b.tap->failureText = QStringLiteral("the server is away");
        b.signIn(fresh);
        QVERIFY(!b.sync->isHeld());
        QVERIFY(b.settings().lastSyncError().has_value());
        QVERIFY(!b.settings().initialSyncing());
        QVERIFY(!hasListsDocument(backend, fresh));
        // The next sync runs again (nothing holds it); seeding waits for the next switch.
        b.tap->failPulls = 0;
        QVERIFY(b.manualSync());
        QVERIFY(!b.settings().lastSyncError());
    }
};

VELLORA_TEST_MAIN(AccountWorkspacesTest)
#include "account_workspaces_test.moc"
