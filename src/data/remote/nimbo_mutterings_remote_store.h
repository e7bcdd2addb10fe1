#pragma once

#include "data/remote/content_documents.h"
#include "domain/nimbo/nimbo_mutterings_document.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace vellora {

// Nimbo's idle phrases of a language, as two separate sources: the home page shows the bundled
// ones at once and swaps in the server's when they arrive. Nothing is kept between loads.
class NimboMutteringsRemoteStore
{
public:
    static constexpr std::chrono::milliseconds kTimeout{8000};

    explicit NimboMutteringsRemoteStore(ContentSourceOptions options = {});

    static QString languageCodeFor(const QLocale &locale) { return content_documents::languageCodeFor(locale); }
    static QString normalizeLanguageCode(const QString &code) { return content_documents::normalizeLanguageCode(code); }
    static Json parseResponseBody(QByteArrayView body) { return content_documents::parseResponseBody(body); }

    // "<asset folder>/nimbo_mutterings.<en|zh>.json".
    QString assetPathFor(const QString &language) const;

    // The server's document when it answers 200 in time with at least one phrase; else none.
    // Never throws.
    QCoro::Task<std::optional<NimboMutteringsDocument>> tryLoadRemote(QString language);
    // The bundled copy of the language, for English the Chinese one when the English one cannot be
    // read. Throws when the copy to use last cannot be read.
    NimboMutteringsDocument loadBundled(const QString &language) const;

private:
    ContentSourceOptions m_options;
    ContentHttpClient m_http;
};

} // namespace vellora
