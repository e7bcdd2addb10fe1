#pragma once

#include "outbound_http.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::server {

class RsaPublicKey;

// The signing keys an identity provider publishes (a JSON Web Key Set), fetched on first use and
// kept until the expiry its Cache-Control gives (an hour without one). A key id that is not in the
// set fetches it again (the provider rotated its keys), at most once per `kRefetchIntervalMs`.
// When the provider cannot be reached, keys fetched earlier stay in use. Safe to use from several
// threads; a fetch runs outside the lock, one at a time.
class JwksCache
{
public:
    static constexpr std::int64_t kDefaultLifetimeMs = 3600 * 1000;
    static constexpr std::int64_t kMinLifetimeMs = 60 * 1000;
    static constexpr std::int64_t kMaxLifetimeMs = 24 * 3600 * 1000;
    static constexpr std::int64_t kRefetchIntervalMs = 30 * 1000;
    // While no key set was ever read, how long a failed fetch is not tried again.
    static constexpr std::int64_t kRetryIntervalMs = 5 * 1000;

    using Fetch = std::function<OutboundResponse(const std::string &url)>;
    // Milliseconds since 1970.
    using Clock = std::function<std::int64_t()>;

    // `fetch` none: httpGet; `clock` none: the wall clock.
    explicit JwksCache(std::string url, Fetch fetch = {}, Clock clock = {});
    ~JwksCache();

    enum class Outcome { Valid, Invalid, KeysUnavailable };
    // Checks an RS256 signature (PKCS #1 v1.5 over SHA-256) made with the key `keyId`.
    Outcome verifyRs256(const std::string &keyId, std::string_view signedPart, std::string_view signature);

private:
    // Takes a fetched set in (under the lock); false when it could not be fetched or read.
    bool install(const OutboundResponse &response, std::int64_t now);
    std::shared_ptr<const RsaPublicKey> find(const std::string &keyId, std::int64_t now, bool &reachable);

    std::string m_url;
    Fetch m_fetch;
    Clock m_clock;
    std::mutex m_mutex;
    // One fetch at a time; the others wait for it only when they have no key to go on with.
    std::condition_variable m_fetched;
    bool m_fetching = false;
    std::map<std::string, std::shared_ptr<const RsaPublicKey>> m_keys;
    std::int64_t m_expiresMs = 0;
    std::int64_t m_lastFetchMs = std::numeric_limits<std::int64_t>::min() / 2;
    bool m_loaded = false;
};

// The max-age of a Cache-Control value in seconds, or none.
std::optional<std::int64_t> cacheMaxAgeSeconds(std::string_view cacheControl);

} // namespace vellora::server
