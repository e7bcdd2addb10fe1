#pragma once

#include "core/method_channel.h"
#include "core/paths.h"
#include "core/url_opener.h"
#include "data/remote/backend_clients.h"
#include "data/remote/sync_backend_config.h"
#include "data/signin/google_sign_in_service.h"
#include "data/signin/wechat_sign_in_service.h"

#include <QCoroTask>

#include <QFuture>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vellora {

// What the account state of SettingsController talks to, handed in by the root. Every member has
// a default that works without the others, so a controller made without them still runs: its
// sessions then live in memory only and no browser or host channel is reached.
struct SettingsAccountServices
{
    // The root's backend clients, whose storage keeps the sessions (one per backend host); none:
    // clients of the controller's own, their sessions in memory. Must outlive the controller.
    BackendClients *backends = nullptr;
    // The backend address of each region (the build's, or VELLORA_SERVER_URL).
    SyncBackendAddresses addresses = SyncBackendAddresses::fromBuild();
    // The backend configuration of a region; none: SyncBackendConfig::forAccountRegion(addresses).
    std::function<SyncBackendConfig(AccountRegion)> backendFor{};
    // The gateway of the CloudBase clients the controller makes itself (without `backends`);
    // empty: the environment's public one.
    QString cloudBaseGateway{};
    // The host's channels (Apple sign-in, preferred languages); must outlive the controller.
    MethodChannelRegistry *channels = nullptr;
    // The default browser, for Google and WeChat sign-in; must outlive the controller.
    UrlOpener *browser = nullptr;
    // The one WeChat sign-in service, which the root's deep-link routing also feeds; none: the
    // controller makes its own from the build settings.
    std::shared_ptr<WeChatSignInService> weChat{};
    GoogleOAuthConfig google = GoogleOAuthConfig::fromBuild();
    // The device's preferred languages, most preferred first; none: the host's device-locale
    // channel (skipped in test mode).
    std::function<QCoro::Task<QStringList>()> preferredLanguages{};
    // The app store's country code; none here.
    std::function<std::optional<QString>()> storefrontCountry = [] { return AppStorefrontCountry::readCode(); };
    // Whether the load ends with a check of the stored sign-in against the backend.
    bool checkSignInAtLoad = !isTestMode();
};

} // namespace vellora
