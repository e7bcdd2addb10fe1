#pragma once

#include "core/url_opener.h"
#include "data/signin/sign_in_waiter.h"

#include <QCoroTask>

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vellora {

struct WeChatSignInResult
{
    QString code;
};

// What a WeChat callback link carries.
struct WeChatOAuthCallback
{
    // Not empty, trimmed.
    QString code;
    // Trimmed; may be empty.
    QString state;
};

// The WeChat website login of this build: the application id, the open platform that serves the
// QR-code page and the product site's callback page, which sends the user back into the app with
// a link carrying "wechat_code" and "wechat_state" on the host or path "wechat".
struct WeChatWebConfig
{
    QString appId{};
    QString openPlatformUrl{};
    QString callbackUrl{};

    static WeChatWebConfig fromBuild();
    // The application id begins with "wx".
    bool isWebConfigured() const;
};

namespace WeChatOAuth {

// <open platform>/connect/qrconnect?appid&redirect_uri&response_type=code&scope=snsapi_login&state
// #wechat_redirect
QUrl authorizeUri(const WeChatWebConfig &config, const QString &state);
// "macos." followed by the nonce (the prefix the product's callback page expects).
QString stateFor(const QString &nonce);
// The code from "wechat_code", else "code"; the state from "wechat_state", else "state". None
// without a code.
std::optional<WeChatOAuthCallback> parse(const QUrl &link);
// The host is "wechat", the path is "/wechat", or one of its segments is "wechat".
bool isDesktopCallback(const QUrl &link);

} // namespace WeChatOAuth

// The desktop WeChat sign-in: opens the QR-code login page in the browser and waits up to 180
// seconds for the product site to send the user back through a deep link. The root owns the one
// instance and hands it to both the account state and its deep-link routing, so that they meet in
// the same object. Each state this app issues signs in at most once.
class WeChatSignInService
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{180'000};

    // The opener must outlive the service; none means no browser can be opened.
    WeChatSignInService(WeChatWebConfig config, UrlOpener *browser);
    ~WeChatSignInService();
    WeChatSignInService(const WeChatSignInService &) = delete;
    WeChatSignInService &operator=(const WeChatSignInService &) = delete;

    const WeChatWebConfig &config() const { return m_config; }
    bool isWebConfigured() const { return m_config.isWebConfigured(); }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // One attempt: a pending callback answers at once; otherwise a new state, the page in the
    // browser and the wait. Fails with AppError authWechatUnavailable (not configured) or
    // authWechatFailed (no browser, a callback with a foreign state), and with
    // WeChatSignInCanceledException after the timeout or when a newer attempt replaces it.
    QCoro::Task<WeChatSignInResult> authenticate();
    // Offers an incoming app link: true when it was a WeChat callback and was taken in (completing
    // the waiting attempt, failing it on a foreign state, or kept as the pending callback when
    // nothing waits), false when it is not one.
    bool completeDesktopCallback(const QUrl &link);
    // The pending callback, removed; taking one spends its state. None when there is none.
    std::optional<WeChatOAuthCallback> takePendingCallback();

    // 16 secure random bytes as base64url without "=" (22 characters).
    static QString oauthNonce();

private:
    bool isWaiting() const { return m_waiter && !m_waiter->isFinished(); }

    WeChatWebConfig m_config;
    UrlOpener *m_browser;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    // The state of the latest attempt; cleared once a callback with it is taken.
    std::optional<QString> m_expectedState;
    std::shared_ptr<SignInWaiter> m_waiter;
    std::optional<WeChatOAuthCallback> m_pending;
    // Cleared by the destructor; an attempt that resumes afterwards touches nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vellora
