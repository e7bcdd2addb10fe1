#include "outbound_http.h"

#include <httplib.h>

namespace vellora::server {

OutboundResponse httpGet(const std::string &url, std::chrono::seconds timeout, std::size_t maxBytes)
{
    OutboundResponse response;
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0)) {
        response.error = "not an http or https address";
        return response;
    }
    const auto pathStart = url.find('/', scheme + 3);
    const std::string origin = pathStart == std::string::npos ? url : url.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);

    httplib::Client client(origin);
    if (!client.is_valid()) {
        response.error = "unusable address";
        return response;
    }
    client.enable_server_certificate_verification(true);
    client.set_follow_location(false);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    bool tooLong = false;
    const auto result = client.Get(
        path, httplib::Headers{{"Accept", "application/json"}}, [&](const httplib::Response &) { return true; },
        [&](const char *data, std::size_t length) {
            if (response.body.size() + length > maxBytes) {
                tooLong = true;
                return false;
            }
            response.body.append(data, length);
            return true;
        });
    if (!result) {
        response.body.clear();
        response.error = tooLong ? "the answer is too long" : httplib::to_string(result.error());
        return response;
    }
    response.status = result->status;
    response.cacheControl = result->get_header_value("Cache-Control");
    return response;
}

std::string urlEncode(std::string_view text)
{
    static const char *const digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

} // namespace vellora::server
