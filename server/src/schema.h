#pragma once

#include "database.h"

#include <string>
#include <vector>

namespace vellora::server {

// A table or index of the server and the statement that creates it when missing.
struct SchemaObject
{
    std::string name;
    std::string statement;
};

// The tables and indexes of the server, each after what it needs.
std::vector<SchemaObject> schemaObjects(Dialect dialect);

} // namespace vellora::server
