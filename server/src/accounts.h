#pragma once

#include "database.h"
#include "mailer.h"
#include "server_settings.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

enum class OtpOutcome { Accepted, Invalid, TooManyTries };

struct OtpCheck
{
    OtpOutcome outcome = OtpOutcome::Invalid;
    std::string userId;
    std::string email;
};

// Users, session tokens, one-time codes and the request limits around them.
class Accounts
{
public:
    static constexpr int kOtpDigits = 8;
    static constexpr std::int64_t kOtpLifetimeMs = 180 * 1000;
    static constexpr int kOtpMaxTries = 5;

    Accounts(Database &database, const ServerSettings &settings, std::string jwtSecret, Mailer &mailer);

    std::optional<User> findById(DbConnection &connection, const std::string &id, bool lock = false) const;
    std::optional<User> findByEmail(DbConnection &connection, std::string_view email) const;

    std::string issueToken(const User &user) const;
    nlohmann::json authAnswer(const User &user) const;
    // The user of a raw or "Bearer" Authorization header; none for a missing, malformed, expired,
    // foreign or outdated token.
    std::optional<User> authenticate(std::string_view authorization) const;

    std::string issuePasswordResetToken(const User &user) const;
    std::optional<User> verifyPasswordResetToken(DbConnection &connection, std::string_view token) const;

    // Stores a fresh code for the user and gives its id and the code. Call inside a transaction.
    std::pair<std::string, std::string> createOtp(DbConnection &connection, const std::string &userId,
                                                  const std::string &purpose, const std::string &email) const;
    // Checks a code against the stored one in its own transaction; a wrong code counts as a try.
    OtpCheck checkOtp(const std::string &otpId, const std::string &purpose, std::string_view code) const;
    // The id of the newest live code of this purpose sent to this address, or empty.
    std::string latestOtpId(const std::string &userId, const std::string &purpose, const std::string &email) const;
    // Counts one request under `key` and says whether it stays within the one-time-code request limit.
    bool allowCodeRequest(DbConnection &connection, const std::string &key) const;

    void sendCodeMail(const std::string &to, const std::string &code, bool forBinding) const;
    void sendPasswordResetMail(const std::string &to, const std::string &token) const;

    // Writes a new token key: every token issued before stops working.
    static std::string newTokenKey();

private:
    std::string codeHash(const std::string &otpId, std::string_view code) const;

    Database &m_database;
    const ServerSettings &m_settings;
    std::string m_secret;
    Mailer &m_mailer;
};

} // namespace vellora::server
