// The account and session members of SettingsController: the region, the signed-in user read back
// from the backend, the provider flags, the busy flags, and one operation per sign-in or account
// action.
#include "application/state/settings_controller.h"

#include "application/state/settings_keys.h"
#include "core/device_preferred_languages.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/account/cloudbase_auth_service.h"
#include "data/account/pocketbase_auth_service.h"
#include "data/signin/apple_sign_in_service.h"

#include <QCoroFuture>

#include <QScopeGuard>

namespace vellora {

namespace {

// Shown to the user as the text of a StateError when an operation is called against a backend that
// cannot serve it. Most go through _requirePocketBase, which takes the message to throw as its
// argument.
const QString kPasswordSignInUnsupported = QStringLiteral("当前同步后端不支持密码登录。");
const QString kRegisterUnsupported = QStringLiteral("当前同步后端不支持密码注册。");
const QString kEmailCodeUnsupported = QStringLiteral("当前同步后端不支持邮箱验证码。");
const QString kResetUnsupported = QStringLiteral("当前同步后端不支持密码重置。");
const QString kBindEmailUnsupported = QStringLiteral("当前同步后端不支持绑定邮箱。");
const QString kAppleUnsupported = QStringLiteral("当前同步后端不支持 Apple 登录。");
const QString kGoogleUnsupported = QStringLiteral("当前同步后端不支持 Google 登录。");
const QString kGoogleNotOffered = QStringLiteral("当前设备或地区版本不支持 Google 登录。");
const QString kEmailCodeSignInUnsupported = QStringLiteral("当前同步后端不支持邮箱验证码登录。");
const QString kOfflineStatus = QStringLiteral("网络不可用，已使用本地登录状态。");

// Removes a single slash: "host/" becomes "host", while "host//" becomes "host/". An empty string
// comes back unchanged.
QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

// Thrown into an operation that resumes after the controller is gone.
StateError controllerGone()
{
    // Builds the error without throwing it, so each caller writes the throw itself, right after
    // testing its own copy of the alive flag.
    return StateError(QStringLiteral("The settings were closed while an account operation ran"));
}

} // namespace

// Swaps the whole set of services. The cached sign-in services were built from the old set, so
// they are dropped here and built again from the new one on next use. Operations already running
// keep the shared pointers they took.
void SettingsController::setAccountServices(SettingsAccountServices services)
{
    m_accountServices = std::move(services);
    m_pocketAuth.reset();
    m_cloudAuth.reset();
    m_appleAuth.reset();
    m_googleAuth.reset();
    // Read from the member, because the parameter has been moved from by now. A null pointer here
    // means weChatSignInService() builds its own instance on first use.
    m_weChatAuth = m_accountServices.weChat;
}

// Returns a reference into an object owned by m_weChatAuth. A caller that suspends must hold a
// copy of that shared pointer too, as signInWithWeChat does.
WeChatSignInService &SettingsController::weChatSignInService()
{
    if (!m_weChatAuth)
        m_weChatAuth = std::make_shared<WeChatSignInService>(WeChatWebConfig::fromBuild(), m_accountServices.browser);
    return *m_weChatAuth;
}

// --- Derived values -----------------------------------------------------------------------------

SyncBackendConfig SettingsController::syncBackend() const
{
    // An injected backendFor takes precedence over the configured addresses. Both routes work from
    // the current region and nothing is cached, so the result changes as soon as the region does.
    if (m_accountServices.backendFor)
        return m_accountServices.backendFor(m_account.accountRegion);
    return SyncBackendConfig::forAccountRegion(m_account.accountRegion, m_accountServices.addresses);
}

bool SettingsController::syncConfigured() const
{
    return syncBackend().isConfigured();
}

// Looks at the kind of backend and not at whether it is configured; _requirePocketBase tests both.
bool SettingsController::usesPasswordAuth() const
{
    return syncBackend().kind() == SyncBackendKind::pocketbase;
}

bool SettingsController::usesEmailOtpAuth() const
{
    return syncBackend().kind() == SyncBackendKind::cloudbase;
}

// Governs display alone: signInWithApple does not consult it and makes its own checks.
bool SettingsController::showsAppleSignIn() const
{
    return false;
}

// Google needs both the international region and a configured client. signInWithGoogle repeats
// this test, so hiding the button and refusing the operation follow one rule.
bool SettingsController::showsGoogleSignIn() const
{
    return m_account.accountRegion == AccountRegion::international && m_accountServices.google.isConfigured();
}

bool SettingsController::showsWeChatSignIn() const
{
    // A const method cannot create the service, so until one exists the answer comes from the
    // build's own configuration, the same one weChatSignInService() would construct it with.
    const bool configured =
        m_weChatAuth ? m_weChatAuth->isWebConfigured() : WeChatWebConfig::fromBuild().isWebConfigured();
    return m_account.accountRegion == AccountRegion::china && configured;
}

// --- Services -----------------------------------------------------------------------------------

QFuture<std::shared_ptr<PocketBaseClient>> SettingsController::_pocketBaseClient(const SyncBackendConfig &config)
{
    // With a backends provider, the client comes from there. Without one, the controller keeps its
    // own clients in m_memoryClients, one per address, and wraps them in a future that is already
    // finished, so callers see one return type.
    if (m_accountServices.backends)
        return m_accountServices.backends->pocketBase(config);
    // The trimmed address is the map key, so "host/" and "host" share one client.
    const QString address = withoutTrailingSlash(config.baseUrl);
    // Indexing the map inserts an empty pointer for a new address. Holding it by reference means
    // the assignment below fills the map slot itself, and the next call finds the client there.
    std::shared_ptr<PocketBaseClient> &client = m_memoryClients[address];
    if (!client)
        client = std::make_shared<PocketBaseClient>(address);
    return QtFuture::makeReadyFuture(client);
}

std::shared_ptr<PocketBaseAuthService> SettingsController::_pocketAuthService()
{
    // The service is bound to the backend of the region in force when it is first asked for. That
    // is why setAccountRegion has to drop it: otherwise it would go on talking to the previous
    // region's client.
    if (!m_pocketAuth)
        m_pocketAuth = std::make_shared<PocketBaseAuthService>(_pocketBaseClient(syncBackend()));
    return m_pocketAuth;
}

std::shared_ptr<CloudBaseAuthService> SettingsController::_cloudAuthService()
{
    if (!m_cloudAuth) {
        const CloudBaseEnvironment environment = syncBackend().cloudBaseEnvironment();
        // Takes a future client in both cases: from the backends provider when there is one,
        // otherwise a new client built on the injected gateway and the controller's clock.
        m_cloudAuth = std::make_shared<CloudBaseAuthService>(
            m_accountServices.backends ? m_accountServices.backends->cloudBase(environment)
                                       : QtFuture::makeReadyFuture(std::make_shared<CloudBaseClient>(
                                           environment, m_accountServices.cloudBaseGateway, m_clock)));
    }
    return m_cloudAuth;
}

// Returns null when no platform channels were supplied, so callers must test the result. Nothing
// is cached in that case, and a later call tries again.
std::shared_ptr<AppleSignInService> SettingsController::_appleAuthService()
{
    if (!m_appleAuth && m_accountServices.channels)
        m_appleAuth = std::make_shared<AppleSignInService>(*m_accountServices.channels);
    return m_appleAuth;
}

std::shared_ptr<GoogleSignInService> SettingsController::_googleAuthService()
{
    if (!m_googleAuth)
        m_googleAuth = std::make_shared<GoogleSignInService>(m_accountServices.google, m_accountServices.browser);
    return m_googleAuth;
}

void SettingsController::_dropPasswordAuthService()
{
    m_pocketAuth.reset();
}

// --- Plain state --------------------------------------------------------------------------------

void SettingsController::_setAccountFlag(bool SettingsAccountState::*flag, bool value)
{
    if (m_account.*flag == value)
        return;
    m_account.*flag = value;
    _notify();
}

void SettingsController::setSyncAuthenticating(bool value)
{
    _setAccountFlag(&SettingsAccountState::syncAuthenticating, value);
}

void SettingsController::setFullSyncing(bool value)
{
    _setAccountFlag(&SettingsAccountState::fullSyncing, value);
}

void SettingsController::setInitialSyncing(bool value)
{
    _setAccountFlag(&SettingsAccountState::initialSyncing, value);
}

void SettingsController::setLastSyncError(const std::optional<QString> &error)
{
    if (m_account.lastSyncError == error)
        return;
    // Clearing the error also clears the rejected record's title, and listeners get one
    // notification for both changes. If the error was already empty, the early return above leaves
    // the title as it is.
    m_account.lastSyncError = error;
    if (!error)
        m_account.lastRejectedRecordTitle.reset();
    _notify();
}

void SettingsController::setLastRejectedRecordTitle(const std::optional<QString> &title)
{
    if (m_account.lastRejectedRecordTitle == title)
        return;
    m_account.lastRejectedRecordTitle = title;
    _notify();
}

void SettingsController::setAccountRegion(AccountRegion region)
{
    // The region can only be switched while signed out.
    if (region == m_account.accountRegion || m_account.syncUserId)
        return;
    // The region must change before the service is dropped, because the next _pocketAuthService()
    // call reads it to pick the backend.
    m_account.accountRegion = region;
    _dropPasswordAuthService();
    // Until the user has chosen a language, the language follows the region. A chosen language is
    // left alone, and the signal goes out only for an actual change.
    if (!m_languageChosen) {
        const AppLanguage language = appLanguageFromAccountRegion(region);
        if (language != m_language) {
            m_language = language;
            if (!m_disposed)
                Q_EMIT languageChanged(language);
        }
    }
    // Storing comes before the notification and the callback, so the new region has been handed to
    // storage by the time either one reacts. The callback runs last and sees the language and the
    // region already updated.
    _rememberAccountRegion();
    _notify();
    if (m_onAccountRegionChanged)
        m_onAccountRegionChanged();
}

// Both keys belong together: _resolveAccountRegion honours the stored name as a choice only when
// the chosen flag is true beside it.
void SettingsController::_rememberAccountRegion()
{
    _saveValue(SettingsKeys::accountRegion, accountRegionStorageName(m_account.accountRegion));
    _saveValue(SettingsKeys::accountRegionChosen, true);
}

// Sends no notification; the caller does that once its other changes are made. The region is not
// touched, so signing out leaves the user in the same region.
void SettingsController::_clearUserValues()
{
    m_account.syncUserId.reset();
    m_account.syncUserEmail.reset();
    m_account.syncUserName.reset();
    m_account.providers = {};
}

void SettingsController::_clearSyncSessionLocally()
{
    // Google is signed out only if its service was ever created; there is no point in building one
    // just to end a session it never had.
    if (m_googleAuth)
        m_googleAuth->signOut();
    _clearUserValues();
    _notify();
}

void SettingsController::_refreshWeChatAvailability()
{
    // Asking through weChatSignInService() creates the service if needed, so showsWeChatSignIn()
    // answers from the instance from here on. Listeners are told only when WeChat is configured,
    // as otherwise the button stays hidden.
    if (weChatSignInService().isWebConfigured())
        _notify();
}

// Gate for the PocketBase operations. It passes only for a configured backend of that kind and
// otherwise throws the caller's message. The callers are coroutines, so the error surfaces when
// their task is awaited.
void SettingsController::_requirePocketBase(const QString &refusal) const
{
    const SyncBackendConfig backend = syncBackend();
    if (backend.kind() != SyncBackendKind::pocketbase || !backend.isConfigured())
        throw StateError(refusal);
}

// --- Region at load -----------------------------------------------------------------------------

QCoro::Task<AccountRegion> SettingsController::_resolveAccountRegion(PreferencesStore *prefs)
{
    QCoro::Task<std::optional<PrefValue>> readChosen = prefs->get(SettingsKeys::accountRegionChosen);
    const std::optional<PrefValue> chosenValue = co_await std::move(readChosen);
    QCoro::Task<std::optional<PrefValue>> readStored = prefs->get(SettingsKeys::accountRegion);
    const std::optional<PrefValue> storedValue = co_await std::move(readStored);
    // A value stored under an unexpected type gives a null pointer here instead of an exception,
    // so it counts as not chosen. The name is read the same way below.
    const bool *chosenFlag = chosenValue ? std::get_if<bool>(&*chosenValue) : nullptr;
    const bool chosen = chosenFlag && *chosenFlag;
    const QString *storedName = storedValue ? std::get_if<QString>(&*storedValue) : nullptr;

    std::optional<AccountRegion> sessionRegion;
    if (m_accountServices.backends) {
        QCoro::Task<std::optional<AccountRegion>> asking =
            PocketBaseClient::storedSessionRegion(m_accountServices.backends->storage(), m_accountServices.addresses);
        sessionRegion = co_await std::move(asking);
    }

    if (chosen && storedName && !storedName->isEmpty()) {
        const AccountRegion choice = accountRegionFromStorage(*storedName);
        // The choice stands when no session is known or the session agrees. With china chosen but
        // a session for international, control falls through and international is returned.
        if (!sessionRegion || *sessionRegion == choice)
            co_return choice;
    }
    // A session stored for exactly one region outweighs everything else.
    if (sessionRegion) {
        // Only the name is corrected, not the chosen flag. If the flag was already true, the next
        // load finds name and session in agreement and returns at the choice step.
        _saveValue(SettingsKeys::accountRegion, accountRegionStorageName(*sessionRegion));
        co_return *sessionRegion;
    }

    QStringList languages;
    // An injected reader comes first, then the platform channel, then a fixed fallback list. Only
    // languages that point to China settle the region; any other result leaves it to the
    // storefront country.
    if (m_accountServices.preferredLanguages) {
        QCoro::Task<QStringList> reading = m_accountServices.preferredLanguages();
        languages = co_await std::move(reading);
    } else if (m_accountServices.channels) {
        DevicePreferredLanguages device(*m_accountServices.channels);
        QCoro::Task<QStringList> reading = device.read();
        languages = co_await std::move(reading);
    } else {
        languages = DevicePreferredLanguages::fallback();
    }
    if (accountRegionFromDeviceLanguageCodes(languages) == AccountRegion::china)
        co_return AccountRegion::china;
    const std::optional<QString> country =
        m_accountServices.storefrontCountry ? m_accountServices.storefrontCountry() : std::nullopt;
    // An empty result from the lookup becomes international, so this function always ends with a
    // region.
    co_return tryAccountRegionFromStorefrontCountryCode(country).value_or(AccountRegion::international);
}

// --- Reading the user back ----------------------------------------------------------------------

QCoro::Task<void> SettingsController::_refreshSyncUserProfile()
{
    if (!syncConfigured()) {
        _clearUserValues();
        co_return;
    }
    // A shared copy of the flag, which outlives the controller. After a co_await, members may be
    // touched only once this has been tested, because the controller may have been destroyed
    // meanwhile.
    const std::shared_ptr<bool> alive = m_alive;
    // Read once before suspending, so the later provider step takes the same branch as the profile
    // read even if the backend changes in between.
    const bool cloud = usesEmailOtpAuth();
    std::shared_ptr<PocketBaseAuthService> pocket = cloud ? nullptr : _pocketAuthService();
    SyncUserProfile profile;
    if (cloud) {
        std::shared_ptr<CloudBaseAuthService> cloudAuth = _cloudAuthService();
        QCoro::Task<SyncUserProfile> reading = cloudAuth->currentUserProfile();
        profile = co_await std::move(reading);
    } else {
        QCoro::Task<SyncUserProfile> reading = pocket->currentUserProfile();
        profile = co_await std::move(reading);
    }
    if (!*alive)
        throw controllerGone();
    if (!profile.isSignedIn()) {
        _clearUserValues();
        co_return;
    }
    m_account.syncUserId = profile.id;
    m_account.syncUserEmail = profile.email;
    m_account.syncUserName = profile.name;
    // Being signed in counts as choosing the region, so it is stored as a choice and the next load
    // does not have to guess from languages or country.
    _rememberAccountRegion();

    // A sign-in stands even when its providers cannot be read.
    SyncAuthProviders fallback;
    // Without an answer from the backend, the one thing that can be derived locally is whether the
    // profile's address is the user's own. CloudBase accounts keep this value, as no provider list
    // is fetched for them.
    fallback.hasOwnEmail = vellora::hasOwnEmail(profile.email);
    SyncAuthProviders providers = fallback;
    if (!cloud) {
        try {
            QCoro::Task<SyncAuthProviders> fetching = pocket->fetchAuthProviders();
            providers = co_await std::move(fetching);
        } catch (const std::exception &error) {
            qCInfo(lcAccount).noquote() << "The account's providers could not be read:"
                                        << QString::fromUtf8(error.what());
            providers = fallback;
        }
        // Placed after the try block so that it covers both outcomes: a fetch that failed may also
        // have resumed after the controller was gone.
        if (!*alive)
            throw controllerGone();
    }
    m_account.providers = providers;
}

// Needs no alive test of its own: the refresh throws if the controller went away while it waited,
// and the notification is then skipped.
QCoro::Task<void> SettingsController::_refreshAndNotify()
{
    QCoro::Task<void> refreshing = _refreshSyncUserProfile();
    co_await std::move(refreshing);
    _notify();
}

// Unlike the sign-in operations, this reports a failed check through m_lastError and does not
// rethrow it. An unconfigured backend skips the check and goes straight to ready.
QCoro::Task<void> SettingsController::refreshSyncStatus()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (syncConfigured()) {
        m_lastError.reset();
        _notify();
        // The failure is carried out of the handler as a flag, so the alive test can run before
        // m_lastError or any other member is written.
        bool failed = false;
        try {
            QCoro::Task<void> refreshing = _refreshSyncUserProfile();
            co_await std::move(refreshing);
        } catch (const std::exception &error) {
            qCWarning(lcAccount).noquote()
                << "The sign-in status could not be checked:" << QString::fromUtf8(error.what());
            failed = true;
        }
        if (!*alive)
            co_return;
        // A remaining user id means an earlier read succeeded, so the message says the local
        // session is in use. Without one, the message names the backend that could not be checked.
        if (failed)
            m_lastError = m_account.syncUserId ? kOfflineStatus
                                               : QStringLiteral("无法检查 ") + syncBackend().displayName()
                                                     + QStringLiteral(" 登录状态，请检查网络与环境配置。");
    }
    // Set after success, failure and a missing backend alike, so whoever waits for the status is
    // not left waiting by an error.
    m_account.syncStatusReady = true;
    _notify();
}

// --- Operations ---------------------------------------------------------------------------------

// Each operation keeps the service it started with: a region change meanwhile drops the
// controller's handle, not the operation's.

QCoro::Task<void> SettingsController::signInWithPassword(QString email, QString password)
{
    _requirePocketBase(kPasswordSignInUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        // The inner block limits the busy span to the backend call. The guard lowers the flag when
        // the block ends, on success or by exception, before the profile is read back.
        setSyncAuthenticating(true);
        // The guard may run while the coroutine unwinds after the controller has gone, so it
        // captures its own copy of the alive flag and tests it before using this.
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<QString> signingIn = auth->signInWithPassword(email, password);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<QString> SettingsController::registerWithPassword(QString email, QString nickname, QString password)
{
    _requirePocketBase(kRegisterUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    setSyncAuthenticating(true);
    // Here the guard lives to the end of the coroutine, as no profile refresh follows. The flag is
    // lowered before the awaiting caller resumes with the returned string.
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setSyncAuthenticating(false);
    });
    QCoro::Task<QString> registering = auth->registerWithPassword(email, nickname, password);
    co_return co_await std::move(registering);
}

QCoro::Task<QString> SettingsController::requestPocketBaseEmailOtp(QString email)
{
    _requirePocketBase(kEmailCodeUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    setSyncAuthenticating(true);
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setSyncAuthenticating(false);
    });
    // The service's string is passed on unchanged. No user value changes at this stage, so nothing
    // is read back until the code is confirmed.
    QCoro::Task<QString> requesting = auth->requestEmailOtp(email);
    co_return co_await std::move(requesting);
}

QCoro::Task<void> SettingsController::confirmPocketBaseEmailOtp(QString code, QString otpId)
{
    _requirePocketBase(kEmailCodeUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<QString> confirming = auth->confirmEmailOtp(code, otpId);
        co_await std::move(confirming);
    }
    if (!*alive)
        throw controllerGone();
    // Reading the profile back is what fills the user id, email, name and providers; the string
    // returned by the confirmation is not used.
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::resetPocketBasePassword(QString email, QString otpId, QString code,
                                                              QString password, QString confirmation)
{
    _requirePocketBase(kResetUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        // The service takes the code before the OTP id, the reverse of this method's own parameter
        // order. All are QStrings, so a swap would compile without complaint.
        QCoro::Task<void> resetting = auth->resetPasswordWithOtp(code, otpId, password, confirmation);
        co_await std::move(resetting);
        // Signs in with the new password within the same busy span, so the flag does not flicker
        // between the two steps. It is reached only if the reset succeeded; should the sign-in
        // throw, the reset has already been made.
        QCoro::Task<QString> signingIn = auth->signInWithPassword(email, password);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::requestBindEmail(QString email)
{
    _requirePocketBase(kBindEmailUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    setSyncAuthenticating(true);
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setSyncAuthenticating(false);
    });
    QCoro::Task<void> requesting = auth->requestBindEmail(email);
    // Only the request is made here. The stored email stays as it is until confirmBindEmail
    // succeeds and refreshes the profile.
    co_await std::move(requesting);
}

QCoro::Task<void> SettingsController::confirmBindEmail(QString code, QString email, QString password,
                                                       QString confirmation)
{
    _requirePocketBase(kBindEmailUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<void> confirming = auth->confirmBindEmail(code, email, password, confirmation);
        co_await std::move(confirming);
    }
    if (!*alive)
        throw controllerGone();
    // The refresh brings in the newly bound address and the provider flags derived along with it.
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::signInWithApple()
{
    _requirePocketBase(kAppleUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<AppleSignInService> apple = _appleAuthService();
    if (!apple)
        throw StateError(QStringLiteral("当前平台不支持 Apple 登录。"));
    // The platform's sign-in runs before the busy flag is raised, so the flag covers only the
    // exchange of the credential with the backend. If this step throws, the flag was never
    // touched.
    QCoro::Task<AppleSignInResult> authenticating = apple->authenticate();
    const AppleSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<QString> signingIn =
            auth->signInWithApple(credential.identityToken, credential.givenName, credential.familyName);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::signInWithGoogle()
{
    _requirePocketBase(kGoogleUnsupported);
    // Checked after the backend, so an unsupported backend and an unsuitable region or device give
    // different messages.
    if (!showsGoogleSignIn())
        throw StateError(kGoogleNotOffered);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<GoogleSignInService> google = _googleAuthService();
    QCoro::Task<GoogleSignInResult> authenticating = google->authenticate();
    const GoogleSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<QString> signingIn = auth->signInWithGoogle(credential.idToken, credential.displayName);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::signInWithWeChat()
{
    // WeChat refusals use an AppError code instead of a fixed message, unlike the Apple and Google
    // operations.
    if (!showsWeChatSignIn())
        throw AppError(AppErrorCode::authWechatUnavailable);
    const std::shared_ptr<bool> alive = m_alive;
    // The service outlives a controller that goes away during the wait.
    WeChatSignInService &weChat = weChatSignInService();
    // The call above has just made sure that m_weChatAuth is set, so this copy cannot be null. It
    // also keeps the reference valid if setAccountServices replaces the service during the wait.
    const std::shared_ptr<WeChatSignInService> keep = m_weChatAuth;
    QCoro::Task<WeChatSignInResult> authenticating = weChat.authenticate();
    const WeChatSignInResult credential = co_await std::move(authenticating);
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> completing = _completeWeChatCredential(credential.code);
    co_await std::move(completing);
}

// The shared second half of both WeChat routes: the interactive sign-in and the web redirect. It
// exchanges the code for a session and then reads the user back.
QCoro::Task<void> SettingsController::_completeWeChatCredential(QString code)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<QString> signingIn = auth->signInWithWeChat(code);
        co_await std::move(signingIn);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

// Returns false when there was no callback or WeChat is not on offer, and true once the sign-in
// has completed. A failed exchange is thrown, not reported as false.
QCoro::Task<bool> SettingsController::completeWeChatWebRedirectIfPresent()
{
    // Taken in any case: a callback that cannot be used here is not kept for later.
    const std::optional<WeChatOAuthCallback> pending = weChatSignInService().takePendingCallback();
    if (!pending || !showsWeChatSignIn())
        co_return false;
    QCoro::Task<void> completing = _completeWeChatCredential(pending->code);
    co_await std::move(completing);
    co_return true;
}

// One routine for the three providers, told apart by the member function passed in. The unlink
// call returns the remaining providers, so no separate profile read is needed.
QCoro::Task<void> SettingsController::_unlinkProvider(QCoro::Task<SyncAuthProviders> (PocketBaseAuthService::*unlink)())
{
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    SyncAuthProviders providers;
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        QCoro::Task<SyncAuthProviders> unlinking = ((*auth).*unlink)();
        providers = co_await std::move(unlinking);
        // Stored inside the block, before the guard lowers the busy flag, so the notification sent
        // by the guard already shows the new providers.
        if (*alive)
            m_account.providers = providers;
    }
    // If the controller is gone, this ends quietly instead of throwing: the unlink itself has
    // succeeded and there is nothing left to update.
    if (*alive)
        _notify();
}

QCoro::Task<void> SettingsController::unlinkApple()
{
    _requirePocketBase(kAppleUnsupported);
    QCoro::Task<void> unlinking = _unlinkProvider(&PocketBaseAuthService::unlinkApple);
    co_await std::move(unlinking);
}

QCoro::Task<void> SettingsController::unlinkGoogle()
{
    _requirePocketBase(kGoogleUnsupported);
    QCoro::Task<void> unlinking = _unlinkProvider(&PocketBaseAuthService::unlinkGoogle);
    co_await std::move(unlinking);
}

QCoro::Task<void> SettingsController::unlinkWeChat()
{
    const SyncBackendConfig backend = syncBackend();
    // The same test as _requirePocketBase, written out because WeChat reports an AppError code
    // where that helper throws a StateError.
    if (backend.kind() != SyncBackendKind::pocketbase || !backend.isConfigured())
        throw AppError(AppErrorCode::authWechatUnavailable);
    QCoro::Task<void> unlinking = _unlinkProvider(&PocketBaseAuthService::unlinkWeChat);
    co_await std::move(unlinking);
}

QCoro::Task<void> SettingsController::requestEmailOtp(QString email)
{
    // Emailed sign-in codes on this route belong to CloudBase. The PocketBase counterpart is
    // requestPocketBaseEmailOtp, which returns a string; this one returns nothing.
    if (!usesEmailOtpAuth())
        throw StateError(kEmailCodeSignInUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<CloudBaseAuthService> cloud = _cloudAuthService();
    setSyncAuthenticating(true);
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            setSyncAuthenticating(false);
    });
    QCoro::Task<void> requesting = cloud->requestEmailOtp(email);
    co_await std::move(requesting);
}

QCoro::Task<void> SettingsController::verifyEmailOtp(QString code)
{
    if (!usesEmailOtpAuth())
        throw StateError(kEmailCodeSignInUnsupported);
    const std::shared_ptr<bool> alive = m_alive;
    std::shared_ptr<CloudBaseAuthService> cloud = _cloudAuthService();
    {
        setSyncAuthenticating(true);
        const auto busy = qScopeGuard([this, alive] {
            if (*alive)
                setSyncAuthenticating(false);
        });
        // Surrounding whitespace, as left by pasting from a mail, is removed before the code is
        // sent.
        QCoro::Task<QString> verifying = cloud->verifyEmailOtp(trimText(code));
        co_await std::move(verifying);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::updateSyncUserName(QString name)
{
    if (!m_account.syncUserId || !syncConfigured())
        throw AppError(AppErrorCode::notLoggedIn);
    // A second call during a rename returns at once without an error, and its name is not sent.
    // Nothing suspends between this test and raising the flag, so two calls cannot both pass.
    if (m_account.updatingSyncUserName)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    _setAccountFlag(&SettingsAccountState::updatingSyncUserName, true);
    // Declared at function level, so the flag stays up through the profile refresh as well and
    // falls only when the new name is in place or the operation has failed.
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            _setAccountFlag(&SettingsAccountState::updatingSyncUserName, false);
    });
    if (usesEmailOtpAuth()) {
        std::shared_ptr<CloudBaseAuthService> cloud = _cloudAuthService();
        QCoro::Task<void> renaming = cloud->updateUserName(name);
        co_await std::move(renaming);
    } else {
        std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
        QCoro::Task<void> renaming = auth->updateUserName(name);
        co_await std::move(renaming);
    }
    if (!*alive)
        throw controllerGone();
    QCoro::Task<void> refreshing = _refreshAndNotify();
    co_await std::move(refreshing);
}

QCoro::Task<void> SettingsController::deleteAccount()
{
    if (!m_account.syncUserId || !syncConfigured())
        throw AppError(AppErrorCode::notLoggedIn);
    if (m_account.deletingAccount)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    _setAccountFlag(&SettingsAccountState::deletingAccount, true);
    const auto busy = qScopeGuard([this, alive] {
        if (*alive)
            _setAccountFlag(&SettingsAccountState::deletingAccount, false);
    });
    if (usesEmailOtpAuth())
        throw AppError(AppErrorCode::accountDeleteUnsupported);
    std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
    QCoro::Task<void> deleting = auth->deleteAccount();
    co_await std::move(deleting);
    if (!*alive)
        throw controllerGone();
    // Reached only after the backend has confirmed the deletion; if it throws, the user values
    // stay. The local state is cleared while the deleting flag is still up, since the guard runs
    // last.
    _clearSyncSessionLocally();
}

// Without a configured backend this does nothing. The backend's sign-out comes first, so if it
// throws, the user remains signed in locally.
QCoro::Task<void> SettingsController::signOutSync()
{
    if (!syncConfigured())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    if (usesEmailOtpAuth()) {
        std::shared_ptr<CloudBaseAuthService> cloud = _cloudAuthService();
        QCoro::Task<void> signingOut = cloud->signOut();
        co_await std::move(signingOut);
    } else {
        std::shared_ptr<PocketBaseAuthService> auth = _pocketAuthService();
        QCoro::Task<void> signingOut = auth->signOut();
        co_await std::move(signingOut);
    }
    // No error is raised for a controller that has gone: the session has ended and there is no
    // local state left to clear.
    if (*alive)
        _clearSyncSessionLocally();
}

} // namespace vellora
