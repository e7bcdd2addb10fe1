/*
 * Answers the sign-in endpoints of the users collection: password, one-time code, token refresh,
 * password reset and the list of methods. Every handler first checks the collection, and refusals
 * are thrown as ApiError, which guarded turns into the response. Code sign-in and reset take two
 * requests: one has a secret mailed, the next presents it. Slow password hashing and mail sending
 * stay outside the database transactions, so the second request reads the account again inside its
 * transaction before changing it.
 */
#include "api.h"

#include "api_error.h"
#include "crypto.h"
#include "password_hash.h"
#include "text_util.h"
#include "time_util.h"

namespace vellora::server {

namespace {

// The route patterns accept any single path segment as the collection. The users collection passes
// by its name or its id; any other segment gets a 404.
void requireUsers(const httplib::Request &request)
{
    const std::string name = request.matches[1];
    if (name != kUsersCollectionName && name != kUsersCollectionId)
        throw ApiError(404, "Missing or invalid auth collection context.");
}

// A blank field already ends in requireFields, before the format check. The address comes back as
// typed; callers lower-case it themselves where they count by address.
std::string requireEmail(const nlohmann::json &body, const char *key)
{
    requireFields(body, {key});
    const std::string email = bodyText(body, key);
    if (!looksLikeEmail(email))
        throw ApiError::badRequest(kValidationFailed,
                                   {{key, fieldError("validation_is_email", "Must be a valid email address.")}});
    return email;
}

// PocketBase's bounds for a sign-in's identity and password.
constexpr std::size_t kMaxIdentityLength = 255;

// Spends about as long as a real check when there is no account, so timing does not tell.
const std::string &decoyHash()
{
    // Hashed once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. The language makes concurrent first calls wait for the one that initialises it.
    static const std::string hash = hashPassword(randomBytes(16));
    return hash;
}

} // namespace

// The handlers that use context hold a reference to it, so it must outlive the server.
void registerAuthRoutes(httplib::Server &server, ServerContext &context)
{
    server.Post(
        R"(/api/collections/([^/]+)/auth-with-password)",
        guarded([&context](const httplib::Request &request, httplib::Response &response) {
            requireUsers(request);
            const nlohmann::json body = readBody(request);
            requireFields(body, {"identity", "password"});
            // The field is optional, but when present it must be exactly "email"; a value that is
            // not a string reads as empty and is refused too.
            if (body.contains("identityField") && bodyText(body, "identityField") != "email")
                throw ApiError::badRequest(
                    kValidationFailed,
                    {{"identityField", fieldError("validation_in_invalid", "Must be a valid value.")}});
            const std::string identity = bodyText(body, "identity");
            const std::string password = bodyText(body, "password");
            // Both fields are checked before throwing, so one answer can name both. The minimum of
            // 1 was already enforced by requireFields; here a length of 255 passes and 256 is
            // refused.
            nlohmann::json tooLong = nlohmann::json::object();
            for (const auto &[key, value] : {std::pair{"identity", &identity}, std::pair{"password", &password}}) {
                if (utf16Length(*value) > kMaxIdentityLength)
                    tooLong[key] = {{"code", "validation_length_out_of_range"},
                                    {"message", "The length must be between 1 and 255."},
                                    {"params", {{"min", 1}, {"max", kMaxIdentityLength}}}};
            }
            if (!tooLong.empty())
                throw ApiError::badRequest(kValidationFailed, tooLong);
            context.limits.sweep();
            std::optional<User> user;
            {
                // The inner block ends the connection's use before the password check, so slow
                // hashing does not hold it.
                auto connection = context.database.acquire();
                user = context.accounts.findByEmail(*connection, identity);
            }
            // Unknown addresses and accounts without a password are checked against a decoy,
            // so neither the time taken nor the count tells them apart.
            const std::string &hash = user && !user->passwordHash.empty() ? user->passwordHash : decoyHash();
            // passwordMatches has to stand left of the ||: with !user first, an unknown address
            // would skip both the hashing and the attempt count. The !user on the right still
            // refuses an unknown address whatever the decoy check returns.
            if (!passwordMatches(context, request, asciiLower(identity), hash, password) || !user)
                throw ApiError::badRequest("Failed to authenticate.");
            // Said only to the holder of the right password.
            if (!user->verified)
                throw ApiError(403, "请先验证邮箱后再登录。Please verify your e-mail address first.");
            // No sign-in time is passed here, unlike in auth-refresh, which hands on the one of
            // its session.
            sendJson(response, context.accounts.authAnswer(*user));
        }));

    server.Post(R"(/api/collections/([^/]+)/auth-refresh)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const Session session = requireSession(context, request);
                    // The new token still tells when the user signed in.
                    sendJson(response, context.accounts.authAnswer(session.user, session.signedInAt));
                }));

    server.Post(R"(/api/collections/([^/]+)/request-otp)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    requireMailRoom(context);
                    const nlohmann::json body = readBody(request);
                    const std::string email = requireEmail(body, "email");
                    context.limits.sweep();
                    const std::string address = clientAddress(context, request);
                    // An unknown address gets the same answer, and an id that answers tries like a
                    // real one, so the endpoint tells nobody who has an account.
                    std::string otpId;
                    std::string code;
                    std::string to;
                    // Counting the mail and storing the code share one transaction. The mail
                    // itself waits until that is over, because the callback may run more than once
                    // and a sent mail cannot be taken back.
                    context.database.transaction(true, [&](DbConnection &connection) {
                        // A transaction run again starts from nothing.
                        code.clear();
                        to.clear();
                        // Counted before the lookup, so unknown addresses use up the limit like
                        // known ones. A refusal leaves the callback as an exception, before a code
                        // is created.
                        context.limits.countCodeMail(connection, address, asciiLower(email));
                        if (const auto user = context.accounts.findByEmail(connection, email)) {
                            std::tie(otpId, code) =
                                context.accounts.createOtp(connection, user->id, "auth", user->email);
                            to = user->email;
                        } else {
                            // The code stays empty on this path, and that is what keeps a mail
                            // from being sent below.
                            otpId = context.accounts.createDecoyOtp(connection, "auth", asciiLower(email));
                        }
                    });
                    if (!code.empty())
                        context.accounts.sendCodeMail(to, code, CodeMail::SignIn);
                    sendJson(response, {{"otpId", otpId}});
                }));

    server.Post(R"(/api/collections/([^/]+)/auth-with-otp)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const nlohmann::json body = readBody(request);
                    requireFields(body, {"otpId", "password"});
                    // The one-time code arrives in the "password" field. The purpose "auth" has to
                    // be the same text that request-otp gives to createOtp.
                    const OtpCheck check =
                        context.accounts.checkOtp(bodyText(body, "otpId"), "auth", bodyText(body, "password"));
                    if (check.outcome == OtpOutcome::TooManyTries)
                        throw ApiError(429, "Too many attempts, please try again later with a new OTP.");
                    if (check.outcome != OtpOutcome::Accepted)
                        throw ApiError::badRequest("Invalid or expired OTP.");
                    // Compares the account's present address with the one the check reports for
                    // the code. If the account has moved to another address since, the code proves
                    // nothing about the new one and must not verify it.
                    const auto verifies = [&check](const User &user) {
                        return !user.verified && asciiLower(user.email) == asciiLower(check.email);
                    };
                    // The first verification replaces the password with one nobody knows: whoever
                    // signed up with this address before its owner cannot sign in with theirs.
                    std::string unknownPassword;
                    {
                        auto connection = context.database.acquire();
                        const auto found = context.accounts.findById(*connection, check.userId);
                        // Hashed before the transaction, and only for an account this code would
                        // verify. Otherwise the string stays empty, and the transaction leaves the
                        // row as it is.
                        if (found && verifies(*found))
                            unknownPassword = hashPassword(randomBytes(32));
                    }
                    const User user = context.database.transaction(true, [&](DbConnection &connection) {
                        // Read again because the account may have been deleted or verified since
                        // the first read. A deleted one gets the same answer as a wrong code.
                        auto found = context.accounts.findById(connection, check.userId, true);
                        if (!found)
                            throw ApiError::badRequest("Invalid or expired OTP.");
                        // The code reached the account's address: that verifies it, and every earlier
                        // token stops working.
                        if (verifies(*found) && !unknownPassword.empty()) {
                            // The copy changes along with the row, since the answer is built from
                            // the returned copy and would otherwise describe the account as it was
                            // before the update.
                            found->verified = true;
                            found->passwordHash = unknownPassword;
                            found->tokenKey = Accounts::newTokenKey();
                            found->updated = formatRecordDate(nowMs());
                            connection.execute("UPDATE users SET verified = 1, password_hash = ?, token_key = ?, "
                                               "updated = ? WHERE id = ?",
                                               {found->passwordHash, found->tokenKey, found->updated, found->id});
                        }
                        return *found;
                    });
                    // The owner got in by code: the back-off that strangers' wrong passwords keep
                    // up no longer stands between them and their password.
                    context.limits.clearSignInFailures(asciiLower(user.email));
                    sendJson(response, context.accounts.authAnswer(user));
                }));

    server.Post(R"(/api/collections/([^/]+)/request-password-reset)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    requireMailRoom(context);
                    const nlohmann::json body = readBody(request);
                    const std::string email = requireEmail(body, "email");
                    context.limits.sweep();
                    const std::string address = clientAddress(context, request);
                    std::optional<User> user;
                    context.database.transaction(true, [&](DbConnection &connection) {
                        // A user found by an earlier run of the callback must not survive into a
                        // run that hits the limit, or a mail would still go out.
                        user.reset();
                        // Over the limit the answer is the same, only no mail goes out.
                        try {
                            context.limits.countCodeMail(connection, address, asciiLower(email));
                        } catch (const ApiError &) {
                            return;
                        }
                        user = context.accounts.findByEmail(connection, email);
                    });
                    if (user)
                        context.accounts.sendPasswordResetMail(user->email,
                                                               context.accounts.issuePasswordResetToken(*user));
                    // Reached with or without a mail, so the status does not show whether the
                    // address has an account.
                    response.status = 204;
                }));

    server.Post(R"(/api/collections/([^/]+)/confirm-password-reset)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const nlohmann::json body = readBody(request);
                    requireNewPassword(body);
                    const std::string token = bodyText(body, "token");
                    const auto refused = [] {
                        return ApiError::badRequest(
                            kValidationFailed,
                            {{"token", fieldError("validation_invalid_token", "Invalid or expired token.")}});
                    };
                    // The token first: nobody without one has the server hash a password.
                    {
                        auto connection = context.database.acquire();
                        if (!context.accounts.verifyPasswordResetToken(*connection, token))
                            throw refused();
                    }
                    // Hashed before the transaction, so the lock is not held meanwhile. Two
                    // requests with the same token can both get this far; the second check lets
                    // only the first to commit through.
                    const std::string hash = hashPassword(bodyText(body, "password"));
                    const std::string email = context.database.transaction(true, [&](DbConnection &connection) {
                        // Again under the lock: a reset made meanwhile has spent the token.
                        const auto user = context.accounts.verifyPasswordResetToken(connection, token);
                        if (!user)
                            throw refused();
                        // The new token key is what spends the reset token. The account also
                        // becomes verified, because the token was mailed to its address.
                        connection.execute("UPDATE users SET password_hash = ?, token_key = ?, verified = 1, "
                                           "updated = ? WHERE id = ?",
                                           {hash, Accounts::newTokenKey(), formatRecordDate(nowMs()), user->id});
                        return user->email;
                    });
                    // Runs only after the transaction has succeeded; a refused token throws first
                    // and leaves the failure count untouched.
                    context.limits.clearSignInFailures(asciiLower(email));
                    response.status = 204;
                }));

    server.Get(R"(/api/collections/([^/]+)/auth-methods)",
               guarded([](const httplib::Request &request, httplib::Response &response) {
                   requireUsers(request);
                   // The code's lifetime is kept in milliseconds and reported in seconds, so
                   // 300000 would be sent as 300. The provider sign-ins have routes of their own
                   // and are not listed under "oauth2".
                   sendJson(response, {{"password", {{"enabled", true}, {"identityFields", {"email"}}}},
                                       {"oauth2", {{"enabled", false}, {"providers", nlohmann::json::array()}}},
                                       {"mfa", {{"enabled", false}, {"duration", 0}}},
                                       {"otp", {{"enabled", true}, {"duration", Accounts::kOtpLifetimeMs / 1000}}}});
               }));
}

} // namespace vellora::server
