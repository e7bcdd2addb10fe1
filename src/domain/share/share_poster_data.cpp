/*
 * Builds the content of a share poster from a request: filtered rows, a note for what did not fit,
 * the download link and the fixed texts in Chinese or English. Filtering, counting and the row
 * limit share one pass over the to-dos, in request order.
 */
#include "domain/share/share_poster_data.h"

#include "core/text.h"

namespace vellora {

QString buildShareAppDownloadUrl(const QString &siteBaseUrl, const QString &medium)
{
    QString base = siteBaseUrl;
    // Removes every trailing slash, so the path appended below starts with exactly one.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/download/") + QStringLiteral("?utm_source=share_card&utm_medium=") + medium
           + QStringLiteral("&flavor=") + QStringLiteral("cn");
}

SharePosterData buildSharePosterData(const SharePosterRequest &request, const QString &siteBaseUrl, bool chinese)
{
    SharePosterData data;
    data.title = request.title;
    data.subtitle = request.subtitle;
    data.dateText = request.dateText;
    for (const Todo &todo : request.todos) {
        if (todo.deletedAt)
            continue;
        const bool completed = todo.status == TodoStatus::completed;
        if (completed && !request.includeCompleted)
            continue;
        ++data.total;
        // Goes on instead of stopping, because total must also count the to-dos that get no row.
        if (data.items.size() >= SharePosterData::kMaxRows)
            continue;
        SharePosterItem item{.title = todo.title, .completed = completed};
        if (request.includeSubtasks) {
            // Subtask titles are all taken, whatever their state; includeCompleted filters only
            // the to-dos themselves.
            for (const TodoSubtask &subtask : todo.subtasks)
                item.subtasks.append(subtask.title);
        }
        data.items.append(std::move(item));
    }
    if (data.total > SharePosterData::kMaxRows) {
        // The two wordings carry different numbers. For 28 to-dos the Chinese note gives the
        // total, 28, and the English one the remainder, 3.
        data.moreItemsNote = chinese
                                 ? QStringLiteral("… 等共 %1 项待办").arg(data.total)
                                 : QStringLiteral("… and %1 more items").arg(data.total - SharePosterData::kMaxRows);
    }
    data.downloadLink = buildShareAppDownloadUrl(siteBaseUrl, request.medium);
    data.appName = zhEn(chinese, u"青禾小簿", u"Plumo List");
    data.tagline =
        zhEn(chinese, u"青禾小簿 · 记下待办，AI 和你一起扛活", u"Plumo List · Pure to-do, tiny AI assistant");
    data.scanHint = zhEn(chinese, u"扫码下载青禾小簿", u"Scan to download Plumo List");
    data.emptyText = zhEn(chinese, u"暂无事项", u"No items");
    return data;
}

} // namespace vellora
