#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vellora::server {

// HS256 JSON web tokens.
std::string signJwt(const nlohmann::json &claims, std::string_view key);

struct DecodedJwt
{
    nlohmann::json claims;
    std::string signedPart; // "header.payload"
    std::string signature;  // raw bytes
};

// Splits and decodes a token without checking its signature; none when it is not a well-formed
// HS256 token with an object payload.
std::optional<DecodedJwt> decodeJwt(std::string_view token);
// A text member of a token's header or claims; empty when it is missing or not text (a token is
// outside input: a member of another kind is a malformed token, never an error of the server).
std::string jwtTextClaim(const nlohmann::json &object, const char *key);
bool jwtSignatureMatches(const DecodedJwt &token, std::string_view key);

} // namespace vellora::server
