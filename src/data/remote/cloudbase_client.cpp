/*
 * Talks JSON over HTTP to one CloudBase gateway. refreshSession, callFunction and sendAuth each
 * build a request and pass it to exchange(), which reduces the reply to a status, a parsed body
 * and an error text; status 0 stands for no answer. The requests read the access token from
 * m_session when they are built, and refreshSession replaces that session once its answer has
 * arrived. refreshSessionIfNeeded decides whether a refresh is due, and isAccessTokenExpiredError
 * tells a caller whether a failure is worth a forced one.
 */
#include "data/remote/cloudbase_client.h"

#include "data/remote/http_encoding.h"

#include "core/logging.h"

#include <QCoroNetworkReply>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace vellora {

namespace {

// A missing key, a value that is not a string and a body that is not an object all give an empty
// text, so callers need only one check.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? json::toQString(*found) : QString();
}

// A number sent as a string, such as "3600", counts as absent.
std::optional<qint64> integerOf(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    return json::truncatedInteger(*found);
}

struct Answer
{
    int status = 0;
    Json body{};
    QString detail{};
};

struct DeleteLater
{
    // The waiting coroutine may be resumed from one of the reply's own signals, where deleting the
    // reply directly is not allowed; the event loop deletes it later.
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

// None goes once the client is cut off: it answers as a request that got no answer.
QCoro::Task<Answer> exchange(bool cutOff, QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                             QByteArray body)
{
    if (cutOff)
        co_return Answer{.detail = QStringLiteral("Cut off: the program is quitting")};
    acceptGzipOnly(request);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->sendCustomRequest(request, method, body));
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    Answer answer;
    // Without an HTTP response the attribute is unset and toInt() gives 0. A 404 keeps its status
    // even though Qt also reports it as a reply error, so callers judge by status.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = readDecodedBody(*reply);
    if (!bytes.isEmpty()) {
        // Parsing without exceptions marks invalid text as discarded, which is then turned into
        // null: a 502 with an HTML page gives status 502 and a null body.
        answer.body = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (answer.body.is_discarded())
            answer.body = Json();
    }
    if (answer.status == 0)
        answer.detail = reply->errorString();
    co_return answer;
}

} // namespace

// The base class is built before the members, so the texts are still whole when the message is put
// together and are moved only afterwards. The name stands in for an empty code: 400 with
// "invalid_grant" begins "CloudBase auth error 400: invalid_grant".
CloudBaseAuthError::CloudBaseAuthError(int status, QString code, QString name, QString description)
    : VelloraException(
        QStringLiteral("CloudBase auth error %1: %2 %3").arg(status).arg(code.isEmpty() ? name : code, description))
    , m_status(status)
    , m_code(std::move(code))
    , m_name(std::move(name))
    , m_description(std::move(description))
{}

// The default address is made from m_environment, as the parameter has already been moved from;
// this relies on m_environment being declared before m_gatewayUrl.
CloudBaseClient::CloudBaseClient(CloudBaseEnvironment environment, QString gatewayUrl, const Clock &clock)
    : m_environment(std::move(environment))
    , m_gatewayUrl(gatewayUrl.isEmpty() ? defaultGatewayUrl(m_environment) : std::move(gatewayUrl))
    , m_clock(clock)
    , m_network(std::make_unique<QNetworkAccessManager>())
{}

CloudBaseClient::~CloudBaseClient() = default;

void CloudBaseClient::cutOff()
{
    // Set before the aborts, so a waiter that sends another request when resumed gets the cut-off
    // answer.
    m_cutOff = true;
    // As PocketBaseClient::cutOff: an abort resumes its waiter at once.
    QList<QPointer<QNetworkReply>> replies;
    // Replies are children of their network manager, so this finds the ones under way without a
    // separate list. The guarded pointers turn null if a resumed waiter causes a reply to be
    // deleted during the loop.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        replies.append(reply);
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QString CloudBaseClient::defaultGatewayUrl(const CloudBaseEnvironment &environment)
{
    return QStringLiteral("https://%1.api.tcloudbasegateway.com").arg(environment.envId);
}

QCoro::Task<CloudBaseSession> CloudBaseClient::refreshSession()
{
    if (!m_session || m_session->refreshToken.isEmpty())
        throw StateError(QStringLiteral("No CloudBase session to refresh"));
    QNetworkRequest request(QUrl(m_gatewayUrl + QStringLiteral("/auth/v1/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), m_language.toUtf8());
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // The session may be cleared or replaced while the answer is awaited.
    const QString sentRefreshToken = m_session->refreshToken;
    const Json body{{"grant_type", "refresh_token"}, {"refresh_token", json::toStd(sentRefreshToken)}};
    QCoro::Task<Answer> exchanging =
        exchange(m_cutOff, m_network.get(), request, QByteArrayLiteral("POST"), QByteArray::fromStdString(body.dump()));
    const Answer answer = co_await std::move(exchanging);
    // No answer and a refusal are thrown as different types, so a caller can tell an unreachable
    // service from a rejected token.
    if (answer.status == 0)
        throw StateError(QStringLiteral("The CloudBase session refresh got no answer: ") + answer.detail);
    if (answer.status >= 400) {
        QString description = textOf(answer.body, "error_description");
        if (description.isEmpty())
            description = textOf(answer.body, "message");
        throw CloudBaseAuthError(answer.status, textOf(answer.body, "code"), textOf(answer.body, "error"), description);
    }
    // Signed out or signed in anew meanwhile: this answer must not bring the old session back.
    if (!m_session || m_session->refreshToken != sentRefreshToken)
        throw StateError(QStringLiteral("The CloudBase session changed during its refresh"));
    CloudBaseSession session;
    session.accessToken = textOf(answer.body, "access_token");
    session.refreshToken = textOf(answer.body, "refresh_token");
    // An answer without a new refresh token leaves the sent one in use; otherwise the next refresh
    // would have nothing to send.
    if (session.refreshToken.isEmpty())
        session.refreshToken = sentRefreshToken;
    // "expires_at" wins and is kept in the unit it came in. "expires_in" is in seconds from now:
    // 3600 at 1700000000000 ms gives 1700003600000. With neither, the expiry stays unknown.
    if (answer.body.is_object()) {
        if (const auto expiresAt = integerOf(answer.body, "expires_at"))
            session.expiresAt = expiresAt;
        else if (const auto expiresIn = integerOf(answer.body, "expires_in"))
            session.expiresAt = m_clock.now().millisecondsSinceEpoch() + *expiresIn * 1000;
    }
    m_session = session;
    co_return session;
}

QCoro::Task<CloudBaseFunctionResponse> CloudBaseClient::callFunction(QString name, QByteArray method, QString path,
                                                                     Json data)
{
    QUrl url(m_gatewayUrl + QStringLiteral("/v1/functions/") + QString::fromLatin1(QUrl::toPercentEncoding(name))
             + (path == QLatin1String("/") ? QString() : path));
    url.setQuery(QStringLiteral("webfn=true"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), m_language.toUtf8());
    // While signed out the request still goes, just without the header.
    if (m_session && !m_session->accessToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_session->accessToken.toUtf8());
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    QCoro::Task<Answer> exchanging =
        exchange(m_cutOff, m_network.get(), request, method, QByteArray::fromStdString(data.dump()));
    Answer answer = co_await std::move(exchanging);

    CloudBaseFunctionResponse response;
    response.status = answer.status;
    response.ok = answer.status >= 200 && answer.status < 300;
    // A refusal is returned, not thrown. Without an answer the message is the network error and
    // the code stays empty.
    if (answer.status == 0) {
        response.message = answer.detail;
    } else if (!response.ok) {
        response.code = textOf(answer.body, "code");
        response.message = textOf(answer.body, "message");
    }
    // Moved last, because the code and message above are read from the same body. A refusal's body
    // is passed on too.
    response.data = std::move(answer.body);
    co_return response;
}

QCoro::Task<CloudBaseAuthAnswer> CloudBaseClient::sendAuth(QByteArray method, QString path, std::optional<Json> body)
{
    QNetworkRequest request(QUrl(m_gatewayUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept-Language"), m_language.toUtf8());
    if (m_session && !m_session->accessToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_session->accessToken.toUtf8());
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // No body sends zero bytes, whereas a null Json value would be sent as the text "null".
    const QByteArray bytes = body ? QByteArray::fromStdString(body->dump()) : QByteArray();
    QCoro::Task<Answer> exchanging = exchange(m_cutOff, m_network.get(), request, method, bytes);
    Answer answer = co_await std::move(exchanging);
    co_return CloudBaseAuthAnswer{answer.status, std::move(answer.body), std::move(answer.detail)};
}

bool CloudBaseClient::isAccessTokenNearExpiry(const CloudBaseSession &session, const DateTime &now)
{
    // A token of unknown expiry is used as it is; withFreshSession renews it only after the
    // service reports it expired.
    if (!session.expiresAt)
        return false;
    // 1700000000 is below the limit and becomes 1700000000000 ms. The token is then near expiry
    // from just after 1699999940000; with exactly 60 seconds left it is not yet.
    const qint64 expiryMs = *session.expiresAt <= 1'000'000'000'000LL ? *session.expiresAt * 1000 : *session.expiresAt;
    return now.millisecondsSinceEpoch() > expiryMs - kExpiryMarginMs;
}

QCoro::Task<bool> CloudBaseClient::refreshSessionIfNeeded(std::shared_ptr<CloudBaseClient> client, bool force)
{
    // This refers to the client's own session, which refreshSession replaces, so after the await
    // the returned copy is read instead.
    const std::optional<CloudBaseSession> &current = client->session();
    // Being signed out gives false even with `force`, and no request is sent.
    if (!current || current->accessToken.isEmpty())
        co_return false;
    if (!force && !isAccessTokenNearExpiry(*current, client->clock().now()))
        co_return true;
    // Every failure of the refresh, be it a refusal, no answer or a session changed meanwhile, is
    // logged and becomes false. refreshSession stores a session only at its end, so a failure
    // leaves the current one in place.
    try {
        QCoro::Task<CloudBaseSession> refreshing = client->refreshSession();
        const CloudBaseSession refreshed = co_await std::move(refreshing);
        co_return !refreshed.accessToken.isEmpty();
    } catch (const std::exception &error) {
        qCInfo(lcSync).noquote() << "The CloudBase session could not be refreshed:" << QString::fromUtf8(error.what());
        co_return false;
    }
}

bool CloudBaseClient::isAccessTokenExpiredError(const std::exception &error)
{
    static const QLatin1StringView expired("access_token_expired");
    if (const auto *auth = dynamic_cast<const CloudBaseAuthError *>(&error)) {
        // The OAuth name is used only when the service sent no code. A 401 counts as expired
        // whatever its texts say.
        const QString code = auth->code().isEmpty() ? auth->name() : auth->code();
        return code.toLower().contains(expired) || auth->description().toLower().contains(expired)
               || auth->status() == 401;
    }
    const auto *own = dynamic_cast<const VelloraException *>(&error);
    const QString text = (own ? own->text() : QString::fromUtf8(error.what())).toLower();
    // Other errors are judged by their text alone, lowercased first, and the misspelled form of
    // the code is matched as well.
    return text.contains(expired) || text.contains(QLatin1StringView("access_token_expried"));
}

} // namespace vellora
