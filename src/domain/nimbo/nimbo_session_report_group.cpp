/*
 * Sorts a copy of the runs newest first and then deals them out in a single pass, so the order of
 * the groups and the order inside each group both come from that one sort. The sort is stable, so
 * runs with equal times keep their input order.
 */
#include "domain/nimbo/nimbo_session_report_group.h"

#include "core/text.h"

#include <QHash>

#include <algorithm>

namespace vellora {

QList<NimboSessionReportGroup> groupNimboRunsBySession(const QList<NimboExecutionRun> &runs)
{
    static const QString defaultKey = QStringLiteral("_default");
    QList<NimboExecutionRun> sorted = runs;
    std::stable_sort(sorted.begin(), sorted.end(), [](const NimboExecutionRun &a, const NimboExecutionRun &b) {
        return a.finishedAt.isAfter(b.finishedAt);
    });

    QList<NimboSessionReportGroup> groups;
    QHash<QString, qsizetype> groupIndex;
    for (const NimboExecutionRun &run : sorted) {
        QString key = trimText(run.sessionId);
        if (key.isEmpty())
            key = defaultKey;
        auto found = groupIndex.constFind(key);
        if (found == groupIndex.constEnd()) {
            // The size is read before the append, so it is the index the new group is about to
            // get.
            found = groupIndex.insert(key, groups.size());
            groups.append({key == defaultKey ? QString() : key, {}});
        }
        groups[*found].runs.append(run);
    }
    return groups;
}

} // namespace vellora
