// The account operations: one per sign-in or account action, and reading the signed-in user
// back from the backend after each.
#include "application/state/account_session.h"

#include "core/logging.h"
#include "core/text.h"
#include "data/account/cloudbase_auth_service.h"
#include "data/account/pocketbase_auth_service.h"
#include "data/signin/apple_sign_in_service.h"

#include <QCoroFuture>

#include <QScopeGuard>

namespace vellora {

namespace {

const QString kPasswordSignInUnsupported = QStringLiteral("当前同步后端不支持密码登录。");
const QString kRegisterUnsupported = QStringLiteral("当前同步后端不支持密码注册。");
const QString kEmailCodeUnsupported = QStringLiteral("当前同步后端不支持邮箱验证码。");
const QString kResetUnsupported = QStringLiteral("当前同步后端不支持密码重置。");
const QString kBindEmailUnsupported = QStringLiteral("当前同步后端不支持绑定邮箱。");
const QString kAppleUnsupported = QStringLiteral("当前同步后端不支持 Apple 登录。");
const QString kGoogleUnsupported = QStringLiteral("当前同步后端不支持 Google 登录。");
const QString kGoogleNotOffered = QStringLiteral("当前设备或地区版本不支持 Google 登录。");
const QString kEmailCodeSignInUnsupported = QStringLiteral("当前同步后端不支持邮箱验证码登录。");

// Thrown into an operation that resumes after the controller is gone.
StateError controllerGone()
{
    // This text stays in English while the refusals above are in Chinese. It is thrown only once
    // the alive token has turned false, when the session's screens can no longer be told anything
    // through it.
    return StateError(QStringLiteral("The settings were closed while an account operation ran"));
}

// Shows the session as signing in for one call, and no longer once the call ends (unless the
// session is gone by then).
class Authenticating
{
public:
    // The token is taken as a shared pointer of its own, because the guard lives in a coroutine
    // frame that can outlast the session it refers to.
    Authenticating(AccountSession &session, std::shared_ptr<bool> alive)
        : m_session(session)
        , m_alive(std::move(alive))
    {
        m_session.setSyncAuthenticating(true);
    }
    ~Authenticating()
    {
        // This runs on a normal exit and while an exception unwinds, so a failed request clears
        // the flag too. The token has to be tested first: once it is false, m_session refers to a
        // destroyed object.
        if (*m_alive)
            m_session.setSyncAuthenticating(false);
    }
    Q_DISABLE_COPY_MOVE(Authenticating)

private:
    AccountSession &m_session;
    std::shared_ptr<bool> m_alive;
};

} // namespace

// --- Reading the user back ----------------------------------------------------------------------

QCoro::Task<void> AccountSession::refreshSyncUserProfile()
{
    // Without a configured backend nobody can be signed in, so values left from an earlier state
    // are cleared instead of kept.
    if (!syncConfigured()) {
        clearUserValues();
        co_return;
    }
    // The token is copied before the first suspension. After a co_await the session may be
    // destroyed, so members may be touched again only once *alive has been tested; the operations
    // below follow the same rule.
    const std::shared_ptr<bool> alive = aliveToken();
    // The flavour is read once, so the provider step further down takes the same branch as the
    // profile request even if the region changes during the wait.
    const bool cloud = usesEmailOtpAuth();
    std::shared_ptr<PocketBaseAuthService> pocket = cloud ? nullptr : pocketAuthService();
    SyncUserProfile profile;
    if (cloud) {
        std::shared_ptr<CloudBaseAuthService> cloudAuth = cloudAuthService();
        QCoro::Task<SyncUserProfile> reading = cloudAuth->currentUserProfile();
        profile = co_await std::move(reading);
    } else {
        QCoro::Task<SyncUserProfile> reading = pocket->currentUserProfile();
        profile = co_await std::move(reading);
    }
    if (!*alive)
        throw controllerGone();
    // An answer without a signed-in user is a normal result, not an error: the values are emptied
    // and refreshAndNotify still notifies.
    if (!profile.isSignedIn()) {
        clearUserValues();
        co_return;
    }
    // The identity is stored before the provider request starts. While that request runs, the
    // getters already answer the new user, and m_providers keeps its earlier value until the end
    // of the method.
    m_syncUserId = profile.id;
    m_syncUserEmail = profile.email;
    m_syncUserName = profile.name;
    // Reached only with a signed-in profile; both exits that clear the user values return before
    // it.
    rememberAccountRegion();

    // A sign-in stands even when its providers cannot be read.
    SyncAuthProviders fallback;
    // The namespace is spelled out because the member hasOwnEmail(), which takes no argument,
    // would otherwise hide the free function. This flag needs only the address, so it can be
    // filled in without a request.
    fallback.hasOwnEmail = vellora::hasOwnEmail(profile.email);
    SyncAuthProviders providers = fallback;
    // The CloudBase flavour makes no provider request and ends with the fallback, in which only
    // the own-address flag was worked out.
    if (!cloud) {
        try {
            QCoro::Task<SyncAuthProviders> fetching = pocket->fetchAuthProviders();
            providers = co_await std::move(fetching);
        } catch (const std::exception &error) {
            qCInfo(lcAccount).noquote() << "The account's providers could not be read:"
                                        << QString::fromUtf8(error.what());
            providers = fallback;
        }
        // The test stands after the catch block so that it covers both outcomes: the session can
        // go away during a request that fails as well as during one that succeeds.
        if (!*alive)
            throw controllerGone();
    }
    m_providers = providers;
}

// Needs no alive test of its own before notify(): refreshSyncUserProfile throws if the session
// went away during one of its waits, so the last line runs only on a live session.
QCoro::Task<void> AccountSession::refreshAndNotify()
{
    QCoro::Task<void> refreshing = refreshSyncUserProfile();
    co_await std::move(refreshing);
    notify();
}

// --- Operations ---------------------------------------------------------------------------------

// Each operation keeps the service it started with: a region change meanwhile drops the
// session's handle, not the operation's.

QCoro::Task<void> AccountSession::signInWithPassword(QString email, QString password)
{
    // The refusal is thrown inside the coroutine, so the caller receives it when awaiting the
    // returned task, not from the call itself. It comes before the busy flag is raised.
    requirePocketBase(kPasswordSignInUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        // The block ends the busy state before the profile is read back, so syncAuthenticating
        // covers the sign-in request but not the refresh after it.
        const Authenticating busy(*this, alive);
        QCoro::Task<QString> signingIn = auth->signInWithPassword(email, password);
        co_await std::move(signingIn);
    }
    // refreshAndNotify is a member call, so the token has to be tested first. A failed sign-in
    // never gets here, and the user values stay as they were.
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

// No profile is read back at this point. The returned id is what confirmPocketBaseEmailOtp takes
// as otpId, and that call does the refresh.
QCoro::Task<QString> AccountSession::registerWithPassword(QString email, QString nickname, QString password)
{
    requirePocketBase(kRegisterUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    // The guard lives to the end of the coroutine because nothing follows the request. No alive
    // test is needed after the wait: only the guard touches the session then, and it tests the
    // token itself.
    const Authenticating busy(*this, alive);
    QCoro::Task<QString> registering = auth->registerWithPassword(email, nickname, password);
    co_return co_await std::move(registering);
}

QCoro::Task<QString> AccountSession::requestPocketBaseEmailOtp(QString email)
{
    requirePocketBase(kEmailCodeUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    const Authenticating busy(*this, alive);
    QCoro::Task<QString> requesting = auth->requestEmailOtp(email);
    co_return co_await std::move(requesting);
}

QCoro::Task<void> AccountSession::confirmPocketBaseEmailOtp(QString code, QString otpId)
{
    requirePocketBase(kEmailCodeUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    // Holding the service in a local keeps it alive through the wait, even if the session drops
    // m_pocketAuth meanwhile.
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        const Authenticating busy(*this, alive);
        QCoro::Task<QString> confirming = auth->confirmEmailOtp(code, otpId);
        co_await std::move(confirming);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::resetPocketBasePassword(QString email, QString otpId, QString code, QString password,
                                                          QString confirmation)
{
    requirePocketBase(kResetUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        // One guard spans both requests, so the busy flag does not drop between them. If the reset
        // fails, the exception skips the sign-in; if only the sign-in fails, the reset has already
        // gone through. Between the two only the local service is used, so no alive test is needed
        // there.
        const Authenticating busy(*this, alive);
        QCoro::Task<void> resetting = auth->resetPasswordWithOtp(code, otpId, password, confirmation);
        co_await std::move(resetting);
        QCoro::Task<QString> signingIn = auth->signInWithPassword(email, password);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::requestBindEmail(QString email)
{
    requirePocketBase(kBindEmailUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    // Asking for the code does not read the user back; confirmBindEmail does that once the address
    // has been confirmed.
    const Authenticating busy(*this, alive);
    QCoro::Task<void> requesting = auth->requestBindEmail(email);
    co_await std::move(requesting);
}

QCoro::Task<void> AccountSession::confirmBindEmail(QString code, QString email, QString password, QString confirmation)
{
    requirePocketBase(kBindEmailUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        const Authenticating busy(*this, alive);
        QCoro::Task<void> confirming = auth->confirmBindEmail(code, email, password, confirmation);
        co_await std::move(confirming);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::signInWithApple()
{
    requirePocketBase(kAppleUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<AppleSignInService> apple = appleAuthService();
    // appleAuthService() may answer null, and this is where that case becomes a message for the
    // screen instead of a null dereference.
    if (!apple)
        throw StateError(QStringLiteral("当前平台不支持 Apple 登录。"));
    // The provider's own step runs outside the busy guard, so syncAuthenticating is still false
    // while it waits and rises only for the exchange with the backend.
    QCoro::Task<AppleSignInResult> authenticating = apple->authenticate();
    const AppleSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    // Fetched after the alive test because pocketAuthService() is a member call and the wait above
    // may have outlived the session.
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        const Authenticating busy(*this, alive);
        QCoro::Task<QString> signingIn =
            auth->signInWithApple(credential.identityToken, credential.givenName, credential.familyName);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::signInWithGoogle()
{
    requirePocketBase(kGoogleUnsupported);
    // The backend is checked first, so a wrong backend and a Google sign-in that is merely not
    // offered give different messages.
    if (!showsGoogleSignIn())
        throw StateError(kGoogleNotOffered);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<GoogleSignInService> google = googleAuthService();
    QCoro::Task<GoogleSignInResult> authenticating = google->authenticate();
    const GoogleSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        const Authenticating busy(*this, alive);
        QCoro::Task<QString> signingIn = auth->signInWithGoogle(credential.idToken, credential.displayName);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::signInWithWeChat()
{
    // The refusal is an error code here, not one of the texts above, and the condition is the same
    // one that decides whether screens offer the sign-in.
    if (!showsWeChatSignIn())
        throw AppError(AppErrorCode::authWechatUnavailable);
    const std::shared_ptr<bool> alive = aliveToken();
    // The service outlives a controller that goes away during the wait.
    WeChatSignInService &weChat = weChatSignInService();
    // Copied after weChatSignInService() has been called, because the service is created on first
    // use and the member could still be null before. The copy keeps the reference weChat valid
    // during the wait.
    const std::shared_ptr<WeChatSignInService> keep = m_weChatAuth;
    QCoro::Task<WeChatSignInResult> authenticating = weChat.authenticate();
    const WeChatSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> completing = completeWeChatCredential(credential.code);
    co_await std::move(completing);
}

QCoro::Task<void> AccountSession::completeWeChatCredential(QString code)
{
    // Shared by the sign-in that waited for its callback and by the one that finds a callback left
    // over. It does not check the region itself; both callers test showsWeChatSignIn() first.
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    {
        const Authenticating busy(*this, alive);
        QCoro::Task<QString> signingIn = auth->signInWithWeChat(code);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<bool> AccountSession::completeWeChatWebRedirectIfPresent()
{
    // Taken in any case: a callback that cannot be used here is not kept for later.
    const std::optional<WeChatOAuthCallback> pending = weChatSignInService().takePendingCallback();
    // False means that no sign-in was attempted. An attempt that fails throws instead, so a caller
    // has to handle both.
    if (!pending || !showsWeChatSignIn())
        co_return false;
    QCoro::Task<void> completing = completeWeChatCredential(pending->code);
    co_await std::move(completing);
    co_return true;
}

QCoro::Task<void> AccountSession::unlinkProvider(QCoro::Task<SyncAuthProviders> (PocketBaseAuthService::*unlink)())
{
    // Callers check the backend before they come here. The member pointer selects the request, so
    // the three unlinks share the busy flag, the alive tests and the storing of the answer.
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    SyncAuthProviders providers;
    {
        const Authenticating busy(*this, alive);
        // The service is dereferenced first because std::shared_ptr has no ->* operator.
        QCoro::Task<SyncAuthProviders> unlinking = ((*auth).*unlink)();
        providers = co_await std::move(unlinking);
        // Stored while the guard is still active, so the notification sent when the busy flag
        // falls already shows the new providers. The answer replaces all the flags, and no profile
        // request follows.
        if (*alive)
            m_providers = providers;
    }
    if (*alive)
        notify();
}

QCoro::Task<void> AccountSession::unlinkApple()
{
    requirePocketBase(kAppleUnsupported);
    QCoro::Task<void> unlinking = unlinkProvider(&PocketBaseAuthService::unlinkApple);
    co_await std::move(unlinking);
}

QCoro::Task<void> AccountSession::unlinkGoogle()
{
    // Only the backend is required, not showsGoogleSignIn(), so a linked account can be unlinked
    // where the sign-in itself is not offered.
    requirePocketBase(kGoogleUnsupported);
    QCoro::Task<void> unlinking = unlinkProvider(&PocketBaseAuthService::unlinkGoogle);
    co_await std::move(unlinking);
}

QCoro::Task<void> AccountSession::unlinkWeChat()
{
    const SyncBackendConfig backend = syncBackend();
    // The same condition as requirePocketBase, written out because the failure here is an AppError
    // code and not a StateError with a text.
    if (backend.kind() != SyncBackendKind::pocketbase || !backend.isConfigured())
        throw AppError(AppErrorCode::authWechatUnavailable);
    QCoro::Task<void> unlinking = unlinkProvider(&PocketBaseAuthService::unlinkWeChat);
    co_await std::move(unlinking);
}

QCoro::Task<void> AccountSession::requestEmailOtp(QString email)
{
    if (!usesEmailOtpAuth())
        throw StateError(kEmailCodeSignInUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<CloudBaseAuthService> cloud = cloudAuthService();
    const Authenticating busy(*this, alive);
    // No request id comes back, unlike in the PocketBase flavour; verifyEmailOtp later takes the
    // code alone.
    QCoro::Task<void> requesting = cloud->requestEmailOtp(email);
    co_await std::move(requesting);
}

QCoro::Task<void> AccountSession::verifyEmailOtp(QString code)
{
    if (!usesEmailOtpAuth())
        throw StateError(kEmailCodeSignInUnsupported);
    const std::shared_ptr<bool> alive = aliveToken();
    std::shared_ptr<CloudBaseAuthService> cloud = cloudAuthService();
    {
        const Authenticating busy(*this, alive);
        // The code is trimmed before it is sent; the PocketBase confirmation passes its code on as
        // it was given.
        QCoro::Task<QString> verifying = cloud->verifyEmailOtp(trimText(code));
        co_await std::move(verifying);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::updateSyncUserName(QString name)
{
    if (!m_syncUserId || !syncConfigured())
        throw AppError(AppErrorCode::notLoggedIn);
    // A second rename is dropped, not queued, even with a different name. No suspension lies
    // between this test and the raising of the flag, so two calls in the same thread cannot both
    // pass.
    if (m_updatingSyncUserName)
        co_return;
    const std::shared_ptr<bool> alive = aliveToken();
    setAccountFlag(&AccountSession::m_updatingSyncUserName, true);
    // Declared outside any inner block, so the flag stays set through the refresh as well and
    // falls when the coroutine ends, by return or by exception.
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setAccountFlag(&AccountSession::m_updatingSyncUserName, false);
    });
    if (usesEmailOtpAuth()) {
        std::shared_ptr<CloudBaseAuthService> cloud = cloudAuthService();
        QCoro::Task<void> renaming = cloud->updateUserName(name);
        co_await std::move(renaming);
    } else {
        std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
        QCoro::Task<void> renaming = auth->updateUserName(name);
        co_await std::move(renaming);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> AccountSession::deleteAccount()
{
    if (!m_syncUserId || !syncConfigured())
        throw AppError(AppErrorCode::notLoggedIn);
    if (m_deletingAccount)
        co_return;
    const std::shared_ptr<bool> alive = aliveToken();
    setAccountFlag(&AccountSession::m_deletingAccount, true);
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setAccountFlag(&AccountSession::m_deletingAccount, false);
    });
    // Tested with the guard already in place, so the flag raised above is lowered again as the
    // exception leaves.
    if (usesEmailOtpAuth())
        throw AppError(AppErrorCode::accountDeleteUnsupported);
    std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
    QCoro::Task<void> deleting = auth->deleteAccount();
    co_await std::move(deleting);
    if (!*alive)
        throw controllerGone();
    // Reached only after the backend has accepted the deletion. A failed request throws earlier
    // and leaves the user signed in locally.
    clearSyncSessionLocally();
}

QCoro::Task<void> AccountSession::signOutSync()
{
    if (!syncConfigured())
        co_return;
    const std::shared_ptr<bool> alive = aliveToken();
    if (usesEmailOtpAuth()) {
        std::shared_ptr<CloudBaseAuthService> cloud = cloudAuthService();
        QCoro::Task<void> signingOut = cloud->signOut();
        co_await std::move(signingOut);
    } else {
        std::shared_ptr<PocketBaseAuthService> auth = pocketAuthService();
        QCoro::Task<void> signingOut = auth->signOut();
        co_await std::move(signingOut);
    }
    // A session that has gone away is no error here: the service has finished its part, and only
    // the local values would be left to clear.
    if (*alive)
        clearSyncSessionLocally();
}

} // namespace vellora
