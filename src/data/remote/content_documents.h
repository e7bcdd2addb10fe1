#pragma once

#include "core/app_constants.h"
#include "core/json.h"

#include <QCoroTask>

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vellora {

// Where the read-only content documents (the to-do library, Nimbo's mutterings) come from: the
// content server of the build and the copies bundled as resources. Tests hand in a loopback
// server, a folder of their own or a short time limit.
struct ContentSourceOptions
{
    // The content server's root (scheme and host).
    QString contentServer = AppConstants::contentServerBaseUrl();
    // The folder of the bundled copies.
    QString assetFolder = QStringLiteral(":/assets/data");
    // The time limit of one address; none takes the document's own.
    std::optional<std::chrono::milliseconds> timeout{};
};

namespace content_documents {

// "en" for a code that is "en" in any letter case; "zh" for everything else, other languages too.
QString normalizeLanguageCode(const QString &code);
// The document language of a locale's language (Qt's codes are already the current ones).
QString languageCodeFor(const QLocale &locale);
// The JSON object a response body holds; FormatError when it is not JSON or not an object.
Json parseResponseBody(QByteArrayView body);
// The JSON object of a bundled copy; StateError when it cannot be read, FormatError as above.
Json readBundled(const QString &path);

} // namespace content_documents

// GETs of content documents over one QNetworkAccessManager. Requests in flight keep the manager
// alive after the client goes and are aborted then, so whatever awaits them always resumes
// (possibly before the destructor returns) instead of hanging on a reply that was deleted.
class ContentHttpClient
{
public:
    ContentHttpClient();
    ~ContentHttpClient();
    ContentHttpClient(const ContentHttpClient &) = delete;
    ContentHttpClient &operator=(const ContentHttpClient &) = delete;

    // The body of a status 200 answer that arrives within `timeout` (counted from the request to
    // the last byte); none for another status, a network failure, the time-out, or a client that
    // went away meanwhile. Never throws.
    QCoro::Task<std::optional<QByteArray>> get(QString address, std::chrono::milliseconds timeout);

    // What in-flight work holds on to: the manager and whether the client is gone.
    struct Shared
    {
        std::unique_ptr<QNetworkAccessManager> network;
        bool closed = false;
    };
    std::shared_ptr<Shared> shared() const { return m_shared; }

    static QCoro::Task<std::optional<QByteArray>> get(std::shared_ptr<Shared> shared, QString address,
                                                      std::chrono::milliseconds timeout);

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vellora
