/*
 * Builds the paths and file names of a mailbox and checks the ids that go into them. forWorkspace
 * starts from workspaceRoot and, given a session, adds a folder whose name encodeSessionSegment
 * derives from the id; decodeSessionSegment turns such a name back into the id.
 */
#include "domain/nimbo/nimbo_session_mailbox.h"

#include "core/text.h"
#include "domain/nimbo/nimbo_text_codec.h"

namespace vellora {

const QStringList &NimboSessionMailbox::folderNames()
{
    static const QStringList names{QStringLiteral("inbox"), QStringLiteral("running"), QStringLiteral("results"),
                                   QStringLiteral("logs"), QStringLiteral("control")};
    return names;
}

NimboSessionMailbox NimboSessionMailbox::forWorkspace(const QString &workspacePath,
                                                      const std::optional<QString> &sessionId)
{
    const std::optional<QString> trimmed = trimmedOrNone(sessionId);
    // A blank session counts as none and shares the workspace's own root.
    if (!trimmed)
        return {workspaceRoot(workspacePath), std::nullopt};
    return {workspaceRoot(workspacePath) + QStringLiteral("/sessions/") + encodeSessionSegment(*trimmed), trimmed};
}

QString NimboSessionMailbox::workspaceRoot(const QString &workspacePath)
{
    return workspacePath + QStringLiteral("/.nimbo");
}

QString NimboSessionMailbox::encodeSessionSegment(const QString &sessionId)
{
    // The URL form of base64 uses "-" and "_" in place of "+" and "/", so any id becomes a single
    // folder name without a separator.
    const QByteArray encoded =
        trimText(sessionId).toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(encoded);
}

QString NimboSessionMailbox::decodeSessionSegment(const QString &segment)
{
    QString padded = trimText(segment);
    // Restores the padding left out when encoding: "ab" was stored as "YWI", three characters, and
    // gets one "=" to reach four.
    while (padded.size() % 4 != 0)
        padded.append(u'=');
    if (const std::optional<QByteArray> bytes = nimbo_text::decodeBase64(padded, true)) {
        if (std::optional<QString> text = nimbo_text::decodeUtf8(*bytes))
            return std::move(*text);
    }
    // A folder name that does not decode is returned as given, untrimmed.
    return segment;
}

QString NimboSessionMailbox::steerFlagName(const QString &taskId)
{
    return trimText(taskId) + QStringLiteral(".steer");
}

QString NimboSessionMailbox::interruptFlagName(const QString &taskId)
{
    return trimText(taskId) + QStringLiteral(".interrupt");
}

bool isPlainNimboTaskId(const QString &taskId)
{
    // These names and the separators below would make a path point to another folder instead of to
    // a file named after the task.
    if (taskId.isEmpty() || taskId == u"." || taskId == u"..")
        return false;
    return !taskId.contains(u'/') && !taskId.contains(u'\\') && !taskId.contains(QChar(u'\0'));
}

std::optional<QString> sanitizedNimboWorkerId(const std::optional<QString> &workerId)
{
    const std::optional<QString> trimmed = trimmedOrNone(workerId);
    if (!trimmed)
        return std::nullopt;
    for (const QChar c : *trimmed) {
        // Compares code units and not letter classes, so that accented or non-Latin letters are
        // refused. One such character rejects the whole id; it is not dropped, which could make
        // two ids equal.
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                             || u == u'.' || u == u'_' || u == u'-';
        if (!allowed)
            return std::nullopt;
    }
    return trimmed;
}

QString nimboWorkerHeartbeatFileName(const QString &workerId)
{
    // The id goes in as it stands, neither trimmed nor checked here: "w1" gives
    // "worker.w1.heartbeat".
    return QStringLiteral("worker.") + workerId + QStringLiteral(".heartbeat");
}

} // namespace vellora
