/*
 * Groups log files into agent sessions and derives each session's list id, title and time.
 * Grouping keys start with "session:" or "log:", so a file without a session id goes under its own
 * path and cannot collide with a session. groupBySession sorts twice, newest first to order the
 * sessions and then oldest first within each; title relies on that inner order.
 */
#include "domain/nimbo/nimbo_worker_log.h"

#include "core/text.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace vellora {

namespace {

const QString s_sessionKeyPrefix = QStringLiteral("session:");

bool isDecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<QString> NimboWorkerLogFile::taskIdFromFileName(const QString &fileName)
{
    QStringView rest = fileName;
    if (rest.endsWith(u".log"))
        rest.chop(4);
    if (rest.isEmpty())
        return std::nullopt;
    // Only a numeric ending after the last dash is cut: "fix-12-1700.log" gives "fix-12", while
    // "build-x.log" gives "build-x". A dash at the very start does not count, so "-5.log" gives
    // "-5" rather than an empty id.
    const qsizetype dash = rest.lastIndexOf(u'-');
    if (dash >= 1 && isDecimal(rest.sliced(dash + 1)))
        return rest.first(dash).toString();
    return rest.toString();
}

DateTime NimboWorkerLogSession::modifiedAt() const
{
    if (files.isEmpty())
        return {};
    DateTime latest = files.first().modifiedAt;
    for (const NimboWorkerLogFile &file : files)
        latest = std::max(latest, file.modifiedAt);
    return latest;
}

std::optional<QString> NimboWorkerLogSession::title() const
{
    // Goes from the last file back, so in a grouped session the newest title that is not blank
    // wins.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        if (std::optional<QString> title = trimmedOrNone(it->title))
            return title;
    }
    return std::nullopt;
}

QString NimboWorkerLogSession::listId() const
{
    if (!sessionId.isEmpty())
        return s_sessionKeyPrefix + sessionId;
    // Must build the same text as the key in groupBySession, so that a row's id matches the group
    // it stands for.
    return QStringLiteral("log:") + (files.isEmpty() ? QString() : files.first().path);
}

QList<NimboWorkerLogSession> NimboWorkerLogSession::groupBySession(const QList<NimboWorkerLogFile> &files)
{
    if (files.isEmpty())
        return {};
    QList<NimboWorkerLogFile> newestFirst = files;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto &a, const auto &b) { return a.modifiedAt > b.modifiedAt; });

    // QHash keeps no order, so the keys are also listed as they first appear, which is the order
    // of each session's newest file.
    QStringList keys;
    QHash<QString, QList<NimboWorkerLogFile>> byKey;
    for (const NimboWorkerLogFile &file : newestFirst) {
        const std::optional<QString> session = trimmedOrNone(file.sessionId);
        const QString key = session ? s_sessionKeyPrefix + *session : QStringLiteral("log:") + file.path;
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            keys.append(key);
            it = byKey.insert(key, {});
        }
        it->append(file);
    }

    QList<NimboWorkerLogSession> sessions;
    sessions.reserve(keys.size());
    for (const QString &key : keys) {
        NimboWorkerLogSession session;
        if (key.startsWith(s_sessionKeyPrefix))
            session.sessionId = key.sliced(s_sessionKeyPrefix.size());
        session.files = byKey.value(key);
        std::stable_sort(session.files.begin(), session.files.end(),
                         [](const auto &a, const auto &b) { return a.modifiedAt < b.modifiedAt; });
        // Files are oldest first here, so the earliest one that names a provider decides for the
        // session.
        for (const NimboWorkerLogFile &file : session.files) {
            if (file.provider) {
                session.provider = file.provider;
                break;
            }
        }
        sessions.append(std::move(session));
    }
    return sessions;
}

} // namespace vellora
