/*
 * Tests how SettingsController keeps its list of Workers, with a recording preferences store, a
 * scripted workspace host and scripted mailbox reads in place of the real ones. Registry seeds the
 * store, wires the fakes, loads the controller and then starts to count notifications and writes,
 * so a test sees what its own calls cause. Tests seed Workers as JSON from storedForm(), act
 * through the controller, and compare its list with what the store holds afterwards. Work that
 * finishes later is driven by promises the test releases, by await(), or by QTRY_COMPARE, which
 * runs the event loop until the value arrives.
 */
#include "application/state/settings_keys.h"
#include "state/settings_test_support.h"
#include "support/fake_workspace_channel.h"
#include "support/fixtures.h"
#include "support/test_main.h"

#include <QCoroFuture>

#include <QPromise>

using namespace vellora;
using namespace Qt::StringLiterals;
using test::SettingsTestStore;
using test::StoreKind;

// QTest keeps the cells of a data table as metatypes, and the migration test has a StoreKind
// column. The macro specialises a Qt template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(vellora::test::StoreKind)

namespace {

// The whole Worker list sits under this one key as JSON text. The two keys below hold a single
// path and a single provider: loading migrates from them when there is no list, and saving Workers
// mirrors values into them.
const QString kWorkersKey = SettingsKeys::nimboWorkers;
const QString kPathKey = SettingsKeys::nimboWorkspacePath;
const QString kProviderKey = SettingsKeys::nimboAgentProvider;

// Builds a Worker as an earlier session would have stored it. Its home is "device_home", while
// Registry reports "device_here" for this device, so a test can tell a home that was kept from one
// newly assigned.
NimboWorker storedWorker(const QString &id, const QString &name, std::optional<QString> path = std::nullopt)
{
    NimboWorker worker;
    worker.id = id;
    worker.name = name;
    worker.workspacePath = path;
    // The label is derived from the path and is absent when the path is, which is the pairing the
    // controller's own edits are expected to keep.
    worker.workspaceLabel = path ? std::optional(NimboWorker::labelFromPath(*path)) : std::nullopt;
    worker.homeDeviceId = u"device_home"_s;
    // A fixed stamp lets a test shift it by a known amount, or prove that loading left it alone.
    worker.updatedAt = DateTime::utc(2026, 1, 2, 3, 4, 5);
    return worker;
}

// Gives the exact text to seed under kWorkersKey. Because it is plain text, a test can later
// compare the stored value with it and detect a rewrite, even one with equal content in another
// form.
QString storedForm(const QList<NimboWorker> &workers)
{
    Json array = Json::array();
    for (const NimboWorker &worker : workers)
        array.push_back(worker.toJson());
    return json::toCompactText(array);
}

// How a fake mailbox answers a read: with a snapshot, later, or with a failure.
struct MailboxScript
{
    enum class Kind { answer, hold, fail };
    // An id without an entry in Registry::mailboxes gets a default-built script, so Workers a test
    // does not mention answer at once.
    Kind kind = Kind::answer;
    // Needed for hold, where it is dereferenced without a check. The test keeps the other
    // reference and calls finish() on it to let the read go on.
    std::shared_ptr<QPromise<void>> release{};
};

// Both parameters are taken by value, so the coroutine owns them while it is suspended. The
// heartbeat is therefore the time at which the read was asked for, not the time at which a held
// read is released.
QCoro::Task<NimboMailboxSnapshot> readFakeMailbox(MailboxScript script, DateTime heartbeat)
{
    // Thrown inside a coroutine, the error is kept in the task and reaches whoever awaits it; the
    // call itself returns normally.
    if (script.kind == MailboxScript::Kind::fail)
        throw StateError(u"cannot list the inbox"_s);
    if (script.kind == MailboxScript::Kind::hold) {
        QFuture<void> released = script.release->future();
        co_await released;
    }
    // The one running task id is what turns the Worker's presence into onlineRunning rather than
    // idle, which the refresh test looks for.
    co_return NimboMailboxSnapshot{.heartbeatAt = heartbeat, .runningTaskIds = {u"17"_s}};
}

// A loaded controller whose host and mailboxes are fakes, counting notifications and uploads.
struct Registry
{
    // The order of the steps matters: the host's replies, then the controller and its services,
    // then the wait for loading, and last the counters.
    explicit Registry(const QHash<QString, PrefValue> &initial = {}, StoreKind kind = StoreKind::memory,
                      std::function<void(test::FakeWorkspaceChannel &)> prepareHost = {})
        : store(kind, initial)
        , host(channels)
    {
        // Loading already asks the host for folders, so the replies have to be in place before the
        // controller exists.
        if (prepareHost)
            prepareHost(host);
        settings = std::make_unique<SettingsController>(store.store(), clock);
        // The callbacks below capture this, so a Registry has to stay at its address for as long
        // as its controller may call them.
        NimboWorkerRegistryServices services;
        services.channels = &channels;
        services.readMailboxSnapshot = [this](QString path, QString workerId) {
            // Recorded before the script is looked at, so held and failing reads appear in
            // readPaths too.
            readPaths.append(path);
            return readFakeMailbox(mailboxes.value(workerId), clock.now());
        };
        services.currentDeviceId = [this]() { return deviceId(); };
        // A refresh waits this long for a held mailbox before it goes on without it, so the value
        // adds directly to the running time of the refresh test.
        services.statusReadTimeout = std::chrono::milliseconds(200);
        settings->setNimboWorkerServices(std::move(services));
        settings->setOnNimboWorkersChanged([this] { ++uploads; });
        test::waitUntilLoaded(*settings);
        // The spy is created, and the write log emptied, after loading: a migration writes the new
        // list while loading, and that must not count towards a test. The uploads counter is not
        // reset here.
        changed = std::make_unique<QSignalSpy>(settings.get(), &SettingsController::changed);
        store.clearWrites();
    }

    // Answers at once unless holdDeviceId is set. The pointer is looked at on each call, so a test
    // can set it after construction and still hold back the lookups that follow.
    QCoro::Task<QString> deviceId()
    {
        if (holdDeviceId) {
            QFuture<void> released = holdDeviceId->future();
            co_await released;
        }
        co_return u"device_here"_s;
    }

    // Decodes what the store really holds, not the controller's copy. With SQLite, store.value()
    // flushes and reopens the file first. A missing key gives an empty list, and a value that is
    // not text makes std::get throw.
    QList<NimboWorker> storedWorkers()
    {
        const auto value = store.value(kWorkersKey);
        return value ? NimboWorker::listFromJson(json::parse(std::get<QString>(*value)), clock) : QList<NimboWorker>{};
    }

    // Without an id the controller adds a Worker; with one it edits that Worker. The result is
    // false when the controller refuses, and lastError() then holds the reason.
    bool upsert(const QString &name, const QString &prompt = {}, std::optional<QString> id = std::nullopt)
    {
        return settings->upsertNimboWorker({.id = std::move(id), .name = name, .systemPrompt = prompt});
    }

    // Members are built in this order and destroyed in reverse. The host needs channels to exist
    // first, and the clock, store and channels have to outlive settings, which was given
    // references to them.
    test::FakeClock clock;
    SettingsTestStore store;
    MethodChannelRegistry channels;
    test::FakeWorkspaceChannel host;
    std::unique_ptr<SettingsController> settings;
    std::unique_ptr<QSignalSpy> changed;
    // Keyed by Worker id and consulted at each read, so scripts can be added after loading.
    QHash<QString, MailboxScript> mailboxes;
    QStringList readPaths;
    std::shared_ptr<QPromise<void>> holdDeviceId;
    // Counts calls of the changed-Workers hook, which stands for sending the list away. Local
    // saves and deletions raise it; lists handed in through replaceNimboWorkers() do not.
    int uploads = 0;
};

// A host that grants every Worker the folder it is asked about ("/ws/" + id).
void grantEveryFolder(test::FakeWorkspaceChannel &host)
{
    // The path is built from the call's own argument, so "worker_1" is granted "/ws/worker_1", the
    // same path the deletion test stores for it.
    host.reply(u"beginAccess"_s, [](const MethodCall &call) {
        return MethodResult::value(u"/ws/"_s + call.arguments.toMap().value(u"workerId"_s).toString());
    });
}

// Returns a promise that is running but not finished, so whoever awaits its future stays suspended
// until finish(). It is shared because QPromise cannot be copied and both the test and the fake
// need it.
std::shared_ptr<QPromise<void>> heldPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

} // namespace

// Each test builds its own Registry, so no state passes between tests and their order is free. A
// slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row.
class SettingsWorkersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows sit on both sides of each limit: 40 UTF-16 units for a trimmed name and 4000 for a
    // trimmed prompt. The last two rows rely on the Worker "Mac mini" that the test seeds.
    void upsertChecksNamePromptAndDuplicatesInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qsizetype>("promptLength");
        QTest::addColumn<QString>("error"); // empty: accepted
        const QString emoji = u"😀"_s;       // two UTF-16 units
        QTest::newRow("40 units") << QString(40, u'n') << qsizetype(0) << QString();
        // 43 units as typed, 40 once the two blanks and the tab are gone, so trimming has to come
        // before measuring.
        QTest::newRow("40 units after trimming") << u"  "_s + QString(40, u'n') + u"\t"_s << qsizetype(0) << QString();
        QTest::newRow("41 units") << QString(41, u'n') << qsizetype(0) << u"workerNameEmptyOrTooLong"_s;
        // 38 + 2 gives 40 units and passes. The next row has 39 + 2 = 41 units and fails although
        // it shows just 40 characters, so the limit counts units and not characters.
        QTest::newRow("emoji ending at 40") << QString(38, u'n') + emoji << qsizetype(0) << QString();
        QTest::newRow("emoji ending at 41")
            << QString(39, u'n') + emoji << qsizetype(0) << u"workerNameEmptyOrTooLong"_s;
        QTest::newRow("blank name") << u"   "_s << qsizetype(0) << u"workerNameEmptyOrTooLong"_s;
        QTest::newRow("prompt of 4000") << u"Studio"_s << qsizetype(4000) << QString();
        QTest::newRow("prompt of 4001") << u"Studio"_s << qsizetype(4001) << u"workerPromptTooLong"_s;
        // The prompt is checked before the name is compared with the others.
        QTest::newRow("long prompt and a taken name") << u"mac mini"_s << qsizetype(4001) << u"workerPromptTooLong"_s;
        // Both the outer blanks and the case have to be ignored for this to match the stored "Mac
        // mini".
        QTest::newRow("taken name in other case with blanks")
            << u"  MAC MINI "_s << qsizetype(0) << u"workerNameDuplicate"_s;
    }

    void upsertChecksNamePromptAndDuplicatesInOrder()
    {
        QFETCH(QString, name);
        QFETCH(qsizetype, promptLength);
        QFETCH(QString, error);
        Registry registry({{kWorkersKey, storedForm({storedWorker(u"worker_1"_s, u"Mac mini"_s)})}});
        // The blank and the newline must not count: for promptLength 4000 the text has 4002 units
        // and is still accepted, and the stored prompt is expected to have exactly 4000.
        const QString prompt = u" "_s + QString(promptLength, u'p') + u"\n"_s;
        const bool accepted = registry.upsert(name, prompt);
        if (error.isEmpty()) {
            QVERIFY(accepted);
            QCOMPARE(registry.settings->lastError(), std::nullopt);
            QCOMPARE(registry.settings->nimboWorkers().size(), 2);
            QCOMPARE(registry.settings->nimboWorkers().last().name, name.trimmed());
            QCOMPARE(registry.settings->nimboWorkers().last().systemPrompt.size(), promptLength);
            QCOMPARE(registry.storedWorkers().size(), 2);
            // Saved, then saved again with this device as its home.
            QTRY_COMPARE(registry.uploads, 2);
            // One notification for the save and one for the home device that arrives later, in
            // step with the two uploads.
            QCOMPARE(registry.changed->count(), 2);
        } else {
            QVERIFY(!accepted);
            // A refusal still notifies once, since lastError() changed, but neither the list, the
            // store nor the upload count moves.
            QCOMPARE(registry.changed->count(), 1);
            QCOMPARE(registry.settings->lastError(), std::optional(error));
            QCOMPARE(registry.settings->nimboWorkers().size(), 1);
            QVERIFY(registry.store.writes().isEmpty());
            QCOMPARE(registry.uploads, 0);
        }
    }

    // The duplicate check has to leave out the Worker being edited, or changing only the case of a
    // name would be refused. The id is passed with blanks around it and still finds its Worker.
    void renamingAWorkerToItsOwnNameInOtherCaseIsFine()
    {
        Registry registry({{kWorkersKey, storedForm({storedWorker(u"worker_1"_s, u"Mac mini"_s)})}});
        QVERIFY(registry.upsert(u"MAC MINI"_s, {}, u" worker_1 "_s));
        QCOMPARE(registry.settings->nimboWorkers().size(), 1);
        QCOMPARE(registry.settings->nimboWorkers().first().name, u"MAC MINI"_s);
        // The home device of an existing Worker is kept.
        QCOMPARE(registry.settings->nimboWorkers().first().homeDeviceId, std::optional(u"device_home"_s));
    }

    // Follows one Worker through setting, keeping and clearing its folder, and checks after the
    // steps what the two single-value keys hold.
    void workspaceKeptOrClearedAndTheLegacyMirrors()
    {
        Registry registry;
        QVERIFY(registry.settings->upsertNimboWorker({.name = u"Studio"_s,
                                                      .agentProvider = NimboAgentProvider::codex,
                                                      .workspacePath = u" /home/me/Projects/alpha/ "_s}));
        const QString id = registry.settings->nimboWorkers().first().id;
        QVERIFY(id.startsWith(u"worker_"_s));
        // Trimming removes the outer blanks but keeps the trailing slash, and the label is still
        // the last folder name, "alpha".
        QCOMPARE(registry.settings->nimboWorkers().first().workspacePath, std::optional(u"/home/me/Projects/alpha/"_s));
        QCOMPARE(registry.settings->nimboWorkers().first().workspaceLabel, std::optional(u"alpha"_s));
        QCOMPARE(registry.store.value(kPathKey), std::optional<PrefValue>(u"/home/me/Projects/alpha/"_s));
        QCOMPARE(registry.store.value(kProviderKey), std::optional<PrefValue>(u"codex"_s));

        // A pulled list may carry another label; an edit without a path keeps the path and
        // recomputes the label.
        NimboWorker pulled = registry.settings->nimboWorkers().first();
        pulled.workspaceLabel = u"from elsewhere"_s;
        registry.settings->replaceNimboWorkers({pulled});
        // A path of blanks counts as no path given, so this edit must not clear the folder; only
        // clearWorkspace does that.
        QVERIFY(registry.settings->upsertNimboWorker(
            {.id = id, .name = u"Studio"_s, .agentProvider = NimboAgentProvider::codex, .workspacePath = u"  "_s}));
        QCOMPARE(registry.settings->nimboWorkers().first().workspacePath, std::optional(u"/home/me/Projects/alpha/"_s));
        QCOMPARE(registry.settings->nimboWorkers().first().workspaceLabel, std::optional(u"alpha"_s));

        // Clearing wins over a given path, and the mirrored path key goes away.
        QVERIFY(registry.settings->upsertNimboWorker({.id = id,
                                                      .name = u"Studio"_s,
                                                      .agentProvider = NimboAgentProvider::codex,
                                                      .workspacePath = u"/other"_s,
                                                      .clearWorkspace = true}));
        QCOMPARE(registry.settings->nimboWorkers().first().workspacePath, std::nullopt);
        QCOMPARE(registry.settings->nimboWorkers().first().workspaceLabel, std::nullopt);
        QCOMPARE(registry.store.value(kPathKey), std::nullopt);
        // Without a folder, the provider of the first enabled Worker is mirrored; without one, cursorAgent.
        QCOMPARE(registry.store.value(kProviderKey), std::optional<PrefValue>(u"codex"_s));
        QVERIFY(registry.settings->upsertNimboWorker({.id = id, .name = u"Studio"_s, .enabled = false}));
        QCOMPARE(registry.store.value(kProviderKey), std::optional<PrefValue>(u"cursorAgent"_s));
    }

    void aWorkerFirstSavedHereGetsThisDeviceAsHome()
    {
        Registry registry;
        // Held before the first save, so the device lookups of both Workers are still open while
        // the list changes under them.
        registry.holdDeviceId = heldPromise();
        QVERIFY(registry.upsert(u"Studio"_s));
        QVERIFY(registry.upsert(u"Laptop"_s));
        // Each save is sent on at once, without waiting for the device id.
        QCOMPARE(registry.uploads, 2);
        const QString laptop = registry.settings->nimboWorkers().last().id;
        // One of them is deleted while the device id is on its way: it stays deleted.
        QVERIFY(registry.settings->deleteNimboWorker(laptop));
        // Moves the clock so that the stamp of the home assignment differs from that of the save;
        // the updatedAt check below would otherwise pass without a new stamp.
        registry.clock.advanceSeconds(5);
        registry.holdDeviceId->finish();
        QTRY_COMPARE(registry.settings->nimboWorkers().first().homeDeviceId, std::optional(u"device_here"_s));
        QCOMPARE(registry.settings->nimboWorkers().size(), 1);
        QCOMPARE(registry.settings->nimboWorkers().first().updatedAt, registry.clock.now().toUtc());
        QCOMPARE(registry.storedWorkers().first().homeDeviceId, std::optional(u"device_here"_s));
        // 2 + 1 + 1 = 4: the late device id for the deleted Worker adds no upload.
        QCOMPARE(registry.uploads, 4); // two saves, the deletion, the home device
    }

    void deleteForgetsTheWorkerAndItsFolder()
    {
        Registry registry({{kWorkersKey, storedForm({storedWorker(u"worker_1"_s, u"A"_s, u"/ws/worker_1"_s),
                                                     storedWorker(u"worker_2"_s, u"B"_s)})}},
                          StoreKind::memory, grantEveryFolder);
        // Gives the Worker a status other than noHeartbeat, so that finding noHeartbeat after the
        // deletion proves the status was dropped.
        registry.settings->updateNimboWorkerUnavailable(u"worker_1"_s);
        registry.changed->clear();
        // A blank id and an unknown id are both refused without a notification.
        QVERIFY(!registry.settings->deleteNimboWorker(u"  "_s));
        QVERIFY(!registry.settings->deleteNimboWorker(u"worker_9"_s));
        QCOMPARE(registry.changed->count(), 0);
        QVERIFY(registry.settings->deleteNimboWorker(u" worker_1 "_s));
        QCOMPARE(test::idsOf(registry.settings->nimboWorkers()), QStringList{u"worker_2"_s});
        QCOMPARE(test::idsOf(registry.storedWorkers()), QStringList{u"worker_2"_s});
        // The Worker is no longer in the list, so a fresh value with the same id is used to ask; a
        // leftover status under that id would show here.
        QCOMPARE(registry.settings->statusForWorker(storedWorker(u"worker_1"_s, u"A"_s)).kind,
                 NimboWorkerStatusKind::noHeartbeat);
        // The host may be told after deleteNimboWorker() has returned, so this waits for the call.
        QTRY_COMPARE(registry.host.methods().count(u"clearWorkspace"_s), 1);
        QCOMPARE(registry.host.calls().last().arguments.toMap().value(u"workerId"_s), QVariant(u"worker_1"_s));
        QCOMPARE(registry.uploads, 1);
        QCOMPARE(registry.changed->count(), 1);
    }

    void pulledListsAreComparedWithoutStamps()
    {
        const NimboWorker worker = storedWorker(u"worker_1"_s, u"A"_s, u"/ws/a"_s);
        Registry registry({{kWorkersKey, storedForm({worker})}});
        NimboWorker restamped = worker;
        restamped.updatedAt = worker.updatedAt.addSeconds(60);
        // Only updatedAt differs, by 60 seconds, and that alone causes neither a notification nor
        // a write. Otherwise each pull of an unchanged list would be saved again.
        registry.settings->replaceNimboWorkers({restamped});
        QCOMPARE(registry.changed->count(), 0);
        QVERIFY(registry.store.writes().isEmpty());

        NimboWorker renamed = restamped;
        renamed.name = u"A2"_s;
        registry.settings->replaceNimboWorkers({renamed});
        QCOMPARE(registry.changed->count(), 1);
        QCOMPARE(registry.storedWorkers().first().name, u"A2"_s);
        QCOMPARE(registry.uploads, 0); // pulled, so not sent back
    }

    void anAccountSwitchForgetsWhatWasKnownOfLiveness()
    {
        const NimboWorker worker = storedWorker(u"worker_1"_s, u"A"_s, u"/ws/a"_s);
        Registry registry({{kWorkersKey, storedForm({worker})}});
        // Liveness comes from two sources, local mailbox snapshots and fetched presence records.
        // Both are filled here so that the switch has to forget both.
        registry.settings->updateNimboWorkerSnapshot(u"worker_1"_s, {.heartbeatAt = registry.clock.now()});
        NimboWorkerPresenceRecord record;
        record.deviceId = u"mac"_s;
        record.heartbeatAt = registry.clock.now().toUtc();
        record.presence = NimboWorkerPresence::onlineIdle;
        registry.settings->updateNimboWorkerPresenceRecords({record}, registry.clock.now());
        QVERIFY(registry.settings->statusForWorker(worker).isOnline(registry.clock.now()));
        registry.changed->clear();
        registry.store.clearWrites();

        // The list passed in equals the current one, so the single notification can come only from
        // the cleared liveness.
        registry.settings->replaceNimboWorkersForAccountSwitch({worker});
        QCOMPARE(registry.changed->count(), 1);
        QVERIFY(registry.store.writes().isEmpty()); // the same list: nothing to save
        QCOMPARE(registry.settings->statusForWorker(worker), NimboWorkerStatusDescription::noHeartbeat());
        QVERIFY(registry.settings->nimboWorkerPresenceRecords().isEmpty());
        // The records go, yet a fetch time is still set. The clock has not moved, so it equals the
        // time passed in above.
        QCOMPARE(registry.settings->nimboPresenceFetchedAt(), std::optional(registry.clock.now()));
    }

    // The record names a device but no Worker. With one Worker in the list it can belong to that
    // one; with two the match would be a guess, so neither gets it.
    void recordsWithoutAWorkerIdCountOnlyForASingleWorker()
    {
        NimboWorkerPresenceRecord record;
        record.deviceId = u"mac"_s;
        record.presence = NimboWorkerPresence::onlineRunning;
        record.runningTaskCount = 1;
        const NimboWorker a = storedWorker(u"worker_a"_s, u"A"_s);
        const NimboWorker b = storedWorker(u"worker_b"_s, u"B"_s);
        Registry single({{kWorkersKey, storedForm({a})}});
        // Stamped with the current fake time, so the age of the heartbeat plays no part in the
        // result.
        record.heartbeatAt = single.clock.now().toUtc();
        single.settings->updateNimboWorkerPresenceRecords({record}, single.clock.now());
        QCOMPARE(single.settings->statusForWorker(a).presence, NimboWorkerPresence::onlineRunning);
        QCOMPARE(test::idsOf(single.settings->availableNimboWorkers()), QStringList{u"worker_a"_s});

        Registry two({{kWorkersKey, storedForm({a, b})}});
        two.settings->updateNimboWorkerPresenceRecords({record}, two.clock.now());
        QCOMPARE(two.settings->statusForWorker(a).kind, NimboWorkerStatusKind::noHeartbeat);
        QCOMPARE(two.settings->statusForWorker(b).kind, NimboWorkerStatusKind::noHeartbeat);
        QVERIFY(two.settings->availableNimboWorkers().isEmpty());
    }

    // Clearing a flag that is not set and setting it twice to the same id are silent, so the count
    // runs 0, 1, 1, 2.
    void checkingFlagNotifiesOnChangeOnly()
    {
        Registry registry;
        registry.settings->setCheckingNimboStatus(false, u"worker_1"_s);
        QCOMPARE(registry.changed->count(), 0);
        registry.settings->setCheckingNimboStatus(true, u"worker_1"_s);
        registry.settings->setCheckingNimboStatus(true, u"worker_1"_s);
        QCOMPARE(registry.changed->count(), 1);
        QCOMPARE(registry.settings->checkingNimboWorkerId(), std::optional(u"worker_1"_s));
        registry.settings->setCheckingNimboStatus(false, u"worker_1"_s);
        QCOMPARE(registry.settings->checkingNimboWorkerId(), std::nullopt);
        QCOMPARE(registry.changed->count(), 2);
    }

    // Each Worker fails a different condition: w_disabled has a folder and a heartbeat but is off,
    // w_remote has no folder, w_idle has no heartbeat, and w_local meets them all. The queries
    // therefore narrow from three enabled to two with a folder to one online.
    void queriesPickWorkersInListOrder()
    {
        NimboWorker disabled = storedWorker(u"w_disabled"_s, u"D"_s, u"/ws/d"_s);
        disabled.enabled = false;
        disabled.agentProvider = NimboAgentProvider::codex;
        NimboWorker remote = storedWorker(u"w_remote"_s, u"R"_s);
        NimboWorker local = storedWorker(u"w_local"_s, u"L"_s, u"/ws/l"_s);
        local.agentProvider = NimboAgentProvider::codex;
        NimboWorker idle = storedWorker(u"w_idle"_s, u"I"_s, u"/ws/i"_s);
        Registry registry({{kWorkersKey, storedForm({disabled, remote, local, idle})}});
        const DateTime now = registry.clock.now();
        registry.settings->updateNimboWorkerSnapshot(u"w_local"_s, {.heartbeatAt = now});
        registry.settings->updateNimboWorkerSnapshot(u"w_disabled"_s, {.heartbeatAt = now});
        const SettingsController &settings = *registry.settings;
        QCOMPARE(test::idsOf(settings.enabledNimboWorkers()), QStringList({u"w_remote"_s, u"w_local"_s, u"w_idle"_s}));
        QCOMPARE(test::idsOf(settings.localRunnableNimboWorkers()), QStringList({u"w_local"_s, u"w_idle"_s}));
        QCOMPARE(test::idsOf(settings.onlineLocalNimboWorkers()), QStringList{u"w_local"_s});
        QCOMPARE(test::idsOf(settings.availableNimboWorkers()), QStringList{u"w_local"_s});
        // Ids are trimmed before the lookup, and an id of blanks finds nothing.
        QCOMPARE(settings.nimboWorkerById(u" w_idle "_s)->name, u"I"_s);
        QCOMPARE(settings.nimboWorkerById(u" "_s), std::nullopt);
        QVERIFY(settings.hasConfiguredNimboWorker());
        // w_local supplies the path: w_disabled comes first but is off, and w_remote has no
        // folder.
        QCOMPARE(settings.nimboWorkspacePath(), std::optional(u"/ws/l"_s));
        QCOMPARE(settings.nimboAgentProvider(), NimboAgentProvider::codex);
    }

    // One refresh over five Workers that each end differently: held, failing, denied, answered,
    // and without a folder. No single one may stop the others from being read.
    void refreshReadsEachLocalMailboxInsideItsAccess()
    {
        NimboWorker slow = storedWorker(u"w_slow"_s, u"S"_s, u"/ws/w_slow"_s);
        NimboWorker broken = storedWorker(u"w_broken"_s, u"B"_s, u"/ws/w_broken"_s);
        NimboWorker denied = storedWorker(u"w_denied"_s, u"X"_s, u"/ws/w_denied"_s);
        NimboWorker fine = storedWorker(u"w_fine"_s, u"F"_s, u"/ws/w_fine"_s);
        NimboWorker remote = storedWorker(u"w_remote"_s, u"R"_s);
        Registry registry({{kWorkersKey, storedForm({slow, broken, denied, fine, remote})}}, StoreKind::memory,
                          [](test::FakeWorkspaceChannel &host) {
                              host.reply(u"beginAccess"_s, [](const MethodCall &call) {
                                  const QString id = call.arguments.toMap().value(u"workerId"_s).toString();
                                  if (id == u"w_denied"_s)
                                      return MethodResult::error(u"ACCESS_DENIED"_s, u"no"_s);
                                  return MethodResult::value(u"/ws/"_s + id);
                              });
                          });
        const auto release = heldPromise();
        registry.mailboxes.insert(u"w_slow"_s, {.kind = MailboxScript::Kind::hold, .release = release});
        registry.mailboxes.insert(u"w_broken"_s, {.kind = MailboxScript::Kind::fail});

        // Returns although w_slow is still held, because its read runs into the 200 ms limit set
        // in Registry.
        test::await(registry.settings->refreshLocalWorkerStatuses());
        const SettingsController &settings = *registry.settings;
        // The slow one kept its status past the time-out; the others were each read once.
        QCOMPARE(settings.statusForWorker(slow), NimboWorkerStatusDescription::noHeartbeat());
        // A read that throws and an access the host denies end in the same status.
        QCOMPARE(settings.statusForWorker(broken), NimboWorkerStatusDescription::unavailable());
        QCOMPARE(settings.statusForWorker(denied), NimboWorkerStatusDescription::unavailable());
        QCOMPARE(settings.statusForWorker(fine).presence, NimboWorkerPresence::onlineRunning);
        QCOMPARE(registry.readPaths, QStringList({u"/ws/w_slow"_s, u"/ws/w_broken"_s, u"/ws/w_fine"_s}));
        // The four Workers with a folder ask for access; w_remote has none and is skipped.
        // w_denied got no access, so its mailbox was not read and it has nothing to end, leaving
        // w_broken and w_fine as the two ended below. A failed read has to end its access too.
        QCOMPARE(registry.host.methods().count(u"beginAccess"_s), 4);
        QCOMPARE(registry.host.methods().count(u"endAccess"_s), 2); // the slow one is still reading

        // The late answer still lands, and its access ends.
        release->finish();
        // The time-out stops the waiting, not the read: the answer is still applied, and the
        // access stays open until then, so the third end comes only now.
        QTRY_COMPARE(settings.statusForWorker(slow).presence, NimboWorkerPresence::onlineRunning);
        QTRY_COMPARE(registry.host.methods().count(u"endAccess"_s), 3);
    }

    void loadMigratesTheSingleFolderOfEarlierVersions_data()
    {
        QTest::addColumn<StoreKind>("kind");
        QTest::addColumn<QString>("hostPath"); // the host's folder of earlier versions; empty: none
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("memory, from the settings") << StoreKind::memory << QString() << u"/home/me/Projects/P"_s;
        // The same migration against a real file; reading back through the store reopens it, so
        // the migrated list must have reached the disk.
        QTest::newRow("sqlite, from the settings") << StoreKind::sqlite << QString() << u"/home/me/Projects/P"_s;
        QTest::newRow("the host's folder wins") << StoreKind::memory << u" /srv/Q "_s << u"/srv/Q"_s;
    }

    // No list is stored here, only the path and provider keys, which is the state that makes
    // loading create a Worker with a fixed id and name.
    void loadMigratesTheSingleFolderOfEarlierVersions()
    {
        QFETCH(StoreKind, kind);
        QFETCH(QString, hostPath);
        QFETCH(QString, expectedPath);
        Registry registry({{kPathKey, u" /home/me/Projects/P "_s}, {kProviderKey, u"codex"_s}}, kind,
                          [hostPath](test::FakeWorkspaceChannel &host) {
                              host.reply(u"getWorkspacePath"_s, [hostPath](const MethodCall &call) {
                                  // The folder is given only for the question without a Worker id.
                                  // Questions with an id get nothing, so the path seen below comes
                                  // from the migration and not from the later question per Worker.
                                  if (!call.arguments.toMap().isEmpty() || hostPath.isEmpty())
                                      return MethodResult::nothing();
                                  return MethodResult::value(hostPath);
                              });
                          });
        QCOMPARE(registry.settings->nimboWorkers().size(), 1);
        const NimboWorker &worker = registry.settings->nimboWorkers().first();
        QCOMPARE(worker.id, u"worker_legacy_default"_s);
        QCOMPARE(worker.name, u"默认 Worker"_s);
        QCOMPARE(worker.agentProvider, NimboAgentProvider::codex);
        QCOMPARE(worker.workspacePath, std::optional(expectedPath));
        QCOMPARE(worker.workspaceLabel, std::optional(NimboWorker::labelFromPath(expectedPath)));
        QVERIFY(worker.enabled);
        // Migration assigns no home device, unlike a Worker first saved through
        // upsertNimboWorker().
        QCOMPARE(worker.homeDeviceId, std::nullopt);
        // The migrated list was saved during loading.
        QCOMPARE(test::idsOf(registry.storedWorkers()), QStringList{u"worker_legacy_default"_s});
        // The keys of earlier versions stay.
        QCOMPARE(registry.store.value(kPathKey), std::optional<PrefValue>(u" /home/me/Projects/P "_s));
        // No first ask without an id, then one per Worker.
        QCOMPARE(registry.host.calls().first().arguments.toMap(), QVariantMap{});
        QCOMPARE(registry.host.calls().last().arguments.toMap(),
                 QVariantMap({{u"workerId"_s, u"worker_legacy_default"_s}}));
    }

    void loadMigrationEdges()
    {
        // A provider name that is not exact falls back; a failing host is no reason to stop.
        Registry registry({{kPathKey, u"/p"_s}, {kProviderKey, u"Codex"_s}}, StoreKind::memory,
                          [](test::FakeWorkspaceChannel &host) {
                              host.reply(u"getWorkspacePath"_s, MethodResult::error(u"BROKEN"_s, u"x"_s));
                          });
        // "Codex" is not "codex": provider names are matched by exact case, and an unknown one
        // becomes cursorAgent.
        QCOMPARE(registry.settings->nimboWorkers().first().agentProvider, NimboAgentProvider::cursorAgent);
        QCOMPARE(registry.settings->nimboWorkers().first().workspacePath, std::optional(u"/p"_s));

        // Nothing to migrate: no Worker and nothing written.
        Registry empty({{kPathKey, u"  "_s}});
        // A path of blanks counts as no folder, so loading creates nothing, and the list key stays
        // absent rather than holding an empty list.
        QVERIFY(empty.settings->nimboWorkers().isEmpty());
        QCOMPARE(empty.store.value(kWorkersKey), std::nullopt);
    }

    // At load the host is asked about each Worker. A path in the answer replaces the stored one; a
    // blank answer or an error leaves the stored one in place.
    void loadTakesEachFolderFromTheHost()
    {
        const NimboWorker kept = storedWorker(u"w_kept"_s, u"K"_s, u"/stored/kept"_s);
        const NimboWorker moved = storedWorker(u"w_moved"_s, u"M"_s, u"/stored/moved"_s);
        const NimboWorker failing = storedWorker(u"w_failing"_s, u"F"_s, u"/stored/failing"_s);
        const QString stored = storedForm({kept, moved, failing});
        Registry registry({{kWorkersKey, stored}}, StoreKind::memory, [](test::FakeWorkspaceChannel &host) {
            host.reply(u"getWorkspacePath"_s, [](const MethodCall &call) {
                const QString id = call.arguments.toMap().value(u"workerId"_s).toString();
                if (id == u"w_moved"_s)
                    return MethodResult::value(u" /home/me/new place/Moved "_s);
                if (id == u"w_failing"_s)
                    return MethodResult::error(u"exception"_s, u"host trouble"_s);
                return MethodResult::value(u"  "_s);
            });
        });
        const QList<NimboWorker> &workers = registry.settings->nimboWorkers();
        QCOMPARE(test::idsOf(workers), QStringList({u"w_kept"_s, u"w_moved"_s, u"w_failing"_s}));
        // Compared as whole values, so a blank answer may change no field at all.
        QCOMPARE(workers.at(0), kept);
        QCOMPARE(workers.at(1).workspacePath, std::optional(u"/home/me/new place/Moved"_s));
        QCOMPARE(workers.at(1).workspaceLabel, std::optional(u"Moved"_s));
        // The label follows the new path, but the stamp stays: a folder learned from the host is
        // not an edit.
        QCOMPARE(workers.at(1).updatedAt, moved.updatedAt);
        QCOMPARE(workers.at(2), failing);
        // Not written back.
        QCOMPARE(registry.store.value(kWorkersKey), std::optional<PrefValue>(stored));
    }

    void anUnreadableListIsKeptAsideBeforeAnythingReplacesIt_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("readable");
        QTest::newRow("not JSON") << u"[{\"id\":"_s << QStringList{};
        QTest::newRow("not a list") << u"{\"id\":\"w1\"}"_s << QStringList{};
        // Reading goes element by element: w2 has text where a boolean belongs and 7 is not an
        // object, so both are dropped and w1 survives.
        QTest::newRow("an element of the wrong kind")
            << u"[{\"id\":\"w1\",\"name\":\"A\"},{\"id\":\"w2\",\"enabled\":\"yes\"},7]"_s << QStringList{u"w1"_s};
    }

    // Whatever could not be read in full is copied as it was to a key beginning with the list key
    // and ".unreadable.", before a save can overwrite it.
    void anUnreadableListIsKeptAsideBeforeAnythingReplacesIt()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, readable);
        Registry registry({{kWorkersKey, stored}, {kPathKey, u"/legacy/L"_s}});
        // With nothing readable, loading falls back to the folder under kPathKey and creates the
        // legacy Worker. One readable Worker is enough to prevent that.
        const QStringList expected = readable.isEmpty() ? QStringList{u"worker_legacy_default"_s} : readable;
        QCOMPARE(test::idsOf(registry.settings->nimboWorkers()), expected);
        const auto aside = registry.store.values(kWorkersKey + u".unreadable."_s);
        QCOMPARE(aside.size(), 1);
        // The copy is the stored text itself, including the elements that were dropped, not a
        // rewritten form of what could be read.
        QCOMPARE(std::get<QString>(aside.first()), stored);
        // Saving now loses nothing that was stored.
        QVERIFY(registry.upsert(u"New"_s));
        // The save replaces the list but adds no second copy and leaves the first in place.
        QCOMPARE(registry.store.values(kWorkersKey + u".unreadable."_s).size(), 1);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc code is included at the end, where the
// class definition is already known.
VELLORA_TEST_MAIN(SettingsWorkersTest)
#include "settings_workers_test.moc"
