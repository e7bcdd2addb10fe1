/*
 * Talks to a PocketBase server over HTTP: it builds paths and queries, sends requests and turns
 * refusals and missing answers into exceptions. The record and auth calls shape a request and pass
 * it through send or getListRaw to sendRaw, the one place that starts network requests; it adds
 * the auth store's token, takes the network managers in turn and checks the status. Successful
 * auth calls write the new session back into that store, so later requests carry it. Once cutOff
 * has run, sendRaw refuses new requests before they reach the network.
 */
#include "data/remote/pocketbase_client.h"

#include "data/remote/http_encoding.h"

#include <QCoroNetworkReply>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace vellora {

namespace {

// Enough connections for the sync's lanes (SyncEngine::kInFlight).
constexpr int kNetworkManagers = 3;

// Encodes "/" as well, so an id of "a/b" becomes "a%2Fb" and stays one path segment. The result is
// plain ASCII, which makes fromLatin1 lossless.
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString collectionPath(const QString &collection)
{
    return QStringLiteral("/api/collections/") + percentEncoded(collection);
}

QString recordPath(const QString &collection, const QString &id)
{
    return PocketBaseClient::recordsPath(collection) + u'/' + percentEncoded(id);
}

Json parseAnswer(const QByteArray &answer)
{
    if (answer.isEmpty())
        return Json::object();
    // The last argument turns exceptions off: a malformed body yields a discarded value, replaced
    // here by an empty object. Valid JSON that is not an object passes through; find() on it
    // returns end(), so lookups by key simply miss.
    Json parsed = Json::parse(answer.constBegin(), answer.constEnd(), nullptr, false);
    return parsed.is_discarded() ? Json::object() : parsed;
}

QString errorText(int status, const QString &message, const Json &data, const QString &detail)
{
    QString text = QStringLiteral("ClientResponseError %1: %2").arg(status).arg(message);
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    if (data.is_object() && !data.empty())
        text += u' ' + json::toCompactText(data);
    return text;
}

QString messageOf(const Json &response, int status)
{
    const auto found = response.find("message");
    if (found != response.end() && found->is_string() && !found->get_ref<const std::string &>().empty())
        return json::toQString(*found);
    return status == 0 ? QStringLiteral("The request got no answer.") : QStringLiteral("Something went wrong.");
}

Json dataOf(const Json &response)
{
    const auto found = response.find("data");
    return found != response.end() && found->is_object() ? *found : Json::object();
}

// A filter literal as the SDKs write it.
QString filterLiteral(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("null");
    // Encoded twice, so that the filter gets one quoted string: the array [1,2] becomes the text
    // [1,2] and then "[1,2]" with its quotes. The second pass escapes any quotes inside.
    if (value.is_structured())
        return json::toCompactText(json::fromString(json::toCompactText(value)));
    return json::toCompactText(value);
}

qint64 integerOf(const Json &object, const char *key, qint64 fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return fallback;
    return json::truncatedInteger(*found).value_or(fallback);
}

} // namespace

// The order matters: the base text and m_message are computed from `response` before it is moved
// into m_response, and m_data then reads that member. Members initialise in declaration order, so
// reordering them in the class can break this.
PocketBaseClientError::PocketBaseClientError(QString url, int status, Json response, const QString &detail)
    : VelloraException(errorText(status, messageOf(response, status), dataOf(response), detail))
    , m_url(std::move(url))
    , m_status(status)
    , m_message(messageOf(response, status))
    , m_response(std::move(response))
    , m_data(dataOf(m_response))
{}

bool isPocketBaseUniqueConflictError(const std::exception &error)
{
    const auto *client = dynamic_cast<const PocketBaseClientError *>(&error);
    if (!client || client->status() != 400)
        return false;
    for (const auto &[field, value] : client->data().items()) {
        if (!value.is_object())
            continue;
        const auto code = value.find("code");
        if (code == value.end())
            continue;
        const QString text = code->is_string() ? json::toQString(*code) : QString::fromStdString(code->dump());
        if (text.contains(QLatin1String("unique")))
            return true;
    }
    // The field codes are matched as written, the message without regard to case.
    return client->message().toLower().contains(QLatin1String("unique"));
}

PocketBaseClient::PocketBaseClient(QString baseUrl, std::shared_ptr<PocketBaseAuthStore> authStore)
    : m_baseUrl(std::move(baseUrl))
    , m_authStore(authStore ? std::move(authStore) : std::make_shared<PocketBaseAuthStore>())
{
    for (int i = 0; i < kNetworkManagers; ++i)
        m_networks.push_back(std::make_unique<QNetworkAccessManager>());
}

PocketBaseClient::~PocketBaseClient() = default;

void PocketBaseClient::cutOff()
{
    m_cutOff = true;
    // An abort finishes its reply at once, and its waiter resumes inside this loop: it may start
    // another request (refused now) or end the last owner of a reply, hence the guarded copy.
    QList<QPointer<QNetworkReply>> replies;
    // Qt makes a reply a child of the manager that started it, so the requests under way are found
    // among the managers' direct children and no separate list is kept.
    for (const std::unique_ptr<QNetworkAccessManager> &network : m_networks) {
        for (QNetworkReply *reply : network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
            replies.append(reply);
    }
    for (const QPointer<QNetworkReply> &reply : std::as_const(replies)) {
        // A null pointer means the reply was destroyed after the copy was made; a finished one may
        // still be waiting for its deferred deletion.
        if (reply && !reply->isFinished())
            reply->abort();
    }
}

QString PocketBaseClient::filter(QString raw, const PocketBaseFilterParams &params)
{
    // One pass over the raw filter: a bound value is never searched for placeholders again, so a
    // value that looks like "{:name}" cannot pull another value out of its quotes.
    QString bound;
    bound.reserve(raw.size());
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype open = raw.indexOf(QLatin1String("{:"), pos);
        if (open < 0)
            break;
        const qsizetype close = raw.indexOf(u'}', open + 2);
        if (close < 0)
            break;
        const QStringView name = QStringView(raw).mid(open + 2, close - open - 2);
        // For "id={:id}" open is 3 and close is 7, so the name is the 7 - 3 - 2 = 2 characters
        // from index 5. When a name occurs twice in `params`, the first entry wins.
        const auto param = std::find_if(params.begin(), params.end(), [&](const auto &p) { return p.first == name; });
        bound += QStringView(raw).mid(pos, open - pos);
        if (param != params.end()) {
            bound += filterLiteral(param->second);
            pos = close + 1;
        } else {
            // An unknown name stays in the filter. Only its "{:" is copied before the search
            // resumes, so in "{:a{:b}" the unmatched name "a{:b" does not hide the placeholder
            // {:b}.
            bound += QLatin1String("{:");
            pos = open + 2;
        }
    }
    bound += QStringView(raw).mid(pos);
    return bound;
}

QByteArray PocketBaseRawAnswer::decoded() const
{
    return decodeBody(body, contentEncoding);
}

Json PocketBaseRawAnswer::parsed() const
{
    return parseAnswer(decoded());
}

QString PocketBaseClient::recordsPath(const QString &collection)
{
    return collectionPath(collection) + QStringLiteral("/records");
}

QCoro::Task<Json> PocketBaseClient::send(QString path, PocketBaseRequest request)
{
    QCoro::Task<PocketBaseRawAnswer> sending = sendRaw(std::move(path), std::move(request));
    const PocketBaseRawAnswer answer = co_await std::move(sending);
    co_return answer.parsed();
}

// Parameters are taken by value because the coroutine may outlive the caller's arguments;
// references could dangle after a suspension.
QCoro::Task<PocketBaseRawAnswer> PocketBaseClient::sendRaw(QString path, PocketBaseRequest request)
{
    QString query;
    for (const auto &[key, value] : request.query) {
        if (!query.isEmpty())
            query += u'&';
        // Key and value are encoded before joining, so "&" or "=" inside a filter cannot start
        // another parameter.
        query += percentEncoded(key) + u'=' + percentEncoded(value);
    }
    QUrl url(m_baseUrl + path);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    if (m_cutOff)
        throw PocketBaseClientError(url.toString(QUrl::RemoveQuery), 0, Json::object(),
                                    QStringLiteral("Cut off: the program is quitting"));
    QNetworkRequest networkRequest(url);
    networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!m_authStore->token().isEmpty())
        networkRequest.setRawHeader(QByteArrayLiteral("Authorization"), m_authStore->token().toUtf8());
    networkRequest.setTransferTimeout(static_cast<int>(m_timeout.count()));
    acceptGzipOnly(networkRequest);
    QByteArray body = std::move(request.encodedBody);
    if (body.isEmpty() && request.body)
        body = QByteArray::fromStdString(request.body->dump());

    // The coroutine can resume from inside the reply's own finished signal, where a direct delete
    // would destroy the sender during its emission; deleteLater waits for the event loop. Held by
    // the unique_ptr, it also runs on the paths that throw.
    struct DeleteLater
    {
        void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
    };
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        m_networks[m_nextNetwork++ % m_networks.size()]->sendCustomRequest(networkRequest, request.method, body));
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();

    // Without an HTTP answer the attribute is invalid and toInt() gives 0, which becomes the
    // status 0 of the error below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    PocketBaseRawAnswer answer;
    // An aborted reply is closed, and reading a closed device yields only a warning.
    if (reply->isOpen())
        answer.body = reply->readAll();
    // The body is not inflated here; its encoding travels along so that decoded() can do it later.
    answer.contentEncoding = reply->rawHeader(QByteArrayLiteral("Content-Encoding"));
    // The query may carry filter values; the address alone names the route.
    const QString where = url.toString(QUrl::RemoveQuery);
    if (status == 0)
        throw PocketBaseClientError(where, 0, Json::object(), reply->errorString());
    if (status >= 400) {
        PocketBaseClientError refusal(where, status, answer.parsed());
        bool isNumber = false;
        // Retry-After may be a number of seconds or an HTTP date. "120" sets 120; a date fails
        // toInt() and, like zero or a negative number, leaves the wait unset.
        const int wait = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
        if (isNumber && wait > 0)
            refusal.setRetryAfterSeconds(wait);
        throw refusal;
    }
    co_return answer;
}

QCoro::Task<PocketBaseListResult> PocketBaseClient::getList(QString collection, qint64 page, qint64 perPage,
                                                            PocketBaseListOptions options)
{
    QCoro::Task<PocketBaseRawAnswer> listing = getListRaw(std::move(collection), page, perPage, std::move(options));
    const PocketBaseRawAnswer answer = co_await std::move(listing);
    co_return listResultOf(answer.parsed(), page, perPage);
}

QCoro::Task<PocketBaseRawAnswer> PocketBaseClient::getListRaw(QString collection, qint64 page, qint64 perPage,
                                                              PocketBaseListOptions options)
{
    PocketBaseRequest request;
    request.query = {{QStringLiteral("page"), QString::number(page)},
                     {QStringLiteral("perPage"), QString::number(perPage)}};
    if (!options.filter.isEmpty())
        request.query.append({QStringLiteral("filter"), options.filter});
    if (!options.sort.isEmpty())
        request.query.append({QStringLiteral("sort"), options.sort});
    if (options.skipTotal)
        request.query.append({QStringLiteral("skipTotal"), QStringLiteral("1")});
    QCoro::Task<PocketBaseRawAnswer> sending = sendRaw(recordsPath(collection), std::move(request));
    co_return co_await std::move(sending);
}

// Takes the answer by value so that the items can be moved out instead of copied. Numbers in the
// answer win over those asked; absent totals become 0, while the -1 of skipTotal passes through.
PocketBaseListResult PocketBaseClient::listResultOf(Json answer, qint64 page, qint64 perPage)
{
    PocketBaseListResult result;
    result.page = integerOf(answer, "page", page);
    result.perPage = integerOf(answer, "perPage", perPage);
    result.totalItems = integerOf(answer, "totalItems", 0);
    result.totalPages = integerOf(answer, "totalPages", 0);
    const auto items = answer.find("items");
    if (items != answer.end() && items->is_array()) {
        result.items.reserve(static_cast<qsizetype>(items->size()));
        for (Json &item : *items)
            result.items.append(std::move(item));
    }
    return result;
}

QCoro::Task<Json> PocketBaseClient::getOne(QString collection, QString id)
{
    QCoro::Task<Json> sending = send(recordPath(collection, id), PocketBaseRequest{});
    co_return co_await std::move(sending);
}

QCoro::Task<Json> PocketBaseClient::create(QString collection, Json body)
{
    PocketBaseRequest request{"POST", {}, std::move(body)};
    QCoro::Task<Json> sending = send(recordsPath(collection), std::move(request));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> PocketBaseClient::update(QString collection, QString id, Json body)
{
    PocketBaseRequest request{"PATCH", {}, std::move(body)};
    QCoro::Task<Json> sending = send(recordPath(collection, id), std::move(request));
    co_return co_await std::move(sending);
}

QCoro::Task<void> PocketBaseClient::remove(QString collection, QString id)
{
    PocketBaseRequest request{"DELETE", {}, std::nullopt};
    QCoro::Task<Json> sending = send(recordPath(collection, id), std::move(request));
    // The answer is dropped: a status of 400 or more throws, so returning normally is the whole
    // result.
    co_await std::move(sending);
}

// Shared by the calls that obtain a session. A refusal throws out of the co_await, so the store
// keeps the session it had; on success the store is updated before the caller resumes.
QCoro::Task<Json> PocketBaseClient::authenticate(QString path, Json body)
{
    PocketBaseRequest request{"POST", {}, std::move(body)};
    QCoro::Task<Json> sending = send(path, std::move(request));
    Json answer = co_await std::move(sending);
    const auto token = answer.find("token");
    const auto record = answer.find("record");
    // A successful answer without a text token saves an empty one, after which sendRaw adds no
    // Authorization header. The values are copied, so the answer returned to the caller stays
    // whole.
    m_authStore->save(token != answer.end() && token->is_string() ? json::toQString(*token) : QString(),
                      record != answer.end() && record->is_object() ? std::optional<Json>(*record) : std::nullopt);
    co_return answer;
}

QCoro::Task<Json> PocketBaseClient::authWithPassword(QString collection, QString identity, QString password)
{
    Json body{{"identity", json::toStd(identity)}, {"password", json::toStd(password)}};
    QCoro::Task<Json> authenticating =
        authenticate(collectionPath(collection) + QStringLiteral("/auth-with-password"), std::move(body));
    co_return co_await std::move(authenticating);
}

QCoro::Task<QString> PocketBaseClient::requestOtp(QString collection, QString email)
{
    PocketBaseRequest request{"POST", {}, Json{{"email", json::toStd(email)}}};
    // Goes through send and not authenticate, so the auth store is left alone: only the id is
    // read, to be passed to authWithOtp with the code. A missing id gives an empty string.
    QCoro::Task<Json> sending = send(collectionPath(collection) + QStringLiteral("/request-otp"), std::move(request));
    const Json answer = co_await std::move(sending);
    const auto otpId = answer.find("otpId");
    co_return otpId != answer.end() && otpId->is_string() ? json::toQString(*otpId) : QString();
}

QCoro::Task<Json> PocketBaseClient::authWithOtp(QString collection, QString otpId, QString code)
{
    // The one-time code travels in the "password" field.
    Json body{{"otpId", json::toStd(otpId)}, {"password", json::toStd(code)}};
    QCoro::Task<Json> authenticating =
        authenticate(collectionPath(collection) + QStringLiteral("/auth-with-otp"), std::move(body));
    co_return co_await std::move(authenticating);
}

QCoro::Task<Json> PocketBaseClient::authRefresh(QString collection)
{
    // The body is empty because the session to renew is named by the Authorization header that
    // sendRaw adds from the auth store; the renewed one then replaces it there.
    QCoro::Task<Json> authenticating =
        authenticate(collectionPath(collection) + QStringLiteral("/auth-refresh"), Json::object());
    co_return co_await std::move(authenticating);
}

} // namespace vellora
