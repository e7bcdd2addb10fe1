#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <optional>

namespace vellora {

// One finished agent run of a Nimbo to-do, kept in the to-do's run history and in the workspace's
// conversation index.
struct NimboExecutionRun
{
    QString conversationId{};
    QString sessionId{};
    // As the worker reported it: "completed", "failed", "interrupted" ...
    QString status{};
    QString summary{};
    DateTime finishedAt{};
    std::optional<QString> logPath{};
    std::optional<QString> agentProvider{};

    // "logPath" is written only when not empty, "agentProvider" only when not blank (as held).
    Json toJson() const;
    // The first five keys are required texts ("finishedAt" ISO-8601); throws FormatError.
    static NimboExecutionRun fromJson(const Json &json);

    friend bool operator==(const NimboExecutionRun &, const NimboExecutionRun &) = default;
};

} // namespace vellora
