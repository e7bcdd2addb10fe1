/*
 * Settles which Worker a queued task goes to, and turns the queue's answer into words for the
 * user. The available Workers are read once, after the status refresh, and that one list serves
 * the whole decision: the shortcuts search it, the dialog is built from it, and the id the dialog
 * closes with is looked up in it again. The dialog therefore passes around ids only, and the
 * caller gets a full Worker. The function suspends twice, for the refresh and for the dialog, so
 * the registry and the parent widget are held through QPointers and not used as plain references
 * afterwards.
 */
#include "features/nimbo/nimbo_worker_chooser.h"

#include "application/state/nimbo_worker_registry.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_summary_texts.h"
#include "features/nimbo/nimbo_texts.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/settings_section_card.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vellora {

namespace {

// "Codex · my-repo · Online, waiting for tasks.": the agent, the folder's label when there is one,
// the status.
QString workerLine(bool chinese, const NimboWorker &worker, const NimboWorkerStatusDescription &status,
                   const Clock &clock)
{
    QStringList parts{nimboAgentLabel(worker.agentProvider)};
    // A missing label and an empty one count the same, so the line then has two parts and no
    // doubled separator.
    if (const QString label = worker.workspaceLabel.value_or(QString()); !label.isEmpty())
        parts.append(label);
    parts.append(nimboWorkerStatusText(chinese, status, clock));
    return parts.join(QStringLiteral(" · "));
}

// The selection dialog; closes with the chosen Worker's id.
DialogFrame *chooserDialog(bool chinese, const NimboWorkerRegistry &workers, const Clock &clock,
                           const QList<NimboWorker> &available, int offline)
{
    auto *frame = new DialogFrame(zhEn(chinese, u"选择 Worker", u"Select Worker"));
    frame->setObjectName(QStringLiteral("nimbo-worker-chooser"));
    frame->body()->setSpacing(4);
    for (const NimboWorker &worker : available) {
        auto *option = new SettingsTile(nimboWorkerNameForScreen(worker.name, chinese),
                                        workerLine(chinese, worker, workers.statusForWorker(worker), clock), frame);
        option->setObjectName(QStringLiteral("nimbo-worker-choice-") + worker.id);
        // The id is copied into the handler, which runs long after this loop, so a click needs
        // neither the list nor its Worker.
        QObject::connect(option, &QAbstractButton::clicked, frame, [frame, id = worker.id] { frame->closeWith(id); });
        frame->body()->addWidget(option);
    }
    if (offline > 0) {
        auto *line = new QLabel(chinese ? QStringLiteral("另有 %1 个 Worker 不在线，暂不可选。").arg(offline)
                                        : QStringLiteral("%1 offline Worker(s) are not listed.").arg(offline),
                                frame);
        line->setObjectName(QStringLiteral("nimbo-worker-chooser-offline"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        setSettingsHintStyle(line);
        frame->body()->addWidget(line);
    }
    return frame;
}

QueueWorkerChoice selected(const NimboWorker &worker)
{
    return {.kind = QueueWorkerChoice::Kind::selected, .worker = worker};
}

QueueWorkerChoice cancelled()
{
    return {.kind = QueueWorkerChoice::Kind::cancelled};
}

QueueWorkerChoice noneAvailable()
{
    return {.kind = QueueWorkerChoice::Kind::noneAvailable};
}

} // namespace

QCoro::Task<QueueWorkerChoice> chooseNimboWorkerForQueue(QWidget *from, NimboWorkerRegistry &workers,
                                                         const Clock &clock, QString preferredWorkerId)
{
    // Both objects can be destroyed while the coroutine is suspended; the guards turn that into a
    // null that can be tested.
    const QPointer<QWidget> context(from);
    const QPointer<NimboWorkerRegistry> registry(&workers);
    QCoro::Task<void> refreshing = workers.refreshLocalWorkerStatuses();
    co_await std::move(refreshing);
    if (!registry)
        co_return cancelled();

    // Read only after the refresh, so that a Worker that has just stopped or started is judged by
    // its new status.
    const QList<NimboWorker> available = registry->availableNimboWorkers();
    const QString preferred = trimText(preferredWorkerId);
    // A preferred Worker that is not available is passed over silently, and the choice goes on as
    // if none had been named.
    if (!preferred.isEmpty()) {
        for (const NimboWorker &worker : available) {
            if (worker.id == preferred)
                co_return selected(worker);
        }
    }
    if (const std::optional<NimboWorker> only = NimboWorker::resolveForQueue(available))
        co_return selected(*only);
    if (available.isEmpty())
        co_return noneAvailable();

    // Disabled Workers are neither offered nor counted.
    int offline = 0;
    // Counts the enabled Workers missing from the available list, compared by id. With A, B and C
    // enabled and A and B available, the dialog gets two tiles and the count 1.
    for (const NimboWorker &worker : registry->enabledNimboWorkers()) {
        const bool listed = std::any_of(available.cbegin(), available.cend(),
                                        [&worker](const NimboWorker &other) { return other.id == worker.id; });
        if (!listed)
            ++offline;
    }
    // Tested only here because the answers above need no window: a preferred or single Worker is
    // still returned when the parent has gone.
    if (!context)
        co_return cancelled();
    DialogFrame *dialog = chooserDialog(kitChinese(context), *registry, clock, available, offline);
    QCoro::Task<std::optional<QString>> choosing = showDialog<QString>(context, dialog);
    const std::optional<QString> chosenId = co_await std::move(choosing);
    if (!chosenId)
        co_return cancelled();
    // The list the dialog offered decides, also for a Worker that went offline meanwhile.
    for (const NimboWorker &worker : available) {
        if (worker.id == *chosenId)
            co_return selected(worker);
    }
    co_return cancelled();
}

QString nimboQueueResultText(bool chinese, const QString &result, const QString &displayName)
{
    // The codes are matched as whole strings, so an answer that merely contains one is returned
    // unchanged.
    if (result == u"__NIMBO_NO_AVAILABLE_WORKER__") {
        return chinese ? QStringLiteral("没有在线 Worker，任务先交给") + displayName
                             + QStringLiteral("等着；去设置启动一台。")
                       : QStringLiteral("No Worker online — the task waits for ") + displayName
                             + QStringLiteral(". Start one in Settings.");
    }
    if (result == u"__NIMBO_TASK_ALREADY_RUNNING__") {
        return zhEn(chinese, u"这条待办正在本机 Worker 上执行，无需重复加入；本轮结束后可再派发一次。",
                    u"This todo is already running on a local Worker, so there is no need to queue it again. You "
                    u"can dispatch it once more after this run finishes.");
    }
    return result;
}

} // namespace vellora
