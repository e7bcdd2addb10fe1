// Sign-in with Apple, Google and WeChat. The server never trusts an identity the client names:
// Apple and Google ID tokens are checked against the provider's published keys, and a WeChat
// code is traded for the user's identity with WeChat itself.
#include "api.h"

#include "api_error.h"
#include "crypto.h"
#include "id_token.h"
#include "outbound_http.h"
#include "text_util.h"
#include "time_util.h"

#include <iostream>

namespace vellora::server {

namespace {

// Counted in UTF-16 units, not bytes or characters; nameOf applies it.
constexpr std::size_t kNameMax = 32;

// The common result of the ID token check and the WeChat exchange. The subject decides which
// account is meant; the name and address are used just when a new account is made. WeChat fills in
// the subject alone.
struct ProviderIdentity
{
    std::string subject;
    std::string email;
    bool emailVerified = false;
    std::string name;
};

// Describes one provider to the shared sign-in code. The column name is joined into SQL text, so
// it has to stay a constant from this table, and field must point at the User member that holds
// the same column.
struct Provider
{
    const char *key;     // "google"
    const char *column;  // "google_id"
    const char *display; // "Google"
    std::string User::*field;
};

// identityFromIdToken tells Apple apart by the address of this object, so pass these constants by
// reference and do not copy them.
const Provider kApple{"apple", "apple_id", "Apple", &User::appleId};
const Provider kGoogle{"google", "google_id", "Google", &User::googleId};
const Provider kWeChat{"wechat", "wechat_id", "微信 WeChat", &User::wechatId};

ApiError notConfigured(const Provider &provider)
{
    return ApiError(501, std::string("服务器未配置 ") + provider.display + " 登录。" + provider.display
                             + " sign-in is not configured on this server.");
}

ApiError credentialRefused(const Provider &provider)
{
    return ApiError(401, std::string(provider.display) + " 登录凭证无效或已过期。The " + provider.display
                             + " credential is invalid or has expired.");
}

// Answers 503 when the check itself could not be made, as opposed to the 401 of credentialRefused,
// which says that the credential was judged and turned down.
ApiError providerUnavailable(const Provider &provider)
{
    return ApiError(503, std::string("暂时无法验证 ") + provider.display + " 登录，请稍后重试。" + provider.display
                             + " sign-in cannot be checked right now; try again later.");
}

// The first `max` UTF-16 units of a UTF-8 text, never splitting a character.
std::string cutToUtf16(const std::string &text, std::size_t max)
{
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the character. Four-byte characters take two UTF-16
        // units, the others one. With 31 units used and a limit of 32, an emoji would make 33, so
        // the text ends before it.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = length == 4 ? 2 : 1;
        if (units + width > max)
            break;
        units += width;
        at += length;
    }
    // A sequence cut short at the end of the text can carry the position past its size, hence the
    // minimum.
    return text.substr(0, std::min(at, text.size()));
}

std::string nameOf(std::string name)
{
    // Trimmed before cutting, so spaces at the front do not use up the limit.
    return cutToUtf16(trimText(name), kNameMax);
}

// Accepts the JSON value true as well as the string "true". A missing claim or another value
// counts as false.
bool claimIsTrue(const nlohmann::json &claims, const char *key)
{
    const auto found = claims.find(key);
    return found != claims.end() && (*found == true || *found == "true");
}

// Checks run from cheap to costly: the provider's settings, then a blank token, then the
// verification against the provider's keys. Claims are read after the token has been found valid.
ProviderIdentity identityFromIdToken(const Provider &provider, const IdTokenProviderSettings &settings, JwksCache &keys,
                                     const std::string &token)
{
    if (!settings.configured())
        throw notConfigured(provider);
    // The error is filed under the body field that the provider's route reads, so a client can
    // show it at the right input.
    if (trimText(token).empty())
        throw ApiError::badRequest(kValidationFailed, {{&provider == &kApple ? "identityToken" : "idToken",
                                                        fieldError("validation_required", "Cannot be blank.")}});
    const IdTokenCheck check = verifyIdToken(trimText(token), settings, keys, nowMs() / 1000);
    // Without keys nothing is known about the token, so this case is answered as a temporary
    // failure and not as a refusal.
    if (check.result == IdTokenCheck::Result::KeysUnavailable)
        throw providerUnavailable(provider);
    if (check.result != IdTokenCheck::Result::Valid) {
        // The exact reason goes to the log; the client gets the general message.
        std::cerr << "vellora-server: refused a " << provider.key << " ID token: " << check.reason << std::endl;
        throw credentialRefused(provider);
    }
    ProviderIdentity identity;
    // The subject is required: at() and get() throw if it is absent or not a string. The address
    // and name below are optional and are skipped when they have another type.
    identity.subject = check.claims.at("sub").get<std::string>();
    const auto email = check.claims.find("email");
    if (email != check.claims.end() && email->is_string())
        identity.email = trimText(email->get<std::string>());
    identity.emailVerified = claimIsTrue(check.claims, "email_verified");
    const auto name = check.claims.find("name");
    if (name != check.claims.end() && name->is_string())
        identity.name = name->get<std::string>();
    return identity;
}

// Trades a WeChat website-login code for the user's identity: the union id when the application
// belongs to an open platform account (the same person across the product's WeChat apps), else
// the open id.
ProviderIdentity identityFromWeChatCode(const WeChatSettings &settings, const std::string &code)
{
    // Each value is percent-encoded, so a code such as "a&b=c" is sent as "a%26b%3Dc" and cannot
    // add a parameter of its own.
    const std::string url = settings.apiBaseUrl + "/sns/oauth2/access_token?appid=" + urlEncode(settings.appId)
                            + "&secret=" + urlEncode(settings.appSecret) + "&code=" + urlEncode(code)
                            + "&grant_type=authorization_code";
    const OutboundResponse response = httpGet(url);
    // A status of 0 means that no answer came; the log line then shows the transport error instead
    // of a number.
    if (response.status != 200) {
        std::cerr << "vellora-server: the WeChat code exchange failed ("
                  << (response.status ? "status " + std::to_string(response.status) : response.error) << ")"
                  << std::endl;
        throw providerUnavailable(kWeChat);
    }
    // With false as the last argument, text that is not JSON yields a discarded value instead of
    // an exception, and the is_object test catches that as well.
    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    if (!answer.is_object()) {
        std::cerr << "vellora-server: the WeChat code exchange gave no JSON object" << std::endl;
        throw providerUnavailable(kWeChat);
    }
    const auto errorCode = answer.find("errcode");
    // WeChat reports a refused code in the body of a 200 answer. A missing errcode or the number 0
    // means success.
    if (errorCode != answer.end() && *errorCode != 0) {
        std::cerr << "vellora-server: WeChat refused a code (errcode " << errorCode->dump() << ")" << std::endl;
        throw credentialRefused(kWeChat);
    }
    ProviderIdentity identity;
    // The type is tested before the value is read as a string, because value() with a string
    // default throws when the member holds another type, such as a number.
    const std::string unionId =
        trimText(answer.value("unionid", nlohmann::json("")).is_string() ? answer.value("unionid", std::string())
                                                                         : std::string());
    const std::string openId =
        answer.value("openid", nlohmann::json("")).is_string() ? trimText(answer.value("openid", std::string())) : "";
    identity.subject = unionId.empty() ? openId : unionId;
    // An empty subject names nobody, so it must not reach the account lookup, where it would be
    // treated like a real one.
    if (identity.subject.empty()) {
        std::cerr << "vellora-server: the WeChat code exchange named no user" << std::endl;
        throw providerUnavailable(kWeChat);
    }
    return identity;
}

// Looks the account up by the provider's column and adds the database's own row-lock clause, so it
// belongs inside a write transaction such as the one in signInOrLink. The subject is passed as a
// parameter, not as SQL text.
std::optional<User> findByProvider(ServerContext &context, DbConnection &connection, const Provider &provider,
                                   const std::string &subject)
{
    const auto rows = connection.query(std::string("SELECT ") + kUserColumns + " FROM users WHERE " + provider.column
                                           + " = ?" + context.database.forUpdate(),
                                       {subject});
    if (rows.empty())
        return std::nullopt;
    return readUser(rows.front());
}

// Finds the account of the provider's subject, or makes one; with a session, links the subject to
// the session's account instead.
User signInOrLink(ServerContext &context, const Provider &provider, const ProviderIdentity &identity,
                  const std::optional<User> &session)
{
    // The lookup, the decision and the write share one transaction, so an exception thrown for a
    // refused link leaves the account as it was.
    return context.database.transaction(true, [&](DbConnection &connection) {
        // Two first sign-ins of one person at once make one account.
        connection.lockKey(std::string("provider:") + provider.key + ":" + identity.subject);
        // Read after the lock is taken: the second of two simultaneous first sign-ins waits there
        // and then finds the account that the first one committed.
        std::optional<User> holder = findByProvider(context, connection, provider, identity.subject);
        if (session) {
            // The account is read again inside the transaction, since the session's copy may be
            // out of date or the account may have been deleted since.
            auto user = context.accounts.findById(connection, session->id, true);
            if (!user)
                throw ApiError::unauthorized();
            if (holder && holder->id != user->id)
                throw ApiError::badRequest(std::string("该 ") + provider.display + " 账号已绑定其它账号。This "
                                           + provider.display + " account belongs to another account.");
            const std::string &linked = (*user).*provider.field;
            // An account keeps one subject per provider. A different one does not replace it
            // silently; the user has to unlink the old one first.
            if (!holder && !linked.empty() && linked != identity.subject)
                throw ApiError::badRequest(std::string("此账号已绑定另一个 ") + provider.display
                                           + " 账号，请先解除绑定。This account is linked to another "
                                           + provider.display + " account; unlink it first.");
            // When the holder is the session's own account the link already exists, and nothing is
            // written.
            if (!holder) {
                (*user).*provider.field = identity.subject;
                user->updated = formatRecordDate(nowMs());
                connection.execute(std::string("UPDATE users SET ") + provider.column
                                       + " = ?, updated = ? WHERE id = ?",
                                   {identity.subject, user->updated, user->id});
            }
            return *user;
        }
        // A returning user gets the stored account unchanged; the name and address that the
        // provider sent this time are not copied into it.
        if (holder)
            return *holder;

        User user;
        user.id = newRecordId();
        // The provider's address becomes the account's only when the provider verified it and no
        // other account uses it; accounts are never joined by address.
        if (identity.emailVerified && looksLikeEmail(identity.email)
            && !context.accounts.findByEmail(connection, identity.email)) {
            // If the conditions fail, the account starts without an address and unverified, and
            // the provider's address is not stored.
            user.email = identity.email;
            user.verified = true;
        }
        user.name = nameOf(identity.name);
        user.tokenKey = Accounts::newTokenKey();
        (user.*provider.field) = identity.subject;
        user.createdMs = nowMs();
        // Both dates come from the one reading of the clock in createdMs, so the three values
        // agree.
        user.created = user.updated = formatRecordDate(user.createdMs);
        // email_visibility and password_hash are fixed in the statement, which leaves ten
        // placeholders for the ten parameters, in column order. The empty hash means that no
        // password opens this account until one is set.
        connection.execute(std::string("INSERT INTO users (id, email, email_key, email_visibility, verified, name, "
                                       "password_hash, token_key, ")
                               + provider.column
                               + ", created, updated, created_ms) VALUES (?, ?, ?, 0, ?, ?, '', ?, ?, ?, ?, ?)",
                           {user.id, user.email, asciiLower(user.email), std::int64_t(user.verified ? 1 : 0), user.name,
                            user.tokenKey, identity.subject, user.created, user.updated, user.createdMs});
        return user;
    });
}

// Linking a provider takes a fresh sign-in or the account's password: a stolen session alone
// cannot add its thief's provider account as a way in. That holds for accounts made through a
// provider too, which sign in again through it.
void requireLinkProof(ServerContext &context, const httplib::Request &request, const Provider &provider,
                      const ProviderIdentity &identity, const Session &session, const nlohmann::json &body)
{
    {
        // Only a new link needs it; signing in to the account already linked does not.
        auto connection = context.database.acquire();
        // This also returns when a different account holds the subject; signInOrLink then refuses
        // the link.
        if (!connection
                 ->query(std::string("SELECT id FROM users WHERE ") + provider.column + " = ?", {identity.subject})
                 .empty())
            return;
    }
    // Reached for a subject that no account holds yet. The block above has ended by now, so its
    // connection handle is gone before the password or the age of the sign-in is checked.
    requireRecentSignIn(context, request, session,
                        {bodyText(body, "password"), "password", std::string("绑定 ") + provider.display,
                         std::string("linking ") + provider.display});
}

// The common end of the three routes: reads the optional session, asks for proof if a link would
// be new, finds, makes or links the account, and sends the signed-in answer for it.
void answerSignIn(ServerContext &context, const httplib::Request &request, httplib::Response &response,
                  const Provider &provider, const ProviderIdentity &identity, const nlohmann::json &body)
{
    const std::optional<Session> session = sessionOf(context, request);
    // Has to come before signInOrLink, which writes the link without asking for proof itself.
    if (session)
        requireLinkProof(context, request, provider, identity, *session, body);
    const std::optional<User> sessionUser = session ? std::optional<User>(session->user) : std::nullopt;
    User user;
    try {
        user = signInOrLink(context, provider, identity, sessionUser);
    } catch (const DbError &error) {
        // The lock in signInOrLink is on the subject, so sign-ins of two different people can
        // still collide on one address. That conflict is retried once; other errors, and an error
        // from the second try, go on to the caller.
        if (error.kind() != DbError::Kind::Unique)
            throw;
        // The address was taken meanwhile by another account; the next try makes one without it.
        user =
            signInOrLink(context, provider, ProviderIdentity{identity.subject, {}, false, identity.name}, sessionUser);
    }
    sendJson(response, context.accounts.authAnswer(user));
}

} // namespace

// The handlers keep a reference to the context, so it must outlive the server that runs them.
void registerProviderRoutes(httplib::Server &server, ServerContext &context)
{
    server.Post(
        "/api/vellora/auth/google", guarded([&context](const httplib::Request &request, httplib::Response &response) {
            const nlohmann::json body = readBody(request);
            ProviderIdentity identity =
                identityFromIdToken(kGoogle, context.settings.google, context.googleKeys, bodyText(body, "idToken"));
            // A name in the request body takes the place of the one in the token. It serves for
            // display on a new account and has no part in finding one.
            if (const std::string name = trimText(bodyText(body, "name")); !name.empty())
                identity.name = name;
            answerSignIn(context, request, response, kGoogle, identity, body);
        }));

    server.Post(
        "/api/vellora/auth/apple", guarded([&context](const httplib::Request &request, httplib::Response &response) {
            const nlohmann::json body = readBody(request);
            ProviderIdentity identity =
                identityFromIdToken(kApple, context.settings.apple, context.appleKeys, bodyText(body, "identityToken"));
            // Apple shares the name only with the app, on the first sign-in.
            const std::string given = trimText(bodyText(body, "givenName"));
            const std::string family = trimText(bodyText(body, "familyName"));
            // Avoids a stray space when one part is missing: "Ada" and "Lovelace" give "Ada
            // Lovelace", while "Ada" with no family name gives "Ada".
            identity.name = given.empty() ? family : family.empty() ? given : given + " " + family;
            answerSignIn(context, request, response, kApple, identity, body);
        }));

    server.Post(
        "/api/vellora/auth/wechat", guarded([&context](const httplib::Request &request, httplib::Response &response) {
            // Checked here because identityFromWeChatCode does not test it; for the other two
            // providers identityFromIdToken does.
            if (!context.settings.wechat.configured())
                throw notConfigured(kWeChat);
            const nlohmann::json body = readBody(request);
            requireFields(body, {"code"});
            const std::string app = bodyText(body, "app");
            // A request without an app value is treated like "web", the one value accepted.
            if (!app.empty() && app != "web")
                throw ApiError::badRequest(kValidationFailed,
                                           {{"app", fieldError("validation_in_invalid", "Must be a valid value.")}});
            const ProviderIdentity identity =
                identityFromWeChatCode(context.settings.wechat, trimText(bodyText(body, "code")));
            answerSignIn(context, request, response, kWeChat, identity, body);
        }));
}

} // namespace vellora::server
