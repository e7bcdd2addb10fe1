#pragma once

#include "database.h"

#include <mutex>
#include <string>

namespace vellora::server {

// One SQLite file in WAL mode. Readers run in parallel; writers of this process take turns on a
// mutex before they begin, so they never spin on the file lock (other processes still wait on
// the busy timeout).
class SqliteDatabase : public Database
{
public:
    SqliteDatabase(std::string path, std::size_t maxConnections);
    Dialect dialect() const override { return Dialect::Sqlite; }

protected:
    std::unique_ptr<DbConnection> open() override;

private:
    std::string m_path;
    std::mutex m_writeMutex;
};

} // namespace vellora::server
