#pragma once

#include "database.h"
#include "mailer.h"
#include "server_settings.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vellora::server {

inline constexpr const char *kUsersCollectionId = "_pb_users_auth_";
inline constexpr const char *kUsersCollectionName = "users";

struct User
{
    std::string id;
    std::string email;
    bool emailVisibility = false;
    bool verified = false;
    std::string name;
    std::string avatar;
    std::string passwordHash;
    std::string tokenKey;
    std::string appleId;
    std::string googleId;
    std::string wechatId;
    std::string created;
    std::string updated;
    std::int64_t createdMs = 0;
};

// The record as its owner sees it (never the password hash or the token key).
nlohmann::json userJson(const User &user);

// The columns `readUser` expects, in order.
extern const char *const kUserColumns;
User readUser(const DbRow &row);

// Who a token verified lately belongs to, and the token key it was made with.
struct TokenOwner
{
    std::string userId;
    std::string tokenKey;
};

// A verified session token: its user, and when the user signed in (seconds since 1970; kept
// through refreshes, 0 for a token that does not say).
struct Session
{
    User user;
    std::int64_t signedInAt = 0;
};

// Session tokens whose signature was checked lately, so that the next request with the same token
// skips decoding it and computing its HMAC. Only the signature's outcome is kept, together with the
// token key it was made with: each request still reads its user, the entry counts only while the
// user's key is still that one (a new key revokes at once), and the expiry is checked every time.
class VerifiedTokens
{
public:
    struct Claims
    {
        std::string userId;
        double expires = 0; // seconds since 1970
        std::int64_t signedInAt = 0;
    };

    // A token seen before: its claims, and the token key it was verified with.
    struct Seen
    {
        Claims claims;
        std::string tokenKey;
    };
    std::optional<Seen> find(std::string_view token) const;
    void remember(std::string_view token, std::string_view tokenKey, Claims claims);
    void forget(std::string_view token);

private:
    struct Entry
    {
        std::string token;
        std::string tokenKey;
        Claims claims;
    };
    struct Shard
    {
        std::mutex mutex;
        std::unordered_map<std::size_t, Entry> entries;
    };
    static constexpr std::size_t kShards = 16;
    static constexpr std::size_t kEntriesPerShard = 256;

    Shard &shardOf(std::size_t hash) const { return m_shards[hash % kShards]; }
    // The entry of `token` (held under its shard's lock), or none.
    static const Entry *entryOf(const Shard &shard, std::size_t hash, std::string_view token);

    mutable std::array<Shard, kShards> m_shards;
};

// What a code mail is for.
enum class CodeMail { SignIn, Binding };

enum class OtpOutcome { Accepted, Invalid, TooManyTries };

struct OtpCheck
{
    OtpOutcome outcome = OtpOutcome::Invalid;
    std::string userId;
    std::string email;
};

// Users, session tokens and one-time codes.
class Accounts
{
public:
    // What the app's code screens tell the user: "6 位数字，10 分钟内有效".
    static constexpr int kOtpDigits = 6;
    static constexpr std::int64_t kOtpLifetimeMs = 600 * 1000;
    static constexpr int kOtpMaxTries = 5;

    Accounts(Database &database, const ServerSettings &settings, std::string jwtSecret, Mailer &mailer);

    std::optional<User> findById(DbConnection &connection, const std::string &id, bool lock = false) const;
    std::optional<User> findByEmail(DbConnection &connection, std::string_view email) const;

    // A session token; `signedInAt` (seconds) is when the user signed in.
    std::string issueToken(const User &user, std::int64_t signedInAt) const;
    // A sign-in answer; without `signedInAt`, the user signs in now.
    nlohmann::json authAnswer(const User &user, std::optional<std::int64_t> signedInAt = std::nullopt) const;
    // The session of a raw or "Bearer" Authorization header; none for a missing, malformed, expired,
    // foreign or outdated token.
    std::optional<Session> authenticate(std::string_view authorization) const;
    // The user of a token verified lately and not expired, and the token key it was verified with,
    // without reading the user: the caller checks that key in its own transaction (a user gone or
    // signed out everywhere since refuses the token there), and calls `forgetToken` when it fails.
    std::optional<TokenOwner> recentTokenOwner(std::string_view authorization) const;
    void forgetToken(std::string_view authorization) const;

    std::string issuePasswordResetToken(const User &user) const;
    std::optional<User> verifyPasswordResetToken(DbConnection &connection, std::string_view token) const;

    // Stores a fresh code for the user and gives its id and the code. Call inside a transaction.
    std::pair<std::string, std::string> createOtp(DbConnection &connection, const std::string &userId,
                                                  const std::string &purpose, const std::string &email) const;
    // Stores a code that is sent to nobody and can never match: what a request for an unknown
    // address gets, so that its id answers tries exactly like a real code's.
    std::string createDecoyOtp(DbConnection &connection, const std::string &purpose, const std::string &email) const;
    // Checks a code against the stored one in its own transaction; a wrong code counts as a try.
    OtpCheck checkOtp(const std::string &otpId, const std::string &purpose, std::string_view code) const;
    // The id of the newest live code of this purpose sent to this address, or empty.
    std::string latestOtpId(const std::string &userId, const std::string &purpose, const std::string &email) const;
    void sendCodeMail(const std::string &to, const std::string &code, CodeMail kind) const;
    // To the current address when someone asks to change it to `newEmail`: the code that allows it.
    void sendAddressChangeCodeMail(const std::string &to, const std::string &newEmail, const std::string &code) const;
    // To the old address once the change is made.
    void sendAddressChangedMail(const std::string &to, const std::string &newEmail) const;
    void sendPasswordResetMail(const std::string &to, const std::string &token) const;

    // Writes a new token key: every token issued before stops working.
    static std::string newTokenKey();

private:
    std::string codeHash(const std::string &otpId, std::string_view code) const;
    void insertOtp(DbConnection &connection, const std::string &id, const std::string &userId,
                   const std::string &purpose, const std::string &email, const std::string &codeHash) const;

    Database &m_database;
    const ServerSettings &m_settings;
    std::string m_secret;
    Mailer &m_mailer;
    // A cache: filled by const lookups.
    mutable VerifiedTokens m_verified;
};

} // namespace vellora::server
