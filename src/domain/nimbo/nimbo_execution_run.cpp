/*
 * Writes a finished run as JSON and reads it back, with an empty optional text written like an
 * absent one: by leaving out its key.
 */
#include "domain/nimbo/nimbo_execution_run.h"

#include "core/text.h"

namespace vellora {

Json NimboExecutionRun::toJson() const
{
    Json json = Json::object();
    json["conversationId"] = json::toStd(conversationId);
    json["sessionId"] = json::toStd(sessionId);
    json["status"] = json::toStd(status);
    json["summary"] = json::toStd(summary);
    json["finishedAt"] = json::toStd(finishedAt.toIso8601());
    // Only emptiness counts here, so a path made of blanks is still written, unlike a blank
    // provider.
    if (logPath && !logPath->isEmpty())
        json["logPath"] = json::toStd(*logPath);
    if (agentProvider && !trimText(*agentProvider).isEmpty())
        json["agentProvider"] = json::toStd(*agentProvider);
    return json;
}

NimboExecutionRun NimboExecutionRun::fromJson(const Json &json)
{
    json::requireObject(json, "Nimbo run");
    // The initializers run in the order written, so when several keys are bad, the first of them
    // in this list is the one reported.
    return NimboExecutionRun{
        .conversationId = json::requireString(json, "conversationId"),
        .sessionId = json::requireString(json, "sessionId"),
        .status = json::requireString(json, "status"),
        .summary = json::requireString(json, "summary"),
        .finishedAt = json::requireDateTime(json, "finishedAt"),
        .logPath = json::optionalString(json, "logPath"),
        .agentProvider = json::optionalString(json, "agentProvider"),
    };
}

} // namespace vellora
