/*
 * Makes backend clients on demand and keeps each as a future under its address or environment key.
 * A CloudBase client is ready at once, while a PocketBase client first needs its stored session,
 * so its future is handed out before the client exists. Both paths and cutOff() share one flag,
 * which also reaches clients finished after the cut-off.
 */
#include "data/remote/backend_clients.h"

#include "core/async.h"

#include <QPromise>

namespace vellora {

namespace {

QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// Takes its arguments by value, because they must live in the coroutine until the write is done.
QCoro::Task<void> writeSession(std::shared_ptr<PbAuthStorage> storage, QString key, QString text)
{
    QCoro::Task<void> writing = storage->write(std::move(key), std::move(text));
    co_await std::move(writing);
}

// Holds only what it is handed, so it may finish after the registry is gone.
QCoro::Task<void> createPocketBaseClient(QString address, std::shared_ptr<PbAuthStorage> storage,
                                         std::shared_ptr<QPromise<std::shared_ptr<PocketBaseClient>>> promise,
                                         std::shared_ptr<bool> cutOff)
{
    const QString key = PocketBaseClient::authStorageKeyForUrl(address);
    // read() answers none for anything it cannot read.
    QCoro::Task<std::optional<QString>> reading = storage->read(key);
    const std::optional<QString> stored = co_await std::move(reading);
    // The auth store calls this whenever it saves a session, so the lambda owns the storage
    // pointer and the key itself.
    auto persist = [storage, key](QString text) { return writeSession(storage, key, std::move(text)); };
    auto authStore = std::make_shared<PocketBasePrefsAuthStore>(stored, std::move(persist));
    auto client = std::make_shared<PocketBaseClient>(address, std::move(authStore));
    // Checked after the read, since the flag may have been set meanwhile; cutOff() skips clients
    // that are still being made and leaves them to this line.
    if (*cutOff)
        client->cutOff();
    promise->addResult(std::move(client));
    promise->finish();
}

} // namespace

BackendClients::BackendClients(std::shared_ptr<PbAuthStorage> storage, const Clock &clock)
    : m_storage(std::move(storage))
    , m_clock(clock)
{}

QFuture<std::shared_ptr<PocketBaseClient>> BackendClients::pocketBase(const SyncBackendConfig &config)
{
    const QString address = withoutTrailingSlash(config.baseUrl);
    if (const auto found = m_pocketBase.constFind(address); found != m_pocketBase.constEnd())
        return *found;
    auto promise = std::make_shared<QPromise<std::shared_ptr<PocketBaseClient>>>();
    promise->start();
    // The future is taken before the promise is moved into the coroutine.
    QFuture<std::shared_ptr<PocketBaseClient>> future = promise->future();
    // Stored before the creation starts, so a second request for the address during the read finds
    // this future and no second client is made.
    m_pocketBase.insert(address, future);
    startDetached(createPocketBaseClient(address, m_storage, std::move(promise), m_cutOff),
                  QStringLiteral("Creating the PocketBase client"));
    return future;
}

QFuture<std::shared_ptr<CloudBaseClient>> BackendClients::cloudBase(const CloudBaseEnvironment &environment)
{
    const QString key = environment.key();
    if (const auto found = m_cloudBase.constFind(key); found != m_cloudBase.constEnd())
        return *found;
    auto client = std::make_shared<CloudBaseClient>(environment, QString(), m_clock);
    if (*m_cutOff)
        client->cutOff();
    auto future = QtFuture::makeReadyFuture(std::move(client));
    m_cloudBase.insert(key, future);
    return future;
}

void BackendClients::cutOff()
{
    *m_cutOff = true;
    // Copies: a waiter resumed by an abort may ask for another client.
    const QList<QFuture<std::shared_ptr<PocketBaseClient>>> pocketBase = m_pocketBase.values();
    for (const QFuture<std::shared_ptr<PocketBaseClient>> &made : pocketBase) {
        // result() would block on an unfinished future, and a finished one holds no result if its
        // promise was dropped early.
        if (made.isFinished() && made.resultCount() > 0)
            made.result()->cutOff();
    }
    const QList<QFuture<std::shared_ptr<CloudBaseClient>>> cloudBase = m_cloudBase.values();
    // These futures were created ready with a client, so result() neither waits nor lacks a value.
    for (const QFuture<std::shared_ptr<CloudBaseClient>> &made : cloudBase)
        made.result()->cutOff();
}

} // namespace vellora
