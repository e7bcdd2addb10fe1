/*
 * Signs a user in with an e-mailed code over the CloudBase auth endpoints, then reads or edits
 * that account. A code request leaves its verification id in the service; the confirmation trades
 * id and code for a token, and the token for a session that it installs in the client. Profile
 * reads depend on that session and allow one forced refresh when the access token has expired.
 * Answers come back as a status with a JSON body, which the helpers at the top turn into plain
 * text, a refusal or an exception.
 */
#include "data/account/cloudbase_auth_service.h"

#include "core/errors.h"
#include "core/text.h"

#include <QCoroFuture>

namespace vellora {

namespace {

// A missing key, a non-object and a non-string value all read as empty, so callers need a single
// test. A numeric "code" is therefore empty too.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? json::toQString(*found) : QString();
}

// The refusal's own words (not its code), or empty.
QString refusalMessage(const CloudBaseAuthAnswer &answer)
{
    // Blank text falls through to the next key: {"error_description": " ", "message": "Denied"}
    // gives "Denied".
    for (const char *key : {"error_description", "message"}) {
        if (const QString text = trimText(textOf(answer.body, key)); !text.isEmpty())
            return text;
    }
    return {};
}

// An "error" key makes the answer a refusal even under an ok status; its value is not looked at.
bool isRefusal(const CloudBaseAuthAnswer &answer)
{
    return !answer.ok() || (answer.body.is_object() && answer.body.contains("error"));
}

QString firstNonBlank(const Json &metadata, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        // Trimming serves the test alone; the text is returned with its spaces.
        if (const QString text = textOf(metadata, key); !trimText(text).isEmpty())
            return text;
    }
    return {};
}

// The session read; an expired token arrives as CloudBaseAuthError, so that the caller can tell.
QCoro::Task<Json> readSession(std::shared_ptr<CloudBaseClient> client)
{
    // The shared pointer is a by-value parameter, so the coroutine frame keeps the client alive
    // while the request is pending.
    QCoro::Task<CloudBaseAuthAnswer> reading =
        client->sendAuth("GET", QStringLiteral("/auth/v1/session"), std::nullopt);
    const CloudBaseAuthAnswer answer = co_await std::move(reading);
    // Status 0 means that no HTTP answer came, so there is no refusal to describe and only the
    // detail is passed on.
    if (answer.status == 0)
        throw StateError(QStringLiteral("The CloudBase session read got no answer: ") + answer.detail);
    if (!answer.ok())
        throw CloudBaseAuthError(answer.status, textOf(answer.body, "code"), textOf(answer.body, "error"),
                                 refusalMessage(answer));
    co_return answer.body;
}

SyncUserProfile profileOfSession(const Json &data)
{
    Json user;
    // A top-level user wins over one nested in "session". With neither, the user stays null, its
    // id reads as empty and the empty profile is returned.
    if (data.is_object() && data.contains("user") && data["user"].is_object())
        user = data["user"];
    else if (data.is_object() && data.contains("session") && data["session"].is_object()
             && data["session"].contains("user") && data["session"]["user"].is_object())
        user = data["session"]["user"];
    QString id = textOf(user, "id");
    if (id.isEmpty())
        id = textOf(user, "sub");
    if (id.isEmpty())
        return {};
    SyncUserProfile profile;
    profile.id = id;
    if (user.contains("email") && user["email"].is_string())
        profile.email = textOf(user, "email");
    const Json metadata = user.contains("user_metadata") ? user["user_metadata"] : Json();
    // The first key with visible text wins: {"name": " ", "nickName": "Lin"} gives "Lin". Without
    // one the name is an empty string, not an unset value.
    profile.name = firstNonBlank(metadata, {"name", "nickName", "username"});
    return profile;
}

} // namespace

CloudBaseAuthService::CloudBaseAuthService(QFuture<std::shared_ptr<CloudBaseClient>> client)
    : m_client(std::move(client))
{}

QCoro::Task<std::shared_ptr<CloudBaseClient>> CloudBaseAuthService::client()
{
    // Copies of a QFuture share one result, so the member stays ready for later calls.
    QFuture<std::shared_ptr<CloudBaseClient>> pending = m_client;
    co_return co_await pending;
}

QCoro::Task<SyncUserProfile> CloudBaseAuthService::currentUserProfile()
{
    std::shared_ptr<CloudBaseClient> client = co_await this->client();
    QCoro::Task<bool> refreshing = CloudBaseClient::refreshSessionIfNeeded(client);
    co_await std::move(refreshing);
    // Looked at after the refresh attempt, because the session as it stands then decides whether
    // there is anyone to read.
    if (!client->session())
        co_return SyncUserProfile{};
    try {
        QCoro::Task<Json> reading = readSession(client);
        const Json data = co_await std::move(reading);
        co_return profileOfSession(data);
    } catch (const std::exception &error) {
        // co_await is not allowed inside a handler, so the expired case leaves the try block and
        // the retry runs below.
        if (!CloudBaseClient::isAccessTokenExpiredError(error))
            throw;
    }
    // The access token expired: one forced refresh, then one more read.
    QCoro::Task<bool> forcing = CloudBaseClient::refreshSessionIfNeeded(client, true);
    if (!co_await std::move(forcing))
        co_return SyncUserProfile{};
    // This read is outside the try block: a second failure, expiry included, goes to the caller
    // instead of looping.
    QCoro::Task<Json> again = readSession(client);
    const Json data = co_await std::move(again);
    co_return profileOfSession(data);
}

QCoro::Task<std::optional<QString>> CloudBaseAuthService::currentUserId()
{
    // Goes through the whole profile read, so asking for the id alone can cost requests and a
    // token refresh.
    QCoro::Task<SyncUserProfile> reading = currentUserProfile();
    const SyncUserProfile profile = co_await std::move(reading);
    co_return profile.id;
}

QCoro::Task<void> CloudBaseAuthService::requestEmailOtp(QString email)
{
    std::shared_ptr<CloudBaseClient> client = co_await this->client();
    const QString address = trimText(email);
    if (address.isEmpty() || !address.contains(u'@'))
        throw AppError(AppErrorCode::authInvalidEmail);
    QCoro::Task<CloudBaseAuthAnswer> requesting = client->sendAuth(
        "POST", QStringLiteral("/auth/v1/verification"), Json{{"email", json::toStd(address)}, {"target", "ANY"}});
    const CloudBaseAuthAnswer answer = co_await std::move(requesting);
    const QString verificationId = textOf(answer.body, "verification_id");
    // Without an id the code could not be confirmed later, so an ok answer that lacks one also
    // fails.
    if (isRefusal(answer) || verificationId.isEmpty()) {
        const QString message = refusalMessage(answer);
        throw StateError(message.isEmpty() ? QStringLiteral("验证码发送失败，请稍后重试。") : message);
    }
    // Assigned on success only: a refused request leaves an earlier id in place.
    m_pendingVerificationId = verificationId;
}

QCoro::Task<QString> CloudBaseAuthService::verifyEmailOtp(QString code)
{
    std::shared_ptr<CloudBaseClient> client = co_await this->client();
    if (!m_pendingVerificationId)
        throw StateError(QStringLiteral("请先请求邮箱验证码。"));
    // Copied out because the member may change while the requests below are suspended.
    const QString verificationId = *m_pendingVerificationId;
    const auto refused = [](const CloudBaseAuthAnswer &answer) {
        const QString message = refusalMessage(answer);
        return StateError(message.isEmpty() ? QStringLiteral("验证码无效或已过期。") : message);
    };

    QCoro::Task<CloudBaseAuthAnswer> verifying = client->sendAuth(
        "POST", QStringLiteral("/auth/v1/verification/verify"),
        Json{{"verification_id", json::toStd(verificationId)}, {"verification_code", json::toStd(trimText(code))}});
    const CloudBaseAuthAnswer verified = co_await std::move(verifying);
    const QString verificationToken = textOf(verified.body, "verification_token");
    if (isRefusal(verified) || verificationToken.isEmpty())
        throw refused(verified);

    QCoro::Task<CloudBaseAuthAnswer> signingIn = client->sendAuth(
        "POST", QStringLiteral("/auth/v1/signin"), Json{{"verification_token", json::toStd(verificationToken)}});
    const CloudBaseAuthAnswer signedIn = co_await std::move(signingIn);
    if (isRefusal(signedIn))
        throw refused(signedIn);
    // Checked before the session is built, so an answer without a user leaves the client's session
    // as it was.
    if (textOf(signedIn.body, "sub").isEmpty())
        throw StateError(QStringLiteral("CloudBase 未返回已登录用户。"));
    CloudBaseSession session;
    session.accessToken = textOf(signedIn.body, "access_token");
    session.refreshToken = textOf(signedIn.body, "refresh_token");
    // The lifetime is in seconds and the deadline in milliseconds: 7200 at clock time 1000000
    // gives 8200000. Without an integer here expiresAt keeps its default.
    if (signedIn.body.contains("expires_in") && signedIn.body["expires_in"].is_number_integer())
        session.expiresAt =
            client->clock().now().millisecondsSinceEpoch() + signedIn.body["expires_in"].get<qint64>() * 1000;
    // Must come before currentUserId(), which returns nothing while the client has no session.
    client->setSession(session);
    m_pendingVerificationId.reset();

    QCoro::Task<std::optional<QString>> reading = currentUserId();
    const std::optional<QString> userId = co_await std::move(reading);
    if (!userId || userId->isEmpty())
        throw StateError(QStringLiteral("登录成功但会话尚未就绪，请稍后重试同步。"));
    co_return *userId;
}

QCoro::Task<void> CloudBaseAuthService::updateUserName(QString name)
{
    const QString trimmed = trimText(name);
    // QString counts UTF-16 units, so an emoji outside the basic plane takes two of the 32. An
    // empty name passes.
    if (trimmed.size() > kNameMaxLength)
        throw StateError(QStringLiteral("昵称不能超过 32 个字符。"));
    std::function<QCoro::Task<CloudBaseAuthAnswer>(std::shared_ptr<CloudBaseClient>)> update =
        [trimmed](std::shared_ptr<CloudBaseClient> client) -> QCoro::Task<CloudBaseAuthAnswer> {
        QCoro::Task<CloudBaseAuthAnswer> sending =
            client->sendAuth("PATCH", QStringLiteral("/auth/v1/user/me"), Json{{"name", json::toStd(trimmed)}});
        CloudBaseAuthAnswer answer = co_await std::move(sending);
        // A 401 leaves as an exception, as in readSession(); other refusals return as answers and
        // are worded after the call.
        if (answer.status == 401)
            throw CloudBaseAuthError(answer.status, textOf(answer.body, "code"), textOf(answer.body, "error"),
                                     refusalMessage(answer));
        co_return answer;
    };
    QCoro::Task<CloudBaseAuthAnswer> updating = CloudBaseClient::withFreshSession(m_client, std::move(update));
    const CloudBaseAuthAnswer answer = co_await std::move(updating);
    if (isRefusal(answer)) {
        const QString message = refusalMessage(answer);
        throw StateError(message.isEmpty() ? QStringLiteral("昵称更新失败，请稍后重试。") : message);
    }
}

QCoro::Task<void> CloudBaseAuthService::signOut()
{
    std::shared_ptr<CloudBaseClient> client = co_await this->client();
    // Sign-out sends no request of its own. Dropping the pending id as well means a code requested
    // earlier can no longer be confirmed.
    client->setSession(std::nullopt);
    m_pendingVerificationId.reset();
}

} // namespace vellora
