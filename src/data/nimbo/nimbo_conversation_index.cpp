#include "data/nimbo/nimbo_conversation_index.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/logging.h"
#include "data/nimbo/nimbo_mailbox_files.h"
#include "domain/nimbo/nimbo_session_mailbox.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vellora {

namespace {

struct IndexContent
{
    QList<NimboExecutionRun> runs;
    // The file could not be read in full: some or all of it would be lost by a rewrite.
    bool complete = true;
    QByteArray bytes;
};

// Throws StateError when the file exists but cannot be read from disk.
IndexContent load(const QString &path)
{
    IndexContent content;
    std::optional<QByteArray> bytes = nimbo_files::read(path);
    if (!bytes)
        return content;
    content.bytes = std::move(*bytes);
    // What a write cut short by the earlier in-place writer leaves: nothing to keep.
    if (content.bytes.trimmed().isEmpty())
        return content;
    Json array;
    try {
        array = json::parse(QByteArrayView(content.bytes));
        json::requireArray(array, "The conversation index");
    } catch (const FormatError &error) {
        qCWarning(lcNimbo).noquote() << path << "cannot be read:" << error.text();
        content.complete = false;
        return content;
    }
    qsizetype index = 0;
    for (const Json &element : array) {
        try {
            content.runs.append(NimboExecutionRun::fromJson(element));
        } catch (const FormatError &error) {
            content.complete = false;
            qCWarning(lcNimbo).noquote() << path << ": skipped unreadable run" << index << ":" << error.text();
        }
        ++index;
    }
    return content;
}

// Copies a file that could not be read in full beside it, unless an identical copy is there.
void keepCopyBeside(const QString &path, const QByteArray &bytes, const DateTime &at)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable.");
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files)) {
        if (name.endsWith(QLatin1StringView(".tmp")))
            continue;
        const std::optional<QByteArray> earlier = nimbo_files::read(folder.filePath(name));
        if (earlier && *earlier == bytes)
            return;
    }
    const QString copy = folder.filePath(prefix + at.toIso8601().replace(u':', u'-'));
    nimbo_files::writeAtomically(copy, bytes);
    qCWarning(lcNimbo).noquote() << "Kept the conversation index that could not be read in full as" << copy;
}

// Runs on the thread pool: the read, the merge and the write of one task's index.
void appendRun(const QString &workspacePath, const QString &taskId, NimboExecutionRun run, const DateTime &stamp)
{
    nimbo_files::makeFolder(NimboConversationIndex::directoryPath(workspacePath));
    const QString path = NimboConversationIndex::filePath(workspacePath, taskId);
    IndexContent content = load(path);
    if (!content.complete)
        keepCopyBeside(path, content.bytes, stamp);
    // A result taken in again after a crash between its intake and its deletion.
    if (content.runs.contains(run))
        return;
    content.runs.append(std::move(run));
    std::stable_sort(content.runs.begin(), content.runs.end(),
                     [](const auto &a, const auto &b) { return a.finishedAt < b.finishedAt; });
    Json array = Json::array();
    for (const NimboExecutionRun &each : content.runs)
        array.push_back(each.toJson());
    nimbo_files::writeAtomically(path, json::toCompactText(array).toUtf8());
}

} // namespace

QString NimboConversationIndex::directoryPath(const QString &workspacePath)
{
    return NimboSessionMailbox::workspaceRoot(workspacePath) + QStringLiteral("/conversations");
}

QString NimboConversationIndex::filePath(const QString &workspacePath, const QString &taskId)
{
    return directoryPath(workspacePath) + u'/' + taskId + QStringLiteral(".json");
}

QCoro::Task<QList<NimboExecutionRun>> NimboConversationIndex::read(QString workspacePath, QString taskId)
{
    co_return readNow(workspacePath, taskId);
}

QList<NimboExecutionRun> NimboConversationIndex::readNow(const QString &workspacePath, const QString &taskId)
{
    if (!isPlainNimboTaskId(taskId))
        return {};
    try {
        return load(filePath(workspacePath, taskId)).runs;
    } catch (const StateError &error) {
        qCWarning(lcNimbo).noquote() << error.text();
        return {};
    }
}

QCoro::Task<void> NimboConversationIndex::append(QString workspacePath, QString taskId, NimboExecutionRun run,
                                                 const Clock &clock)
{
    if (!isPlainNimboTaskId(taskId))
        co_return;
    // The clock is the UI thread's: the stamp a copy of an unreadable index would get is taken here.
    const DateTime stamp = DateTime::fromMicrosecondsSinceEpoch(IdSource::nextMicroseconds(clock), true);
    QFuture<void> writing = inBackground([workspacePath, taskId, run = std::move(run), stamp]() mutable {
        appendRun(workspacePath, taskId, std::move(run), stamp);
    });
    co_await writing;
}

} // namespace vellora
