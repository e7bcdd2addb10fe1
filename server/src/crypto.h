#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::server {

// Randomness comes from OpenSSL's generator; every function throws std::runtime_error when it fails.
std::string randomBytes(std::size_t count);
// `length` characters drawn uniformly from `alphabet`.
std::string randomText(std::string_view alphabet, std::size_t length);
// A record id: 15 lower-case letters and digits.
std::string newRecordId();
// A record id of the same shape whose first 8 characters count milliseconds (base 36), so ids made
// one after another sort together: an index on them grows at its end instead of everywhere. The
// other 7 are random.
std::string newOrderedRecordId(std::int64_t nowMs);
std::string hmacSha256(std::string_view key, std::string_view message);
std::string sha256(std::string_view data);
std::string toHex(std::string_view bytes);
std::string base64UrlEncode(std::string_view bytes);
// Standard alphabet with padding.
std::string base64Encode(std::string_view bytes);
// Accepts the URL alphabet with or without padding; gives false on any other character.
bool base64UrlDecode(std::string_view text, std::string &out);
bool constantTimeEquals(std::string_view a, std::string_view b);
std::uint32_t crc32(std::string_view data);

} // namespace vellora::server
