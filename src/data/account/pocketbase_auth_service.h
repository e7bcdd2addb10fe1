#pragma once

#include "core/errors.h"
#include "data/account/sync_user_profile.h"
#include "data/remote/pocketbase_client.h"

#include <QCoroTask>

#include <QFuture>

#include <memory>
#include <optional>

namespace vellora {

// Password sign-in refused because the account's e-mail is not verified yet; the e-mail page then
// moves on to the code step.
class PocketBaseEmailNotVerifiedException final : public StateError
{
public:
    PocketBaseEmailNotVerifiedException()
        : StateError(QStringLiteral("请先验证邮箱"))
    {}
};

// What a refused request was doing; decides the fallbacks when the server sent no message.
struct PocketBaseAuthErrorFlags
{
    bool isApple = false;
    bool isGoogle = false;
    bool isWeChat = false;
    bool isOtp = false;
    bool isPasswordReset = false;
    bool isRegister = false;
};

// The AppError a refusal of an account request shows (first matching rule wins: field errors of
// "password" and "email", the unverified marker, the code flows, 400, 500 and above, the server's
// message, then the fallback of the flow).
AppError describePocketBaseAuthError(const PocketBaseClientError &error, const PocketBaseAuthErrorFlags &flags = {});
// The AppError of a refused account deletion.
AppError describeDeleteAccountError(const PocketBaseClientError &error);
// The answer's "message" contains "请先验证邮箱".
bool isEmailNotVerifiedError(const PocketBaseClientError &error);

// Every account operation of the PocketBase flavour, through the region's shared client: its auth
// store holds the session (token and user record) and persists it on every change, so signing in
// means storing a session there and signing out clearing it. The service keeps nothing of its own.
// Input checks run in a fixed order before any request and raise AppError; refused requests become
// AppErrors through describePocketBaseAuthError; other failures pass unchanged.
class PocketBaseAuthService
{
public:
    static constexpr qsizetype kPasswordMinLength = 8;
    static constexpr qsizetype kNameMaxLength = 32;

    explicit PocketBaseAuthService(QFuture<std::shared_ptr<PocketBaseClient>> client);

    // The record's id (empty when the answer had none).
    QCoro::Task<QString> signInWithPassword(QString email, QString password);
    // Creates the unverified account and sends its code; the id of the code request.
    QCoro::Task<QString> registerWithPassword(QString email, QString nickname, QString password);
    // The id of the code request.
    QCoro::Task<QString> requestEmailOtp(QString email);
    // Signs in with the code; the record's id.
    QCoro::Task<QString> confirmEmailOtp(QString code, QString otpId);
    QCoro::Task<void> resetPasswordWithOtp(QString code, QString otpId, QString password, QString confirmation);
    QCoro::Task<void> requestBindEmail(QString email);
    // Binding answers a new session, which replaces the stored one.
    QCoro::Task<void> confirmBindEmail(QString code, QString email, QString password, QString confirmation);
    // An empty name clears the nickname.
    QCoro::Task<void> updateUserName(QString name);
    // Provider sign-in: the stored record's id.
    QCoro::Task<QString> signInWithApple(QString identityToken, std::optional<QString> givenName,
                                         std::optional<QString> familyName);
    QCoro::Task<QString> signInWithGoogle(QString idToken, std::optional<QString> displayName);
    QCoro::Task<QString> signInWithWeChat(QString code);
    QCoro::Task<SyncAuthProviders> unlinkApple();
    QCoro::Task<SyncAuthProviders> unlinkGoogle();
    QCoro::Task<SyncAuthProviders> unlinkWeChat();
    // All false while signed out (no request) and when the server answers 401 or 403.
    QCoro::Task<SyncAuthProviders> fetchAuthProviders();
    // Checks the session with a refresh. Never fails: 401 and 403 end the session (the empty
    // profile), anything else keeps the local one, so a stored session stays usable offline.
    QCoro::Task<SyncUserProfile> currentUserProfile();
    // Clears the session once the server has deleted the account.
    QCoro::Task<void> deleteAccount();
    // Clears the session (and so the stored one); no request.
    QCoro::Task<void> signOut();

    // The profile of a user record; the e-mail only when it is an own address.
    static SyncUserProfile profileFromRecord(const Json &record);

private:
    QCoro::Task<std::shared_ptr<PocketBaseClient>> client();
    // POST to one of the backend's own endpoints with the stored token; the decoded answer.
    QCoro::Task<Json> post(std::shared_ptr<PocketBaseClient> client, QString path, std::optional<Json> body,
                           PocketBaseAuthErrorFlags flags);
    // Stores the session an answer carries: both a token and a record object are required,
    // otherwise authLoginFallback and the previous session stays.
    static void saveAuthResponse(PocketBaseClient &client, const Json &answer);
    static SyncUserProfile profileFromStore(const PocketBaseAuthStore &store);
    QCoro::Task<QString> providerSignIn(QString path, Json body, PocketBaseAuthErrorFlags flags);
    QCoro::Task<SyncAuthProviders> unlink(QString path, PocketBaseAuthErrorFlags flags);

    QFuture<std::shared_ptr<PocketBaseClient>> m_client;
};

} // namespace vellora
