/*
 * Loads phrase documents from the content server or from bundled files, after reducing the
 * language to "en" or "zh". tryLoadRemote hands over to a coroutine that turns a failed fetch, an
 * unreadable body or a document without phrases into nullopt. loadBundled reads synchronously and
 * throws when its last choice fails. Neither source falls back on the other; combining them is up
 * to the caller.
 */
#include "data/remote/nimbo_mutterings_remote_store.h"

#include "core/logging.h"

namespace vellora {

namespace {

// Takes everything by value and the shared HTTP block instead of the store, so a pending load does
// not depend on the store's lifetime.
QCoro::Task<std::optional<NimboMutteringsDocument>> loadRemote(std::shared_ptr<ContentHttpClient::Shared> http,
                                                               QString address, std::chrono::milliseconds timeout)
{
    auto fetching = ContentHttpClient::get(http, address, timeout);
    const std::optional<QByteArray> body = co_await std::move(fetching);
    if (!body)
        co_return std::nullopt;
    try {
        NimboMutteringsDocument document =
            NimboMutteringsDocument::fromJson(content_documents::parseResponseBody(*body));
        // An empty document counts as no answer, so it cannot replace phrases that are already on
        // show.
        if (!document.isEmpty())
            co_return document;
        qCInfo(lcData) << "The mutterings at" << address << "have no phrases";
    } catch (const std::exception &error) {
        qCInfo(lcData) << "The mutterings at" << address << "could not be read:" << error.what();
    }
    co_return std::nullopt;
}

} // namespace

NimboMutteringsRemoteStore::NimboMutteringsRemoteStore(ContentSourceOptions options)
    : m_options(std::move(options))
{}

QString NimboMutteringsRemoteStore::assetPathFor(const QString &language) const
{
    return m_options.assetFolder + QStringLiteral("/nimbo_mutterings.%1.json").arg(normalizeLanguageCode(language));
}

QCoro::Task<std::optional<NimboMutteringsDocument>> NimboMutteringsRemoteStore::tryLoadRemote(QString language)
{
    const QString address =
        AppConstants::nimboMutteringsUrlFor(normalizeLanguageCode(language), m_options.contentServer);
    // A time limit in the options takes precedence over kTimeout.
    return loadRemote(m_http.shared(), address, m_options.timeout.value_or(kTimeout));
}

NimboMutteringsDocument NimboMutteringsRemoteStore::loadBundled(const QString &language) const
{
    const QString code = normalizeLanguageCode(language);
    // Chinese skips the guarded attempt because it is the last resort itself. "fr" becomes "zh"
    // and is read once, below, where a failure reaches the caller; "en" gets a first try here.
    if (code != QLatin1String("zh")) {
        try {
            return NimboMutteringsDocument::fromJson(content_documents::readBundled(assetPathFor(code)));
        } catch (const std::exception &error) {
            qCWarning(lcData) << "The bundled mutterings of" << code << "could not be read:" << error.what();
        }
    }
    return NimboMutteringsDocument::fromJson(content_documents::readBundled(assetPathFor(QStringLiteral("zh"))));
}

} // namespace vellora
