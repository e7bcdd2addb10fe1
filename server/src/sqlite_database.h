#pragma once

#include "database.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vellora::server {

// One SQLite file in WAL mode. Readers run in parallel on pooled connections. Writes share one
// writer connection, committed in groups (WriteQueue, commitTogether: one refused write leaves the
// others alone): one commit for many requests. The WAL
// is copied back into the database file by a thread of its own, so no request waits for that
// (and its fsync); when steady traffic never lets the log start over and it grows past half of
// `walLimitBytes`, that thread holds the writers back briefly to make it start over, and once the
// writers are quiet it cuts a file left past the limit to nothing. Other processes on the same
// file wait on the busy timeout.
class SqliteDatabase : public Database
{
public:
    SqliteDatabase(std::string path, std::size_t maxConnections, std::int64_t walLimitBytes);
    ~SqliteDatabase() override;
    Dialect dialect() const override { return Dialect::Sqlite; }

protected:
    std::unique_ptr<DbConnection> open() override;
    void runWrite(const std::function<void(DbConnection &)> &job) override;
    void runKeyedWrite(const std::string &key, const std::function<void(DbConnection &)> &job,
                       std::size_t rows) override;

private:
    void checkpointLoop();
    // Makes the log start over, or empties its file, once it has grown past the limit; `frames`
    // and `copied` are what the last checkpoint found in it and copied back.
    void cutBackLog(std::int64_t frames, std::int64_t copied);

    std::string m_path;
    std::int64_t m_walLimitBytes;
    // A page in the log, with its frame header.
    std::int64_t m_frameBytes = 0;
    // The frames in the log at the checkpoint thread's last round.
    std::int64_t m_lastFrames = -1;
    std::mutex m_writeMutex;
    std::unique_ptr<DbConnection> m_writer;
    WriteQueue::Committer m_commit;
    // After the committer and the writer: its thread is joined before they are gone.
    WriteQueue m_writes;
    std::mutex m_checkpointMutex;
    bool m_stopping = false;
    std::condition_variable m_checkpointWake;
    std::unique_ptr<DbConnection> m_checkpointer;
    std::thread m_checkpointThread;
};

} // namespace vellora::server
