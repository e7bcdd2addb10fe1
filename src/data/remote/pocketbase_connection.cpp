// Where a PocketBase client's session is stored, and which region a stored session belongs to.
#include "data/remote/pocketbase_client.h"

#include <QUrl>

namespace vellora {

namespace {

QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

// The key is built from the host alone, so addresses that differ in path, port or scheme share one
// stored session. Text without a host, such as a bare word, falls back to the shared key.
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
        // Equal flags mean neither region has a session or both do; neither case points to one
        // region, so no answer is given. An empty stored string counts as no session.
        if (inChina == abroad)
            co_return std::nullopt;
        co_return inChina ? AccountRegion::china : AccountRegion::international;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

} // namespace vellora
