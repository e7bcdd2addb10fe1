#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vellora::server {

// What a request to another service gave: the status (0 when no answer came), the body and the
// Cache-Control header; `error` says why there was no answer.
struct OutboundResponse
{
    int status = 0;
    std::string body;
    std::string cacheControl;
    std::string error;
};

// A GET of an http or https address (certificates and host names checked against the system's
// trust store), without following redirects. Bodies longer than `maxBytes` end the request.
OutboundResponse httpGet(const std::string &url, std::chrono::seconds timeout = std::chrono::seconds(10),
                         std::size_t maxBytes = 1024 * 1024);

// Percent-encodes everything but the unreserved characters, for query values.
std::string urlEncode(std::string_view text);

} // namespace vellora::server
