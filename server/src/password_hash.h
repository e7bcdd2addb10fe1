#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::server {

// argon2id in its encoded form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash").
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view encoded, std::string_view password);
// How many hashes this process has computed, checks included: each costs 19 MiB and tens of
// milliseconds, so tests see that a route refuses before paying for one.
std::uint64_t passwordHashCount();

} // namespace vellora::server
