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
// A loose address check: one "@", something before it, a dotted domain after it, no blanks.
bool looksLikeEmail(std::string_view text);

} // namespace vellora::server
