/*
 * Drives the application root through RootFixture and checks how restoring, saving, syncing,
 * archiving and shutting down work together. A case typically seeds stored values, starts the
 * root, edits through the to-do or settings controllers, and then looks at the stored text, the
 * queued change sets, the view's messages or the fakes' call log. Saves run asynchronously, so
 * whenSaved() has to be awaited before the store is read. Where order matters, reads or writes are
 * held back or fake timers put in, so that the state in between can be checked.
 */
#include "app/root_fixture.h"
#include "application/state/cold_archive_controller.h"
#include "application/state/focus_session_controller.h"
#include "application/state/settings_keys.h"
#include "data/local/account_local_workspace_store.h"
#include "data/remote/pocketbase_client.h"
#include "support/fake_timers.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QFile>
#include <QSignalSpy>

using namespace vellora;
using namespace vellora::test;

// PrefValue is a column type of a data table below, and test data travels through Qt's meta-type
// system.
Q_DECLARE_METATYPE(vellora::PrefValue)

namespace {

// In seconds, the unit addSeconds() takes.
constexpr qint64 kDay = 86400;

QStringList idsIn(const TodoController &todos)
{
    return idsOf(todos.todos());
}

} // namespace

class VelloraAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Guards against the worst start-up order: settings ready, to-dos still unread, and an empty
    // list in memory that must not be saved over the two stored to-dos.
    void settingsLoadedFirstLeaveTheStoredTodosAlone()
    {
        const DateTime now = FakeClock().now();
        const QString original = storedTodosText({makeTodo("a", now), makeTodo("b", now)});
        RootFixture f(RootFixture::Store::sqlite, {{QString(kTodosKey), original}});
        // The settings finish loading, and the backends start, while the to-dos are still read.
        f.prefs->holdReads([](const QString &key) { return key == kTodosKey; });
        f.start();
        // This call in the log is the sign that the backends have started; the to-do read is still
        // held at this point.
        QTRY_VERIFY(f.log.calls.contains(QStringLiteral("sync.weChatRedirect")));
        QVERIFY(f.settings().isLoaded());
        QVERIFY(!f.root->todosRestored());
        // With nothing restored there must be nothing to save. The text is compared whole, so even
        // a rewrite of the same to-dos in another form would show.
        test::await(f.root->whenSaved());
        QVERIFY(f.stored(QString(kTodosKey)) == PrefValue(original));
        // Reconciling would capture an empty workspace as the owner's: it waits too.
        QCOMPARE(f.log.count(QStringLiteral("sync.reconcile")), 0);

        f.prefs->releaseReads();
        QTRY_VERIFY(f.root->todosRestored());
        QCOMPARE(idsIn(f.todos()), QStringList({"a", "b"}));
        // Reconciling was put off, not dropped: it runs once the restored list is there to be
        // captured.
        QTRY_COMPARE(f.log.count(QStringLiteral("sync.reconcile")), 1);
        // Restoring saves nothing; the first edit saves everything.
        test::await(f.root->whenSaved());
        QVERIFY(f.stored(QString(kTodosKey)) == PrefValue(original));
        f.todos().create({.title = QStringLiteral("新的")});
        test::await(f.root->whenSaved());
        // The stored a and b plus the new one.
        QCOMPARE(f.storedTodoIds().size(), 3);
    }

    // An edit made before the restore ends must survive it, in the list, in the store and as a
    // change for the server.
    void aToDoMadeDuringTheRestoreJoinsTheStoredOnes()
    {
        const QString original = storedTodosText({makeTodo("a", FakeClock().now())});
        RootFixture f(RootFixture::Store::memory, {{QString(kTodosKey), original}});
        f.prefs->holdReads([](const QString &key) { return key == kTodosKey; });
        f.start();
        // Waits until the restore is really inside its read, so that the to-do below is made in
        // the middle of it and not before it.
        QTRY_COMPARE(f.prefs->heldReadCount(), 1);
        const Todo early = *f.todos().create({.title = QStringLiteral("抢先")});
        f.prefs->releaseReads();
        QTRY_VERIFY(f.root->todosRestored());
        // The restored to-dos come first and the early one follows, though it was in the list
        // before them.
        QCOMPARE(idsIn(f.todos()), QStringList({"a", early.id}));
        QTRY_COMPARE(f.storedTodoIds(), QStringList({"a", early.id}));
        // It still goes to the server once changes can be queued.
        f.sync->canQueue = true;
        // Persists without a new edit: the early to-do's id must have been kept as unsent. The
        // restored a is not in the set, since reading it back is no change.
        test::await(f.root->_persistTodos());
        QCOMPARE(f.sync->queued.last().dirtyIds, QStringList({early.id}));
    }

    // The value column is what lies in the store, readFails and copyFails choose what goes wrong,
    // and the last two columns give the ids shown after the start and whether later edits may
    // replace the value.
    void unreadableTodosAreNeverOverwrittenWithoutACopy_data()
    {
        QTest::addColumn<PrefValue>("value");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<QStringList>("restored");
        QTest::addColumn<bool>("overwritten");

        const DateTime now = FakeClock().now();
        // The number 17 is valid JSON but no to-do, so one element is lost while a can still be
        // read.
        Json partly = Json::array({makeTodo("a", now).toJson(), 17});
        const PrefValue partlyText(json::toCompactText(partly));
        // Cut off inside a string, so the text does not parse at all and no to-do can be saved
        // from it.
        const PrefValue brokenText(QStringLiteral("[{\"id\":\"a\",\"title\":\"写"));
        QTest::newRow("one unreadable element, copy kept") << partlyText << false << false << QStringList{"a"} << true;
        QTest::newRow("unreadable text, copy kept") << brokenText << false << false << QStringList{} << true;
        QTest::newRow("unreadable text, copy refused") << brokenText << false << true << QStringList{} << false;
        QTest::newRow("one unreadable element, copy refused")
            << partlyText << false << true << QStringList{"a"} << false;
        // The text itself holds a readable a, but a failed read says nothing about what is stored.
        // So nothing is restored and the value must stay.
        QTest::newRow("the read fails") << partlyText << true << false << QStringList{} << false;
    }

    void unreadableTodosAreNeverOverwrittenWithoutACopy()
    {
        QFETCH(PrefValue, value);
        QFETCH(bool, readFails);
        QFETCH(bool, copyFails);
        QFETCH(QStringList, restored);
        QFETCH(bool, overwritten);

        // The language is fixed so that the message can be searched for the key in Chinese
        // quotation marks further down.
        RootFixture f(RootFixture::Store::memory,
                      {{QString(kTodosKey), value}, {QString(SettingsKeys::language), QStringLiteral("zh-Hans")}});
        if (readFails)
            f.memory->setReadFailure([](const QString &key) { return key == kTodosKey; });
        if (copyFails)
            f.prefs->failWritesOf([](const QString &key) { return key.startsWith(QStringLiteral("todos.v1.")); });
        f.startAndSettle();
        QCOMPARE(idsIn(f.todos()), restored);

        // Two edits: saved over the value only when a copy of it exists; told once either way.
        f.todos().create({.title = QStringLiteral("第一条")});
        test::await(f.root->whenSaved());
        f.todos().create({.title = QStringLiteral("第二条")});
        test::await(f.root->whenSaved());
        // Both edits change the list, so a save that went through must leave a text different from
        // the value.
        QCOMPARE(f.stored(QString(kTodosKey)) != value, overwritten);
        QTRY_COMPARE(f.view.messages.size(), 1);
        // With a copy the message names the copy's key, so the user can find it; without one it
        // names the key that is no longer written.
        const QString named = overwritten ? QStringLiteral("todos.v1.unreadable.") : QStringLiteral("「todos.v1」");
        QVERIFY2(f.view.messages.first().contains(named), qPrintable(f.view.messages.first()));
        // The two edits come on top of what was restored: 1 + 2 = 3 with the partly readable list,
        // 0 + 2 = 2 with the broken text.
        if (overwritten)
            QCOMPARE(f.storedTodoIds().size(), restored.size() + 2);
    }

    void noArchivingBeforeTheSettingsAndTheOwnerAreKnown()
    {
        // Signed out, but the data on screen is the account's: its archive, not the guest's, gets
        // what is archived; and the user turned automatic archiving off.
        FakeClock clock;
        // Ten days back, 864000 seconds before the clock's now.
        const DateTime longAgo = clock.now().addSeconds(-10 * kDay);
        const QString todos = storedTodosText(
            {makeTodo("done", longAgo, TodoStatus::completed), makeTodo("archived", longAgo, TodoStatus::archived)});
        RootFixture f(RootFixture::Store::memory, {{QString(kTodosKey), todos},
                                                   {QString(SettingsKeys::autoColdArchiveEnabled), false},
                                                   {QString(kAccountWorkspaceOwnerKey), QStringLiteral("acct_1")}});
        // Holds the settings only; the to-dos are read and restored meanwhile, which is the gap
        // this case looks into.
        f.prefs->holdReads([](const QString &key) { return key.startsWith(QStringLiteral("settings.")); });
        f.start();
        QTRY_VERIFY(f.root->todosRestored());
        test::await(f.root->whenSaved());
        // Even the to-do already marked archived stays in the list: as long as the owner is
        // unknown there is no archive it could rightly move to.
        QCOMPARE(idsIn(f.todos()), QStringList({"done", "archived"}));
        QVERIFY(!f.root->coldArchiveController().ownerId());
        QVERIFY(!QFile::exists(f.archiveFile(QStringLiteral("__guest__"))));

        f.prefs->releaseReads();
        // The file is named after the stored workspace owner, although nobody is signed in.
        QTRY_VERIFY(QFile::exists(f.archiveFile(QStringLiteral("acct_1"))));
        // Only the to-do already marked archived moves. The completed one stays, because the
        // setting that has now been read turns automatic archiving off.
        QTRY_COMPARE(idsIn(f.todos()), QStringList({"done"}));
        QCOMPARE(idsOf(f.root->coldArchiveController().archivedTodos()), QStringList({"archived"}));
        QVERIFY(!QFile::exists(f.archiveFile(QStringLiteral("__guest__"))));
        // The stored list follows the one on screen, so the moved to-do does not come back from it
        // at the next start.
        QTRY_COMPARE(f.storedTodoIds(), QStringList({"done"}));
    }

    void aToDoLeavesTheServerOnlyOnceItIsInTheArchive_data()
    {
        QTest::addColumn<bool>("archiveReadable");
        QTest::newRow("archive written") << true;
        QTest::newRow("archive cannot be written") << false;
    }

    // Archiving is a move across two places: the to-do goes into the archive file, and its
    // deletion goes to the server. The order matters, because a deletion sent first would lose the
    // to-do if the file then could not be written.
    void aToDoLeavesTheServerOnlyOnceItIsInTheArchive()
    {
        QFETCH(bool, archiveReadable);
        FakeClock clock;
        const QString todos =
            storedTodosText({makeTodo("done", clock.now(), TodoStatus::completed), makeTodo("open", clock.now())});
        RootFixture f(RootFixture::Store::memory, {{QString(kTodosKey), todos}});
        const QByteArray broken("{\"version\": 1, \"todos\": [");
        // Puts a cut-off JSON text where the guest's archive belongs, before the root starts. The
        // folder does not exist yet, so it is made first.
        if (!archiveReadable) {
            QVERIFY(QDir().mkpath(QFileInfo(f.archiveFile(QStringLiteral("__guest__"))).path()));
            writeFileBytes(f.archiveFile(QStringLiteral("__guest__")), broken);
        }
        f.startAndSettle();
        f.sync->canQueue = true;
        QStringList deletesQueuedWithTheFileInPlace;
        QStringList deletesQueued;
        // Runs at the moment a change set is queued, so the file's size is taken then and not
        // afterwards. A missing file counts as 0 bytes and the broken one as 25, so only a file
        // longer than that counts as written.
        f.sync->onQueue = [&](const TodoSyncChanges &changes) {
            deletesQueued += changes.pendingDeleteIds;
            if (QFile(f.archiveFile(QStringLiteral("__guest__"))).size() > broken.size())
                deletesQueuedWithTheFileInPlace += changes.pendingDeleteIds;
        };

        // Answers true in both rows: a failure to write the archive shows only later, through the
        // message and the to-do's return.
        QVERIFY(f.todos().archive(*f.todos().todoById(QStringLiteral("done"))));
        if (archiveReadable) {
            QTRY_COMPARE(deletesQueued, QStringList({"done"}));
            // The same single delete in both lists means that the file was already in place when
            // the delete was queued.
            QCOMPARE(deletesQueuedWithTheFileInPlace, QStringList({"done"}));
            QTRY_COMPARE(f.storedTodoIds(), QStringList({"open"}));
            QCOMPARE(idsOf(f.root->coldArchiveController().archivedTodos()), QStringList({"done"}));
            return;
        }
        // Nothing is lost: the to-do is back, stays stored, and nothing asks the server to drop it.
        QTRY_COMPARE(f.view.messages.size(), 1);
        // The to-do that came back stands at the end, so the order is no longer the stored one of
        // done before open.
        QCOMPARE(idsIn(f.todos()), QStringList({"open", "done"}));
        test::await(f.root->whenSaved());
        QCOMPARE(f.storedTodoIds(), QStringList({"open", "done"}));
        QVERIFY(deletesQueued.isEmpty());
        // Not even waiting to be sent: a delete left here would reach the server with a later
        // persist.
        QVERIFY(!f.todos().takePendingRemoteDeleteIds().contains(QStringLiteral("done")));
        // The unreadable file may still hold something worth rescuing, so it must be left byte for
        // byte as it was.
        QCOMPARE(readFileBytes(f.archiveFile(QStringLiteral("__guest__"))), broken);
    }

    // A change set must hold what the user had changed when its save began, not whatever has
    // changed by the time the write ends, and nothing that came from the server.
    void changeSetsAreTakenAtTheChange()
    {
        RootFixture f;
        f.startAndSettle();
        f.sync->canQueue = true;
        // Set after the start has settled, so that only the writes of the edits below are held.
        f.memory->setCompletion(MemoryPreferencesStore::Completion::Manual);

        // The first save is held; a merge from the server and a second edit happen meanwhile.
        const Todo first = *f.todos().create({.title = QStringLiteral("一")});
        // Once this write is pending, the first change set is fixed; the merge and the second edit
        // fall between it and its completion.
        QTRY_COMPARE(f.memory->pendingWriteCount(), 1);
        TodoSnapshot merged = f.todos().todos();
        QList<TodoSnapshot::Item> items = merged.items();
        items.append(std::make_shared<const Todo>(makeTodo(QStringLiteral("pulled"), f.clock.now())));
        // Applies the current list with one to-do added, as a pull from the server would. It must
        // be stored but not queued, or it would be sent straight back.
        f.root->applyRemoteTodos(TodoSnapshot(items));
        const Todo second = *f.todos().create({.title = QStringLiteral("二")});

        f.memory->completeAllWrites();
        QTRY_VERIFY(f.memory->pendingWriteCount() > 0);
        // From here on every write goes through (the stored list of unqueued changes is rewritten
        // once they are queued).
        f.memory->setCompletion(MemoryPreferencesStore::Completion::Immediate);
        // The mode was switched first, so a write begun as a result of completing these no longer
        // waits for a further call.
        f.memory->completeAllWrites();
        test::await(f.root->whenSaved());
        QTRY_COMPARE(f.sync->queued.size(), 2);
        // The second to-do existed before the first write was done and still belongs to the second
        // set alone.
        QCOMPARE(f.sync->queued[0].dirtyIds, QStringList({first.id}));
        QCOMPARE(f.sync->queued[1].dirtyIds, QStringList({second.id}));
        // The pulled to-do is stored between the two edits, yet is in neither change set.
        QCOMPARE(f.storedTodoIds(), QStringList({first.id, "pulled", second.id}));
        // Once queued, the changes leave the stored list of unqueued ones.
        QTRY_VERIFY(!test::await(f.memory->get(QString(kUnqueuedTodoChangesKey))).has_value());
    }

    // Saving and queuing are separate: the edit is stored at once, while its id stays marked as
    // changed until the sync side can take it.
    void signedOutChangesWaitInTheController()
    {
        RootFixture f;
        f.startAndSettle();
        const Todo made = *f.todos().create({.title = QStringLiteral("离线")});
        test::await(f.root->whenSaved());
        QVERIFY(f.sync->queued.isEmpty());
        // A later persist, once changes can be queued, takes them.
        f.sync->canQueue = true;
        test::await(f.root->_persistTodos());
        QCOMPARE(f.sync->queued.size(), 1);
        QCOMPARE(f.sync->queued[0].dirtyIds, QStringList({made.id}));
    }

    // Only a real return to the foreground counts. A repeated Active without leaving in between
    // must not record another day or pull mail again.
    void resumeRecordsAnActiveDayAndPullsMail()
    {
        RootFixture f;
        f.startAndSettle();
        // Brings the app to the foreground before the baseline is read, so the counts below start
        // from a known state.
        f.root->onApplicationStateChanged(Qt::ApplicationActive);
        const qsizetype days = f.log.count(QStringLiteral("review.recordActiveDay"));
        const qsizetype pulls = f.log.count(QStringLiteral("mailbox.pullRemote"));

        f.root->onApplicationStateChanged(Qt::ApplicationInactive);
        f.root->onApplicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(f.log.count(QStringLiteral("review.recordActiveDay")), days);
        f.root->onApplicationStateChanged(Qt::ApplicationActive);
        f.root->onApplicationStateChanged(Qt::ApplicationActive);
        // Two Active notices came in, but the count goes up by one: only the first followed an
        // absence.
        QCOMPARE(f.log.count(QStringLiteral("review.recordActiveDay")), days + 1);
        QCOMPARE(f.log.count(QStringLiteral("mailbox.pullRemote")), pulls + 1);
    }

    // Sets as much as possible going, shuts the root down in the middle of it and checks that
    // nothing still runs, listens or is armed, while the edit made just before is in the store.
    void shutdownReleasesInOrderAndKeepsTheLastEdit()
    {
        // Needs a store on disk, because the end of the case reads it the way a new start would.
        RootFixture fixture(RootFixture::Store::sqlite);
        RootFixture *f = &fixture;
        f->startAndSettle();
        f->nimbo->localWorkers = true;
        f->settings().setReduceMotion(true);
        f->root->_scheduleDebouncedSync();
        QVERIFY(f->root->mailboxPollArmed());
        QVERIFY(f->root->debouncedSyncPending());
        // A tapped reminder opens its to-do, and the window comes forward.
        QSignalSpy activations(f->root.get(), &VelloraApp::activationRequested);
        // The blanks around the id are trimmed: the tapped text yields 42 for the link.
        f->reminders->tap(QStringLiteral("todo: 42 "));
        QCOMPARE(f->root->pendingTodoLink().value(), QStringLiteral("42"));
        QCOMPARE(activations.count(), 1);

        // The last edit, with no turn of the event loop before the shutdown.
        const Todo last = *f->todos().create({.title = QStringLiteral("最后一条")});
        // Cleared so that the log holds only what the shutdown does. The edit above has not been
        // waited for, so the shutdown has to save it.
        f->log.calls.clear();
        test::await(f->root->shutdown());

        QStringList disposals = f->log.calls.filter(QStringLiteral(".dispose"));
        // The order is part of the check, since the list is compared as a whole and not as a set.
        QCOMPARE(disposals, QStringList({"sync.dispose", "nimbo.dispose", "mailbox.dispose", "review.dispose"}));
        QVERIFY(!f->root->debouncedSyncPending());
        QVERIFY(!f->root->periodicSyncInterval());
        QVERIFY(!f->root->mailboxPollArmed());
        QVERIFY(!f->root->interruptWatchArmed());
        // A tap after the shutdown opens nothing.
        f->reminders->tap(QStringLiteral("todo:43"));
        QCOMPARE(activations.count(), 1);
        QVERIFY(f->root->focusController().isDisposed());
        // The link holder must drop a value that arrives late; nobody is left to open it.
        f->root->pendingListLink().setValue(QStringLiteral("abc"));
        QVERIFY(!f->root->pendingListLink().value());
        // Nothing listens any more.
        f->todos().create({.title = QStringLiteral("太晚了")});
        // Flips the setting that was turned on at the beginning, to see that a settings change no
        // longer arms the mailbox poll.
        f->settings().setReduceMotion(false);
        QVERIFY(!f->root->mailboxPollArmed());

        // Nothing it started still runs.
        QCOMPARE(f->root->runningWork(), 0);

        // The store as the next start finds it.
        f->close();
        // Opened anew from the file after close(), so the edit counts only if it really reached
        // the database.
        auto reopened = SqlitePreferencesStore::open(f->sqlitePath());
        TodoLocalStore store(*reopened, f->clock);
        QCOMPARE(idsOf(test::await(store.load()).todos), QStringList({last.id}));
    }

    // The last resort: a root let go without its shutdown finishes it, says so, and keeps the last
    // edit.
    void destroyedWithoutAShutdownStillSavesAndSaysSo()
    {
        RootFixture f(RootFixture::Store::sqlite);
        f.startAndSettle();
        const Todo last = *f.todos().create({.title = QStringLiteral("最后一条")});
        // Expects the warning as well as hiding it: the test fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "The root was destroyed without a shutdown; finishing it now");
        // Runs the destructor. Nothing is awaited afterwards, so the save has to be complete by
        // the time reset() returns.
        f.root.reset();
        f.close();
        auto reopened = SqlitePreferencesStore::open(f.sqlitePath());
        TodoLocalStore store(*reopened, f.clock);
        QCOMPARE(idsOf(test::await(store.load()).todos), QStringList({last.id}));
    }

    void frameFollowsTheSettings()
    {
        RootFixture f(RootFixture::Store::memory, {{QString(SettingsKeys::language), QStringLiteral("en")},
                                                   {QString(SettingsKeys::fontScale), 1.2}});
        f.startAndSettle();
        QTRY_COMPARE(f.view.lastFrame().title, QStringLiteral("Plumo List"));
        QCOMPARE(f.view.lastFrame().textScale, std::optional<double>(1.2));
        QCOMPARE(f.root->localization().isChinese(), false);
        // The first settings notification stores the texts, then the reminders are synced anew.
        QTRY_VERIFY(!f.reminders->texts.isEmpty());
        QCOMPARE(f.reminders->texts.last().reminderChannelName, AppLocalizations::english().reminderChannelName());
        QCOMPARE(f.reminders->texts.last().nimboResultChannelName,
                 AppLocalizations::english().nimboResultChannelName(QStringLiteral("Vode RO Rerevadira")));

        // Cleared so that the filter below sees only the calls this language change sets off.
        f.log.calls.clear();
        f.settings().setLanguage(AppLanguage::simplifiedChinese);
        // Checked without waiting: the frame and the reminder texts are applied within
        // setLanguage(). Only the syncing of the reminders may come later, and it must come after
        // the texts, so that reminders are not set up in the old language.
        QCOMPARE(f.view.lastFrame().title, QStringLiteral("青禾小簿"));
        QCOMPARE(f.reminders->texts.last().reminderTicker, AppLocalizations::chinese().reminderTicker());
        QTRY_COMPARE(f.log.calls.filter(QStringLiteral("reminders.")),
                     QStringList({"reminders.texts", "reminders.sync"}));
        // A setting that changes nothing on screen applies nothing.
        const qsizetype frames = f.view.frames.size();
        // Here the setting does change, but no part of the frame depends on it, so no new frame
        // may reach the view.
        f.settings().setAmbientSound(true);
        QCOMPARE(f.view.frames.size(), frames);
    }

    // An empty platform column means that the platform reports no scale. An empty expected column
    // means that no factor is set and the platform's own stays in force.
    void textScale_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<std::optional<double>>("platform");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("1.0 keeps the platform's") << 1.0 << std::optional<double>() << std::optional<double>();
        QTest::newRow("1.0 over 1.5 still the platform's")
            << 1.0 << std::optional<double>(1.5) << std::optional<double>();
        // The setting multiplies the platform's scale and does not replace it: 1.2 * 1.5 = 1.8.
        QTest::newRow("1.2 over 1.5") << 1.2 << std::optional<double>(1.5) << std::optional<double>(1.8);
        QTest::newRow("1.2 without a platform scale") << 1.2 << std::optional<double>() << std::optional<double>(1.2);
        // A setting below 1 shrinks in the same way: 0.8 * 2 = 1.6.
        QTest::newRow("0.8 over 2") << 0.8 << std::optional<double>(2.0) << std::optional<double>(1.6);
    }

    void textScale()
    {
        QFETCH(double, setting);
        QFETCH(std::optional<double>, platform);
        QFETCH(std::optional<double>, expected);
        const std::optional<double> factor = textScaleFactor(setting, platform);
        // Compared first, because the factor is dereferenced below whenever a value is expected.
        QCOMPARE(factor.has_value(), expected.has_value());
        if (expected)
            QVERIFY(qFuzzyCompare(*factor, *expected));
    }

    void reviewHearsOfAFinishedNimboTaskHalfASecondLater()
    {
        RootFixture f;
        f.startAndSettle();
        const Todo task = *f.todos().create({.title = QStringLiteral("交给 Nimbo"), .isNimboTask = true});
        f.todos().toggleCompleted(task);
        // Read straight after the completion: the hand-off must not happen within the toggle
        // itself.
        QCOMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 0);
        QTRY_COMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 1);

        // Not once the root has gone.
        const Todo other = *f.todos().create({.title = QStringLiteral("又一个"), .isNimboTask = true});
        f.todos().toggleCompleted(other);
        // Comes well within the delay, so the second hand-off is still waiting when the root shuts
        // down.
        test::await(f.root->shutdown());
        bool waited = false;
        // Waits twice the delay, long enough for a hand-off left over to show. The root is the
        // timer's context object, which works because it still exists after shutdown(); a
        // destroyed context would keep the timer from firing.
        QTimer::singleShot(VelloraApp::kReviewHandOffDelay * 2, f.root.get(), [&waited] { waited = true; });
        QTRY_VERIFY(waited);
        QCOMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 1);
    }

    // The hand-off waits on the root's timers, like everything else the root times.
    void reviewHandOffRunsOnTheRootsTimers()
    {
        // This clock drives only the fake timers, so the delay passes when advance() says so and
        // not with real time.
        FakeClock clock;
        FakeTimers fake{clock};
        RootFixture f;
        f.timers = &fake;
        f.startAndSettle();
        const Todo task = *f.todos().create({.title = QStringLiteral("交给 Nimbo"), .isNimboTask = true});
        f.todos().toggleCompleted(task);
        // Finding the delay among the fake's pending ones proves that the hand-off was set on
        // these timers and not on a timer of Qt's own.
        QVERIFY(fake.pendingDelays().contains(VelloraApp::kReviewHandOffDelay));
        // One millisecond short of the delay. The events are processed afterwards, so a hand-off
        // that came too early would have had its chance to show.
        fake.advance(VelloraApp::kReviewHandOffDelay - std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        QCOMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 0);
        fake.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 1);

        // Cancelled with the root.
        const Todo other = *f.todos().create({.title = QStringLiteral("又一个"), .isNimboTask = true});
        f.todos().toggleCompleted(other);
        test::await(f.root->shutdown());
        // The whole delay passes after the shutdown, so a hand-off still pending would run here
        // and raise the count to 2.
        fake.advance(VelloraApp::kReviewHandOffDelay);
        QCoreApplication::processEvents();
        QCOMPARE(f.log.count(QStringLiteral("review.nimboCompleted")), 1);
    }

    void listsByName()
    {
        RootFixture f;
        f.startAndSettle();
        QVERIFY(f.settings().saveCategory(QStringLiteral("list_alt"), QStringLiteral("工作"), QString()));
        // The id is read from the catalogue rather than assumed, as the new list stands last.
        const QString work = f.settings().categories().last().id;
        const qsizetype lists = f.settings().categories().size();

        // The blanks around the name are ignored, so the existing list is found and no second one
        // made. The icon passed along matters only when a list has to be made, as in the next
        // call.
        QCOMPARE(f.root->_ensureCategoryByName(QStringLiteral("  工作 "), QStringLiteral("book")), work);
        QCOMPARE(f.settings().categories().size(), lists);
        const std::optional<QString> study =
            f.root->_ensureCategoryByName(QStringLiteral("学习"), QStringLiteral("book"));
        QVERIFY(study && *study != work);
        QCOMPARE(f.settings().categories().last().iconId, QStringLiteral("book"));

        // The catalogue refuses a name over 20 units: no id, and its error stays for the caller.
        const QString tooLong(21, u'长');
        QVERIFY(!f.root->_ensureCategoryByName(tooLong, QStringLiteral("book")));
        QCOMPARE(f.settings().lastError(), QStringLiteral("categoryNameInvalid"));

        // A pending id is the prefix followed by the name. Such lists are only in the catalogue
        // copy passed in below; the settings do not know them yet.
        const QString pendingGood = TodoCategory::kPendingIdPrefix.toString() + QStringLiteral("阅读");
        const QString pendingBad = TodoCategory::kPendingIdPrefix.toString() + tooLong;
        QList<TodoCategory> catalogue = f.settings().categories();
        catalogue.append(TodoCategory{.id = pendingGood, .name = QStringLiteral("阅读")});
        catalogue.append(TodoCategory{.id = pendingBad, .name = tooLong});
        // The refused list comes first on purpose: its failure must not keep the good one from
        // being made. The result then carries both the one real id and the error.
        EnsuredCategoryIds ensured = f.root->_ensureSelectedCategoryIds({pendingBad, pendingGood}, catalogue);
        QCOMPARE(ensured.ids.size(), 1);
        QCOMPARE(f.settings().categories().last().id, ensured.ids.first());
        QCOMPARE(ensured.error, QStringLiteral("categoryNameInvalid"));
        // Nothing real left: the first list stands in.
        ensured = f.root->_ensureSelectedCategoryIds({pendingBad}, catalogue);
        // The ids are not left empty, so a to-do always has a list to go to, and the error is
        // still reported beside the substitute.
        QCOMPARE(ensured.ids, QStringList({f.settings().categories().first().id}));
        QVERIFY(ensured.error);
    }

    void pinnedListReachesAPublishingBridge()
    {
        RootFixture f;
        f.publishingBridge = true;
        // The flag above has to be set before the root is created, hence the explicit call ahead
        // of the start.
        f.create();
        f.startAndSettle();
        QVERIFY(f.settings().setPinnedListId(QStringLiteral("smart_list:today")));
        Todo today = *f.todos().create({.title = QStringLiteral("今天"), .plannedDate = f.clock.now()});
        // Waits for a publication with one row, since pinning the list may already have published
        // it empty. The check for an empty list comes first because last() needs an element.
        QTRY_VERIFY(!f.pinnedBridge->published.isEmpty() && f.pinnedBridge->published.last().rows.size() == 1);
        const PinnedListContent &content = f.pinnedBridge->published.last();
        QCOMPARE(content.pinnedListId, QStringLiteral("smart_list:today"));
        QCOMPARE(content.rows.first().title, today.title);
        QCOMPARE(content.totalCount, std::optional<qsizetype>(1));
    }

    // The backend clients belong to the root: the mailbox gets the root's registry, one client per
    // address, its session kept in this root's preferences; another root has clients of its own.
    void backendClientsBelongToTheRoot()
    {
        // The .invalid domain is reserved and never resolves, so no real server can be reached.
        const SyncBackendConfig config = SyncBackendConfig::forAccountRegion(
            AccountRegion::international, {QStringLiteral("http://one.invalid"), QStringLiteral("http://two.invalid")});
        // The registry answers with a QFuture, while await() takes a coroutine task, so the future
        // is wrapped in one. It is passed as a parameter and not captured: a parameter is kept in
        // the coroutine's frame, whereas the captures would go with the temporary lambda while the
        // task still runs.
        const auto clientOf = [](BackendClients &clients, const SyncBackendConfig &of) {
            auto waiting =
                [](QFuture<std::shared_ptr<PocketBaseClient>> f) -> QCoro::Task<std::shared_ptr<PocketBaseClient>> {
                co_return co_await f;
            }(clients.pocketBase(of));
            return await(std::move(waiting));
        };
        const QString key = PocketBaseClient::authStorageKeyForUrl(config.baseUrl);

        RootFixture first;
        first.startAndSettle();
        // The same address, not merely equal contents: the mailbox must share the root's registry,
        // or two clients could hold different sessions for one server.
        QCOMPARE(first.mailboxClients, &first.root->backendClients());
        const std::shared_ptr<PocketBaseClient> client = clientOf(first.root->backendClients(), config);
        QCOMPARE(clientOf(*first.mailboxClients, config).get(), client.get());
        client->authStore().save(QStringLiteral("token of the first root"), Json{{"id", "u1"}});
        // Waited for, because the session saved in the client reaches the preferences
        // asynchronously.
        QTRY_VERIFY(first.stored(key).has_value());

        RootFixture second;
        second.startAndSettle();
        // The same configuration as for the first root, so a registry shared between roots would
        // hand back the first one's client together with its token.
        const std::shared_ptr<PocketBaseClient> other = clientOf(second.root->backendClients(), config);
        QVERIFY(other.get() != client.get());
        QVERIFY(other->authStore().token().isEmpty());
        // The session must not have leaked into the second root's preferences either.
        QVERIFY(!second.stored(key).has_value());
    }
};

VELLORA_TEST_MAIN(VelloraAppTest)
#include "vellora_app_test.moc"
