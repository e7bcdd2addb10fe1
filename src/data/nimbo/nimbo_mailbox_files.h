#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// File steps of the mailbox service. Failures throw StateError with the path and the reason, so
// they reach the caller as the service promises; a missing file or folder is an answer, not a
// failure.
namespace vellora::nimbo_files {

bool exists(const QString &path);
bool isFolder(const QString &path);

// The names of the files directly in `folder` (also symlinks to files; no hidden files) whose
// name ends in `suffix` (ASCII letter case ignored when `anyCase`), sorted by name. A missing
// folder gives none; one that cannot be listed throws.
QStringList fileNames(const QString &folder, QStringView suffix, bool anyCase = false);
// The real folders (no symlinks) directly in `folder`, sorted by name; a missing folder gives none.
QStringList folderNames(const QString &folder);

// A file larger than the reader allows.
class TooLarge : public StateError
{
public:
    using StateError::StateError;
};

// The whole file; none when it does not exist. Throws when it exists but cannot be read or is not
// a regular file.
std::optional<QByteArray> read(const QString &path);
// The same for a file of at most `maxBytes`; throws TooLarge for a larger one (also when it grows
// past the limit while read), without reading more than the limit.
std::optional<QByteArray> readAtMost(const QString &path, qint64 maxBytes);
// The file's last `maxBytes` at most, read from the end without loading the rest. A longer file is
// cut at a line boundary: what comes back starts after the first line break of the kept part (and
// is empty when that part holds none). None when it does not exist; throws as read() does.
std::optional<QByteArray> readTail(const QString &path, qint64 maxBytes);
// Renames the file to `path` + ".unreadable." + `stamp`, beside it; the new path, or none when
// the file has gone meanwhile.
std::optional<QString> moveAside(const QString &path, const QString &stamp);
// Creates the folder with its missing parents.
void makeFolder(const QString &path);
// Through "<path>.tmp", flushed, and a rename over `path`.
void writeAtomically(const QString &path, const QByteArray &bytes);
// Deletes the file when it exists.
void remove(const QString &path);

// What tells one version of a file from the one that replaced it under the same name.
struct Identity
{
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    friend bool operator==(const Identity &, const Identity &) = default;
};
std::optional<Identity> identityOf(const QString &path);

// The canonical path (symlinks and "." / ".." resolved) of an existing file or folder, else none.
std::optional<QString> canonicalPath(const QString &path);
// Whether the path names a regular file (after symlinks).
bool isRegularFile(const QString &path);

} // namespace vellora::nimbo_files
