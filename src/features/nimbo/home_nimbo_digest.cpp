/*
 * Turns the open Nimbo to-dos into the texts and counts of the home card, and words the Worker
 * setup banner. Data runs one way: nimboHomeDigest reduces the to-dos to counts and a running
 * title, then homeNimboCardContent joins that digest with the name, language, phrases and time.
 * The functions keep no state between calls.
 */
#include "features/nimbo/home_nimbo_digest.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_mutterings_document.h"
#include "domain/todo/nimbo_execution_status.h"

namespace vellora {

namespace {

const QString s_sleeping = QStringLiteral("ZZZZzzzz...");

} // namespace

NimboHomeDigest nimboHomeDigest(const TodoSnapshot &openNimboTodos)
{
    NimboHomeDigest digest;
    const Todo *running = nullptr;
    for (const Todo &todo : openNimboTodos) {
        switch (nimboExecutionStatusFromRaw(todo.nimboExecutionStatus)) {
        case NimboExecutionStatus::completed:
            ++digest.reviewCount;
            break;
        case NimboExecutionStatus::queued:
            ++digest.queuedCount;
            break;
        case NimboExecutionStatus::waiting:
            ++digest.waitingCount;
            break;
        case NimboExecutionStatus::running:
            if (!running || todo.updatedAt > running->updatedAt)
                running = &todo;
            break;
        case NimboExecutionStatus::failed:
        case NimboExecutionStatus::requiresAttention:
            break;
        }
    }
    if (running) {
        // The latest running to-do alone decides: if its title is blank, an older one with a title
        // isn't used, busy() is false and the card turns to its idle texts.
        const QString title = running->title.trimmed();
        if (!title.isEmpty())
            digest.runningTitle = title;
    }
    return digest;
}

QString homeNimboCardTitle(bool chinese, const QString &name, bool mutterings, bool busy)
{
    // Comes before the busy test, so with mutterings off the title reads the same while a to-do
    // runs; the subtitle still names that to-do.
    if (!mutterings)
        return name + zhEn(chinese, u"的待办", u" Todos");
    if (busy)
        return name + zhEn(chinese, u"忙碌中……", u" is busy…");
    return name + zhEn(chinese, u"碎碎念中……", u" is muttering…");
}

QString idleNimboSubtitle(bool mutterings, const QStringList &phrases, int seed, const DateTime &now)
{
    if (!mutterings)
        return s_sleeping;
    return pickNimboMuttering(phrases, seed, now).value_or(s_sleeping);
}

HomeNimboCardContent homeNimboCardContent(const NimboHomeDigest &digest, const HomeNimboCardInputs &inputs)
{
    const bool busy = digest.busy();
    HomeNimboCardContent content;
    content.title = homeNimboCardTitle(inputs.chinese, inputs.name, inputs.mutterings, busy);
    // busy means that runningTitle holds a value, so it can be dereferenced here. A running "Tidy
    // notes" gives "Working on: Tidy notes".
    content.subtitle = busy ? zhEn(inputs.chinese, u"正在执行：", u"Working on: ") + *digest.runningTitle
                            : idleNimboSubtitle(inputs.mutterings, inputs.phrases, inputs.seed, inputs.now);
    content.expandedSubtitle = !busy && inputs.mutterings;
    content.reviewCount = digest.reviewCount;
    content.queuedCount = digest.queuedCount;
    content.waitingCount = digest.waitingCount;
    content.name = inputs.name;
    // refreshing and selected keep their false defaults; a caller that needs them sets them on the
    // result.
    return content;
}

QString nimboSetupBannerMessage(bool chinese, const QString &name, bool anyConfigured)
{
    if (anyConfigured)
        return chinese ? name + QStringLiteral("的 Worker 还没在跑。启动后就能把待办交给它。")
                       : name + QStringLiteral("'s Worker is not running. Start it to hand over todos.");
    return chinese ? QStringLiteral("还没有 Worker。在电脑上添加一台，就能把待办交给") + name + QStringLiteral("处理。")
                   : QStringLiteral("No Worker yet. Add one on your computer to hand todos to ") + name + u'.';
}

QString nimboSetupBannerAction(bool chinese, bool anyConfigured)
{
    return anyConfigured ? zhEn(chinese, u"去启动", u"Start it") : zhEn(chinese, u"去设置", u"Go to Settings");
}

} // namespace vellora
