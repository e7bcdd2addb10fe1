/*
 * Turns Nimbo state into the short texts the screens show, in Chinese or English: the supervisor's
 * name, Worker status lines, agent labels and failure reasons. The functions keep no state; the
 * language comes in as a flag or as the localizations object, and "now" as a clock. The name
 * overloads that take a flag first pick the matching localizations, and the status line formats
 * its heartbeat times through nimboClockTime. Failures arrive as exception pointers and are
 * rethrown or passed on to be read.
 */
#include "features/nimbo/nimbo_texts.h"

#include "application/state/nimbo_preferences.h"
#include "core/text.h"
#include "domain/nimbo/nimbo_name.h"
#include "l10n/app_localizations.h"
#include "l10n/engine_texts.h"

namespace vellora {

namespace {

// Pads with a leading zero to a width of two: 5 gives "05" and 21 stays "21". The width is a
// minimum, so longer numbers are not cut.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const AppLocalizations &localizationsOf(bool chinese)
{
    return chinese ? AppLocalizations::chinese() : AppLocalizations::english();
}

} // namespace

QString nimboNameOf(const AppLocalizations &l10n, const NimboPreferences &settings)
{
    return settings.nimboDisplayName(l10n.nimboDefaultName());
}

// Only picks the localizations, then defers to the overload above, so both give the same name for
// the same language.
QString nimboNameOf(bool chinese, const NimboPreferences &settings)
{
    return nimboNameOf(localizationsOf(chinese), settings);
}

QString nimboNameOf(bool chinese, const QString &customName)
{
    return NimboName::resolve(customName, localizationsOf(chinese).nimboDefaultName());
}

QString nimboClockTime(const DateTime &time)
{
    const DateTime local = time.toLocal();
    return twoDigits(local.hour()) + u':' + twoDigits(local.minute());
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. Until it gets a case, such a kind yields an empty line.
QString nimboWorkerStatusText(bool chinese, const NimboWorkerStatusDescription &status, const Clock &clock)
{
    const QString count = QString::number(status.count);
    // A lambda, so the time is worked out only for the two kinds that print it.
    const auto heartbeat = [&status, &clock] { return nimboClockTime(status.lastHeartbeatAt.value_or(clock.now())); };
    switch (status.kind) {
    case NimboWorkerStatusKind::noWorker:
        return zhEn(chinese, u"尚未检测到可用的桌面 Worker。", u"No desktop Worker detected yet.");
    case NimboWorkerStatusKind::noHeartbeat:
        return zhEn(chinese, u"尚未检测到终端心跳。", u"No terminal heartbeat detected.");
    case NimboWorkerStatusKind::running:
        return chinese ? QStringLiteral("正在执行 %1 个任务").arg(count)
                       : QStringLiteral("Running %1 tasks").arg(count);
    case NimboWorkerStatusKind::heartbeatExpired:
        return chinese ? QStringLiteral("心跳已过期（%1），请检查终端是否仍在运行。").arg(heartbeat())
                       : QStringLiteral("Heartbeat expired (%1). Check whether the terminal is still running.")
                             .arg(heartbeat());
    case NimboWorkerStatusKind::recentHeartbeat:
        return zhEn(chinese, u"最近心跳：", u"Recent heartbeat: ") + heartbeat();
    case NimboWorkerStatusKind::inboxWaiting:
        return chinese ? QStringLiteral("在线，队列中有 %1 个待领取任务。").arg(count)
                       : QStringLiteral("Online with %1 queued tasks to claim.").arg(count);
    case NimboWorkerStatusKind::idle:
        return zhEn(chinese, u"在线，等待任务。", u"Online, waiting for tasks.");
    case NimboWorkerStatusKind::unavailable:
        return zhEn(chinese, u"当前不可用。", u"Currently unavailable.");
    // Two numbers: with a count of 3 and a runningCount of 1 this reads "3 Workers online, 1
    // running."
    case NimboWorkerStatusKind::summaryRunning:
        return chinese ? QStringLiteral("%1 个 Worker 在线，其中 %2 个正在执行。").arg(count).arg(status.runningCount)
                       : QStringLiteral("%1 Workers online, %2 running.").arg(count).arg(status.runningCount);
    case NimboWorkerStatusKind::summaryIdle:
        return chinese ? QStringLiteral("%1 个 Worker 在线，等待任务。").arg(count)
                       : QStringLiteral("%1 Workers online, waiting for tasks.").arg(count);
    case NimboWorkerStatusKind::summaryStale:
        return chinese ? QStringLiteral("%1 个 Worker 心跳已过期。").arg(count)
                       : QStringLiteral("%1 Workers have expired heartbeats.").arg(count);
    case NimboWorkerStatusKind::summaryOffline:
        return zhEn(chinese, u"当前没有 Worker 在线。", u"No Workers online right now.");
    }
    return {};
}

// Only codex is tested, so every other provider, including one added later, reads "Cursor Agent".
QString nimboAgentLabel(NimboAgentProvider provider)
{
    return provider == NimboAgentProvider::codex ? QStringLiteral("Codex") : QStringLiteral("Cursor Agent");
}

// An exception_ptr can be read only by rethrowing it, so the error is thrown and caught here. A
// null pointer, which must not be rethrown, and a thrown value that is no std::exception both end
// at "?".
QString nimboFailureText(bool chinese, const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return engineTextForScreen(exceptionText(caught), chinese);
    } catch (...) {
    }
    return QStringLiteral("?");
}

QString nimboCheckFailedText(const AppLocalizations &l10n, const std::exception_ptr &error)
{
    // "Unknown error" is handed along as the fallback, in the same language as the prefix.
    const QString reason = failureTextForScreen(l10n.isChinese(), error, l10n.pick("未知错误", "Unknown error"));
    return l10n.pick("检查失败：", "Check failed: ") + reason;
}

} // namespace vellora
