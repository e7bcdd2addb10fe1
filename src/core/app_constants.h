#pragma once

#include <QString>

namespace vellora {

// Addresses of the product's web pages and remote documents, from the build settings.
class AppConstants
{
public:
    static constexpr auto smartListNimbo = "smart_list:nimbo";
    static constexpr auto smartListToday = "smart_list:today";
    static constexpr auto smartListImportant = "smart_list:important";

    // "en" when the tag's first part (split at "-" and "_", lower-cased) is "en", else "zh".
    static QString legalLanguageCode(const QString &languageTag);

    static QString aboutTermsUrlFor(const QString &languageTag);
    static QString aboutPrivacyUrlFor(const QString &languageTag);
    static QString aboutPersonalInfoListUrlFor(const QString &languageTag);

    // English only for the exact code "en"; every other code gets the Chinese document. The forms
    // with a server take another content server's root (tests run one on loopback).
    static QString publicTodoLibraryUrlFor(const QString &languageCode);
    static QString publicTodoLibraryUrlFor(const QString &languageCode, const QString &contentServer);
    static QString nimboMutteringsUrlFor(const QString &languageCode);
    static QString nimboMutteringsUrlFor(const QString &languageCode, const QString &contentServer);
    // The address the Chinese library had before the documents were published per language.
    static QString legacyTodoLibraryUrl(const QString &contentServer);

    static bool isPinnedSmartListId(const QString &id);

    static QString webSiteBaseUrl();
    static QString contentServerBaseUrl();
    static QString supportEmail();
    // The maker's legal line under the about page, "{year}" in it replaced by `year`.
    static QString legalText(int year);
    // The app's identifier in the app store; empty where there is none.
    static QString appStoreId();
};

class WeChatAuthConfig
{
public:
    // True when the configured WeChat web application id begins with "wx".
    static bool isWebConfigured();
    static bool isWebConfigured(const QString &appId);
};

} // namespace vellora
