#pragma once

#include "database.h"

#include <memory>
#include <string>
#include <vector>

namespace vellora::server {

// A PostgreSQL database shared by any number of server processes: per-user serialisation uses row
// locks and advisory transaction locks, so it holds across processes.
//
// Writes of records (writeFor) are committed in groups: each key (owner) belongs to one of a few
// lanes, each a WriteQueue with a connection of its own, whose groups run sorted by key. One
// owner's writes so never wait on each other across lanes, and every group takes the owners' locks
// in the same order, so groups of different processes cannot deadlock on them.
class PostgresDatabase : public Database
{
public:
    PostgresDatabase(std::string url, std::size_t maxConnections);
    Dialect dialect() const override { return Dialect::Postgres; }

protected:
    std::unique_ptr<DbConnection> open() override;
    void runKeyedWrite(const std::string &key, const std::function<void(DbConnection &)> &job,
                       std::size_t rows) override;

private:
    struct Lane
    {
        explicit Lane(std::size_t maxRows)
            : writes(maxRows)
        {}
        WriteQueue::Committer commit;
        // Used only by the thread committing the lane's group.
        std::unique_ptr<DbConnection> connection;
        // Last: its thread is joined before what it commits with is gone.
        WriteQueue writes;
    };

    std::string m_url;
    std::vector<std::unique_ptr<Lane>> m_lanes;
};

} // namespace vellora::server
