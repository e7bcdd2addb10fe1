#pragma once

#include "database.h"

#include <string>

namespace vellora::server {

// A PostgreSQL database shared by any number of server processes: per-user serialisation uses row
// locks and advisory transaction locks, so it holds across processes.
class PostgresDatabase : public Database
{
public:
    PostgresDatabase(std::string url, std::size_t maxConnections);
    Dialect dialect() const override { return Dialect::Postgres; }

protected:
    std::unique_ptr<DbConnection> open() override;

private:
    std::string m_url;
};

} // namespace vellora::server
