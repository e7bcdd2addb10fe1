#pragma once

#include "domain/nimbo/nimbo_execution_run.h"

#include <QList>
#include <QString>

namespace vellora {

// The runs of one agent session, for the run report.
struct NimboSessionReportGroup
{
    // Empty for runs without a session.
    QString sessionId{};
    // Newest first.
    QList<NimboExecutionRun> runs{};

    friend bool operator==(const NimboSessionReportGroup &, const NimboSessionReportGroup &) = default;
};

// Runs grouped by trimmed session id, groups in the order of their newest run. Runs without a
// session (and any that name the placeholder "_default") share one group with an empty id.
QList<NimboSessionReportGroup> groupNimboRunsBySession(const QList<NimboExecutionRun> &runs);

} // namespace vellora
