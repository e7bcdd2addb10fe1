#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

struct NimboWorkerClaimCheck;

// One Worker configuration: a named set-up under which Nimbo hands to-dos to an agent CLI on this
// computer. The workspace path never leaves this computer: the sync form leaves it out.
struct NimboWorker
{
    // Limits of an edited Worker, in UTF-16 units after trimming.
    static constexpr qsizetype kNameLimit = 40;
    static constexpr qsizetype kSystemPromptLimit = 4000;

    QString id;
    QString name;
    QString systemPrompt;
    NimboAgentProvider agentProvider = NimboAgentProvider::cursorAgent;
    std::optional<QString> workspacePath;
    std::optional<QString> workspaceLabel;
    std::optional<QString> homeDeviceId;
    bool enabled = true;
    DateTime updatedAt; // UTC

    bool hasLocalWorkspace() const;

    // Missing keys get their defaults (a new id, "未命名 Worker", enabled, updated now); a value of
    // the wrong JSON kind throws FormatError.
    static NimboWorker fromJson(const Json &object, const Clock &clock);
    // The elements of a JSON array that are objects, in order. A Worker that cannot be read is
    // skipped and logged, so one bad entry never costs the rest of the list. Throws FormatError
    // when `array` is not an array.
    static QList<NimboWorker> listFromJson(const Json &array, const Clock &clock);

    // What other devices see: every field but the workspace path.
    Json toSyncJson() const;
    // What this computer stores: the sync form, then "workspacePath".
    Json toJson() const;

    // "worker_" followed by a fresh microsecond id.
    static QString newId(const Clock &clock);
    // The last folder name of a path, for display on every device.
    static QString labelFromPath(const QString &path);

    // The only Worker of the list, or none.
    static std::optional<NimboWorker> resolveForQueue(const QList<NimboWorker> &workers);
    // The preferred Worker when the list holds one with its id, else resolveForQueue.
    static std::optional<NimboWorker> resolveForDispatch(const QList<NimboWorker> &workers,
                                                         const std::optional<NimboWorker> &preferred);

    struct LocalCliChoice
    {
        // Read leniently (parseNimboAgentProvider); an unknown text does not filter.
        std::optional<QString> providerText{};
        std::optional<QString> preferredWorkerId{};
    };
    // The Worker that should reopen an agent session in Terminal: among the enabled Workers with a
    // local workspace (of the named provider, when one is named), the preferred one, else the only
    // one left, else none.
    static std::optional<NimboWorker> resolveForLocalCli(const QList<NimboWorker> &workers,
                                                         const LocalCliChoice &choice);

    // Whether the Worker is the one that handles a queued to-do on this computer.
    static bool canClaimQueuedTask(const NimboWorkerClaimCheck &check);

    friend bool operator==(const NimboWorker &, const NimboWorker &) = default;
};

// The arguments of NimboWorker::canClaimQueuedTask, by name.
struct NimboWorkerClaimCheck
{
    // The Worker asking.
    NimboWorker worker{};
    // The to-do's target Worker id; blank means "whoever the fallback is".
    std::optional<QString> targetWorkerId{};
    // Who handles untargeted to-dos (the first online local Worker), or none.
    std::optional<NimboWorker> fallbackWorker{};
};

} // namespace vellora
