#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellora::server {

struct ServerOptions
{
    std::string host = "127.0.0.1";
    int port = 8090;
    std::string dataDir = "vellora-server-data";
};

// Reads "--listen host:port" and "--data folder". Gives none and fills `error` on bad input.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &args, std::string &error);

} // namespace vellora::server
