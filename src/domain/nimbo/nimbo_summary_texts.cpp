#include "domain/nimbo/nimbo_summary_texts.h"

#include "core/text.h"

#include <QStringList>

#include <array>

namespace vellora {

namespace {

// What the part in place of "%1" may be.
enum class Part { none, name, agent, stage };

struct KnownSummary
{
    const char16_t *chinese;
    const char16_t *english;
    Part part;
};

// The stored Chinese texts, "%1" where a name stands; the Worker's name goes in 「」 in Chinese and
// in straight double quotes in English, as the screens quote names.
constexpr std::array<KnownSummary, 20> s_known{{
    // The dispatch, the claim and the mailbox pass.
    {u"已加入云端执行队列，等待「%1」领取。", u"Added to the cloud queue, waiting for \"%1\" to pick it up.",
     Part::name},
    {u"已由「%1」领取，等待本机执行。", u"Picked up by \"%1\", waiting to run on this computer.", Part::name},
    {u"已由「%1」领取，等待本机创建新会话。", u"Picked up by \"%1\", waiting to start a new session on this computer.",
     Part::name},
    {u"已由「%1」领取，将在已有 Agent 会话中继续执行。",
     u"Picked up by \"%1\"; it will continue in the existing agent session.", Part::name},
    {u"「%1」正在执行。", u"Running on \"%1\".", Part::name},
    {u"「%1」已停止或任务残留，可重新加入执行队列。",
     u"\"%1\" stopped or left the task behind; you can add it to the queue again.", Part::name},
    {u"执行状态已丢失，可重新加入执行队列。", u"The run's state was lost; you can add it to the queue again.",
     Part::none},
    {u"任务已结束，但未返回可显示的结果。", u"The task ended without a result to show.", Part::none},
    // The to-do controller.
    {u"已补充说明，执行端读取后生效。", u"Note added; it takes effect once the Worker reads it.", Part::none},
    {u"中断请求已发出，等待执行端响应。", u"Interrupt requested; waiting for the Worker to respond.", Part::none},
    {u"执行端未响应，可到该设备处理或改派其它执行端。",
     u"The Worker did not respond; handle it on that device or reassign the task to another Worker.", Part::none},
    {u"已停止排队，等待重新确认派发。", u"Queueing stopped; waiting for the dispatch to be confirmed again.",
     Part::none},
    {u"将在已有会话中继续执行。", u"Will continue in the existing session.", Part::none},
    {u"已重新加入执行队列，等待本机执行。", u"Back in the queue, waiting to run on this computer.", Part::none},
    {u"未执行：待办在排队期间被直接标记完成。", u"Not run: the todo was marked done while it was queued.", Part::none},
    // The Worker's result texts, and the one line it logs for an agent that is not ready.
    {u"执行完成", u"Run completed", Part::none},
    {u"执行失败，查看日志定位原因", u"Run failed; check the log for the cause", Part::none},
    {u"%1 未就绪，请重启 Worker 完成安装与登录。",
     u"%1 is not ready; restart the Worker and finish installing and signing in.", Part::agent},
    {u"%1 未就绪，请重启 Worker 并完成安装/登录。",
     u"%1 is not ready; restart the Worker and finish installing and signing in.", Part::agent},
    {u"已中断本次执行（%1），可继续执行或重新排队。", u"Run interrupted (%1); you can continue or requeue it.",
     Part::stage},
}};

// An interrupt stage is one of the Worker's own words ("session", "sigint", "processTree", …).
bool isStageWord(QStringView text)
{
    if (text.isEmpty() || text.size() > 32)
        return false;
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'_' && c != u'-')
            return false;
    }
    return true;
}

bool fits(Part part, QStringView text)
{
    switch (part) {
    case Part::none:
        return text.isEmpty();
    case Part::name:
        return true;
    case Part::agent:
        return text == u"Codex" || text == u"Cursor Agent";
    case Part::stage:
        return isStageWord(text);
    }
    return false;
}

// A name the system gave (the supervisor's, a Worker's without one) rather than the user: it is
// shown as the English screens name it. A name the user typed stays as typed.
QString englishName(QStringView name)
{
    if (name == u"DOdiz")
        return QStringLiteral("Vode RO Rerevadira");
    return nimboWorkerNameForScreen(name.toString(), false);
}

} // namespace

std::optional<QString> englishNimboSummary(const QString &stored)
{
    const QStringView text = trimmedView(stored);
    if (text.isEmpty())
        return std::nullopt;
    for (const KnownSummary &known : s_known) {
        const QStringView chinese(known.chinese);
        const qsizetype slot = chinese.indexOf(u"%1");
        const QStringView before = slot < 0 ? chinese : chinese.first(slot);
        const QStringView after = slot < 0 ? QStringView() : chinese.sliced(slot + 2);
        if (text.size() < before.size() + after.size() || !text.startsWith(before) || !text.endsWith(after))
            continue;
        const QStringView part = text.sliced(before.size(), text.size() - before.size() - after.size());
        if (!fits(known.part, part))
            continue;
        const QString english = QString::fromUtf16(known.english);
        if (known.part == Part::none)
            return english;
        return english.arg(known.part == Part::name ? englishName(part) : part.toString());
    }
    return std::nullopt;
}

QString nimboSummaryForScreen(const QString &stored, bool chinese)
{
    if (chinese)
        return stored;
    return englishNimboSummary(stored).value_or(stored);
}

QString nimboWorkerNameForScreen(const QString &stored, bool chinese)
{
    if (chinese)
        return stored;
    const QStringView name = trimmedView(stored);
    if (name == u"默认 Worker")
        return QStringLiteral("Default Worker");
    if (name == u"未命名 Worker")
        return QStringLiteral("Unnamed Worker");
    return stored;
}

} // namespace vellora
