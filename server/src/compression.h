#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora::server {

// JSON answers are sent under this type. httplib compresses "application/json" on its own, with
// brotli at its slowest level whenever a client offers it; under this type it leaves the body
// alone and compressAnswer decides.
inline constexpr const char *kJsonContentType = "application/json; charset=utf-8";

// Bodies below this are sent as they are: compressing them costs more than the bytes it saves.
inline constexpr std::size_t kCompressFromBytes = 8 * 1024;

// Whether an Accept-Encoding value allows gzip (an explicit "q=0" refuses it).
bool acceptsGzip(std::string_view acceptEncoding);

// gzip at a fast level; empty when zlib fails.
std::string gzipFast(std::string_view data);

// Compresses a large JSON answer with fast gzip when the request allows it; anything else is left
// as it is. Runs after httplib has set Content-Length, so it sets it again.
void compressAnswer(const httplib::Request &request, httplib::Response &response);

} // namespace vellora::server
