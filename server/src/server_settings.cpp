/*
 * Builds the server's settings and finds the secret that signs session tokens. Loading starts from
 * the defaults, lays the keys present in settings.json over them and then checks the merged
 * result, so a bad value stops the load with an exception. The secret is resolved from those
 * loaded settings: a configured one wins, otherwise the data folder keeps one in a file. That file
 * is looked at and created under a lock on the folder, so processes sharing it end up with the
 * same secret.
 */
#include "server_settings.h"

#include "crypto.h"
#include "outbound_http.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellora::server {

namespace {

// Leaves `target` alone when the key is absent, which is how the defaults survive. A key that is
// present must convert: null for a string or number throws instead of meaning "use the default".
template<typename T>
void read(const nlohmann::json &object, const char *key, T &target)
{
    if (!object.contains(key))
        return;
    try {
        target = object.at(key).get<T>();
    } catch (const nlohmann::json::exception &) {
        throw std::runtime_error(std::string("settings.json: bad value for ") + key);
    }
}

// The key must exist, so callers test contains() first: at() would otherwise throw the JSON
// library's own exception, not the runtime_error used here. The result points into `object`, which
// has to outlive it.
const nlohmann::json &section(const nlohmann::json &object, const char *key)
{
    const auto &value = object.at(key);
    if (!value.is_object())
        throw std::runtime_error(std::string("settings.json: ") + key + " must be an object");
    return value;
}

// Each key overrides its own field, so a section with just "clientIds" keeps the default key-set
// address and issuers. A list replaces the default list; it is not added to it.
void readProvider(const nlohmann::json &object, const char *key, IdTokenProviderSettings &target)
{
    if (!object.contains(key))
        return;
    const auto &provider = section(object, key);
    read(provider, "clientIds", target.clientIds);
    read(provider, "jwksUrl", target.jwksUrl);
    read(provider, "issuers", target.issuers);
}

// A file that cannot be opened gives empty text, not an error. loadServerSettings then refuses it,
// as empty text is no JSON object.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ServerSettings loadServerSettings(const std::filesystem::path &dataDir)
{
    ServerSettings settings;
    settings.dataDir = dataDir;
    const auto path = dataDir / "settings.json";
    // Without the file the defaults are returned as they are, and none of the checks below run.
    if (!std::filesystem::exists(path))
        return settings;
    // With exceptions off, a syntax error gives a discarded value that is not an object, so broken
    // JSON, an empty file and a top-level array all end in the same error.
    const auto object = nlohmann::json::parse(readFile(path), nullptr, false);
    if (!object.is_object())
        throw std::runtime_error("settings.json is not a JSON object");
    read(object, "databaseUrl", settings.databaseUrl);
    read(object, "jwtSecret", settings.jwtSecret);
    read(object, "storageQuotaBytes", settings.storageQuotaBytes);
    read(object, "tokenLifetimeSeconds", settings.tokenLifetimeSeconds);
    read(object, "bodyLimitBytes", settings.bodyLimitBytes);
    read(object, "headerLimitBytes", settings.headerLimitBytes);
    read(object, "headerCountLimit", settings.headerCountLimit);
    read(object, "requestReadSeconds", settings.requestReadSeconds);
    read(object, "threads", settings.threads);
    read(object, "connectionLimit", settings.connectionLimit);
    read(object, "connectionLimitPerAddress", settings.connectionLimitPerAddress);
    read(object, "databaseConnections", settings.databaseConnections);
    read(object, "keepAliveSeconds", settings.keepAliveSeconds);
    read(object, "walLimitBytes", settings.walLimitBytes);
    read(object, "pageLimitBytes", settings.pageLimitBytes);
    read(object, "listTimeoutMs", settings.listTimeoutMs);
    read(object, "listsPerUser", settings.listsPerUser);
    read(object, "batchMaxRequests", settings.batchMaxRequests);
    read(object, "otpRequestLimit", settings.otpRequestLimit);
    read(object, "otpAddressRequestLimit", settings.otpAddressRequestLimit);
    // Reported but not refused, so a settings file that still has the key loads. Other unknown
    // keys are passed over silently.
    if (object.contains("otpEmailRequestLimit"))
        std::cerr << "vellora-server: settings.json: otpEmailRequestLimit is no longer used (code mails are counted "
                     "per client address and e-mail, and per client address: otpAddressRequestLimit)"
                  << std::endl;
    read(object, "otpRequestWindowSeconds", settings.otpRequestWindowSeconds);
    read(object, "signUpLimit", settings.signUpLimit);
    read(object, "signUpWindowSeconds", settings.signUpWindowSeconds);
    read(object, "unverifiedSignUpSeconds", settings.unverifiedSignUpSeconds);
    read(object, "passwordFailureLimit", settings.passwordFailureLimit);
    read(object, "passwordFailureWindowSeconds", settings.passwordFailureWindowSeconds);
    read(object, "passwordBackoffSeconds", settings.passwordBackoffSeconds);
    read(object, "passwordBackoffMaxSeconds", settings.passwordBackoffMaxSeconds);
    read(object, "passwordAddressFailureLimit", settings.passwordAddressFailureLimit);
    read(object, "freshSignInSeconds", settings.freshSignInSeconds);
    read(object, "trustedProxies", settings.trustedProxies);
    read(object, "mailQueueLimit", settings.mailQueueLimit);
    read(object, "mailFrom", settings.mailFrom);
    readProvider(object, "google", settings.google);
    readProvider(object, "apple", settings.apple);
    // An "appId" without an "appSecret" is accepted here, but configured() then stays false and
    // WeChat is not offered.
    if (object.contains("wechat")) {
        const auto &wechat = section(object, "wechat");
        read(wechat, "appId", settings.wechat.appId);
        read(wechat, "appSecret", settings.wechat.appSecret);
        read(wechat, "apiBaseUrl", settings.wechat.apiBaseUrl);
    }
    if (object.contains("smtp")) {
        const auto &smtp = section(object, "smtp");
        read(smtp, "host", settings.smtp.host);
        read(smtp, "port", settings.smtp.port);
        read(smtp, "username", settings.smtp.username);
        read(smtp, "password", settings.smtp.password);
        read(smtp, "security", settings.smtp.security);
    }
    // The checks run on the merged settings, after all keys are read. Zero is refused as well as
    // negative numbers.
    for (const int value :
         {settings.otpRequestLimit, settings.otpAddressRequestLimit, settings.otpRequestWindowSeconds,
          settings.signUpLimit, settings.signUpWindowSeconds, settings.unverifiedSignUpSeconds,
          settings.passwordFailureLimit, settings.passwordFailureWindowSeconds, settings.passwordBackoffSeconds,
          settings.passwordBackoffMaxSeconds, settings.passwordAddressFailureLimit, settings.freshSignInSeconds}) {
        if (value < 1)
            throw std::runtime_error("settings.json: the request limits and their periods must be positive");
    }
    // Widened to one signed type so that a single loop can check them and name the key at fault.
    // On a 64-bit platform, -5 read into a size_t becomes a huge number, and the cast turns it
    // back into -5, which is refused.
    const std::pair<const char *, std::int64_t> positive[] = {
        {"bodyLimitBytes", static_cast<std::int64_t>(settings.bodyLimitBytes)},
        {"headerLimitBytes", static_cast<std::int64_t>(settings.headerLimitBytes)},
        {"headerCountLimit", static_cast<std::int64_t>(settings.headerCountLimit)},
        {"requestReadSeconds", settings.requestReadSeconds},
        {"threads", settings.threads},
        {"connectionLimit", settings.connectionLimit},
        {"connectionLimitPerAddress", settings.connectionLimitPerAddress},
        {"databaseConnections", settings.databaseConnections},
        {"keepAliveSeconds", settings.keepAliveSeconds},
        {"walLimitBytes", settings.walLimitBytes},
        {"pageLimitBytes", static_cast<std::int64_t>(settings.pageLimitBytes)},
        {"listTimeoutMs", settings.listTimeoutMs},
        {"listsPerUser", settings.listsPerUser},
        {"batchMaxRequests", settings.batchMaxRequests},
        {"mailQueueLimit", static_cast<std::int64_t>(settings.mailQueueLimit)},
    };
    for (const auto &[key, value] : positive) {
        if (value < 1)
            throw std::runtime_error(std::string("settings.json: ") + key + " must be positive");
    }
    // Empty passes, since it tells resolveJwtSecret to use the file in the data folder. A secret
    // of 31 bytes is refused, one of 32 accepted.
    if (!settings.jwtSecret.empty() && settings.jwtSecret.size() < kMinJwtSecretBytes)
        throw std::runtime_error("settings.json: jwtSecret must be at least " + std::to_string(kMinJwtSecretBytes)
                                 + " bytes long (leave it out to have a random one generated)");
    // The keys fetched from these addresses decide which ID tokens are accepted, so they must not
    // be replaceable on the way. Checked even for a provider without client ids.
    for (const auto &[key, provider] : {std::pair{"google", &settings.google}, std::pair{"apple", &settings.apple}}) {
        if (!isSecureFetchAddress(provider->jwksUrl))
            throw std::runtime_error(std::string("settings.json: ") + key
                                     + ".jwksUrl must be an https address (plain http only on loopback)");
    }
    return settings;
}

namespace {

// Holds an exclusive lock on the data folder while it lives: processes that share the folder and
// start together make the secret one at a time.
class FolderLock
{
public:
    // Locks the folder itself, so no lock file is needed, but the folder must already exist. flock
    // waits until another holder lets go.
    explicit FolderLock(const std::filesystem::path &folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + folder.string());
    }
    // Closing the descriptor releases the lock.
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, and the first close would already end
    // the lock.
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Writes `text` to `path` through a temporary file renamed over it, so a crash leaves the old file
// or the whole new one, never a part.
void replaceFile(const FolderLock &folder, const std::filesystem::path &path, const std::string &text)
{
    // In the same folder as `path`, because a rename is atomic only within one file system. The
    // fixed name does not clash between processes, as the caller holds the folder lock.
    const std::filesystem::path temporary = path.string() + ".new";
    // O_TRUNC clears what a crash may have left under this name. The file is created readable by
    // its owner alone, and the rename keeps that mode.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + temporary.string());
    // A short write counts as a failure and is not continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The content must reach the disk before the rename: otherwise a crash could leave the final
    // name on an empty or partial file.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // Up to the rename the old file is untouched, so a failure only has the temporary one to
    // remove.
    if (!written || !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + path.string());
    }
    // The rename itself survives a crash once the folder is on disk.
    ::fsync(folder.fd());
}

} // namespace

std::string resolveJwtSecret(const ServerSettings &settings)
{
    // A configured secret is returned without touching the folder or its lock; loadServerSettings
    // has already checked its length.
    if (!settings.jwtSecret.empty())
        return settings.jwtSecret;
    const auto path = settings.dataDir / "jwt_secret";
    // Taken before the file is looked at and held until return. When two processes start together,
    // the second waits and then reads the secret the first one wrote; without the lock each could
    // make its own and reject the other's tokens.
    const FolderLock lock(settings.dataDir);
    std::error_code error;
    // The error_code overload does not throw, so a missing file, which gets a new secret, can be
    // told from one that cannot be examined, which must not be replaced.
    const auto size = std::filesystem::file_size(path, error);
    // An empty file is what an older server left when it stopped between creating the file and
    // writing it: it never signed a token with it, so a new secret ends nothing.
    if (error == std::errc::no_such_file_or_directory || (!error && size == 0)) {
        // 32 bytes give 64 hex digits, enough to pass the length check when the next start reads
        // them back.
        const std::string secret = toHex(randomBytes(32));
        replaceFile(lock, path, secret);
        // Reached only when replaceFile did not throw, so no token is signed with a secret that
        // failed to be written.
        return secret;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (error || !in || !(text << in.rdbuf()))
        throw std::runtime_error("cannot read " + path.string());
    std::string secret = text.str();
    // Line ends added by an editor are not part of the secret and would change the signatures.
    // They go before the length check: 31 characters and a newline fill 32 bytes but are still
    // refused.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    // Anything else too short is not ours to replace: sessions may depend on it.
    if (secret.size() < kMinJwtSecretBytes)
        throw std::runtime_error(path.string() + " holds fewer than " + std::to_string(kMinJwtSecretBytes)
                                 + " bytes: restore it, or remove it to have a new one made (every session "
                                   "then ends)");
    return secret;
}

} // namespace vellora::server
