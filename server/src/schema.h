#pragma once

#include "database.h"

#include <string>
#include <vector>

namespace vellora::server {

// The tables of the server, created when missing.
std::vector<std::string> schemaStatements(Dialect dialect);

} // namespace vellora::server
