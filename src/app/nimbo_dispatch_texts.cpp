/*
 * Builds the messages a user sees when a task is queued or a Worker cannot be deleted yet, in
 * Chinese or English as the localizations object says. The functions keep no state, and the three
 * that name a Worker first pass its label through nimboWorkerNameForScreen.
 */
#include "app/nimbo_dispatch_texts.h"

#include "domain/nimbo/nimbo_summary_texts.h"
#include "l10n/app_localizations.h"

namespace vellora {

QString nimboQueuedForWorkerText(const AppLocalizations &l10n, const QString &workerLabel)
{
    return l10n.pick("已加入执行队列，等待「%1」领取。", "Added to the queue, waiting for \"%1\" to pick it up.")
        .arg(nimboWorkerNameForScreen(workerLabel, l10n.isChinese()));
}

QString nimboQueuedLocallyText(const AppLocalizations &l10n, const QString &workerLabel)
{
    return l10n.pick("已加入「%1」的本机执行队列。", "Added to the queue of \"%1\" on this computer.")
        .arg(nimboWorkerNameForScreen(workerLabel, l10n.isChinese()));
}

QString nimboLocalQueueFailedText(const AppLocalizations &l10n)
{
    return l10n.pick("已加入执行队列，但写入本机工作区失败，将等待自动领取。",
                     "Added to the queue, but the workspace on this computer could not be written. It will wait to "
                     "be picked up automatically.");
}

QString nimboWorkerStillRunningText(const AppLocalizations &l10n, const QString &workerName, int running)
{
    const QString name = nimboWorkerNameForScreen(workerName, l10n.isChinese());
    // Both values go into one arg call, which replaces the placeholders in a single pass. With
    // chained calls, a Worker named "%2" would have its name replaced by the count.
    if (l10n.isChinese())
        return QStringLiteral("「%1」还有 %2 条任务在执行，先中断或等它跑完再删除。")
            .arg(name, QString::number(running));
    // English needs its own singular sentence; a count of 0 would take the plural one below.
    if (running == 1)
        return QStringLiteral("\"%1\" still has 1 task running. Interrupt it or let it finish, then delete the Worker.")
            .arg(name);
    return QStringLiteral(
               "\"%1\" still has %2 tasks running. Interrupt them or let them finish, then delete the Worker.")
        .arg(name, QString::number(running));
}

} // namespace vellora
