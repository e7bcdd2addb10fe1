/*
 * Builds web page and document addresses from the build settings, which are read as UTF-8 text.
 * Legal pages and content documents choose their language by different rules: the former accept a
 * full language tag, the latter only an exact code. The overloads without a server delegate to
 * those with one, using the configured content server.
 */
#include "core/app_constants.h"

#include "vellora/build_settings.h"

#include <QRegularExpression>

namespace vellora {

namespace {

QString legalPage(const QString &languageTag, QLatin1String path)
{
    // Chinese pages sit at the site root and English ones under "/en": "en-US" with the terms path
    // gives "/en/terms-of-use/" after the base, "fr" gives "/terms-of-use/".
    const QString prefix =
        AppConstants::legalLanguageCode(languageTag) == QLatin1String("en") ? QStringLiteral("/en") : QString();
    return AppConstants::webSiteBaseUrl() + prefix + path;
}

QString contentDocuments(const QString &contentServer)
{
    return contentServer + QLatin1String("/CDN/Android/Release/2.3/");
}

QString contentDocument(const QString &languageCode, QLatin1String name, const QString &contentServer)
{
    // A tag such as "en-US" is not equal to "en" and selects the Chinese document, so callers must
    // pass the bare code.
    const QLatin1String language(languageCode == QLatin1String("en") ? "en" : "zh");
    return contentDocuments(contentServer) + name + u'.' + language + QLatin1String(".json");
}

} // namespace

QString AppConstants::legalLanguageCode(const QString &languageTag)
{
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Splitting an empty tag still yields one empty part, so constFirst is valid and the result is
    // "zh".
    const QString first = languageTag.toLower().split(separators).constFirst();
    return first == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
}

QString AppConstants::aboutTermsUrlFor(const QString &languageTag)
{
    return legalPage(languageTag, QLatin1String("/terms-of-use/"));
}

QString AppConstants::aboutPrivacyUrlFor(const QString &languageTag)
{
    return legalPage(languageTag, QLatin1String("/privacy-policy/"));
}

QString AppConstants::aboutPersonalInfoListUrlFor(const QString &languageTag)
{
    return legalPage(languageTag, QLatin1String("/personal-info-list/"));
}

QString AppConstants::publicTodoLibraryUrlFor(const QString &languageCode)
{
    return publicTodoLibraryUrlFor(languageCode, contentServerBaseUrl());
}

QString AppConstants::publicTodoLibraryUrlFor(const QString &languageCode, const QString &contentServer)
{
    return contentDocument(languageCode, QLatin1String("todo_library"), contentServer);
}

QString AppConstants::nimboMutteringsUrlFor(const QString &languageCode)
{
    return nimboMutteringsUrlFor(languageCode, contentServerBaseUrl());
}

QString AppConstants::nimboMutteringsUrlFor(const QString &languageCode, const QString &contentServer)
{
    return contentDocument(languageCode, QLatin1String("nimbo_mutterings"), contentServer);
}

QString AppConstants::legacyTodoLibraryUrl(const QString &contentServer)
{
    return contentDocuments(contentServer) + QLatin1String("todo_library.json");
}

bool AppConstants::isPinnedSmartListId(const QString &id)
{
    // Exact, case-sensitive comparison; the id is not trimmed first.
    return id == QLatin1String(smartListNimbo) || id == QLatin1String(smartListToday)
           || id == QLatin1String(smartListImportant);
}

QString AppConstants::webSiteBaseUrl()
{
    return QString::fromUtf8(build::webSiteBaseUrl);
}

QString AppConstants::contentServerBaseUrl()
{
    return QString::fromUtf8(build::contentServerBaseUrl);
}

QString AppConstants::supportEmail()
{
    return QString::fromUtf8(build::supportEmail);
}

QString AppConstants::legalText(int year)
{
    // Replaces each occurrence of the placeholder; a text without it comes back unchanged.
    return QString::fromUtf8(build::legalText).replace(QLatin1String("{year}"), QString::number(year));
}

QString AppConstants::appStoreId()
{
    return QString::fromUtf8(build::appStoreId);
}

bool WeChatAuthConfig::isWebConfigured()
{
    return isWebConfigured(QString::fromUtf8(build::weChatWebAppId));
}

bool WeChatAuthConfig::isWebConfigured(const QString &appId)
{
    // Only the case-sensitive prefix is tested, so an empty id counts as not configured.
    return appId.startsWith(QLatin1String("wx"));
}

} // namespace vellora
