// The process-wide PocketBase clients, one per base address, and their stored sessions.
#include "data/remote/pocketbase_client.h"

#include "core/async.h"

#include <QHash>
#include <QPromise>
#include <QUrl>

namespace vellora {

namespace {

using ClientFuture = QFuture<std::shared_ptr<PocketBaseClient>>;

// Never emptied and never destroyed: the clients live as long as the process, past the event loop.
QHash<QString, ClientFuture> &clientTable()
{
    static auto *table = new QHash<QString, ClientFuture>();
    return *table;
}

QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QCoro::Task<void> writeSession(std::shared_ptr<PbAuthStorage> storage, QString key, QString text)
{
    QCoro::Task<void> writing = storage->write(std::move(key), std::move(text));
    co_await std::move(writing);
}

QCoro::Task<void> createClient(QString address, std::shared_ptr<PbAuthStorage> storage,
                               std::shared_ptr<QPromise<std::shared_ptr<PocketBaseClient>>> promise)
{
    const QString key = PocketBaseClient::authStorageKeyForUrl(address);
    // read() answers none for anything it cannot read.
    QCoro::Task<std::optional<QString>> reading = storage->read(key);
    const std::optional<QString> stored = co_await std::move(reading);
    auto persist = [storage, key](QString text) { return writeSession(storage, key, std::move(text)); };
    auto authStore = std::make_shared<PocketBasePrefsAuthStore>(stored, std::move(persist));
    promise->addResult(std::make_shared<PocketBaseClient>(address, std::move(authStore)));
    promise->finish();
}

} // namespace

QFuture<std::shared_ptr<PocketBaseClient>> PocketBaseClient::forConfig(const SyncBackendConfig &config,
                                                                       std::shared_ptr<PbAuthStorage> storage)
{
    const QString address = withoutTrailingSlash(config.baseUrl);
    auto &table = clientTable();
    if (const auto found = table.constFind(address); found != table.constEnd())
        return *found;
    ClientFuture future = createWithStoredSession(address, std::move(storage));
    table.insert(address, future);
    return future;
}

QFuture<std::shared_ptr<PocketBaseClient>>
PocketBaseClient::createWithStoredSession(const QString &baseUrl, std::shared_ptr<PbAuthStorage> storage)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<PocketBaseClient>>>();
    promise->start();
    ClientFuture future = promise->future();
    startDetached(createClient(withoutTrailingSlash(baseUrl), std::move(storage), std::move(promise)),
                  QStringLiteral("Creating the PocketBase client"));
    return future;
}

QString PocketBaseClient::authStorageKeyForUrl(const QString &url)
{
    const QUrl parsed(withoutTrailingSlash(url));
    if (parsed.isValid() && !parsed.host().isEmpty())
        return QStringLiteral("pocketbase.auth.") + parsed.host();
    return QStringLiteral("pocketbase.auth");
}

QCoro::Task<std::optional<AccountRegion>> PocketBaseClient::storedSessionRegion(std::shared_ptr<PbAuthStorage> storage,
                                                                                SyncBackendAddresses addresses)
{
    try {
        QCoro::Task<std::optional<QString>> readingChina = storage->read(authStorageKeyForUrl(addresses.china));
        const std::optional<QString> china = co_await std::move(readingChina);
        QCoro::Task<std::optional<QString>> readingInternational =
            storage->read(authStorageKeyForUrl(addresses.international));
        const std::optional<QString> international = co_await std::move(readingInternational);
        const bool inChina = china && !china->isEmpty();
        const bool abroad = international && !international->isEmpty();
        if (inChina == abroad)
            co_return std::nullopt;
        co_return inChina ? AccountRegion::china : AccountRegion::international;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace vellora
