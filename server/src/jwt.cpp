/*
 * Signs and decodes HS256 tokens of three base64url parts joined by dots. decodeJwt only parses,
 * so a caller has to pass its result to jwtSignatureMatches before relying on the claims.
 */
#include "jwt.h"

#include "crypto.h"
#include "text_util.h"

namespace vellora::server {

std::string signJwt(const nlohmann::json &claims, std::string_view key)
{
    static const std::string header = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    std::string token = header + "." + base64UrlEncode(claims.dump());
    const std::string signature = hmacSha256(key, token);
    token += ".";
    token += base64UrlEncode(signature);
    return token;
}

std::optional<DecodedJwt> decodeJwt(std::string_view token)
{
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required: "a.b" and "a.b.c.d" both give none.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::nullopt;
    std::string headerText;
    std::string payloadText;
    DecodedJwt decoded;
    if (!base64UrlDecode(token.substr(0, first), headerText)
        || !base64UrlDecode(token.substr(first + 1, second - first - 1), payloadText)
        || !base64UrlDecode(token.substr(second + 1), decoded.signature))
        return std::nullopt;
    // The nesting is checked on the raw text, before the parser builds anything from it.
    if (!jsonNestingWithin(headerText) || !jsonNestingWithin(payloadText))
        return std::nullopt;
    const auto header = nlohmann::json::parse(headerText, nullptr, false);
    if (!header.is_object() || jwtTextClaim(header, "alg") != "HS256")
        return std::nullopt;
    decoded.claims = nlohmann::json::parse(payloadText, nullptr, false);
    if (!decoded.claims.is_object())
        return std::nullopt;
    // Keeps the received text, because dumping the parsed JSON again could change bytes and so the
    // signature.
    decoded.signedPart = std::string(token.substr(0, second));
    return decoded;
}

std::string jwtTextClaim(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool jwtSignatureMatches(const DecodedJwt &token, std::string_view key)
{
    // Compares raw MAC bytes in constant time, so the duration does not show how many of them
    // matched.
    return constantTimeEquals(hmacSha256(key, token.signedPart), token.signature);
}

} // namespace vellora::server
