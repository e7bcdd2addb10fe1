#pragma once

#include "core/date_time.h"
#include "domain/nimbo/nimbo_agent_provider.h"

#include <QList>
#include <QString>

#include <optional>

namespace vellora {

// One agent log file of a workspace.
struct NimboWorkerLogFile
{
    QString path{};
    QString fileName{};
    DateTime modifiedAt{};
    std::optional<QString> taskId{};
    // The agent session the run belongs to.
    std::optional<QString> sessionId{};
    // The prompt headline of the run.
    std::optional<QString> title{};
    std::optional<QString> detail{};
    std::optional<NimboAgentProvider> provider{};

    // "7-1767225600.log" gives "7": a trailing ".log" and a "-" + decimal suffix go; a name
    // with nothing left gives none.
    static std::optional<QString> taskIdFromFileName(const QString &fileName);

    friend bool operator==(const NimboWorkerLogFile &, const NimboWorkerLogFile &) = default;
};

// The logs of one agent session, oldest first.
struct NimboWorkerLogSession
{
    // Empty for a log that belongs to no known session.
    QString sessionId{};
    QList<NimboWorkerLogFile> files{};
    std::optional<NimboAgentProvider> provider{};

    // The latest modification time of its files.
    DateTime modifiedAt() const;
    // The trimmed title of its newest file that has a non-blank one.
    std::optional<QString> title() const;
    // "session:" + id, else "log:" + the first file's path: the log viewer's key for an entry.
    QString listId() const;

    // The logs grouped by trimmed session id (a log without one alone, by its path): sessions
    // newest first by their newest log, each session's files oldest first.
    static QList<NimboWorkerLogSession> groupBySession(const QList<NimboWorkerLogFile> &files);

    friend bool operator==(const NimboWorkerLogSession &, const NimboWorkerLogSession &) = default;
};

// One run of a session as the log viewer shows it.
struct NimboWorkerLogRound
{
    int number = 0; // from 1
    DateTime time{};
    QString text{};
    std::optional<QString> title{};
    std::optional<QString> detail{};

    friend bool operator==(const NimboWorkerLogRound &, const NimboWorkerLogRound &) = default;
};

} // namespace vellora
