/*
 * Decides who a caller is: it issues and checks session tokens, password reset tokens and one-time
 * codes, and writes the mails that carry or follow them. Both kinds of token are signed with the
 * server secret joined to the user's own tokenKey, so a new tokenKey voids what that user held
 * before. authenticate() verifies a token in full once and leaves the result in VerifiedTokens, a
 * sharded, mutex-guarded store that later calls ask first. One-time codes live in the otps table
 * as keyed hashes: createOtp() writes them and checkOtp() counts tries and uses them up.
 */
#include "accounts.h"

#include "crypto.h"
#include "jwt.h"
#include "text_util.h"
#include "time_util.h"

namespace vellora::server {

namespace {

// The user id of a token's claims when they are of `type`, for this collection and not expired.
std::optional<std::string> liveTokenUserId(const nlohmann::json &claims, const char *type)
{
    // These claims come from a token whose signature is not yet checked, since the key for that
    // depends on the user named here. Callers must still match the signature before relying on the
    // id.
    const auto exp = claims.find("exp");
    const auto id = claims.find("id");
    // The order matters: each claim is found and its type checked before it is read. Times are in
    // whole seconds, and a token whose exp equals the current second is already expired. The id
    // must also be storable text before it goes into a query.
    if (exp == claims.end() || !exp->is_number() || exp->get<double>() <= static_cast<double>(nowMs() / 1000)
        || jwtTextClaim(claims, "type") != type || jwtTextClaim(claims, "collectionId") != kUsersCollectionId
        || id == claims.end() || !id->is_string() || !isStorableText(id->get_ref<const std::string &>()))
        return std::nullopt;
    return id->get<std::string>();
}

} // namespace

// readUser() reads these columns by position, from id at 0 to created_ms at 13. Adding or moving
// one means changing both places together.
const char *const kUserColumns = "id, email, email_visibility, verified, name, avatar, password_hash, token_key, "
                                 "apple_id, google_id, wechat_id, created, updated, created_ms";

User readUser(const DbRow &row)
{
    User user;
    user.id = row.text(0);
    user.email = row.text(1);
    user.emailVisibility = row.integer(2) != 0;
    user.verified = row.integer(3) != 0;
    user.name = row.text(4);
    user.avatar = row.text(5);
    user.passwordHash = row.text(6);
    user.tokenKey = row.text(7);
    user.appleId = row.text(8);
    user.googleId = row.text(9);
    user.wechatId = row.text(10);
    user.created = row.text(11);
    user.updated = row.text(12);
    user.createdMs = row.integer(13);
    return user;
}

// The user record as sent to clients. passwordHash, tokenKey and the linked appleId, googleId and
// wechatId are deliberately not in it; a field added to User stays private until it is listed
// here.
nlohmann::json userJson(const User &user)
{
    return {{"avatar", user.avatar},
            {"collectionId", kUsersCollectionId},
            {"collectionName", kUsersCollectionName},
            {"created", user.created},
            {"email", user.email},
            {"emailVisibility", user.emailVisibility},
            {"id", user.id},
            {"name", user.name},
            {"updated", user.updated},
            {"verified", user.verified}};
}

Accounts::Accounts(Database &database, const ServerSettings &settings, std::string jwtSecret, Mailer &mailer)
    : m_database(database)
    , m_settings(settings)
    , m_secret(std::move(jwtSecret))
    , m_mailer(mailer)
{}

// With `lock` the query gets the database's locking clause, which is of use only inside a
// transaction on this same connection.
std::optional<User> Accounts::findById(DbConnection &connection, const std::string &id, bool lock) const
{
    const auto rows = connection.query(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?"
                                           + (lock ? m_database.forUpdate() : std::string()),
                                       {id});
    if (rows.empty())
        return std::nullopt;
    return readUser(rows.front());
}

std::optional<User> Accounts::findByEmail(DbConnection &connection, std::string_view email) const
{
    // The search uses the lower-cased email_key, so "ABC" and "abc" find the same row. Only ASCII
    // letters are folded. An empty address answers none without a query.
    const std::string key = asciiLower(email);
    if (key.empty())
        return std::nullopt;
    const auto rows =
        connection.query(std::string("SELECT ") + kUserColumns + " FROM users WHERE email_key = ?", {key});
    if (rows.empty())
        return std::nullopt;
    return readUser(rows.front());
}

// exp counts from now, while signedInAt is stored as given: a token renewed at second 5000 with a
// lifetime of 600 expires at 5600 but can still say the user signed in at 1000.
std::string Accounts::issueToken(const User &user, std::int64_t signedInAt) const
{
    const nlohmann::json claims = {{"collectionId", kUsersCollectionId},
                                   {"exp", nowMs() / 1000 + m_settings.tokenLifetimeSeconds},
                                   {"id", user.id},
                                   {"refreshable", true},
                                   {"signedInAt", signedInAt},
                                   {"type", "auth"}};
    return signJwt(claims, m_secret + user.tokenKey);
}

nlohmann::json Accounts::authAnswer(const User &user, std::optional<std::int64_t> signedInAt) const
{
    // Without a signedInAt this answer counts as a fresh sign-in, dated now. Pass the old value to
    // keep the original sign-in time.
    return {{"record", userJson(user)}, {"token", issueToken(user, signedInAt.value_or(nowMs() / 1000))}};
}

std::optional<VerifiedTokens::Seen> VerifiedTokens::find(std::string_view token) const
{
    // One hash both picks the shard and serves as the key within it, so only calls that fall on
    // the same shard wait for each other.
    const std::size_t hash = std::hash<std::string_view>{}(token);
    Shard &shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    // The entry points into the shard's map, which another thread may clear, so it is used only
    // while the lock is held.
    const Entry *entry = entryOf(shard, hash, token);
    if (!entry)
        return std::nullopt;
    return Seen{entry->claims, entry->tokenKey};
}

void VerifiedTokens::remember(std::string_view token, std::string_view tokenKey, Claims claims)
{
    const std::size_t hash = std::hash<std::string_view>{}(token);
    Shard &shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    // Bounded: a full shard starts again (its tokens are verified once more on their next use).
    if (shard.entries.size() >= kEntriesPerShard)
        shard.entries.clear();
    // Entries are keyed by hash alone, so two tokens with the same hash replace each other. The
    // full token is kept beside the claims so that entryOf() can tell them apart.
    shard.entries.insert_or_assign(hash, Entry{std::string(token), std::string(tokenKey), std::move(claims)});
}

void VerifiedTokens::forget(std::string_view token)
{
    const std::size_t hash = std::hash<std::string_view>{}(token);
    Shard &shard = shardOf(hash);
    std::lock_guard lock(shard.mutex);
    // Erased only when the stored token is this one; otherwise forgetting one token could drop
    // another that shares its hash.
    if (entryOf(shard, hash, token))
        shard.entries.erase(hash);
}

const VerifiedTokens::Entry *VerifiedTokens::entryOf(const Shard &shard, std::size_t hash, std::string_view token)
{
    const auto found = shard.entries.find(hash);
    // Compared in constant time: how long a comparison takes says nothing about a stored token.
    if (found == shard.entries.end() || !constantTimeEquals(found->second.token, token))
        return nullptr;
    return &found->second;
}

namespace {

// "Bearer abc" and "bearer abc" both give "abc", a bare "abc" stays as it is, and "Bearer " alone
// gives an empty token, which the callers refuse. The result is a view into the caller's text and
// must not outlive it.
std::string_view tokenOf(std::string_view authorization)
{
    if (authorization.size() >= 7 && asciiLower(authorization.substr(0, 7)) == "bearer ")
        authorization.remove_prefix(7);
    return authorization;
}

} // namespace

// Answers from memory alone, without the database or a signature check, so none only means the
// token was not verified lately. The tokenKey returned is the one seen at verification and may
// have changed since; authenticate() is the call that compares it with the stored user.
std::optional<TokenOwner> Accounts::recentTokenOwner(std::string_view authorization) const
{
    const std::string_view token = tokenOf(authorization);
    if (token.empty())
        return std::nullopt;
    auto seen = m_verified.find(token);
    if (!seen || seen->claims.expires <= static_cast<double>(nowMs() / 1000))
        return std::nullopt;
    return TokenOwner{std::move(seen->claims.userId), std::move(seen->tokenKey)};
}

void Accounts::forgetToken(std::string_view authorization) const
{
    m_verified.forget(tokenOf(authorization));
}

std::optional<Session> Accounts::authenticate(std::string_view authorization) const
{
    authorization = tokenOf(authorization);
    if (authorization.empty())
        return std::nullopt;
    // A remembered token skips decoding and the signature check, but its user is still read
    // afresh. Comparing tokenKey stands in for the signature: while the key is unchanged, the
    // signature verified earlier still holds.
    if (auto seen = m_verified.find(authorization)) {
        // Expired since, or its user gone or signed out everywhere: as if never seen.
        if (seen->claims.expires > static_cast<double>(nowMs() / 1000)) {
            std::optional<User> user;
            {
                auto connection = m_database.acquire();
                user = findById(*connection, seen->claims.userId);
            }
            if (user && user->tokenKey == seen->tokenKey)
                return Session{std::move(*user), seen->claims.signedInAt};
        }
        // Control then falls through to the full check below, which judges the token as if it were
        // new.
        m_verified.forget(authorization);
    }
    const auto token = decodeJwt(authorization);
    if (!token)
        return std::nullopt;
    const auto id = liveTokenUserId(token->claims, "auth");
    if (!id)
        return std::nullopt;
    std::optional<User> user;
    {
        // The connection is held only for the lookup; the inner block ends its use before the
        // signature is computed.
        auto connection = m_database.acquire();
        user = findById(*connection, *id);
    }
    // Only here does the token become proven. Until this point the id was just a claim, used to
    // find the key to check it with, so nothing may be remembered or returned earlier.
    if (!user || !jwtSignatureMatches(*token, m_secret + user->tokenKey))
        return std::nullopt;
    const auto signedInAt = token->claims.find("signedInAt");
    // at("exp") can't throw, as liveTokenUserId() has already found a number there. A missing or
    // non-integer signedInAt becomes 0, the earliest time rather than an error.
    VerifiedTokens::Claims claims{
        *id, token->claims.at("exp").get<double>(),
        signedInAt != token->claims.end() && signedInAt->is_number_integer() ? signedInAt->get<std::int64_t>() : 0};
    m_verified.remember(authorization, user->tokenKey, claims);
    return Session{std::move(*user), claims.signedInAt};
}

// The added "passwordReset" in the signing key keeps the two kinds of token apart even without the
// type claim: a session token's signature never fits a reset, nor the other way round. The address
// goes in as a claim so that the token lapses when the user's email changes. 1800 seconds are the
// 30 minutes sendPasswordResetMail() promises.
std::string Accounts::issuePasswordResetToken(const User &user) const
{
    const nlohmann::json claims = {{"collectionId", kUsersCollectionId},
                                   {"email", user.email},
                                   {"exp", nowMs() / 1000 + 1800},
                                   {"id", user.id},
                                   {"type", "passwordReset"}};
    return signJwt(claims, m_secret + user.tokenKey + "passwordReset");
}

std::optional<User> Accounts::verifyPasswordResetToken(DbConnection &connection, std::string_view text) const
{
    const auto token = decodeJwt(text);
    if (!token)
        return std::nullopt;
    const auto id = liveTokenUserId(token->claims, "passwordReset");
    if (!id)
        return std::nullopt;
    // The user row is read with the lock, so run this in the transaction that also stores the new
    // password; the tokenKey checked here then can't change before that write.
    auto user = findById(connection, *id, true);
    if (!user || !jwtSignatureMatches(*token, m_secret + user->tokenKey + "passwordReset")
        || jwtTextClaim(token->claims, "email") != user->email)
        return std::nullopt;
    return user;
}

std::string Accounts::codeHash(const std::string &otpId, std::string_view code) const
{
    // The id is part of the hashed text, so the same code under two ids gives different hashes and
    // a hash can't be moved between rows. The secret is needed because so few digits could
    // otherwise be tried out against a stored hash.
    return toHex(hmacSha256(m_secret, "otp:" + otpId + ":" + std::string(code)));
}

void Accounts::insertOtp(DbConnection &connection, const std::string &id, const std::string &userId,
                         const std::string &purpose, const std::string &email, const std::string &hash) const
{
    // The expiry is stored as a point in time in milliseconds, so changing the lifetime later does
    // not affect rows already written.
    connection.execute(
        "INSERT INTO otps (id, user_id, purpose, email, code_hash, attempts, expires_ms) VALUES (?, ?, ?, ?, ?, 0, ?)",
        {id, userId, purpose, email, hash, nowMs() + kOtpLifetimeMs});
}

std::pair<std::string, std::string> Accounts::createOtp(DbConnection &connection, const std::string &userId,
                                                        const std::string &purpose, const std::string &email) const
{
    const std::string id = newRecordId();
    const std::string code = randomText("0123456789", kOtpDigits);
    insertOtp(connection, id, userId, purpose, email, codeHash(id, code));
    // The only place the plain code exists: the table has just its hash, so the caller must send
    // it now, as it can't be read back.
    return {id, code};
}

// Stores a row that checkOtp() treats like a real one, counting tries and finally answering
// TooManyTries, so the answers don't reveal that no code was sent. Only the id is returned, as
// there is no code to mail.
std::string Accounts::createDecoyOtp(DbConnection &connection, const std::string &purpose,
                                     const std::string &email) const
{
    const std::string id = newRecordId();
    // Random bytes in the form of a code hash: no code hashes to them.
    insertOtp(connection, id, std::string(), purpose, email, toHex(randomBytes(32)));
    return id;
}

OtpCheck Accounts::checkOtp(const std::string &otpId, const std::string &purpose, std::string_view code) const
{
    return m_database.transaction(true, [&](DbConnection &connection) {
        OtpCheck check;
        // The lock on the id comes before the read, and reading, judging and counting share one
        // transaction. Otherwise guesses sent in parallel could each see the same attempts and get
        // past the limit.
        connection.lockKey("otp:" + otpId);
        const auto rows = connection.query("SELECT user_id, email, code_hash, attempts, expires_ms FROM otps "
                                           "WHERE id = ? AND purpose = ?"
                                               + m_database.forUpdate(),
                                           {otpId, purpose});
        // An unknown id, another purpose, an expired row and a wrong code all return the untouched
        // default outcome, so a caller can't tell them apart. A code is still good in the very
        // millisecond it expires, as in latestOtpId().
        if (rows.empty() || rows.front().integer(4) < nowMs())
            return check;
        const DbRow &row = rows.front();
        // Checked before the code itself: with a limit of 5, five wrong codes bring attempts to 5,
        // and from then on even the right code is refused.
        if (row.integer(3) >= kOtpMaxTries) {
            check.outcome = OtpOutcome::TooManyTries;
            return check;
        }
        if (!constantTimeEquals(row.text(2), codeHash(otpId, code))) {
            connection.execute("UPDATE otps SET attempts = attempts + 1 WHERE id = ?", {otpId});
            return check;
        }
        // Deleting the row makes the code good for one use. The user id and address are still at
        // hand, as `row` belongs to the result already fetched.
        connection.execute("DELETE FROM otps WHERE id = ?", {otpId});
        check.outcome = OtpOutcome::Accepted;
        check.userId = row.text(0);
        check.email = row.text(1);
        return check;
    });
}

std::string Accounts::latestOtpId(const std::string &userId, const std::string &purpose, const std::string &email) const
{
    auto connection = m_database.acquire();
    // insertOtp() gives every code the same lifetime, so the one expiring last is also the newest.
    // An empty string means there is no live code.
    const auto rows = connection->query("SELECT id FROM otps WHERE user_id = ? AND purpose = ? AND email = ? "
                                        "AND expires_ms >= ? ORDER BY expires_ms DESC LIMIT 1",
                                        {userId, purpose, email, nowMs()});
    return rows.empty() ? std::string() : rows.front().text(0);
}

void Accounts::sendCodeMail(const std::string &to, const std::string &code, CodeMail kind) const
{
    // Taken from the same constant as the stored expiry, so the mail and the check agree: 600000
    // ms would read as 10. A part of a minute is dropped.
    const std::string minutes = std::to_string(kOtpLifetimeMs / 60000);
    OutgoingMail mail;
    mail.to = to;
    mail.subject = kind == CodeMail::Binding ? "Vellora 绑定邮箱验证码 / E-mail binding code"
                                             : "Vellora 验证码 / Verification code";
    mail.body = "你的 Vellora 验证码是：" + code + "\n验证码 " + minutes
                + " 分钟内有效。如非本人操作，请忽略本邮件。\n\n"
                  "Your Vellora verification code is "
                + code + ".\nIt expires in " + minutes + " minutes. If you did not ask for it, ignore this mail.\n";
    m_mailer.send(mail);
}

// Meant for the address in use now, as the text asks its reader to confirm. It names the new
// address so that the owner can see where the account would go.
void Accounts::sendAddressChangeCodeMail(const std::string &to, const std::string &newEmail,
                                         const std::string &code) const
{
    const std::string minutes = std::to_string(kOtpLifetimeMs / 60000);
    OutgoingMail mail;
    mail.to = to;
    mail.subject = "Vellora 更改登录邮箱 / Sign-in address change";
    mail.body = "有人请求把你的 Vellora 登录邮箱改为 " + newEmail + "。如果是你本人，请输入验证码：" + code + "（"
                + minutes
                + " 分钟内有效）。如非本人操作，请忽略本邮件，并尽快修改密码。\n\n"
                  "Someone asked to change your Vellora sign-in address to "
                + newEmail + ". If it was you, enter this code: " + code + " (valid for " + minutes
                + " minutes). If it was not you, ignore this mail and change your password soon.\n";
    m_mailer.send(mail);
}

// Goes to the former address and says it no longer signs in, so send it only once the change is
// stored.
void Accounts::sendAddressChangedMail(const std::string &to, const std::string &newEmail) const
{
    OutgoingMail mail;
    mail.to = to;
    mail.subject = "Vellora 登录邮箱已更改 / Sign-in address changed";
    mail.body = "你的 Vellora 登录邮箱已改为 " + newEmail
                + "，此地址不再用于登录。如非本人操作，说明他人可能正在使用你的账号。\n\n"
                  "Your Vellora sign-in address was changed to "
                + newEmail
                + "; this address no longer signs in. If you did not do this, someone else may be using your "
                  "account.\n";
    m_mailer.send(mail);
}

void Accounts::sendPasswordResetMail(const std::string &to, const std::string &token) const
{
    OutgoingMail mail;
    mail.to = to;
    mail.subject = "Vellora 重置密码 / Password reset";
    // The 30 minutes are written out here in both languages and must follow the lifetime set in
    // issuePasswordResetToken().
    mail.body = "用下面的令牌重置 Vellora 密码（30 分钟内有效）：\nUse this token to reset your Vellora password "
                "(valid for 30 minutes):\n\n"
                + token + "\n";
    m_mailer.send(mail);
}

std::string Accounts::newTokenKey()
{
    // 50 characters drawn from 62 letters and digits, far too many combinations to guess or to
    // repeat by chance.
    return randomText("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 50);
}

} // namespace vellora::server
