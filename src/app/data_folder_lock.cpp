/*
 * Takes an exclusive lock on a file in the data folder without waiting for it. The descriptor
 * opened by the first attempt stays with the object until destruction, so a refused caller can
 * simply try again.
 */
#include "app/data_folder_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vellora {

DataFolderLock::DataFolderLock(QString folder)
    : m_path(QDir(folder).filePath(kFileName))
{}

DataFolderLock::~DataFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DataFolderLock::Result DataFolderLock::tryLock()
{
    if (m_locked)
        return Result::locked;
    if (m_fd < 0) {
        // Close-on-exec: a program started from here (a terminal, the Worker) must not keep the
        // lock after this process ends.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return Result::unavailable;
        }
    }
    int result = 0;
    // A signal can break off the call with EINTR, which says nothing about the lock, so it is
    // asked again.
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_locked = true;
        m_error.clear();
        return Result::locked;
    }
    if (errno == EWOULDBLOCK)
        return Result::heldElsewhere;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return Result::unavailable;
}

} // namespace vellora
