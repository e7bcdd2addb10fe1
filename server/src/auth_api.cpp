#include "api.h"

#include "api_error.h"
#include "crypto.h"
#include "password_hash.h"
#include "text_util.h"
#include "time_util.h"

namespace vellora::server {

namespace {

void requireUsers(const httplib::Request &request)
{
    const std::string name = request.matches[1];
    if (name != kUsersCollectionName && name != kUsersCollectionId)
        throw ApiError(404, "Missing or invalid auth collection context.");
}

std::string requireEmail(const nlohmann::json &body, const char *key)
{
    requireFields(body, {key});
    const std::string email = bodyText(body, key);
    if (!looksLikeEmail(email))
        throw ApiError::badRequest(kValidationFailed,
                                   {{key, fieldError("validation_is_email", "Must be a valid email address.")}});
    return email;
}

// Spends about as long as a real check when there is no account, so timing does not tell.
const std::string &decoyHash()
{
    static const std::string hash = hashPassword(randomBytes(16));
    return hash;
}

} // namespace

void registerAuthRoutes(httplib::Server &server, ServerContext &context)
{
    server.Post(R"(/api/collections/([^/]+)/auth-with-password)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const nlohmann::json body = readBody(request);
                    requireFields(body, {"identity", "password"});
                    if (body.contains("identityField") && bodyText(body, "identityField") != "email")
                        throw ApiError::badRequest(
                            kValidationFailed,
                            {{"identityField", fieldError("validation_in_invalid", "Must be a valid value.")}});
                    std::optional<User> user;
                    {
                        auto connection = context.database.acquire();
                        user = context.accounts.findByEmail(*connection, bodyText(body, "identity"));
                    }
                    const std::string password = bodyText(body, "password");
                    if (!user) {
                        verifyPassword(decoyHash(), password);
                        throw ApiError::badRequest("Failed to authenticate.");
                    }
                    if (!verifyPassword(user->passwordHash, password))
                        throw ApiError::badRequest("Failed to authenticate.");
                    // Said only to the holder of the right password.
                    if (!user->verified)
                        throw ApiError(403, "请先验证邮箱后再登录。Please verify your e-mail address first.");
                    sendJson(response, context.accounts.authAnswer(*user));
                }));

    server.Post(R"(/api/collections/([^/]+)/auth-refresh)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const User user = requireUser(context, request);
                    sendJson(response, context.accounts.authAnswer(user));
                }));

    server.Post(R"(/api/collections/([^/]+)/request-otp)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    requireMailRoom(context);
                    const nlohmann::json body = readBody(request);
                    const std::string email = requireEmail(body, "email");
                    // The same answer for an unknown address, so the endpoint tells nobody who has an account.
                    std::string otpId = newRecordId();
                    std::string code;
                    std::string to;
                    context.database.transaction(true, [&](DbConnection &connection) {
                        // A transaction run again starts from nothing.
                        code.clear();
                        to.clear();
                        if (!context.accounts.allowCodeRequest(connection, "otp:" + asciiLower(email)))
                            throw ApiError(429, "Too Many Requests.");
                        if (const auto user = context.accounts.findByEmail(connection, email)) {
                            std::tie(otpId, code) =
                                context.accounts.createOtp(connection, user->id, "auth", user->email);
                            to = user->email;
                        }
                    });
                    if (!code.empty())
                        context.accounts.sendCodeMail(to, code, false);
                    sendJson(response, {{"otpId", otpId}});
                }));

    server.Post(R"(/api/collections/([^/]+)/auth-with-otp)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const nlohmann::json body = readBody(request);
                    requireFields(body, {"otpId", "password"});
                    const OtpCheck check =
                        context.accounts.checkOtp(bodyText(body, "otpId"), "auth", bodyText(body, "password"));
                    if (check.outcome == OtpOutcome::TooManyTries)
                        throw ApiError(429, "Too many attempts, please try again later with a new OTP.");
                    if (check.outcome != OtpOutcome::Accepted)
                        throw ApiError::badRequest("Invalid or expired OTP.");
                    const User user = context.database.transaction(true, [&](DbConnection &connection) {
                        auto found = context.accounts.findById(connection, check.userId, true);
                        if (!found)
                            throw ApiError::badRequest("Invalid or expired OTP.");
                        // The code reached the account's address: that verifies it.
                        if (!found->verified && asciiLower(found->email) == asciiLower(check.email)) {
                            found->verified = true;
                            found->updated = formatRecordDate(nowMs());
                            connection.execute("UPDATE users SET verified = 1, updated = ? WHERE id = ?",
                                               {found->updated, found->id});
                        }
                        return *found;
                    });
                    sendJson(response, context.accounts.authAnswer(user));
                }));

    server.Post(R"(/api/collections/([^/]+)/request-password-reset)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    requireMailRoom(context);
                    const nlohmann::json body = readBody(request);
                    const std::string email = requireEmail(body, "email");
                    std::optional<User> user;
                    context.database.transaction(true, [&](DbConnection &connection) {
                        user.reset();
                        if (context.accounts.allowCodeRequest(connection, "reset:" + asciiLower(email)))
                            user = context.accounts.findByEmail(connection, email);
                    });
                    if (user)
                        context.accounts.sendPasswordResetMail(user->email,
                                                               context.accounts.issuePasswordResetToken(*user));
                    response.status = 204;
                }));

    server.Post(R"(/api/collections/([^/]+)/confirm-password-reset)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    requireUsers(request);
                    const nlohmann::json body = readBody(request);
                    const std::string hash = requireNewPasswordHash(body);
                    context.database.transaction(true, [&](DbConnection &connection) {
                        const auto user =
                            context.accounts.verifyPasswordResetToken(connection, bodyText(body, "token"));
                        if (!user)
                            throw ApiError::badRequest(
                                kValidationFailed,
                                {{"token", fieldError("validation_invalid_token", "Invalid or expired token.")}});
                        connection.execute("UPDATE users SET password_hash = ?, token_key = ?, verified = 1, "
                                           "updated = ? WHERE id = ?",
                                           {hash, Accounts::newTokenKey(), formatRecordDate(nowMs()), user->id});
                    });
                    response.status = 204;
                }));

    server.Get(R"(/api/collections/([^/]+)/auth-methods)",
               guarded([](const httplib::Request &request, httplib::Response &response) {
                   requireUsers(request);
                   sendJson(response, {{"password", {{"enabled", true}, {"identityFields", {"email"}}}},
                                       {"oauth2", {{"enabled", false}, {"providers", nlohmann::json::array()}}},
                                       {"mfa", {{"enabled", false}, {"duration", 0}}},
                                       {"otp", {{"enabled", true}, {"duration", Accounts::kOtpLifetimeMs / 1000}}}});
               }));
}

} // namespace vellora::server
