// The root's sync coordinator end to end: two app roots against one real vellora-server.
#include "app_root_fixture.h"
#include "support/build_paths.h"

#include "application/state/cold_archive_controller.h"
#include "data/local/shared_preferences_sync_store.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QProcess>

#include <csignal>

using namespace vellora;
using namespace vellora::test;
using namespace std::chrono_literals;

namespace {

// Shuts the root down in the background and notes when that is over.
class ShutdownWatch
{
public:
    explicit ShutdownWatch(VelloraApp &root)
        : m_state(std::make_shared<State>())
    {
        auto watch = [](VelloraApp *app, std::shared_ptr<State> state) -> QCoro::Task<void> {
            QCoro::Task<void> shuttingDown = app->shutdown();
            co_await std::move(shuttingDown);
            state->runningWork = app->runningWork();
            state->done = true;
        };
        startDetached(watch(&root, m_state), QStringLiteral("Shutting down"));
    }
    bool done() const { return m_state->done; }
    // The root's work under way when the shutdown completed.
    int runningWorkAtTheEnd() const { return m_state->runningWork; }

private:
    struct State
    {
        bool done = false;
        int runningWork = -1;
    };
    std::shared_ptr<State> m_state;
};

// Every text stored under the prefix, in one.
QString storedUnder(Installation &installation, QLatin1StringView prefix)
{
    QString all;
    for (const PrefValue &value : await(installation.sqlite->getAll(QString(prefix))))
        all += std::get<QString>(value);
    return all;
}

} // namespace

class RootSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changesConvergeBetweenTwoRoots_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgres") << true;
    }

    // Create, edit, complete, delete and archive on one root reach the other, both ways.
    void changesConvergeBetweenTwoRoots()
    {
        QFETCH(bool, postgres);
        if (postgres && postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set");
        Backend backend(postgres);
        QVERIFY(backend.start());
        Installation a(backend.url());
        Installation b(backend.url());
        a.start();
        b.start();
        a.signIn(backend.account);
        b.signIn(backend.account);

        const Todo milk = a.create(QStringLiteral("Milk"));
        const Todo bread = a.create(QStringLiteral("Bread"));
        const Todo eggs = a.create(QStringLiteral("Eggs"));
        a.debouncedSync();
        QCOMPARE(backend.serverTitles(backend.account),
                 QStringList({QStringLiteral("Bread"), QStringLiteral("Eggs"), QStringLiteral("Milk")}));
        QVERIFY(b.manualSync());
        QCOMPARE(b.liveTitles(),
                 QStringList({QStringLiteral("Bread"), QStringLiteral("Eggs"), QStringLiteral("Milk")}));

        // b edits and completes; a deletes and archives.
        QVERIFY(b.edit(QStringLiteral("Milk"), [](TodoEdit &edit) { edit.title = QStringLiteral("Oat milk"); }));
        b.todos().toggleCompleted(*b.byTitle(QStringLiteral("Bread")));
        b.debouncedSync();
        a.todos().deleteTodo(eggs);
        a.debouncedSync();
        QVERIFY(a.manualSync());
        QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("Bread"), QStringLiteral("Oat milk")}));
        QCOMPARE(a.byTitle(QStringLiteral("Bread"))->status, TodoStatus::completed);

        QVERIFY(a.todos().archive(*a.byTitle(QStringLiteral("Bread"))));
        QTRY_VERIFY(a.root->coldArchiveController().archivedIds().contains(bread.id));
        // Its server delete is queued once it is in the archive file.
        QTRY_VERIFY(a.queued(bread.id));
        a.debouncedSync();
        QVERIFY(b.manualSync());
        QCOMPARE(b.liveTitles(), QStringList({QStringLiteral("Oat milk")}));
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("Oat milk")}));
        QVERIFY(a.outbox().isEmpty());
        QVERIFY(b.outbox().isEmpty());
        Q_UNUSED(milk);
    }

    // Three changes a second apart sync once, three seconds after the last.
    void burstOfChangesSyncsOnce()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        const quint64 before = a.sync->runsStarted();
        for (const QString &title : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
            const Todo made = a.create(title);
            QTRY_VERIFY(a.queued(made.id) && a.root->unqueuedTodoIds().isEmpty());
            a.advance(1s);
        }
        a.advance(1900ms);
        QCOMPARE(a.sync->runsStarted(), before);
        a.advance(100ms);
        a.settle();
        QCOMPARE(a.sync->runsStarted(), before + 1);
        QCOMPARE(backend.serverTitles(backend.account),
                 QStringList({QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("two")}));
    }

    // The periodic sync keeps its pace while other settings change (a local Worker's status does
    // every few seconds); a new interval counts from its change.
    void periodicSyncKeepsItsPace()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        // What the sign-in set off (its debounced sync) runs first.
        a.advance(VelloraApp::kDebouncedSyncDelay);
        a.settle();
        const quint64 before = a.sync->runsStarted();
        for (int step = 0; step < 9; ++step) {
            a.advance(30s);
            a.settings().setReduceMotion(step % 2 == 0);
        }
        QCOMPARE(a.sync->runsStarted(), before);
        a.advance(27s);
        a.settle();
        QCOMPARE(a.sync->runsStarted(), before + 1);

        a.settings().setSyncIntervalMinutes(2);
        a.advance(119s);
        QCOMPARE(a.sync->runsStarted(), before + 1);
        a.advance(1s);
        a.settle();
        QCOMPARE(a.sync->runsStarted(), before + 2);

        // Signed out it stops; signed in again it counts afresh.
        a.signOut();
        QVERIFY(!a.root->periodicSyncInterval());
        a.signIn(backend.account);
        QCOMPARE(a.root->periodicSyncInterval(), std::optional<std::chrono::minutes>(2min));
    }

    // Requests during a run cause exactly one more run; an edit made while the run waits on the
    // server is neither reverted by its merge nor lost.
    void runAgainOnceAndEditsDuringARunSurvive()
    {
        Backend backend;
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        Installation a(proxy.baseUrl());
        Installation b(backend.url());
        a.start();
        b.start();
        a.signIn(backend.account);
        b.signIn(backend.account);
        const Todo todo = a.create(QStringLiteral("draft"));
        a.debouncedSync();
        QVERIFY(b.manualSync());

        // b renames it on the server; a's next pull is held on the wire.
        QVERIFY(b.edit(QStringLiteral("draft"), [](TodoEdit &edit) { edit.title = QStringLiteral("from b"); }));
        b.debouncedSync();
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/collections/sync_records"); });
        const quint64 before = a.sync->runsStarted();
        startDetached(a.sync->synchronizeNow(), QStringLiteral("held run"));
        QTRY_COMPARE(proxy.heldCount(), 1);
        for (int i = 0; i < 3; ++i)
            startDetached(a.sync->synchronizeNow(), QStringLiteral("asked during the run"));
        QCOMPARE(a.sync->runsStarted(), before + 1);
        // The user edits meanwhile, later than b did.
        a.clock.advanceSeconds(60);
        QVERIFY(a.edit(QStringLiteral("draft"), [](TodoEdit &edit) { edit.note = QStringLiteral("a's note"); }));
        proxy.releaseAll();
        a.settle();
        QTRY_VERIFY(!a.sync->isSyncing());
        QCOMPARE(a.sync->runsStarted(), before + 2);
        const std::optional<Todo> merged = a.todos().todoById(todo.id);
        QVERIFY(merged);
        QCOMPARE(merged->note, std::optional<QString>(QStringLiteral("a's note")));

        // The edit reaches b.
        if (a.root->debouncedSyncPending())
            a.debouncedSync();
        QVERIFY(a.outbox().isEmpty());
        QVERIFY(b.manualSync());
        QCOMPARE(b.todos().todoById(todo.id)->note, std::optional<QString>(QStringLiteral("a's note")));

        // An edit that cannot reach the outbox before the merge (the store refuses the write) is
        // neither reverted by the merge nor forgotten: it stays changed and goes with the next save.
        QVERIFY(b.edit(QStringLiteral("draft"), [](TodoEdit &edit) { edit.title = QStringLiteral("b again"); }));
        b.debouncedSync();
        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("GET /api/collections/sync_records"); });
        startDetached(a.sync->synchronizeNow(), QStringLiteral("held run"));
        QTRY_COMPARE(proxy.heldCount(), 1);
        a.clock.advanceSeconds(60);
        a.prefs->failWritesOf([](const QString &key) { return key == kSyncRecordsKey || key == kSyncOutboxKey; });
        QVERIFY(a.edit(QStringLiteral("draft"), [](TodoEdit &edit) { edit.note = QStringLiteral("offline note"); }));
        QTRY_VERIFY(a.root->unqueuedTodoIds().isEmpty());
        a.prefs->failWritesOf({});
        proxy.releaseAll();
        a.settle();
        QCOMPARE(a.todos().todoById(todo.id)->note, std::optional<QString>(QStringLiteral("offline note")));
        await(a.root->_persistTodos());
        a.debouncedSync();
        QVERIFY(b.manualSync());
        QCOMPARE(b.todos().todoById(todo.id)->note, std::optional<QString>(QStringLiteral("offline note")));
    }

    // A credential failure is tried once more after 800 ms; a request meanwhile never starts a
    // second run beside it, and is not lost when the retry itself is refused.
    void credentialRetryNeverOverlaps()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        a.tap->failPulls = 1;
        const quint64 before = a.sync->runsStarted();
        startDetached(a.sync->synchronizeNow(), QStringLiteral("failing run"));
        QTRY_VERIFY(a.settings().lastSyncError().has_value());
        QVERIFY(a.settings().lastSyncError()->contains(QStringLiteral("MISSING_CREDENTIALS")));
        a.advance(799ms);
        QCOMPARE(a.sync->runsStarted(), before + 1);
        // The retry runs; a request during it asks for one more run, which follows it.
        a.tap->holdPulls = true;
        a.advance(1ms);
        QTRY_COMPARE(a.tap->held.size(), 1);
        QCOMPARE(a.sync->runsStarted(), before + 2);
        startDetached(a.sync->synchronizeNow(), QStringLiteral("asked during the retry"));
        a.tap->releaseHeld();
        QTRY_COMPARE(a.tap->held.size(), 1);
        QCOMPARE(a.sync->runsStarted(), before + 3);
        // While that one runs, a new request must not start a run beside it.
        startDetached(a.sync->synchronizeNow(), QStringLiteral("asked during the run-again"));
        QCOMPARE(a.tap->pullsUnderWay, 1);
        a.tap->holdPulls = false;
        a.tap->releaseHeld();
        a.settle();
        QCOMPARE(a.tap->maxPullsUnderWay, 1);
        QCOMPARE(a.sync->runsStarted(), before + 4);
        QVERIFY(!a.settings().lastSyncError());

        // A second credential failure in the retry is only recorded.
        a.tap->failPulls = 2;
        const quint64 second = a.sync->runsStarted();
        startDetached(a.sync->synchronizeNow(), QStringLiteral("failing twice"));
        QTRY_VERIFY(a.settings().lastSyncError().has_value());
        a.advance(800ms);
        a.settle();
        QCOMPARE(a.sync->runsStarted(), second + 2);
        QCOMPARE(a.tap->failPulls, 0);
        QVERIFY(a.settings().lastSyncError().has_value());

        // A retry refused because the backends went within its 800 ms keeps the run asked for
        // meanwhile: it starts once the backends are set up again.
        a.tap->failPulls = 1;
        const quint64 third = a.sync->runsStarted();
        startDetached(a.sync->synchronizeNow(), QStringLiteral("failing before the backends go"));
        QTRY_VERIFY(a.timers.pendingDelays().contains(RootSyncCoordinator::kCredentialRetryDelay));
        startDetached(a.sync->synchronizeNow(), QStringLiteral("asked during the wait"));
        a.sync->dropBackends();
        a.advance(RootSyncCoordinator::kCredentialRetryDelay);
        QTRY_VERIFY(!a.sync->isSyncing());
        QCOMPARE(a.sync->runsStarted(), third + 1);
        await(a.sync->initialize());
        a.settle();
        QCOMPARE(a.sync->runsStarted(), third + 2);
        QVERIFY(!a.settings().lastSyncError());
    }

    // A manual sync whose credential retry fails again passes that failure on, not a success.
    void manualSyncReportsAFailedCredentialRetry()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        a.advance(6s);
        a.settle();
        a.tap->failPulls = 2;
        auto outcome = std::make_shared<std::optional<QString>>();
        auto manual = [](RootSyncCoordinator *sync, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
            try {
                QCoro::Task<bool> syncing = sync->syncNowFromSettings();
                *out = co_await std::move(syncing) ? QStringLiteral("ran") : QStringLiteral("refused");
            } catch (const std::exception &error) {
                *out = exceptionText(error);
            }
        };
        startDetached(manual(a.sync, outcome), QStringLiteral("The manual sync"));
        QTRY_VERIFY(a.timers.pendingDelays().contains(RootSyncCoordinator::kCredentialRetryDelay));
        a.advance(RootSyncCoordinator::kCredentialRetryDelay);
        QTRY_VERIFY(outcome->has_value());
        QVERIFY2(outcome->value().contains(QStringLiteral("MISSING_CREDENTIALS")), qPrintable(outcome->value()));
        QCOMPARE(a.tap->failPulls, 0);
        QVERIFY(!a.settings().fullSyncing());
        QVERIFY(!a.sync->isSyncing());
    }

    // A restart with a stored sign-in runs its start-up sync once the check of that sign-in has
    // answered: what another device sent meanwhile arrives without a change or a timer.
    void restartSyncsOnceTheSignInIsChecked()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        Installation b(backend.url());
        a.start();
        a.signIn(backend.account);
        a.stop();
        b.start();
        b.signIn(backend.account);
        b.create(QStringLiteral("From b"));
        b.debouncedSync();

        a.start();
        QTRY_VERIFY(a.byTitle(QStringLiteral("From b")).has_value());
        a.settle();
        QCOMPARE(a.sync->runsStarted(), quint64(1));
    }

    // A manual sync that cannot run says why instead of answering as if it ran.
    void aManualSyncThatCannotRunSaysWhy()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        a.advance(6s);
        a.settle();
        a.sync->dropBackends();
        const quint64 before = a.sync->runsStarted();
        std::optional<AppErrorCode> refusal;
        try {
            const bool ran = await(a.sync->syncNowFromSettings());
            QVERIFY2(!ran, "answered as if a sync ran");
        } catch (const AppError &error) {
            refusal = error.code();
        }
        QCOMPARE(refusal, std::optional<AppErrorCode>(AppErrorCode::authServiceUnavailable));
        QCOMPARE(a.sync->runsStarted(), before);
        QVERIFY(!a.settings().fullSyncing());

        await(a.sync->initialize());
        a.settle();
        QVERIFY(a.manualSync());
        QCOMPARE(a.sync->runsStarted(), before + 1);
    }

    // The mailbox poll and the interrupt watch run on the root's timers, every 3 and 15 seconds,
    // counted afresh from each settings change.
    void mailboxPollAndInterruptWatchRunOnTheRootsTimers()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.makeNimbo = [&a](VelloraApp &) -> std::unique_ptr<NimboCoordinator> {
            auto made = std::make_unique<RecordingNimboCoordinator>(a.log);
            made->localWorkers = true;
            return made;
        };
        a.start();
        a.signIn(backend.account);
        // What the sign-in set off (its debounced sync) runs first.
        a.advance(VelloraApp::kDebouncedSyncDelay);
        a.settle();
        const auto polls = [&a] { return a.log.count(QStringLiteral("nimbo.consume")); };
        const auto watches = [&a] { return a.log.count(QStringLiteral("nimbo.interrupts")); };

        a.settings().setReduceMotion(true);
        const qsizetype polled = polls();
        const qsizetype watched = watches();
        a.advance(VelloraApp::kMailboxPollInterval - 1ms);
        QCOMPARE(polls(), polled);
        a.advance(1ms);
        QCOMPARE(polls(), polled + 1);
        a.advance(9s);
        QCOMPARE(polls(), polled + 4);
        QCOMPARE(watches(), watched);

        // 12 s in, a change: the watch counts its 15 s from here.
        a.settings().setReduceMotion(false);
        a.advance(VelloraApp::kInterruptWatchInterval - 1ms);
        QCOMPARE(watches(), watched);
        QCOMPARE(polls(), polled + 8);
        a.advance(1ms);
        QCOMPARE(watches(), watched + 1);
        QCOMPARE(polls(), polled + 9);
    }

    // The manual sync: refused within 5 s of the last, refused while one runs, failing with
    // notLoggedIn signed out; its failure reaches the caller with fullSyncing cleared.
    void manualSyncCooldownAndFailure()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        QVERIFY_THROWS_EXCEPTION(AppError, await(a.sync->syncNowFromSettings()));
        a.signIn(backend.account);

        QVERIFY(a.manualSync());
        a.advance(4s);
        QVERIFY(!await(a.sync->syncNowFromSettings()));
        a.advance(1s);
        QVERIFY(await(a.sync->syncNowFromSettings()));

        a.tap->failPulls = 1;
        a.tap->failureText = QStringLiteral("the server is away");
        a.advance(5s);
        QVERIFY_THROWS_EXCEPTION(StateError, await(a.sync->syncNowFromSettings()));
        QVERIFY(!a.settings().fullSyncing());
        QCOMPARE(a.settings().lastSyncError(), std::optional<QString>(QStringLiteral("the server is away")));

        // A run still going after 60 polls of 500 ms: the manual sync gives up.
        a.tap->holdPulls = true;
        startDetached(a.sync->synchronizeNow(), QStringLiteral("a long run"));
        QTRY_COMPARE(a.tap->held.size(), 1);
        a.advance(5s);
        auto outcome = [](QCoro::Task<bool> task) -> QCoro::Task<QString> {
            try {
                const bool ran = co_await std::move(task);
                co_return ran ? QStringLiteral("ran") : QStringLiteral("refused");
            } catch (const AppError &error) {
                co_return appErrorCodeName(error.code());
            }
        };
        test::Started<QString> manual(outcome(a.sync->syncNowFromSettings()));
        QVERIFY(a.settings().fullSyncing());
        for (int poll = 0; poll < RootSyncCoordinator::kRunningSyncPolls; ++poll) {
            QVERIFY(!manual.done());
            QTRY_VERIFY(a.timers.pendingDelays().contains(RootSyncCoordinator::kRunningSyncPoll));
            a.advance(RootSyncCoordinator::kRunningSyncPoll);
        }
        QTRY_VERIFY(manual.done());
        QCOMPARE(manual.value(), QStringLiteral("syncAlreadyRunning"));
        QVERIFY(!a.settings().fullSyncing());
        a.tap->holdPulls = false;
        a.tap->releaseHeld();
        a.settle();
    }

    // Quitting while a sync waits on the server: the shutdown ends only after the run has stored
    // what the server answered, and no sync starts once it has begun (the run asked for meanwhile
    // is dropped).
    void shutdownWaitsForTheSyncUnderWay()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        Installation b(backend.url());
        a.start();
        b.start();
        a.signIn(backend.account);
        b.signIn(backend.account);
        b.create(QStringLiteral("from b"));
        b.debouncedSync();

        a.tap->holdPulls = true;
        a.root->_scheduleDebouncedSync();
        a.advance(VelloraApp::kDebouncedSyncDelay);
        QTRY_COMPARE(a.tap->held.size(), 1);
        const quint64 runs = a.sync->runsStarted();
        startDetached(a.sync->synchronizeNow(), QStringLiteral("asked during the run"));

        const ShutdownWatch watch(*a.root);
        // Everything else is over: the last save is committed.
        await(a.root->whenSaved());
        QVERIFY(!watch.done());
        a.tap->releaseHeld();
        QTRY_VERIFY(watch.done());
        QCOMPARE(watch.runningWorkAtTheEnd(), 0);
        QCOMPARE(a.sync->runsStarted(), runs);
        QVERIFY(storedUnder(a, kSyncRecordPrefix).contains(QStringLiteral("from b")));
    }

    // Quitting while the last change is on its way to the outbox: the shutdown ends once it is
    // there, and nothing is left to queue at the next start.
    void shutdownWaitsForTheLastChangeToBeQueued()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        a.prefs->holdWritesOf([](const QString &key) { return key.startsWith(kSyncOutboxPrefix); });
        const Todo last = a.create(QStringLiteral("last words"));
        // Saved and queued in memory; the outbox write waits.
        QTRY_VERIFY(a.queued(last.id));
        QVERIFY(a.root->unqueuedTodoIds().contains(last.id));

        const ShutdownWatch watch(*a.root);
        await(a.root->whenSaved());
        QVERIFY(!watch.done());
        a.prefs->releaseWrites();
        QTRY_VERIFY(watch.done());
        QCOMPARE(watch.runningWorkAtTheEnd(), 0);
        QVERIFY(storedUnder(a, kSyncOutboxPrefix).contains(last.id));
        QVERIFY(!a.stored(QString(kUnqueuedTodoChangesKey)).has_value());
    }

    // Quitting while a push waits on a server that never answers: at the deadline the call is cut
    // off and the shutdown ends; the local save is complete, the changes the sync did not push
    // stay in the outbox and the next start pushes them.
    void aSlowSyncAtQuitIsCutShortAtTheDeadline()
    {
        Backend backend(false, Backend::patient());
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        QTemporaryDir folder;
        QStringList ids;
        {
            Installation a(proxy.baseUrl(), folder.path());
            a.start();
            a.signIn(backend.account);
            proxy.holdWhen([](const QByteArray &line) {
                return line.startsWith("POST /api/collections/sync_records")
                       || line.startsWith("PATCH /api/collections/sync_records") || line.startsWith("POST /api/batch");
            });
            for (const QString &title : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
                ids.append(a.create(title).id);
            QTRY_VERIFY(a.root->unqueuedTodoIds().isEmpty());
            QTRY_VERIFY(a.root->debouncedSyncPending());
            a.advance(VelloraApp::kDebouncedSyncDelay);
            QTRY_VERIFY_WITH_TIMEOUT(proxy.heldCount() > 0, 30000);

            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^The shutdown is cut short.*A sync run")));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^The sync ended early at quit: \\d+ changes stay")));
            const ShutdownWatch watch(*a.root);
            await(a.root->whenSaved());
            QVERIFY(!watch.done());
            a.advance(VelloraApp::kShutdownDeadline - 1ms);
            QVERIFY(!watch.done());
            a.advance(1ms);
            QTRY_VERIFY(watch.done());
            QCOMPARE(watch.runningWorkAtTheEnd(), 0);
            const QString outbox = storedUnder(a, kSyncOutboxPrefix);
            for (const QString &id : std::as_const(ids))
                QVERIFY2(outbox.contains(id), qPrintable(id));
        }
        QCOMPARE(backend.serverTitles(backend.account), QStringList());

        Installation restarted(backend.url(), folder.path());
        restarted.start();
        QCOMPARE(restarted.liveTitles(), QStringList({"one", "three", "two"}));
        QVERIFY(restarted.manualSync());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({"one", "three", "two"}));
    }

    // One pulled to-do that cannot be read is skipped; the others are merged, every time.
    void unreadablePulledRecordIsSkipped()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        const DateTime now = SystemClock::instance().now().toUtc();
        Device writer(backend.url(), backend.account);
        writer.upsert(QStringLiteral("todo"),
                      Json{{"id", "bad"}, {"title", 42}, {"updatedAt", json::toStd(now.toIso8601())}},
                      QStringLiteral("bad"));
        const Todo good{
            .id = QStringLiteral("good"), .title = QStringLiteral("readable"), .createdAt = now, .updatedAt = now};
        writer.upsert(QStringLiteral("todo"), good.toSyncPayload(), QStringLiteral("good"));
        writer.sync();
        QVERIFY(a.manualSync());
        QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("readable")}));
        QVERIFY(!a.settings().lastSyncError());
        // And again on the next run.
        a.create(QStringLiteral("mine"));
        a.debouncedSync();
        QCOMPARE(a.liveTitles(), QStringList({QStringLiteral("mine"), QStringLiteral("readable")}));
    }

    // A to-do change that cannot be queued (the store refuses the write) stays changed and is
    // queued by the next save.
    void changeThatCannotBeQueuedIsKept()
    {
        Backend backend;
        QVERIFY(backend.start());
        Installation a(backend.url());
        a.start();
        a.signIn(backend.account);
        a.prefs->failWritesOf([](const QString &key) { return key == kSyncRecordsKey || key == kSyncOutboxKey; });
        const Todo kept = a.create(QStringLiteral("kept"));
        a.settle();
        a.prefs->failWritesOf({});
        // The next save queues it, though nothing changed since.
        await(a.root->_persistTodos());
        a.debouncedSync();
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("kept")}));
        Q_UNUSED(kept);
    }

    // The app killed while its sync waits on the server loses no local change: the next start
    // pushes it.
    void processKilledInTheMiddleOfASyncLosesNothing()
    {
        Backend backend;
        QVERIFY(backend.start());
        HoldingProxy proxy(backend.port());
        proxy.holdWhen([](const QByteArray &line) {
            return line.startsWith("POST /api/collections/sync_records")
                   || line.startsWith("PATCH /api/collections/sync_records") || line.startsWith("POST /api/batch");
        });
        QTemporaryDir folder;
        QProcess child;
        child.start(test::testProgramPath(u"/sync_root_sync_child"),
                    {folder.path(), proxy.baseUrl(), backend.account.email, kPassword});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("syncing") && proxy.heldCount() > 0,
                                 60000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(backend.serverTitles(backend.account), QStringList());

        Installation restarted(backend.url(), folder.path());
        restarted.start();
        QCOMPARE(restarted.root->workspaceOwnerId(), std::optional<QString>(backend.account.id));
        QCOMPARE(restarted.liveTitles(), QStringList({QStringLiteral("survivor")}));
        QVERIFY(restarted.manualSync());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("survivor")}));
    }

    // Killed after the edit of a synced to-do was saved and before it reached the outbox: the
    // next start queues it from the stored list of unqueued changes.
    void processKilledBetweenSaveAndOutboxLosesNoUpload()
    {
        Backend backend;
        QVERIFY(backend.start());
        QTemporaryDir folder;
        QProcess child;
        child.start(test::testProgramPath(u"/sync_root_sync_child"),
                    {folder.path(), backend.url(), backend.account.email, kPassword, QStringLiteral("edit")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("saved"), 60000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("draft")}));

        Installation restarted(backend.url(), folder.path());
        restarted.start();
        QCOMPARE(restarted.liveTitles(), QStringList({QStringLiteral("edited")}));
        QVERIFY(restarted.manualSync());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("edited")}));
        // Queued: the list is gone.
        QTRY_VERIFY(!restarted.stored(QString(kUnqueuedTodoChangesKey)).has_value());
    }

    // Killed after an archived to-do left "todos.v1" (its archive write landed) and before its
    // server delete reached the outbox: the next start queues the delete from the stored list of
    // unqueued changes, and the to-do stays in the archive.
    void processKilledBetweenArchiveSaveAndOutboxLosesNoDelete()
    {
        Backend backend;
        QVERIFY(backend.start());
        QTemporaryDir folder;
        QProcess child;
        child.start(test::testProgramPath(u"/sync_root_sync_child"),
                    {folder.path(), backend.url(), backend.account.email, kPassword, QStringLiteral("archive")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("archived"), 60000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("kept"), QStringLiteral("old")}));
        QString oldId;
        for (const QJsonObject &record : serverRecords(*backend.api, backend.account)) {
            if (record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString() == u"old")
                oldId = record.value(QStringLiteral("record_id")).toString();
        }
        QVERIFY(!oldId.isEmpty());
        {
            // What the killed process left: the delete waits in the list of unqueued changes.
            auto stored = SqlitePreferencesStore::open(folder.path() + QStringLiteral("/preferences.sqlite"));
            const std::optional<PrefValue> unqueued = await(stored->get(QString(kUnqueuedTodoChangesKey)));
            QVERIFY(unqueued.has_value());
            const Json changes = json::parse(std::get<QString>(*unqueued));
            QCOMPARE(json::requireStringList(changes, "deleted"), QStringList({oldId}));
        }

        Installation restarted(backend.url(), folder.path());
        restarted.start();
        QCOMPARE(restarted.liveTitles(), QStringList({QStringLiteral("kept")}));
        QTRY_COMPARE(idsOf(restarted.root->coldArchiveController().archivedTodos()), QStringList({oldId}));
        QVERIFY(restarted.manualSync());
        QCOMPARE(backend.serverTitles(backend.account), QStringList({QStringLiteral("kept")}));
        QTRY_VERIFY(!restarted.stored(QString(kUnqueuedTodoChangesKey)).has_value());
        // Still archived after the sync pulled the tombstone back.
        QCOMPARE(idsOf(restarted.root->coldArchiveController().archivedTodos()), QStringList({oldId}));
        QCOMPARE(restarted.liveTitles(), QStringList({QStringLiteral("kept")}));
    }
};

VELLORA_TEST_MAIN(RootSyncTest)
#include "root_sync_test.moc"
