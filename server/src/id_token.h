#pragma once

#include "jwks.h"
#include "server_settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::server {

struct IdTokenCheck
{
    enum class Result { Valid, Invalid, KeysUnavailable };
    Result result = Result::Invalid;
    // Why a token was refused, for the log (never the token itself).
    std::string reason;
    nlohmann::json claims;
};

// Checks an OpenID Connect ID token: RS256 with a key of the provider's set, "iss" one of the
// issuers, "aud" (a text or a list) naming one of the client ids, "exp" not passed and "nbf"/"iat"
// not in the future (each with `leewaySeconds` for clocks that differ), and a "sub".
IdTokenCheck verifyIdToken(std::string_view token, const IdTokenProviderSettings &settings, JwksCache &keys,
                           std::int64_t nowSeconds, std::int64_t leewaySeconds = 60);

} // namespace vellora::server
