/*
 * Holds what the command line can choose, with the defaults that stay when an option is absent,
 * and the usage text for the same options.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellora::server {

struct ServerOptions
{
    enum class Command { Serve, PostMail, Help };
    Command command = Command::Serve;
    std::string host = "127.0.0.1";
    int port = 8090;
    std::string dataDir = "vellora-server-data";
    std::string databaseUrl; // overrides the setting

    // post-mail
    std::string mailTo;
    // After a successful parse for PostMail, either this is set or `mailTo` is non-empty, never
    // both.
    bool mailToEveryone = false;
    std::string mailTitle;
    std::string mailBody;
    std::string mailCategory = "system";
};

// Kept in step with parseServerOptions by hand: an option added there needs its place here too.
inline constexpr const char *kUsage =
    "usage: vellora-server [--help]\n"
    "       vellora-server [--data <folder>] [--listen <host>:<port>] [--database <url>]\n"
    "       vellora-server post-mail [--data <folder>] [--database <url>] (--to <user id or e-mail> | --all)\n"
    "                                [--title <text>] [--body <text>] [--category system|account|nimbo]\n";

// Reads the command line. Gives none and fills `error` on bad input.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &args, std::string &error);

} // namespace vellora::server
