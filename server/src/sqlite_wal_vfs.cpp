#include "sqlite_wal_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One rule binds every user of this layer: a write transaction begins and ends on one thread.
// The end of a transaction is told by the release of the log's writer lock on the database file,
// which names no log; what the transaction still holds is found by the thread that releases it
// (writeHeldOfThisThread). A transaction moved to another thread in between would leave its spilled
// frames held past its end, and written later they could land on what another writer committed to
// the log meanwhile. Debug builds assert the rule where a transaction's writer lock is released and
// where its frames are held.

namespace vellora::server {

namespace {

// A frame head is this long, the log's own head 32 bytes, and a page at least 512.
constexpr int kFrameHeadBytes = 24;
constexpr int kLogHeadBytes = 32;
constexpr int kMinPageBytes = 512;
// A transaction that spills many pages is written out once this much is held.
constexpr std::size_t kHoldLimit = 1024 * 1024;
// The default layer writes less than 128 KiB at a time (a longer write is cut and fails).
constexpr std::size_t kWritePiece = 120 * 1024;
// The lock of a log's writer: the first of the database's shared-memory locks.
constexpr int kWriterLock = 0;

// A file of the default layer behind one of ours; a database's own file only passes its calls on.
struct File
{
    sqlite3_file base; // first: SQLite sees a File as its sqlite3_file
    sqlite3_file *real = nullptr;
    // A log's frames held back, written to it from `heldAt` on.
    std::string held;
    sqlite3_int64 heldAt = 0;
    // Where the page bytes of the frame whose head was just written go, and whether it ends a commit.
    sqlite3_int64 pageAt = -1;
    bool commitFrame = false;
    // The thread whose write transaction holds bytes here, while it does.
    std::optional<std::thread::id> holder;
    // A database file's: the thread holding the log's writer lock, while one does.
    std::optional<std::thread::id> writer;
};

constexpr std::size_t kRealOffset = (sizeof(File) + 15) / 16 * 16;

// The logs holding bytes, and the thread whose transaction put them there.
std::mutex g_holdingMutex;
std::vector<File *> g_holding;

File &fileOf(sqlite3_file *file)
{
    return *reinterpret_cast<File *>(file);
}

sqlite3_file *realOf(sqlite3_file *file)
{
    return fileOf(file).real;
}

sqlite3_vfs *rootOf(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

void hold(File &log, const void *data, int amount, sqlite3_int64 offset)
{
    assert((log.held.empty() || log.holder == std::this_thread::get_id())
           && "a write transaction's frames are held by the thread that began it");
    if (log.held.empty()) {
        log.heldAt = offset;
        std::lock_guard lock(g_holdingMutex);
        log.holder = std::this_thread::get_id();
        g_holding.push_back(&log);
    }
    log.held.append(static_cast<const char *>(data), static_cast<std::size_t>(amount));
}

int writeHeld(File &log)
{
    if (log.held.empty())
        return SQLITE_OK;
    int rc = SQLITE_OK;
    for (std::size_t done = 0; done < log.held.size() && rc == SQLITE_OK; done += kWritePiece) {
        const std::size_t piece = std::min(kWritePiece, log.held.size() - done);
        rc = log.real->pMethods->xWrite(log.real, log.held.data() + done, static_cast<int>(piece),
                                        log.heldAt + static_cast<sqlite3_int64>(done));
    }
    log.held.clear();
    std::lock_guard lock(g_holdingMutex);
    log.holder.reset();
    g_holding.erase(std::remove(g_holding.begin(), g_holding.end(), &log), g_holding.end());
    return rc;
}

int writeHeld(sqlite3_file *file)
{
    return writeHeld(fileOf(file));
}

// A write transaction of this thread ends. A commit left nothing held; a transaction rolled back
// after spilling pages may have, and that goes out now, while no other writer can write to the log
// yet, as it would have gone out at once without holding. It is no commit: a failure loses nothing.
void writeHeldOfThisThread()
{
    std::vector<File *> mine;
    {
        std::lock_guard lock(g_holdingMutex);
        for (File *log : g_holding) {
            if (log->holder == std::this_thread::get_id())
                mine.push_back(log);
        }
    }
    for (File *log : mine)
        writeHeld(*log);
}

// The frame's "database size after commit" field, zero on every frame but a commit's.
bool isCommitHead(const void *data)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

// A database file never holds bytes: it closes the same way.
int closeFile(sqlite3_file *file)
{
    File &log = fileOf(file);
    const int held = writeHeld(log);
    const int closed = log.real->pMethods->xClose(log.real);
    log.~File();
    return held != SQLITE_OK ? held : closed;
}

int logRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    File &log = fileOf(file);
    const auto heldEnd = log.heldAt + static_cast<sqlite3_int64>(log.held.size());
    if (!log.held.empty() && offset < heldEnd && offset + amount > log.heldAt) {
        if (writeHeld(log) != SQLITE_OK)
            return SQLITE_IOERR_READ;
    }
    return log.real->pMethods->xRead(log.real, data, amount, offset);
}

// Only frames are held: the log's head, frame heads and the page bytes right after a head. Any
// other write (such as a page cut where a sync must fall) goes out at once, after what is held.
int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    File &log = fileOf(file);
    const bool frameHead = amount == kFrameHeadBytes;
    const bool logHead = amount == kLogHeadBytes && offset == 0;
    const bool page = offset == log.pageAt && amount >= kMinPageBytes;
    const bool commitPage = page && log.commitFrame;
    log.pageAt = -1;
    log.commitFrame = false;
    if (!frameHead && !logHead && !page) {
        if (const int rc = writeHeld(log); rc != SQLITE_OK)
            return rc;
        return log.real->pMethods->xWrite(log.real, data, amount, offset);
    }
    const bool appends = !log.held.empty() && offset == log.heldAt + static_cast<sqlite3_int64>(log.held.size());
    if (!appends) {
        if (const int rc = writeHeld(log); rc != SQLITE_OK)
            return rc;
    }
    hold(log, data, amount, offset);
    // The page bytes of a commit frame end the commit: it goes out now, before SQLite publishes it.
    if (commitPage || log.held.size() >= kHoldLimit)
        return writeHeld(log);
    if (frameHead) {
        log.pageAt = offset + kFrameHeadBytes;
        log.commitFrame = isCommitHead(data);
        // A commit head written on its own (a rewrite of the frame's checksums) may have no page
        // bytes after it: nothing of it stays held.
        if (log.commitFrame && !appends)
            return writeHeld(log);
    }
    return SQLITE_OK;
}

// Releasing the log's writer lock ends a write transaction.
int mainShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    const bool writerLock = (flags & SQLITE_SHM_EXCLUSIVE) != 0 && offset <= kWriterLock && kWriterLock < offset + n;
    File &database = fileOf(file);
    if (writerLock && (flags & SQLITE_SHM_UNLOCK) != 0) {
        assert((!database.writer || database.writer == std::this_thread::get_id())
               && "a write transaction ends on the thread that began it");
        database.writer.reset();
        writeHeldOfThisThread();
    }
    const int rc = realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
    if (writerLock && (flags & SQLITE_SHM_LOCK) != 0 && rc == SQLITE_OK)
        database.writer = std::this_thread::get_id();
    return rc;
}

int passRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), data, amount, offset);
}

int passWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xWrite(realOf(file), data, amount, offset);
}

int passTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int passSync(sqlite3_file *file, int flags)
{
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int passFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int passFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

int passFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}

int passLock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xLock(realOf(file), level);
}

int passUnlock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}

int passCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

int passSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int passDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int passShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}

int passShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void passShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int passShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}

int passUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pointer)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, pointer);
}

// The log's own calls that look at or change what it holds write out what is held first.
int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    const int rc = writeHeld(file);
    return rc != SQLITE_OK ? rc : passTruncate(file, size);
}

int logSync(sqlite3_file *file, int flags)
{
    const int rc = writeHeld(file);
    return rc != SQLITE_OK ? rc : passSync(file, flags);
}

int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    const int rc = writeHeld(file);
    return rc != SQLITE_OK ? rc : passFileSize(file, size);
}

int logFileControl(sqlite3_file *file, int op, void *arg)
{
    const int rc = writeHeld(file);
    return rc != SQLITE_OK ? rc : passFileControl(file, op, arg);
}

int logFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    *out = nullptr;
    const int rc = writeHeld(file);
    return rc != SQLITE_OK ? rc : passFetch(file, offset, amount, out);
}

const sqlite3_io_methods kLogMethods = {
    3,
    closeFile,
    logRead,
    logWrite,
    logTruncate,
    logSync,
    logFileSize,
    passLock,
    passUnlock,
    passCheckReservedLock,
    logFileControl,
    passSectorSize,
    passDeviceCharacteristics,
    passShmMap,
    passShmLock,
    passShmBarrier,
    passShmUnmap,
    logFetch,
    passUnfetch,
};

const sqlite3_io_methods kMainMethods = {
    3,
    closeFile,
    passRead,
    passWrite,
    passTruncate,
    passSync,
    passFileSize,
    passLock,
    passUnlock,
    passCheckReservedLock,
    passFileControl,
    passSectorSize,
    passDeviceCharacteristics,
    passShmMap,
    mainShmLock,
    passShmBarrier,
    passShmUnmap,
    passFetch,
    passUnfetch,
};

int vfsOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *root = rootOf(vfs);
    // A log, and the database whose shared-memory locks tell when a write transaction ends; every
    // other file (journals, temporary files) is the default layer's own. Both speak version 3 of
    // the file calls, as the default layer does.
    const bool log = (flags & SQLITE_OPEN_WAL) != 0;
    if (!log && (flags & SQLITE_OPEN_MAIN_DB) == 0)
        return root->xOpen(root, name, file, flags, outFlags);
    auto *wrapped = new (file) File;
    wrapped->base.pMethods = nullptr;
    wrapped->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + kRealOffset);
    const int rc = root->xOpen(root, name, wrapped->real, flags, outFlags);
    if (rc != SQLITE_OK || wrapped->real->pMethods == nullptr || wrapped->real->pMethods->iVersion < 3) {
        if (rc == SQLITE_OK && wrapped->real->pMethods)
            wrapped->real->pMethods->xClose(wrapped->real);
        wrapped->~File();
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    wrapped->base.pMethods = log ? &kLogMethods : &kMainMethods;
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
