/*
 * Signs in through a browser page whose answer comes back later as an app link. authenticate()
 * issues a state, opens the page and suspends on a SignInWaiter; completeDesktopCallback() checks
 * an incoming link against m_expectedState and completes that waiter, or keeps the callback in
 * m_pending when no attempt waits. The next authenticate() then uses the pending code without
 * opening the browser. Only the latest state is accepted, since each new one overwrites the last.
 */
#include "data/signin/wechat_sign_in_service.h"

#include "core/app_constants.h"
#include "core/errors.h"
#include "core/text.h"

#include "vellora/build_settings.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace vellora {

namespace {

// The primary key wins by being present, even when its value is empty: "wechat_code=&code=abc"
// gives no code rather than "abc".
QString queryValue(const QUrlQuery &query, const QString &primary, const QString &fallback)
{
    const QString &key = query.hasQueryItem(primary) ? primary : fallback;
    return trimText(query.queryItemValue(key, QUrl::FullyDecoded));
}

QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

WeChatWebConfig WeChatWebConfig::fromBuild()
{
    return {QString::fromUtf8(build::weChatWebAppId), QString::fromUtf8(build::weChatOpenUrl),
            withoutTrailingSlash(AppConstants::webSiteBaseUrl()) + QStringLiteral("/wechat/callback")};
}

bool WeChatWebConfig::isWebConfigured() const
{
    return WeChatAuthConfig::isWebConfigured(appId);
}

namespace WeChatOAuth {

QUrl authorizeUri(const WeChatWebConfig &config, const QString &state)
{
    QUrl url(withoutTrailingSlash(config.openPlatformUrl) + QStringLiteral("/connect/qrconnect"));
    QUrlQuery query;
    // The callback address is encoded whole, so that characters such as "&" or "#" in it cannot be
    // read as part of this URL.
    query.setQueryItems(
        {{QStringLiteral("appid"), config.appId},
         {QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(config.callbackUrl))},
         {QStringLiteral("response_type"), QStringLiteral("code")},
         {QStringLiteral("scope"), QStringLiteral("snsapi_login")},
         {QStringLiteral("state"), state}});
    url.setQuery(query);
    url.setFragment(QStringLiteral("wechat_redirect"));
    return url;
}

QString stateFor(const QString &nonce)
{
    return QStringLiteral("macos.") + nonce;
}

std::optional<WeChatOAuthCallback> parse(const QUrl &link)
{
    const QUrlQuery query(link);
    const QString code = queryValue(query, QStringLiteral("wechat_code"), QStringLiteral("code"));
    if (code.isEmpty())
        return std::nullopt;
    return WeChatOAuthCallback{code, queryValue(query, QStringLiteral("wechat_state"), QStringLiteral("state"))};
}

bool isDesktopCallback(const QUrl &link)
{
    // Whole segments are compared: "/app/wechat/done" matches, "/wechat2" does not.
    const QString path = link.path();
    return link.host() == QLatin1String("wechat") || path == QLatin1String("/wechat")
           || path.split(u'/', Qt::SkipEmptyParts).contains(QLatin1String("wechat"));
}

} // namespace WeChatOAuth

WeChatSignInService::WeChatSignInService(WeChatWebConfig config, UrlOpener *browser)
    : m_config(std::move(config))
    , m_browser(browser)
{}

// The failure is signalled through the event loop, so the coroutine resumes after the service is
// gone; m_alive is cleared first and tells it to stop.
WeChatSignInService::~WeChatSignInService()
{
    *m_alive = false;
    // A waiting attempt ends rather than waiting for its timer.
    if (isWaiting())
        m_waiter->fail(std::make_exception_ptr(WeChatSignInCanceledException()));
}

QString WeChatSignInService::oauthNonce()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<WeChatSignInResult> WeChatSignInService::authenticate()
{
    if (!isWebConfigured())
        throw AppError(AppErrorCode::authWechatUnavailable);
    // Left by a link that came while nothing waited, for example just after a timeout.
    if (std::optional<WeChatOAuthCallback> pending = takePendingCallback())
        co_return WeChatSignInResult{pending->code};

    const QString state = WeChatOAuth::stateFor(oauthNonce());
    // Set before the browser opens, so that a quick callback finds it; from here on a link of the
    // previous attempt counts as foreign.
    m_expectedState = state;
    if (isWaiting())
        m_waiter->fail(std::make_exception_ptr(WeChatSignInCanceledException()));
    const std::shared_ptr<SignInWaiter> waiter = SignInWaiter::create();
    m_waiter = waiter;
    // Only while the attempt's own waiter is installed; a newer attempt's stays.
    const auto removeOwnWaiter = [this, waiter] {
        if (m_waiter == waiter)
            m_waiter.reset();
    };
    if (!m_browser || !m_browser->open(WeChatOAuth::authorizeUri(m_config, state))) {
        removeOwnWaiter();
        throw AppError(AppErrorCode::authWechatFailed);
    }

    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<bool> waiting = SignInWaiter::wait(waiter, m_timeout);
    const bool finished = co_await std::move(waiting);
    if (!*alive)
        throw WeChatSignInCanceledException();
    removeOwnWaiter();
    if (!finished) {
        // The state stays expected, so that a late callback of this attempt is still taken in.
        waiter->fail(std::make_exception_ptr(WeChatSignInCanceledException()));
        throw WeChatSignInCanceledException();
    }
    if (waiter->error())
        std::rethrow_exception(waiter->error());
    // The cast holds because this class calls complete() only with a WeChatOAuthCallback.
    co_return WeChatSignInResult{std::any_cast<WeChatOAuthCallback>(waiter->value()).code};
}

bool WeChatSignInService::completeDesktopCallback(const QUrl &link)
{
    const std::optional<WeChatOAuthCallback> callback = WeChatOAuth::parse(link);
    if (!callback)
        return false;
    // A bare "code" could belong to some other link, so it needs a WeChat host or path as well;
    // "wechat_code" is enough alone.
    if (!WeChatOAuth::isDesktopCallback(link) && !QUrlQuery(link).hasQueryItem(QStringLiteral("wechat_code")))
        return false;
    // With nothing waiting, a foreign callback is dropped but still returns true.
    if (callback->state.isEmpty() || !m_expectedState || callback->state != *m_expectedState) {
        // Not a state this app issued for its latest attempt (or one already spent).
        if (isWaiting())
            m_waiter->fail(std::make_exception_ptr(AppError(AppErrorCode::authWechatFailed)));
        return true;
    }
    if (isWaiting()) {
        // Spent here, so a second delivery of the same link signs in nobody.
        m_expectedState.reset();
        m_waiter->complete(*callback);
        return true;
    }
    // The state stays expected until the callback is taken, so the same link delivered again just
    // replaces it with an equal one.
    m_pending = callback;
    return true;
}

std::optional<WeChatOAuthCallback> WeChatSignInService::takePendingCallback()
{
    std::optional<WeChatOAuthCallback> pending = std::move(m_pending);
    // Moving from an optional leaves it engaged, so without the reset a moved-from callback would
    // be handed out next time.
    m_pending.reset();
    if (pending && m_expectedState && *m_expectedState == pending->state)
        m_expectedState.reset();
    return pending;
}

} // namespace vellora
