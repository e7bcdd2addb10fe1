/*
 * Runs the PocketBase account flows, from password, code and provider sign-in to e-mail binding,
 * password reset, profile reads and account deletion. A typical method awaits the client, checks
 * its input locally, sends one request and turns a PocketBaseClientError into an AppError, with
 * flags that tell the mapping which flow failed. Collection calls go straight to the client; the
 * app's own routes mostly go through post(), and those that answer with a session end in
 * saveAuthResponse(). The client's auth store is the shared state: a non-empty token counts as
 * signed in, and sign-out, deletion or a refused refresh clears it.
 */
#include "data/account/pocketbase_auth_service.h"

#include "core/text.h"

#include <QCoroFuture>

namespace vellora {

namespace {

const QString kUsers = QStringLiteral("users");

// A value "as text": a string as it is, nothing for absent or null, any other value as JSON.
QString textOf(const Json &object, const char *key)
{
    // Lets callers look into any JSON value without testing its type first.
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    return found->is_string() ? json::toQString(*found) : json::toCompactText(*found);
}

// The answer's own "message" (the client error's message() falls back to a general text).
QString serverMessage(const PocketBaseClientError &error)
{
    return textOf(error.response(), "message");
}

AppError serverMessageError(const QString &message)
{
    return AppError(AppErrorCode::authServerMessage, message);
}

void ensureEmail(const QString &email)
{
    // A coarse test that leaves the rest to the server: "a@" passes. The address is not changed
    // here, so callers trim it again when they build the request.
    if (trimText(email).isEmpty() || !email.contains(u'@'))
        throw AppError(AppErrorCode::authInvalidEmail);
}

// Binding asks for more than sign-in and registration do: a relay address is refused here, while
// those two use ensureEmail() alone.
void ensureOwnEmail(const QString &email)
{
    ensureEmail(email);
    if (isPrivateRelayEmail(email))
        throw AppError(AppErrorCode::authHiddenEmail);
}

// Applied where a password is being set. Sign-in tests for emptiness only, so an existing shorter
// password can still be tried. Nothing is trimmed, so spaces count towards the length.
void ensureNewPassword(const QString &password)
{
    if (password.isEmpty())
        throw AppError(AppErrorCode::authPasswordRequired);
    if (password.size() < PocketBaseAuthService::kPasswordMinLength)
        throw AppError(AppErrorCode::authPasswordTooShort);
}

// Returns the trimmed code, and callers must send that value rather than their argument. Beyond
// emptiness the format is left to the server.
QString ensureCode(const QString &code)
{
    QString trimmed = trimText(code);
    if (trimmed.isEmpty())
        throw AppError(AppErrorCode::authOtpRequired);
    return trimmed;
}

// Looks at the presence of a token, not at its expiry: an expired one counts as signed in until
// the server refuses it.
bool isSignedIn(const PocketBaseClient &client)
{
    return !client.authStore().token().isEmpty();
}

void ensureSignedIn(const PocketBaseClient &client)
{
    if (!isSignedIn(client))
        throw AppError(AppErrorCode::authNotLoggedIn);
}

QString recordIdOf(const Json &answer)
{
    // end() stands for "no record" when the answer is not an object, so one comparison covers both
    // cases. The id is then empty, and the password and code sign-ins return that empty string
    // without throwing.
    const auto record = answer.is_object() ? answer.find("record") : answer.end();
    return record != answer.end() ? textOf(*record, "id") : QString();
}

} // namespace

// The first matching rule wins, so their order is part of the behaviour: field errors, then the
// unverified e-mail text, then status rules that depend on the flags, then the server's message,
// and last a fallback for the flow. The error is returned, not thrown, so callers must throw it
// themselves.
AppError describePocketBaseAuthError(const PocketBaseClientError &error, const PocketBaseAuthErrorFlags &flags)
{
    const Json &data = error.data();
    // Gives a pointer into the error's data, not a copy, and null when the field is absent or not
    // an object.
    const auto fieldError = [&data](const char *field) -> const Json * {
        const auto found = data.find(field);
        return found != data.end() && found->is_object() ? &*found : nullptr;
    };
    // Password goes before e-mail, so when both fields are rejected the user hears about the
    // password. A field with neither a known code nor a message falls through to the rules below.
    if (const Json *password = fieldError("password")) {
        // Matched as a substring: a code that contains "min" anywhere counts as too short.
        if (textOf(*password, "code").contains(QLatin1String("min")))
            return AppError(AppErrorCode::authPasswordTooShort);
        if (const QString message = textOf(*password, "message"); !message.isEmpty())
            return serverMessageError(message);
    }
    if (const Json *email = fieldError("email")) {
        if (textOf(*email, "code").contains(QLatin1String("unique")))
            return AppError(AppErrorCode::authEmailRegistered);
        if (const QString message = textOf(*email, "message"); !message.isEmpty())
            return serverMessageError(message);
    }

    const int status = error.status();
    const QString message = serverMessage(error);
    // The same wording means different things per flow: a 400 with "Failed to authenticate."
    // becomes authOtpInvalid when isOtp is set and authBadCredentials when it is not.
    const bool failedToAuthenticate = message.toLower().contains(QLatin1String("failed to authenticate"));
    // Stands before the status rules so that this text survives a 5xx status or a message that
    // also contains a code rejection.
    if (message.contains(QStringLiteral("请先验证邮箱")))
        return serverMessageError(message);
    // The server's own "invalid or expired" wording is English only (or both languages at once):
    // the catalogue says the same in the app's language.
    const bool codeRejected = failedToAuthenticate || message.toLower().contains(QLatin1String("invalid or expired"));
    if (flags.isOtp && (status == 400 || status == 403)) {
        // A specific reason from the server is passed on; an empty message or a plain rejection
        // becomes the catalogue's invalid-code text.
        if (!message.isEmpty() && !codeRejected)
            return serverMessageError(message);
        return AppError(AppErrorCode::authOtpInvalid);
    }
    // The two calls that send a new password together with a code set isPasswordReset, and so get
    // the reset error here.
    if (flags.isOtp && status == 404)
        return AppError(flags.isPasswordReset ? AppErrorCode::authResetPasswordFailed : AppErrorCode::authOtpFailed);
    // The wait the server names goes with the code as its detail (whole seconds), for the screens
    // to say in the app's language.
    if (flags.isOtp && status == 429) {
        if (const std::optional<int> &wait = error.retryAfterSeconds())
            return AppError(AppErrorCode::authOtpTooFrequent, QString::number(*wait));
        return AppError(AppErrorCode::authOtpTooFrequent);
    }
    if (status == 400 && failedToAuthenticate)
        return AppError(AppErrorCode::authBadCredentials);
    // Comes before the general message rule, so a 400 on registration without a usable field error
    // gives authRegisterFailed even when the server sent a text.
    if (status == 400 && flags.isRegister)
        return AppError(AppErrorCode::authRegisterFailed);
    // Also ahead of the message rule: the text of a 5xx answer is not shown.
    if (status >= 500)
        return AppError(AppErrorCode::authServiceUnavailable);
    if (!message.isEmpty())
        return serverMessageError(message);
    // From here on the server gave no text, and the flags only choose the fallback. A 404 without
    // a message under isGoogle gives authGoogleFailed, for sign-in and unlinking alike.
    if (flags.isApple)
        return AppError(AppErrorCode::authAppleFailed);
    if (flags.isGoogle)
        return AppError(AppErrorCode::authGoogleFailed);
    if (flags.isWeChat)
        return AppError(AppErrorCode::authWechatFailed);
    if (flags.isOtp)
        return AppError(AppErrorCode::authOtpFailed);
    if (flags.isRegister)
        return AppError(AppErrorCode::authRegisterFallback);
    return AppError(AppErrorCode::authLoginFallback);
}

// Deletion has its own mapping because the statuses read differently: 401 and 403 mean that the
// session no longer counts, and 404 that the server does not offer deletion.
AppError describeDeleteAccountError(const PocketBaseClientError &error)
{
    if (error.status() == 401 || error.status() == 403)
        return AppError(AppErrorCode::authNotLoggedIn);
    if (error.status() == 404)
        return AppError(AppErrorCode::accountDeleteUnsupported);
    const QString message = serverMessage(error);
    if (message.isEmpty())
        return AppError(AppErrorCode::accountDeleteFailed);
    return serverMessageError(message);
}

bool isEmailNotVerifiedError(const PocketBaseClientError &error)
{
    // Recognised by the server's wording, not by a status. describePocketBaseAuthError() tests the
    // same phrase, so the two must change together.
    return serverMessage(error).contains(QStringLiteral("请先验证邮箱"));
}

PocketBaseAuthService::PocketBaseAuthService(QFuture<std::shared_ptr<PocketBaseClient>> client)
    : m_client(std::move(client))
{}

QCoro::Task<std::shared_ptr<PocketBaseClient>> PocketBaseAuthService::client()
{
    // Awaiting a copy keeps m_client usable for the next call, since copies share the one result.
    QFuture<std::shared_ptr<PocketBaseClient>> pending = m_client;
    co_return co_await pending;
}

// Path and body are taken by value so that they live in the coroutine frame across the suspension.
// Only PocketBaseClientError is translated; other exceptions pass through as they are.
QCoro::Task<Json> PocketBaseAuthService::post(std::shared_ptr<PocketBaseClient> client, QString path,
                                              std::optional<Json> body, PocketBaseAuthErrorFlags flags)
{
    PocketBaseRequest request{"POST", {}, std::move(body)};
    try {
        QCoro::Task<Json> sending = client->send(std::move(path), std::move(request));
        co_return co_await std::move(sending);
    } catch (const PocketBaseClientError &error) {
        throw describePocketBaseAuthError(error, flags);
    }
}

void PocketBaseAuthService::saveAuthResponse(PocketBaseClient &client, const Json &answer)
{
    const QString token = textOf(answer, "token");
    const auto record = answer.is_object() ? answer.find("record") : answer.end();
    // Everything is checked before the save, so a malformed answer leaves the previous session
    // untouched. The error is the general login one, whichever route answered.
    if (token.isEmpty() || record == answer.end() || !record->is_object())
        throw AppError(AppErrorCode::authLoginFallback);
    client.authStore().save(token, *record);
}

SyncUserProfile PocketBaseAuthService::profileFromRecord(const Json &record)
{
    SyncUserProfile profile;
    // An empty id stays unset, while the name below is assigned even when it is empty.
    if (const QString id = textOf(record, "id"); !id.isEmpty())
        profile.id = id;
    // An address that hasOwnEmail() turns down is left out, so the profile then shows no e-mail.
    if (const QString email = textOf(record, "email"); hasOwnEmail(email))
        profile.email = email;
    profile.name = textOf(record, "name");
    return profile;
}

SyncUserProfile PocketBaseAuthService::profileFromStore(const PocketBaseAuthStore &store)
{
    // The record is preferred because it also carries e-mail and name. Without a usable one, the
    // token alone can still yield the id.
    if (store.record() && !textOf(*store.record(), "id").isEmpty())
        return profileFromRecord(*store.record());
    if (const std::optional<QString> id = userIdFromAuthToken(store.token()))
        return SyncUserProfile{id, std::nullopt, std::nullopt};
    return {};
}

QCoro::Task<QString> PocketBaseAuthService::signInWithPassword(QString email, QString password)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureEmail(email);
    if (password.isEmpty())
        throw AppError(AppErrorCode::authPasswordRequired);
    Json answer;
    try {
        // The address is trimmed but the password is sent exactly as typed, since spaces may
        // belong to it.
        QCoro::Task<Json> signingIn = client->authWithPassword(kUsers, trimText(email), password);
        answer = co_await std::move(signingIn);
    } catch (const PocketBaseClientError &error) {
        // Tested before the general mapping, which would turn this case into an ordinary server
        // message. The separate exception type lets the caller tell it apart.
        if (isEmailNotVerifiedError(error))
            throw PocketBaseEmailNotVerifiedException();
        throw describePocketBaseAuthError(error);
    }
    co_return recordIdOf(answer);
}

// Returns the id of the code request, not a user id: confirmEmailOtp() needs it together with the
// code the user receives.
QCoro::Task<QString> PocketBaseAuthService::registerWithPassword(QString email, QString nickname, QString password)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureEmail(email);
    ensureNewPassword(password);
    const QString name = trimText(nickname);
    if (name.size() > kNameMaxLength)
        throw AppError(AppErrorCode::authNameTooLong);
    Json body{{"email", json::toStd(trimText(email))},
              {"password", json::toStd(password)},
              {"passwordConfirm", json::toStd(password)}};
    // A blank nickname is left out of the body instead of being sent as an empty name.
    if (!name.isEmpty())
        body["name"] = json::toStd(name);
    try {
        QCoro::Task<Json> creating = client->create(kUsers, std::move(body));
        co_await std::move(creating);
    } catch (const PocketBaseClientError &error) {
        throw describePocketBaseAuthError(error, {.isRegister = true});
    }
    // The account already exists at this point. If the code request fails, the way on is
    // requestEmailOtp() alone, because registering again would meet the e-mail's unique rule.
    QCoro::Task<QString> requesting = requestEmailOtp(email);
    co_return co_await std::move(requesting);
}

// The service does not remember the returned id, so the caller has to keep it for the
// confirmation.
QCoro::Task<QString> PocketBaseAuthService::requestEmailOtp(QString email)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureEmail(email);
    QString otpId;
    try {
        QCoro::Task<QString> requesting = client->requestOtp(kUsers, trimText(email));
        otpId = co_await std::move(requesting);
    } catch (const PocketBaseClientError &error) {
        throw describePocketBaseAuthError(error, {.isOtp = true});
    }
    // Without an id no code could be confirmed, so a call that succeeded but returned none is
    // still a failure.
    if (otpId.isEmpty())
        throw AppError(AppErrorCode::authOtpSendFailed);
    co_return otpId;
}

QCoro::Task<QString> PocketBaseAuthService::confirmEmailOtp(QString code, QString otpId)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    // Only the code is checked here; the request id goes to the server as it was passed in.
    const QString trimmedCode = ensureCode(code);
    Json answer;
    try {
        QCoro::Task<Json> signingIn = client->authWithOtp(kUsers, otpId, trimmedCode);
        answer = co_await std::move(signingIn);
    } catch (const PocketBaseClientError &error) {
        throw describePocketBaseAuthError(error, {.isOtp = true});
    }
    co_return recordIdOf(answer);
}

// Works without a session and creates none: the answer is dropped, so the user signs in with the
// new password afterwards.
QCoro::Task<void> PocketBaseAuthService::resetPasswordWithOtp(QString code, QString otpId, QString password,
                                                              QString confirmation)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    const QString trimmedCode = ensureCode(code);
    ensureNewPassword(password);
    // Compared locally, so a typing slip is reported without a request being sent.
    if (password != confirmation)
        throw AppError(AppErrorCode::authPasswordMismatch);
    Json body{{"otpId", json::toStd(otpId)},
              {"code", json::toStd(trimmedCode)},
              {"password", json::toStd(password)},
              {"passwordConfirm", json::toStd(confirmation)}};
    QCoro::Task<Json> posting = post(client, QStringLiteral("/api/vellora/reset-password"), std::move(body),
                                     {.isOtp = true, .isPasswordReset = true});
    co_await std::move(posting);
}

// Unlike requestEmailOtp() this returns no request id; confirmBindEmail() sends the address again
// next to the code.
QCoro::Task<void> PocketBaseAuthService::requestBindEmail(QString email)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureOwnEmail(email);
    ensureSignedIn(*client);
    QCoro::Task<Json> posting = post(client, QStringLiteral("/api/vellora/bind-email/request"),
                                     Json{{"email", json::toStd(trimText(email))}}, {.isOtp = true});
    co_await std::move(posting);
}

QCoro::Task<void> PocketBaseAuthService::confirmBindEmail(QString code, QString email, QString password,
                                                          QString confirmation)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureOwnEmail(email);
    const QString trimmedCode = ensureCode(code);
    ensureNewPassword(password);
    if (password != confirmation)
        throw AppError(AppErrorCode::authPasswordMismatch);
    // Checked after the input, so a mistyped field is reported before a missing session.
    ensureSignedIn(*client);
    Json body{{"email", json::toStd(trimText(email))},
              {"code", json::toStd(trimmedCode)},
              {"password", json::toStd(password)},
              {"passwordConfirm", json::toStd(confirmation)}};
    QCoro::Task<Json> posting = post(client, QStringLiteral("/api/vellora/bind-email/confirm"), std::move(body),
                                     {.isOtp = true, .isPasswordReset = true});
    const Json answer = co_await std::move(posting);
    // PocketBase invalidates earlier tokens when a user's e-mail or password changes, so the new
    // token has to replace the stored one or later requests would be refused.
    saveAuthResponse(*client, answer);
}

QCoro::Task<void> PocketBaseAuthService::updateUserName(QString name)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    const std::optional<Json> &record = client->authStore().record();
    // The id is copied out of the store before the first request, so a store that changes during
    // the awaits does not affect the update.
    const QString userId = record ? textOf(*record, "id") : QString();
    if (!isSignedIn(*client) || userId.isEmpty())
        throw AppError(AppErrorCode::authNotLoggedIn);
    const QString trimmed = trimText(name);
    // The limit counts UTF-16 units after trimming. An empty name passes and is sent as such.
    if (trimmed.size() > kNameMaxLength)
        throw AppError(AppErrorCode::authNameTooLong);
    try {
        QCoro::Task<Json> updating = client->update(kUsers, userId, Json{{"name", json::toStd(trimmed)}});
        co_await std::move(updating);
        // The stored record then carries the new name.
        QCoro::Task<Json> refreshing = client->authRefresh(kUsers);
        co_await std::move(refreshing);
    } catch (const PocketBaseClientError &error) {
        throw describePocketBaseAuthError(error);
    }
}

// The common end of the three provider sign-ins: post, save the session, return the user's id. The
// flags only affect how a failure is worded.
QCoro::Task<QString> PocketBaseAuthService::providerSignIn(QString path, Json body, PocketBaseAuthErrorFlags flags)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    QCoro::Task<Json> posting = post(client, std::move(path), std::move(body), flags);
    const Json answer = co_await std::move(posting);
    saveAuthResponse(*client, answer);
    // saveAuthResponse() has either stored an object record or thrown, which is why the record is
    // dereferenced without a test. The id is empty if the record lacks one.
    co_return textOf(*client->authStore().record(), "id");
}

QCoro::Task<QString> PocketBaseAuthService::signInWithApple(QString identityToken, std::optional<QString> givenName,
                                                            std::optional<QString> familyName)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    const QString token = trimText(identityToken);
    if (token.isEmpty())
        throw AppError(AppErrorCode::authAppleCredentialMissing);
    Json body{{"identityToken", json::toStd(token)}};
    // Apple hands out the name only on the first authorisation, so both parts are optional and go
    // into the body only when they hold text.
    if (const auto given = trimmedOrNone(givenName))
        body["givenName"] = json::toStd(*given);
    if (const auto family = trimmedOrNone(familyName))
        body["familyName"] = json::toStd(*family);
    QCoro::Task<QString> signingIn =
        providerSignIn(QStringLiteral("/api/vellora/auth/apple"), std::move(body), {.isApple = true});
    co_return co_await std::move(signingIn);
}

QCoro::Task<QString> PocketBaseAuthService::signInWithGoogle(QString idToken, std::optional<QString> displayName)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    const QString token = trimText(idToken);
    if (token.isEmpty())
        throw AppError(AppErrorCode::authGoogleCredentialMissing);
    Json body{{"idToken", json::toStd(token)}};
    // Google's name arrives as one display name, so it goes under "name" and not in two parts as
    // for Apple.
    if (const auto name = trimmedOrNone(displayName))
        body["name"] = json::toStd(*name);
    QCoro::Task<QString> signingIn =
        providerSignIn(QStringLiteral("/api/vellora/auth/google"), std::move(body), {.isGoogle = true});
    co_return co_await std::move(signingIn);
}

QCoro::Task<QString> PocketBaseAuthService::signInWithWeChat(QString code)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    const QString trimmed = trimText(code);
    if (trimmed.isEmpty())
        throw AppError(AppErrorCode::authWechatCredentialMissing);
    Json body{{"code", json::toStd(trimmed)}, {"app", "web"}};
    QCoro::Task<QString> signingIn =
        providerSignIn(QStringLiteral("/api/vellora/auth/wechat"), std::move(body), {.isWeChat = true});
    co_return co_await std::move(signingIn);
}

// Shared by the three unlink calls. The request has no body, as the path names the provider, and
// the answer is parsed into the list the caller gets back. The stored session is not touched.
QCoro::Task<SyncAuthProviders> PocketBaseAuthService::unlink(QString path, PocketBaseAuthErrorFlags flags)
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureSignedIn(*client);
    QCoro::Task<Json> posting = post(client, std::move(path), std::nullopt, flags);
    const Json answer = co_await std::move(posting);
    co_return SyncAuthProviders::fromJson(answer);
}

QCoro::Task<SyncAuthProviders> PocketBaseAuthService::unlinkApple()
{
    QCoro::Task<SyncAuthProviders> unlinking =
        unlink(QStringLiteral("/api/vellora/auth/apple/unlink"), {.isApple = true});
    co_return co_await std::move(unlinking);
}

QCoro::Task<SyncAuthProviders> PocketBaseAuthService::unlinkGoogle()
{
    QCoro::Task<SyncAuthProviders> unlinking =
        unlink(QStringLiteral("/api/vellora/auth/google/unlink"), {.isGoogle = true});
    co_return co_await std::move(unlinking);
}

QCoro::Task<SyncAuthProviders> PocketBaseAuthService::unlinkWeChat()
{
    QCoro::Task<SyncAuthProviders> unlinking =
        unlink(QStringLiteral("/api/vellora/auth/wechat/unlink"), {.isWeChat = true});
    co_return co_await std::move(unlinking);
}

QCoro::Task<SyncAuthProviders> PocketBaseAuthService::fetchAuthProviders()
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    // Signed out means no linked providers rather than an error, and no request is sent.
    if (!isSignedIn(*client))
        co_return SyncAuthProviders{};
    Json answer;
    try {
        QCoro::Task<Json> fetching = client->send(QStringLiteral("/api/vellora/auth/providers"), PocketBaseRequest{});
        answer = co_await std::move(fetching);
    } catch (const PocketBaseClientError &error) {
        // A refused session is treated like being signed out: the empty object below is parsed
        // into the result. Other statuses are thrown. The store is left alone here, whereas
        // currentUserProfile() clears it on the same statuses.
        if (error.status() != 401 && error.status() != 403)
            throw describePocketBaseAuthError(error);
        answer = Json::object();
    }
    co_return SyncAuthProviders::fromJson(answer);
}

// Asks the server to renew the session and has three outcomes: the renewed profile, the stored one
// when no usable answer came, or an empty one when the session was refused.
QCoro::Task<SyncUserProfile> PocketBaseAuthService::currentUserProfile()
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    if (!isSignedIn(*client))
        co_return SyncUserProfile{};
    // Taken before the refresh, so the fallback shows the state that was valid when the call
    // began.
    const SyncUserProfile local = profileFromStore(client->authStore());
    std::optional<Json> refreshed;
    bool refused = false;
    try {
        QCoro::Task<Json> refreshing = client->authRefresh(kUsers);
        refreshed = co_await std::move(refreshing);
    } catch (const PocketBaseClientError &error) {
        // Only these two statuses end the session. A 429 or 500 leaves the flag false and leads to
        // the stored profile, so a server fault does not sign the user out.
        refused = error.status() == 401 || error.status() == 403;
    } catch (const std::exception &) {
        // No usable answer: the stored session stays in use.
    }
    if (refused) {
        client->authStore().clear();
        co_return SyncUserProfile{};
    }
    if (!refreshed)
        co_return local;
    const auto record = refreshed->find("record");
    // The record in the answer comes first; if it is missing, the store is read again, since the
    // refresh may have changed it after the snapshot.
    if (record != refreshed->end() && record->is_object())
        co_return profileFromRecord(*record);
    co_return profileFromStore(client->authStore());
}

QCoro::Task<void> PocketBaseAuthService::deleteAccount()
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    ensureSignedIn(*client);
    try {
        PocketBaseRequest request{"POST", {}, Json{{"confirm", true}}};
        QCoro::Task<Json> deleting = client->send(QStringLiteral("/api/vellora/account/delete"), std::move(request));
        co_await std::move(deleting);
    } catch (const PocketBaseClientError &error) {
        throw describeDeleteAccountError(error);
    }
    // Reached only after the server accepted the deletion, so a failed attempt leaves the user
    // signed in and able to retry.
    client->authStore().clear();
}

QCoro::Task<void> PocketBaseAuthService::signOut()
{
    std::shared_ptr<PocketBaseClient> client = co_await this->client();
    // Purely local: PocketBase keeps no server-side session, so forgetting token and record is
    // enough and this works offline.
    client->authStore().clear();
}

} // namespace vellora
