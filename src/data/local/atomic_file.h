#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace vellora {

// Where writeFileAtomically stages the new content: the target path followed by ".tmp".
QString temporaryPathFor(const QString &path);

// Replaces the file at `path` with `bytes` so that a crash or power cut at any moment leaves
// either the old or the new file, never none and never a mixture: the bytes go to the temporary
// file, are flushed to disk, and the temporary file is renamed over the target (the target is
// never deleted first). Throws StateError; a failure leaves the target as it was.
// With `permissions`, the new file has exactly those before any byte is written (a secret never
// sits in a file that others can read, not even for a moment).
void writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {});

} // namespace vellora
