// A second start of the app on the same data folder: reads the stored PocketBase sessions of both
// regions and prints, as one JSON line, whose they are and whether the server still accepts them.
#include "data/preferences/sqlite_preferences_store.h"
#include "data/remote/backend_clients.h"
#include "data/remote/pb_auth_storage.h"
#include "data/remote/pocketbase_client.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QTimer>

#include <cstdio>

using namespace vellora;

namespace {

// Takes the future by value, so the coroutine frame owns it while suspended. A session without a
// record, or with a record that has no id, gives a null recordId; a token without a user id gives
// an empty tokenUser. Both keys are therefore present whatever was stored.
QCoro::Task<Json> describe(QFuture<std::shared_ptr<PocketBaseClient>> future)
{
    std::shared_ptr<PocketBaseClient> client = co_await future;
    const auto &record = client->authStore().record();
    Json session{{"recordId", record && record->contains("id") ? (*record)["id"] : Json()},
                 {"tokenUser", json::toStd(userIdFromAuthToken(client->authStore().token()).value_or(QString()))}};
    try {
        // Asks for a single record only to learn whether the server takes the token; the list
        // itself is dropped. A PocketBaseClientError becomes accepted = false with its status,
        // while other exceptions pass on to run().
        QCoro::Task<PocketBaseListResult> listing = client->getList(QStringLiteral("sync_records"), 1, 1);
        co_await std::move(listing);
        session["accepted"] = true;
    } catch (const PocketBaseClientError &error) {
        session["accepted"] = false;
        session["status"] = error.status();
    }
    co_return session;
}

QCoro::Task<void> run(QStringList args)
{
    auto prefs = SqlitePreferencesStore::open(args[0]);
    FileSecretStore secrets(args[1]);
    auto storage = std::make_shared<PbAuthStorage>(*prefs, secrets);
    BackendClients clients(storage, SystemClock::instance());
    const SyncBackendAddresses addresses{args[2], args[3]};
    QCoro::Task<Json> international =
        describe(clients.pocketBase(SyncBackendConfig::forAccountRegion(AccountRegion::international, addresses)));
    Json out = Json::object();
    out["international"] = co_await std::move(international);
    QCoro::Task<Json> china =
        describe(clients.pocketBase(SyncBackendConfig::forAccountRegion(AccountRegion::china, addresses)));
    out["china"] = co_await std::move(china);
    QCoro::Task<std::optional<AccountRegion>> region = PocketBaseClient::storedSessionRegion(storage, addresses);
    const std::optional<AccountRegion> stored = co_await std::move(region);
    out["storedRegion"] = stored ? json::toStd(accountRegionStorageName(*stored)) : std::string();
    std::printf("%s\n", out.dump().c_str());
    // Flushed before the event loop is told to end, so the whole line is out when the parent reads
    // it.
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The four arguments, in order: preferences file, secrets file, international address, china
    // address.
    if (args.size() != 4)
        return 2;
    // Started from the event loop, because QCoreApplication::exit() inside run() has no effect
    // before exec() is running.
    QTimer::singleShot(0, &app, [args] { run(args); });
    return QCoreApplication::exec();
}
