#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora::server {

struct SmtpSettings
{
    std::string host; // empty: no SMTP, mails go to the outbox folder
    int port = 587;
    std::string username;
    std::string password;
    // "starttls" (default), "tls" (implicit TLS) or "none".
    std::string security = "starttls";
};

// Sign-in with a provider's ID token (an OpenID Connect JWT signed with RS256): the token is
// accepted when a key of the issuer's key set signed it, "iss" is one of `issuers`, "aud" names
// one of `clientIds` and it has not expired. No client id: the provider is not offered.
struct IdTokenProviderSettings
{
    std::vector<std::string> clientIds;
    std::string jwksUrl;
    std::vector<std::string> issuers;

    bool configured() const { return !clientIds.empty() && !jwksUrl.empty() && !issuers.empty(); }
};

// WeChat website login: the server trades the authorisation code for the user's identity with
// the application's id and secret. Empty id or secret: WeChat is not offered.
struct WeChatSettings
{
    std::string appId;
    std::string appSecret;
    std::string apiBaseUrl = "https://api.weixin.qq.com";

    bool configured() const { return !appId.empty() && !appSecret.empty() && !apiBaseUrl.empty(); }
};

// Settings come from "settings.json" in the data folder (every key optional) and the command line.
// A shorter secret could be guessed offline from one session token.
inline constexpr std::size_t kMinJwtSecretBytes = 32;

struct ServerSettings
{
    std::filesystem::path dataDir;
    std::string databaseUrl; // empty: "vellora.db" in the data folder
    std::string jwtSecret;   // empty: read from, or generated into, "jwt_secret" in the data folder
    std::int64_t storageQuotaBytes = 100LL * 1024 * 1024;
    std::int64_t tokenLifetimeSeconds = 30LL * 24 * 3600;
    // Requests: the largest body; the request line and headers together, and the number of header
    // lines; the time from a request's first byte to the end of its body.
    std::size_t bodyLimitBytes = 8 * 1024 * 1024;
    std::size_t headerLimitBytes = 64 * 1024;
    std::size_t headerCountLimit = 100;
    int requestReadSeconds = 60;
    // Requests handled at once; open connections (each waits on a thread of its own), in all and
    // from one client address.
    int threads = 64;
    int connectionLimit = 1000;
    int connectionLimitPerAddress = 100;
    int databaseConnections = 32;
    int keepAliveSeconds = 5;
    // SQLite: past this size the write-ahead log is checkpointed and cut back to nothing.
    std::int64_t walLimitBytes = 64LL * 1024 * 1024;
    // Lists: the bytes one page may hold, the time its queries may run, and how many lists one user
    // may have running at once.
    std::size_t pageLimitBytes = 32 * 1024 * 1024;
    int listTimeoutMs = 10'000;
    int listsPerUser = 8;
    // Writes one "/api/batch" request may carry.
    int batchMaxRequests = 100;
    // Requests of one-time codes in a window: per client address and e-mail, and per client
    // address over all e-mails. (Never per e-mail alone: strangers could spend the owner's share.)
    int otpRequestLimit = 5;
    int otpAddressRequestLimit = 30;
    int otpRequestWindowSeconds = 600;
    // Sign-ups per client address in a window.
    int signUpLimit = 10;
    int signUpWindowSeconds = 3600;
    // An unverified sign-up older than this no longer holds its address.
    int unverifiedSignUpSeconds = 3600;
    // Wrong passwords: per identity, a back-off from the `passwordFailureLimit`th failure within the
    // window on (doubling from `passwordBackoffSeconds` up to `passwordBackoffMaxSeconds`); per client
    // address, at most `passwordAddressFailureLimit` failures in the window.
    int passwordFailureLimit = 5;
    int passwordFailureWindowSeconds = 900;
    int passwordBackoffSeconds = 30;
    int passwordBackoffMaxSeconds = 900;
    int passwordAddressFailureLimit = 100;
    // A session this young counts as a fresh sign-in: what linking a provider, binding an address to
    // an account without one and deleting the account take (or the account's password).
    int freshSignInSeconds = 600;
    // Peers whose "X-Forwarded-For" names the client (a reverse proxy in front of the server).
    std::vector<std::string> trustedProxies;
    // Mails waiting for the SMTP server; code requests are refused while it is full.
    std::size_t mailQueueLimit = 1000;
    std::string mailFrom = "Vellora <no-reply@vellora.local>";
    SmtpSettings smtp;
    IdTokenProviderSettings google{
        {}, "https://www.googleapis.com/oauth2/v3/certs", {"https://accounts.google.com", "accounts.google.com"}};
    IdTokenProviderSettings apple{{}, "https://appleid.apple.com/auth/keys", {"https://appleid.apple.com"}};
    WeChatSettings wechat;
};

// Reads "settings.json" from the data folder when it exists. Throws std::runtime_error on a file
// that is not a JSON object or holds a value of the wrong type or out of range: a limit that is
// not positive, a "jwtSecret" shorter than kMinJwtSecretBytes, a key-set address in plain http
// (loopback aside).
ServerSettings loadServerSettings(const std::filesystem::path &dataDir);

// The secret that signs session tokens: the setting, else the file "jwt_secret" in the data folder,
// created with fresh random bytes on first start.
std::string resolveJwtSecret(const ServerSettings &settings);

} // namespace vellora::server
