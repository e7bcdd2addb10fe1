/*
 * Stages new content in a sibling file and renames it over the target, in the order durability
 * needs: mode, bytes, file sync, rename, folder sync. A step that throws leaves the temporary file
 * behind, and the next call truncates it. The final folder sync is best effort, as the new file is
 * already in place. Writers of the same path share one temporary name, so callers must keep them
 * apart.
 */
#include "data/local/atomic_file.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vellora {

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw StateError(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

QString systemError()
{
    // Has to run directly after the failed call, since a later one may overwrite errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes the rename itself durable.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString temporaryPathFor(const QString &path)
{
    return path + QStringLiteral(".tmp");
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    const QString temporary = temporaryPathFor(path);
    QFile file(temporary);
    const bool opened = permissions ? file.open(QIODevice::WriteOnly | QIODevice::Truncate, permissions)
                                    : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        fail(QStringLiteral("Cannot create"), temporary, file.errorString());
    // A temporary file left over from an earlier attempt keeps its old mode unless set again.
    if (permissions && !file.setPermissions(permissions))
        fail(QStringLiteral("Cannot restrict"), temporary, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("Cannot write"), temporary, file.errorString());
    // The flush above only hands the bytes to the system. Without this sync, a power cut could
    // keep the rename but lose the content.
    if (::fsync(file.handle()) != 0)
        fail(QStringLiteral("Cannot flush"), temporary, systemError());
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot close"), temporary, file.errorString());
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("Cannot move into place"), path, systemError());
    syncFolder(QFileInfo(path).absolutePath());
}

} // namespace vellora
