#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vellora {

// One mailbox of a workspace: the root ".nimbo" folder, or a folder under its "sessions" for the
// tasks that resume one agent session. Paths are plain concatenations with "/" on the workspace
// path as the host gave it; nothing is normalised.
struct NimboSessionMailbox
{
    QString directoryPath{};
    // The trimmed session id of a session mailbox; none for the root mailbox.
    std::optional<QString> sessionId{};

    // The five folders every mailbox has.
    static const QStringList &folderNames();

    // The session mailbox when the trimmed session id is not empty, else the root mailbox.
    static NimboSessionMailbox forWorkspace(const QString &workspacePath,
                                            const std::optional<QString> &sessionId = std::nullopt);
    // workspacePath + "/.nimbo".
    static QString workspaceRoot(const QString &workspacePath);

    QString inboxPath() const { return directoryPath + QStringLiteral("/inbox"); }
    QString runningPath() const { return directoryPath + QStringLiteral("/running"); }
    QString resultsPath() const { return directoryPath + QStringLiteral("/results"); }
    QString logsPath() const { return directoryPath + QStringLiteral("/logs"); }
    QString controlPath() const { return directoryPath + QStringLiteral("/control"); }

    // base64url of the UTF-8 of the trimmed id, without "=": safe as one folder name.
    static QString encodeSessionSegment(const QString &sessionId);
    // The id back; a segment that does not decode stands for itself.
    static QString decodeSessionSegment(const QString &segment);

    // Trimmed task id + ".steer" / ".interrupt".
    static QString steerFlagName(const QString &taskId);
    static QString interruptFlagName(const QString &taskId);

    friend bool operator==(const NimboSessionMailbox &, const NimboSessionMailbox &) = default;
};

// Whether a task id may become part of a file name: one plain path segment, not empty, without
// "/", a backslash or a NUL character, and neither "." nor "..". No file is touched for any other id.
bool isPlainNimboTaskId(const QString &taskId);

// The trimmed Worker id when it is usable in a file name (only A-Z, a-z, 0-9, ".", "_", "-").
std::optional<QString> sanitizedNimboWorkerId(const std::optional<QString> &workerId);

// "worker." + id + ".heartbeat"; a worker without a usable id writes "worker.heartbeat".
QString nimboWorkerHeartbeatFileName(const QString &workerId);
inline QString nimboLegacyHeartbeatFileName()
{
    return QStringLiteral("worker.heartbeat");
}

} // namespace vellora
