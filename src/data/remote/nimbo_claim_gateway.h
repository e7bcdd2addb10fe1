#pragma once

#include "data/remote/cloudbase_client.h"
#include "data/remote/pocketbase_client.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>

namespace vellora {

// What the backend granted. Only the task id is acted on, and only when it and the execution id
// equal the ones asked for (the caller checks).
struct NimboClaimResult
{
    QString taskId{};
    QString executionId{};
    QString status{};
};

// Asks the backend to grant one queued Nimbo task to this device. The backend grants each queue
// round of a task to one device; the same device asking again (a retry after a time-out) is
// granted again. A refusal fails with a StateError whose text carries the backend's reason.
class NimboClaimGateway
{
public:
    virtual ~NimboClaimGateway() = default;
    virtual QCoro::Task<NimboClaimResult> claim(QString deviceId, QString executionId, QString taskId,
                                                QString workerId) = 0;
};

// Whether a refusal's text says the task went to another device or Worker, or cannot be claimed
// now: such a claim is lost, not failed.
bool isLostNimboClaim(const QString &errorText);

// The answer of a granted claim: an object with "taskId", "executionId" and "status" as text (a
// "payload" is not used). Anything else throws FormatError.
NimboClaimResult nimboClaimResultFromJson(const Json &answer);

// POST "/api/vellora/claim-nimbo" with the session's token.
class PocketBaseNimboClaimGateway final : public NimboClaimGateway
{
public:
    static constexpr QStringView kPath = u"/api/vellora/claim-nimbo";
    static inline const QString kUnauthenticated = QStringLiteral("UNAUTHENTICATED: 必须登录后才能领取任务。");

    explicit PocketBaseNimboClaimGateway(QFuture<std::shared_ptr<PocketBaseClient>> client);

    // Fails with StateError kUnauthenticated without a token, with a StateError of the reply's
    // "message" (else the client error's own text) for a refusal.
    QCoro::Task<NimboClaimResult> claim(QString deviceId, QString executionId, QString taskId,
                                        QString workerId) override;

    // The request body; "workerId" (trimmed) only when it is not blank.
    static Json body(const QString &deviceId, const QString &executionId, const QString &taskId,
                     const QString &workerId);

private:
    QFuture<std::shared_ptr<PocketBaseClient>> m_client;
};

// The cloud function "claim_nimbo_task" (POST "/"), with the same four keys as data.
class CloudBaseNimboClaimGateway final : public NimboClaimGateway
{
public:
    static constexpr QStringView kFunction = u"claim_nimbo_task";

    explicit CloudBaseNimboClaimGateway(QFuture<std::shared_ptr<CloudBaseClient>> client);

    QCoro::Task<NimboClaimResult> claim(QString deviceId, QString executionId, QString taskId,
                                        QString workerId) override;

    // The granted claim of a function answer; a StateError for a refusal ("code: message").
    static NimboClaimResult resultOf(const CloudBaseFunctionResponse &response);

private:
    QFuture<std::shared_ptr<CloudBaseClient>> m_client;
};

} // namespace vellora
