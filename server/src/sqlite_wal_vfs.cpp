#include "sqlite_wal_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

namespace vellora::server {

namespace {

// A frame head is this long; the log's own head is 32 bytes and a page at least 512.
constexpr int kFrameHeadBytes = 24;
// A transaction that spills many pages is written out once this much is held.
constexpr std::size_t kHoldLimit = 1024 * 1024;
// The default layer writes less than 128 KiB at a time (a longer write is cut and fails).
constexpr std::size_t kWritePiece = 120 * 1024;

struct LogFile
{
    sqlite3_file base; // first: SQLite sees a LogFile as its sqlite3_file
    sqlite3_file *real = nullptr;
    std::string held;
    sqlite3_int64 heldAt = 0;
    // Where the page bytes of the commit frame whose head was just written go.
    sqlite3_int64 commitPageAt = -1;
};

constexpr std::size_t kRealOffset = (sizeof(LogFile) + 15) / 16 * 16;

LogFile &logOf(sqlite3_file *file)
{
    return *reinterpret_cast<LogFile *>(file);
}

sqlite3_file *realOf(sqlite3_file *file)
{
    return logOf(file).real;
}

sqlite3_vfs *rootOf(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

int writeHeld(LogFile &log)
{
    int rc = SQLITE_OK;
    for (std::size_t done = 0; done < log.held.size() && rc == SQLITE_OK; done += kWritePiece) {
        const std::size_t piece = std::min(kWritePiece, log.held.size() - done);
        rc = log.real->pMethods->xWrite(log.real, log.held.data() + done, static_cast<int>(piece),
                                        log.heldAt + static_cast<sqlite3_int64>(done));
    }
    log.held.clear();
    return rc;
}

int writeHeld(sqlite3_file *file)
{
    return writeHeld(logOf(file));
}

// The frame's "database size after commit" field, zero on every frame but a commit's.
bool isCommitHead(const void *data, int amount)
{
    if (amount != kFrameHeadBytes)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int logClose(sqlite3_file *file)
{
    LogFile &log = logOf(file);
    const int held = writeHeld(log);
    const int closed = log.real->pMethods->xClose(log.real);
    log.~LogFile();
    return held != SQLITE_OK ? held : closed;
}

int logRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    LogFile &log = logOf(file);
    const auto heldEnd = log.heldAt + static_cast<sqlite3_int64>(log.held.size());
    if (!log.held.empty() && offset < heldEnd && offset + amount > log.heldAt) {
        if (writeHeld(log) != SQLITE_OK)
            return SQLITE_IOERR_READ;
    }
    return log.real->pMethods->xRead(log.real, data, amount, offset);
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile &log = logOf(file);
    const bool appends = !log.held.empty() && offset == log.heldAt + static_cast<sqlite3_int64>(log.held.size());
    const bool commitPage = offset == log.commitPageAt;
    log.commitPageAt = -1;
    if (!appends) {
        if (const int rc = writeHeld(log); rc != SQLITE_OK)
            return rc;
        log.heldAt = offset;
    }
    log.held.append(static_cast<const char *>(data), static_cast<std::size_t>(amount));
    // The page bytes of a commit frame end the commit: it goes out now, before SQLite publishes it.
    if (commitPage || log.held.size() >= kHoldLimit)
        return writeHeld(log);
    if (isCommitHead(data, amount)) {
        log.commitPageAt = offset + kFrameHeadBytes;
        // A commit head written on its own (a rewrite of the frame's checksums) has no page bytes
        // after it: nothing may stay held.
        if (!appends)
            return writeHeld(log);
    }
    return SQLITE_OK;
}

int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int logSync(sqlite3_file *file, int flags)
{
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int logLock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xLock(realOf(file), level);
}

int logUnlock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}

int logCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

int logFileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

int logSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int logDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int logShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}

int logShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void logShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int logShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}

int logFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    *out = nullptr;
    if (const int rc = writeHeld(file); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}

int logUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pointer)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, pointer);
}

const sqlite3_io_methods kLogMethods = {
    3,
    logClose,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    logLock,
    logUnlock,
    logCheckReservedLock,
    logFileControl,
    logSectorSize,
    logDeviceCharacteristics,
    logShmMap,
    logShmLock,
    logShmBarrier,
    logShmUnmap,
    logFetch,
    logUnfetch,
};

int vfsOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *root = rootOf(vfs);
    // The log of a write-ahead-log database; its own file layer must also speak version 3 (the
    // calls above are passed on as they are).
    if ((flags & SQLITE_OPEN_WAL) == 0)
        return root->xOpen(root, name, file, flags, outFlags);
    auto *log = new (file) LogFile;
    log->base.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + kRealOffset);
    const int rc = root->xOpen(root, name, log->real, flags, outFlags);
    if (rc != SQLITE_OK || log->real->pMethods == nullptr || log->real->pMethods->iVersion < 3) {
        if (rc == SQLITE_OK && log->real->pMethods)
            log->real->pMethods->xClose(log->real);
        log->~LogFile();
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    log->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    return rootOf(vfs)->xDelete(rootOf(vfs), name, syncDir);
}

int vfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *out)
{
    return rootOf(vfs)->xAccess(rootOf(vfs), name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return rootOf(vfs)->xFullPathname(rootOf(vfs), name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *vfs, const char *name)
{
    return rootOf(vfs)->xDlOpen(rootOf(vfs), name);
}

void vfsDlError(sqlite3_vfs *vfs, int size, char *out)
{
    rootOf(vfs)->xDlError(rootOf(vfs), size, out);
}

void (*vfsDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    return rootOf(vfs)->xDlSym(rootOf(vfs), handle, symbol);
}

void vfsDlClose(sqlite3_vfs *vfs, void *handle)
{
    rootOf(vfs)->xDlClose(rootOf(vfs), handle);
}

int vfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return rootOf(vfs)->xRandomness(rootOf(vfs), size, out);
}

int vfsSleep(sqlite3_vfs *vfs, int microseconds)
{
    return rootOf(vfs)->xSleep(rootOf(vfs), microseconds);
}

int vfsCurrentTime(sqlite3_vfs *vfs, double *out)
{
    return rootOf(vfs)->xCurrentTime(rootOf(vfs), out);
}

int vfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return rootOf(vfs)->xGetLastError(rootOf(vfs), size, out);
}

int vfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    return rootOf(vfs)->xCurrentTimeInt64(rootOf(vfs), out);
}

} // namespace

const char *walCoalescingVfs()
{
    static constexpr const char *kName = "vellora-wal";
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *root = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(kRealOffset) + root->szOsFile;
        vfs.mxPathname = root->mxPathname;
        vfs.zName = kName;
        vfs.pAppData = root;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = root->iVersion >= 2 && root->xCurrentTimeInt64 ? vfsCurrentTimeInt64 : nullptr;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}

} // namespace vellora::server
