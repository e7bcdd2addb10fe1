#pragma once

#include "application/state/settings_account_services.h"
#include "application/state/settings_part.h"
#include "core/account_region.h"
#include "data/account/sync_user_profile.h"

#include <QCoroTask>

#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vellora {

class AppPreferences;
class AppleSignInService;
class CloudBaseAuthService;
class PocketBaseAuthService;
class PocketBaseClient;

// The account and session: which region's backend the app talks to, who is signed in (in memory
// only: after a restart the sign-in check reads the user back from the stored session), the
// account's providers, which account operation runs, the sync flags the root drives, and one
// operation per sign-in or account action. A part of SettingsController, which loads it.
//
// account_session.cpp holds the state, the region and the sign-in check,
// account_session_operations.cpp the operations.
class AccountSession : public SettingsPart
{
    Q_OBJECT

public:
    // The language follows a region switch unless the user chose one.
    AccountSession(SettingsCore &core, AppPreferences &preferences, QObject *parent = nullptr);
    ~AccountSession() override;

    // What the account code talks to. Set it before the load starts (the turn of the event loop
    // after the controller is made), like the callbacks; without it sessions live in memory only.
    void setAccountServices(SettingsAccountServices services);
    // The root rebuilds the sync stack for the new region when the account code changes it.
    void setOnAccountRegionChanged(std::function<void()> callback) { m_onAccountRegionChanged = std::move(callback); }
    // The WeChat sign-in service the root's deep-link routing hands incoming app links to
    // (completeDesktopCallback).
    WeChatSignInService &weChatSignInService();

    AccountRegion accountRegion() const { return m_accountRegion; }
    // None while signed out.
    const std::optional<QString> &syncUserId() const { return m_syncUserId; }
    // The user's own sign-in address (none for an Apple relay address).
    const std::optional<QString> &syncUserEmail() const { return m_syncUserEmail; }
    // The nickname.
    const std::optional<QString> &syncUserName() const { return m_syncUserName; }
    // The seven provider flags, all false while signed out.
    const SyncAuthProviders &authProviders() const { return m_providers; }
    bool appleLinked() const { return m_providers.apple; }
    bool googleLinked() const { return m_providers.google; }
    bool weChatLinked() const { return m_providers.wechat; }
    bool hasOwnEmail() const { return m_providers.hasOwnEmail; }
    bool canUnlinkApple() const { return m_providers.canUnlinkApple; }
    bool canUnlinkGoogle() const { return m_providers.canUnlinkGoogle; }
    bool canUnlinkWeChat() const { return m_providers.canUnlinkWeChat; }
    // Busy flags: screens disable their controls while one is set. A sign-in, registration,
    // code, reset, binding or unlinking operation; a nickname change; an account deletion.
    bool syncAuthenticating() const { return m_syncAuthenticating; }
    bool updatingSyncUserName() const { return m_updatingSyncUserName; }
    bool deletingAccount() const { return m_deletingAccount; }
    // The first sync after a sign-in, and a manual sync started from the settings.
    bool initialSyncing() const { return m_initialSyncing; }
    bool fullSyncing() const { return m_fullSyncing; }
    // The last sync run's error (an AppErrorCode name or a message), and the title of the record
    // the server refused in it.
    const std::optional<QString> &lastSyncError() const { return m_lastSyncError; }
    const std::optional<QString> &lastRejectedRecordTitle() const { return m_lastRejectedRecordTitle; }
    // The sign-in check after the load has finished or was not needed; the root reconciles no
    // account workspace before. Never cleared.
    bool syncStatusReady() const { return m_syncStatusReady; }

    // The backend configuration of the current region.
    SyncBackendConfig syncBackend() const;
    // The region's backend has a base address.
    bool syncConfigured() const;
    bool usesPasswordAuth() const;
    bool usesEmailOtpAuth() const;
    // False here: this platform has no Sign in with Apple (an account linked elsewhere can still
    // be unlinked).
    bool showsAppleSignIn() const;
    // The international region, with Google's client id in the build settings.
    bool showsGoogleSignIn() const;
    // The china region, with a WeChat web application id in the build settings.
    bool showsWeChatSignIn() const;

    // Set by the root's sync run; each notifies only on change.
    void setSyncAuthenticating(bool value);
    void setFullSyncing(bool value);
    void setInitialSyncing(bool value);
    // Clearing it also clears lastRejectedRecordTitle.
    void setLastSyncError(const std::optional<QString> &error);
    void setLastRejectedRecordTitle(const std::optional<QString> &title);
    // Only while signed out and only to another region: drops the account service, makes the
    // language follow unless the user chose one, stores the choice, notifies and tells the root.
    void setAccountRegion(AccountRegion region);

    // Account operations. Each fails with an AppError, a StateError carrying the text screens
    // show, or a SignInCanceledException screens ignore. The backend steps run with
    // syncAuthenticating set (cleared again on success and failure alike); the signed-in user is
    // read back afterwards.
    QCoro::Task<void> signInWithPassword(QString email, QString password);
    // Creates the account and answers the id of the code request sent to it.
    QCoro::Task<QString> registerWithPassword(QString email, QString nickname, QString password);
    QCoro::Task<QString> requestPocketBaseEmailOtp(QString email);
    QCoro::Task<void> confirmPocketBaseEmailOtp(QString code, QString otpId);
    // Sets the new password with the e-mailed code, then signs in with it.
    QCoro::Task<void> resetPocketBasePassword(QString email, QString otpId, QString code, QString password,
                                              QString confirmation);
    QCoro::Task<void> requestBindEmail(QString email);
    QCoro::Task<void> confirmBindEmail(QString code, QString email, QString password, QString confirmation);
    // Signed in, these link the provider to the account.
    QCoro::Task<void> signInWithApple();
    QCoro::Task<void> signInWithGoogle();
    // Waits up to 180 seconds for the browser to come back through the deep link.
    QCoro::Task<void> signInWithWeChat();
    QCoro::Task<void> unlinkApple();
    QCoro::Task<void> unlinkGoogle();
    QCoro::Task<void> unlinkWeChat();
    // The e-mail code sign-in of the CloudBase flavour.
    QCoro::Task<void> requestEmailOtp(QString email);
    QCoro::Task<void> verifyEmailOtp(QString code);
    // Returns at once while a rename runs; notLoggedIn while signed out.
    QCoro::Task<void> updateSyncUserName(QString name);
    // Returns at once while a deletion runs; notLoggedIn while signed out.
    QCoro::Task<void> deleteAccount();
    // Forgets the stored session (no request) and the signed-in user.
    QCoro::Task<void> signOutSync();
    // Signs in with a WeChat callback that arrived while no sign-in waited for it (taking it in
    // any case); true when it did.
    QCoro::Task<bool> completeWeChatWebRedirectIfPresent();
    // Checks the stored sign-in against the backend; always ends with syncStatusReady set.
    QCoro::Task<void> refreshSyncStatus();

private:
    friend class SettingsController;

    // Load steps: the region (a session stored for exactly one region > the user's choice > a
    // Chinese first language > the store country > international), and after the load the
    // sign-in check, or syncStatusReady at once when none is needed.
    QCoro::Task<void> loadRegion();
    QCoro::Task<AccountRegion> resolveAccountRegion(PreferencesStore *prefs);
    void startAfterLoad();

    void dropPasswordAuthService();
    void refreshWeChatAvailability();
    void rememberAccountRegion();
    // Reads the signed-in user back from the backend; does not notify.
    QCoro::Task<void> refreshSyncUserProfile();
    QCoro::Task<void> refreshAndNotify();
    QCoro::Task<void> completeWeChatCredential(QString code);
    void clearUserValues();
    void clearSyncSessionLocally();
    void setAccountFlag(bool AccountSession::*flag, bool value);
    // Fails with a StateError carrying `refusal` unless the backend is PocketBase with an address.
    void requirePocketBase(const QString &refusal) const;
    QFuture<std::shared_ptr<PocketBaseClient>> pocketBaseClient(const SyncBackendConfig &config);
    std::shared_ptr<PocketBaseAuthService> pocketAuthService();
    // One unlink of a sign-in provider: busy while it runs, the answered providers kept.
    QCoro::Task<void> unlinkProvider(QCoro::Task<SyncAuthProviders> (PocketBaseAuthService::*unlink)());
    std::shared_ptr<CloudBaseAuthService> cloudAuthService();
    std::shared_ptr<AppleSignInService> appleAuthService();
    std::shared_ptr<GoogleSignInService> googleAuthService();

    AppPreferences &m_preferences;
    AccountRegion m_accountRegion = AccountRegion::international;
    std::optional<QString> m_syncUserId;
    std::optional<QString> m_syncUserEmail;
    std::optional<QString> m_syncUserName;
    SyncAuthProviders m_providers;
    bool m_syncAuthenticating = false;
    bool m_updatingSyncUserName = false;
    bool m_deletingAccount = false;
    bool m_initialSyncing = false;
    bool m_fullSyncing = false;
    std::optional<QString> m_lastSyncError;
    std::optional<QString> m_lastRejectedRecordTitle;
    bool m_syncStatusReady = false;

    SettingsAccountServices m_services;
    // Created on first use; the password-account service is dropped when the region changes.
    std::shared_ptr<PocketBaseAuthService> m_pocketAuth;
    std::shared_ptr<CloudBaseAuthService> m_cloudAuth;
    std::shared_ptr<AppleSignInService> m_appleAuth;
    std::shared_ptr<GoogleSignInService> m_googleAuth;
    std::shared_ptr<WeChatSignInService> m_weChatAuth;
    // Clients whose sessions live in memory, when no session storage was handed in.
    QHash<QString, std::shared_ptr<PocketBaseClient>> m_memoryClients;
    std::function<void()> m_onAccountRegionChanged;
};

} // namespace vellora
