#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::server {

// Milliseconds since 1970: the system clock, moved forward by what `advanceClock` added (only the
// server built with its test hooks ever calls that).
std::int64_t nowMs();
void advanceClock(std::int64_t ms);
// "YYYY-MM-DD hh:mm:ss.mmmZ", the record date layout.
std::string formatRecordDate(std::int64_t ms);
// "YYYY-MM-DDThh:mm:ss.mmmZ".
std::string formatIsoDate(std::int64_t ms);
// Reads "YYYY-MM-DD", or a date and time separated by "T" or a blank with an optional fraction and
// an optional "Z" or offset (a time without offset is UTC). Gives milliseconds since 1970 UTC.
std::optional<std::int64_t> parseDate(std::string_view text);

} // namespace vellora::server
