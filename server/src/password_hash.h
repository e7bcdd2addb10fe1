#pragma once

#include <string>
#include <string_view>

namespace vellora::server {

// argon2id in its encoded form ("$argon2id$v=19$m=...,t=...,p=...$salt$hash").
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view encoded, std::string_view password);

} // namespace vellora::server
