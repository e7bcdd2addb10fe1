/*
 * Loads a language's to-do library by trying server addresses in order and then the bundled files.
 * The store only works out addresses, assets and timeout; loadLibrary does the waiting on its own
 * copy of them, and readBundledLibrary is its last resort.
 */
#include "data/remote/todo_library_remote_store.h"

#include "core/errors.h"
#include "core/logging.h"

namespace vellora {

namespace {

// What one load needs, copied out of the store so the load never touches a store that went away.
struct LibraryLoad
{
    // Shared ownership keeps the client's state alive, so `closed` can still be read after the
    // store is gone.
    std::shared_ptr<ContentHttpClient::Shared> http;
    QStringList addresses;
    std::chrono::milliseconds timeout;
    QStringList assets;
};

TodoLibraryDocument readBundledLibrary(const QStringList &assets)
{
    // The loop has no bound of its own: it ends with a readable asset or by rethrowing the last
    // one's error. `assets` must therefore not be empty; load() passes one for "zh" and two
    // otherwise.
    for (qsizetype i = 0;; ++i) {
        try {
            return TodoLibraryDocument::fromJson(content_documents::readBundled(assets[i]));
        } catch (const std::exception &error) {
            qCWarning(lcData) << "The bundled library" << assets[i] << "could not be read:" << error.what();
            if (i + 1 == assets.size())
                throw;
        }
    }
}

QCoro::Task<TodoLibraryDocument> loadLibrary(LibraryLoad load)
{
    for (const QString &address : std::as_const(load.addresses)) {
        auto fetching = ContentHttpClient::get(load.http, address, load.timeout);
        const std::optional<QByteArray> body = co_await std::move(fetching);
        // Checked before the body, because a closed client must end the load rather than count as
        // a failed address and move on to the next. It stands outside the try below, whose catch
        // would swallow the StateError.
        if (load.http->closed)
            throw StateError(QStringLiteral("The library was closed while it loaded"));
        if (!body)
            continue;
        try {
            TodoLibraryDocument document = TodoLibraryDocument::fromJson(content_documents::parseResponseBody(*body));
            if (!document.professions.isEmpty())
                co_return document;
            qCInfo(lcData) << "The library at" << address << "has no professions";
        } catch (const std::exception &error) {
            qCInfo(lcData) << "The library at" << address << "could not be read:" << error.what();
        }
    }
    co_return readBundledLibrary(load.assets);
}

} // namespace

TodoLibraryRemoteStore::TodoLibraryRemoteStore(ContentSourceOptions options)
    : m_options(std::move(options))
{}

QString TodoLibraryRemoteStore::assetPathFor(const QString &language) const
{
    return m_options.assetFolder + QStringLiteral("/todo_library.%1.json").arg(normalizeLanguageCode(language));
}

QStringList TodoLibraryRemoteStore::addressesFor(const QString &language) const
{
    const QString code = normalizeLanguageCode(language);
    QStringList addresses{AppConstants::publicTodoLibraryUrlFor(code, m_options.contentServer)};
    if (code == QLatin1String("zh"))
        addresses.append(AppConstants::legacyTodoLibraryUrl(m_options.contentServer));
    return addresses;
}

QCoro::Task<TodoLibraryDocument> TodoLibraryRemoteStore::load(QString language)
{
    const QString code = normalizeLanguageCode(language);
    QStringList assets{assetPathFor(code)};
    if (code != QLatin1String("zh"))
        assets.append(assetPathFor(QStringLiteral("zh")));
    // This method is no coroutine itself: the members are read before it returns, and the task
    // works on the copied LibraryLoad without using `this`.
    return loadLibrary(LibraryLoad{
        .http = m_http.shared(),
        .addresses = addressesFor(code),
        .timeout = m_options.timeout.value_or(kTimeout),
        .assets = std::move(assets),
    });
}

} // namespace vellora
