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
// trust store), without following redirects. Bodies longer than `maxBytes` end the request, and so
// does `timeout`, counted for the whole exchange: a peer that answers a byte now and then cannot
// hold the caller longer (only the name lookup before it is left to the resolver's own limits). A
// request that calls it gives back its turn while it waits (OutsideTurn).
OutboundResponse httpGet(const std::string &url, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         std::size_t maxBytes = 1024 * 1024);

// Whether a configured address may be fetched for keys or secrets: https, or plain http to a
// loopback host (a provider stand-in on this machine). Empty counts as allowed (not configured).
bool isSecureFetchAddress(std::string_view url);

// Percent-encodes everything but the unreserved characters, for query values.
std::string urlEncode(std::string_view text);

} // namespace vellora::server
