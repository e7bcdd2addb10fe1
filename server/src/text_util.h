#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora::server {

// The whitespace the application trims (the same set as its own trimText), on UTF-8 text.
std::string trimText(std::string_view utf8);
// Length in UTF-16 code units, the unit the application counts limits in.
std::size_t utf16Length(std::string_view utf8);
std::string asciiLower(std::string_view text);
// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
// Text a request may carry into a column: well-formed UTF-8 without U+0000. PostgreSQL cannot hold
// either, so SQLite must not be handed them either: both engines then store the same bytes.
bool isStorableText(std::string_view text);
// A loose address check: one "@", something before it, a dotted domain after it, no blanks.
// The deepest arrays and objects may nest in JSON the server reads from a request. nlohmann's
// writer and copies recurse once per level, so a deeper document could exhaust a thread's stack.
inline constexpr int kMaxJsonDepth = 64;
// Whether arrays and objects in JSON text nest no deeper than `limit`; counted on the text, before
// anything is parsed. Malformed text is left for the parser to refuse.
bool jsonNestingWithin(std::string_view jsonText, int limit = kMaxJsonDepth);
bool looksLikeEmail(std::string_view text);

} // namespace vellora::server
