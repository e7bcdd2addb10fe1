#pragma once

#include "server_harness.h"

#include "core/json.h"
#include "data/local/shared_preferences_sync_store.h"
#include "data/preferences/memory_preferences_store.h"
#include "data/remote/pocketbase_client.h"
#include "data/remote/pocketbase_sync_gateway.h"
#include "data/sync/sync_engine.h"
#include "support/coro.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

// One signed-in user on a real vellora-server on loopback, and the devices that sync with it.
namespace vellora::test {

// A client signed in as the account (its own auth store, as on another computer).
inline std::shared_ptr<PocketBaseClient> signedInClient(const QString &baseUrl, const Account &account)
{
    auto client = std::make_shared<PocketBaseClient>(baseUrl);
    client->authStore().save(account.token, Json{{"id", json::toStd(account.id)}});
    return client;
}

inline QFuture<std::shared_ptr<PocketBaseClient>> readyClient(std::shared_ptr<PocketBaseClient> client)
{
    return QtFuture::makeReadyFuture(std::move(client));
}

// One device: its own preferences, sync store, client, gateway and engine.
struct Device
{
    // The gateway waits out the server's "too many" answers on `waits`.
    Device(const QString &baseUrl, const Account &account, Timers &waits = Timers::system())
        : timers(waits)
        , client(signedInClient(baseUrl, account))
        , store(std::make_shared<SharedPreferencesSyncStore>(prefs, clock))
        , gateway(std::make_shared<PocketBaseSyncGateway>(readyClient(client), clock, timers))
        , engine(store, gateway, clock)
        , userId(account.id)
    {}

    void sync(bool pushOutbox = true, bool resetCursor = false)
    {
        auto running = engine.synchronize(userId, pushOutbox, resetCursor);
        await(std::move(running));
    }
    SyncRecord upsert(const QString &entityType, const Json &payload, const QString &recordId)
    {
        auto queueing = engine.queueUpsert(entityType, payload, recordId);
        return await(std::move(queueing));
    }
    SyncRecord remove(const QString &todoId)
    {
        auto queueing = engine.queueDelete(todoId);
        return await(std::move(queueing));
    }
    QList<SyncRecord> records()
    {
        auto reading = store->readRecords();
        return await(std::move(reading));
    }
    std::optional<SyncRecord> record(const QString &key)
    {
        for (const SyncRecord &stored : records()) {
            if (stored.key() == key)
                return stored;
        }
        return std::nullopt;
    }
    QList<SyncOperation> outbox()
    {
        auto reading = store->readOutbox();
        return await(std::move(reading));
    }

    // The real server stamps its records with its own wall clock, and the devices' times are
    // compared with those stamps: here the devices keep the system's time on purpose.
    const Clock &clock = SystemClock::instance();
    Timers &timers;
    MemoryPreferencesStore prefs;
    std::shared_ptr<PocketBaseClient> client;
    std::shared_ptr<SharedPreferencesSyncStore> store;
    std::shared_ptr<PocketBaseSyncGateway> gateway;
    SyncEngine engine;
    QString userId;
};

// A to-do payload as the app queues it.
inline Json todoPayload(const QString &id, const QString &title, const DateTime &updatedAt)
{
    return Json{
        {"id", json::toStd(id)}, {"title", json::toStd(title)}, {"updatedAt", json::toStd(updatedAt.toIso8601())}};
}

inline QString titleOf(const SyncRecord &record)
{
    return record.payload.contains("title") ? json::toQString(record.payload["title"]) : QString();
}

// The user's records as the server holds them (at most 1000).
inline QList<QJsonObject> serverRecords(Api &api, const Account &account)
{
    const HttpReply reply =
        api.get(QStringLiteral("/api/collections/sync_records/records?perPage=1000&sort=record_id"), account.token);
    QList<QJsonObject> records;
    for (const auto &item : reply.object.value(QStringLiteral("items")).toArray())
        records.append(item.toObject());
    return records;
}

// A started server with one signed-in account; QVERIFY-fails the calling test when it does not start.
struct SyncServer
{
    explicit SyncServer(const QJsonObject &settings = {})
        : process(settings)
    {}

    bool start()
    {
        QString error;
        if (!process.start(&error)) {
            qWarning().noquote() << "vellora-server did not start:" << error;
            return false;
        }
        api = std::make_unique<Api>(process.baseUrl());
        account = createAccount(*api, process.dataDir());
        return !account.token.isEmpty();
    }
    QString baseUrl() const { return process.baseUrl(); }
    quint16 port() const { return static_cast<quint16>(QUrl(process.baseUrl()).port()); }

    ServerProcess process;
    std::unique_ptr<Api> api;
    Account account;
};

} // namespace vellora::test
