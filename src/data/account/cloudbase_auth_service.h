#pragma once

#include "data/account/sync_user_profile.h"
#include "data/remote/cloudbase_client.h"

#include <QCoroTask>

#include <QFuture>

#include <memory>
#include <optional>

namespace vellora {

// The account operations of the CloudBase flavour: the current profile, the e-mail code sign-in
// and the nickname. Its requests (our own small HTTP layer over the environment's auth service):
//   code request:  POST /auth/v1/verification {"email", "target": "ANY"} → {"verification_id"}
//   confirmation:  POST /auth/v1/verification/verify {"verification_id", "verification_code"}
//                  → {"verification_token"}, then POST /auth/v1/signin {"verification_token"}
//                  → {"access_token", "refresh_token", "expires_in", "sub"}
//   session:       GET /auth/v1/session → {"user": {...}} or {"session": {"user": {...}}}
//   nickname:      PATCH /auth/v1/user/me {"name"}
// A refusal answers {"error", "error_description"} (or "code" and "message").
class CloudBaseAuthService
{
public:
    static constexpr qsizetype kNameMaxLength = 32;

    explicit CloudBaseAuthService(QFuture<std::shared_ptr<CloudBaseClient>> client);

    // The signed-in user; the empty profile without a session. An expired access token is
    // refreshed once by force; when that fails too the profile is empty. Other failures pass.
    QCoro::Task<SyncUserProfile> currentUserProfile();
    QCoro::Task<std::optional<QString>> currentUserId();
    // Sends a code to the address and keeps the step that confirms it.
    QCoro::Task<void> requestEmailOtp(QString email);
    // Runs the kept confirmation step with the code; the signed-in user's id.
    QCoro::Task<QString> verifyEmailOtp(QString code);
    QCoro::Task<void> updateUserName(QString name);
    // Forgets the session.
    QCoro::Task<void> signOut();

private:
    QCoro::Task<std::shared_ptr<CloudBaseClient>> client();

    QFuture<std::shared_ptr<CloudBaseClient>> m_client;
    // The code request's id, between the request and a successful confirmation.
    std::optional<QString> m_pendingVerificationId;
};

} // namespace vellora
