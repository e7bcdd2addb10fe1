/*
 * Turns the arguments into a ServerOptions in one pass from left to right: a leading post-mail
 * picks the command, and that choice decides which options are accepted. Text options share one
 * path through a pointer to the field to fill, while --listen and --all are handled on their own.
 * The first bad argument ends the parse with a message in `error`.
 */
#include "server_options.h"

#include <charconv>

namespace vellora::server {

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &args, std::string &error)
{
    ServerOptions options;
    std::size_t i = 0;
    if (!args.empty() && args.front() == "post-mail") {
        options.command = ServerOptions::Command::PostMail;
        i = 1;
    }
    const bool posting = options.command == ServerOptions::Command::PostMail;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Takes the next argument by moving `i` past it, whatever it looks like: `--data --help`
        // sets the folder to "--help".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        std::string *target = nullptr;
        if (arg == "--listen" && !posting) {
            const auto listen = value();
            if (!listen)
                return std::nullopt;
            // The last colon splits, so `[::1]:8090` gives host `[::1]` and port 8090.
            const auto colon = listen->rfind(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--listen takes host:port";
                return std::nullopt;
            }
            options.host = listen->substr(0, colon);
            const std::string port = listen->substr(colon + 1);
            int parsed = -1;
            const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), parsed);
            // from_chars stops at the first character that is no digit, so the end check refuses
            // `80x`; a minus sign parses, hence the lower bound.
            if (ec != std::errc() || end != port.data() + port.size() || parsed < 0 || parsed > 65535) {
                error = "bad port in --listen: " + port;
                return std::nullopt;
            }
            options.port = parsed;
            continue;
        }
        if (arg == "--all" && posting) {
            options.mailToEveryone = true;
            continue;
        }
        if (arg == "--data")
            target = &options.dataDir;
        else if (arg == "--database")
            target = &options.databaseUrl;
        else if (arg == "--to" && posting)
            target = &options.mailTo;
        else if (arg == "--title" && posting)
            target = &options.mailTitle;
        else if (arg == "--body" && posting)
            target = &options.mailBody;
        else if (arg == "--category" && posting)
            target = &options.mailCategory;
        // Ends the parse at once, but an error earlier on the line is reported first.
        if (!target && (arg == "--help" || arg == "-h")) {
            options.command = ServerOptions::Command::Help;
            return options;
        }
        if (!target) {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        const auto text = value();
        if (!text)
            return std::nullopt;
        *target = *text;
    }
    // True for neither (true == !false) and for both (false == !true). An empty --to counts as not
    // given.
    if (posting && options.mailTo.empty() == !options.mailToEveryone) {
        error = "post-mail takes either --to or --all";
        return std::nullopt;
    }
    return options;
}

} // namespace vellora::server
