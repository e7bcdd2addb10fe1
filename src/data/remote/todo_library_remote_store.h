#pragma once

#include "data/remote/content_documents.h"
#include "domain/library/todo_library_document.h"

#include <QCoroTask>

#include <QStringList>

#include <chrono>

namespace vellora {

// Loads the to-do library of a language: from the content server's addresses in order, else from
// the bundled copy. Nothing is kept between loads. The picker page owns one; when it goes, loads
// under way end with a StateError, possibly before its destructor returns.
class TodoLibraryRemoteStore
{
public:
    static constexpr std::chrono::milliseconds kTimeout{15000};

    explicit TodoLibraryRemoteStore(ContentSourceOptions options = {});

    static QString languageCodeFor(const QLocale &locale) { return content_documents::languageCodeFor(locale); }
    static QString normalizeLanguageCode(const QString &code) { return content_documents::normalizeLanguageCode(code); }
    static Json parseResponseBody(QByteArrayView body) { return content_documents::parseResponseBody(body); }

    // "<asset folder>/todo_library.<en|zh>.json".
    QString assetPathFor(const QString &language) const;
    // The server addresses of a language in the order tried; Chinese has its older one second.
    QStringList addressesFor(const QString &language) const;

    // The first server document of status 200 that reads and holds a profession; else the bundled
    // copy of the language, for English the Chinese one after it. Fails only when the bundled copy
    // to use last cannot be read.
    QCoro::Task<TodoLibraryDocument> load(QString language);

private:
    ContentSourceOptions m_options;
    ContentHttpClient m_http;
};

} // namespace vellora
