/*
 * Claims a task for a device through one of two backends and reduces both answers to the same
 * NimboClaimResult. Both claim methods build their payload with PocketBaseNimboClaimGateway::body
 * and read a grant with nimboClaimResultFromJson. One posts it with the client's send; the other
 * runs claimThroughFunction inside withFreshSession. Refusals become StateErrors that carry the
 * backend's text, and isLostNimboClaim searches such text for fixed markers, so the wording of
 * these errors decides how a refusal is classified.
 */
#include "data/remote/nimbo_claim_gateway.h"

#include "core/text.h"

#include <QCoroFuture>

#include <array>

namespace vellora {

namespace {

// The answer's value under `key` as text: text as it is, any other value in its JSON form, none
// when missing or null.
std::optional<QString> textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    // A numeric code therefore counts as well: {"code": 409} gives "409".
    return found->is_string() ? json::toQString(*found) : json::toCompactText(*found);
}

QString nonEmptyOr(const std::optional<QString> &text, const QString &fallback)
{
    // An empty text is treated like a missing one, so an error never ends in a blank message.
    return text && !text->isEmpty() ? *text : fallback;
}

QCoro::Task<NimboClaimResult> claimThroughFunction(std::shared_ptr<CloudBaseClient> client, Json data)
{
    QCoro::Task<CloudBaseFunctionResponse> calling =
        client->callFunction(CloudBaseNimboClaimGateway::kFunction.toString(), QByteArrayLiteral("POST"),
                             QStringLiteral("/"), std::move(data));
    const CloudBaseFunctionResponse response = co_await std::move(calling);
    // A refusal throws inside the action, so it passes through withFreshSession before it reaches
    // the caller of claim.
    co_return CloudBaseNimboClaimGateway::resultOf(response);
}

} // namespace

bool isLostNimboClaim(const QString &errorText)
{
    // Matched as case-sensitive substrings anywhere in the text, so "NOT_CLAIMABLE: busy" is a
    // lost claim. The fallback message that resultOf uses for a code without a message contains
    // the second marker, so such a refusal counts as lost too.
    static const std::array<QString, 5> markers{QStringLiteral("NOT_CLAIMABLE"), QStringLiteral("不可领取"),
                                                QStringLiteral("尚未确认"), QStringLiteral("已被领取"),
                                                QStringLiteral("其它 Worker")};
    for (const QString &marker : markers) {
        if (errorText.contains(marker))
            return true;
    }
    return false;
}

NimboClaimResult nimboClaimResultFromJson(const Json &answer)
{
    json::requireObject(answer, "claim answer");
    return NimboClaimResult{.taskId = json::requireString(answer, "taskId"),
                            .executionId = json::requireString(answer, "executionId"),
                            .status = json::requireString(answer, "status")};
}

// --- PocketBase ----------------------------------------------------------------------------------

PocketBaseNimboClaimGateway::PocketBaseNimboClaimGateway(QFuture<std::shared_ptr<PocketBaseClient>> client)
    : m_client(std::move(client))
{}

Json PocketBaseNimboClaimGateway::body(const QString &deviceId, const QString &executionId, const QString &taskId,
                                       const QString &workerId)
{
    Json body{{"taskId", json::toStd(taskId)},
              {"executionId", json::toStd(executionId)},
              {"deviceId", json::toStd(deviceId)}};
    // Only the worker id is trimmed. The other ids go out exactly as given, as the caller compares
    // the granted task and execution ids with the ones it asked for.
    const QString worker = trimText(workerId);
    if (!worker.isEmpty())
        body["workerId"] = json::toStd(worker);
    return body;
}

QCoro::Task<NimboClaimResult> PocketBaseNimboClaimGateway::claim(QString deviceId, QString executionId, QString taskId,
                                                                 QString workerId)
{
    const std::shared_ptr<PocketBaseClient> client = co_await m_client;
    // Tested before sending, so no request leaves without a token. The error text holds none of
    // the lost-claim markers and thus counts as a failure, not as a lost claim.
    if (client->authStore().token().isEmpty())
        throw StateError(kUnauthenticated);
    Json answer;
    try {
        QCoro::Task<Json> sending =
            client->send(kPath.toString(),
                         PocketBaseRequest{.method = "POST", .body = body(deviceId, executionId, taskId, workerId)});
        answer = co_await std::move(sending);
    } catch (const PocketBaseClientError &error) {
        // A response that is not an object, or has no usable "message", falls back to the client
        // error's own text.
        const std::optional<QString> message = textOf(error.response(), "message");
        throw StateError(nonEmptyOr(message, error.text()));
    }
    // Parsed outside the try block, so a malformed grant reaches the caller as the parser's own
    // error and not as a refusal.
    co_return nimboClaimResultFromJson(answer);
}

// --- CloudBase -----------------------------------------------------------------------------------

CloudBaseNimboClaimGateway::CloudBaseNimboClaimGateway(QFuture<std::shared_ptr<CloudBaseClient>> client)
    : m_client(std::move(client))
{}

NimboClaimResult CloudBaseNimboClaimGateway::resultOf(const CloudBaseFunctionResponse &response)
{
    // The call itself failed. A code "X" with an empty message gives "X: " plus the fallback;
    // without a code the message stands alone.
    if (!response.ok) {
        const QString message = nonEmptyOr(response.message, QStringLiteral("领取任务失败。"));
        throw StateError(response.code.isEmpty() ? message : response.code + QStringLiteral(": ") + message);
    }
    // A successful call can still carry a refusal: any "code" other than null counts, even a
    // number, so a grant must come without one.
    if (const std::optional<QString> code = textOf(response.data, "code")) {
        throw StateError(*code + QStringLiteral(": ")
                         + nonEmptyOr(textOf(response.data, "message"), QStringLiteral("任务不可领取。")));
    }
    return nimboClaimResultFromJson(response.data);
}

QCoro::Task<NimboClaimResult> CloudBaseNimboClaimGateway::claim(QString deviceId, QString executionId, QString taskId,
                                                                QString workerId)
{
    // The same four keys as the PocketBase body.
    Json data = PocketBaseNimboClaimGateway::body(deviceId, executionId, taskId, workerId);
    std::function<QCoro::Task<NimboClaimResult>(std::shared_ptr<CloudBaseClient>)> action =
        [data = std::move(data)](std::shared_ptr<CloudBaseClient> client) {
            // Each run gets its own copy of the data, which leaves the captured one intact for
            // another run.
            return claimThroughFunction(std::move(client), data);
        };
    QCoro::Task<NimboClaimResult> running =
        CloudBaseClient::withFreshSession<NimboClaimResult>(m_client, std::move(action));
    co_return co_await std::move(running);
}

} // namespace vellora
