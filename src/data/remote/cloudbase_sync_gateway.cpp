/*
 * Sends local sync operations and fetches remote records through a single cloud function, with an
 * "action" field in the JSON telling the two requests apart. push and pull each build that JSON
 * and wrap the call in a lambda, which CloudBaseClient::withFreshSession receives along with the
 * client future. Both lambdas end up in callSyncFunction, where ensureSuccess turns a refusal into
 * a StateError before any data is used. pull then converts the checked data into a SyncPullResult.
 */
#include "data/remote/cloudbase_sync_gateway.h"

namespace vellora {

namespace {

const QString kFunction = QStringLiteral("sync_records");

QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    // A missing key, a value that is not text and an empty text all give an empty string, so
    // callers cannot tell them apart.
    return found != object.end() && found->is_string() ? json::toQString(*found) : QString();
}

// One call of the sync function, checked; the answer's data.
QCoro::Task<Json> callSyncFunction(std::shared_ptr<CloudBaseClient> client, Json data)
{
    QCoro::Task<CloudBaseFunctionResponse> calling =
        client->callFunction(kFunction, QByteArrayLiteral("POST"), QStringLiteral("/"), std::move(data));
    const CloudBaseFunctionResponse response = co_await std::move(calling);
    // Checked here so that a refused push fails too, although pushThroughFunction drops the data
    // it gets back.
    CloudBaseSyncGateway::ensureSuccess(response);
    co_return response.data;
}

QCoro::Task<void> pushThroughFunction(std::shared_ptr<CloudBaseClient> client, Json data)
{
    QCoro::Task<Json> calling = callSyncFunction(std::move(client), std::move(data));
    co_await std::move(calling);
}

} // namespace

CloudBaseSyncGateway::CloudBaseSyncGateway(QFuture<std::shared_ptr<CloudBaseClient>> client)
    : m_client(std::move(client))
{}

void CloudBaseSyncGateway::ensureSuccess(const CloudBaseFunctionResponse &response)
{
    const QString fallback = QStringLiteral("CloudBase 同步请求失败。");
    if (response.ok) {
        if (!response.data.is_object())
            return;
        const auto code = response.data.find("code");
        // Only a text code marks a refusal: {"code": 0} passes, while {"code": "DENIED"} without a
        // message throws "DENIED: " followed by the fallback.
        if (code != response.data.end() && code->is_string()) {
            const QString message = textOf(response.data, "message");
            throw StateError(json::toQString(*code) + QStringLiteral(": ") + (message.isEmpty() ? fallback : message));
        }
        return;
    }
    const QString message = response.message.isEmpty() ? fallback : response.message;
    throw StateError(response.code.isEmpty() ? message : response.code + QStringLiteral(": ") + message);
}

QCoro::Task<void> CloudBaseSyncGateway::push(QList<SyncOperation> operations, QString userId)
{
    Json list = Json::array();
    for (const SyncOperation &operation : operations)
        list.push_back(operation.toJson());
    Json data{{"action", "push"}, {"userId", json::toStd(userId)}, {"operations", std::move(list)}};
    std::function<QCoro::Task<void>(std::shared_ptr<CloudBaseClient>)> action =
        [data = std::move(data)](std::shared_ptr<CloudBaseClient> client) {
            // The captured data is copied into the call, not moved out, so running the action
            // again would send the same operations.
            return pushThroughFunction(std::move(client), data);
        };
    QCoro::Task<void> running = CloudBaseClient::withFreshSession<void>(m_client, std::move(action));
    co_await std::move(running);
}

QCoro::Task<SyncPullResult> CloudBaseSyncGateway::pull(std::optional<DateTime> since, QString userId)
{
    // Without a `since` the key is still sent, with a JSON null as its value.
    Json data{{"action", "pull"},
              {"userId", json::toStd(userId)},
              {"since", since ? Json(json::toStd(since->toUtc().toIso8601())) : Json()}};
    std::function<QCoro::Task<Json>(std::shared_ptr<CloudBaseClient>)> action =
        [data = std::move(data)](std::shared_ptr<CloudBaseClient> client) {
            return callSyncFunction(std::move(client), data);
        };
    QCoro::Task<Json> running = CloudBaseClient::withFreshSession<Json>(m_client, std::move(action));
    const Json answer = co_await std::move(running);

    // ensureSuccess lets a successful answer through whatever its data is, so the shape has to be
    // checked here.
    if (!answer.is_object())
        throw FormatError(QStringLiteral("The CloudBase pull answer is not an object"));
    SyncPullResult result;
    const auto records = answer.find("records");
    // Missing or non-array "records" leave the list empty instead of failing the pull.
    if (records != answer.end() && records->is_array()) {
        for (const Json &record : *records)
            result.records.append(SyncRecord::fromJson(record));
    }
    result.cursor = DateTime::parse(textOf(answer, "cursor")).toUtc();
    const auto hasMore = answer.find("hasMore");
    // A missing flag or the text "true" counts as false, which marks this page as the last.
    result.hasMore = hasMore != answer.end() && *hasMore == true;
    co_return result;
}

} // namespace vellora
