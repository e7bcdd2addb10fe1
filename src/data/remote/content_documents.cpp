/*
 * Fetches content documents over HTTP and reads JSON objects from response bodies or bundled
 * files, with language codes reduced to "en" or "zh". A running get co-owns the Shared block with
 * its client and so can outlive it. The client's destructor marks the block closed and aborts the
 * open replies; get reads that mark before it sends and again after it has waited. A failed fetch
 * comes back as nullopt, whereas parsing and bundled reads throw.
 */
#include "data/remote/content_documents.h"

#include "core/errors.h"
#include "core/logging.h"

#include <QCoroNetworkReply>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace vellora {

namespace content_documents {

QString normalizeLanguageCode(const QString &code)
{
    // The whole code is compared, so "EN" gives "en" but "en-US" gives "zh".
    return code.toLower() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
}

QString languageCodeFor(const QLocale &locale)
{
    // Only the language part of the locale is used, so a British English locale still gives "en".
    return normalizeLanguageCode(QLocale::languageToCode(locale.language()));
}

Json parseResponseBody(QByteArrayView body)
{
    Json parsed = json::parse(body);
    if (!parsed.is_object())
        throw FormatError(QStringLiteral("The document is not a JSON object"));
    return parsed;
}

Json readBundled(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("The bundled copy %1 could not be opened: %2").arg(path, file.errorString()));
    return parseResponseBody(file.readAll());
}

} // namespace content_documents

ContentHttpClient::ContentHttpClient()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->network = std::make_unique<QNetworkAccessManager>();
}

ContentHttpClient::~ContentHttpClient()
{
    // Must come before the aborts, since a waiter may resume inside the loop below and reads this
    // flag at once.
    m_shared->closed = true;
    // An abort finishes the reply at once; its waiter resumes and finds the client closed.
    for (QNetworkReply *reply : m_shared->network->findChildren<QNetworkReply *>())
        reply->abort();
}

QCoro::Task<std::optional<QByteArray>> ContentHttpClient::get(QString address, std::chrono::milliseconds timeout)
{
    // The coroutine holds the shared block and not `this`, so it may go on after the client is
    // destroyed.
    return get(m_shared, std::move(address), timeout);
}

QCoro::Task<std::optional<QByteArray>> ContentHttpClient::get(std::shared_ptr<Shared> shared, QString address,
                                                              std::chrono::milliseconds timeout)
{
    if (shared->closed)
        co_return std::nullopt;
    struct DeleteLater
    {
        // Deletion is deferred because the waiter can resume and drop the reply while abort() is
        // still running on it.
        void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
    };
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply, DeleteLater> reply(shared->network->get(request));
    // The whole transfer counts: a transfer time-out alone would let a server that trickles bytes
    // hold the load for ever. The timer goes with this frame.
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [raw = reply.get(), &timedOut] {
        // Set before abort(), which can resume the wait below at once; the flag then tells a
        // time-out from other failures.
        timedOut = true;
        raw->abort();
    });
    limit.start(timeout);
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    limit.stop();

    if (shared->closed)
        co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut) {
        qCInfo(lcData) << "No answer from" << address << "within" << timeout.count() << "ms";
        co_return std::nullopt;
    }
    // Without an HTTP answer the status attribute is unset and reads as 0. The error is tested as
    // well, because a transfer can break off after a 200 header.
    if (status != 200 || reply->error() != QNetworkReply::NoError) {
        qCInfo(lcData) << "The content document" << address << "gave nothing: status" << status << reply->errorString();
        co_return std::nullopt;
    }
    qCInfo(lcData) << "Fetched" << address;
    co_return reply->readAll();
}

} // namespace vellora
