#pragma once

#include "server_context.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <optional>

namespace vellora::server {

using ApiHandler = std::function<void(const httplib::Request &, httplib::Response &)>;

// Wraps a handler so that an ApiError becomes its JSON answer, a full mail queue a 429, and anything
// else a 500 that is logged without request data. A path or query that is not storable text (isStorableText) is a 400
// before the handler runs.
ApiHandler guarded(ApiHandler handler);

void sendJson(httplib::Response &response, const nlohmann::json &body, int status = 200);
// A 200 whose body is JSON text made elsewhere; the text is moved, not copied.
void sendJsonText(httplib::Response &response, std::string &&text);
// A 429 while the mail queue is full. Code requests check it first, for every address alike, so the
// answer tells nobody whether an address has an account.
void requireMailRoom(ServerContext &context);
// The request body as a JSON object: {} for an empty body; a 400 for anything but a JSON object,
// for arrays and objects nested deeper than kMaxJsonDepth, and for a top-level key or text value
// that is not storable text (isStorableText).
nlohmann::json readBody(const httplib::Request &request);
// Refuses a body whose top-level keys or text values hold what cannot be stored (U+0000).
void refuseUnstorableFields(const nlohmann::json &body);
std::optional<Session> sessionOf(ServerContext &context, const httplib::Request &request);
Session requireSession(ServerContext &context, const httplib::Request &request);
User requireUser(ServerContext &context, const httplib::Request &request);
// The client's address as the request limits count it: the peer, or, when the peer is a trusted
// proxy, the nearest address in "X-Forwarded-For" that is not one. An IPv6 address stands for its
// /64 network (one subscriber's).
std::string clientAddress(ServerContext &context, const httplib::Request &request);
// Whether `password` is the one `hash` holds, as one sign-in attempt for the lower-cased `identity`
// from the request's client under the password limits: a 429 before any hashing during a back-off.
bool passwordMatches(ServerContext &context, const httplib::Request &request, const std::string &identity,
                     const std::string &hash, std::string_view password);
// The same for a session checking its account's own password: counted on the account, so the
// back-off that strangers' sign-ins cause never refuses its right password.
bool accountPasswordMatches(ServerContext &context, const httplib::Request &request, const User &user,
                            std::string_view password);

// What a change that a stolen session must not make alone asks for: a sign-in younger than
// `freshSignInSeconds` or, for an account with a password, that password.
struct SignInProof
{
    // The current password when the request carries one, and its key there.
    std::string password;
    const char *passwordField = "password";
    // The change, as the refusal names it: "绑定 Google", "linking Google".
    std::string changeZh;
    std::string changeEn;
    // Of the refusal without proof. (The app reads a 403 on deletion as a lost session.)
    int status = 403;
};
// Returns when the session is fresh or the password is right; a 400 for a wrong password, else a
// refusal that asks the user to sign in again (through their provider, for an account without a
// password).
void requireRecentSignIn(ServerContext &context, const httplib::Request &request, const Session &session,
                         const SignInProof &proof);
// A text field of a body: the string, or empty when absent or not a string.
std::string bodyText(const nlohmann::json &body, const char *key);

// The message of a 400 for text with U+0000 or malformed UTF-8 in a request's path, query or body.
inline constexpr const char *kUnstorableText = "The request holds text that is not valid UTF-8 or contains U+0000.";
// The message of a 400 that carries field errors.
inline constexpr const char *kValidationFailed = "An error occurred while validating the submitted data.";
// A 400 naming every one of `keys` whose text field is blank.
void requireFields(const nlohmann::json &body, std::initializer_list<const char *> keys);

// The password rules of sign-up, reset and binding; adds field errors to `errors`.
void checkNewPassword(const nlohmann::json &body, nlohmann::json &errors);
// A 400 with the errors checkNewPassword finds. Cheap: the routes hash the new password only once
// the caller has proved the right to set it.
void requireNewPassword(const nlohmann::json &body);

void registerRecordRoutes(httplib::Server &server, ServerContext &context);
// "/api/batch": creates and updates of records in one transaction.
void registerBatchRoute(httplib::Server &server, ServerContext &context);
void registerAuthRoutes(httplib::Server &server, ServerContext &context);
void registerVelloraRoutes(httplib::Server &server, ServerContext &context);
// Sign-in with Apple, Google and WeChat ("/api/vellora/auth/<provider>").
void registerProviderRoutes(httplib::Server &server, ServerContext &context);

// Removes the user with every record, grant, mail and code that belongs to them.
void deleteAccount(Database &database, const std::string &userId);
// The same inside a transaction the caller holds.
void deleteAccountRows(DbConnection &connection, const std::string &userId);

} // namespace vellora::server
