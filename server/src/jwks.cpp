/*
 * Checks RS256 signatures with RSA keys from a key set fetched over HTTP. verifyRs256 asks find
 * for a key; find answers from m_keys or lets one thread fetch the set, and install parses the
 * reply and swaps the new map in. m_mutex guards the map, the times and the flags, but is released
 * during the fetch and during the signature check. Keys are handed out as shared pointers, so one
 * in use outlives a replacement of the map.
 */
#include "jwks.h"

#include "crypto.h"
#include "request_turns.h"
#include "time_util.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace vellora::server {

// An RSA public key of at least 2048 bits.
class RsaPublicKey
{
public:
    // Null for a key that cannot be used here, so one odd entry does not spoil the rest of the
    // set.
    static std::shared_ptr<const RsaPublicKey> fromJwk(const nlohmann::json &jwk);
    ~RsaPublicKey() { EVP_PKEY_free(m_key); }
    // The object owns m_key and frees it once; a copy would free the same handle again.
    RsaPublicKey(const RsaPublicKey &) = delete;
    RsaPublicKey &operator=(const RsaPublicKey &) = delete;

    // False covers both a signature that does not match and a failure inside OpenSSL.
    bool verify(std::string_view data, std::string_view signature) const;

private:
    // Takes ownership of `key`, which must not be null.
    explicit RsaPublicKey(EVP_PKEY *key)
        : m_key(key)
    {}
    EVP_PKEY *m_key;
};

namespace {

// A missing member and one that is not a string both give an empty string, which callers treat as
// absent.
std::string textOf(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::shared_ptr<const RsaPublicKey> RsaPublicKey::fromJwk(const nlohmann::json &jwk)
{
    if (!jwk.is_object() || textOf(jwk, "kty") != "RSA")
        return nullptr;
    const std::string use = textOf(jwk, "use");
    const std::string alg = textOf(jwk, "alg");
    // Both members are optional in a key: absent ones pass, but a stated purpose or algorithm has
    // to fit RS256 signatures.
    if ((!use.empty() && use != "sig") || (!alg.empty() && alg != "RS256"))
        return nullptr;
    std::string modulus;
    std::string exponent;
    if (!base64UrlDecode(textOf(jwk, "n"), modulus) || !base64UrlDecode(textOf(jwk, "e"), exponent) || modulus.empty()
        || exponent.empty())
        return nullptr;

    // The decoded bytes are an unsigned big-endian number, the form BN_bin2bn reads.
    BIGNUM *n =
        BN_bin2bn(reinterpret_cast<const unsigned char *>(modulus.data()), static_cast<int>(modulus.size()), nullptr);
    BIGNUM *e =
        BN_bin2bn(reinterpret_cast<const unsigned char *>(exponent.data()), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so they may be freed
    // only after this chain.
    if (n && e && builder && context && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n)
        && OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e)
        && (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(context) == 1) {
        if (EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
            key = nullptr;
    }
    // Success and failure share this cleanup; these free functions accept null, so it does not
    // matter how far the chain got.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    if (!key)
        return nullptr;
    // The size is that of the modulus. The key has no owner object yet, so it has to be freed by
    // hand here.
    if (EVP_PKEY_get_bits(key) < 2048) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::shared_ptr<const RsaPublicKey>(new RsaPublicKey(key));
}

bool RsaPublicKey::verify(std::string_view data, std::string_view signature) const
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context)
        return false;
    // Compared with 1 because OpenSSL may report errors as negative numbers, which would count as
    // true. With no padding set, an RSA key uses PKCS #1 v1.5.
    const bool valid =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, m_key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char *>(data.data()), data.size())
               == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

// Directive names match in either case: "Public, Max-Age=600" gives 600, while "max-age=" without
// a digit right after it gives none.
std::optional<std::int64_t> cacheMaxAgeSeconds(std::string_view cacheControl)
{
    std::string lower(cacheControl);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto found = lower.find("max-age=");
    if (found == std::string::npos)
        return std::nullopt;
    std::int64_t seconds = 0;
    std::size_t at = found + 8;
    if (at >= lower.size() || !std::isdigit(static_cast<unsigned char>(lower[at])))
        return std::nullopt;
    // The cap applies at each digit, so a long run of digits cannot overflow, and the later
    // conversion to milliseconds still fits.
    for (; at < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at])); ++at)
        seconds = std::min<std::int64_t>(seconds * 10 + (lower[at] - '0'), 10'000'000'000LL);
    return seconds;
}

JwksCache::JwksCache(std::string url, Fetch fetch, Clock clock)
    : m_url(std::move(url))
    , m_fetch(fetch ? std::move(fetch) : Fetch([](const std::string &address) { return httpGet(address); }))
    , m_clock(clock ? std::move(clock) : Clock(nowMs))
{}

JwksCache::~JwksCache() = default;

// Builds the new map aside and changes members only at the end, so a failed or unreadable reply
// leaves the earlier keys as they were.
bool JwksCache::install(const OutboundResponse &response, std::int64_t now)
{
    if (response.status != 200) {
        std::cerr << "vellora-server: the key set at " << m_url << " could not be fetched ("
                  << (response.status ? "status " + std::to_string(response.status) : response.error) << ")"
                  << std::endl;
        return false;
    }
    // With exceptions off, bad JSON gives a discarded value, which then fails the object check.
    const auto set = nlohmann::json::parse(response.body, nullptr, false);
    const auto keys = set.is_object() ? set.find("keys") : set.end();
    if (!set.is_object() || keys == set.end() || !keys->is_array()) {
        std::cerr << "vellora-server: the key set at " << m_url << " cannot be read" << std::endl;
        return false;
    }
    std::map<std::string, std::shared_ptr<const RsaPublicKey>> loaded;
    for (const auto &jwk : *keys) {
        // Keys are looked up by id, so one without an id is skipped. If an id occurs twice, the
        // last usable key wins.
        const std::string id = jwk.is_object() ? textOf(jwk, "kid") : std::string();
        if (id.empty())
            continue;
        if (auto key = RsaPublicKey::fromJwk(jwk))
            loaded[id] = std::move(key);
    }
    // For example, max-age=10 becomes 10,000 ms and is raised to the minimum of 60,000.
    const std::int64_t lifetime =
        std::clamp(cacheMaxAgeSeconds(response.cacheControl).value_or(kDefaultLifetimeMs / 1000) * 1000, kMinLifetimeMs,
                   kMaxLifetimeMs);
    // Replaces the whole map, so keys the provider withdrew stop working. A set without a usable
    // key still counts as loaded.
    m_keys = std::move(loaded);
    m_expiresMs = now + lifetime;
    m_loaded = true;
    return true;
}

// Call without holding m_mutex. `reachable` tells whether a set was ever loaded, so null with true
// means the id is not in the set.
std::shared_ptr<const RsaPublicKey> JwksCache::find(const std::string &keyId, std::int64_t now, bool &reachable)
{
    std::unique_lock lock(m_mutex);
    while (true) {
        const auto found = m_keys.find(keyId);
        const bool known = found != m_keys.end();
        if (m_fetching) {
            // Another sign-in is fetching the set: a key in hand serves meanwhile, even a stale one;
            // without one, that fetch's outcome is the answer here too (it ends by its deadline).
            if (known) {
                reachable = true;
                return found->second;
            }
            // The fetch can take its whole timeout: waiting for it holds no request's turn.
            lock.unlock();
            {
                // OutsideTurn begins and ends with m_mutex released, hence the unlock before this
                // block and the one at its end.
                const OutsideTurn outside;
                lock.lock();
                m_fetched.wait(lock, [this] { return !m_fetching; });
                lock.unlock();
            }
            // Start over, since the fetch may have changed the keys, the expiry or neither. After
            // a failed first fetch, m_lastFetchMs is recent, so a waiter normally returns without
            // a fetch of its own.
            lock.lock();
            continue;
        }
        const bool expired = !m_loaded || now >= m_expiresMs;
        // While no key set was ever read, a provider that just failed is not asked again at once, so
        // sign-ins do not queue behind another try; a key id not in the set asks at most every 30 s.
        const bool fetch = m_loaded ? expired || (!known && now - m_lastFetchMs >= kRefetchIntervalMs)
                                    : now - m_lastFetchMs >= kRetryIntervalMs;
        if (!fetch) {
            reachable = m_loaded;
            return known ? found->second : nullptr;
        }
        break;
    }

    // Fetched without the lock, so sign-ins that have their key are never held up by the provider.
    const bool hadExpired = !m_loaded || now >= m_expiresMs;
    // Both are set before the lock is released, so other threads see the fetch under way. The time
    // is noted at the start and so counts failed tries too.
    m_fetching = true;
    m_lastFetchMs = now;
    lock.unlock();
    OutboundResponse response;
    // An exception leaving here would keep m_fetching true and the waiting threads blocked, so it
    // becomes a failed response.
    try {
        const OutsideTurn outside;
        response = m_fetch(m_url);
    } catch (const std::exception &error) {
        response = {};
        response.error = error.what();
    }
    lock.lock();
    // Keys fetched earlier stay in use while the provider cannot be reached.
    if (!install(response, now) && m_loaded && hadExpired)
        m_expiresMs = now + kRefetchIntervalMs;
    // Cleared after install and under the same lock, so a woken thread sees the outcome along with
    // the flag.
    m_fetching = false;
    m_fetched.notify_all();
    reachable = m_loaded;
    const auto found = m_keys.find(keyId);
    return found == m_keys.end() ? nullptr : found->second;
}

// An unknown key id is Invalid once a set has been loaded; KeysUnavailable means there has been
// none to look in.
JwksCache::Outcome JwksCache::verifyRs256(const std::string &keyId, std::string_view signedPart,
                                          std::string_view signature)
{
    bool reachable = true;
    const auto key = find(keyId, m_clock(), reachable);
    if (!key)
        return reachable ? Outcome::Invalid : Outcome::KeysUnavailable;
    return key->verify(signedPart, signature) ? Outcome::Valid : Outcome::Invalid;
}

} // namespace vellora::server
