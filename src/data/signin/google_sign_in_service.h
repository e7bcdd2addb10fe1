#pragma once

#include "core/url_opener.h"
#include "data/signin/oauth_loopback_listener.h"

#include <QCoroTask>

#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vellora {

struct GoogleSignInResult
{
    QString idToken;
    std::optional<QString> displayName{};
};

// Google's OAuth endpoints and this product's client id (build settings).
struct GoogleOAuthConfig
{
    QString clientId{};
    QString authorizationEndpoint{};
    QString tokenEndpoint{};
    // Google issues desktop clients a secret it does not treat as confidential and still asks for
    // it at the token endpoint; empty: none is sent.
    QString clientSecret{};

    static GoogleOAuthConfig fromBuild();
    bool isConfigured() const;
};

// Google sign-in as a desktop application does it: the OAuth 2.0 authorization-code flow with PKCE
// in the default browser, redirected to a one-shot listener on 127.0.0.1, the code then traded for
// the ID token at the token endpoint. Nothing of the Google session is kept on this computer.
class GoogleSignInService
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{300'000};
    static constexpr const char *kScopes = "openid email profile";

    // The opener must outlive the service; none means no browser can be opened.
    GoogleSignInService(GoogleOAuthConfig config, UrlOpener *browser);
    ~GoogleSignInService();
    GoogleSignInService(const GoogleSignInService &) = delete;
    GoogleSignInService &operator=(const GoogleSignInService &) = delete;

    const GoogleOAuthConfig &config() const { return m_config; }
    // How long the browser may take to come back.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Fails with GoogleSignInCanceledException when the user declines, no answer comes in time or
    // a newer attempt starts; with StateError "未能获取 Google 登录凭证。" when the token endpoint
    // gives no ID token; with AppError authGoogleFailed for anything else that goes wrong.
    QCoro::Task<GoogleSignInResult> authenticate();
    // Ends a waiting attempt; nothing else of Google is kept here.
    void signOut();

    // The PKCE challenge of a verifier: base64url of its SHA-256, without "=".
    static QString codeChallenge(const QString &verifier);

private:
    QCoro::Task<QString> exchangeCode(QString code, QString redirectUri, QString verifier);

    GoogleOAuthConfig m_config;
    UrlOpener *m_browser;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<OAuthLoopbackListener> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vellora
