/*
 * Runs a browser sign-in and returns the ID token issued for it. authenticate() makes a fresh
 * state and PKCE verifier, starts a loopback listener, opens the authorization page and suspends
 * until the listener finishes or the time runs out; exchangeCode() then posts the code with the
 * verifier to get the token. m_waiting holds the listener of the current attempt, so that
 * signOut(), the destructor and a newer attempt can end it. A browser wait that resumes after the
 * service is gone sees this through its own copy of m_alive.
 */
#include "data/signin/google_sign_in_service.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/text.h"

#include "vellora/build_settings.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace vellora {

namespace {

const QString kMissingCredential = QStringLiteral("未能获取 Google 登录凭证。");

// Random text from the system's secure generator, filled in 32-bit words: 4 words are 16 bytes and
// give 22 characters, 8 words are 32 bytes and give 43, the shortest length PKCE allows for a
// verifier.
QString randomBase64Url(qsizetype words)
{
    QByteArray bytes(words * 4, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The "name" claim of an ID token, for display only (the server checks the token itself).
std::optional<QString> nameClaim(const QString &idToken)
{
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded)
        return std::nullopt;
    // A payload that does not parse only costs the display name; the exception must not end a
    // sign-in that already has its token.
    try {
        const Json claims = json::parse(QByteArrayView(*decoded));
        if (claims.is_object() && claims.contains("name") && claims["name"].is_string())
            return trimmedOrNone(json::toQString(claims["name"]));
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The coroutine can be resumed from within the reply's own signal, so the reply must not be
// deleted on the spot.
struct DeleteLater
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

GoogleOAuthConfig GoogleOAuthConfig::fromBuild()
{
    return {QString::fromUtf8(build::googleClientId), QString::fromUtf8(build::googleAuthUrl),
            QString::fromUtf8(build::googleTokenUrl), QString::fromUtf8(build::googleClientSecret)};
}

bool GoogleOAuthConfig::isConfigured() const
{
    return !trimText(clientId).isEmpty() && !authorizationEndpoint.isEmpty() && !tokenEndpoint.isEmpty();
}

GoogleSignInService::GoogleSignInService(GoogleOAuthConfig config, UrlOpener *browser)
    : m_config(std::move(config))
    , m_browser(browser)
    , m_network(std::make_unique<QNetworkAccessManager>())
{}

GoogleSignInService::~GoogleSignInService()
{
    *m_alive = false;
    signOut();
}

void GoogleSignInService::signOut()
{
    // fail() only queues the signal, so the waiting coroutine resumes after this call, and its own
    // reference keeps the error readable once m_waiting is dropped.
    if (m_waiting)
        m_waiting->fail(std::make_exception_ptr(GoogleSignInCanceledException()));
    m_waiting.reset();
}

QString GoogleSignInService::codeChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<GoogleSignInResult> GoogleSignInService::authenticate()
{
    if (!m_config.isConfigured())
        throw AppError(AppErrorCode::authGoogleFailed);
    // The user chooses the account every time: nothing of an earlier attempt goes on.
    signOut();

    const QString state = randomBase64Url(4);
    const QString verifier = randomBase64Url(8);
    const std::shared_ptr<OAuthLoopbackListener> listener = OAuthLoopbackListener::create(state);
    if (!listener->listen())
        throw AppError(AppErrorCode::authGoogleFailed);
    m_waiting = listener;
    // Taken while the server still listens, because the port is only defined then; the exchange
    // must repeat exactly the URI sent to the browser.
    const QString redirectUri = listener->redirectUri();

    QUrl authorization(m_config.authorizationEndpoint);
    QUrlQuery query(authorization);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), trimText(m_config.clientId));
    // Encoded by hand because QUrlQuery would leave characters such as ":" and "/" as they are;
    // the spaces of the scope become "%20".
    query.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    query.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(QUrl::toPercentEncoding(QLatin1String(kScopes))));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    authorization.setQuery(query);
    if (!m_browser || !m_browser->open(authorization)) {
        listener->fail(std::make_exception_ptr(AppError(AppErrorCode::authGoogleFailed)));
        m_waiting.reset();
        throw AppError(AppErrorCode::authGoogleFailed);
    }

    const std::shared_ptr<bool> alive = m_alive;
    // The listener may have finished while the browser was being opened; its signal could then be
    // past, and waiting for it would take the whole timeout.
    if (!listener->isFinished()) {
        QCoro::Task<std::optional<std::tuple<>>> waiting =
            qCoro(listener.get(), &OAuthLoopbackListener::finished, m_timeout);
        co_await std::move(waiting);
    }
    // No member may be touched before this test; the listener and the flag are held by the
    // coroutine itself.
    if (!*alive)
        throw GoogleSignInCanceledException();
    // A newer attempt may have put its own listener here, which must stay.
    if (m_waiting == listener)
        m_waiting.reset();
    if (!listener->isFinished()) {
        // No answer from the browser in time: the user went away or closed it.
        listener->fail(std::make_exception_ptr(GoogleSignInCanceledException()));
        throw GoogleSignInCanceledException();
    }
    if (listener->error())
        std::rethrow_exception(listener->error());

    const QUrlQuery &answer = *listener->query();
    if (const QString error = answer.queryItemValue(QStringLiteral("error")); !error.isEmpty()) {
        if (error == QLatin1String("access_denied"))
            throw GoogleSignInCanceledException();
        qCWarning(lcAccount).noquote() << "Google sign-in refused:" << error;
        throw AppError(AppErrorCode::authGoogleFailed);
    }
    // Decoded here because exchangeCode() encodes again: "4%2F0A" becomes "4/0A" and is sent as
    // "4%2F0A", not as "4%252F0A".
    const QString code = trimText(answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
    if (code.isEmpty())
        throw AppError(AppErrorCode::authGoogleFailed);

    QCoro::Task<QString> exchanging = exchangeCode(code, redirectUri, verifier);
    const QString idToken = co_await std::move(exchanging);
    co_return GoogleSignInResult{idToken, nameClaim(idToken)};
}

QCoro::Task<QString> GoogleSignInService::exchangeCode(QString code, QString redirectUri, QString verifier)
{
    QUrlQuery form;
    // QUrlQuery leaves a "+" alone, which a form decoder reads as a space, so each value is
    // percent-encoded first and "+" goes out as "%2B".
    const auto add = [&form](const char *key, const QString &value) {
        form.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("grant_type", QStringLiteral("authorization_code"));
    add("code", code);
    add("redirect_uri", redirectUri);
    add("client_id", trimText(m_config.clientId));
    if (const QString secret = trimText(m_config.clientSecret); !secret.isEmpty())
        add("client_secret", secret);
    add("code_verifier", verifier);
    QNetworkRequest request{QUrl(m_config.tokenEndpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(30'000);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        m_network->post(request, form.query(QUrl::FullyEncoded).toLatin1()));
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    // Without an HTTP answer, as after a failed connection, the attribute is empty and reads as 0,
    // which the range test rejects.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (status < 200 || status >= 300) {
        qCWarning(lcAccount).noquote() << "The Google token endpoint answered" << status;
        throw AppError(AppErrorCode::authGoogleFailed);
    }
    // With exceptions off, a body that is not JSON gives a discarded value, which is no object and
    // so ends as a missing token.
    const Json answer = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    const QString idToken = answer.is_object() && answer.contains("id_token") && answer["id_token"].is_string()
                                ? trimText(json::toQString(answer["id_token"]))
                                : QString();
    if (idToken.isEmpty())
        throw StateError(kMissingCredential);
    co_return idToken;
}

} // namespace vellora
