#include "data/nimbo/nimbo_mailbox_files.h"

#include "core/errors.h"
#include "data/local/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vellora::nimbo_files {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw StateError(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool exists(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isFolder(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QStringList fileNames(const QString &folder, QStringView suffix, bool anyCase)
{
    if (!isFolder(folder))
        return {};
    const QDir dir(folder);
    if (!dir.isReadable())
        fail(QStringLiteral("Cannot list"), folder, QStringLiteral("permission denied"));
    QStringList names;
    const Qt::CaseSensitivity sensitivity = anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(suffix, sensitivity))
            names.append(name);
    }
    return names;
}

QStringList folderNames(const QString &folder)
{
    if (!isFolder(folder))
        return {};
    const QDir dir(folder);
    if (!dir.isReadable())
        fail(QStringLiteral("Cannot list"), folder, QStringLiteral("permission denied"));
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

namespace {

// Opens an existing regular file; false when it does not exist.
bool openForReading(QFile &file)
{
    const QString path = file.fileName();
    // Opening a pipe or a device would wait or never end; anything can be put in these folders.
    if (exists(path) && !isRegularFile(path))
        fail(QStringLiteral("Cannot read"), path, QStringLiteral("not a regular file"));
    if (file.open(QIODevice::ReadOnly))
        return true;
    if (!exists(path))
        return false;
    fail(QStringLiteral("Cannot read"), path, file.errorString());
}

QByteArray readUpTo(QFile &file, qint64 maxBytes)
{
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read"), file.fileName(), file.errorString());
    return bytes;
}

[[noreturn]] void tooLarge(const QString &path, qint64 maxBytes)
{
    throw TooLarge(QStringLiteral("Cannot read %1: larger than %2 bytes").arg(path).arg(maxBytes));
}

} // namespace

std::optional<QByteArray> read(const QString &path)
{
    QFile file(path);
    if (!openForReading(file))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read"), path, file.errorString());
    return bytes;
}

std::optional<QByteArray> readAtMost(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!openForReading(file))
        return std::nullopt;
    if (file.size() > maxBytes)
        tooLarge(path, maxBytes);
    // One byte more than allowed tells a file that grew since its size was taken.
    QByteArray bytes = readUpTo(file, maxBytes + 1);
    if (bytes.size() > maxBytes)
        tooLarge(path, maxBytes);
    return bytes;
}

std::optional<QByteArray> readTail(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!openForReading(file))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= maxBytes)
        return readUpTo(file, maxBytes);
    // From one byte before the kept part: a line break there means the part starts a line.
    if (!file.seek(size - maxBytes - 1))
        fail(QStringLiteral("Cannot read"), path, file.errorString());
    QByteArray bytes = readUpTo(file, maxBytes + 1);
    const qsizetype lineBreak = bytes.indexOf('\n');
    if (lineBreak < 0)
        return QByteArray();
    bytes.remove(0, lineBreak + 1);
    return bytes;
}

std::optional<QString> moveAside(const QString &path, const QString &stamp)
{
    QString aside = path + QStringLiteral(".unreadable.") + stamp;
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        return aside;
    if (errno == ENOENT)
        return std::nullopt;
    fail(QStringLiteral("Cannot move aside"), path, systemError());
}

void makeFolder(const QString &path)
{
    if (isFolder(path))
        return;
    if (!QDir().mkpath(path))
        fail(QStringLiteral("Cannot create"), path, QStringLiteral("the folder cannot be made"));
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    writeFileAtomically(path, bytes);
}

void remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return;
    fail(QStringLiteral("Cannot delete"), path, systemError());
}

std::optional<Identity> identityOf(const QString &path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity{static_cast<qint64>(info.st_dev), static_cast<qint64>(info.st_ino),
                    static_cast<qint64>(info.st_size),
                    static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<QString> canonicalPath(const QString &path)
{
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

bool isRegularFile(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace vellora::nimbo_files
