#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "data/remote/pb_auth_storage.h"
#include "data/remote/pocketbase_auth_store.h"
#include "data/remote/sync_backend_config.h"

#include <QCoroTask>

#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vellora {

// A request the server refused, or one that got no answer at all (status 0: no connection, a
// time-out, an abort). Carries what PocketBase answers: the status, "message" and "data" (field
// errors). The text holds the status, the message and the field errors, so a caller that looks
// for the server's markers finds them in it.
class PocketBaseClientError : public VelloraException
{
public:
    // `response` is the parsed answer (an empty object when there was none or it was not JSON);
    // `detail` says why there was no answer.
    PocketBaseClientError(QString url, int status, Json response, const QString &detail = {});

    const QString &url() const { return m_url; }
    int status() const { return m_status; }
    // The answer's "message", or a general text when it has none.
    const QString &message() const { return m_message; }
    // The whole answer.
    const Json &response() const { return m_response; }
    // The answer's "data" object (empty when absent).
    const Json &data() const { return m_data; }
    // The seconds of the answer's "Retry-After" (a refusal for too many requests), when it gave any.
    const std::optional<int> &retryAfterSeconds() const { return m_retryAfterSeconds; }
    void setRetryAfterSeconds(std::optional<int> seconds) { m_retryAfterSeconds = seconds; }

private:
    QString m_url;
    int m_status;
    QString m_message;
    Json m_response;
    Json m_data;
    std::optional<int> m_retryAfterSeconds;
};

// A refused create or update because a unique index already holds the record: status 400 and a
// field error whose code, or the message, says "unique".
bool isPocketBaseUniqueConflictError(const std::exception &error);

// Values for the {:name} placeholders of a filter.
using PocketBaseFilterParams = QList<std::pair<QString, Json>>;

struct PocketBaseRequest
{
    QByteArray method = "GET";
    // Sent in this order; keys and values are percent-encoded.
    QList<std::pair<QString, QString>> query{};
    std::optional<Json> body{};
    // JSON text encoded beforehand (off the UI thread, for a large body); sent in place of `body`.
    QByteArray encodedBody{};
};

// An answer's body as it came off the wire, for the caller to decode where it likes: a large answer
// is better inflated and parsed off the UI thread, one the caller does not use not at all.
struct PocketBaseRawAnswer
{
    QByteArray body{};
    QByteArray contentEncoding{};

    // The body inflated (empty when unreadable). Safe on any thread.
    QByteArray decoded() const;
    // The decoded body as JSON: an empty object for an empty or unreadable one. Safe on any thread.
    Json parsed() const;
};

struct PocketBaseListOptions
{
    QString filter{};
    QString sort{};
    // The server then counts nothing: totalItems and totalPages are -1.
    bool skipTotal = false;
};

struct PocketBaseListResult
{
    qint64 page = 1;
    qint64 perPage = 0;
    qint64 totalItems = 0;
    qint64 totalPages = 0;
    QList<Json> items{};
};

// A client of the PocketBase REST API on one base address: records of a collection, the auth
// calls of an auth collection, and any other route through `send`. Every request carries the auth
// store's token. Lives on the UI thread; keep it alive until its calls complete.
class PocketBaseClient
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // `baseUrl` without a trailing "/"; without an auth store the session lives only in memory.
    explicit PocketBaseClient(QString baseUrl, std::shared_ptr<PocketBaseAuthStore> authStore = {});
    ~PocketBaseClient();
    PocketBaseClient(const PocketBaseClient &) = delete;
    PocketBaseClient &operator=(const PocketBaseClient &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }
    PocketBaseAuthStore &authStore() const { return *m_authStore; }
    // How long a request may go without any byte moving before it fails with status 0.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Aborts the requests under way and fails every later one at once, both with status 0: the
    // program is quitting and will not wait for the server.
    void cutOff();
    bool isCutOff() const { return m_cutOff; }

    // The filter with every {:name} replaced by its value as a filter literal, as PocketBase's own
    // SDKs bind them: text as a JSON string (quotes, backslashes and control characters escaped),
    // numbers and booleans as written, null as null, arrays and objects as the JSON string of their
    // JSON text. A value can never change what the filter means.
    static QString filter(QString raw, const PocketBaseFilterParams &params);

    // One request to `path` (from "/api/…"); the parsed JSON answer (an empty object for an empty
    // one). Throws PocketBaseClientError for a status of 400 or more or no answer.
    QCoro::Task<Json> send(QString path, PocketBaseRequest request);
    // `send` without decoding a successful answer (a refusal still throws, decoded).
    QCoro::Task<PocketBaseRawAnswer> sendRaw(QString path, PocketBaseRequest request);

    QCoro::Task<PocketBaseListResult> getList(QString collection, qint64 page, qint64 perPage,
                                              PocketBaseListOptions options = {});
    // getList's request, its answer left to listResultOf (on any thread).
    QCoro::Task<PocketBaseRawAnswer> getListRaw(QString collection, qint64 page, qint64 perPage,
                                                PocketBaseListOptions options = {});
    // A list answer as a result; the page and per-page count asked stand in for missing ones.
    static PocketBaseListResult listResultOf(Json answer, qint64 page, qint64 perPage);
    // The path of a collection's records ("/api/collections/<name>/records").
    static QString recordsPath(const QString &collection);
    QCoro::Task<Json> getOne(QString collection, QString id);
    QCoro::Task<Json> create(QString collection, Json body);
    QCoro::Task<Json> update(QString collection, QString id, Json body);
    QCoro::Task<void> remove(QString collection, QString id);

    // The auth calls save the answer's token and record in the auth store.
    QCoro::Task<Json> authWithPassword(QString collection, QString identity, QString password);
    // The id of the code request.
    QCoro::Task<QString> requestOtp(QString collection, QString email);
    QCoro::Task<Json> authWithOtp(QString collection, QString otpId, QString code);
    QCoro::Task<Json> authRefresh(QString collection);

    // "pocketbase.auth." followed by the address's host, or "pocketbase.auth" without a host.
    static QString authStorageKeyForUrl(const QString &url);
    // The region whose backend holds a stored session when exactly one of the two does; any
    // failure gives none.
    static QCoro::Task<std::optional<AccountRegion>>
    storedSessionRegion(std::shared_ptr<PbAuthStorage> storage,
                        SyncBackendAddresses addresses = SyncBackendAddresses::fromBuild());

private:
    QCoro::Task<Json> authenticate(QString path, Json body);

    QString m_baseUrl;
    std::shared_ptr<PocketBaseAuthStore> m_authStore;
    // Qt keeps at most 6 connections to one host per manager (each with its own network thread):
    // calls are spread over several, so more than 6 can be under way.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_networks;
    std::size_t m_nextNetwork = 0;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    bool m_cutOff = false;
};

} // namespace vellora
