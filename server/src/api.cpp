/*
 * Serves the HTTP routes that list, read, create, change and delete users and sync records, and
 * the batch route that writes several sync records in one request. Handlers run inside a wrapper
 * that turns what they throw into JSON error answers, so the helpers here report a refusal by
 * throwing. A request passes from collection name to session and body checks; users are then
 * handled here with their own SQL, while sync records go to the context's record store. The
 * handlers share one server context by reference, with its database, accounts, limits and
 * settings. Slow password hashing is done before a write transaction opens, and what was checked
 * earlier is read again inside it.
 */
#include "api.h"

#include "api_error.h"
#include "compression.h"
#include "crypto.h"
#include "password_hash.h"
#include "text_util.h"
#include "time_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>

namespace vellora::server {

namespace {

// These limits are compared with utf16Length, not with the byte count. The error messages further
// down spell the same numbers out as text, so a changed limit needs its message changed too.
constexpr std::size_t kPasswordMin = 8;
constexpr std::size_t kPasswordMax = 255;
constexpr std::size_t kNameMax = 32;

// Each row pairs the JSON name with its column, as in emailVisibility and email_visibility. The
// password hash and the token key have no row, so this table does not offer them as fields.
const std::vector<CollectionField> kUserFields = {
    {"id", "id", FieldType::Text},
    {"email", "email", FieldType::Text},
    {"emailVisibility", "email_visibility", FieldType::Bool},
    {"verified", "verified", FieldType::Bool},
    {"name", "name", FieldType::Text},
    {"avatar", "avatar", FieldType::Text},
    {"created", "created", FieldType::Date},
    {"updated", "updated", FieldType::Date},
};

const CollectionTable &usersTable()
{
    // Built on the first call and then shared by all threads, which the language makes safe for a
    // local static. It keeps a pointer to kUserFields, which lives as long as the program. Rows
    // are turned into text through userJson, so a list shows a user just as the single view does.
    static const CollectionTable table{
        "users", kUserColumns, &kUserFields,
        "id",    "id",         [](const DbRow &row, std::string &text) { text += userJson(readUser(row)).dump(); }};
    return table;
}

enum class Collection { Users, SyncRecords };

// Accepts the collection's name or its id, and throws 404 for any other text. Handlers call it
// first, so an unknown collection is answered before the session or the body is looked at.
Collection collectionOf(const std::string &name)
{
    if (name == kUsersCollectionName || name == kUsersCollectionId)
        return Collection::Users;
    if (name == kSyncRecordsCollectionName || name == syncRecordsCollectionId())
        return Collection::SyncRecords;
    throw ApiError(404, "Missing collection context.");
}

ListQuery listQueryOf(const httplib::Request &request)
{
    // The reader gets two lookups, one for the value and one for presence, because a missing key
    // and a key with an empty value both give an empty string in the first.
    return readListQuery(
        [&](const char *key) {
            // The first value wins when a key repeats.
            const auto found = request.params.find(key);
            return found == request.params.end() ? std::string() : found->second;
        },
        [&](const char *key) { return request.params.find(key) != request.params.end(); });
}

nlohmann::json nameError()
{
    return {{"code", "validation_max_text_constraint"},
            {"message", "Must be no more than 32 character(s)."},
            {"params", {{"max", kNameMax}}}};
}

// An unverified sign-up older than the setting: it no longer holds its address. (Nobody ever held a
// session of it: a code sign-in or reset would have verified it, and providers verify their own.)
bool isStaleSignUp(const ServerContext &context, const User &user)
{
    // Both conditions are needed: a linked provider or a verified address keeps the account
    // however old it is. The setting is widened to 64 bits before it is turned into milliseconds:
    // 86400 seconds become 86,400,000 ms, and larger settings would overflow a 32-bit int.
    return !user.verified && user.appleId.empty() && user.googleId.empty() && user.wechatId.empty()
           && user.createdMs < nowMs() - static_cast<std::int64_t>(context.settings.unverifiedSignUpSeconds) * 1000;
}

// Creates an unverified user and returns its JSON without a session token. Field errors are
// collected and thrown together, so one answer names every bad field. The address is checked
// twice, once cheaply before hashing and once inside the transaction that inserts the row.
nlohmann::json signUp(ServerContext &context, const httplib::Request &request, const nlohmann::json &body)
{
    nlohmann::json errors = nlohmann::json::object();
    const std::string email = bodyText(body, "email");
    if (email.empty())
        errors["email"] = fieldError("validation_required", "Cannot be blank.");
    else if (!looksLikeEmail(email))
        errors["email"] = fieldError("validation_is_email", "Must be a valid email address.");
    checkNewPassword(body, errors);
    const std::string name = trimText(bodyText(body, "name"));
    if (utf16Length(name) > kNameMax)
        errors["name"] = nameError();
    // The type is tested first because the second call would throw on a value that is not a
    // boolean. A string such as "true" therefore counts as false here.
    const bool visible =
        body.value("emailVisibility", nlohmann::json(false)).is_boolean() && body.value("emailVisibility", false);
    // Gives the user who really holds the address, or none when nobody has it or only a stale
    // sign-up does. Both checks below use it, so they agree on what counts as taken.
    const auto taken = [&context](DbConnection &connection, const std::string &address) {
        const auto holder = context.accounts.findByEmail(connection, address);
        return holder && !isStaleSignUp(context, *holder) ? holder : std::nullopt;
    };
    const nlohmann::json notUnique = fieldError("validation_not_unique", "Value must be unique.");
    if (errors.empty()) {
        // The connection is given back at the end of this block, so it is not held while the
        // password is hashed.
        auto connection = context.database.acquire();
        if (taken(*connection, email))
            errors["email"] = notUnique;
    }
    if (!errors.empty())
        throw ApiError::badRequest("Failed to create record.", errors);
    // Counted before the password is hashed.
    context.limits.sweep();
    context.limits.countSignUp(clientAddress(context, request));

    User user;
    user.id = newRecordId();
    user.email = email;
    user.emailVisibility = visible;
    user.name = name;
    // Hashed outside the transaction, since a deliberately slow hash would otherwise keep the
    // transaction open for its whole length.
    user.passwordHash = hashPassword(bodyText(body, "password"));
    user.tokenKey = Accounts::newTokenKey();
    user.createdMs = nowMs();
    user.created = user.updated = formatRecordDate(user.createdMs);
    try {
        context.database.transaction(true, [&](DbConnection &connection) {
            // Another sign-up may have taken the address while the password was being hashed, so
            // the earlier answer no longer counts. This error is not a DbError and passes the
            // catch below unchanged.
            if (taken(connection, email))
                throw ApiError::badRequest("Failed to create record.", {{"email", notUnique}});
            // A stale sign-up of the address makes way.
            if (const auto stale = context.accounts.findByEmail(connection, email))
                deleteAccountRows(connection, stale->id);
            // email keeps the spelling the user typed, while email_key holds it in lower case. The
            // literal 0 stores the user as unverified, which matches the default in the User that
            // is returned.
            connection.execute("INSERT INTO users (id, email, email_key, email_visibility, verified, name, "
                               "password_hash, token_key, created, updated, created_ms) "
                               "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
                               {user.id, user.email, asciiLower(user.email), std::int64_t(visible ? 1 : 0), user.name,
                                user.passwordHash, user.tokenKey, user.created, user.updated, user.createdMs});
        });
    } catch (const DbError &error) {
        // Two sign-ups can both pass the check above and then collide on insert. The loser gets
        // the same field error as if the check had caught it; other database errors go on to the
        // wrapper and become a 500.
        if (error.kind() != DbError::Kind::Unique)
            throw;
        throw ApiError::badRequest("Failed to create record.", {{"email", notUnique}});
    }
    // Built from the values in memory, not read back, so a column added to the INSERT must be set
    // on this object as well.
    return userJson(user);
}

// Changes the name, the address visibility and the password of the session's own user. Fields
// absent from the body keep their stored values. The email and the verified flag cannot be changed
// here: they are accepted only when they repeat the current value, so a client may send the whole
// record back.
nlohmann::json updateUser(ServerContext &context, const httplib::Request &request, const User &session,
                          const nlohmann::json &body)
{
    nlohmann::json errors = nlohmann::json::object();
    const auto mismatch = fieldError("validation_values_mismatch", "Values don't match.");
    if (body.contains("email") && bodyText(body, "email") != session.email)
        errors["email"] = mismatch;
    // Compared as JSON values, so the type counts too: the string "true" differs from the boolean
    // true and is refused.
    if (body.contains("verified") && body.at("verified") != nlohmann::json(session.verified))
        errors["verified"] = mismatch;
    // An empty optional means the field was not sent, while an empty string is a real value that
    // clears the name.
    std::optional<std::string> name;
    if (body.contains("name")) {
        name = trimText(bodyText(body, "name"));
        if (utf16Length(*name) > kNameMax)
            errors["name"] = nameError();
    }
    std::optional<bool> visible;
    if (body.contains("emailVisibility") && body.at("emailVisibility").is_boolean())
        visible = body.at("emailVisibility").get<bool>();
    const bool changesPassword = body.contains("password");
    if (changesPassword) {
        checkNewPassword(body, errors);
        // Counted like a sign-in, on the account: a stolen session cannot guess its way to the
        // password, and strangers' wrong sign-ins do not refuse the owner's right one.
        if (!accountPasswordMatches(context, request, session, bodyText(body, "oldPassword")))
            errors["oldPassword"] = fieldError("validation_invalid_old_password", "Missing or invalid old password.");
    }
    if (!errors.empty())
        throw ApiError::badRequest("Failed to update record.", errors);
    // Hashed before the transaction so that the user's row is not locked meanwhile. It stays empty
    // when the password is not being changed, and is then not used.
    const std::string passwordHash = changesPassword ? hashPassword(bodyText(body, "password")) : std::string();

    const nlohmann::json answer = context.database.transaction(true, [&](DbConnection &connection) {
        // Read again under a lock because the UPDATE below writes all these columns. With the
        // session's older copy, a password or name changed by another request in the meantime
        // would be put back.
        auto user = context.accounts.findById(connection, session.id, true);
        if (!user)
            throw ApiError::notFound();
        if (name)
            user->name = *name;
        if (visible)
            user->emailVisibility = *visible;
        if (changesPassword) {
            user->passwordHash = passwordHash;
            // Tokens are tied to the key they were made with, so the new key ends every session of
            // the user, including the one that made this request.
            user->tokenKey = Accounts::newTokenKey();
        }
        user->updated = formatRecordDate(nowMs());
        connection.execute("UPDATE users SET name = ?, email_visibility = ?, password_hash = ?, token_key = ?, "
                           "updated = ? WHERE id = ?",
                           {user->name, std::int64_t(user->emailVisibility ? 1 : 0), user->passwordHash, user->tokenKey,
                            user->updated, user->id});
        return userJson(*user);
    });
    // Guesses at the old password do not hold up the new one.
    if (changesPassword)
        context.limits.clearSignInFailures(asciiLower(session.email));
    return answer;
}

// The value of one hex digit in either case, or -1 for any other character, which percentDecode
// uses to tell a real escape from a plain percent sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes form text: "a%2Fb+c" becomes "a/b c", where 2F gives 2 * 16 + 15 = 47, the slash. A
// percent sign without two hex digits after it is kept as it stands, so malformed input never
// fails.
std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits just used; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "a=1&b=x" as {"a":"1","b":"x"}; the first value of a repeated key wins.
nlohmann::json formBody(std::string_view text)
{
    // Every value stays a string, so checks for a JSON boolean do not match form fields. A part
    // without an equals sign gets an empty value, and one with an empty key is dropped.
    nlohmann::json body = nlohmann::json::object();
    while (!text.empty()) {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const auto equals = pair.find('=');
        const std::string key = percentDecode(pair.substr(0, equals));
        const std::string value =
            equals == std::string_view::npos ? std::string() : percentDecode(pair.substr(equals + 1));
        // Checked after decoding, since an escape such as %00 yields a character that the raw text
        // does not show.
        if (!isStorableText(key) || !isStorableText(value))
            throw ApiError::badRequest(kUnstorableText);
        if (!key.empty() && !body.contains(key))
            body[key] = value;
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return body;
}

// An IP address in one form: IPv4 dotted (also when mapped into IPv6), IPv6 as inet_ntop writes
// it; none for anything else.
std::optional<std::string> canonicalAddress(const std::string &text)
{
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    // IPv4 is tried first. The order matters little for valid input, as no text is valid in both
    // families.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // A mapped address carries the IPv4 address in the last 4 of its 16 bytes. Reducing it to
        // dotted form makes a client count as the same one whether it came in over an IPv4 or an
        // IPv6 socket.
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

// What a canonical address counts as: itself, or for IPv6 its /64 network.
std::string counted(const std::string &address)
{
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    // Clears the last 8 of the 16 bytes and so keeps the first 64 bits. One subscriber usually has
    // a whole /64, and would otherwise get a fresh count with each address in it.
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    char out[INET6_ADDRSTRLEN] = {};
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

} // namespace

// Wraps a handler so that it may throw at any point. ApiError keeps its own status and body, a
// full mail queue becomes 429, and other standard exceptions are logged while the client sees only
// a general message with status 500.
ApiHandler guarded(ApiHandler handler)
{
    return [handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
        try {
            // The decoded path and query reach SQL as text. (Checked here, once the body has been
            // read: refusing before that would leave the body in the connection as the next request.)
            bool storable = isStorableText(request.path);
            for (const auto &[key, value] : request.params)
                storable = storable && isStorableText(key) && isStorableText(value);
            if (!storable)
                throw ApiError::badRequest(kUnstorableText);
            handler(request, response);
        } catch (const ApiError &error) {
            // The header is sent only for a positive wait, so errors without one do not tell the
            // client to retry at once.
            if (error.retryAfter() > 0)
                response.set_header("Retry-After", std::to_string(error.retryAfter()));
            sendJson(response, error.body(), error.status());
        } catch (const MailQueueFull &) {
            sendJson(response, ApiError(429, "Too Many Requests.").body(), 429);
        } catch (const std::exception &error) {
            std::cerr << "internal error on " << request.method << " " << request.path << ": " << error.what()
                      << std::endl;
            sendJson(response, ApiError(500, "Something went wrong while processing your request.").body(), 500);
        }
    };
}

// Lets a handler refuse with 429 before it does any work that ends in a mail. Room seen here can
// be gone when the mail is queued; MailQueueFull then leads to the same answer through the
// wrapper.
void requireMailRoom(ServerContext &context)
{
    if (!context.mailer.hasRoom())
        throw ApiError(429, "Too Many Requests.");
}

void sendJson(httplib::Response &response, const nlohmann::json &body, int status)
{
    response.status = status;
    // Malformed UTF-8 in a string is written as the replacement character. By default dump would
    // throw on it, and an error answer is built here too, outside the reach of the wrapper's try
    // block.
    sendJsonText(response, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Takes over text that must already be JSON, and does not check it. The status is left alone, so a
// caller that wants anything but the default sets it itself.
void sendJsonText(httplib::Response &response, std::string &&text)
{
    // What set_content does, without its copy of the body.
    response.body = std::move(text);
    const auto [first, last] = response.headers.equal_range("Content-Type");
    // set_header adds to a multimap and does not replace, so without this step a second
    // Content-Type could go out.
    response.headers.erase(first, last);
    response.set_header("Content-Type", kJsonContentType);
}

void refuseUnstorableFields(const nlohmann::json &body)
{
    // Top-level values are what become column values; nested ones are only ever stored as JSON
    // text, where U+0000 is written as an escape.
    for (const auto &[key, value] : body.items()) {
        // The string test must come before get_ref, which throws on another type. The reference
        // spares a copy of each value.
        if (!isStorableText(key) || (value.is_string() && !isStorableText(value.get_ref<const std::string &>())))
            throw ApiError::badRequest(kUnstorableText);
    }
}

// Gives a JSON object whatever the request sent, or throws 400. No body counts as an empty object,
// and a body without a Content-Type is read as JSON.
nlohmann::json readBody(const httplib::Request &request)
{
    if (request.body.empty())
        return nlohmann::json::object();
    const std::string type = asciiLower(request.get_header_value("Content-Type"));
    // Only the start is compared, so a parameter such as "; charset=utf-8" may follow. The same
    // holds for JSON below.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0)
        return formBody(request.body);
    if (!type.empty() && type.rfind("application/json", 0) != 0)
        throw ApiError::badRequest("Unsupported Content-Type.");
    // Must come before the parser, so that deeply nested input is turned away before a nested
    // value is built from it.
    if (!jsonNestingWithin(request.body))
        throw ApiError::badRequest("The submitted data is nested too deeply.");
    // The parser refuses malformed UTF-8 itself.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    // With exceptions switched off, the parser returns a discarded value for bad input. That is
    // not an object, so one test covers both broken JSON and valid JSON of another kind, such as
    // an array.
    if (!body.is_object())
        throw ApiError::badRequest("An error occurred while loading the submitted data.");
    refuseUnstorableFields(body);
    return body;
}

std::optional<Session> sessionOf(ServerContext &context, const httplib::Request &request)
{
    return context.accounts.authenticate(request.get_header_value("Authorization"));
}

// Throws 401 where sessionOf gives none. Use it where the sign-in time matters, and requireUser
// where the user is enough.
Session requireSession(ServerContext &context, const httplib::Request &request)
{
    auto session = sessionOf(context, request);
    if (!session)
        throw ApiError::unauthorized();
    return std::move(*session);
}

User requireUser(ServerContext &context, const httplib::Request &request)
{
    return requireSession(context, request).user;
}

namespace {

// A records write by the owner of the request's token. A token verified lately skips the read of
// its user: the write's own transaction checks the user's token key instead. Any other refusal of
// such a write first makes sure the token still holds, so a token that no longer does is answered
// 401 before anything else, as it always is.
std::string writeAsTokenOwner(ServerContext &context, const httplib::Request &request,
                              const std::function<std::string(const TokenOwner &)> &write)
{
    const std::string authorization = request.get_header_value("Authorization");
    if (const auto owner = context.accounts.recentTokenOwner(authorization)) {
        try {
            return write(*owner);
        } catch (const ApiError &error) {
            // A 401 from the write means the remembered key is no longer the user's, so the cached
            // entry is dropped. After any other refusal requireSession throws 401 if the token has
            // lapsed; if it still holds, the write's own error is thrown again.
            if (error.status() == 401)
                context.accounts.forgetToken(authorization);
            else
                requireSession(context, request);
            throw;
        } catch (...) {
            // The same check for failures that are not an ApiError, such as a database error.
            requireSession(context, request);
            throw;
        }
    }
    const User user = requireUser(context, request);
    // The token key goes along here as well, so the write's transaction still notices a key
    // changed since the user was read.
    return write(TokenOwner{user.id, user.tokenKey});
}

} // namespace

// Finds the address that limits are counted on. X-Forwarded-For is believed only when the
// connection itself comes from a trusted proxy, because any client can send that header.
std::string clientAddress(ServerContext &context, const httplib::Request &request)
{
    const auto &trusted = context.settings.trustedProxies;
    const auto isTrusted = [&trusted](const std::string &address) {
        // A configured proxy that is not a valid address gives no canonical form and so matches
        // nothing. The comparison uses the full address, before it is cut to a /64, so the
        // neighbours of an IPv6 proxy are not trusted with it.
        return std::any_of(trusted.begin(), trusted.end(),
                           [&address](const std::string &proxy) { return canonicalAddress(proxy) == address; });
    };
    std::string address = canonicalAddress(request.remote_addr).value_or(request.remote_addr);
    if (!isTrusted(address))
        return counted(address);
    // Each proxy appends the address it was reached from: read from the right, past our own proxies.
    std::vector<std::string> hops;
    // The header may occur more than once; its values are joined in the order received, as if they
    // were one list.
    const auto [first, last] = request.headers.equal_range("X-Forwarded-For");
    for (auto header = first; header != last; ++header) {
        std::string_view list = header->second;
        while (!list.empty()) {
            const auto comma = list.find(',');
            hops.push_back(trimText(list.substr(0, comma)));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    // With the hops "S, X, A" and A a trusted proxy, A is passed, X is not trusted and becomes the
    // result, and S, which the client may have made up, is never read. If every hop is trusted,
    // the leftmost one is used.
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        const auto canonical = canonicalAddress(*hop);
        if (!canonical)
            break; // not an address: the proxy itself is all that is known
        address = *canonical;
        if (!isTrusted(address))
            break;
    }
    return counted(address);
}

// Checks a password under a key made from the identity text. The attempt is registered before the
// hash is verified and reported as accepted only on success, so a wrong password leaves it
// standing.
bool passwordMatches(ServerContext &context, const httplib::Request &request, const std::string &identity,
                     const std::string &hash, std::string_view password)
{
    // No password at all: nothing to guess, and nothing to count.
    if (hash.empty())
        return false;
    const std::string key = RequestLimits::signInKey(identity);
    const std::string address = clientAddress(context, request);
    context.limits.beginPasswordAttempt(key, address);
    if (!verifyPassword(hash, password))
        return false;
    context.limits.passwordAccepted(key, address);
    return true;
}

// Works like passwordMatches but is keyed by user id, for someone who already has a session. The
// two keys are separate, so failed sign-ins under the address do not use up the owner's attempts
// here.
bool accountPasswordMatches(ServerContext &context, const httplib::Request &request, const User &user,
                            std::string_view password)
{
    if (user.passwordHash.empty())
        return false;
    const std::string key = RequestLimits::accountKey(user.id);
    const std::string address = clientAddress(context, request);
    context.limits.beginPasswordAttempt(key, address);
    if (!verifyPassword(user.passwordHash, password))
        return false;
    context.limits.passwordAccepted(key, address);
    return true;
}

// Guards sensitive changes: returns quietly when the sign-in is recent or the right password is
// given, and throws otherwise.
void requireRecentSignIn(ServerContext &context, const httplib::Request &request, const Session &session,
                         const SignInProof &proof)
{
    const std::int64_t age = nowMs() / 1000 - session.signedInAt;
    // With a setting of 300, a sign-in 299 seconds ago passes and one 301 seconds ago needs proof.
    // A token that does not say when the user signed in has 0 here and never counts as recent.
    if (session.signedInAt > 0 && age <= context.settings.freshSignInSeconds)
        return;
    // Proof needs a password on both sides. Accounts without one, such as those that use only a
    // provider, fall through to the request to sign in again.
    if (!proof.password.empty() && !session.user.passwordHash.empty()) {
        if (!accountPasswordMatches(context, request, session.user, proof.password))
            throw ApiError::badRequest(kValidationFailed,
                                       {{proof.passwordField, fieldError("validation_invalid_password",
                                                                         "Missing or invalid auth record password.")}});
        return;
    }
    throw ApiError(proof.status, "为了账号安全，请重新登录后再" + proof.changeZh
                                     + "。For your account's safety, sign in again before " + proof.changeEn + ".");
}

// Missing, null and non-string values all give an empty string, so callers that must tell "absent"
// from "empty" test body.contains first.
std::string bodyText(const nlohmann::json &body, const char *key)
{
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void requireFields(const nlohmann::json &body, std::initializer_list<const char *> keys)
{
    nlohmann::json errors = nlohmann::json::object();
    for (const char *key : keys) {
        if (bodyText(body, key).empty())
            errors[key] = fieldError("validation_required", "Cannot be blank.");
    }
    if (!errors.empty())
        throw ApiError::badRequest(kValidationFailed, errors);
}

// Adds to the caller's errors and does not throw, so its findings can be reported together with
// those of other fields. At most one error is set for each of the two fields.
void checkNewPassword(const nlohmann::json &body, nlohmann::json &errors)
{
    const std::string password = bodyText(body, "password");
    if (password.empty())
        errors["password"] = fieldError("validation_required", "Cannot be blank.");
    else if (utf16Length(password) < kPasswordMin)
        errors["password"] = fieldError("validation_min_text_constraint", "Must be at least 8 character(s).");
    else if (utf16Length(password) > kPasswordMax)
        errors["password"] = fieldError("validation_max_text_constraint", "Must be less than 255 character(s).");
    // Checked even when the password itself is bad. If both are blank they match, and only the
    // blank password is reported.
    if (bodyText(body, "passwordConfirm") != password)
        errors["passwordConfirm"] = fieldError("validation_values_mismatch", "Values don't match.");
}

void requireNewPassword(const nlohmann::json &body)
{
    nlohmann::json errors = nlohmann::json::object();
    checkNewPassword(body, errors);
    if (!errors.empty())
        throw ApiError::badRequest(kValidationFailed, errors);
}

// Call inside a transaction, or a failure midway leaves an account with part of its data gone. The
// user's row goes last, after the rows that refer to it. A new table with rows per user needs its
// own line here.
void deleteAccountRows(DbConnection &connection, const std::string &userId)
{
    connection.execute("DELETE FROM sync_records WHERE owner = ?", {userId});
    connection.execute("DELETE FROM nimbo_claims WHERE owner = ?", {userId});
    connection.execute("DELETE FROM system_mails WHERE user_id = ?", {userId});
    connection.execute("DELETE FROM otps WHERE user_id = ?", {userId});
    connection.execute("DELETE FROM users WHERE id = ?", {userId});
}

void deleteAccount(Database &database, const std::string &userId)
{
    database.transaction(true, [&](DbConnection &connection) {
        // The result is not used: the query is there for the locking clause the database supplies,
        // which takes the user's row before its data is deleted. An id that no longer exists is no
        // error, as the deletes then match nothing.
        connection.query("SELECT id FROM users WHERE id = ?" + database.forUpdate(), {userId});
        deleteAccountRows(connection, userId);
    });
}

// The handlers keep a reference to the context, so it must outlive the server.
void registerRecordRoutes(httplib::Server &server, ServerContext &context)
{
    server.Get(R"(/api/collections/([^/]+)/records)",
               guarded([&context](const httplib::Request &request, httplib::Response &response) {
                   const Collection collection = collectionOf(request.matches[1]);
                   const ListQuery query = listQueryOf(request);
                   const User user = requireUser(context, request);
                   // The place is kept in a variable until the handler returns, so it is still
                   // held while the list is read and built. Without one the request is refused
                   // with 429 at once and does not wait.
                   const RunningLists::Place place = context.runningLists.acquire(user.id);
                   if (!place)
                       throw ApiError(429, "Too Many Requests.");
                   sendJsonText(response, collection == Collection::SyncRecords
                                              ? context.records.list(user.id, query)
                                              : listRecords(context.database, usersTable(), user.id, query,
                                                            listLimitsOf(context.settings)));
               }));
    server.Get(R"(/api/collections/([^/]+)/records/([^/]+))",
               guarded([&context](const httplib::Request &request, httplib::Response &response) {
                   const Collection collection = collectionOf(request.matches[1]);
                   const User user = requireUser(context, request);
                   const std::string id = request.matches[2];
                   if (collection == Collection::SyncRecords) {
                       sendJson(response, context.records.view(user.id, id));
                   } else {
                       // Another user's id is answered like one that does not exist, so the answer
                       // does not reveal whether there is such an account. Update and delete do
                       // the same.
                       if (id != user.id)
                           throw ApiError::notFound();
                       sendJson(response, userJson(user));
                   }
               }));
    server.Post(R"(/api/collections/([^/]+)/records)",
                guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    const Collection collection = collectionOf(request.matches[1]);
                    const nlohmann::json body = readBody(request);
                    // Sign-up is the one write here that needs no session, so it branches off
                    // before the token is looked at.
                    if (collection == Collection::Users) {
                        sendJson(response, signUp(context, request, body));
                        return;
                    }
                    sendJsonText(response, writeAsTokenOwner(context, request, [&](const TokenOwner &owner) {
                                     return context.records.create(owner.userId, body, &owner.tokenKey);
                                 }));
                }));
    server.Patch(R"(/api/collections/([^/]+)/records/([^/]+))",
                 guarded([&context](const httplib::Request &request, httplib::Response &response) {
                     const Collection collection = collectionOf(request.matches[1]);
                     const nlohmann::json body = readBody(request);
                     const std::string id = request.matches[2];
                     if (collection == Collection::SyncRecords) {
                         sendJsonText(response, writeAsTokenOwner(context, request, [&](const TokenOwner &owner) {
                                          return context.records.update(owner.userId, id, body, &owner.tokenKey);
                                      }));
                     } else {
                         const User user = requireUser(context, request);
                         if (id != user.id)
                             throw ApiError::notFound();
                         sendJson(response, updateUser(context, request, user, body));
                     }
                 }));
    server.Delete(R"(/api/collections/([^/]+)/records/([^/]+))",
                  guarded([&context](const httplib::Request &request, httplib::Response &response) {
                      const Collection collection = collectionOf(request.matches[1]);
                      const User user = requireUser(context, request);
                      const std::string id = request.matches[2];
                      if (collection == Collection::SyncRecords) {
                          context.records.remove(user.id, id);
                      } else {
                          if (id != user.id)
                              throw ApiError::notFound();
                          deleteAccount(context.database, user.id);
                      }
                      // Sets the status by itself, since a 204 answer has no body for sendJson to
                      // write.
                      response.status = 204;
                  }));
}

namespace {

// Files the failed entry's own error under its position, as in {"requests": {"2": {...}}} for the
// third entry, so the client can tell which write was refused.
nlohmann::json batchFailure(std::size_t index, const nlohmann::json &answer)
{
    return {{"requests",
             {{std::to_string(index),
               {{"code", "batch_request_failed"}, {"message", "Batch request failed."}, {"response", answer}}}}}};
}

// One entry of "/api/batch": a create or an update of the records collection.
BatchWrite batchWriteOf(nlohmann::json &entry)
{
    if (!entry.is_object())
        throw ApiError::badRequest("Invalid batch request data.");
    const auto method = entry.find("method");
    const auto url = entry.find("url");
    if (method == entry.end() || !method->is_string() || url == entry.end() || !url->is_string())
        throw ApiError::badRequest("Invalid batch request data.");
    std::string path = url->get<std::string>();
    // Drops the query part; without a question mark find gives npos and the whole text is kept.
    path = path.substr(0, path.find('?'));
    const std::string prefix = "/api/collections/";
    const std::string records = "/records";
    if (path.rfind(prefix, 0) != 0)
        throw ApiError::notFound();
    const std::string rest = path.substr(prefix.size());
    const auto slash = rest.find('/');
    // For "N/records/abc" the slash is at 1 and the 8 characters from there must be "/records".
    // What follows, "/abc", becomes the tail, and the id is "abc". A longer word such as
    // "/recordsx" passes here but leaves the tail "x", which is refused below.
    if (slash == std::string::npos || rest.compare(slash, records.size(), records) != 0)
        throw ApiError::notFound();
    // Only the records collection: sign-ups and account changes have routes of their own.
    if (collectionOf(rest.substr(0, slash)) != Collection::SyncRecords)
        throw ApiError(403, "Batch requests are allowed only for records.");
    const std::string tail = rest.substr(slash + records.size());
    BatchWrite write;
    const std::string verb = asciiLower(method->get<std::string>());
    if (tail.empty() && verb == "post") {
        // The method and the shape of the path must agree: post takes no id, and patch needs
        // exactly one further segment. Deletes, reads and a bare trailing slash all end in 404.
        write.create = true;
    } else if (tail.size() > 1 && tail[0] == '/' && tail.find('/', 1) == std::string::npos && verb == "patch") {
        write.create = false;
        write.id = tail.substr(1);
        // The id comes from the JSON body, not from the request path, so the wrapper's check has
        // not seen it.
        if (!isStorableText(write.id))
            throw ApiError::badRequest(kUnstorableText);
    } else {
        throw ApiError::notFound();
    }
    const auto body = entry.find("body");
    if (body != entry.end() && !body->is_null()) {
        if (!body->is_object())
            throw ApiError::badRequest("An error occurred while loading the submitted data.");
        refuseUnstorableFields(*body);
        // Moves the body out of the parsed request to spare a copy, so an entry can be converted
        // only once.
        write.body = std::move(*body);
    } else {
        write.body = nlohmann::json::object();
    }
    return write;
}

} // namespace

void registerBatchRoute(httplib::Server &server, ServerContext &context)
{
    server.Post("/api/batch", guarded([&context](const httplib::Request &request, httplib::Response &response) {
                    // Nobody has a large body parsed before showing a session.
                    const User user = requireUser(context, request);
                    nlohmann::json body = readBody(request);
                    const auto requests = body.find("requests");
                    // A form body ends here as well, because its values are strings and never an
                    // array.
                    if (requests == body.end() || !requests->is_array() || requests->empty())
                        throw ApiError::badRequest(
                            "An error occurred while validating the submitted data.",
                            {{"requests", fieldError("validation_required", "Cannot be blank.")}});
                    const auto limit = static_cast<std::size_t>(context.settings.batchMaxRequests);
                    if (requests->size() > limit)
                        throw ApiError::badRequest(
                            "An error occurred while validating the submitted data.",
                            {{"requests",
                              {{"code", "validation_length_too_long"},
                               {"message", "The length must be no more than " + std::to_string(limit) + "."},
                               {"params", {{"max", limit}}}}}});
                    // All entries are converted before the first write, so a malformed one refuses
                    // the batch while nothing has been stored yet.
                    std::vector<BatchWrite> writes;
                    writes.reserve(requests->size());
                    for (std::size_t index = 0; index < requests->size(); ++index) {
                        try {
                            writes.push_back(batchWriteOf((*requests)[index]));
                        } catch (const ApiError &error) {
                            throw ApiError::badRequest("Batch transaction failed.", batchFailure(index, error.body()));
                        }
                    }
                    std::vector<std::string> answers;
                    try {
                        answers = context.records.batch(user.id, writes);
                    } catch (const BatchEntryError &failure) {
                        throw ApiError::badRequest("Batch transaction failed.",
                                                   batchFailure(failure.index, failure.error.body()));
                    }
                    // Reserves enough for one allocation: 2 for the brackets, and 24 per answer
                    // for the 21 characters before it, the closing brace and a comma. Two answers
                    // of 10 bytes reserve 70 and use 67.
                    std::size_t size = 2;
                    for (const std::string &answer : answers)
                        size += answer.size() + 24;
                    std::string text;
                    text.reserve(size);
                    text += '[';
                    for (std::size_t index = 0; index < answers.size(); ++index) {
                        if (index > 0)
                            text += ',';
                        text += "{\"status\":200,\"body\":";
                        // Each answer is already JSON text and is inserted as it is, so nothing is
                        // parsed or written out a second time.
                        text += answers[index];
                        text += '}';
                    }
                    text += ']';
                    sendJsonText(response, std::move(text));
                }));
}

} // namespace vellora::server
