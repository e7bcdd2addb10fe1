#pragma once

#include <QString>

namespace vellora {

// One program at a time on a data folder: an exclusive flock() on "instance.lock" in it. The
// kernel lets the lock go when the process ends, however it ends (a crash or SIGKILL leaves the
// file but no lock), so a stale lock cannot block the next start. Held until this object goes.
class DataFolderLock
{
public:
    static constexpr QLatin1StringView kFileName{"instance.lock"};

    enum class Result {
        // This object holds the lock.
        locked,
        // Another process holds it.
        heldElsewhere,
        // The file cannot be made or the folder's file system has no locks (errorText says why).
        unavailable,
    };

    explicit DataFolderLock(QString folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Never blocks; `locked` again while held.
    Result tryLock();
    bool isLocked() const { return m_locked; }
    const QString &errorText() const { return m_error; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace vellora
