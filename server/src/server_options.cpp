#include "server_options.h"

#include <charconv>

namespace vellora::server {

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &args, std::string &error)
{
    ServerOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--listen") {
            const auto listen = value();
            if (!listen)
                return std::nullopt;
            const auto colon = listen->rfind(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--listen takes host:port";
                return std::nullopt;
            }
            options.host = listen->substr(0, colon);
            const std::string port = listen->substr(colon + 1);
            int parsed = -1;
            const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), parsed);
            if (ec != std::errc() || end != port.data() + port.size() || parsed < 0 || parsed > 65535) {
                error = "bad port in --listen: " + port;
                return std::nullopt;
            }
            options.port = parsed;
        } else if (arg == "--data") {
            const auto data = value();
            if (!data)
                return std::nullopt;
            options.dataDir = *data;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace vellora::server
