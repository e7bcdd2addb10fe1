/*
 * Takes a signed token apart, has the key cache check its signature, then tests its claims against
 * the provider's settings and the caller's clock. The first step that fails ends the check with a
 * reason, so no claim is judged before the signature has matched. The claims reach the caller only
 * when every step has passed.
 */
#include "id_token.h"

#include "crypto.h"

#include <algorithm>

namespace vellora::server {

namespace {

// Leaves `result` at its default, Invalid; a caller that means another outcome must overwrite it.
IdTokenCheck refused(std::string reason)
{
    IdTokenCheck check;
    check.reason = std::move(reason);
    return check;
}

bool contains(const std::vector<std::string> &list, const std::string &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool audienceMatches(const nlohmann::json &audience, const std::vector<std::string> &clientIds)
{
    if (audience.is_string())
        return contains(clientIds, audience.get<std::string>());
    if (!audience.is_array())
        return false;
    // One matching entry is enough. Entries that are not strings are skipped, and an empty list
    // matches nothing.
    return std::any_of(audience.begin(), audience.end(), [&](const nlohmann::json &entry) {
        return entry.is_string() && contains(clientIds, entry.get<std::string>());
    });
}

// A numeric date claim; none when absent, a wrong kind counts as present and invalid.
bool numericDate(const nlohmann::json &claims, const char *key, std::optional<double> &value)
{
    const auto found = claims.find(key);
    // True with `value` left empty means absent, so a caller that requires the claim must test
    // `value` as well.
    if (found == claims.end())
        return true;
    if (!found->is_number())
        return false;
    value = found->get<double>();
    return true;
}

} // namespace

IdTokenCheck verifyIdToken(std::string_view token, const IdTokenProviderSettings &settings, JwksCache &keys,
                           std::int64_t nowSeconds, std::int64_t leewaySeconds)
{
    const auto first = token.find('.');
    // Without a first dot `second` stays npos, because npos + 1 would wrap to 0 and restart the
    // search. For "aaa.bbb.ccc" the dots are at 3 and 7; a third dot is refused.
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return refused("not a JSON web token");
    std::string headerText;
    std::string payloadText;
    std::string signature;
    if (!base64UrlDecode(token.substr(0, first), headerText)
        || !base64UrlDecode(token.substr(first + 1, second - first - 1), payloadText)
        || !base64UrlDecode(token.substr(second + 1), signature))
        return refused("not base64url");
    // With exceptions turned off, malformed JSON gives a discarded value, which the object test
    // below turns away.
    const auto header = nlohmann::json::parse(headerText, nullptr, false);
    auto claims = nlohmann::json::parse(payloadText, nullptr, false);
    if (!header.is_object() || !claims.is_object())
        return refused("header or claims are not JSON objects");
    // Only the provider's own algorithm: never "none", never a shared-secret one.
    if (header.value("alg", nlohmann::json()) != "RS256")
        return refused("not signed with RS256");
    const auto keyId = header.find("kid");
    if (keyId == header.end() || !keyId->is_string())
        return refused("no key id");

    // The signature covers the encoded text up to the second dot ("aaa.bbb"), not the decoded
    // JSON.
    switch (keys.verifyRs256(keyId->get<std::string>(), token.substr(0, second), signature)) {
    case JwksCache::Outcome::KeysUnavailable: {
        IdTokenCheck check = refused("the provider's keys are unavailable");
        // Kept apart from Invalid because the token itself was not judged.
        check.result = IdTokenCheck::Result::KeysUnavailable;
        return check;
    }
    case JwksCache::Outcome::Invalid:
        return refused("the signature does not match a key of the provider");
    case JwksCache::Outcome::Valid:
        break;
    }

    const auto issuer = claims.find("iss");
    if (issuer == claims.end() || !issuer->is_string() || !contains(settings.issuers, issuer->get<std::string>()))
        return refused("another issuer");
    const auto audience = claims.find("aud");
    if (audience == claims.end() || !audienceMatches(*audience, settings.clientIds))
        return refused("another audience");
    std::optional<double> expires;
    std::optional<double> notBefore;
    std::optional<double> issuedAt;
    // "exp" is required, while "nbf" and "iat" may be absent but must be numbers when present.
    if (!numericDate(claims, "exp", expires) || !expires || !numericDate(claims, "nbf", notBefore)
        || !numericDate(claims, "iat", issuedAt))
        return refused("unreadable dates");
    const auto now = static_cast<double>(nowSeconds);
    // With "exp" 1000 and a leeway of 60, the token passes at 1059 and is refused from 1060.
    if (*expires + static_cast<double>(leewaySeconds) <= now)
        return refused("expired");
    // With "nbf" 1000 and the same leeway, 939 is too early and 940 passes.
    if ((notBefore && *notBefore - static_cast<double>(leewaySeconds) > now)
        || (issuedAt && *issuedAt - static_cast<double>(leewaySeconds) > now))
        return refused("not valid yet");
    const auto subject = claims.find("sub");
    if (subject == claims.end() || !subject->is_string() || subject->get<std::string>().empty())
        return refused("no subject");

    IdTokenCheck check;
    check.result = IdTokenCheck::Result::Valid;
    check.claims = std::move(claims);
    return check;
}

} // namespace vellora::server
