/*
 * Keeps archived to-dos in JSON documents named after their owner, with the reading and writing
 * handed to background jobs. Load, save and remove pass one gate shared by all owners and then use
 * loadNow and saveNow, which expect that gate to be held. Reading first tries to recover from an
 * interrupted save, then decodes element by element and keeps a copy of the file when some
 * elements were unreadable. A failed read puts the owner's file name into m_refused, which blocks
 * saving until a later load succeeds.
 */
#include "data/local/cold_archived_todo_store.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/local/atomic_file.h"

#include <QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>

namespace vellora {

namespace {

// No path separator passes, so an owner id cannot lead out of the archive folder.
bool isAllowedInFileName(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
           || c == u'-';
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns what it got even after an error; without this test a partial read would be
    // taken for the whole archive.
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

// The "todos" list of an archive document; none when the document holds no to-dos at all.
// Any other shape may be the user's data in a form this version does not know: FormatError.
const Json *todosOf(const Json &document)
{
    // An empty list counts as no to-dos, but a list with elements falls through to the object test
    // and throws.
    if (document.is_null() || (document.is_array() && document.empty()))
        return nullptr;
    if (!document.is_object())
        throw FormatError(QStringLiteral("not an archive object"));
    const auto it = document.find("todos");
    if (it == document.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw FormatError(QStringLiteral("\"todos\" is not a list"));
    return &*it;
}

// Copies a file whose to-dos could not all be read beside it, unless an identical copy is there.
void keepCopyBeside(const QString &path, const QByteArray &bytes, const QString &stamp)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable.");
    const QDir folder = info.absoluteDir();
    // Each load brings a new stamp, so without this search every load of the same damaged file
    // would add another copy.
    for (const QFileInfo &earlier : folder.entryInfoList({prefix + u'*'}, QDir::Files)) {
        // The size rules out most candidates without reading them; a name ending in ".tmp" may be
        // the staging file of a copy that was cut short.
        if (earlier.size() == bytes.size() && !earlier.fileName().endsWith(QLatin1StringView(".tmp"))) {
            QFile file(earlier.absoluteFilePath());
            if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
                return;
        }
    }
    const QString copy = folder.filePath(prefix + stamp);
    writeFileAtomically(copy, bytes);
    qCWarning(lcData).noquote() << "Kept the archive that could not be read in full as" << copy;
}

struct ArchiveContent
{
    QList<Todo> todos;
    qsizetype skipped = 0;
};

ArchiveContent decodeArchive(const QString &path, const QByteArray &bytes, const QString &stamp)
{
    ArchiveContent content;
    // Blank content is an archive without to-dos; it is caught here, before it reaches the parser.
    if (bytes.trimmed().isEmpty())
        return content;
    const Json document = json::parse(QByteArrayView(bytes));
    const Json *todos = todosOf(document);
    if (!todos)
        return content;
    content.todos.reserve(static_cast<qsizetype>(todos->size()));
    // Counts skipped elements too, so the log gives the position in the file: for good, bad, good
    // it names 1, and two to-dos are returned.
    qsizetype index = 0;
    for (const Json &element : *todos) {
        try {
            content.todos.append(Todo::fromJson(element));
        } catch (const FormatError &error) {
            ++content.skipped;
            qCWarning(lcData).noquote() << path << ": skipped unreadable to-do" << index << ":" << error.text();
        }
        ++index;
    }
    // The next save writes only the to-dos that were decoded. If the copy cannot be written, the
    // exception fails the load and thereby blocks that save.
    if (content.skipped > 0)
        keepCopyBeside(path, bytes, stamp);
    return content;
}

// The file is missing but an interrupted save left its temporary file: a complete one becomes the
// file; one that cannot be read is set aside, never deleted.
void recoverTemporary(const QString &path, const QString &stamp)
{
    const QString temporary = temporaryPathFor(path);
    if (!QFileInfo::exists(temporary))
        return;
    try {
        // Parsing serves as the test for completeness, as JSON cut short lacks its closing brace.
        // Single to-dos are left to decodeArchive, once the file is in place.
        todosOf(json::parse(QByteArrayView(readWholeFile(temporary))));
    } catch (const VelloraException &error) {
        const QString aside = temporary + QStringLiteral(".unreadable.") + stamp;
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(aside).constData());
        qCWarning(lcData).noquote() << "Set aside an incomplete temporary archive as" << aside << ":" << error.text();
        return;
    }
    // A failure here must not pass for an empty archive: the throw makes loadNow block saving,
    // which would truncate this temporary file.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        throw StateError(QStringLiteral("Cannot move %1 into place").arg(temporary));
    qCWarning(lcData).noquote() << "Recovered the archive" << path << "from its temporary file";
}

ArchiveContent readArchive(const QString &path, const QString &stamp)
{
    // With the target present, a leftover temporary file is ignored, because the target is the
    // last save that was completed.
    if (!QFileInfo::exists(path))
        recoverTemporary(path, stamp);
    // Still missing when there was no temporary file or it was set aside. Both give an empty
    // archive and count as a successful load.
    if (!QFileInfo::exists(path))
        return {};
    return decodeArchive(path, readWholeFile(path), stamp);
}

void writeArchive(const QString &path, const QString &ownerId, const DateTime &now, const QList<Todo> &todos)
{
    Json list = Json::array();
    for (const Todo &todo : todos)
        list.push_back(todo.toJson());
    Json document = Json::object();
    document["version"] = 1;
    document["ownerId"] = json::toStd(ownerId);
    document["updatedAt"] = json::toStd(now.toUtc().toIso8601());
    document["todos"] = std::move(list);
    writeFileAtomically(path, json::toFileBytes(document));
}

} // namespace

// Only builds the path; the folder itself is created by fileFor when it is first needed.
ColdArchivedTodoStore::ColdArchivedTodoStore(QString rootFolder, const Clock &clock)
    : m_folder(QDir(rootFolder.isEmpty() ? dataDirectory() : rootFolder).filePath(QStringLiteral("cold_archive/v1")))
    , m_clock(clock)
{}

QString ColdArchivedTodoStore::sanitizeOwnerId(const QString &ownerId)
{
    const QString trimmed = trimText(ownerId);
    if (trimmed.isEmpty())
        return QStringLiteral("guest");
    QString name;
    name.reserve(trimmed.size());
    // Goes by code points, so a character outside the 16-bit range becomes one "_" and not two.
    // The id " a b/c " gives "a_b_c".
    for (const char32_t c : trimmed.toUcs4())
        name += isAllowedInFileName(c) ? QChar(static_cast<char16_t>(c)) : QChar(u'_');
    return name;
}

QString ColdArchivedTodoStore::fileFor(const QString &ownerId) const
{
    if (!QDir().mkpath(m_folder))
        throw StateError(QStringLiteral("Cannot create the archive folder %1").arg(m_folder));
    return QDir(m_folder).filePath(sanitizeOwnerId(ownerId) + QStringLiteral(".json"));
}

bool ColdArchivedTodoStore::isRefused(const QString &ownerId) const
{
    return m_refused.contains(sanitizeOwnerId(ownerId));
}

QString ColdArchivedTodoStore::uniqueStamp() const
{
    const DateTime at = DateTime::fromMicrosecondsSinceEpoch(IdSource::nextMicroseconds(m_clock), true);
    // Colons are not allowed in file names on every file system; "12:30:05" becomes "12-30-05".
    return at.toIso8601().replace(u':', u'-');
}

QCoro::Task<QList<Todo>> ColdArchivedTodoStore::load(QString ownerId)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    // The pass lives until the coroutine ends, so the gate stays closed through the whole load and
    // opens also when it throws.
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<QList<Todo>> loading = loadNow(std::move(ownerId));
    co_return co_await std::move(loading);
}

QCoro::Task<void> ColdArchivedTodoStore::save(QString ownerId, QList<Todo> todos)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    QCoro::Task<void> saving = saveNow(std::move(ownerId), std::move(todos));
    co_await std::move(saving);
}

QCoro::Task<void> ColdArchivedTodoStore::remove(QString ownerId, QString todoId)
{
    QCoro::Task<AsyncGate::Pass> entering = m_gate.enter();
    const AsyncGate::Pass pass = co_await std::move(entering);
    // Calls loadNow and not load: the gate is already held here, and load would wait forever for
    // this very pass.
    QCoro::Task<QList<Todo>> loading = loadNow(ownerId);
    const QList<Todo> loaded = co_await std::move(loading);
    QList<Todo> kept;
    kept.reserve(loaded.size());
    for (const Todo &todo : loaded) {
        if (todo.id != todoId)
            kept.append(todo);
    }
    // Nothing matched, so the file is not rewritten. When several to-dos share the id, all of them
    // are dropped.
    if (kept.size() == loaded.size())
        co_return;
    QCoro::Task<void> saving = saveNow(std::move(ownerId), std::move(kept));
    co_await std::move(saving);
}

QCoro::Task<QList<Todo>> ColdArchivedTodoStore::loadNow(QString ownerId)
{
    const QString name = sanitizeOwnerId(ownerId);
    try {
        // Inside the try, so a folder that cannot be created also marks the owner as refused.
        const QString path = fileFor(ownerId);
        // The stamp is made before the job starts and captured by value, so the job touches
        // neither the clock nor this object.
        QFuture<ArchiveContent> reading =
            inBackground([path, stamp = uniqueStamp()] { return readArchive(path, stamp); });
        ArchiveContent content = co_await reading;
        // Lifts an earlier refusal, also when single elements were skipped, because their file was
        // copied by then.
        m_refused.remove(name);
        co_return std::move(content.todos);
    } catch (const std::exception &error) {
        // Without this entry, a caller that treats the failure as an empty list could save over
        // the unread file.
        m_refused.insert(name);
        qCWarning(lcData).noquote() << "The archive of" << ownerId << "cannot be read; it is left as it is and"
                                    << "not saved over:" << QString::fromUtf8(error.what());
        throw;
    } catch (...) {
        m_refused.insert(name);
        throw;
    }
}

QCoro::Task<void> ColdArchivedTodoStore::saveNow(QString ownerId, QList<Todo> todos)
{
    // An owner that was never loaded is not in the set, so callers have to load before they save
    // for this check to protect the file.
    if (m_refused.contains(sanitizeOwnerId(ownerId)))
        throw StateError(QStringLiteral("The archive of %1 could not be read; not saving over it").arg(ownerId));
    const QString path = fileFor(ownerId);
    // The job owns its path, time and list, so later changes on the caller's side do not reach the
    // document being written.
    QFuture<void> writing = inBackground(
        [path, ownerId, now = m_clock.now(), todos = std::move(todos)] { writeArchive(path, ownerId, now, todos); });
    co_await writing;
}

} // namespace vellora
