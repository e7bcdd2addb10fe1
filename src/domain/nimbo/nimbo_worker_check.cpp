/*
 * Builds the self-check list of one Worker and words it for the screen. The states and actions
 * follow from whether the presence is online, whether a local workspace is set and whether the
 * Worker is enabled; the text functions then turn items into titles, button labels and detail
 * lines. The detail line reads the Worker again besides the item, so both must come from the same
 * Worker in the same condition, or state and text can disagree.
 */
#include "domain/nimbo/nimbo_worker_check.h"

#include "core/text.h"

#include <algorithm>

namespace vellora {

namespace {

// Presence values other than these two count as not online, including any added to the enum later.
bool presenceIsOnline(const NimboWorkerStatusDescription &status)
{
    return status.presence == NimboWorkerPresence::onlineIdle || status.presence == NimboWorkerPresence::onlineRunning;
}

QString providerDisplayName(NimboAgentProvider provider)
{
    // Only codex is tested, so a further provider needs its own branch here to be shown under its
    // own name.
    return provider == NimboAgentProvider::codex ? QStringLiteral("Codex") : QStringLiteral("Cursor Agent");
}

// The workspace as the user knows it: its label, else its path.
QString workspacePlace(const NimboWorker &worker)
{
    const QString label = trimText(worker.workspaceLabel.value_or(QString()));
    if (!label.isEmpty())
        return label;
    return worker.workspacePath.value_or(QString());
}

} // namespace

QList<NimboWorkerCheckItem> buildNimboWorkerChecks(const NimboWorkerStatusDescription &status,
                                                   const NimboWorker &worker)
{
    const bool online = presenceIsOnline(status);
    const bool hasWorkspace = worker.hasLocalWorkspace();
    QList<NimboWorkerCheckItem> items;

    NimboWorkerCheckItem workspace{.id = NimboWorkerCheckId::workspace};
    // Depends on the workspace path alone: a Worker without one is blocked here even while its
    // presence is online.
    workspace.state = hasWorkspace ? NimboWorkerCheckState::ok : NimboWorkerCheckState::blocked;
    if (!hasWorkspace)
        workspace.action = NimboWorkerCheckAction::chooseWorkspace;
    items.append(workspace);

    NimboWorkerCheckItem running{.id = NimboWorkerCheckId::running};
    // Tested before the presence, so a disabled Worker is blocked even while it is still online.
    // It gets no action; the detail line tells the user to enable it.
    if (!worker.enabled) {
        running.state = NimboWorkerCheckState::blocked;
    } else if (online) {
        running.state = NimboWorkerCheckState::ok;
    } else {
        running.state = NimboWorkerCheckState::attention;
        // Starting is offered only when there is a folder to work in. Without one, this item leads
        // to the same action as the workspace item.
        running.action = hasWorkspace ? NimboWorkerCheckAction::launch : NimboWorkerCheckAction::chooseWorkspace;
    }
    items.append(running);

    // The time is carried along for the detail line and does not influence the state.
    NimboWorkerCheckItem heartbeat{.id = NimboWorkerCheckId::heartbeat, .heartbeatAt = status.lastHeartbeatAt};
    heartbeat.state = online ? NimboWorkerCheckState::ok : NimboWorkerCheckState::attention;
    if (!online)
        heartbeat.action = NimboWorkerCheckAction::refreshStatus;
    items.append(heartbeat);

    // This item is never ok, because installation and sign-in cannot be detected. An enabled
    // Worker with a folder that is offline thus yields ok, attention, attention, attention, which
    // nimboWorkerChecksToFix counts as 3; the same Worker online yields three ok items and 0.
    if (!online) {
        items.append({.id = NimboWorkerCheckId::agent,
                      .state = NimboWorkerCheckState::attention,
                      .action = NimboWorkerCheckAction::openAgentGuide});
    }
    return items;
}

qsizetype nimboWorkerChecksToFix(const QList<NimboWorkerCheckItem> &items)
{
    return std::count_if(items.cbegin(), items.cend(),
                         [](const NimboWorkerCheckItem &item) { return item.state != NimboWorkerCheckState::ok; });
}

QString nimboWorkerCheckTitle(NimboWorkerCheckId id, bool chinese)
{
    // There is no default branch, so compilers can warn about an enumerator left out. The return
    // after the switch serves values outside the enum.
    switch (id) {
    case NimboWorkerCheckId::workspace:
        return zhEn(chinese, "工作文件夹", "Workspace folder");
    case NimboWorkerCheckId::running:
        return zhEn(chinese, "Worker 是否在跑", "Is the Worker running");
    case NimboWorkerCheckId::heartbeat:
        return zhEn(chinese, "心跳", "Heartbeat");
    case NimboWorkerCheckId::agent:
        return zhEn(chinese, "执行器", "Agent");
    }
    return {};
}

QString nimboWorkerCheckActionLabel(NimboWorkerCheckAction action, bool chinese)
{
    switch (action) {
    case NimboWorkerCheckAction::chooseWorkspace:
        return zhEn(chinese, "选择工作文件夹", "Choose folder");
    case NimboWorkerCheckAction::launch:
        return zhEn(chinese, "启动 Worker", "Start Worker");
    case NimboWorkerCheckAction::refreshStatus:
        return zhEn(chinese, "重新检查", "Check again");
    case NimboWorkerCheckAction::openAgentGuide:
        return zhEn(chinese, "查看安装步骤", "See install steps");
    }
    return {};
}

QString nimboWorkerCheckDetail(const NimboWorkerCheckItem &item, const NimboWorker &worker, bool chinese,
                               const QLocale &timeLocale)
{
    switch (item.id) {
    case NimboWorkerCheckId::workspace:
        // The check guarantees a path that is not blank, so workspacePlace has something to put
        // after the colon even without a label.
        if (worker.hasLocalWorkspace())
            return zhEn(chinese, "已绑定：", "Bound: ") + workspacePlace(worker);
        return zhEn(chinese, "还没绑工作区——它需要能读写的目录。",
                    "No workspace yet — it needs a folder it can read and write.");
    case NimboWorkerCheckId::running:
        // Comes before the state test, as in buildNimboWorkerChecks: a disabled Worker's item is
        // blocked, not ok, and would otherwise read as merely not running.
        if (!worker.enabled)
            return zhEn(chinese, "已停用，先启用。", "Disabled — enable it first.");
        if (item.state == NimboWorkerCheckState::ok)
            return zhEn(chinese, "在线。", "Online.");
        return zhEn(chinese, "没在跑。启动后保持终端窗口开着。",
                    "Not running. Start it and keep the terminal window open.");
    case NimboWorkerCheckId::heartbeat: {
        if (!item.heartbeatAt)
            return zhEn(chinese, "从未收到心跳：还没成功启动过。", "No heartbeat yet: it has never started.");
        // Converted to local time before the date is dropped, since the time of day depends on the
        // zone.
        const QString clock = timeLocale.toString(item.heartbeatAt->toLocal().time(), QLocale::ShortFormat);
        return chinese ? QStringLiteral("最近一次心跳 ") + clock + QStringLiteral("。")
                       : QStringLiteral("Last heartbeat ") + clock + u'.';
    }
    case NimboWorkerCheckId::agent: {
        const QString agent = providerDisplayName(worker.agentProvider);
        return chinese ? QStringLiteral("已选 ") + agent
                             + QStringLiteral("；装没装、登没登录这里看不出来，按官方步骤走一遍。")
                       : agent
                             + QStringLiteral(" selected. Whether it is installed / signed in cannot be detected "
                                              "here — follow the official steps.");
    }
    }
    return {};
}

} // namespace vellora
