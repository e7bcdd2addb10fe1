#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "data/remote/sync_backend_config.h"

#include <QCoroFuture>
#include <QCoroTask>

#include <QFuture>
#include <QNetworkAccessManager>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vellora {

// A signed-in CloudBase session.
struct CloudBaseSession
{
    QString accessToken{};
    QString refreshToken{};
    // When the access token expires, in seconds or milliseconds since the epoch (as the service
    // gave it); none when unknown.
    std::optional<qint64> expiresAt{};
};

// A refusal of the CloudBase authentication service.
class CloudBaseAuthError : public VelloraException
{
public:
    CloudBaseAuthError(int status, QString code, QString name, QString description);

    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    // The OAuth error name ("invalid_grant").
    const QString &name() const { return m_name; }
    const QString &description() const { return m_description; }

private:
    int m_status;
    QString m_code;
    QString m_name;
    QString m_description;
};

// What a cloud function answered.
struct CloudBaseFunctionResponse
{
    // A 2xx answer.
    bool ok = false;
    // 0 when there was no answer.
    int status = 0;
    // The refusal's "code" and "message" (a failed answer only).
    QString code{};
    QString message{};
    // The parsed answer (null when empty or not JSON).
    Json data{};
};

// What the auth service answered: the status (0 when there was no answer) and the parsed body
// (null when empty or not JSON).
struct CloudBaseAuthAnswer
{
    int status = 0;
    Json body{};
    QString detail{};

    bool ok() const { return status >= 200 && status < 300; }
};

// The CloudBase HTTP layer of one environment: the signed-in session with its refresh, and calls
// of cloud functions with the session's access token. Lives on the UI thread.
//   refresh:  POST <gateway>/auth/v1/token {"grant_type": "refresh_token", "refresh_token"}
//             → {"access_token", "refresh_token", "expires_in" | "expires_at"}
//   function: <method> <gateway>/v1/functions/<name><path>?webfn=true, the data as JSON body
//   account:  <method> <gateway>/auth/v1/<path> (sendAuth; the account service's requests)
class CloudBaseClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
    // A token this close to its expiry is refreshed before use.
    static constexpr qint64 kExpiryMarginMs = 60'000;

    // `gatewayUrl` empty: the environment's public gateway. `clock` must outlive the client.
    CloudBaseClient(CloudBaseEnvironment environment, QString gatewayUrl, const Clock &clock);
    ~CloudBaseClient();
    CloudBaseClient(const CloudBaseClient &) = delete;
    CloudBaseClient &operator=(const CloudBaseClient &) = delete;

    static QString defaultGatewayUrl(const CloudBaseEnvironment &environment);

    const CloudBaseEnvironment &environment() const { return m_environment; }
    const QString &language() const { return m_language; }
    const Clock &clock() const { return m_clock; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Aborts the requests under way and answers every later one at once as one without an answer
    // (status 0): the program is quitting and will not wait for the server.
    void cutOff();

    // The current session of the auth module, none while signed out.
    const std::optional<CloudBaseSession> &session() const { return m_session; }
    void setSession(std::optional<CloudBaseSession> session) { m_session = std::move(session); }
    // Trades the refresh token for a new session and keeps it. Throws CloudBaseAuthError when the
    // service refuses, StateError without a session or an answer.
    QCoro::Task<CloudBaseSession> refreshSession();

    QCoro::Task<CloudBaseFunctionResponse> callFunction(QString name, QByteArray method, QString path, Json data);
    // One request to the auth service (`path` from "/auth/v1/…"), with the access token when
    // signed in. Never throws for a refusal: the caller reads the answer.
    QCoro::Task<CloudBaseAuthAnswer> sendAuth(QByteArray method, QString path, std::optional<Json> body);

    // Whether a usable session exists afterwards; refreshes it when it is near expiry or `force`.
    static QCoro::Task<bool> refreshSessionIfNeeded(std::shared_ptr<CloudBaseClient> client, bool force = false);
    // Expiry values up to 10^12 are seconds, larger ones milliseconds; near means within the margin.
    static bool isAccessTokenNearExpiry(const CloudBaseSession &session, const DateTime &now);
    static bool isAccessTokenExpiredError(const std::exception &error);

    // Runs `action` on the client with a fresh session; after an expired-token failure it forces a
    // refresh and runs it once more. A failed refresh passes the first error on.
    template<typename T>
    static QCoro::Task<T> withFreshSession(QFuture<std::shared_ptr<CloudBaseClient>> clientFuture,
                                           std::function<QCoro::Task<T>(std::shared_ptr<CloudBaseClient>)> action);

private:
    CloudBaseEnvironment m_environment;
    QString m_gatewayUrl;
    QString m_language = QStringLiteral("zh-CN");
    const Clock &m_clock;
    std::optional<CloudBaseSession> m_session;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    bool m_cutOff = false;
};

template<typename T>
QCoro::Task<T> CloudBaseClient::withFreshSession(QFuture<std::shared_ptr<CloudBaseClient>> clientFuture,
                                                 std::function<QCoro::Task<T>(std::shared_ptr<CloudBaseClient>)> action)
{
    std::shared_ptr<CloudBaseClient> client = co_await clientFuture;
    QCoro::Task<bool> refreshing = refreshSessionIfNeeded(client);
    co_await std::move(refreshing);
    std::exception_ptr first;
    try {
        QCoro::Task<T> running = action(client);
        co_return co_await std::move(running);
    } catch (const std::exception &error) {
        if (!isAccessTokenExpiredError(error))
            throw;
        first = std::current_exception();
    }
    QCoro::Task<bool> forcing = refreshSessionIfNeeded(client, true);
    if (!co_await std::move(forcing))
        std::rethrow_exception(first);
    QCoro::Task<T> again = action(client);
    co_return co_await std::move(again);
}

} // namespace vellora
