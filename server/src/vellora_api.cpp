/*
 * Serves the application's account routes (password reset, binding an address, unlinking a
 * provider, deletion), the claiming of queued to-dos and the list of system mails. A handler
 * identifies the caller, checks the body, asks for further proof where the step needs it, and then
 * does its work; refusals are thrown as ApiError from inside `guarded`. Password reset, binding
 * and unlinking read the user again inside their transaction, because the copy taken at the start
 * of the request may be out of date by then. Binding an address takes two calls: the request route
 * stores and mails the codes, and the confirm route finds them again by user, purpose and lowered
 * address. Mails go out after the transaction, never from within it.
 */
#include "api.h"

#include "api_error.h"
#include "crypto.h"
#include "password_hash.h"
#include "test_hooks.h"
#include "text_util.h"
#include "time_util.h"

namespace vellora::server {

namespace {

const char *const kCodeInvalid = "验证码无效或已过期。Invalid or expired code.";
const char *const kChangeNeedsProof =
    "更改登录邮箱需要当前密码，或发到当前邮箱的验证码。Changing the sign-in address needs the current password or "
    "the code sent to the current address.";
const char *const kCodeTooManyTries = "验证码尝试次数过多，请重新获取。Too many attempts, please request a new code.";

// The address Sign in with Apple hands out when the user hides the own one.
bool isPrivateRelay(const std::string &email)
{
    const std::string relay = "@privaterelay.appleid.com";
    const std::string lower = asciiLower(trimText(email));
    // The strict comparison asks for at least one character before the "@", so the bare suffix is
    // not taken for a relay address. Lowering first makes the match independent of case.
    return lower.size() > relay.size() && lower.compare(lower.size() - relay.size(), relay.size(), relay) == 0;
}

// An address of the user's own to sign in with (not none, not an Apple relay address).
bool hasOwnAddress(const User &user)
{
    return !user.email.empty() && !isPrivateRelay(user.email);
}

nlohmann::json providersOf(const User &user)
{
    const bool apple = !user.appleId.empty();
    const bool google = !user.googleId.empty();
    const bool wechat = !user.wechatId.empty();
    const bool ownEmail = hasOwnAddress(user);
    // An unlink must leave a way to sign in: the own address (by code) or another provider.
    const auto canUnlink = [&](bool linked, int others) { return linked && (ownEmail || others > 0); };
    // With Apple alone and a relay address there is no own address and no other provider, so
    // canUnlinkApple is false; once Google is linked too, both flags turn true. The unlink route
    // looks its answers up by these key names, so a renamed key must be renamed there as well.
    return {{"apple", apple},
            {"google", google},
            {"wechat", wechat},
            {"hasOwnEmail", ownEmail},
            {"canUnlinkApple", canUnlink(apple, int(google) + int(wechat))},
            {"canUnlinkGoogle", canUnlink(google, int(apple) + int(wechat))},
            {"canUnlinkWeChat", canUnlink(wechat, int(apple) + int(google))}};
}

// Turns the result of a code check into an answer. Too many tries gets its own 429, so the user
// knows to request a new code; whatever else is not Accepted gets one common 400, which does not
// tell a wrong code from an expired one.
void throwForCode(OtpOutcome outcome)
{
    if (outcome == OtpOutcome::TooManyTries)
        throw ApiError(429, kCodeTooManyTries);
    if (outcome != OtpOutcome::Accepted)
        throw ApiError::badRequest(kCodeInvalid);
}

std::string requireOwnEmail(const nlohmann::json &body)
{
    // The address is returned trimmed but with its case kept, as it is stored and mailed to.
    // Callers lower it themselves wherever it serves as a key, for codes, limits and comparisons.
    const std::string email = trimText(bodyText(body, "email"));
    if (!looksLikeEmail(email))
        throw ApiError::badRequest(kValidationFailed,
                                   {{"email", fieldError("validation_is_email", "Must be a valid email address.")}});
    return email;
}

// The current password ("oldPassword", counted like a sign-in) or the code the change request sent
// to the current address ("oldCode"); a 400 without either or when it is wrong.
void requireAddressChangeProof(ServerContext &context, const httplib::Request &request, const User &user,
                               const nlohmann::json &body)
{
    const std::string oldPassword = bodyText(body, "oldPassword");
    const std::string oldCode = trimText(bodyText(body, "oldCode"));
    // A password, when present, decides alone: a wrong one is refused at once and a code sent
    // along with it is not tried.
    if (!oldPassword.empty()) {
        if (!accountPasswordMatches(context, request, user, oldPassword))
            throw ApiError::badRequest(
                "当前密码不正确。The current password is wrong.",
                {{"oldPassword", fieldError("validation_invalid_old_password", "Missing or invalid old password.")}});
        return;
    }
    if (oldCode.empty())
        throw ApiError::badRequest(kChangeNeedsProof,
                                   {{"oldPassword", fieldError("validation_required", "Cannot be blank.")}});
    // Looked up with the same purpose and lowered address that the request route stored the code
    // under; a change to either there must be made here too. No stored code counts as a wrong one,
    // so both give the same answer.
    const std::string otpId = context.accounts.latestOtpId(user.id, "bind-old", asciiLower(user.email));
    throwForCode(otpId.empty() ? OtpOutcome::Invalid : context.accounts.checkOtp(otpId, "bind-old", oldCode).outcome);
}

// Binding an address to an account without one gives it a password: with a session alone, a thief
// would get a way in of their own.
SignInProof bindingProof(const nlohmann::json &body)
{
    // Shared by the request and the confirm route, so both ask for the same proof under the same
    // field name.
    return {bodyText(body, "oldPassword"), "oldPassword", "绑定邮箱", "binding an e-mail address"};
}

// Used for the lookups in both binding routes and for the unique violation in the confirm route,
// so a taken address reads the same however it was noticed.
nlohmann::json emailTaken()
{
    return {{"email", fieldError("validation_not_unique", "该邮箱已被其它账号使用。This address is already in use.")}};
}

// A Nimbo to-do can be granted while it is a live, queued, unpaused Nimbo task.
bool isClaimable(const std::string &deletedAt, const nlohmann::json &payload)
{
    // An empty deletion time means a live record. The object test also stops the discarded value
    // that `claim` gets from a payload it cannot parse, before the lookups below need an object.
    if (!deletedAt.empty() || !payload.is_object())
        return false;
    // A missing flag, or one that is not a boolean, reads as false: the text "true" in isNimboTask
    // does not make a to-do claimable.
    const auto flag = [&](const char *key) {
        const auto found = payload.find(key);
        return found != payload.end() && found->is_boolean() && found->get<bool>();
    };
    const auto deleted = payload.find("deletedAt");
    // The default is a JSON value rather than a string, so a status of another type simply
    // compares unequal instead of throwing on conversion. The payload carries a deletion mark of
    // its own beside the column's; absent and null both mean not deleted.
    return flag("isNimboTask") && !flag("nimboPaused")
           && payload.value("nimboExecutionStatus", nlohmann::json()) == "queued"
           && (deleted == payload.end() || deleted->is_null());
}

// Grants a queued to-do to one device. The record is checked, an earlier grant is compared by
// queue round and device, and the new grant replaces it, all inside one transaction that holds the
// owner's row.
nlohmann::json claim(ServerContext &context, const User &user, const nlohmann::json &body)
{
    requireFields(body, {"taskId", "executionId", "deviceId"});
    const std::string taskId = bodyText(body, "taskId");
    const std::string executionId = bodyText(body, "executionId");
    const std::string deviceId = bodyText(body, "deviceId");
    const std::string workerId = trimText(bodyText(body, "workerId"));

    return context.database.transaction(true, [&](DbConnection &connection) {
        // The owner's row lock makes the check and the grant one step, across processes too.
        if (connection.query("SELECT id FROM users WHERE id = ?" + context.database.forUpdate(), {user.id}).empty())
            throw ApiError::unauthorized();
        const auto records = connection.query("SELECT deleted_at, payload FROM sync_records "
                                              "WHERE owner = ? AND entity_type = 'todo' AND record_id = ?",
                                              {user.id, taskId});
        // Parsing without exceptions turns a broken payload into a discarded value, which
        // `isClaimable` refuses with the ordinary 409.
        const nlohmann::json payload =
            records.empty() ? nlohmann::json() : nlohmann::json::parse(records.front().text(1), nullptr, false);
        if (records.empty() || !isClaimable(records.front().text(0), payload))
            throw ApiError(409, "NOT_CLAIMABLE: 任务当前不可领取。The task cannot be claimed now.");
        // Each queue round (a new queue time) can be granted afresh.
        const auto queuedAt = payload.find("nimboQueuedAt");
        // A missing queue time, or one that is not text, gives the empty round. Such claims of one
        // to-do therefore all fall into the same round, and the first device keeps it.
        const std::string round =
            queuedAt != payload.end() && queuedAt->is_string() ? queuedAt->get<std::string>() : "";
        const auto grants = connection.query(
            "SELECT device_id, queued_at FROM nimbo_claims WHERE owner = ? AND task_id = ?", {user.id, taskId});
        // If device A holds round T1, B is refused for T1, while A may ask again and has its grant
        // renewed with the new execution id. Once the to-do is queued again at T2, the stored
        // round no longer matches and B can claim it.
        if (!grants.empty() && grants.front().text(1) == round && grants.front().text(0) != deviceId)
            throw ApiError(409, "NOT_CLAIMABLE: 任务已被领取。The task was claimed by another device.");
        // Deleting before inserting leaves one grant per owner and to-do, whichever round or
        // device the old one was for.
        connection.execute("DELETE FROM nimbo_claims WHERE owner = ? AND task_id = ?", {user.id, taskId});
        connection.execute("INSERT INTO nimbo_claims (owner, task_id, queued_at, device_id, execution_id, worker_id, "
                           "claimed_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {user.id, taskId, round, deviceId, executionId, workerId, nowMs()});
        // The payload returned is the one the check was made on, read under the same lock.
        return nlohmann::json{
            {"taskId", taskId}, {"executionId", executionId}, {"status", "claimed"}, {"payload", payload}};
    });
}

nlohmann::json systemMails(ServerContext &context, const User &user)
{
    auto connection = context.database.acquire();
    // An empty user_id marks a mail to everybody. Those reach an account only if written at or
    // after its creation, so a new user does not get old announcements; mails addressed to the
    // user have no such bound. The id settles the order of mails with equal times, and mails
    // beyond the newest 200 are left out.
    const auto rows = connection->query("SELECT id, category, title, body, created_ms FROM system_mails "
                                        "WHERE user_id = ? OR (user_id = '' AND created_ms >= ?) "
                                        "ORDER BY created_ms DESC, id DESC LIMIT 200",
                                        {user.id, user.createdMs});
    nlohmann::json items = nlohmann::json::array();
    for (const DbRow &row : rows) {
        nlohmann::json mail = {
            {"id", row.text(0)}, {"category", row.text(1)}, {"createdAt", formatIsoDate(row.integer(4))}};
        // Empty texts are left out of the answer instead of being sent as "", so a reader must
        // expect both keys to be absent.
        if (!row.text(2).empty())
            mail["title"] = row.text(2);
        if (!row.text(3).empty())
            mail["body"] = row.text(3);
        items.push_back(std::move(mail));
    }
    return {{"items", std::move(items)}};
}

} // namespace

// The handlers capture `context` by reference, so it must outlive the server they are registered
// on.
void registerVelloraRoutes(httplib::Server &server, ServerContext &context)
{
    server.Post("/api/vellora/reset-password",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const nlohmann::json body = readBody(request);
                    // The password's rules first, so a refused one does not spend the code; its hash
                    // only once the code is right, so guessing costs the server nothing.
                    requireNewPassword(body);
                    // The code must have been made for the purpose "auth"; one made for binding is
                    // asked for under another purpose.
                    const OtpCheck check =
                        context.accounts.checkOtp(bodyText(body, "otpId"), "auth", trimText(bodyText(body, "code")));
                    throwForCode(check.outcome);
                    const std::string hash = hashPassword(bodyText(body, "password"));
                    const std::string email = context.database.transaction(true, [&](DbConnection &connection) {
                        const auto user = context.accounts.findById(connection, check.userId, true);
                        if (!user)
                            throw ApiError::badRequest(kCodeInvalid);
                        const bool verified = user->verified || asciiLower(user->email) == asciiLower(check.email);
                        // Password hash and token key are written in one statement, so no row has
                        // the new one beside the old other.
                        connection.execute("UPDATE users SET password_hash = ?, token_key = ?, verified = ?, "
                                           "updated = ? WHERE id = ?",
                                           {hash, Accounts::newTokenKey(), std::int64_t(verified ? 1 : 0),
                                            formatRecordDate(nowMs()), user->id});
                        return user->email;
                    });
                    // Done after the transaction has returned, so a reset that failed leaves the
                    // count standing. The lowered address is the key here, as in the confirm
                    // route.
                    context.limits.clearSignInFailures(asciiLower(email));
                    sendJson(response, {{"ok", true}});
                }));

    server.Post(
        "/api/vellora/bind-email/request",
        guarded([&context](const httplib::Request &request, httplib::Response &response) {
            const Session signedIn = requireSession(context, request);
            const User &session = signedIn.user;
            requireMailRoom(context);
            const nlohmann::json body = readBody(request);
            const std::string email = requireOwnEmail(body);
            // Said before any code goes out, not only when it comes back.
            if (!hasOwnAddress(session))
                requireRecentSignIn(context, request, signedIn, bindingProof(body));
            context.limits.sweep();
            const std::string address = clientAddress(context, request);
            // Declared outside the transaction because the mails are sent after it, from what the
            // lambda leaves here.
            std::string code;
            std::string oldAddress;
            std::string oldCode;
            context.database.transaction(true, [&](DbConnection &connection) {
                // Emptied on entry so that a repeated run of the lambda starts clean: an old
                // address left from an earlier run would send a mail for a code that was not kept.
                // `code` needs no reset, since it is assigned on each path that returns normally.
                oldAddress.clear();
                oldCode.clear();
                const auto user = context.accounts.findById(connection, session.id, true);
                if (!user)
                    throw ApiError::unauthorized();
                // The user's own row does not count as a holder, so asking for the address one
                // already has, or a new spelling of its case, is allowed.
                const auto holder = context.accounts.findByEmail(connection, email);
                if (holder && holder->id != user->id)
                    throw ApiError::badRequest(kValidationFailed, emailTaken());
                context.limits.countCodeMail(connection, address, asciiLower(email));
                // Only the code is kept from the pair. The client is not told the id; the confirm
                // route finds it with `latestOtpId` under the same user, "bind" and lowered
                // address.
                code = context.accounts.createOtp(connection, user->id, "bind", asciiLower(email)).second;
                // Changing an own address: its holder is asked too, and so hears of it.
                if (hasOwnAddress(*user)) {
                    oldAddress = user->email;
                    // The second mail is counted against the limits as well. If it is refused, the
                    // exception leaves the transaction before either mail has been sent.
                    context.limits.countCodeMail(connection, address, asciiLower(oldAddress));
                    oldCode =
                        context.accounts.createOtp(connection, user->id, "bind-old", asciiLower(oldAddress)).second;
                }
            });
            // Sent once the transaction is done, so a code that arrives can already be found.
            context.accounts.sendCodeMail(email, code, CodeMail::Binding);
            if (!oldAddress.empty())
                context.accounts.sendAddressChangeCodeMail(oldAddress, email, oldCode);
            sendJson(response, {{"ok", true}});
        }));

    server.Post("/api/vellora/bind-email/confirm",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const Session signedIn = requireSession(context, request);
                    const User &session = signedIn.user;
                    const nlohmann::json body = readBody(request);
                    const std::string email = requireOwnEmail(body);
                    requireNewPassword(body);
                    // An account with an own address changes it only with its current password or
                    // the code sent to it; one without binds with a fresh sign-in (or its password):
                    // a stolen session alone can neither move the account away nor add a way in.
                    const bool changing = hasOwnAddress(session);
                    // This proof precedes the check of the new address's code, so a failed proof
                    // ends the request with that code untried. `changing` is fixed here and
                    // compared with the fresh row below, because it decides which proof was asked
                    // for.
                    if (changing)
                        requireAddressChangeProof(context, request, session, body);
                    else
                        requireRecentSignIn(context, request, signedIn, bindingProof(body));
                    const std::string otpId = context.accounts.latestOtpId(session.id, "bind", asciiLower(email));
                    throwForCode(
                        otpId.empty()
                            ? OtpOutcome::Invalid
                            : context.accounts.checkOtp(otpId, "bind", trimText(bodyText(body, "code"))).outcome);
                    // Hashed before the transaction opens, so the deliberately slow work does not
                    // keep the row waiting.
                    const std::string hash = hashPassword(bodyText(body, "password"));
                    User user;
                    try {
                        user = context.database.transaction(true, [&](DbConnection &connection) {
                            auto found = context.accounts.findById(connection, session.id, true);
                            if (!found)
                                throw ApiError::unauthorized();
                            // The address the proof was for is still the account's.
                            if (hasOwnAddress(*found) != changing
                                || (changing && asciiLower(found->email) != asciiLower(session.email)))
                                throw ApiError::badRequest(kChangeNeedsProof);
                            // Finds the ordinary case of a taken address. Another request can
                            // still take it between this lookup and the update; the database then
                            // reports a unique violation, which the catch below turns into the
                            // same answer.
                            const auto holder = context.accounts.findByEmail(connection, email);
                            if (holder && holder->id != found->id)
                                throw ApiError::badRequest(kValidationFailed, emailTaken());
                            // The changes are made on the copy first and the statement is filled
                            // from it, so the user returned, and the sign-in answer built from it,
                            // carry the new address and token key.
                            found->email = email;
                            found->verified = true;
                            found->passwordHash = hash;
                            found->tokenKey = Accounts::newTokenKey();
                            found->updated = formatRecordDate(nowMs());
                            connection.execute("UPDATE users SET email = ?, email_key = ?, verified = 1, "
                                               "password_hash = ?, token_key = ?, updated = ? WHERE id = ?",
                                               {found->email, asciiLower(found->email), found->passwordHash,
                                                found->tokenKey, found->updated, found->id});
                            return *found;
                        });
                    } catch (const DbError &error) {
                        // Other database errors are passed on unchanged; they say nothing about
                        // the address.
                        if (error.kind() != DbError::Kind::Unique)
                            throw;
                        throw ApiError::badRequest(kValidationFailed, emailTaken());
                    }
                    if (changing && asciiLower(session.email) != asciiLower(email))
                        context.accounts.sendAddressChangedMail(session.email, email);
                    context.limits.clearSignInFailures(asciiLower(email));
                    sendJson(response, context.accounts.authAnswer(user));
                }));

    server.Get("/api/vellora/auth/providers",
               guarded([&context](const httplib::Request &request, httplib::Response &response) {
                   sendJson(response, providersOf(requireUser(context, request)));
               }));

    server.Post(R"(/api/vellora/auth/(apple|google|wechat)/unlink)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const User session = requireUser(context, request);
                    const std::string provider = request.matches[1];
                    // A column name cannot be a bound parameter, so it is joined into the
                    // statement. The route's pattern admits three words, which limits it to
                    // apple_id, google_id and wechat_id; a provider added to the pattern needs its
                    // column and a case in each choice below.
                    const std::string column = provider + "_id";
                    const std::string flag = provider == "apple"    ? "canUnlinkApple"
                                             : provider == "google" ? "canUnlinkGoogle"
                                                                    : "canUnlinkWeChat";
                    const User user = context.database.transaction(true, [&](DbConnection &connection) {
                        auto found = context.accounts.findById(connection, session.id, true);
                        if (!found)
                            throw ApiError::unauthorized();
                        // A provider that is not linked is no error: the row is left alone and the
                        // answer is the present state, so a repeated request succeeds. This test
                        // must come first, because the unlink flag is false for an unlinked
                        // provider too.
                        if (!providersOf(*found).at(provider).get<bool>())
                            return *found;
                        // Judged on the row just read, not on the session's copy: with Apple and
                        // Google linked and no own address, a second unlink after the first has to
                        // be refused.
                        if (!providersOf(*found).at(flag).get<bool>())
                            throw ApiError::badRequest("至少保留一种登录方式，无法解除绑定。"
                                                       "At least one way to sign in must remain.");
                        connection.execute("UPDATE users SET " + column + " = '', updated = ? WHERE id = ?",
                                           {formatRecordDate(nowMs()), found->id});
                        (provider == "apple"    ? found->appleId
                         : provider == "google" ? found->googleId
                                                : found->wechatId)
                            .clear();
                        return *found;
                    });
                    sendJson(response, providersOf(user));
                }));

    server.Post("/api/vellora/account/delete",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const Session session = requireSession(context, request);
                    const nlohmann::json body = readBody(request);
                    // Compared as JSON, so nothing but the boolean true confirms; the text "true"
                    // and the number 1 are refused like a missing field.
                    if (body.value("confirm", nlohmann::json(false)) != true)
                        throw ApiError::badRequest("请确认删除账号。Confirm the deletion with {\"confirm\": true}.");
                    // A 400, not a 403: the app takes a 403 here for a session that has ended.
                    requireRecentSignIn(
                        context, request, session,
                        {bodyText(body, "password"), "password", "删除账号", "deleting the account", 400});
                    deleteAccount(context.database, session.user.id);
                    sendJson(response, {{"ok", true}});
                }));

    server.Post("/api/vellora/claim-nimbo",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const User user = requireUser(context, request);
                    sendJson(response, claim(context, user, readBody(request)));
                }));

    server.Get("/api/system-mails", guarded([&context](const httplib::Request &request, httplib::Response &response) {
                   sendJson(response, systemMails(context, requireUser(context, request)));
               }));

    // The tests' clock and counters: only in the server built for them (test_hooks.h).
    registerTestRoutes(server);
}

} // namespace vellora::server
