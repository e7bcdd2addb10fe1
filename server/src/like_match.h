#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vellora::server {

// Whether `subject` matches the LIKE `pattern` as SQLite's own LIKE decides it: "%" stands for any
// run of characters, "_" for one character, `escape` (one character, or empty for none) makes the
// character after it plain, and ASCII letters match in either case. Both texts are UTF-8.
//
// Unlike SQLite's own, the match reports its work: `keepGoing` is asked with the bytes looked at
// since it was last asked, every megabyte or so, and when it answers false the match stops and
// gives none. A long pattern over a long text (every start position of the text tried against most
// of the pattern) can otherwise run for minutes inside one call that nothing interrupts.
std::optional<bool> likeMatches(std::string_view pattern, std::string_view subject, std::string_view escape,
                                const std::function<bool(std::size_t)> &keepGoing);

} // namespace vellora::server
