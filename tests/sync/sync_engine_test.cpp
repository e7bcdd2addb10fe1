#include "holding_proxy.h"
#include "sync_fixture.h"

#include "core/errors.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fake_timers.h"
#include "support/test_main.h"

#include <QCoroTimer>

#include <algorithm>

using namespace vellora;
using namespace vellora::test;

namespace {

// Passes everything to a sync store and notes the size of every outbox it saves.
class OutboxSizeLog final : public LocalSyncStore
{
public:
    explicit OutboxSizeLog(std::shared_ptr<LocalSyncStore> inner)
        : m_inner(std::move(inner))
    {}

    QCoro::Task<QList<SyncRecord>> readRecords() override { return m_inner->readRecords(); }
    QCoro::Task<void> saveRecord(SyncRecord record) override { return m_inner->saveRecord(std::move(record)); }
    QCoro::Task<void> saveRecords(QList<SyncRecord> records) override
    {
        return m_inner->saveRecords(std::move(records));
    }
    QCoro::Task<std::optional<SyncRecord>> findRecord(QString key) override
    {
        return m_inner->findRecord(std::move(key));
    }
    QCoro::Task<void> saveChange(SyncOperation operation) override { return m_inner->saveChange(std::move(operation)); }
    QCoro::Task<QList<SyncOperation>> readOutbox() override { return m_inner->readOutbox(); }
    QCoro::Task<void> saveOutbox(QList<SyncOperation> operations) override
    {
        sizes.append(operations.size());
        return m_inner->saveOutbox(std::move(operations));
    }
    QCoro::Task<QList<SyncOperation>> readOutboxHead(qsizetype limit) override
    {
        return m_inner->readOutboxHead(limit);
    }
    // Notes the size of the outbox after each removal: read right after it, in the store's order
    // (the engine does not wait for one removal's write before making the next).
    QCoro::Task<void> removeOperations(QSet<QString> ids) override
    {
        QCoro::Task<void> removing = m_inner->removeOperations(std::move(ids));
        QCoro::Task<QList<SyncOperation>> reading = m_inner->readOutbox();
        co_await std::move(removing);
        const QList<SyncOperation> outbox = co_await std::move(reading);
        sizes.append(outbox.size());
    }
    QCoro::Task<QHash<QString, SyncRecord>> findRecords(QList<QString> keys) override
    {
        return m_inner->findRecords(std::move(keys));
    }
    QCoro::Task<std::optional<DateTime>> readCursor() override { return m_inner->readCursor(); }
    QCoro::Task<void> saveCursor(DateTime cursor) override { return m_inner->saveCursor(cursor); }
    QCoro::Task<void> replaceSnapshot(SyncSnapshot snapshot) override
    {
        return m_inner->replaceSnapshot(std::move(snapshot));
    }

    QList<qsizetype> sizes;

private:
    std::shared_ptr<LocalSyncStore> m_inner;
};

// Passes everything to a gateway, notes the size of every pulled page, and can claim that more
// pages always follow.
class PullLog final : public SyncGateway
{
public:
    explicit PullLog(std::shared_ptr<SyncGateway> inner)
        : m_inner(std::move(inner))
    {}

    QCoro::Task<void> push(QList<SyncOperation> operations, QString userId) override
    {
        return m_inner->push(std::move(operations), std::move(userId));
    }
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString userId) override
    {
        return logged(this, since, std::move(userId));
    }

    QList<qsizetype> pageSizes;
    bool alwaysMore = false;

private:
    static QCoro::Task<SyncPullResult> logged(PullLog *self, std::optional<DateTime> since, QString userId)
    {
        // A loop that never ends would hang the test; fail it instead.
        if (self->pageSizes.size() >= 20)
            throw StateError(QStringLiteral("the pull does not stop"));
        QCoro::Task<SyncPullResult> pulling = self->m_inner->pull(since, std::move(userId));
        SyncPullResult page = co_await std::move(pulling);
        self->pageSizes.append(page.records.size());
        if (self->alwaysMore)
            page.hasMore = true;
        co_return page;
    }

    std::shared_ptr<SyncGateway> m_inner;
};

// A gateway for tests that never reach the network.
class NoGateway final : public SyncGateway
{
public:
    QCoro::Task<void> push(QList<SyncOperation>, QString) override
    {
        throw StateError(QStringLiteral("no network here"));
        co_return;
    }
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime>, QString) override
    {
        throw StateError(QStringLiteral("no network here"));
        co_return {};
    }
};

// A backend on the same thread that takes batches at once after a short, varying delay, notes
// what it was sent, and can refuse a batch (pushed again one by one) and fail one operation.
class ScriptedGateway final : public SyncGateway
{
public:
    QCoro::Task<void> push(QList<SyncOperation> operations, QString) override
    {
        const SyncOperation operation = operations.front();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (operation.id == failingId)
            throw StateError(QStringLiteral("connection reset"));
        pushed.append(operation.id);
    }
    QCoro::Task<bool> pushAtOnce(QList<SyncOperation> operations, QString) override
    {
        QStringList ids;
        for (const SyncOperation &operation : std::as_const(operations))
            ids.append(operation.id);
        batches.append(ids);
        const qsizetype index = batches.size() - 1;
        maxInFlight = std::max(maxInFlight, ++inFlight);
        // Later batches are sometimes answered first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1 + (index * 7) % 5));
        --inFlight;
        if (ids.contains(failingId))
            co_return false;
        pushed.append(ids);
        co_return true;
    }
    QCoro::Task<SyncPullResult> pull(std::optional<DateTime> since, QString) override
    {
        co_return SyncPullResult{{}, since.value_or(DateTime::utc(2026, 3, 14, 8)), false};
    }

    QString failingId;
    // What each batch held, in the order they were sent.
    QList<QStringList> batches;
    // Operations the backend took, at once or one by one.
    QStringList pushed;
    qsizetype inFlight = 0;
    qsizetype maxInFlight = 0;
};

const DateTime kBase = DateTime::utc(2026, 3, 14, 8);

// Each record as "key@revision:title", in key order.
QStringList versionsOf(const QList<SyncRecord> &records)
{
    QStringList versions;
    for (const SyncRecord &record : records)
        versions.append(record.key() + u'@' + QString::number(record.revision) + u':' + titleOf(record));
    versions.sort();
    return versions;
}

QCoro::Task<void> takeInto(std::shared_ptr<QList<SyncRecord>> taken, QList<SyncRecord> page)
{
    taken->append(std::move(page));
    co_return;
}

// The record ids of the user's oldest server records, by "server_updated_at".
QStringList oldestOnServer(Api &api, const Account &account, int count)
{
    const HttpReply reply =
        api.get(QStringLiteral("/api/collections/sync_records/records?perPage=%1&sort=server_updated_at").arg(count),
                account.token);
    QStringList ids;
    for (const auto &item : reply.object.value(QStringLiteral("items")).toArray())
        ids.append(item.toObject().value(QStringLiteral("record_id")).toString());
    return ids;
}

QString sequenceId(int i)
{
    return QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A page limit that makes the server send pages of a few dozen of the records below.
const QJsonObject kShortPages{{"pageLimitBytes", 40000}};

// `count` to-dos with notes of 200 characters, pushed.
void pushLongerRecords(Device &device, int count)
{
    for (int i = 0; i < count; ++i) {
        Json payload = todoPayload(sequenceId(i), QStringLiteral("to-do %1").arg(i), kBase);
        payload["note"] = json::toStd(QString(200, u'n'));
        device.upsert(QStringLiteral("todo"), payload, sequenceId(i));
    }
    device.sync();
}

QStringList operationIds(const QList<SyncOperation> &outbox)
{
    QStringList ids;
    for (const SyncOperation &operation : outbox)
        ids.append(operation.id);
    return ids;
}

// `count` new to-dos queued in a store, as queueUpsert leaves them.
SyncSnapshot queuedSnapshot(int count)
{
    SyncSnapshot queued;
    for (int i = 0; i < count; ++i) {
        const SyncRecord record{QStringLiteral("todo"),
                                sequenceId(i),
                                1,
                                kBase.addSeconds(i),
                                std::nullopt,
                                todoPayload(sequenceId(i), QStringLiteral("to-do %1").arg(i), kBase.addSeconds(i))};
        queued.records.append(record);
        queued.outbox.append(
            SyncOperation{record.key() + QStringLiteral(":1"), SyncOperationType::upsert, record, kBase});
    }
    return queued;
}

// An engine over an in-memory store holding `count` queued to-dos and a scripted backend.
struct ScriptedDevice
{
    explicit ScriptedDevice(int count)
    {
        auto seeding = store->replaceSnapshot(queuedSnapshot(count));
        await(std::move(seeding));
    }
    void sync()
    {
        auto running = engine.synchronize(QStringLiteral("u"));
        await(std::move(running));
    }
    QList<SyncOperation> outbox()
    {
        auto reading = store->readOutbox();
        return await(std::move(reading));
    }

    FakeClock clock{kBase};
    MemoryPreferencesStore prefs;
    std::shared_ptr<SharedPreferencesSyncStore> store = std::make_shared<SharedPreferencesSyncStore>(prefs, clock);
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    SyncEngine engine{store, gateway, clock};
};

// To-dos created on a (titled by id and "1") and synced to b.
void createOnBoth(Device &a, Device &b, const QStringList &ids)
{
    for (const QString &id : ids)
        a.upsert(QStringLiteral("todo"), todoPayload(id, id + u'1', kBase), id);
    a.sync();
    b.sync();
}

QJsonObject serverRecord(Api &api, const Account &account, const QString &recordId)
{
    for (const QJsonObject &record : serverRecords(api, account)) {
        if (record.value(QStringLiteral("record_id")).toString() == recordId)
            return record;
    }
    return {};
}

// The title and revision the server holds for the record.
std::pair<QString, int> serverVersion(Api &api, const Account &account, const QString &recordId)
{
    const QJsonObject record = serverRecord(api, account, recordId);
    return {record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
            record.value(QStringLiteral("revision")).toInt()};
}

} // namespace

class SyncEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorMarkers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("storage") << "ClientResponseError 400: STORAGE_QUOTA_EXCEEDED: full."
                                 << "storageQuotaExceeded";
        QTest::newRow("storage before lists") << "SYNC_QUOTA_EXCEEDED and STORAGE_QUOTA_EXCEEDED"
                                              << "storageQuotaExceeded";
        QTest::newRow("lists") << "SYNC_QUOTA_EXCEEDED: at most 100 lists."
                               << "syncQuotaListExceeded";
        QTest::newRow("title") << "CONTENT_TOO_LONG:title (at most 100 characters)."
                               << "todoTitleTooLong";
        QTest::newRow("note") << "CONTENT_TOO_LONG:note"
                              << "todoNoteTooLong";
        QTest::newRow("subtask") << "CONTENT_TOO_LONG:subtaskTitle"
                                 << "todoSubtaskTitleTooLong";
        QTest::newRow("prompt") << "CONTENT_TOO_LONG:nimboTargetSystemPrompt"
                                << "nimboGoalTooLong";
        QTest::newRow("list name") << "CONTENT_TOO_LONG:listName"
                                   << "categoryNameInvalid";
        QTest::newRow("other field") << "CONTENT_TOO_LONG:emoji"
                                     << "todoTitleTooLong";
        QTest::newRow("bare") << "CONTENT_TOO_LONG"
                              << "todoTitleTooLong";
        QTest::newRow("lower case is not a marker") << "content_too_long:title"
                                                    << "";
        QTest::newRow("network") << "ClientResponseError 0: The request got no answer."
                                 << "";
    }
    void errorMarkers()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        const auto mapped = syncQuotaErrorCode(text);
        QCOMPARE(mapped ? appErrorCodeName(*mapped) : QString(), code);
        QCOMPARE(syncQuotaErrorCode(StateError(text)), mapped);
    }

    // Queueing is local: the record gets the next revision and replaces any queued change of it.
    void queueingKeepsOneOperationPerRecord()
    {
        FakeClock clock(DateTime::utc(2026, 3, 14, 9).toLocal());
        MemoryPreferencesStore prefs;
        SyncEngine engine(std::make_shared<SharedPreferencesSyncStore>(prefs, clock), std::make_shared<NoGateway>(),
                          clock);
        const auto upsert = [&](const Json &payload, const QString &id) {
            auto queueing = engine.queueUpsert(QStringLiteral("todo"), payload, id);
            return await(std::move(queueing));
        };
        const auto outbox = [&] {
            auto reading = engine.store().readOutbox();
            return await(std::move(reading));
        };

        // Without "updatedAt" a new record is stamped now, a known one keeps its time.
        const SyncRecord first = upsert(Json{{"title", "a"}}, QStringLiteral("42"));
        QCOMPARE(first.revision, 1);
        QCOMPARE(first.updatedAt, clock.now().toUtc());
        clock.advanceSeconds(30);
        const SyncRecord second = upsert(Json{{"title", "b"}, {"updatedAt", "not a time"}}, QStringLiteral("42"));
        QCOMPARE(second.revision, 2);
        QCOMPARE(second.updatedAt, first.updatedAt);
        const SyncRecord third = upsert(Json{{"updatedAt", "2026-03-14T18:00:00.000"}}, QStringLiteral("42"));
        QCOMPARE(third.updatedAt, DateTime::utc(2026, 3, 14, 10));
        QCOMPARE(operationIds(outbox()), QStringList{QStringLiteral("todo:42:3")});

        // A delete after an upsert leaves only the delete, carrying the last payload.
        auto deleting = engine.queueDelete(QStringLiteral("42"));
        const SyncRecord tombstone = await(std::move(deleting));
        QCOMPARE(tombstone.revision, 4);
        QVERIFY(tombstone.payload == third.payload);
        QCOMPARE(outbox().size(), 1);
        QCOMPARE(outbox().front().type, SyncOperationType::delete_);

        // A to-do never recorded: revision 1, {"id"}, deleted when updated.
        auto deletingUnknown = engine.queueDelete(QStringLiteral("7"));
        const SyncRecord unknown = await(std::move(deletingUnknown));
        QCOMPARE(unknown.revision, 1);
        QVERIFY(unknown.payload == (Json{{"id", "7"}}));
        QCOMPARE(unknown.deletedAt, std::optional<DateTime>(unknown.updatedAt));
        QCOMPARE(operationIds(outbox()), (QStringList{QStringLiteral("todo:42:4"), QStringLiteral("todo:7:1")}));
    }

    // More batches than are read from the outbox at once and than go side by side: each batch is
    // the next 100 operations in outbox order, never more than the window are out at once, and
    // every operation is pushed exactly once.
    void batchesGoThroughAWindowInOutboxOrder()
    {
        ScriptedDevice device(3450);
        const auto &gateway = device.gateway;
        device.sync();

        QCOMPARE(gateway->batches.size(), 35);
        for (qsizetype b = 0; b < gateway->batches.size(); ++b) {
            const QStringList &batch = gateway->batches[b];
            QCOMPARE(batch.size(), b < 34 ? 100 : 50);
            for (qsizetype i = 0; i < batch.size(); ++i)
                QCOMPARE(batch[i], QStringLiteral("todo:%1:1").arg(sequenceId(static_cast<int>(b * 100 + i))));
        }
        QCOMPARE(gateway->maxInFlight, SyncEngine::kBatchesInFlight);
        QCOMPARE(gateway->pushed.size(), 3450);
        QCOMPARE(QSet<QString>(gateway->pushed.begin(), gateway->pushed.end()).size(), 3450);
        QVERIFY(device.outbox().isEmpty());
    }

    // An error in one batch fails the run once the batches already out are answered: no batch
    // starts after it is known, the failed batch stays queued whole (what got through is pushed
    // again harmlessly), and the outbox keeps exactly what was not taken at once, in order.
    void errorInTheWindowKeepsTheBatchAndTheRest()
    {
        ScriptedDevice device(1000);
        const auto &gateway = device.gateway;
        gateway->failingId = QStringLiteral("todo:%1:1").arg(sequenceId(350));
        QVERIFY_THROWS_EXCEPTION(StateError, device.sync());

        // Batch 3 holds the failing operation; while it went one by one the window could not move
        // past it.
        QVERIFY(gateway->batches.size() <= 3 + SyncEngine::kBatchesInFlight);
        QSet<QString> takenAtOnce;
        for (const QStringList &batch : std::as_const(gateway->batches)) {
            if (!batch.contains(gateway->failingId))
                takenAtOnce.unite(QSet<QString>(batch.begin(), batch.end()));
        }
        QStringList expected;
        for (int i = 0; i < 1000; ++i) {
            const QString id = QStringLiteral("todo:%1:1").arg(sequenceId(i));
            if (!takenAtOnce.contains(id))
                expected.append(id);
        }
        QCOMPARE(operationIds(device.outbox()), expected);
        QVERIFY(expected.size() >= 100 && expected.mid(0, 100) == gateway->batches[3]);
    }

    // 1,200 to-dos: pushed 100 at a time, pulled by a second device in pages of 500, 500 and 202
    // (each page after the first begins with the last record of the one before).
    void firstSyncPushesInBatchesAndPullsInPages()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        // Queued as queueUpsert leaves a new record (queueing itself is tested above; 1,200 calls
        // of it take seconds, each rewriting the stored lists).
        auto seeding = a.store->replaceSnapshot(queuedSnapshot(1200));
        await(std::move(seeding));

        auto sizes = std::make_shared<OutboxSizeLog>(a.store);
        SyncEngine pusher(sizes, a.gateway, a.clock);
        auto pushing = pusher.synchronize(server.account.id);
        await(std::move(pushing));
        QList<qsizetype> expected;
        for (qsizetype left = 1100; left >= 0; left -= 100)
            expected.append(left);
        QCOMPARE(sizes->sizes, expected);

        Device b(server.baseUrl(), server.account);
        auto pages = std::make_shared<PullLog>(b.gateway);
        SyncEngine puller(b.store, pages, b.clock);
        auto pulling = puller.synchronize(server.account.id);
        await(std::move(pulling));
        QCOMPARE(pages->pageSizes, (QList<qsizetype>{1000, 201}));
        const QList<SyncRecord> pulled = b.records();
        QCOMPARE(pulled.size(), 1200);
        // Pushed several at a time, the records reach the server in no fixed order.
        QList<SyncRecord> byId = pulled;
        std::sort(byId.begin(), byId.end(),
                  [](const SyncRecord &x, const SyncRecord &y) { return x.recordId < y.recordId; });
        for (int i = 0; i < 1200; ++i)
            QCOMPARE(byId[i].recordId, sequenceId(i));
        QCOMPARE(titleOf(byId.back()), QStringLiteral("to-do 1199"));
        QCOMPARE(byId.back().updatedAt, kBase.addSeconds(1199));
        auto cursor = b.store->readCursor();
        QVERIFY(await(std::move(cursor)).has_value());

        // Nothing changed since: the next pull reads the last record again and stores nothing new.
        pages->pageSizes.clear();
        auto again = puller.synchronize(server.account.id);
        await(std::move(again));
        QCOMPARE(pages->pageSizes, QList<qsizetype>{1});
        QVERIFY(b.records() == pulled);
    }

    // Changes made on either device reach the other one; a deletion wins over an edit made
    // without knowing of it, on the server and on the device.
    void editsDeletesAndTombstonesConverge()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        Device b(server.baseUrl(), server.account);
        createOnBoth(a, b, {QStringLiteral("x"), QStringLiteral("y")});
        QCOMPARE(titleOf(*b.record(QStringLiteral("todo:y"))), QStringLiteral("y1"));

        // b edits x, a deletes y; b edits y as well, not yet knowing it is gone.
        b.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("x"), QStringLiteral("x2"), kBase.addSeconds(60)),
                 QStringLiteral("x"));
        a.remove(QStringLiteral("y"));
        a.sync();
        const QJsonObject tombstone = serverRecord(*server.api, server.account, QStringLiteral("y"));
        QVERIFY(!tombstone.value(QStringLiteral("deleted_at")).toString().isEmpty());
        const DateTime afterTheDeletion = SystemClock::instance().now().toUtc().addSeconds(3600);
        b.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("y"), QStringLiteral("y2"), afterTheDeletion),
                 QStringLiteral("y"));
        b.sync();

        // The live version pushed over the tombstone wrote nothing.
        QCOMPARE(serverRecord(*server.api, server.account, QStringLiteral("y")), tombstone);
        QVERIFY(b.outbox().isEmpty());
        a.sync();
        for (Device *device : {&a, &b}) {
            QCOMPARE(titleOf(*device->record(QStringLiteral("todo:x"))), QStringLiteral("x2"));
            QVERIFY(device->record(QStringLiteral("todo:y"))->isDeleted());
        }
        QCOMPARE(
            serverRecord(*server.api, server.account, QStringLiteral("x")).value(QStringLiteral("revision")).toInt(),
            2);
    }

    // A deletion reaches the server after an edit it did not know of, the edit stamped later: the
    // deleting device keeps its tombstone, so the server and the editing device must take it too.
    void deletionPushedAfterANewerEditWinsEverywhere()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        Device b(server.baseUrl(), server.account);
        createOnBoth(a, b, {QStringLiteral("z")});

        b.remove(QStringLiteral("z"));
        const DateTime afterTheDeletion = SystemClock::instance().now().toUtc().addSeconds(3600);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("z"), QStringLiteral("z2"), afterTheDeletion),
                 QStringLiteral("z"));
        a.sync();
        b.sync();
        a.sync();

        const QJsonObject onServer = serverRecord(*server.api, server.account, QStringLiteral("z"));
        QVERIFY(!onServer.value(QStringLiteral("deleted_at")).toString().isEmpty());
        QCOMPARE(onServer.value(QStringLiteral("revision")).toInt(), 3);
        for (Device *device : {&a, &b})
            QVERIFY(device->record(QStringLiteral("todo:z"))->isDeleted());
    }

    // The server's revision goes up past any revision pushed over it; a version older than the
    // server's is not written.
    void revisionChoice_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<int>("serverRevision");
        QTest::addColumn<QString>("serverTitle");
        QTest::newRow("3 over 5, older") << 3 << -1 << 5 << "server";
        QTest::newRow("3 over 5, newer") << 3 << 1 << 6 << "pushed";
        QTest::newRow("3 over 5, same time") << 3 << 0 << 5 << "server";
        QTest::newRow("7 over 5, same time") << 7 << 0 << 7 << "pushed";
        QTest::newRow("7 over 5, newer") << 7 << 1 << 7 << "pushed";
    }
    void revisionChoice()
    {
        QFETCH(int, revision);
        QFETCH(int, secondsLater);
        QFETCH(int, serverRevision);
        QFETCH(QString, serverTitle);
        SyncServer server;
        QVERIFY(server.start());
        const QString id = QStringLiteral("r");
        QJsonObject seeded = todoRecord(id, {{"title", "server"}}, 5);
        QCOMPARE(server.api->post(QStringLiteral("/api/collections/sync_records/records"), seeded, server.account.token)
                     .status,
                 200);

        SyncOperation operation;
        operation.record =
            SyncRecord{QStringLiteral("todo"),
                       id,
                       revision,
                       PocketBaseSyncGateway::parseDate(seeded.value(QStringLiteral("updated_at")).toString())
                           .addSeconds(secondsLater),
                       std::nullopt,
                       Json{{"title", "pushed"}}};
        operation.id = operation.record.key() + u':' + QString::number(revision);
        PocketBaseSyncGateway gateway(readyClient(signedInClient(server.baseUrl(), server.account)),
                                      SystemClock::instance(), Timers::system());
        auto pushing = gateway.push({operation}, server.account.id);
        await(std::move(pushing));
        const QJsonObject stored = serverRecord(*server.api, server.account, id);
        QCOMPARE(stored.value(QStringLiteral("revision")).toInt(), serverRevision);
        QCOMPARE(stored.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                 serverTitle);
    }

    // Two devices create the same record at once: the loser of the race updates the record the
    // winner created (one server record), and only when its version is the newer one.
    void twoDevicesCreatingOneRecord_data()
    {
        QTest::addColumn<bool>("laterIsNewer");
        QTest::addColumn<QString>("serverTitle");
        QTest::newRow("later create is newer") << true << "from b";
        QTest::newRow("later create is older") << false << "from a";
    }
    void twoDevicesCreatingOneRecord()
    {
        QFETCH(bool, laterIsNewer);
        QFETCH(QString, serverTitle);
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        Device a(server.baseUrl(), server.account);
        Device b(proxy.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("same"), QStringLiteral("from a"), kBase),
                 QStringLiteral("same"));
        b.upsert(QStringLiteral("todo"),
                 todoPayload(QStringLiteral("same"), QStringLiteral("from b"), kBase.addSeconds(laterIsNewer ? 5 : -5)),
                 QStringLiteral("same"));

        // b creates without looking first; its create waits until a has created the record.
        proxy.holdWhen(
            [](const QByteArray &line) { return line.startsWith("POST /api/collections/sync_records/records"); });
        auto bRun = b.engine.synchronize(b.userId);
        QTRY_COMPARE(proxy.heldCount(), 1);
        a.sync();
        proxy.releaseAll();
        await(std::move(bRun));

        const QList<QJsonObject> onServer = serverRecords(*server.api, server.account);
        QCOMPARE(onServer.size(), 1);
        QCOMPARE(onServer.front().value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                 serverTitle);
        a.sync();
        b.sync();
        QCOMPARE(titleOf(*a.record(QStringLiteral("todo:same"))), serverTitle);
        QCOMPARE(titleOf(*b.record(QStringLiteral("todo:same"))), serverTitle);
    }

    // Full storage: nothing more is pushed this run, the refused change and the ones after it
    // stay queued, and changes from other devices still arrive.
    void fullStorageKeepsTheRestQueued()
    {
        SyncServer server(QJsonObject{{"storageQuotaBytes", 2000}});
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        Device b(server.baseUrl(), server.account);
        b.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("fromB"), QStringLiteral("b"), kBase),
                 QStringLiteral("fromB"));
        b.sync();
        const QString padding(300, u'n');
        for (int i = 0; i < 8; ++i) {
            Json payload = todoPayload(sequenceId(i), QStringLiteral("a"), kBase);
            payload["extra"] = json::toStd(padding);
            a.upsert(QStringLiteral("todo"), payload, sequenceId(i));
        }
        a.sync();
        QCOMPARE(a.engine.lastErrorCode(), std::optional<AppErrorCode>(AppErrorCode::storageQuotaExceeded));
        QVERIFY(!a.engine.lastFailedRecord());
        // Pushed several at a time, the ones that got in before the server was full are not
        // always the first ones; exactly the others stay queued, in their order.
        QSet<QString> onServer;
        for (const QJsonObject &record : serverRecords(*server.api, server.account))
            onServer.insert(record.value(QStringLiteral("record_id")).toString());
        QStringList rest;
        for (int i = 0; i < 8; ++i) {
            if (!onServer.contains(sequenceId(i)))
                rest.append(QStringLiteral("todo:%1:1").arg(sequenceId(i)));
        }
        QVERIFY(rest.size() > 0 && rest.size() < 8);
        QCOMPARE(operationIds(a.outbox()), rest);
        QVERIFY(a.record(QStringLiteral("todo:fromB")).has_value());
    }

    // Content the server refuses for good leaves the outbox, the rest of the batch is pushed, and
    // the last refusal is what the run reports.
    void batchRouteOrOneByOne_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::newRow("batch route served") << 0;
        // As a server without the route, with it disabled or limited answers.
        QTest::newRow("no route") << 404;
        QTest::newRow("route disabled") << 403;
        QTest::newRow("too large") << 413;
        QTest::newRow("too many requests") << 429;
    }
    // A batch goes in one request where the server takes it; a refused batch goes again one
    // operation per call, and the outcome is the same either way.
    void batchRouteOrOneByOne()
    {
        QFETCH(int, refusal);
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        if (refusal != 0)
            proxy.refuseWhen([](const QByteArray &line) { return line.startsWith("POST /api/batch"); }, refusal);
        Device a(proxy.baseUrl(), server.account);
        for (int i = 0; i < 150; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("first"), kBase), sequenceId(i));
        a.sync();
        QVERIFY(a.outbox().isEmpty());
        const QByteArray singleCreate = "POST /api/collections/sync_records/records";
        QCOMPARE(proxy.countRequests("POST /api/batch"), 2);
        QCOMPARE(proxy.countRequests(singleCreate), refusal == 0 ? 0 : 150);

        // Edits of records the server has: found in one query, written in the same batch. (Fewer
        // than the server's lists per user: pushed one by one, each edit runs a find of its own.)
        for (int i = 0; i < 6; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("second"), kBase.addSeconds(5)),
                     sequenceId(i));
        a.sync();
        QVERIFY(a.outbox().isEmpty());
        QCOMPARE(proxy.countRequests("POST /api/batch"), 3);
        const QList<QJsonObject> onServer = serverRecords(*server.api, server.account);
        QCOMPARE(onServer.size(), 150);
        for (const QJsonObject &record : onServer) {
            const bool edited = record.value(QStringLiteral("record_id")).toString() < sequenceId(6);
            QCOMPARE(record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                     edited ? QStringLiteral("second") : QStringLiteral("first"));
            QCOMPARE(record.value(QStringLiteral("revision")).toInt(), edited ? 2 : 1);
        }
    }

    // A whole batch of edits goes in one request: the server versions are looked up in as many
    // queries as its filter limits need, not refused as one query too long.
    void editsOfAWholeBatchGoAtOnce()
    {
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        Device a(proxy.baseUrl(), server.account);
        auto seeding = a.store->replaceSnapshot(queuedSnapshot(100));
        await(std::move(seeding));
        a.sync();
        for (int i = 0; i < 100; ++i)
            a.upsert(QStringLiteral("todo"),
                     todoPayload(sequenceId(i), QStringLiteral("edited"), kBase.addSeconds(500)), sequenceId(i));
        a.sync();
        QVERIFY(a.outbox().isEmpty());
        QCOMPARE(proxy.countRequests("POST /api/batch"), 2);
        QCOMPARE(proxy.countRequests("PATCH "), 0);
        const QList<QJsonObject> onServer = serverRecords(*server.api, server.account);
        QCOMPARE(onServer.size(), 100);
        for (const QJsonObject &record : onServer) {
            QCOMPARE(record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                     QStringLiteral("edited"));
            QCOMPARE(record.value(QStringLiteral("revision")).toInt(), 2);
        }
    }

    // More edits of existing records than the server runs list queries per user at once, pushed
    // one by one (each edit looks its record up first): calls turned away with 429 are sent again,
    // and the run goes through.
    void listQueriesOverTheServerLimitWaitTheirTurn()
    {
        SyncServer server(QJsonObject{{"listsPerUser", 1}});
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        proxy.refuseWhen([](const QByteArray &line) { return line.startsWith("POST /api/batch"); }, 404);
        Device a(proxy.baseUrl(), server.account);
        for (int i = 0; i < 40; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("first"), kBase), sequenceId(i));
        a.sync();
        for (int i = 0; i < 40; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("second"), kBase.addSeconds(5)),
                     sequenceId(i));
        a.sync();
        QVERIFY(a.outbox().isEmpty());
        const QList<QJsonObject> onServer = serverRecords(*server.api, server.account);
        QCOMPARE(onServer.size(), 40);
        for (const QJsonObject &record : onServer) {
            QCOMPARE(record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("title")).toString(),
                     QStringLiteral("second"));
            QCOMPARE(record.value(QStringLiteral("revision")).toInt(), 2);
        }
    }

    // A server that names its wait with "Retry-After" is given it: the call goes again only once
    // that time has passed on the gateway's timers, and past it the run goes on.
    void retryAfterIsWaitedFor()
    {
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        const QByteArray list = "GET /api/collections/sync_records/records";
        int turnedAway = 0;
        proxy.refuseWhen(
            [&turnedAway, list](const QByteArray &line) { return line.startsWith(list) && turnedAway++ < 2; }, 429, 1);
        FakeClock waitClock;
        FakeTimers waits(waitClock);
        Device a(proxy.baseUrl(), server.account, waits);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("w"), QStringLiteral("w"), kBase),
                 QStringLiteral("w"));
        const Started<bool> syncing = start([](Device &device) -> QCoro::Task<bool> {
            co_await device.engine.synchronize(device.userId);
            co_return true;
        }(a));
        for (int refused = 1; refused <= 2; ++refused) {
            QTRY_COMPARE(waits.pendingDelays(), QList<std::chrono::milliseconds>{std::chrono::seconds(1)});
            QCOMPARE(proxy.countRequests(list), refused);
            waits.advance(std::chrono::milliseconds(999));
            QCOMPARE(waits.pending(), 1);
            waits.advance(std::chrono::milliseconds(1));
        }
        QTRY_VERIFY(syncing.done());
        QCOMPARE(proxy.countRequests(list), 3);
        QCOMPARE(waits.pending(), 0);
        QVERIFY(a.outbox().isEmpty());
        QVERIFY(a.record(QStringLiteral("todo:w")).has_value());
    }

    // A server may send fewer records per page than asked (large records, a lower page limit):
    // the page size it answers with tells a full page from the last, so nothing is skipped.
    void pagesTheServerMadeSmallerAreAllPulled()
    {
        SyncServer server(kShortPages);
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        pushLongerRecords(a, 150);

        Device b(server.baseUrl(), server.account);
        auto pages = std::make_shared<PullLog>(b.gateway);
        SyncEngine puller(b.store, pages, b.clock);
        auto pulling = puller.synchronize(server.account.id);
        await(std::move(pulling));
        QVERIFY(pages->pageSizes.size() > 2);
        QVERIFY(pages->pageSizes.front() < PocketBaseSyncGateway::kPageSize);
        QCOMPARE(b.records().size(), 150);
    }

    // Pages asked for side by side by number: records edited while a page is held move to the
    // end and shift the pages after them. Every version the server holds at the end is taken,
    // none twice, and the versions of a record in the order they were written.
    void numberedPagesShiftedByEditsMissNothing()
    {
        SyncServer server(kShortPages);
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        pushLongerRecords(a, 200);

        HoldingProxy proxy(server.port());
        proxy.holdWhen([](const QByteArray &line) { return line.contains("/records?page=2&"); });
        PocketBaseSyncGateway gateway(readyClient(signedInClient(proxy.baseUrl(), server.account)),
                                      SystemClock::instance(), Timers::system());
        auto taken = std::make_shared<QList<SyncRecord>>();
        auto pulling = gateway.pullAll(std::nullopt, server.account.id,
                                       [taken](QList<SyncRecord> page) { return takeInto(taken, std::move(page)); });
        QTRY_COMPARE(proxy.heldCount(), 1);
        // The server made its pages smaller; the ones after the second are asked for meanwhile.
        QTRY_COMPARE(proxy.countRequests("GET /api/collections/sync_records/records?page=4&"), 1);
        const QStringList moved = oldestOnServer(*server.api, server.account, 6);
        for (const QString &id : moved)
            a.upsert(QStringLiteral("todo"), todoPayload(id, QStringLiteral("moved"), kBase.addSeconds(1)), id);
        a.sync();
        proxy.releaseAll();
        const DateTime cursor = await(std::move(pulling));

        QSet<QString> versions;
        QHash<QString, qint64> lastRevision;
        for (const SyncRecord &record : std::as_const(*taken)) {
            const QString version = record.key() + u'@' + QString::number(record.revision);
            QVERIFY2(!versions.contains(version), qPrintable(version));
            versions.insert(version);
            QVERIFY(record.revision > lastRevision.value(record.key(), 0));
            lastRevision.insert(record.key(), record.revision);
        }
        // The first device holds what the server holds after its run.
        const QList<SyncRecord> final = a.records();
        QCOMPARE(final.size(), 200);
        for (const SyncRecord &record : final)
            QCOMPARE(lastRevision.value(record.key()), record.revision);
        QCOMPARE(lastRevision.size(), 200);
        QCOMPARE(taken->size(), 200 + moved.size());
        const HttpReply newest =
            server.api->get(QStringLiteral("/api/collections/sync_records/records?perPage=1&sort=-server_updated_at"),
                            server.account.token);
        const QJsonObject last = newest.object.value(QStringLiteral("items")).toArray().at(0).toObject();
        QCOMPARE(cursor, PocketBaseSyncGateway::parseDate(last.value(QStringLiteral("server_updated_at")).toString()));
    }

    // A page that fails among pages asked for side by side fails the run once the others ended;
    // the cursor stays, and the next run pulls everything.
    void failedMiddlePageFailsThePull()
    {
        SyncServer server(kShortPages);
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        pushLongerRecords(a, 200);

        HoldingProxy proxy(server.port());
        int refused = 0;
        proxy.refuseWhen(
            [&refused](const QByteArray &line) { return line.contains("/records?page=3&") && refused++ == 0; }, 500);
        Device b(proxy.baseUrl(), server.account);
        auto running = b.engine.synchronize(b.userId);
        try {
            await(std::move(running));
            QFAIL("the run should fail");
        } catch (const PocketBaseClientError &error) {
            QCOMPARE(error.status(), 500);
        }
        QCOMPARE(refused, 1);
        auto cursor = b.store->readCursor();
        QCOMPARE(await(std::move(cursor)), std::nullopt);
        b.sync();
        QCOMPARE(b.records().size(), 200);
        QCOMPARE(versionsOf(b.records()), versionsOf(a.records()));
    }

    // Batches pushed side by side report as if pushed one after another: the last refusal in
    // outbox order is the one kept, and every other operation of every batch is done.
    void refusalsOfBatchesSideBySide()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        for (int i = 0; i < 250; ++i) {
            Json payload = todoPayload(sequenceId(i), QStringLiteral("to-do"), kBase);
            if (i == 30)
                payload["title"] = json::toStd(QString(101, u't'));
            if (i == 230)
                payload["note"] = json::toStd(QString(281, u'n'));
            a.upsert(QStringLiteral("todo"), payload, sequenceId(i));
        }
        a.sync();
        QCOMPARE(a.engine.lastErrorCode(), std::optional<AppErrorCode>(AppErrorCode::todoNoteTooLong));
        QCOMPARE(a.engine.lastFailedRecord(), (std::optional<SyncRecordRef>(SyncRecordRef{"todo", sequenceId(230)})));
        QVERIFY(a.outbox().isEmpty());
        QSet<QString> onServer;
        for (const QJsonObject &record : serverRecords(*server.api, server.account))
            onServer.insert(record.value(QStringLiteral("record_id")).toString());
        QCOMPARE(onServer.size(), 248);
        QVERIFY(!onServer.contains(sequenceId(30)) && !onServer.contains(sequenceId(230)));
    }

    // Two server processes on one PostgreSQL database behind no shared state but the database and
    // the token secret: devices on either one see each other's changes.
    void devicesOnTwoServerProcessesConverge()
    {
        if (postgresUrl().isEmpty())
            QSKIP("VELLORA_TEST_POSTGRES_URL is not set");
        const QJsonObject settings{{"jwtSecret", "two-process-secret-0123456789abcdef0123456789"}};
        ServerProcess first(settings, postgresUrl());
        ServerProcess second(settings, postgresUrl());
        QString error;
        QVERIFY2(first.start(&error), qPrintable(error));
        QVERIFY2(second.start(&error), qPrintable(error));
        Api api(first.baseUrl());
        const Account account = createAccount(api, first.dataDir());
        Device a(first.baseUrl(), account);
        Device b(second.baseUrl(), account);

        for (int i = 0; i < 120; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("from a"), kBase),
                     sequenceId(i));
        a.sync();
        b.sync();
        QCOMPARE(b.records().size(), 120);
        b.upsert(QStringLiteral("todo"), todoPayload(sequenceId(7), QStringLiteral("from b"), kBase.addSeconds(9)),
                 sequenceId(7));
        b.remove(sequenceId(8));
        b.sync();
        a.sync();
        QCOMPARE(titleOf(*a.record(QStringLiteral("todo:") + sequenceId(7))), QStringLiteral("from b"));
        QVERIFY(a.record(QStringLiteral("todo:") + sequenceId(8))->isDeleted());
        QCOMPARE(first.stop(), 0);
        QCOMPARE(second.stop(), 0);
    }

    void refusedContentIsDroppedAndReported()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        Json lists = Json::array();
        for (int i = 0; i < 101; ++i)
            lists.push_back(Json{{"id", json::toStd(QStringLiteral("list%1").arg(i))}, {"name", "list"}});
        a.upsert(QStringLiteral("todo_categories"), Json{{"categories", lists}}, QStringLiteral("default"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("ok1"), QStringLiteral("fine"), kBase),
                 QStringLiteral("ok1"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("long"), QString(101, u'x'), kBase),
                 QStringLiteral("long"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("ok2"), QStringLiteral("fine"), kBase),
                 QStringLiteral("ok2"));
        a.sync();
        QCOMPARE(a.engine.lastErrorCode(), std::optional<AppErrorCode>(AppErrorCode::todoTitleTooLong));
        QCOMPARE(a.engine.lastFailedRecord(), (std::optional<SyncRecordRef>(SyncRecordRef{"todo", "long"})));
        QVERIFY(a.outbox().isEmpty());
        QStringList onServer;
        for (const QJsonObject &record : serverRecords(*server.api, server.account))
            onServer.append(record.value(QStringLiteral("record_id")).toString());
        QCOMPARE(onServer, (QStringList{QStringLiteral("ok1"), QStringLiteral("ok2")}));

        // Only the list document now: the list limit is reported with its record.
        a.upsert(QStringLiteral("todo_categories"), Json{{"categories", lists}}, QStringLiteral("default"));
        a.sync();
        QCOMPARE(a.engine.lastErrorCode(), std::optional<AppErrorCode>(AppErrorCode::syncQuotaListExceeded));
        QCOMPARE(a.engine.lastFailedRecord(),
                 (std::optional<SyncRecordRef>(SyncRecordRef{"todo_categories", "default"})));
        // A clean run clears both.
        a.sync();
        QVERIFY(!a.engine.lastErrorCode());
        QVERIFY(!a.engine.lastFailedRecord());
    }

    // Changes queued while a batch is on the wire, a newer revision of a record in that batch
    // among them, are kept when the batch leaves the outbox.
    void changeQueuedDuringPushSurvives()
    {
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        Device a(proxy.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("p"), QStringLiteral("p1"), kBase),
                 QStringLiteral("p"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("q"), QStringLiteral("q1"), kBase),
                 QStringLiteral("q"));

        proxy.holdWhen([](const QByteArray &line) { return line.startsWith("POST /api/batch"); });
        auto running = a.engine.synchronize(a.userId);
        // Both creates are on the wire, in one batch.
        QTRY_COMPARE(proxy.heldCount(), 1);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("p"), QStringLiteral("p2"), kBase.addSeconds(1)),
                 QStringLiteral("p"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("r"), QStringLiteral("r1"), kBase),
                 QStringLiteral("r"));
        proxy.releaseAll();
        await(std::move(running));

        // They stayed queued past the batch and went out in the same run.
        QVERIFY(a.outbox().isEmpty());
        QCOMPARE(serverVersion(*server.api, server.account, QStringLiteral("p")), std::pair(QStringLiteral("p2"), 2));
        QVERIFY(!serverRecord(*server.api, server.account, QStringLiteral("r")).isEmpty());
    }

    // An edit queued while the batch with the record's previous edit is still on its way lands
    // last on the server, and a change queued meanwhile goes out while that batch is held.
    void newerEditWaitsForTheBatchOfTheOlderOne()
    {
        SyncServer server;
        QVERIFY(server.start());
        HoldingProxy proxy(server.port());
        Device a(proxy.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("x"), QStringLiteral("v1"), kBase),
                 QStringLiteral("x"));
        a.sync();
        // A first batch of 100 new to-dos, a second one with the edit of x.
        for (int i = 0; i < 100; ++i)
            a.upsert(QStringLiteral("todo"), todoPayload(sequenceId(i), QStringLiteral("new"), kBase), sequenceId(i));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("x"), QStringLiteral("v2"), kBase.addSeconds(1)),
                 QStringLiteral("x"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("y"), QStringLiteral("y"), kBase),
                 QStringLiteral("y"));

        // The second batch is held on its way to the server, after x was looked up.
        int batches = 0;
        proxy.holdWhen(
            [&batches](const QByteArray &line) { return line.startsWith("POST /api/batch") && ++batches == 2; });
        auto running = a.engine.synchronize(a.userId);
        QTRY_COMPARE(proxy.heldCount(), 1);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("x"), QStringLiteral("v3"), kBase.addSeconds(2)),
                 QStringLiteral("x"));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("z"), QStringLiteral("z"), kBase),
                 QStringLiteral("z"));
        // The first batch and one holding z went on.
        QTRY_COMPARE(proxy.countRequests("POST /api/batch"), 2);
        proxy.releaseAll();
        await(std::move(running));

        QVERIFY(a.outbox().isEmpty());
        QCOMPARE(serverVersion(*server.api, server.account, QStringLiteral("x")), std::pair(QStringLiteral("v3"), 3));
        QVERIFY(!serverRecord(*server.api, server.account, QStringLiteral("z")).isEmpty());
    }

    // A record id made to break out of its quotes finds nothing but itself: the push creates a
    // record of its own and leaves the others alone.
    void filterValuesCannotWidenTheFind()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("victim"), QStringLiteral("keep me"), kBase),
                 QStringLiteral("victim"));
        a.sync();
        const QStringList hostile{
            QStringLiteral("x\" || record_id != \""),
            QStringLiteral("x' || record_id != '"),
            QStringLiteral("x\\\" || record_id ~ \""),
            QStringLiteral("{:entityType}\" || entity_type = \"todo"),
        };
        for (const QString &id : hostile)
            a.upsert(QStringLiteral("todo"), todoPayload(id, QStringLiteral("hostile"), kBase.addSeconds(9)), id);
        a.sync();
        QCOMPARE(a.outbox().size(), 0);
        const QList<QJsonObject> onServer = serverRecords(*server.api, server.account);
        QCOMPARE(onServer.size(), 1 + hostile.size());
        QCOMPARE(serverRecord(*server.api, server.account, QStringLiteral("victim"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("title"))
                     .toString(),
                 QStringLiteral("keep me"));
        for (const QString &id : hostile)
            QCOMPARE(serverRecord(*server.api, server.account, id).value(QStringLiteral("revision")).toInt(), 1);
    }

    // A page that does not move the cursor ends the pull even when the server says more follow.
    void stalledCursorEndsThePull()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("only"), QStringLiteral("one"), kBase),
                 QStringLiteral("only"));
        a.sync();

        auto pages = std::make_shared<PullLog>(a.gateway);
        pages->alwaysMore = true;
        SyncEngine engine(a.store, pages, a.clock);
        auto running = engine.synchronize(a.userId, false, true);
        await(std::move(running));
        // From the beginning (no cursor to compare), then once more from the last record's time.
        QCOMPARE(pages->pageSizes, (QList<qsizetype>{1, 1}));
    }

    // Without an answer the run fails: nothing leaves the outbox and the cursor stays.
    void failedPushKeepsOutboxAndCursor()
    {
        SyncServer server;
        QVERIFY(server.start());
        Device a(server.baseUrl(), server.account);
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("k"), QStringLiteral("k"), kBase),
                 QStringLiteral("k"));
        a.sync();
        auto cursorBefore = a.store->readCursor();
        const std::optional<DateTime> cursor = await(std::move(cursorBefore));
        a.upsert(QStringLiteral("todo"), todoPayload(QStringLiteral("k"), QStringLiteral("k2"), kBase.addSeconds(1)),
                 QStringLiteral("k"));
        QCOMPARE(server.process.stop(), 0);

        auto running = a.engine.synchronize(a.userId);
        try {
            await(std::move(running));
            QFAIL("the run should fail");
        } catch (const PocketBaseClientError &error) {
            QCOMPARE(error.status(), 0);
        }
        QCOMPARE(operationIds(a.outbox()), QStringList{QStringLiteral("todo:k:2")});
        auto cursorAfter = a.store->readCursor();
        QCOMPARE(await(std::move(cursorAfter)), cursor);
    }

    // A device that is not signed in is refused before anything is sent.
    void pushNeedsASession()
    {
        FakeClock clock(kBase);
        PocketBaseSyncGateway gateway(
            readyClient(std::make_shared<PocketBaseClient>(QStringLiteral("http://127.0.0.1:9"))), clock,
            Timers::system());
        auto pushing = gateway.push({}, QStringLiteral("u"));
        QVERIFY_THROWS_EXCEPTION(StateError, await(std::move(pushing)));
        QList<SyncOperation> tooMany(101);
        auto pushingMany = gateway.push(tooMany, QStringLiteral("u"));
        try {
            await(std::move(pushingMany));
            QFAIL("more than 100 operations should be refused");
        } catch (const StateError &error) {
            QCOMPARE(error.text(), QStringLiteral("单次最多同步 100 条变更。"));
        }
    }
};

VELLORA_TEST_MAIN_CORE(SyncEngineTest)

#include "sync_engine_test.moc"
