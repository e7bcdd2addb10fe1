/*
 * Decides whether a JSON answer is sent gzipped and does the compression. compressAnswer checks
 * size, headers and the client's Accept-Encoding through acceptsGzip, then passes the body to
 * gzipFast and swaps in the result with matching headers. An empty string from gzipFast means
 * failure, and the answer then goes out uncompressed. The header parsing works on string views
 * into one lowercased copy and keeps no state between calls.
 */
#include "compression.h"

#include "text_util.h"

#include <zlib.h>

#include <memory>

namespace vellora::server {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// True when a coding's parameters hold q=0 (or 0.0, 0.000): the client refuses it.
bool refused(std::string_view parameters)
{
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        // Parameters other than q are passed over; the first q found decides.
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=')
            continue;
        const std::string_view value = trimmed(parameter.substr(2));
        // Only zeros and dots mean refusal: "0.000" has no other character, while "0.5" has the 5
        // and is accepted. An empty value does not refuse.
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

} // namespace

bool acceptsGzip(std::string_view acceptEncoding)
{
    // Lowercased so that "GZIP" matches too. The views below point into this string, so it has to
    // live as long as the loop.
    const std::string lower = asciiLower(acceptEncoding);
    std::string_view rest = lower;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t semicolon = entry.find(';');
        const std::string_view coding = trimmed(entry.substr(0, semicolon));
        // Compared with the exact names, so "*" alone does not turn compression on. The first
        // entry that matches settles the answer: "br, gzip;q=0" skips br and then returns false.
        if (coding != "gzip" && coding != "x-gzip")
            continue;
        return semicolon == std::string_view::npos || !refused(entry.substr(semicolon + 1));
    }
    return false;
}

std::string gzipFast(std::string_view data)
{
    // Zeroed, because deflateInit2 reads the allocator fields, and null ones select zlib's own
    // allocator.
    z_stream stream{};
    // 16 + window bits: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Room for the worst case, left untouched where the output does not reach it: the memory of a
    // large answer is taken only as far as it shrinks to, and kept only at that size.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(data.size()));
    const std::unique_ptr<Bytef[]> room(new Bytef[bound]);
    // next_in may be declared without const, hence the cast; deflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = room.get();
    stream.avail_out = static_cast<uInt>(bound);
    // One call is enough, as the output buffer has the size deflateBound gave for the whole input.
    const int result = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    // Comes before the result is checked, so zlib's state is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    return std::string(reinterpret_cast<const char *>(room.get()), written);
}

void compressAnswer(const httplib::Request &request, httplib::Response &response)
{
    // The type must equal kJsonContentType exactly, and a body that already has an encoding is not
    // encoded twice.
    if (response.body.size() < kCompressFromBytes || response.has_header("Content-Encoding")
        || response.get_header_value("Content-Type") != kJsonContentType
        || !acceptsGzip(request.get_header_value("Accept-Encoding")))
        return;
    std::string compressed = gzipFast(response.body);
    if (compressed.empty())
        return;
    response.body = std::move(compressed);
    // set_header adds a header rather than replacing it, so without the erase the answer would
    // carry two lengths, the old one wrong.
    response.headers.erase("Content-Length");
    response.set_header("Content-Length", std::to_string(response.body.size()));
    response.set_header("Content-Encoding", "gzip");
}

} // namespace vellora::server
