// The account part of the settings: its services, the region, the sync flags the root drives,
// and the sign-in check.
#include "application/state/account_session.h"

#include "application/state/app_preferences.h"
#include "application/state/settings_keys.h"
#include "core/async.h"
#include "core/device_preferred_languages.h"
#include "core/logging.h"
#include "core/text.h"
#include "data/account/cloudbase_auth_service.h"
#include "data/account/pocketbase_auth_service.h"
#include "data/signin/apple_sign_in_service.h"

namespace vellora {

namespace {

const QString kOfflineStatus = QStringLiteral("网络不可用，已使用本地登录状态。");

// Strips at most one slash, so "host/" and "host" give the same text, while "host//" becomes
// "host/". pocketBaseClient() relies on this to key its clients by address.
QString withoutTrailingSlash(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

AccountSession::AccountSession(SettingsCore &core, AppPreferences &preferences, QObject *parent)
    : SettingsPart(core, parent)
    , m_preferences(preferences)
{}

AccountSession::~AccountSession() = default;

// Replaces the whole set of services and drops the sign-in services built from the old set. They
// are built lazily, so each is created again from the new set at its next use.
void AccountSession::setAccountServices(SettingsAccountServices services)
{
    m_services = std::move(services);
    m_pocketAuth.reset();
    m_cloudAuth.reset();
    m_appleAuth.reset();
    m_googleAuth.reset();
    // This one may come ready-made with the set. When it is null, weChatSignInService() builds one
    // on demand.
    m_weChatAuth = m_services.weChat;
}

// The reference points into the object held by m_weChatAuth. Don't keep it across
// setAccountServices(), which replaces that pointer.
WeChatSignInService &AccountSession::weChatSignInService()
{
    if (!m_weChatAuth)
        m_weChatAuth = std::make_shared<WeChatSignInService>(WeChatWebConfig::fromBuild(), m_services.browser);
    return *m_weChatAuth;
}

// --- Derived values -----------------------------------------------------------------------------

SyncBackendConfig AccountSession::syncBackend() const
{
    // A supplied backendFor takes precedence over the built-in choice by region. The result is
    // worked out on each call, so callers see a region change at once.
    if (m_services.backendFor)
        return m_services.backendFor(m_accountRegion);
    return SyncBackendConfig::forAccountRegion(m_accountRegion, m_services.addresses);
}

bool AccountSession::syncConfigured() const
{
    return syncBackend().isConfigured();
}

bool AccountSession::usesPasswordAuth() const
{
    return syncBackend().kind() == SyncBackendKind::pocketbase;
}

bool AccountSession::usesEmailOtpAuth() const
{
    return syncBackend().kind() == SyncBackendKind::cloudbase;
}

bool AccountSession::showsAppleSignIn() const
{
    return false;
}

bool AccountSession::showsGoogleSignIn() const
{
    return m_accountRegion == AccountRegion::international && m_services.google.isConfigured();
}

bool AccountSession::showsWeChatSignIn() const
{
    // Without a service the build configuration is read directly, which lets this const getter
    // answer without creating one.
    const bool configured =
        m_weChatAuth ? m_weChatAuth->isWebConfigured() : WeChatWebConfig::fromBuild().isWebConfigured();
    return m_accountRegion == AccountRegion::china && configured;
}

// --- Services -----------------------------------------------------------------------------------

QFuture<std::shared_ptr<PocketBaseClient>> AccountSession::pocketBaseClient(const SyncBackendConfig &config)
{
    // Shared backends, when supplied, decide which client is used. Otherwise this object keeps its
    // own clients, one per address, and returns a future that is already finished.
    if (m_services.backends)
        return m_services.backends->pocketBase(config);
    const QString address = withoutTrailingSlash(config.baseUrl);
    // This must stay a reference: looking up an unknown address inserts a null entry, and the
    // assignment below fills that entry in place. With a copy, the map would keep the null and
    // each call would build another client.
    std::shared_ptr<PocketBaseClient> &client = m_memoryClients[address];
    if (!client)
        client = std::make_shared<PocketBaseClient>(address);
    return QtFuture::makeReadyFuture(client);
}

// The service is bound to the backend of the region current at its first use and keeps it until
// dropPasswordAuthService() or setAccountServices() resets it.
std::shared_ptr<PocketBaseAuthService> AccountSession::pocketAuthService()
{
    if (!m_pocketAuth)
        m_pocketAuth = std::make_shared<PocketBaseAuthService>(pocketBaseClient(syncBackend()));
    return m_pocketAuth;
}

std::shared_ptr<CloudBaseAuthService> AccountSession::cloudAuthService()
{
    if (!m_cloudAuth) {
        const CloudBaseEnvironment environment = syncBackend().cloudBaseEnvironment();
        // The service takes a future in both cases: the one from the shared backends, or a
        // finished one around a client built here with the configured gateway and clock.
        m_cloudAuth = std::make_shared<CloudBaseAuthService>(
            m_services.backends ? m_services.backends->cloudBase(environment)
                                : QtFuture::makeReadyFuture(std::make_shared<CloudBaseClient>(
                                    environment, m_services.cloudBaseGateway, clock())));
    }
    return m_cloudAuth;
}

// Returns null while no platform channels are supplied, so callers must check the result. A later
// call tries again.
std::shared_ptr<AppleSignInService> AccountSession::appleAuthService()
{
    if (!m_appleAuth && m_services.channels)
        m_appleAuth = std::make_shared<AppleSignInService>(*m_services.channels);
    return m_appleAuth;
}

std::shared_ptr<GoogleSignInService> AccountSession::googleAuthService()
{
    if (!m_googleAuth)
        m_googleAuth = std::make_shared<GoogleSignInService>(m_services.google, m_services.browser);
    return m_googleAuth;
}

// Releases only this object's reference; a caller still holding the service keeps it alive. The
// next pocketAuthService() call builds one for the region current then.
void AccountSession::dropPasswordAuthService()
{
    m_pocketAuth.reset();
}

// --- Plain state --------------------------------------------------------------------------------

void AccountSession::setAccountFlag(bool AccountSession::*flag, bool value)
{
    // An unchanged value stays silent: setFullSyncing(true) called twice notifies once.
    if (this->*flag == value)
        return;
    this->*flag = value;
    notify();
}

void AccountSession::setSyncAuthenticating(bool value)
{
    setAccountFlag(&AccountSession::m_syncAuthenticating, value);
}

void AccountSession::setFullSyncing(bool value)
{
    setAccountFlag(&AccountSession::m_fullSyncing, value);
}

void AccountSession::setInitialSyncing(bool value)
{
    setAccountFlag(&AccountSession::m_initialSyncing, value);
}

void AccountSession::setLastSyncError(const std::optional<QString> &error)
{
    if (m_lastSyncError == error)
        return;
    m_lastSyncError = error;
    // The title belongs to the error, so it goes when the error is cleared, under the same single
    // notification. A new error leaves the title as it is.
    if (!error)
        m_lastRejectedRecordTitle.reset();
    notify();
}

void AccountSession::setLastRejectedRecordTitle(const std::optional<QString> &title)
{
    if (m_lastRejectedRecordTitle == title)
        return;
    m_lastRejectedRecordTitle = title;
    notify();
}

void AccountSession::setAccountRegion(AccountRegion region)
{
    // The region can only be switched while signed out.
    if (region == m_accountRegion || m_syncUserId)
        return;
    // The region is set before anything else, because syncBackend() and whoever is notified below
    // read it.
    m_accountRegion = region;
    dropPasswordAuthService();
    const bool languageFollowed = m_preferences.followAccountRegion(region);
    rememberAccountRegion();
    notify();
    if (languageFollowed)
        m_preferences.notifyOwnListeners();
    // Called last, when the region is saved and both sets of listeners have been told.
    if (m_onAccountRegionChanged)
        m_onAccountRegionChanged();
}

// Writes the name together with the chosen flag. resolveAccountRegion() accepts a stored name as
// the user's choice only when that flag is true.
void AccountSession::rememberAccountRegion()
{
    saveValue(SettingsKeys::accountRegion, accountRegionStorageName(m_accountRegion));
    saveValue(SettingsKeys::accountRegionChosen, true);
}

// Doesn't notify; the caller does so once its own changes are complete.
void AccountSession::clearUserValues()
{
    m_syncUserId.reset();
    m_syncUserEmail.reset();
    m_syncUserName.reset();
    m_providers = {};
}

void AccountSession::clearSyncSessionLocally()
{
    // Uses the member rather than googleAuthService(), which would create a service just to sign
    // it out.
    if (m_googleAuth)
        m_googleAuth->signOut();
    clearUserValues();
    notify();
}

// Creates the WeChat service if needed, and notifies only when it is configured, so that listeners
// read showsWeChatSignIn() again.
void AccountSession::refreshWeChatAvailability()
{
    if (weChatSignInService().isWebConfigured())
        notify();
}

// Throws StateError with the caller's text unless the current region's backend is PocketBase and
// also configured.
void AccountSession::requirePocketBase(const QString &refusal) const
{
    const SyncBackendConfig backend = syncBackend();
    if (backend.kind() != SyncBackendKind::pocketbase || !backend.isConfigured())
        throw StateError(refusal);
}

// --- Region at load -----------------------------------------------------------------------------

QCoro::Task<AccountRegion> AccountSession::resolveAccountRegion(PreferencesStore *prefs)
{
    QCoro::Task<std::optional<PrefValue>> readChosen = prefs->get(SettingsKeys::accountRegionChosen);
    const std::optional<PrefValue> chosenValue = co_await std::move(readChosen);
    QCoro::Task<std::optional<PrefValue>> readStored = prefs->get(SettingsKeys::accountRegion);
    const std::optional<PrefValue> storedValue = co_await std::move(readStored);
    // A stored value of another type gives a null pointer here and counts as missing instead of
    // throwing.
    const bool *chosenFlag = chosenValue ? std::get_if<bool>(&*chosenValue) : nullptr;
    const bool chosen = chosenFlag && *chosenFlag;
    const QString *storedName = storedValue ? std::get_if<QString>(&*storedValue) : nullptr;

    std::optional<AccountRegion> sessionRegion;
    if (m_services.backends) {
        QCoro::Task<std::optional<AccountRegion>> asking =
            PocketBaseClient::storedSessionRegion(m_services.backends->storage(), m_services.addresses);
        sessionRegion = co_await std::move(asking);
    }

    if (chosen && storedName && !storedName->isEmpty()) {
        const AccountRegion choice = accountRegionFromStorage(*storedName);
        // The choice stands only if no session contradicts it. With china chosen and a session for
        // international, control falls through and the session wins.
        if (!sessionRegion || *sessionRegion == choice)
            co_return choice;
    }
    // A session stored for exactly one region outweighs everything else.
    if (sessionRegion) {
        // Saving the session's region brings a contradicting choice into line, so both agree at
        // the next load. The chosen flag isn't touched, so a region found this way doesn't become
        // a user choice.
        saveValue(SettingsKeys::accountRegion, accountRegionStorageName(*sessionRegion));
        co_return *sessionRegion;
    }

    QStringList languages;
    if (m_services.preferredLanguages) {
        QCoro::Task<QStringList> reading = m_services.preferredLanguages();
        languages = co_await std::move(reading);
    } else if (m_services.channels) {
        // The reader lives in the coroutine frame, so it outlasts the wait for its own task.
        DevicePreferredLanguages device(*m_services.channels);
        QCoro::Task<QStringList> reading = device.read();
        languages = co_await std::move(reading);
    } else {
        languages = DevicePreferredLanguages::fallback();
    }
    // Languages can only settle on china. Otherwise the storefront country decides, and a missing
    // or unrecognised one gives international. Nothing is saved on this path, so the guess is made
    // afresh at the next load.
    if (accountRegionFromDeviceLanguageCodes(languages) == AccountRegion::china)
        co_return AccountRegion::china;
    const std::optional<QString> country = m_services.storefrontCountry ? m_services.storefrontCountry() : std::nullopt;
    co_return tryAccountRegionFromStorefrontCountryCode(country).value_or(AccountRegion::international);
}

// --- Sign-in check -----------------------------------------------------------------------------

QCoro::Task<void> AccountSession::refreshSyncStatus()
{
    // Taken before the first wait, since this object may be destroyed during it. The local copy
    // can still be read afterwards, when members can't.
    const std::shared_ptr<bool> alive = aliveToken();
    if (syncConfigured()) {
        setLastError(std::nullopt);
        notify();
        bool failed = false;
        try {
            QCoro::Task<void> refreshing = refreshSyncUserProfile();
            co_await std::move(refreshing);
        } catch (const std::exception &error) {
            qCWarning(lcAccount).noquote()
                << "The sign-in status could not be checked:" << QString::fromUtf8(error.what());
            // The handler only records the failure, so the alive check below comes before any
            // member is touched.
            failed = true;
        }
        if (!*alive)
            co_return;
        // A user ID that is still present means the local sign-in remains usable, hence the
        // offline text. Without one, the message names the backend that couldn't be checked.
        if (failed)
            setLastError(m_syncUserId ? kOfflineStatus
                                      : QStringLiteral("无法检查 ") + syncBackend().displayName()
                                            + QStringLiteral(" 登录状态，请检查网络与环境配置。"));
    }
    // Ready means the check has ended, not that it succeeded: it is also set after a failure and
    // when no backend is configured.
    m_syncStatusReady = true;
    notify();
}

// --- Load ---------------------------------------------------------------------------------------

QCoro::Task<void> AccountSession::loadRegion()
{
    const std::shared_ptr<bool> alive = aliveToken();
    QCoro::Task<AccountRegion> resolving = resolveAccountRegion(store());
    const AccountRegion region = co_await std::move(resolving);
    // Throwing tells the awaiting code that the load was abandoned; a plain return would look like
    // success.
    if (!*alive)
        throw SettingsLoadAbandoned{};
    // Assigned directly rather than through setAccountRegion(), so loading neither saves the
    // region as a choice nor notifies or runs the region callback.
    m_accountRegion = region;
    // Built again on first use, for the resolved region.
    dropPasswordAuthService();
}

// Call this after loadRegion(), as the backend checked here depends on the resolved region. The
// check runs detached, so this returns without waiting for it.
void AccountSession::startAfterLoad()
{
    refreshWeChatAvailability();
    if (syncConfigured() && m_services.checkSignInAtLoad) {
        // It sets syncStatusReady itself when it ends.
        startDetached(refreshSyncStatus(), QStringLiteral("Checking the sign-in status"));
    } else {
        // With no check to wait for, the status is ready at once; otherwise listeners would wait
        // for a result that never comes.
        m_syncStatusReady = true;
        notify();
    }
}

} // namespace vellora
